// Busy on four threads, with a short-lived fifth thread started every half second, until a file
// "stop.txt" appears in its working directory (or for twenty minutes, longer than the longest
// run that uses it).
#include "rel_target.h"

static const int REL_BUSY_WORKERS = 3;
static const DWORD REL_BUSY_LIMIT_MS = 20 * 60 * 1000;
static const DWORD REL_BUSY_CHURN_MS = 500;

static DWORD rel_busy_start;

static bool Rel_GoOn()
{
    return GetTickCount() - rel_busy_start < REL_BUSY_LIMIT_MS && !Rel_FileThere("stop.txt");
}

static DWORD WINAPI Rel_Worker(void*)
{
    while (Rel_GoOn())
        Smp_Mix(2000000);
    return 0;
}

static DWORD WINAPI Rel_Brief(void*)
{
    return Smp_Mix(10000);
}

static DWORD WINAPI Rel_Churn(void*)
{
    while (Rel_GoOn()) {
        HANDLE brief = CreateThread(NULL, 0, Rel_Brief, NULL, 0, NULL);
        if (brief) {
            WaitForSingleObject(brief, INFINITE);
            CloseHandle(brief);
        }
        Sleep(REL_BUSY_CHURN_MS);
    }
    return 0;
}

int main()
{
    rel_busy_start = GetTickCount();
    HANDLE threads[REL_BUSY_WORKERS + 1];
    for (int i = 0; i < REL_BUSY_WORKERS; i++)
        threads[i] = CreateThread(NULL, 0, Rel_Worker, NULL, 0, NULL);
    threads[REL_BUSY_WORKERS] = CreateThread(NULL, 0, Rel_Churn, NULL, 0, NULL);
    Rel_Worker(NULL);
    WaitForMultipleObjects(REL_BUSY_WORKERS + 1, threads, TRUE, INFINITE);
    return 0;
}
