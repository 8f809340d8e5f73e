// Two of the hot functions of the sym_hot target, in an object of their own.
#include "sym_work.h"

extern "C" __attribute__((noinline)) uint32_t sym_spin_mid(uint32_t rounds)
{
    volatile uint32_t value = 0x2468ACE0;
    for (uint32_t i = 0; i < rounds; i++)
        value = value * 1664525u + 1013904223u;
    return value;
}

// A C++ function: its public name in the map is the mangled one.
__attribute__((noinline)) uint32_t SymSpinShort(uint32_t rounds)
{
    volatile uint32_t value = 0x13579BDF;
    for (uint32_t i = 0; i < rounds; i++)
        value = value * 1664525u + 1013904223u;
    return value;
}
