// A function of an object built without debug information, linked into the PDB target: the PDB
// knows it only by its public symbol, the linker's mangled name.
#include <stdint.h>

namespace pdbplain {

__attribute__((noinline)) uint32_t Mix(uint32_t rounds)
{
    volatile uint32_t value = 0x0C0C0C0C;
    for (uint32_t i = 0; i < rounds; i++)
        value = (value ^ (value >> 3)) * 2654435761u;
    return value;
}

}  // namespace pdbplain
