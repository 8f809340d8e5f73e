// Sends debug strings until a file "stop.txt" appears (or for half a minute). Works for a moment
// first, long enough for the run to be registering, then sends them back to back, so that the
// profiler's log is being written at every moment. A copy named with "steady" sends one every
// 20 ms from its start instead, so that no wait of the profiler in Pause ever passes without an
// event.
#include "rel_target.h"

static const DWORD REL_CHATTER_AFTER_MS = 1500;
static const DWORD REL_CHATTER_STEADY_MS = 20;

int main()
{
    DWORD start = GetTickCount();
    const bool steady = Rel_NamedWith("steady");
    if (!steady)
        Smp_WorkFor(REL_CHATTER_AFTER_MS);
    while (GetTickCount() - start < SMP_SAFETY_MS && !Rel_FileThere("stop.txt")) {
        OutputDebugStringA("rel_chatter: a line for the profiler's log\n");
        if (steady)
            Smp_WorkFor(REL_CHATTER_STEADY_MS);
    }
    return 0;
}
