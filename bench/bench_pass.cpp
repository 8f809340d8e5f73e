// Where the time of a registering pass goes. Starts the sample workload under the debugger as the
// profiler does and runs the real registering loop on it, with the clock and the wait for debug
// events wrapped so that every pass and every wait of Registering is timed. Then, while the
// workload still runs, it times the context read, the module search and a whole sampling tick on
// their own, and plain one-millisecond waits for comparison.
//
// Usage: bench_pass <sampling interval in seconds>, in a folder that holds workload.exe. Prints
// "key value" lines; the log of the run is log.txt in the same folder.
#include <windows.h>
#include <mmsystem.h>
#include <stdint.h>
#include <stdlib.h>

#include "base/log_file.h"
#include "base/settings.h"
#include "base/target.h"
#include "bench/bench_out.h"
#include "control/reg_zira_loop.h"
#include "sampling/reg_zira.h"

static const double BENCH_REGISTERING_S = 3.0;
// The workload outlives the loop, so that the steps can be timed on it afterwards.
static const char BENCH_WORKLOAD_SECONDS[] = "12";
static const int BENCH_STEP_REPEATS = 2000;
static const int BENCH_WAIT_REPEATS = 500;
static const int BENCH_SEARCH_REPEATS = 100000;
static const int BENCH_WAITS_MAX = 20000;

// The waits and passes of Registering, as the wrapped clock and wait see them.
struct BenchPassTimes {
    int64_t passes;
    double pass_us;
    double pass_start;  // 0 outside Registering
    int32_t waits_num;
    double waits[BENCH_WAITS_MAX];
};

static BenchPassTimes bench_times;

// The loop reads its clock once at the start of every pass: the time between two readings in
// Registering is one whole pass.
static DWORD WINAPI Bench_LoopClock()
{
    double now = Bench_Microseconds();
    if (regdrag_mode != REGDRAG_MODE_REGISTERING) {
        bench_times.pass_start = 0;
    } else {
        if (bench_times.pass_start > 0) {
            bench_times.passes++;
            bench_times.pass_us += now - bench_times.pass_start;
        }
        bench_times.pass_start = now;
    }
    return timeGetTime();
}

static BOOL WINAPI Bench_LoopWait(LPDEBUG_EVENT event, DWORD milliseconds)
{
    bool registering = regdrag_mode == REGDRAG_MODE_REGISTERING;
    double start = Bench_Microseconds();
    BOOL got = WaitForDebugEvent(event, milliseconds);
    double took = Bench_Microseconds() - start;
    if (registering && !got && bench_times.waits_num < BENCH_WAITS_MAX)
        bench_times.waits[bench_times.waits_num++] = took;
    return got;
}

// No indicator runs here: the status text has nowhere to go.
static void Bench_LoopStatus(int32_t number, const char* text)
{
}

static bool Bench_StartWorkload()
{
    SetEnvironmentVariableA("QB_WORKLOAD_SECONDS", BENCH_WORKLOAD_SECONDS);
    static char command_line[] = "workload.exe";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created = {};
    if (!CreateProcessA("workload.exe", command_line, NULL, NULL, FALSE, DEBUG_PROCESS, NULL, NULL, &startup,
                        &created))
        return false;
    regdrag_process_handle = created.hProcess;
    regdrag_main_thread_handle = created.hThread;
    regdrag_process_id = created.dwProcessId;
    return true;
}

// The profiler's own settings for a timed run, with the finishing wait cut short so that the loop
// ends while the workload still runs.
static void Bench_SetRun(double interval)
{
    settings_use_timers = 1;
    settings_time_period__initializing = 0.2;
    settings_time_period__registering = BENCH_REGISTERING_S;
    settings_time_period__finishing = 0.001;
    settings_sleep_time__wait = 0.01;
    settings_sleep_time__register = interval;
    settings_read_map_main_exe = 0;
    settings_read_map_loaded_dlls = 0;
    regdrag_loop_seam.now_ms = Bench_LoopClock;
    regdrag_loop_seam.wait_event = Bench_LoopWait;
    regdrag_loop_seam.show_status = Bench_LoopStatus;
}

static int Bench_CompareTimes(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static void Bench_PrintLoop()
{
    double wait_sum = 0;
    for (int i = 0; i < bench_times.waits_num; i++)
        wait_sum += bench_times.waits[i];
    qsort(bench_times.waits, bench_times.waits_num, sizeof bench_times.waits[0], Bench_CompareTimes);
    int n = bench_times.waits_num > 0 ? bench_times.waits_num : 1;
    Bench_Print("loop_ticks_per_second", regdrag_registering_time_ms > 0
                                             ? (double)regdrag_total_hits * 1000.0 / regdrag_registering_time_ms
                                             : 0);
    Bench_Print("loop_pass_us", bench_times.passes ? bench_times.pass_us / (double)bench_times.passes : 0);
    Bench_Print("loop_wait_us", wait_sum / n);
    Bench_Print("loop_wait_median_us", bench_times.waits[bench_times.waits_num / 2]);
    Bench_Print("loop_wait_p90_us", bench_times.waits[bench_times.waits_num * 9 / 10]);
}

static void Bench_ReadContext()
{
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(regdrag_main_thread_handle, &context);
}

static volatile int bench_found;

static void Bench_SearchModules()
{
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(regdrag_main_thread_handle, &context);
    double start = Bench_Microseconds();
    for (int i = 0; i < BENCH_SEARCH_REPEATS; i++)
        bench_found = RegZira_FindImage(context.Eip + (uint32_t)(i & 1));
    Bench_Print("module_search_us", (Bench_Microseconds() - start) / BENCH_SEARCH_REPEATS);
}

// The mean of many repeats: every repeat is one step of the sampling pass as it runs there.
static double Bench_Mean(int repeats, void (*step)())
{
    double start = Bench_Microseconds();
    for (int i = 0; i < repeats; i++)
        step();
    return (Bench_Microseconds() - start) / repeats;
}

static void Bench_WaitEvent()
{
    DEBUG_EVENT event;
    if (WaitForDebugEvent(&event, 1))
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
}

static void Bench_Sleep()
{
    Sleep(1);
}

static void Bench_PrintSteps()
{
    Bench_Print("context_read_us", Bench_Mean(BENCH_STEP_REPEATS, Bench_ReadContext));
    Bench_SearchModules();
    Bench_Print("tick_us", Bench_Mean(BENCH_STEP_REPEATS, RegZira_RegisterPoint));
    Bench_Print("modules", regdrag_images_num);
    // The loop raises the timer resolution only while it runs.
    timeBeginPeriod(1);
    Bench_Print("wait_alone_us", Bench_Mean(BENCH_WAIT_REPEATS, Bench_WaitEvent));
    Bench_Print("sleep_1ms_us", Bench_Mean(BENCH_WAIT_REPEATS, Bench_Sleep));
    timeEndPeriod(1);
}

int main(int argc, char** argv)
{
    double interval = argc > 1 ? atof(argv[1]) : 0.001;
    NtQuery_Init();
    LogFile_Open();
    Bench_SetRun(interval);
    if (!Bench_StartWorkload()) {
        Bench_Print("workload_not_started", 1);
        return 1;
    }
    RegZira_Loop();
    Bench_PrintLoop();
    Bench_PrintSteps();
    TerminateProcess(regdrag_process_handle, 0);
    return 0;
}
