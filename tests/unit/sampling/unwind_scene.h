// What the unwinder's tests share: the test code's DLLs (one source built three ways) loaded
// beside module records of every module of the test program, as the profiler keeps them, so that
// the profiler's own answers to the unwinder serve; and the recorder that the test code calls,
// which takes the snapshot of its thread that a sampler would take at the call's return address.
#pragma once

#include <windows.h>
#include <stdint.h>
#include <string>
#include <vector>

#include "sampling/unwind.h"
#include "tests/targets/unwind/unw_cases.h"

// The ways the test code is built: the names of its DLLs.
extern const char* const UNW_VARIANTS[3];

// Loads the DLLs and makes the records, once; their maps are read.
void UnwScene_Prepare();
HMODULE UnwScene_Dll(const std::string& variant);

// The recorder, and the snapshot of its last call: the caller's EIP (the call's return address),
// ESP and EBP as they are after the return, and the stack from there up to its base or
// THREADSTACK_READ_MAX bytes.
extern "C" void UnwScene_Record(void);
const UnwindSnapshot& UnwScene_Snapshot();

// Runs a case of a variant's code and returns the snapshot its recorder took.
const UnwindSnapshot& UnwScene_RunCase(const std::string& variant, int32_t which);
// Runs Unw_ThreadMain of the variant on a thread of its own, whose stack is then copied up to
// its base.
const UnwindSnapshot& UnwScene_RunThread(const std::string& variant);

// A thread of a variant's code that runs until the object goes: by default it spins in
// unw_spin_leaf <- unw_spin_top <- Unw_SpinMain, or it runs whichever entry is named. The
// constructor returns once it runs.
class CUnwSceneSpinner {
public:
    HANDLE handle = NULL;
    explicit CUnwSceneSpinner(const std::string& variant, const char* entry = "Unw_SpinMain@4");
    ~CUnwSceneSpinner();

private:
    UnwSpin spin = {0, 0};
};

// The frames' names, as the collapsed file writes them.
std::vector<std::string> UnwScene_Names(const UnwindChain& chain);
