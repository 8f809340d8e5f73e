// Three busy threads (the main thread and two more) until the profiler has written results.
#include "smp_common.h"

static DWORD WINAPI SmpThreads_Worker(void*)
{
    for (;;)
        Smp_Mix(20000);
}

int main()
{
    for (int i = 0; i < 2; i++)
        CreateThread(NULL, 0, SmpThreads_Worker, NULL, 0, NULL);
    Smp_WorkUntilResults(Smp_Mix);
    return 0;
}
