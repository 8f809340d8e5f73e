// Works for a while, then writes through a null pointer with no handler of its own: the fault
// ends it, under a debugger as alone. It leaves faulting.txt before the fault and would leave
// survived.txt after it.
#include "smp_common.h"

static const DWORD SMP_WORK_BEFORE_MS = 1500;

volatile uintptr_t smp_dies_address = 0;

static void SmpDies_Mark(const char* name)
{
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

int main()
{
    Smp_WorkFor(SMP_WORK_BEFORE_MS);
    SmpDies_Mark("faulting.txt");
    *(volatile int*)smp_dies_address = 1;
    SmpDies_Mark("survived.txt");
    return 0;
}
