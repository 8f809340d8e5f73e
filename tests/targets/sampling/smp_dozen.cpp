// Twelve busy threads of known, unequal work: thread i (0 to 11, the main thread being 0) spends
// rounds of (i + 1) parts in a function of its own, smp_dozen_NN, and (12 - i) parts in one they
// share, smp_dozen_rest, a part lasting 0.5 to 1.5 ms at random from round to round, so that no
// rate of sampling keeps in step with the rounds. Each times its own functions; once the profiler has written its first report (or
// after the safety time) the program writes to dozen.txt each thread's share of the time that all
// twelve own functions took, one line "NN 12.82" per thread.
#include "smp_common.h"

static const int DOZEN_THREADS_MAX = 12;
static const DWORD DOZEN_POLL_MS = 200;

static volatile LONG dozen_stop = 0;
static int64_t dozen_spent[DOZEN_THREADS_MAX];
volatile uint32_t dozen_sink;

// The clock is read between long stretches of spinning, so that its own samples hardly count.
__attribute__((always_inline)) static inline void Dozen_SpinUntil(int64_t end, uint32_t seed)
{
    while (Smp_Now() < end)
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
    const int64_t ms = Smp_TicksPerSecond() / 1000;
    uint32_t random = 0x9E3779B9u * (uint32_t)(thread + 1);
    while (!dozen_stop) {
        random = random * 1664525u + 1013904223u;
        const int64_t part = ms / 2 + (int64_t)(random >> 16) * ms / 65536;
        int64_t start = Smp_Now();
        DOZEN_OWN_FUNCTIONS[thread](start + (thread + 1) * part);
        int64_t own_end = Smp_Now();
        dozen_spent[thread] += own_end - start;
        smp_dozen_rest(own_end + (DOZEN_THREADS_MAX - thread) * part);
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
    static const char* const NAMES[DOZEN_THREADS_MAX] = {"00", "01", "02", "03", "04", "05",
                                                         "06", "07", "08", "09", "10", "11"};
    Smp_WriteShares("dozen.txt", NAMES, dozen_spent, DOZEN_THREADS_MAX);
    return 0;
}
