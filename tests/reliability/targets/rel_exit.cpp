// Ends by itself at a moment and in a way that its file name gives: "pause_" at once, "reg_"
// after two seconds of work, "fin_" once the profiler has written its first report; then
// "return" returns from main, "exitprocess" calls ExitProcess, "terminate" terminates its own
// process, and "exitthread" ends only its main thread, leaving a second thread to end the
// process a moment later.
#include "rel_target.h"

static const DWORD REL_EXIT_REGISTERING_MS = 2000;
static const DWORD REL_EXIT_LAST_THREAD_MS = 1000;
static const int REL_EXIT_RETURN_CODE = 3;
static const UINT REL_EXIT_PROCESS_CODE = 4;
static const UINT REL_EXIT_TERMINATE_CODE = 5;
static const UINT REL_EXIT_LAST_THREAD_CODE = 6;

static DWORD WINAPI Rel_LastThread(void*)
{
    Smp_WorkFor(REL_EXIT_LAST_THREAD_MS);
    ExitProcess(REL_EXIT_LAST_THREAD_CODE);
}

static void Rel_WaitForTheMoment()
{
    if (Rel_NamedWith("reg_"))
        Smp_WorkFor(REL_EXIT_REGISTERING_MS);
    else if (Rel_NamedWith("fin_"))
        Smp_WorkUntilResults(Smp_Mix);
}

int main()
{
    Rel_WaitForTheMoment();
    if (Rel_NamedWith("exitprocess"))
        ExitProcess(REL_EXIT_PROCESS_CODE);
    if (Rel_NamedWith("terminate"))
        TerminateProcess(GetCurrentProcess(), REL_EXIT_TERMINATE_CODE);
    if (Rel_NamedWith("exitthread")) {
        CreateThread(NULL, 0, Rel_LastThread, NULL, 0, NULL);
        ExitThread(0);
    }
    return REL_EXIT_RETURN_CODE;
}
