// A function of more than 64 KB on the stack: main calls shp_big, which calls the busy shp_near
// at its start and the busy shp_far after 70,000 bytes of its own code, until the profiler has
// written its first report.
#include "../sampling/smp_common.h"

extern "C" __attribute__((noinline)) uint32_t shp_near(uint32_t rounds)
{
    return Smp_Spin(0x0A0A0A0A, rounds);
}

extern "C" __attribute__((noinline)) uint32_t shp_far(uint32_t rounds)
{
    return Smp_Spin(0x0F0F0F0F, rounds);
}

// The nops (of 4 bytes and of 1, so that instructions straddle the ends of the unwinder's
// stretches) are the function's own code, which the samples that land in them find too.
extern "C" __attribute__((noinline)) uint32_t shp_big(uint32_t rounds)
{
    uint32_t sum = shp_near(rounds);
    asm volatile(".rept 14000\n\tnopl (%%eax,%%eax,1)\n\tnop\n\t.endr" ::: "memory");
    return sum + shp_far(2 * rounds);
}

int main()
{
    Smp_WorkUntilResults(shp_big);
    return 0;
}
