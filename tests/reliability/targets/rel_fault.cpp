// Works for a moment, then faults at one instruction inside its work loop: every round writes
// through a null pointer, and the target's own vectored handler lets the write run again, so it
// faults again at the same address for as long as it runs, profiled or not. Named with "thread",
// it faults on a second thread while the main thread goes on working.
#include "rel_target.h"

// Long enough for the run to have left its short Pause and be registering.
static const DWORD REL_FAULT_AFTER_MS = 1500;

volatile uintptr_t rel_fault_address = 0;

// The handler changes nothing: the faulting write is tried again.
static LONG CALLBACK Rel_RetryFault(EXCEPTION_POINTERS* exception)
{
    return exception->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ? EXCEPTION_CONTINUE_EXECUTION
                                                                                   : EXCEPTION_CONTINUE_SEARCH;
}

__attribute__((noinline)) static void Rel_FaultLoop()
{
    for (uint32_t round = 0;; round++) {
        Smp_Mix(1000);
        *(volatile uint32_t*)rel_fault_address = round;
    }
}

static DWORD WINAPI Rel_FaultThread(void*)
{
    Smp_WorkFor(REL_FAULT_AFTER_MS);
    Rel_FaultLoop();
    return 0;
}

int main()
{
    AddVectoredExceptionHandler(1, Rel_RetryFault);
    if (!Rel_NamedWith("thread")) {
        Rel_FaultThread(NULL);
        return 0;
    }
    CreateThread(NULL, 0, Rel_FaultThread, NULL, 0, NULL);
    Smp_WorkUntilResults(Smp_Mix);
    return 0;
}
