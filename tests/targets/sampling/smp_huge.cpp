// An image larger than the 1 GB whose per-byte counters a 32-bit count of bytes can size: a
// gigabyte and more of zeroed data behind its code, of which it touches a page. It works in its
// own code until the profiler has written results.
#include "smp_common.h"

static const uint32_t SMP_HUGE_BYTES = 0x44000000;

static uint8_t smp_huge_data[SMP_HUGE_BYTES];

int main()
{
    smp_huge_data[SMP_HUGE_BYTES / 2] = 1;
    Smp_WorkUntilResults(Smp_Mix);
    return smp_huge_data[0];
}
