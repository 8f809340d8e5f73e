// Busy in three functions whose shares of the time are about 4 : 3 : 3, the middle one of them
// static, so that the linker's map lists it among the static symbols and not among the publics.
#include "../sampling/smp_common.h"

extern "C" __attribute__((noinline)) uint32_t sym_public_first(uint32_t rounds)
{
    return Smp_Spin(0x0A1B2C3D, rounds);
}

__attribute__((noinline, noclone)) static uint32_t sym_static_middle(uint32_t rounds)
{
    return Smp_Spin(0x1A2B3C4D, rounds);
}

extern "C" __attribute__((noinline)) uint32_t sym_public_last(uint32_t rounds)
{
    return Smp_Spin(0x2A3B4C5D, rounds);
}

static uint32_t Sym_Work(uint32_t rounds)
{
    return sym_public_first(4 * rounds) + sym_static_middle(3 * rounds) + sym_public_last(3 * rounds);
}

int main()
{
    Smp_WorkUntilResults(Sym_Work);
    return 0;
}
