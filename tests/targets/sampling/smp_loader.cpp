// Loads a DLL, calls it and unloads it, then stays busy until the profiler has written results.
#include "smp_common.h"

typedef uint32_t (*SmpPlugWork)(uint32_t rounds);

int main()
{
    HMODULE plug = LoadLibraryA("smp_plug.dll");
    if (!plug)
        return 2;
    SmpPlugWork work = (SmpPlugWork)(void*)GetProcAddress(plug, "SmpPlug_Work");
    if (work)
        work(1000);
    FreeLibrary(plug);
    Smp_WorkUntilResults(Smp_Mix);
    return 0;
}
