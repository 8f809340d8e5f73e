// The DLL of the PDB target, with a PDB file of its own: its exported function spends its time in
// a static one.
#include <stdint.h>

__attribute__((noinline)) static uint32_t pdb_lib_static(uint32_t rounds)
{
    volatile uint32_t value = 0x0D0D0D0D;
    for (uint32_t i = 0; i < rounds; i++) value = value * 69069u + 1u;  // hot: pdb_lib_static
    return value;
}

extern "C" __declspec(dllexport) uint32_t pdb_lib_spin(uint32_t rounds)
{
    return pdb_lib_static(rounds) + 1;
}
