// Starts more threads than the profiler's thread table holds, one after another, each ending
// before the next starts, then works until the profiler has written results.
#include "smp_common.h"

static const int SMP_CROWD_THREADS_NUM = 300;

static DWORD WINAPI SmpCrowd_Worker(void*)
{
    Smp_Mix(1000);
    return 0;
}

int main()
{
    for (int i = 0; i < SMP_CROWD_THREADS_NUM; i++) {
        HANDLE thread = CreateThread(NULL, 0, SmpCrowd_Worker, NULL, 0, NULL);
        if (!thread)
            return 2;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    Smp_WorkUntilResults(Smp_Mix);
    return 0;
}
