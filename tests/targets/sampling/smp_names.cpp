// Busy half of its time in an exported function of its own DLL, smp_exports.dll, which has no
// map, and half in a system function that computes, ntdll's RtlComputeCrc32, until the profiler has
// written results.
#include "smp_common.h"

extern "C" uint32_t SmpExports_First(uint32_t rounds);

typedef DWORD(WINAPI* SmpNamesCrc)(DWORD initial, const BYTE* data, INT length);

static SmpNamesCrc smp_names_crc = NULL;
static BYTE smp_names_data[4096];

static uint32_t SmpNames_Work(uint32_t rounds)
{
    uint32_t crc = 0;
    for (uint32_t i = 0; i < rounds / 2000; i++)
        crc = smp_names_crc(crc, smp_names_data, sizeof smp_names_data);
    return crc + SmpExports_First(rounds);
}

int main()
{
    smp_names_crc = (SmpNamesCrc)(void*)GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlComputeCrc32");
    if (!smp_names_crc)
        return 2;
    Smp_WorkUntilResults(SmpNames_Work);
    return 0;
}
