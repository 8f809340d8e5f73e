// Faults at one instruction of its own code, and its own vectored handler lets the instruction run
// again: it faults again at the same address for as long as it runs, profiled or not.
#include <windows.h>
#include <stdint.h>

volatile uintptr_t smp_fault_address = 16;

static LONG CALLBACK SmpFault_Retry(EXCEPTION_POINTERS* exception)
{
    return exception->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ? EXCEPTION_CONTINUE_EXECUTION
                                                                                   : EXCEPTION_CONTINUE_SEARCH;
}

int main()
{
    AddVectoredExceptionHandler(1, SmpFault_Retry);
    *(volatile int*)smp_fault_address = 1;
    return 0;
}
