// What loading a big linker map costs. Maps of 30,000 and 300,000 functions are written here in
// link.exe's layout: the header lines, the section table, the publics sorted by address, the entry
// point, and the static functions under their heading, also sorted by address and lying among the
// publics in the code. Each is loaded through the map loader as a module record loads it, and
// timed against a plain pass that reads the same file line by line from memory. For the big map
// the parts of a load are timed on their own too: the reader's lines, the scan of every line, the
// C library's scan of them for comparison, the function types, and the storing of the functions
// into the lists and the name pool.
//
// Usage: bench_maps, in a folder of its own (it writes its maps and log.txt there). Prints "key
// value" lines.
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>

#include "base/log_file.h"
#include "bench/bench_out.h"
#include "symbols/map_file.h"
#include "symbols/map_line.h"
#include "symbols/nt_file.h"

static const uint32_t BENCH_STAMP = 0x5f5e1000;
static const uint32_t BENCH_IMAGE_BASE = 0x00400000;
static const uint32_t BENCH_CODE_START = 0x1000;
static const uint32_t BENCH_FUNCTION_BYTES = 64;
// Every fourth function is a static one, about the share of the real maps (a tenth to a third).
static const uint32_t BENCH_STATIC_EVERY = 4;
static const uint32_t BENCH_FUNCTIONS_PER_OBJECT = 100;
static const int BENCH_LOAD_REPEATS = 3;
static const int BENCH_PASS_REPEATS = 5;
static const int BENCH_SECTIONS_NUM = 3;
static const int BENCH_LINE_MAX = 1024;

// ---- the maps

static uint32_t Bench_CodeSize(uint32_t functions)
{
    return functions * BENCH_FUNCTION_BYTES + BENCH_CODE_START;
}

static void Bench_Sections(uint32_t functions, SectionInfo* sections)
{
    uint32_t code = Bench_CodeSize(functions);
    uint32_t data_start = (BENCH_CODE_START + code + 0xFFF) & ~0xFFFu;
    sections[0] = {BENCH_CODE_START, code, BENCH_CODE_START + code, 1};
    sections[1] = {data_start, 0x1000, data_start + 0x1000, 0};
    sections[2] = {data_start + 0x1000, 0x1000, data_start + 0x2000, 0};
}

// A function's line as link.exe writes it: the name padded to its column, then the Rva+Base
// address and the flag column.
static void Bench_WriteFunction(FILE* file, uint32_t i)
{
    char name[64];
    if (i % 2 == 0)
        snprintf(name, sizeof name, "?Function_%06u@Big@@QAEXH@Z", i);
    else
        snprintf(name, sizeof name, "_function_%06u", i);
    uint32_t offset = i * BENCH_FUNCTION_BYTES;
    fprintf(file, " 0001:%08x       %-26s %08x f   module_%04u.obj\r\n", offset, name,
            BENCH_IMAGE_BASE + BENCH_CODE_START + offset, i / BENCH_FUNCTIONS_PER_OBJECT);
}

static bool Bench_WriteMap(const char* path, uint32_t functions)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return false;
    SectionInfo sections[BENCH_SECTIONS_NUM];
    Bench_Sections(functions, sections);
    fprintf(file, " bigmap\r\n\r\n Timestamp is %08x (Sun Sep 13 12:26:40 2020)\r\n\r\n", BENCH_STAMP);
    fprintf(file, " Preferred load address is %08x\r\n\r\n", BENCH_IMAGE_BASE);
    fprintf(file, " Start         Length     Name                   Class\r\n");
    fprintf(file, " 0001:00000000 %08xH .text                   CODE\r\n", sections[0].size);
    fprintf(file, " 0002:00000000 %08xH .rdata                  DATA\r\n", sections[1].size);
    fprintf(file, " 0003:00000000 %08xH .data                   DATA\r\n\r\n", sections[2].size);
    fprintf(file, "  Address         Publics by Value              Rva+Base       Lib:Object\r\n\r\n");
    fprintf(file, " 0000:00000000       ___safe_se_handler_count   00000000     <absolute>\r\n");
    for (uint32_t i = 0; i < functions; i++)
        if (i % BENCH_STATIC_EVERY != BENCH_STATIC_EVERY - 1)
            Bench_WriteFunction(file, i);
    fprintf(file, " 0002:00000000       __imp__Sleep@4             %08x     kernel32:KERNEL32.dll\r\n",
            BENCH_IMAGE_BASE + sections[1].start);
    fprintf(file, "\r\n entry point at        0001:00000000\r\n\r\n Static symbols\r\n\r\n");
    for (uint32_t i = BENCH_STATIC_EVERY - 1; i < functions; i += BENCH_STATIC_EVERY)
        Bench_WriteFunction(file, i);
    return fclose(file) == 0;
}

static std::wstring Bench_NativePath(const char* path)
{
    wchar_t full[MAX_PATH];
    std::wstring wide(path, path + strlen(path));
    GetFullPathNameW(wide.c_str(), MAX_PATH, full, NULL);
    return std::wstring(L"\\??\\") + full;
}

static std::string Bench_ReadWhole(const char* path)
{
    std::string text;
    FILE* file = fopen(path, "rb");
    if (!file)
        return text;
    char block[65536];
    for (size_t got; (got = fread(block, 1, sizeof block, file)) > 0;)
        text.append(block, got);
    fclose(file);
    return text;
}

// ---- the loads

// A map object as a module record prepares it: the image's path and the end of every section.
static CMapFile* Bench_NewMap(const char* image, SectionInfo* sections)
{
    CMapFile* map = new CMapFile();
    map->Init(Bench_NativePath(image).c_str(), "bigmap", sections, BENCH_SECTIONS_NUM);
    for (int s = 0; s < BENCH_SECTIONS_NUM; s++)
        map->StoreFunction(s, sections[s].size, FUNCTION_TYPE__SECTION_END, "--- end of section ---", "--- invalid ---");
    return map;
}

static int Bench_StoredFunctions(const CMapFile* map)
{
    int count = 0;
    for (const MapFileSectionList& list : map->lists)
        count += list.infos_num;
    return count - BENCH_SECTIONS_NUM;
}

struct BenchLoad {
    const char* image;
    uint32_t functions;
    bool whole;  // every load stored every function
};

static BenchLoad bench_load;

static void Bench_Load()
{
    SectionInfo sections[BENCH_SECTIONS_NUM];
    Bench_Sections(bench_load.functions, sections);
    CMapFile* map = Bench_NewMap(bench_load.image, sections);
    bool abort_flag = false;
    bool loaded = map->LoadFile(BENCH_STAMP, &abort_flag);
    bench_load.whole = bench_load.whole && loaded && Bench_StoredFunctions(map) == (int)bench_load.functions;
    map->Free();
    delete map;
}

// ---- the plain pass: the file's lines from memory, each copied out as the reader gives it

static std::string bench_text;
static volatile size_t bench_sum;

static void Bench_PlainPass()
{
    char line[BENCH_LINE_MAX];
    const char* text = bench_text.data();
    size_t size = bench_text.size(), sum = 0;
    for (size_t at = 0; at < size;) {
        size_t end = at;
        while (end < size && text[end] != '\n' && text[end] != '\r' && text[end] != 0)
            end++;
        size_t length = end - at < sizeof line - 1 ? end - at : sizeof line - 1;
        memcpy(line, text + at, length);
        line[length] = 0;
        sum += length + (unsigned char)line[0];
        at = end + (end + 1 < size && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    }
    bench_sum = sum;
}

// ---- the parts of a load of the big map

// A function as its line gives it.
struct BenchFunction {
    uint32_t offset;
    std::string name;
    std::string obj_name;
};

static std::vector<std::string> bench_lines;
static std::vector<BenchFunction> bench_functions;

static void Bench_SplitLines()
{
    bench_lines.clear();
    size_t at = 0;
    for (size_t end; (end = bench_text.find_first_of("\r\n", at)) != std::string::npos; at = end + 2)
        bench_lines.push_back(bench_text.substr(at, end - at));
}

static void Bench_ReaderLines()
{
    CNtFile file;
    std::wstring path = Bench_NativePath("bigmap.map");
    if (file.Open(path.c_str()) != NTFILE_STATUS_SUCCESS)
        return;
    char line[NTFILE_LINE_MAX];
    uint8_t end_of_file = 0;
    size_t sum = 0;
    while (file.GetS(line, NTFILE_LINE_MAX, &end_of_file) == NTFILE_STATUS_SUCCESS && !end_of_file)
        sum += (unsigned char)line[0];
    bench_sum = sum;
    file.Close();
}

static void Bench_Scan()
{
    MapLineFields fields;
    size_t sum = 0;
    for (const std::string& line : bench_lines)
        sum += (size_t)MapLine_Scan(line.c_str(), &fields);
    bench_sum = sum;
}

static void Bench_Sscanf()
{
    MapLineFields f;
    size_t sum = 0;
    for (const std::string& line : bench_lines)
        sum += (size_t)sscanf(line.c_str(), " %x:%8x %1023s %*8x%5c%255s", &f.section, &f.offset, f.name, f.flags,
                              f.obj_name);
    bench_sum = sum;
}

// The functions of the lines, in the order of their addresses: each is stored behind the ones
// before it, as the loader stores them once it has put its lists in order.
static void Bench_TakeFunctions()
{
    bench_functions.clear();
    MapLineFields fields;
    for (const std::string& line : bench_lines)
        if (MapLine_Scan(line.c_str(), &fields) == 5 && fields.section == 1 && fields.flags[1] == 'f')
            bench_functions.push_back({fields.offset, fields.name, fields.obj_name});
    std::stable_sort(bench_functions.begin(), bench_functions.end(),
                     [](const BenchFunction& a, const BenchFunction& b) { return a.offset < b.offset; });
}

static void Bench_FunctionTypes()
{
    char name[MAPLINE_NAME_MAX];
    size_t sum = 0;
    for (const BenchFunction& function : bench_functions) {
        memcpy(name, function.name.c_str(), function.name.size() + 1);
        sum += (size_t)CMapFile::GetFunctionType(name);
    }
    bench_sum = sum;
}

static void Bench_Store()
{
    SectionInfo sections[BENCH_SECTIONS_NUM];
    Bench_Sections(bench_load.functions, sections);
    CMapFile* map = Bench_NewMap(bench_load.image, sections);
    for (const BenchFunction& function : bench_functions)
        map->StoreFunction(0, function.offset, FUNCTION_TYPE__C, function.name.c_str(), function.obj_name.c_str());
    map->Free();
    delete map;
}

// The lists alone: entries with their names already in the pool.
static void Bench_Insert()
{
    SectionInfo sections[BENCH_SECTIONS_NUM];
    Bench_Sections(bench_load.functions, sections);
    CMapFile* map = Bench_NewMap(bench_load.image, sections);
    MapFileFunctionInfo entry = {0, FUNCTION_TYPE__C, 0, 0, 0, 0};
    for (const BenchFunction& function : bench_functions) {
        entry.offset_begin = function.offset;
        entry.image_offset = sections[0].start + function.offset;
        map->StoreFunctionParameters(0, &entry);
    }
    map->Free();
    delete map;
}

static void Bench_PrintParts(const char* prefix)
{
    std::string key = prefix;
    Bench_SplitLines();
    Bench_TakeFunctions();
    Bench_Print((key + "_reader_us").c_str(), Bench_Fastest(BENCH_LOAD_REPEATS, Bench_ReaderLines));
    Bench_Print((key + "_scan_us").c_str(), Bench_Fastest(BENCH_LOAD_REPEATS, Bench_Scan));
    Bench_Print((key + "_sscanf_us").c_str(), Bench_Fastest(BENCH_LOAD_REPEATS, Bench_Sscanf));
    Bench_Print((key + "_types_us").c_str(), Bench_Fastest(BENCH_LOAD_REPEATS, Bench_FunctionTypes));
    Bench_Print((key + "_store_us").c_str(), Bench_Fastest(BENCH_LOAD_REPEATS, Bench_Store));
    Bench_Print((key + "_insert_us").c_str(), Bench_Fastest(BENCH_LOAD_REPEATS, Bench_Insert));
}

// Loads of one map against the plain pass over its text; "maps_N_..." keys.
static bool Bench_Map(uint32_t functions, bool with_parts)
{
    std::string key = "maps_" + std::to_string(functions);
    if (!Bench_WriteMap("bigmap.map", functions))
        return false;
    bench_text = Bench_ReadWhole("bigmap.map");
    bench_load = {"bigmap.exe", functions, true};
    Bench_Print((key + "_bytes").c_str(), (double)bench_text.size());
    Bench_Print((key + "_load_us").c_str(), Bench_Fastest(BENCH_LOAD_REPEATS, Bench_Load));
    Bench_Print((key + "_plain_pass_us").c_str(), Bench_Fastest(BENCH_PASS_REPEATS, Bench_PlainPass));
    Bench_Print((key + "_loaded_whole").c_str(), bench_load.whole ? 1 : 0);
    if (with_parts)
        Bench_PrintParts(key.c_str());
    return bench_load.whole;
}

int main()
{
    LogFile_Open();
    NtFile_Init();
    bool whole = Bench_Map(30000, false);
    whole = Bench_Map(300000, true) && whole;
    DeleteFileA("bigmap.map");
    return whole ? 0 : 1;
}
