// A DLL with functions of its own, exported and not, for the map writer's test.
#include <stdint.h>

static uint32_t sym_lib_counter = 0;

extern "C" __attribute__((noinline)) uint32_t sym_lib_helper(uint32_t x)
{
    return x * 3 + sym_lib_counter++;
}

extern "C" __declspec(dllexport) uint32_t sym_lib_entry(uint32_t x)
{
    return sym_lib_helper(x) + 1;
}
