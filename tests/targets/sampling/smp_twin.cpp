// The two twin DLLs, built from this file with their own function names, linked at one image base
// so that the second is loaded where the first lay once the first is unloaded.
#include "smp_common.h"

extern "C" __declspec(dllexport) __attribute__((noinline)) uint32_t SMP_TWIN_WORK(uint32_t rounds)
{
    return Smp_Spin(SMP_TWIN_SEED, rounds);
}
