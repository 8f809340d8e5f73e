// What naming a module from its PDB costs. A program of 200,000 functions, built with clang and lld
// with its PDB, is loaded through dbghelp as a module record loads it with debug_info (the module
// loaded into the library, its PDB checked, its functions enumerated once and stored with their
// extents into the lists), and timed against the map loader on the same functions: a link.exe map
// of the functions the PDB gave, written here, loaded as a module record loads its map.
//
// The library's own part (loading the module and reading its PDB, without the enumeration) is
// timed alone too.
//
// Usage: bench_debug IMAGE, in a folder of its own (it writes its map and log.txt there); the PDB
// lies beside the image. Prints "key value" lines.
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>

#include "base/log_file.h"
#include "base/target.h"
#include "bench/bench_out.h"
#include "platform/image_help.h"
#include "symbols/debug_names.h"
#include "symbols/map_file.h"
#include "symbols/nt_file.h"

// Where the module is said to lie: the library reads everything from the file.
static const uint32_t BENCH_BASE = 0x10000000;
static const int BENCH_REPEATS = 3;
static const char BENCH_MAP[] = "bench_debug.map";

static HANDLE bench_file;
static std::wstring bench_image;
static ImageHelpDebugInfo* bench_info;
static SectionInfo bench_sections[SECTIONS_MAX];
static int32_t bench_stored;
static bool bench_whole = true;

static std::wstring Bench_NativePath(const char* path)
{
    wchar_t full[MAX_PATH];
    std::wstring wide(path, path + strlen(path));
    GetFullPathNameW(wide.c_str(), MAX_PATH, full, NULL);
    return std::wstring(L"\\??\\") + full;
}

// A map object as a module record prepares it: the image's path and the end of every section.
static void Bench_PrepareMap(CMapFile* map, const std::wstring& image)
{
    map->Init(image.c_str(), "bench_debug", bench_sections, bench_info->sections_stored);
    for (uint32_t s = 0; s < bench_info->sections_stored; s++)
        map->StoreFunction(s, bench_sections[s].size, FUNCTION_TYPE__SECTION_END, "--- end of section ---",
                           "--- invalid ---");
}

static void Bench_DebugLoad()
{
    CMapFile map;
    Bench_PrepareMap(&map, bench_image);
    DebugNamesModule module;
    DebugNames_LoadModule(bench_file, bench_image.c_str(), BENCH_BASE, bench_info->size_of_image, &module);
    bench_whole = bench_whole && module.state == DEBUGNAMES_LOADED;
    bench_stored = DebugNames_StoreFunctions(BENCH_BASE, &map);
    DebugNames_UnloadModule(BENCH_BASE);
    map.Free();
}

// The library's part alone: the module loaded, its PDB read and checked, and unloaded.
static void Bench_LibraryLoad()
{
    DebugNamesModule module;
    DebugNames_LoadModule(bench_file, bench_image.c_str(), BENCH_BASE, bench_info->size_of_image, &module);
    DebugNames_UnloadModule(BENCH_BASE);
}

// The functions the PDB gave, as a link.exe map lists publics: one line each, by address.
static bool Bench_WriteMap(const CMapFile* map)
{
    FILE* file = fopen(BENCH_MAP, "wb");
    if (!file)
        return false;
    fprintf(file, " bench_debug\r\n\r\n Timestamp is %08x (Sun Sep 13 12:26:40 2020)\r\n\r\n",
            bench_info->time_date_stamp);
    fprintf(file, " Preferred load address is %08x\r\n\r\n", BENCH_BASE);
    fprintf(file, "  Address         Publics by Value              Rva+Base       Lib:Object\r\n\r\n");
    for (uint32_t s = 0; s < bench_info->sections_stored; s++) {
        const MapFileSectionList& list = map->lists[s];
        for (int32_t i = 0; i < list.infos_num; i++) {
            const MapFileFunctionInfo& f = list.map_file_function_infos[i];
            if (f.function_type != FUNCTION_TYPE__SECTION_END)
                fprintf(file, " %04x:%08x       _%-26s %08x f   bench.o\r\n", s + 1, f.offset_begin,
                        map->PoolText(f.function_name), BENCH_BASE + f.image_offset);
        }
    }
    fprintf(file, "\r\n entry point at        0001:00000000\r\n");
    return fclose(file) == 0;
}

static int32_t bench_map_stored;
static const char* bench_question;

// A question of the loader ends the benchmark's trust in its figure, never the benchmark.
static int Bench_Question(const char* question)
{
    bench_question = question;
    return IDYES;
}

static void Bench_MapLoad()
{
    CMapFile map;
    Bench_PrepareMap(&map, Bench_NativePath(BENCH_MAP));
    bool abort_flag = false;
    bench_whole = bench_whole && map.LoadFile(bench_info->time_date_stamp, &abort_flag);
    bench_map_stored = 0;
    for (uint32_t s = 0; s < bench_info->sections_stored; s++)
        bench_map_stored += map.lists[s].infos_num - 1;
    map.Free();
}

static bool Bench_Open(const char* image)
{
    bench_file = CreateFileA(image, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    bench_info = bench_file == INVALID_HANDLE_VALUE ? nullptr : ImageHelp_MapDebugInformation(bench_file, NULL, 0);
    if (!bench_info)
        return false;
    for (uint32_t s = 0; s < bench_info->sections_stored; s++) {
        const IMAGE_SECTION_HEADER& header = bench_info->sections[s];
        bench_sections[s] = {header.VirtualAddress, header.Misc.VirtualSize,
                             header.VirtualAddress + header.Misc.VirtualSize,
                             (header.Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0};
    }
    bench_image = Bench_NativePath(image);
    return true;
}

int main(int argc, char** argv)
{
    LogFile_Open();
    NtFile_Init();
    regdrag_process_handle = GetCurrentProcess();
    if (argc < 2 || !Bench_Open(argv[1])) {
        fprintf(stderr, "bench_debug: cannot read the image\n");
        return 1;
    }
    double debug_us = Bench_Fastest(BENCH_REPEATS, Bench_DebugLoad);
    double library_us = Bench_Fastest(BENCH_REPEATS, Bench_LibraryLoad);
    CMapFile named;
    Bench_PrepareMap(&named, bench_image);
    DebugNamesModule module;
    DebugNames_LoadModule(bench_file, bench_image.c_str(), BENCH_BASE, bench_info->size_of_image, &module);
    DebugNames_StoreFunctions(BENCH_BASE, &named);
    DebugNames_UnloadModule(BENCH_BASE);
    if (!Bench_WriteMap(&named))
        return 1;
    named.Free();
    mapfile_question_box = Bench_Question;
    double map_us = Bench_Fastest(BENCH_REPEATS, Bench_MapLoad);
    if (bench_question)
        fprintf(stderr, "bench_debug: the map loader asked: %s\n", bench_question);
    Bench_Print("debug_functions", bench_stored);
    Bench_Print("debug_map_functions", bench_map_stored);
    Bench_Print("debug_whole", bench_whole && bench_stored == bench_map_stored ? 1 : 0);
    Bench_Print("debug_load_us", debug_us);
    Bench_Print("debug_library_us", library_us);
    Bench_Print("debug_map_load_us", map_us);
    Bench_Print("debug_ratio", map_us > 0 ? debug_us / map_us : 0);
    return 0;
}
