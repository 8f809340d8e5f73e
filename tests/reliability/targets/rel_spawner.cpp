// Starts three children, copies of itself, that outlive it: it works for a moment and ends, while
// they work on until a file "children_stop.txt" appears (or for half a minute). Each child writes
// "child_<process id>.txt" when it starts. Named with "fault", each child first faults and
// recovers in its own exception handler, as a program that handles its own faults does, and
// writes "recovered_<process id>.txt" once it has.
#include "rel_target.h"

#include <stdio.h>

static const int REL_CHILDREN_NUM = 3;
static const DWORD REL_PARENT_WORK_MS = 2000;

volatile uintptr_t rel_spawner_nowhere = 0;

static void Rel_Mark(const char* kind)
{
    char mark[MAX_PATH];
    snprintf(mark, sizeof mark, "%s_%lu.txt", kind, GetCurrentProcessId());
    HANDLE file = CreateFileA(mark, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

[[noreturn]] static void Rel_WorkOn()
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < SMP_SAFETY_MS && !Rel_FileThere("children_stop.txt"))
        Smp_Mix(20000);
    ExitProcess(0);
}

[[noreturn]] static void Rel_Recovered()
{
    Rel_Mark("recovered");
    Rel_WorkOn();
}

// The faulting write is not run again: the thread goes on in Rel_Recovered, which never returns.
static LONG CALLBACK Rel_Handler(EXCEPTION_POINTERS* exception)
{
    if (exception->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    exception->ContextRecord->Eip = (DWORD)(uintptr_t)Rel_Recovered;
    return EXCEPTION_CONTINUE_EXECUTION;
}

[[noreturn]] static void Rel_Child()
{
    Rel_Mark("child");
    if (Rel_NamedWith("fault")) {
        AddVectoredExceptionHandler(1, Rel_Handler);
        *(volatile uint32_t*)rel_spawner_nowhere = 1;
    }
    Rel_WorkOn();
}

static bool Rel_StartChild()
{
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    char line[MAX_PATH + 16];
    snprintf(line, sizeof line, "\"%s\" child", self);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA(self, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &child))
        return false;
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return true;
}

int main()
{
    if (strstr(GetCommandLineA(), " child"))
        Rel_Child();
    for (int i = 0; i < REL_CHILDREN_NUM; i++)
        if (!Rel_StartChild())
            return 2;
    Smp_WorkFor(REL_PARENT_WORK_MS);
    return 0;
}
