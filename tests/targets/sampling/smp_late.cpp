// Works for a while, loads smp_plug.dll (whose map question, when its map cannot be used, holds the
// target at its event until it is answered), then works until the profiler has written results.
#include "smp_common.h"

static const DWORD SMP_LATE_AFTER_MS = 1500;

int main()
{
    Smp_WorkFor(SMP_LATE_AFTER_MS);
    if (!LoadLibraryA("smp_plug.dll"))
        return 2;
    Smp_WorkUntilResults(Smp_Mix);
    return 0;
}
