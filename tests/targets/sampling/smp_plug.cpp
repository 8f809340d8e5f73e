// A DLL that a target loads, calls and unloads while it is profiled.
#include <stdint.h>

extern "C" __declspec(dllexport) uint32_t SmpPlug_Work(uint32_t rounds)
{
    volatile uint32_t value = 3;
    for (uint32_t i = 0; i < rounds; i++)
        value = value * 69069u + 5u;
    return value;
}
