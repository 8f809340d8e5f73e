// The sample workload's own DLL, which it loads with --with-dlls. The DLL is built without a map
// on purpose: its function has a name only in the DLL's export table.
#include <stdint.h>

// A xorshift generator run for the given number of steps: each step needs the one before it, so
// the steps cannot be skipped or merged.
extern "C" __declspec(dllexport) uint32_t WorkloadLib_Shuffle(uint32_t rounds)
{
    uint32_t state = 0x9E3779B9u;
    for (uint32_t i = 0; i < rounds; i++) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
    }
    return state;
}
