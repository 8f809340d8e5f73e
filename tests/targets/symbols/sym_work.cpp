// Two of the hot functions of the sym_hot target, in an object of their own.
#include "../sampling/smp_common.h"
#include "sym_work.h"

extern "C" __attribute__((noinline)) uint32_t sym_spin_mid(uint32_t rounds)
{
    return Smp_Spin(0x2468ACE0, rounds);
}

// A C++ function: its public name in the map is the mangled one.
__attribute__((noinline)) uint32_t SymSpinShort(uint32_t rounds)
{
    return Smp_Spin(0x13579BDF, rounds);
}
