// Works for a moment, then recurses without end until its stack overflows. Named with "thread",
// the overflow happens on a second thread while the main thread goes on working.
#include "rel_target.h"

static const DWORD REL_OVERFLOW_AFTER_MS = 1500;

// The frame is written after the call returns, so the call cannot become a jump; no depth ever
// reaches the end condition, which only keeps the compiler from calling the recursion endless.
__attribute__((noinline)) static uint32_t Rel_Deeper(uint32_t depth)
{
    volatile uint8_t frame[256];
    frame[depth % sizeof frame] = (uint8_t)depth;
    if (depth == 0xFFFFFFFFu)
        return 0;
    return Rel_Deeper(depth + 1) + frame[0];
}

static DWORD WINAPI Rel_OverflowThread(void*)
{
    Smp_WorkFor(REL_OVERFLOW_AFTER_MS);
    return Rel_Deeper(0);
}

int main()
{
    if (!Rel_NamedWith("thread"))
        return (int)Rel_OverflowThread(NULL);
    CreateThread(NULL, 0, Rel_OverflowThread, NULL, 0, NULL);
    Smp_WorkUntilResults(Smp_Mix);
    return 0;
}
