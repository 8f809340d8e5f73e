// What the sampling targets share: busy work that the profiler can sample, and the wait for a
// line of the profiler's log, which lies in the target's working directory, so that a target
// ends at a known point of the run instead of after a guessed time.
#pragma once

#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

// The line the profiler logs each time it writes results.
static const char SMP_RESULTS_LINE[] = "Total memory allocated for registering";
// No target outlives a broken run by more than this.
static const DWORD SMP_SAFETY_MS = 30000;
static const DWORD SMP_POLL_MS = 50;

// The busy loop of the targets' hot functions, inlined into each of them, so that each one spins
// in code of its own and its hits are its own.
__attribute__((always_inline)) static inline uint32_t Smp_Spin(uint32_t seed, uint32_t rounds)
{
    volatile uint32_t value = seed;
    for (uint32_t i = 0; i < rounds; i++)
        value = value * 1664525u + 1013904223u;
    return value;
}

__attribute__((noinline)) static uint32_t Smp_Mix(uint32_t rounds)
{
    return Smp_Spin(0x12345678, rounds);
}

[[maybe_unused]] static bool Smp_LogHas(const char* text)
{
    HANDLE file = CreateFileA("log.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    static char content[1 << 20];
    DWORD got = 0;
    ReadFile(file, content, sizeof content - 1, &got, NULL);
    CloseHandle(file);
    content[got] = 0;
    return strstr(content, text) != NULL;
}

// Busy work through the given function until the profiler has written results (or the safety
// time is over).
[[maybe_unused]] static void Smp_WorkUntilResults(uint32_t (*work)(uint32_t))
{
    DWORD start = GetTickCount();
    DWORD polled = start;
    while (GetTickCount() - start < SMP_SAFETY_MS) {
        work(20000);
        if (GetTickCount() - polled >= SMP_POLL_MS) {
            polled = GetTickCount();
            if (Smp_LogHas(SMP_RESULTS_LINE))
                return;
        }
    }
}

[[maybe_unused]] static void Smp_WorkFor(DWORD milliseconds)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds)
        Smp_Mix(20000);
}

// The targets that time themselves do it on the performance counter.
[[maybe_unused]] static int64_t Smp_Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

[[maybe_unused]] static int64_t Smp_TicksPerSecond()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// Each part's share of the time the parts took, one line "name 12.34" per part, to a file of the
// working directory that the tests read.
[[maybe_unused]] static void Smp_WriteShares(const char* path, const char* const* names, const int64_t* spent, int parts)
{
    int64_t total = 0;
    for (int part = 0; part < parts; part++)
        total += spent[part];
    FILE* file = fopen(path, "w");
    if (!file)
        return;
    for (int part = 0; part < parts && total > 0; part++)
        fprintf(file, "%s %.2f\n", names[part], 100.0 * (double)spent[part] / (double)total);
    fclose(file);
}
