// Busy in two functions of its own, the one about twice as hot as the other, until the profiler
// has written its first report; ending then gives the run a second report after the exit. The
// second function is public, so that its map names it.
#include "../sampling/smp_common.h"

extern "C" __attribute__((noinline)) uint32_t Res_Shift(uint32_t rounds)
{
    volatile uint32_t value = 0x13579BDF;
    for (uint32_t i = 0; i < rounds; i++)
        value = (value ^ (value << 7)) + 0x9E3779B9u;
    return value;
}

static uint32_t Res_Work(uint32_t rounds)
{
    return Smp_Mix(rounds) + Res_Shift(rounds / 2);
}

int main()
{
    Smp_WorkUntilResults(Res_Work);
    return 0;
}
