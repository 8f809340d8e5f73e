// Starts a copy of itself as a child process that works a moment and ends, waits for it, then
// stays busy until the profiler has written results.
#include "smp_common.h"

static const DWORD SMP_CHILD_MS = 300;

int main()
{
    if (strstr(GetCommandLineA(), " child")) {
        Smp_WorkFor(SMP_CHILD_MS);
        return 0;
    }
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    char line[] = "smp_parent.exe child";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA(self, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &child))
        return 2;
    WaitForSingleObject(child.hProcess, SMP_SAFETY_MS);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    Smp_WorkUntilResults(Smp_Mix);
    return 0;
}
