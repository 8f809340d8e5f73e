// Busy in three functions whose shares of the time are about 6 : 3 : 1, until the profiler has
// written its first report.
#include "../sampling/smp_common.h"
#include "sym_work.h"

extern "C" __attribute__((noinline)) uint32_t sym_spin_long(uint32_t rounds)
{
    volatile uint32_t value = 0x0F1E2D3C;
    for (uint32_t i = 0; i < rounds; i++)
        value = value * 1664525u + 1013904223u;
    return value;
}

static uint32_t Sym_Work(uint32_t rounds)
{
    return sym_spin_long(6 * rounds) + sym_spin_mid(3 * rounds) + SymSpinShort(rounds);
}

int main()
{
    Smp_WorkUntilResults(Sym_Work);
    return 0;
}
