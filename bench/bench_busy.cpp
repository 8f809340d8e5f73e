// A target of N busy threads for the benchmark of sampling many threads: bench_busy N SECONDS
// starts N - 1 threads beside its main thread, all spinning, and ends after the given seconds,
// which the main thread tells between its rounds: no thread of it waits.
#include <windows.h>
#include <stdint.h>
#include <stdlib.h>

static const int BUSY_THREADS_MAX = 64;

static volatile LONG busy_stop = 0;
volatile uint32_t busy_sink;

static void Busy_Round()
{
    uint32_t value = GetCurrentThreadId();
    for (int i = 0; i < 100000; i++)
        value = value * 1664525u + 1013904223u;
    busy_sink = value;
}

static DWORD WINAPI Busy_Thread(void*)
{
    while (!busy_stop)
        Busy_Round();
    return 0;
}

int main(int argc, char** argv)
{
    int threads = argc > 1 ? atoi(argv[1]) : 1;
    int seconds = argc > 2 ? atoi(argv[2]) : 4;
    if (threads < 1 || threads > BUSY_THREADS_MAX || seconds < 1)
        return 2;
    HANDLE handles[BUSY_THREADS_MAX] = {};
    for (int i = 1; i < threads; i++)
        handles[i] = CreateThread(NULL, 0, Busy_Thread, NULL, 0, NULL);
    DWORD start = GetTickCount();
    while (GetTickCount() - start < (DWORD)seconds * 1000)
        Busy_Round();
    busy_stop = 1;
    for (int i = 1; i < threads; i++)
        WaitForSingleObject(handles[i], INFINITE);
    return 0;
}
