// Names and source lines from debug information (debug_names.h).
#include "symbols/debug_names.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>

#include "base/bounded_copy.h"
#include "base/log_file.h"
#include "base/target.h"

static const int32_t DEBUGNAMES_STEP = 4096;        // entries of the symbols list's first step
static const int32_t DEBUGNAMES_NAMES_STEP = 65536;  // bytes of its names block's first step
// dbghelp's tags of a function with its extent and of a public symbol, which has none.
static const ULONG DEBUGNAMES_TAG_FUNCTION = 5;
static const ULONG DEBUGNAMES_TAG_PUBLIC = 10;
static const char DEBUGNAMES_ERROR[] = "***** Memory allocation error in 'DebugNames_AddSymbol () *****'\n";

static bool debugnames_started = false;

// The library serves the target's process from its first module on.
static bool DebugNames_Start()
{
    if (!debugnames_started)
        debugnames_started = DbgHelp_Initialize(regdrag_process_handle);
    return debugnames_started;
}

// The drive path of a native one ("\??\Z:\a\b.exe"), narrow, and its folder.
static void DebugNames_Paths(const wchar_t* image_path, char* path, char* folder)
{
    const wchar_t* drive = wcsncmp(image_path, L"\\??\\", 4) == 0 ? image_path + 4 : image_path;
    if (!WideCharToMultiByte(CP_ACP, 0, drive, -1, path, DBGHELP_PATH_MAX, NULL, NULL))
        path[0] = 0;
    StrCopyBounded(folder, path, DBGHELP_PATH_MAX);
    char* slash = strrchr(folder, '\\');
    if (slash)
        *slash = 0;
}

static bool DebugNames_IsFile(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The PDB as the library looks for it: at the path the image records, else under its own name
// in the image's folder.
static bool DebugNames_FindPdb(const char* recorded, const char* folder, char* path)
{
    if (DebugNames_IsFile(recorded)) {
        StrCopyBounded(path, recorded, DBGHELP_PATH_MAX);
        return true;
    }
    const char* name = recorded;
    for (const char* at = recorded; *at; at++) {
        if (*at == '\\' || *at == '/')
            name = at + 1;
    }
    snprintf(path, DBGHELP_PATH_MAX, "%s\\%s", folder, name);
    return name[0] && DebugNames_IsFile(path);
}

// What the library says of the PDB beside the image: the signature and age of the one it took, or
// that it found one and refused it as unmatched (it may refuse another build's by itself).
static bool DebugNames_Describe(const IMAGEHLP_MODULE64* info, const DbgHelpCodeView* code_view, DebugNamesModule* module)
{
    if (info->SymType == SymPdb) {
        char signature[DBGHELP_GUID_TEXT_MAX];
        DbgHelp_GuidText(&info->PdbSig70, signature);
        snprintf(module->found, sizeof module->found, "signature %s, age %u", signature, (unsigned)info->PdbAge);
        return memcmp(&info->PdbSig70, &code_view->signature, sizeof(GUID)) == 0 && info->PdbAge == code_view->age;
    }
    snprintf(module->found, sizeof module->found, "dbghelp finds it unmatched");
    return false;
}

// A module is the image's own build only when its PDB's signature and age are those the image's
// CodeView record asks for.
static void DebugNames_Check(HANDLE file, const char* folder, const IMAGEHLP_MODULE64* info, DebugNamesModule* module)
{
    DbgHelpCodeView code_view;
    module->state = DEBUGNAMES_NONE;
    if ((info->SymType != SymPdb && !info->PdbUnmatched) || !DbgHelp_ReadCodeView(file, &code_view) ||
        !DebugNames_FindPdb(code_view.pdb_path, folder, module->pdb_path))
        return;
    DbgHelp_GuidText(&code_view.signature, module->image_signature);
    module->image_age = code_view.age;
    module->state = DebugNames_Describe(info, &code_view, module) ? DEBUGNAMES_LOADED : DEBUGNAMES_REFUSED;
}

void DebugNames_LoadModule(HANDLE file, const wchar_t* image_path, uint32_t base, uint32_t size,
                           DebugNamesModule* module)
{
    memset(module, 0, sizeof *module);
    static char path[DBGHELP_PATH_MAX];
    static char folder[DBGHELP_PATH_MAX];
    if (!size || !DebugNames_Start())
        return;
    DebugNames_Paths(image_path, path, folder);
    DbgHelp_SetSearchPath(regdrag_process_handle, folder);
    if (!DbgHelp_LoadModule(regdrag_process_handle, file, path, base, size))
        return;
    IMAGEHLP_MODULE64 info;
    if (DbgHelp_ModuleInfo(regdrag_process_handle, base, &info))
        DebugNames_Check(file, folder, &info, module);
    if (module->state != DEBUGNAMES_LOADED)
        DbgHelp_UnloadModule(regdrag_process_handle, base);
}

void DebugNames_UnloadModule(uint32_t base)
{
    if (debugnames_started)
        DbgHelp_UnloadModule(regdrag_process_handle, base);
}

bool DebugNames_LineAt(uint32_t address, char* file, int capacity, uint32_t* line)
{
    return debugnames_started && DbgHelp_LineAt(regdrag_process_handle, address, file, capacity, line);
}

static bool DebugNames_Grow(void** block, int32_t* capacity, int32_t wanted, int32_t first, size_t item)
{
    if (wanted <= *capacity)
        return true;
    int32_t grown = std::max(wanted, *capacity ? *capacity + *capacity / 2 : first);
    void* moved = realloc(*block, (size_t)grown * item);
    if (!moved)
        return false;
    *block = moved;
    *capacity = grown;
    return true;
}

void DebugNames_AddSymbol(DebugNamesSymbols* symbols, uint32_t offset, uint32_t size, const char* name, bool is_public)
{
    int32_t length = (int32_t)strnlen(name, MAPFILE_NAME_MAX - 2);
    if (!DebugNames_Grow((void**)&symbols->entries, &symbols->max, symbols->num + 1, DEBUGNAMES_STEP,
                         sizeof(DebugNamesSymbol)) ||
        !DebugNames_Grow((void**)&symbols->names, &symbols->names_size, symbols->names_used + length + 1,
                         DEBUGNAMES_NAMES_STEP, 1))
        LogFile_ErrorExit(DEBUGNAMES_ERROR);
    memcpy(symbols->names + symbols->names_used, name, (size_t)length);
    symbols->names[symbols->names_used + length] = 0;
    symbols->entries[symbols->num++] = {offset, size, symbols->names_used, is_public};
    symbols->names_used += length + 1;
}

void DebugNames_FreeSymbols(DebugNamesSymbols* symbols)
{
    free(symbols->entries);
    free(symbols->names);
    *symbols = {};
}

static int DebugNames_Section(const CMapFile* map, uint32_t offset)
{
    for (uint32_t i = 0; i < map->sections_num; i++) {
        if (map->sections[i].start <= offset && offset < map->sections[i].end)
            return map->sections[i].is_executable ? (int)i : -1;
    }
    return -1;
}

// A public symbol is the linker's decorated name ("_name", "?name@@..."); a function of the debug
// information carries its qualified name as the source spells it.
static void DebugNames_StoreOne(CMapFile* map, int section, uint32_t section_offset, const DebugNamesSymbols* symbols,
                                const DebugNamesSymbol* symbol)
{
    char name[MAPFILE_SCAN_NAME_MAX];
    StrCopyBounded(name, symbols->names + symbol->name, MAPFILE_NAME_MAX - 1);
    int type = FUNCTION_TYPE__C;
    if (symbol->is_public)
        type = CMapFile::GetFunctionType(name);
    else if (strstr(name, "::"))
        type = FUNCTION_TYPE__CPP;
    map->StoreFunction(section, section_offset, type, name, DEBUGNAMES_OBJECT);
}

// The start of the next symbol of the same section behind `i`, or the section's end.
static uint32_t DebugNames_NextStart(const CMapFile* map, const DebugNamesSymbols* symbols, int32_t i, int section)
{
    const DebugNamesSymbol* next = i + 1 < symbols->num ? &symbols->entries[i + 1] : nullptr;
    if (next && DebugNames_Section(map, next->offset) == section)
        return next->offset;
    return map->sections[section].end;
}

// Of several symbols at one address the function (which knows its extent) comes first and is kept.
static void DebugNames_Sort(DebugNamesSymbols* symbols)
{
    std::sort(symbols->entries, symbols->entries + symbols->num, [](const DebugNamesSymbol& a, const DebugNamesSymbol& b) {
        if (a.offset != b.offset)
            return a.offset < b.offset;
        if (a.is_public != b.is_public)
            return !a.is_public;
        return a.size > b.size;
    });
    int32_t kept = 0;
    for (int32_t i = 0; i < symbols->num; i++) {
        if (kept == 0 || symbols->entries[kept - 1].offset != symbols->entries[i].offset)
            symbols->entries[kept++] = symbols->entries[i];
    }
    symbols->num = kept;
}

// Code behind a function's end that no other function claims is no function's. A function that
// lies inside another (a part of it the debug information names on its own) ends nothing: the
// reach is the farthest end of the section's functions so far, and one without a size (a public
// symbol) reaches up to the next function.
int32_t DebugNames_StoreSymbols(DebugNamesSymbols* symbols, CMapFile* map)
{
    DebugNames_Sort(symbols);
    int32_t stored = 0;
    int reach_section = -1;
    uint64_t reach = 0;
    for (int32_t i = 0; i < symbols->num; i++) {
        const DebugNamesSymbol* symbol = &symbols->entries[i];
        int section = DebugNames_Section(map, symbol->offset);
        if (section < 0)
            continue;
        const uint32_t start = map->sections[section].start;
        DebugNames_StoreOne(map, section, symbol->offset - start, symbols, symbol);
        stored++;
        const uint32_t next = DebugNames_NextStart(map, symbols, i, section);
        const uint64_t end = symbol->size ? (uint64_t)symbol->offset + symbol->size : next;
        reach = section == reach_section ? std::max(reach, end) : end;
        reach_section = section;
        if (reach < next)
            map->StoreFunction(section, (uint32_t)reach - start, FUNCTION_TYPE__SECTION_END, DEBUGNAMES_END_NAME,
                               DEBUGNAMES_END_OBJECT);
    }
    return stored;
}

struct DebugNamesGathering {
    DebugNamesSymbols* symbols;
    uint32_t base;
};

static BOOL CALLBACK DebugNames_Gather(PSYMBOL_INFO info, ULONG, PVOID context)
{
    DebugNamesGathering* gathering = (DebugNamesGathering*)context;
    bool is_public = info->Tag == DEBUGNAMES_TAG_PUBLIC;
    if ((info->Tag == DEBUGNAMES_TAG_FUNCTION || is_public) && info->Address >= gathering->base &&
        info->Address - gathering->base < 0x80000000u && info->Name[0])
        DebugNames_AddSymbol(gathering->symbols, (uint32_t)(info->Address - gathering->base), is_public ? 0 : info->Size,
                             info->Name, is_public);
    return TRUE;
}

int32_t DebugNames_StoreFunctions(uint32_t base, CMapFile* map)
{
    DebugNamesSymbols symbols = {};
    DebugNamesGathering gathering = {&symbols, base};
    DbgHelp_EnumSymbols(regdrag_process_handle, base, DebugNames_Gather, &gathering);
    int32_t stored = DebugNames_StoreSymbols(&symbols, map);
    DebugNames_FreeSymbols(&symbols);
    return stored;
}
