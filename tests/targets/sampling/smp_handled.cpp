// Raises exceptions and handles every one in its own vectored handler, then writes how many it
// handled into handled.txt in its working directory: the same count alone and under a debugger
// that lets its handlers see them.
#include "smp_common.h"

#include <stdio.h>

static const DWORD SMP_RAISED_CODE = 0xE0514201;
static const int SMP_RAISED_NUM = 40;

static volatile LONG smp_handled = 0;

static LONG CALLBACK SmpHandled_Count(EXCEPTION_POINTERS* exception)
{
    if (exception->ExceptionRecord->ExceptionCode != SMP_RAISED_CODE)
        return EXCEPTION_CONTINUE_SEARCH;
    InterlockedIncrement(&smp_handled);
    return EXCEPTION_CONTINUE_EXECUTION;
}

int main()
{
    AddVectoredExceptionHandler(1, SmpHandled_Count);
    for (int i = 0; i < SMP_RAISED_NUM; i++) {
        Smp_Mix(20000);
        RaiseException(SMP_RAISED_CODE, 0, 0, NULL);
    }
    FILE* out = fopen("handled.txt", "wb");
    if (!out)
        return 2;
    fprintf(out, "handled=%ld\n", smp_handled);
    fclose(out);
    return 0;
}
