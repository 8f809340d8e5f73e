// Starts 300 threads, more than the profiler's thread table holds. Named with "all", they all
// live at once until the profiler has written its first report, then end; named with "batch",
// they come in batches of 50 that end before the next batch starts.
#include "rel_target.h"

static const int REL_THREADS_NUM = 300;
static const int REL_THREADS_BATCH = 50;
// Small stacks: 300 threads with the default reservation would crowd a 32-bit address space.
static const SIZE_T REL_THREADS_STACK = 64 * 1024;

static HANDLE rel_threads_release;

static DWORD WINAPI Rel_Waiter(void*)
{
    WaitForSingleObject(rel_threads_release, SMP_SAFETY_MS);
    return 0;
}

static DWORD WINAPI Rel_Worker(void*)
{
    return Smp_Mix(1000);
}

// Starts `count` threads of the procedure and returns once they have all ended.
static void Rel_RunThreads(LPTHREAD_START_ROUTINE procedure, int count, bool release_after_results)
{
    static HANDLE threads[REL_THREADS_NUM];
    int started = 0;
    for (; started < count; started++) {
        threads[started] =
            CreateThread(NULL, REL_THREADS_STACK, procedure, NULL, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
        if (!threads[started])
            break;
    }
    if (release_after_results) {
        Smp_WorkUntilResults(Smp_Mix);
        SetEvent(rel_threads_release);
    }
    for (int i = 0; i < started; i++) {
        WaitForSingleObject(threads[i], SMP_SAFETY_MS);
        CloseHandle(threads[i]);
    }
}

int main()
{
    rel_threads_release = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (Rel_NamedWith("all")) {
        Rel_RunThreads(Rel_Waiter, REL_THREADS_NUM, true);
        return 0;
    }
    for (int batch = 0; batch < REL_THREADS_NUM / REL_THREADS_BATCH; batch++)
        Rel_RunThreads(Rel_Worker, REL_THREADS_BATCH, false);
    Smp_WorkUntilResults(Smp_Mix);
    return 0;
}
