// Busy for a moment and then ends by itself, while the profiler is still registering.
#include "smp_common.h"

static const DWORD SMP_QUICK_MS = 1500;

int main()
{
    Smp_WorkFor(SMP_QUICK_MS);
    return 0;
}
