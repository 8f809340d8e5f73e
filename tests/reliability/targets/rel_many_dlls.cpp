// Loads 300 copies of one small DLL, each under a file name of its own, more modules than the
// profiler's module table holds. The copies are made beside the target at run time, each with a
// copy of the DLL's map when there is one, whose first line then names the copy. Then it works
// until the profiler has written results.
#include "rel_target.h"

#include <stdio.h>

static const int REL_DLLS_NUM = 300;

static const DWORD REL_MAP_MAX = 1 << 20;

typedef uint32_t (*RelTinyWork)(uint32_t rounds);

static char rel_map[REL_MAP_MAX];
static DWORD rel_map_length = 0;

static void Rel_ReadMap()
{
    HANDLE file = CreateFileA("rel_tiny.map", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    ReadFile(file, rel_map, REL_MAP_MAX, &rel_map_length, NULL);
    CloseHandle(file);
}

// The map's first line names the module; the rest is the DLL's own.
static void Rel_WriteMap(const char* name, const char* module)
{
    const char* rest = (const char*)memchr(rel_map, '\n', rel_map_length);
    if (!rest)
        return;
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    char first[MAX_PATH];
    int length = snprintf(first, sizeof first, " %s\r", module);
    DWORD written = 0;
    WriteFile(file, first, (DWORD)length, &written, NULL);
    WriteFile(file, rest, (DWORD)(rel_map + rel_map_length - rest), &written, NULL);
    CloseHandle(file);
}

static bool Rel_LoadCopy(int number)
{
    char module[MAX_PATH];
    char dll[MAX_PATH];
    char map[MAX_PATH];
    snprintf(module, sizeof module, "rel_tiny_%03d", number);
    snprintf(dll, sizeof dll, "%s.dll", module);
    snprintf(map, sizeof map, "%s.map", module);
    if (!CopyFileA("rel_tiny.dll", dll, FALSE))
        return false;
    if (rel_map_length)
        Rel_WriteMap(map, module);
    HMODULE copy = LoadLibraryA(dll);
    RelTinyWork work = copy ? (RelTinyWork)(void*)GetProcAddress(copy, "RelTiny_Work") : NULL;
    return work && work(100) != 0;
}

int main()
{
    Rel_ReadMap();
    for (int number = 0; number < REL_DLLS_NUM; number++)
        if (!Rel_LoadCopy(number))
            return 2;
    Smp_WorkUntilResults(Smp_Mix);
    return 0;
}
