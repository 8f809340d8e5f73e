// Raises exceptions and executes breakpoints, and handles every one in its own vectored handler,
// then writes how many of each it handled into handled.txt in its working directory: the same
// counts alone and under a debugger that lets its handlers see them. More exceptions than the
// profiler's default limit of exception events.
#include "smp_common.h"

#include <stdio.h>

static const DWORD SMP_RAISED_CODE = 0xE0514201;
static const int SMP_RAISED_NUM = 150;
static const int SMP_BREAKPOINTS_NUM = 5;

static volatile LONG smp_handled = 0;
static volatile LONG smp_breakpoints = 0;

// A breakpoint is taken up after its one-byte int3.
static LONG CALLBACK SmpHandled_Count(EXCEPTION_POINTERS* exception)
{
    DWORD code = exception->ExceptionRecord->ExceptionCode;
    if (code == EXCEPTION_BREAKPOINT) {
        InterlockedIncrement(&smp_breakpoints);
        exception->ContextRecord->Eip = (DWORD)(uintptr_t)exception->ExceptionRecord->ExceptionAddress + 1;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (code != SMP_RAISED_CODE)
        return EXCEPTION_CONTINUE_SEARCH;
    InterlockedIncrement(&smp_handled);
    return EXCEPTION_CONTINUE_EXECUTION;
}

int main()
{
    AddVectoredExceptionHandler(1, SmpHandled_Count);
    for (int i = 0; i < SMP_RAISED_NUM; i++) {
        Smp_Mix(5000);
        RaiseException(SMP_RAISED_CODE, 0, 0, NULL);
    }
    for (int i = 0; i < SMP_BREAKPOINTS_NUM; i++)
        __asm__ volatile("int3");
    FILE* out = fopen("handled.txt", "wb");
    if (!out)
        return 2;
    fprintf(out, "handled=%ld breakpoints=%ld\n", smp_handled, smp_breakpoints);
    fclose(out);
    return 0;
}
