// Faults in a function of its own: a write through a null pointer. Under the profiler, which
// continues every exception, the write faults again and again until the run's exception limit.
#include <stdint.h>

extern "C" __attribute__((noinline)) void sym_fault_write(volatile uint32_t* target)
{
    *target = 0xDEADBEEF;
}

int main()
{
    volatile uint32_t* nowhere = nullptr;
    sym_fault_write(nowhere);
    return 0;
}
