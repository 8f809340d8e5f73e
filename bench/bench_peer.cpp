// What the way other Windows samplers read a thread costs the program they sample: the sample
// workload runs on its own, not under a debugger, and its main thread is sampled at the profiler's
// rate the way samplers that attach to a running program do it (Very Sleepy among them): suspend
// the thread, read its context, resume it. The workload times its own rounds into
// workload-shares.txt; the benchmark script runs this beside the profiled workload and a twin that
// runs alone, so that the profiler's cost and this one stand against the same baseline.
//
// Usage: bench_peer <sampling interval in seconds>, in a folder that holds workload.exe, with the
// workload's own settings (QB_WORKLOAD_SECONDS, QB_WORKLOAD_WARMUP) in the environment. Prints
// "key value" lines.
#include <windows.h>
#include <mmsystem.h>
#include <stdint.h>
#include <stdlib.h>

#include "bench/bench_out.h"

// A sampler late by more than this many intervals makes up no more, as the registering loop.
static const double BENCH_CATCH_UP_INTERVALS = 10;

static volatile DWORD bench_eip;

// One sample: the thread stands still from the suspension to the resumption, which comes on every
// path out, a failed read included.
static bool Bench_Sample(HANDLE thread)
{
    if (SuspendThread(thread) == (DWORD)-1)
        return false;
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    BOOL read = GetThreadContext(thread, &context);
    ResumeThread(thread);
    if (read)
        bench_eip = context.Eip;
    return read != FALSE;
}

// Waits for the next sample's moment on the schedule of one every `interval_us`. Sleep counts in
// whole milliseconds and ends late under Wine; a wait cut short or a late one is made up by the
// waits after it, since the moments follow the clock rather than the last sample.
static void Bench_WaitFor(double* due, double interval_us)
{
    *due += interval_us;
    double now = Bench_Microseconds();
    if (now - *due > BENCH_CATCH_UP_INTERVALS * interval_us)
        *due = now - BENCH_CATCH_UP_INTERVALS * interval_us;
    if (*due > now)
        Sleep((DWORD)((*due - now) / 1000));
}

int main(int argc, char** argv)
{
    double interval_us = (argc > 1 ? atof(argv[1]) : 0.001) * 1e6;
    static char command_line[] = "workload.exe";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created = {};
    if (interval_us < 1 ||
        !CreateProcessA("workload.exe", command_line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &created)) {
        Bench_Print("workload_not_started", 1);
        return 1;
    }
    // Waits of one millisecond need the finer timer, as the profiler's loop sets it.
    timeBeginPeriod(1);
    int64_t samples = 0;
    double sampling_us = 0;
    double start = Bench_Microseconds(), due = start;
    while (WaitForSingleObject(created.hProcess, 0) == WAIT_TIMEOUT) {
        Bench_WaitFor(&due, interval_us);
        double before = Bench_Microseconds();
        samples += Bench_Sample(created.hThread);
        sampling_us += Bench_Microseconds() - before;
    }
    double seconds = (Bench_Microseconds() - start) / 1e6;
    timeEndPeriod(1);
    Bench_Print("peer_samples", (double)samples);
    Bench_Print("peer_samples_per_second", seconds > 0 ? (double)samples / seconds : 0);
    Bench_Print("peer_sample_us", samples > 0 ? sampling_us / (double)samples : 0);
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    return 0;
}
