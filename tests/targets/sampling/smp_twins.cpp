// Works a second in smp_twin_a.dll, unloads it, works a second in smp_twin_b.dll, which lands where
// the first lay, and unloads that too; then loads and unloads the first one 300 times, and works in
// it until the profiler has written results. It waits a second first, for the run to be
// registering.
#include "smp_common.h"

static const DWORD SMP_TWIN_WORK_MS = 1000;
static const int SMP_TWIN_RELOADS = 300;

typedef uint32_t (*SmpTwinWork)(uint32_t rounds);

static SmpTwinWork SmpTwins_Load(const char* dll, const char* function, HMODULE* module)
{
    *module = LoadLibraryA(dll);
    return *module ? (SmpTwinWork)(void*)GetProcAddress(*module, function) : NULL;
}

static bool SmpTwins_WorkIn(const char* dll, const char* function, DWORD milliseconds)
{
    HMODULE module = NULL;
    SmpTwinWork work = SmpTwins_Load(dll, function, &module);
    if (!work)
        return false;
    for (DWORD start = GetTickCount(); GetTickCount() - start < milliseconds;)
        work(20000);
    FreeLibrary(module);
    return true;
}

int main()
{
    Smp_WorkFor(SMP_TWIN_WORK_MS);
    if (!SmpTwins_WorkIn("smp_twin_a.dll", "SmpTwinA_Work", SMP_TWIN_WORK_MS) ||
        !SmpTwins_WorkIn("smp_twin_b.dll", "SmpTwinB_Work", SMP_TWIN_WORK_MS))
        return 2;
    for (int i = 0; i < SMP_TWIN_RELOADS; i++)
        if (!SmpTwins_WorkIn("smp_twin_a.dll", "SmpTwinA_Work", 0))
            return 3;
    HMODULE module = NULL;
    SmpTwinWork work = SmpTwins_Load("smp_twin_a.dll", "SmpTwinA_Work", &module);
    if (!work)
        return 4;
    Smp_WorkUntilResults(work);
    return 0;
}
