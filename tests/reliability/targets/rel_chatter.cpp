// Works for a moment, long enough for the run to be registering, then sends debug strings back to
// back, so that the profiler's log is being written at every moment, until a file "stop.txt"
// appears (or for half a minute).
#include "rel_target.h"

static const DWORD REL_CHATTER_AFTER_MS = 1500;

int main()
{
    DWORD start = GetTickCount();
    Smp_WorkFor(REL_CHATTER_AFTER_MS);
    while (GetTickCount() - start < SMP_SAFETY_MS && !Rel_FileThere("stop.txt"))
        OutputDebugStringA("rel_chatter: a line for the profiler's log\n");
    return 0;
}
