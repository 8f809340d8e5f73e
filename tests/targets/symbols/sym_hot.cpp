// Busy in three functions whose shares of the time are about 6 : 3 : 1, until the profiler has
// written its first report.
#include "../sampling/smp_common.h"
#include "sym_work.h"

extern "C" __attribute__((noinline)) uint32_t sym_spin_long(uint32_t rounds)
{
    return Smp_Spin(0x0F1E2D3C, rounds);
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
