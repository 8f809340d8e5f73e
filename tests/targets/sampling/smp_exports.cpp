// A DLL without a map whose functions have names only in its export table: two exported
// functions, an exported variable and an export forwarded to another DLL (smp_exports.def).
#include "smp_common.h"

extern "C" __attribute__((noinline)) uint32_t SmpExports_First(uint32_t rounds)
{
    return Smp_Spin(0x4B5C6D7E, rounds);
}

extern "C" __attribute__((noinline)) uint32_t SmpExports_Second(uint32_t rounds)
{
    volatile uint32_t value = 0x5C6D7E8F;
    for (uint32_t i = 0; i < rounds; i++)
        value = value * 22695477u + 1u;
    return value;
}

extern "C" {
uint32_t SmpExports_Data = 7;
}
