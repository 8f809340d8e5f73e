// Busy in its own code and in a DLL it links against until the profiler has written results.
#include "smp_common.h"

extern "C" __declspec(dllimport) uint32_t SmpLib_Work(uint32_t rounds);

static uint32_t SmpBusy_Work(uint32_t rounds)
{
    return Smp_Mix(rounds) + SmpLib_Work(rounds);
}

int main()
{
    Smp_WorkUntilResults(SmpBusy_Work);
    return 0;
}
