// Works for a moment, then faults at one instruction inside its work loop: every round writes
// through a null pointer. Under the profiler, which continues every exception as handled, the
// write runs again and faults again at the same address. Named with "thread", it faults on a
// second thread while the main thread goes on working.
#include "rel_target.h"

// Long enough for the run to have left its short Pause and be registering.
static const DWORD REL_FAULT_AFTER_MS = 1500;

volatile uintptr_t rel_fault_address = 0;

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
    if (!Rel_NamedWith("thread")) {
        Rel_FaultThread(NULL);
        return 0;
    }
    CreateThread(NULL, 0, Rel_FaultThread, NULL, 0, NULL);
    Smp_WorkUntilResults(Smp_Mix);
    return 0;
}
