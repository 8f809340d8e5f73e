// Code with known call chains for the unwinder's tests, built three ways from this one source:
// optimised without frame pointers, with frame pointers, and with arguments pushed (as MSVC and
// Clang pass them) rather than stored. Each chain ends in a call of the recorder that the test
// passes in, which takes the snapshot of the thread that a sampler would take at that point.
#include <malloc.h>

#include "unw_cases.h"

// Results go through here, so that no call is left out and no chain is folded into a loop.
volatile int32_t unw_sink;

#define UNW_STEP extern "C" __attribute__((noinline))

// ---- A plain chain: leaf <- mid <- top ----

UNW_STEP int32_t unw_leaf(UnwRecorder record, int32_t value)
{
    volatile int32_t local[4] = {value, value + 1, value + 2, value + 3};
    record();
    return local[value & 3];
}

UNW_STEP int32_t unw_mid(UnwRecorder record, int32_t value)
{
    int32_t result = unw_leaf(record, value * 3);
    unw_sink = result;
    return result + value;
}

UNW_STEP int32_t unw_top(UnwRecorder record, int32_t value)
{
    int32_t result = unw_mid(record, value + 5);
    unw_sink = result;
    return result - 1;
}

// ---- Arguments on the stack: a stdcall callee takes its own off, a cdecl one does not ----

UNW_STEP int32_t __stdcall unw_std3(int32_t a, int32_t b, int32_t c)
{
    return a * b + c;
}

UNW_STEP int32_t unw_cdecl6(UnwRecorder record, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)
{
    volatile int32_t local = a + b + c + d + e;
    record();
    return local;
}

typedef int32_t(__stdcall* UnwStd3)(int32_t, int32_t, int32_t);
volatile UnwStd3 unw_std3_pointer = unw_std3;

// Calls a stdcall function directly and through a pointer before the chain goes on, so that the
// bytes those callees take off the stack must be known.
UNW_STEP int32_t unw_args(UnwRecorder record, int32_t value)
{
    int32_t first = unw_std3(value, 2, 3);
    int32_t second = unw_std3_pointer(first, value, 4);
    int32_t result = unw_cdecl6(record, first, second, value, 7, 8);
    unw_sink = result;
    return result + first;
}

// ---- Early returns before the call ----

UNW_STEP int32_t unw_early(UnwRecorder record, int32_t value)
{
    if (value == 1)
        return 7;
    volatile int32_t table[8];
    for (int32_t i = 0; i < 8; i++)
        table[i] = value * i;
    if (table[value & 7] == 3)
        return table[2];
    int32_t result = unw_leaf(record, table[1]);
    unw_sink = result;
    return result + table[3];
}

// ---- A tail call: tail_b jumps to tail_c, which returns straight to tail_a ----

UNW_STEP int32_t unw_tail_c(UnwRecorder record, int32_t value)
{
    volatile int32_t local = value;
    record();
    return local + 1;
}

UNW_STEP int32_t unw_tail_b(UnwRecorder record, int32_t value)
{
    unw_sink = value;
    return unw_tail_c(record, value + 1);
}

UNW_STEP int32_t unw_tail_a(UnwRecorder record, int32_t value)
{
    int32_t result = unw_tail_b(record, value * 2);
    unw_sink = result;
    return result + 3;
}

// ---- Recursion: unw_recurse calls itself until depth is 0 ----

UNW_STEP int32_t unw_recurse(UnwRecorder record, int32_t depth)
{
    if (depth == 0) {
        record();
        return 1;
    }
    volatile int32_t kept = unw_recurse(record, depth - 1);
    return kept + depth;
}

// ---- Frames whose size the code does not name in one instruction: alloca, and big frames ----

UNW_STEP int32_t unw_alloca(UnwRecorder record, int32_t value)
{
    volatile int32_t* area = (volatile int32_t*)alloca(16 + (value & 0x70));
    area[0] = value;
    int32_t result = unw_leaf(record, area[0]);
    return result + area[0];
}

// More than a page: the frame is taken with sub esp, eax after ___chkstk_ms has touched its pages,
// where the build probes them; and more than 16 KB, as compressors keep their state on the stack.
#ifdef UNW_NO_STACK_PROBES
const int32_t UNW_BIG_FRAME_BYTES = 3000;
#else
const int32_t UNW_BIG_FRAME_BYTES = 17000;
#endif

UNW_STEP int32_t unw_big_frame(UnwRecorder record, int32_t value)
{
    volatile char area[UNW_BIG_FRAME_BYTES];
    area[value & 0xFFF] = (char)value;
    int32_t result = unw_leaf(record, area[value & 0xFFF]);
    return result + area[17];
}

// ---- The entries the test calls ----

extern "C" __declspec(dllexport) __attribute__((noinline)) int32_t Unw_Run(int32_t which, UnwRecorder record)
{
    int32_t result = 0;
    if (which == UNW_CASE_CHAIN)
        result = unw_top(record, 4);
    else if (which == UNW_CASE_ARGS)
        result = unw_args(record, 5);
    else if (which == UNW_CASE_EARLY)
        result = unw_early(record, 6);
    else if (which == UNW_CASE_TAIL)
        result = unw_tail_a(record, 3);
    else if (which == UNW_CASE_RECURSE)
        result = unw_recurse(record, 5);
    else if (which == UNW_CASE_ALLOCA)
        result = unw_alloca(record, 9);
    else if (which == UNW_CASE_BIG_FRAME)
        result = unw_big_frame(record, 10);
    unw_sink = result;
    return result;
}

// ---- A thread that spins, for the sampler's own tests ----

UNW_STEP void unw_spin_leaf(UnwSpin* spin)
{
    spin->started = 1;
    while (!spin->stop)
        unw_sink = unw_sink + 1;
}

UNW_STEP void unw_spin_top(UnwSpin* spin)
{
    unw_spin_leaf(spin);
    unw_sink = 0;
}

extern "C" __declspec(dllexport) DWORD WINAPI Unw_SpinMain(void* spin)
{
    unw_spin_top((UnwSpin*)spin);
    return 0;
}

// Runs every case again and again, recording nothing, until stop is set: a sampler stops it at
// any instruction of the code.
UNW_STEP void unw_record_nothing()
{
    unw_sink = unw_sink + 1;
}

extern "C" __declspec(dllexport) DWORD WINAPI Unw_BusyMain(void* busy)
{
    UnwSpin* spin = (UnwSpin*)busy;
    spin->started = 1;
    while (!spin->stop) {
        for (int32_t which = UNW_CASE_CHAIN; which <= UNW_CASE_BIG_FRAME; which++)
            Unw_Run(which, unw_record_nothing);
    }
    return 0;
}

// A thread whose first frame is here, so that its chain can be followed to the stack's base.
extern "C" __declspec(dllexport) DWORD WINAPI Unw_ThreadMain(void* record)
{
    return (DWORD)unw_top((UnwRecorder)record, 2);
}
