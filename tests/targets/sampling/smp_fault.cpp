// Faults at one instruction of its own code. Under a debugger that continues every exception as
// handled, the instruction runs again and faults again at the same address.
#include <stdint.h>

volatile uintptr_t smp_fault_address = 16;

int main()
{
    *(volatile int*)smp_fault_address = 1;
    return 0;
}
