// What unwinding costs per sample, in-process. A thread of this program spins at the bottom of a
// recursion of its own optimised code (no frame pointers); its snapshot is taken the way the
// sampler takes it, and then unwound: once with nothing learnt (every function decoded), then
// again and again with every address learnt, against a plain copy of the same stack bytes (the
// first includes dropping what was learnt, which is timed on its own too). The
// snapshot itself (hold, registers, stack read, let go) is timed against the register read alone,
// and adding the chain to the stacks against the same copy. A second thread spins in a leaf that a
// function of 70 KB calls at its end: its first unwind (the points inside the big function found,
// then the stretch from the last one decoded) is timed against the first unwind of the recursion,
// and its learnt unwinds against the copy.
//
// Usage: bench_unwind. Prints "key value" lines, the ratios among them.
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "bench/bench_out.h"
#include "sampling/stacks.h"
#include "sampling/thread_stack.h"
#include "sampling/unwind.h"

static const int BENCH_DEPTH = 24;
static const int BENCH_REPEATS = 2000;
static const int BENCH_TIMES = 5;

volatile LONG bench_started = 0;
volatile LONG bench_stop = 0;
volatile uint32_t bench_sink = 0;

extern "C" __attribute__((noinline)) uint32_t Bench_Recurse(int depth)
{
    if (depth == 0) {
        bench_started = 1;
        while (!bench_stop)
            bench_sink = bench_sink + 1;
        return 0;
    }
    volatile uint32_t kept = Bench_Recurse(depth - 1);
    return kept + (uint32_t)depth;
}

static DWORD WINAPI Bench_SpinMain(void*)
{
    return Bench_Recurse(BENCH_DEPTH);
}

volatile LONG bench_big_started = 0;

extern "C" __attribute__((noinline)) uint32_t Bench_BigLeaf(uint32_t seed)
{
    bench_big_started = 1;
    while (!bench_stop)
        bench_sink = bench_sink + seed;
    return seed;
}

// 70,000 bytes of instructions of 4 bytes (about as many instructions as 70 KB of compiled code
// holds) before the call.
extern "C" __attribute__((noinline)) uint32_t Bench_Big(uint32_t seed)
{
    asm volatile(".rept 17500\n\tnopl (%%eax,%%eax,1)\n\t.endr" ::: "memory");
    return Bench_BigLeaf(seed) + 1;
}

static DWORD WINAPI Bench_BigMain(void*)
{
    return Bench_Big(3);
}

// The functions whose starts the benchmark knows, as a map would give them, with their lengths at
// the most; every other address of a module has no function, and is unwound through EBP.
static uint32_t Bench_Start(uint32_t address)
{
    const struct {
        uint32_t start;
        uint32_t bytes;
    } functions[] = {{(uint32_t)(uintptr_t)Bench_Recurse, 4096}, {(uint32_t)(uintptr_t)Bench_SpinMain, 4096},
                     {(uint32_t)(uintptr_t)Bench_BigLeaf, 4096}, {(uint32_t)(uintptr_t)Bench_Big, 80000},
                     {(uint32_t)(uintptr_t)Bench_BigMain, 4096}};
    uint32_t best = 0;
    for (const auto& function : functions) {
        uint32_t start = function.start;
        best = start <= address && start > best && address - start < function.bytes ? start : best;
    }
    return best;
}

static bool Bench_FindPlace(void*, uint32_t address, UnwindPlace* place)
{
    MEMORY_BASIC_INFORMATION region;
    if (!VirtualQuery((const void*)(uintptr_t)address, &region, sizeof region) || region.Type != MEM_IMAGE)
        return false;
    place->image_base = (uint32_t)(uintptr_t)region.AllocationBase;
    place->function_start = Bench_Start(address);
    return true;
}

static bool Bench_ReadMemory(void*, uint32_t address, void* buffer, uint32_t size)
{
    SIZE_T got = 0;
    return ReadProcessMemory(GetCurrentProcess(), (const void*)(uintptr_t)address, buffer, size, &got) && got == size;
}

static const UnwindTarget BENCH_TARGET = {Bench_FindPlace, Bench_ReadMemory, nullptr};
static HANDLE bench_thread;
static UnwindSnapshot bench_snapshot;
// The snapshot's bytes are the sampler's until its next snapshot: the benchmark keeps its own.
static uint8_t bench_kept[THREADSTACK_READ_MAX];
static UnwindSnapshot bench_big_snapshot;
static uint8_t bench_big_kept[THREADSTACK_READ_MAX];
static UnwindChain bench_big_chain;
static uint8_t bench_copy[THREADSTACK_READ_MAX];
static UnwindChain bench_chain;

static void Bench_Copy()
{
    memcpy(bench_copy, bench_snapshot.stack, bench_snapshot.stack_bytes);
}

static void Bench_UnwindLearnt()
{
    Unwind_Chain(&bench_snapshot, &BENCH_TARGET, &bench_chain);
}

static void Bench_UnwindFresh()
{
    Unwind_ForgetCode();
    Unwind_Chain(&bench_snapshot, &BENCH_TARGET, &bench_chain);
}

static void Bench_Forget()
{
    Unwind_ForgetCode();
}

static void Bench_BigLearnt()
{
    Unwind_Chain(&bench_big_snapshot, &BENCH_TARGET, &bench_big_chain);
}

static void Bench_BigFresh()
{
    Unwind_ForgetCode();
    Unwind_Chain(&bench_big_snapshot, &BENCH_TARGET, &bench_big_chain);
}

// The big function's thread, held and copied as the recursion's is.
static bool Bench_TakeBig()
{
    HANDLE thread = CreateThread(NULL, 0, Bench_BigMain, NULL, 0, NULL);
    while (!bench_big_started)
        Sleep(1);
    if (!ThreadStack_Snapshot(GetCurrentProcess(), thread, &bench_big_snapshot))
        return false;
    memcpy(bench_big_kept, bench_big_snapshot.stack, bench_big_snapshot.stack_bytes);
    bench_big_snapshot.stack = bench_big_kept;
    CloseHandle(thread);
    return true;
}

static void Bench_AddStack()
{
    Stacks_Add(bench_chain.functions, bench_chain.frames_num, bench_chain.reached_base);
}

static void Bench_Context()
{
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(bench_thread, &context);
}

static UnwindSnapshot bench_taken;

static void Bench_Snapshot()
{
    ThreadStack_Snapshot(GetCurrentProcess(), bench_thread, &bench_taken);
}

// The mean of a step over many repeats, the fastest of a few such runs (Bench_Fastest times a
// plain function: the step and its repeats reach it here).
static void (*bench_step)();
static int bench_step_repeats;

static void Bench_Repeat()
{
    for (int i = 0; i < bench_step_repeats; i++)
        bench_step();
}

static double Bench_Each(void (*step)(), int repeats)
{
    bench_step = step;
    bench_step_repeats = repeats;
    return Bench_Fastest(BENCH_TIMES, Bench_Repeat) / repeats;
}

int main()
{
    bench_thread = CreateThread(NULL, 0, Bench_SpinMain, NULL, 0, NULL);
    while (!bench_started)
        Sleep(1);
    if (!ThreadStack_Snapshot(GetCurrentProcess(), bench_thread, &bench_snapshot))
        return 1;
    memcpy(bench_kept, bench_snapshot.stack, bench_snapshot.stack_bytes);
    bench_snapshot.stack = bench_kept;
    Bench_UnwindFresh();
    Bench_Print("frames", bench_chain.frames_num);
    Bench_Print("reached_base", bench_chain.reached_base);
    Bench_Print("stack_bytes", bench_snapshot.stack_bytes);
    double copy_us = Bench_Each(Bench_Copy, BENCH_REPEATS);
    double learnt_us = Bench_Each(Bench_UnwindLearnt, BENCH_REPEATS);
    double fresh_us = Bench_Each(Bench_UnwindFresh, 20);
    double forget_us = Bench_Each(Bench_Forget, 20);
    double add_us = Bench_Each(Bench_AddStack, BENCH_REPEATS);
    Bench_Print("stack_copy_us", copy_us);
    Bench_Print("unwind_learnt_us", learnt_us);
    Bench_Print("unwind_learnt_per_copy", learnt_us / copy_us);
    Bench_Print("unwind_fresh_us", fresh_us);
    Bench_Print("unwind_fresh_per_copy", fresh_us / copy_us);
    Bench_Print("forget_us", forget_us);
    Bench_Print("stacks_add_us", add_us);
    Bench_Print("stacks_add_per_copy", add_us / copy_us);
    if (!Bench_TakeBig())
        return 1;
    int64_t decoded_before = unwind_decoded_bytes;
    Bench_BigFresh();
    Bench_Print("big_frames", bench_big_chain.frames_num);
    Bench_Print("big_reached_base", bench_big_chain.reached_base);
    Bench_Print("big_first_decoded_bytes", (double)(unwind_decoded_bytes - decoded_before));
    double big_fresh_us = Bench_Each(Bench_BigFresh, 5);
    double big_learnt_us = Bench_Each(Bench_BigLearnt, BENCH_REPEATS);
    Bench_Print("big_fresh_us", big_fresh_us);
    Bench_Print("big_fresh_per_fresh", big_fresh_us / fresh_us);
    Bench_Print("big_learnt_us", big_learnt_us);
    Bench_Print("big_learnt_per_copy", big_learnt_us / copy_us);
    double context_us = Bench_Each(Bench_Context, 200);
    double snapshot_us = Bench_Each(Bench_Snapshot, 200);
    Bench_Print("context_read_us", context_us);
    Bench_Print("snapshot_us", snapshot_us);
    Bench_Print("snapshot_per_context_read", snapshot_us / context_us);
    bench_stop = 1;
    WaitForSingleObject(bench_thread, INFINITE);
    return 0;
}
