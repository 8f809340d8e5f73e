// What the unwinder's test code and its tests share: the cases that Unw_Run runs, the recorder it
// calls at the end of each chain, and the flags of the thread that spins in it.
#pragma once

#include <windows.h>
#include <stdint.h>

typedef void (*UnwRecorder)(void);

const int32_t UNW_CASE_CHAIN = 0;
const int32_t UNW_CASE_ARGS = 1;
const int32_t UNW_CASE_EARLY = 2;
const int32_t UNW_CASE_TAIL = 3;
const int32_t UNW_CASE_RECURSE = 4;
const int32_t UNW_CASE_ALLOCA = 5;
const int32_t UNW_CASE_BIG_FRAME = 6;

// Unw_Run (which, recorder) runs a case; Unw_ThreadMain (recorder) runs the plain chain as a
// thread's first frame; Unw_SpinMain (spin) spins until stop is set, and Unw_BusyMain (spin)
// runs every case until then.
typedef int32_t (*UnwRun)(int32_t which, UnwRecorder record);

struct UnwSpin {
    volatile LONG started;
    volatile LONG stop;
};
