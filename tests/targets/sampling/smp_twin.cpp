// The two twin DLLs, built from this file with their own function names, linked at one image base
// so that the second is loaded where the first lay once the first is unloaded.
#include <stdint.h>

extern "C" __declspec(dllexport) __attribute__((noinline)) uint32_t SMP_TWIN_WORK(uint32_t rounds)
{
    volatile uint32_t value = SMP_TWIN_SEED;
    for (uint32_t i = 0; i < rounds; i++)
        value = value * 1664525u + 1013904223u;
    return value;
}
