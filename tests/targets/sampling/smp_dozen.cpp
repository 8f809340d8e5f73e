// Twelve busy threads of known, unequal work: thread i (0 to 11, the main thread being 0) spends
// rounds of (i + 1) ms in a function of its own, smp_dozen_NN, and (12 - i) ms in one they share,
// smp_dozen_rest. Each times its own functions; once the profiler has written its first report (or
// after the safety time) the program writes to dozen.txt each thread's share of the time that all
// twelve own functions took, one line "NN 12.82" per thread.
#include "smp_common.h"

#include <stdio.h>

static const int DOZEN_THREADS_MAX = 12;
static const DWORD DOZEN_POLL_MS = 200;

static volatile LONG dozen_stop = 0;
static int64_t dozen_spent[DOZEN_THREADS_MAX];
volatile uint32_t dozen_sink;

static int64_t Dozen_Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

static int64_t Dozen_TicksPerMs()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart / 1000;
}

// The clock is read between long stretches of spinning, so that its own samples hardly count.
__attribute__((always_inline)) static inline void Dozen_SpinUntil(int64_t end, uint32_t seed)
{
    while (Dozen_Now() < end)
        dozen_sink = Smp_Spin(seed, 20000);
}

extern "C" __attribute__((noinline)) void smp_dozen_rest(int64_t end)
{
    Dozen_SpinUntil(end, 0x12121212);
}

#define DOZEN_OWN(NN) \
    extern "C" __attribute__((noinline)) void smp_dozen_##NN(int64_t end) { Dozen_SpinUntil(end, 0x1000 + 0x##NN); }
DOZEN_OWN(00)
DOZEN_OWN(01)
DOZEN_OWN(02)
DOZEN_OWN(03)
DOZEN_OWN(04)
DOZEN_OWN(05)
DOZEN_OWN(06)
DOZEN_OWN(07)
DOZEN_OWN(08)
DOZEN_OWN(09)
DOZEN_OWN(10)
DOZEN_OWN(11)

static void (*const DOZEN_OWN_FUNCTIONS[DOZEN_THREADS_MAX])(int64_t) = {
    smp_dozen_00, smp_dozen_01, smp_dozen_02, smp_dozen_03, smp_dozen_04, smp_dozen_05,
    smp_dozen_06, smp_dozen_07, smp_dozen_08, smp_dozen_09, smp_dozen_10, smp_dozen_11};

static void Dozen_Work(int thread)
{
    const int64_t ms = Dozen_TicksPerMs();
    while (!dozen_stop) {
        int64_t start = Dozen_Now();
        DOZEN_OWN_FUNCTIONS[thread](start + (thread + 1) * ms);
        int64_t own_end = Dozen_Now();
        dozen_spent[thread] += own_end - start;
        smp_dozen_rest(own_end + (DOZEN_THREADS_MAX - thread) * ms);
    }
}

static DWORD WINAPI Dozen_Thread(void* parameter)
{
    Dozen_Work((int)(intptr_t)parameter);
    return 0;
}

// The main thread is worker 0; it polls the log between its rounds.
static DWORD WINAPI Dozen_Watch(void*)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < SMP_SAFETY_MS && !Smp_LogHas(SMP_RESULTS_LINE))
        Sleep(DOZEN_POLL_MS);
    dozen_stop = 1;
    return 0;
}

int main()
{
    HANDLE threads[DOZEN_THREADS_MAX] = {};
    for (int i = 1; i < DOZEN_THREADS_MAX; i++)
        threads[i] = CreateThread(NULL, 0, Dozen_Thread, (void*)(intptr_t)i, 0, NULL);
    HANDLE watch = CreateThread(NULL, 0, Dozen_Watch, NULL, 0, NULL);
    Dozen_Work(0);
    for (int i = 1; i < DOZEN_THREADS_MAX; i++)
        WaitForSingleObject(threads[i], INFINITE);
    WaitForSingleObject(watch, INFINITE);
    int64_t total = 0;
    for (int64_t spent : dozen_spent)
        total += spent;
    FILE* file = fopen("dozen.txt", "w");
    if (!file)
        return 2;
    for (int i = 0; i < DOZEN_THREADS_MAX && total > 0; i++)
        fprintf(file, "%02d %.2f\n", i, 100.0 * (double)dozen_spent[i] / (double)total);
    fclose(file);
    return 0;
}
