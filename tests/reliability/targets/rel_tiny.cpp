// A small DLL that a target loads under many file names.
#include <stdint.h>

extern "C" __declspec(dllexport) __attribute__((noinline)) uint32_t RelTiny_Work(uint32_t rounds)
{
    volatile uint32_t value = 11;
    for (uint32_t i = 0; i < rounds; i++)
        value = value * 1103515245u + 12345u;
    return value;
}
