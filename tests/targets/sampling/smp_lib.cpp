// A DLL the busy target links against, with busy work of its own.
#include <stdint.h>

extern "C" __declspec(dllexport) __attribute__((noinline)) uint32_t SmpLib_Work(uint32_t rounds)
{
    volatile uint32_t value = 7;
    for (uint32_t i = 0; i < rounds; i++)
        value = value * 22695477u + 1u;
    return value;
}
