// The system's debug-help library and the image's CodeView record (dbg_help.h).
#include "platform/dbg_help.h"

#include <stdio.h>
#include <string.h>

#include "platform/image_help.h"

// "RSDS": the CodeView record of a PDB 7.0 file, the only one linkers of this century write.
static const uint32_t DBGHELP_RSDS = 0x53445352;
// The signature (4 bytes), the GUID and the age in front of the PDB's path.
static const uint32_t DBGHELP_RSDS_FIXED = 4 + sizeof(GUID) + 4;
// A debug directory with more entries than this is not taken for one.
static const uint32_t DBGHELP_DEBUG_ENTRIES_MAX = 64;

typedef DWORD(WINAPI* DbgHelpSetOptions)(DWORD);
typedef BOOL(WINAPI* DbgHelpInitialize)(HANDLE, PCSTR, BOOL);
typedef BOOL(WINAPI* DbgHelpSetSearchPathFn)(HANDLE, PCSTR);
typedef DWORD64(WINAPI* DbgHelpLoadModuleEx)(HANDLE, HANDLE, PCSTR, PCSTR, DWORD64, DWORD, PMODLOAD_DATA, DWORD);
typedef BOOL(WINAPI* DbgHelpGetModuleInfo)(HANDLE, DWORD64, PIMAGEHLP_MODULE64);
typedef BOOL(WINAPI* DbgHelpEnum)(HANDLE, ULONG64, PCSTR, PSYM_ENUMERATESYMBOLS_CALLBACK, PVOID);
typedef BOOL(WINAPI* DbgHelpLineFromAddr)(HANDLE, DWORD64, PDWORD, PIMAGEHLP_LINE64);
typedef BOOL(WINAPI* DbgHelpUnload)(HANDLE, DWORD64);
typedef DWORD(WINAPI* DbgHelpUndecorateFn)(PCSTR, PSTR, DWORD, DWORD);
typedef BOOL(WINAPI* DbgHelpFileIndexFn)(PCSTR, PSYMSRV_INDEX_INFO, DWORD);

struct DbgHelpFunctions {
    DbgHelpSetOptions set_options;
    DbgHelpInitialize initialize;
    DbgHelpSetSearchPathFn set_search_path;
    DbgHelpLoadModuleEx load_module;
    DbgHelpGetModuleInfo module_info;
    DbgHelpEnum enum_symbols;
    DbgHelpLineFromAddr line_from_address;
    DbgHelpUnload unload_module;
    DbgHelpUndecorateFn undecorate;
    DbgHelpFileIndexFn file_index;  // not in every version of the library
};

static DbgHelpFunctions dbghelp_functions = {};
static bool dbghelp_tried = false;
static bool dbghelp_loaded = false;

// The image's debug directory as an array of entries in the file; false when there is none.
static bool DbgHelp_ReadDebugEntries(HANDLE file, uint64_t file_size, const ImageHelpDebugInfo* info,
                                     IMAGE_DEBUG_DIRECTORY* entries, uint32_t* entries_num)
{
    const IMAGE_DATA_DIRECTORY* directory = &info->debug_directory;
    uint64_t offset = 0;
    *entries_num = directory->Size / sizeof(IMAGE_DEBUG_DIRECTORY);
    if (*entries_num == 0 || *entries_num > DBGHELP_DEBUG_ENTRIES_MAX ||
        !ImageHelp_FileOffset(info, directory->VirtualAddress, *entries_num * sizeof(IMAGE_DEBUG_DIRECTORY), &offset))
        return false;
    return ImageHelp_ReadInside(file, file_size, offset, entries, *entries_num * sizeof(IMAGE_DEBUG_DIRECTORY));
}

// One CodeView entry of the RSDS form, with its path cut to what the record holds.
static bool DbgHelp_ReadRsds(HANDLE file, uint64_t file_size, const IMAGE_DEBUG_DIRECTORY* entry,
                             DbgHelpCodeView* code_view)
{
    uint8_t record[DBGHELP_RSDS_FIXED + DBGHELP_PATH_MAX] = {};
    if (entry->Type != IMAGE_DEBUG_TYPE_CODEVIEW || entry->SizeOfData <= DBGHELP_RSDS_FIXED)
        return false;
    uint32_t length = entry->SizeOfData < sizeof record - 1 ? entry->SizeOfData : (uint32_t)sizeof record - 1;
    uint32_t magic = 0;
    if (!ImageHelp_ReadInside(file, file_size, entry->PointerToRawData, record, length))
        return false;
    memcpy(&magic, record, 4);
    if (magic != DBGHELP_RSDS)
        return false;
    memcpy(&code_view->signature, record + 4, sizeof(GUID));
    memcpy(&code_view->age, record + 4 + sizeof(GUID), 4);
    const char* path = (const char*)record + DBGHELP_RSDS_FIXED;
    size_t path_length = strnlen(path, length - DBGHELP_RSDS_FIXED);
    if (path_length >= (size_t)DBGHELP_PATH_MAX)
        path_length = DBGHELP_PATH_MAX - 1;
    memcpy(code_view->pdb_path, path, path_length);
    code_view->pdb_path[path_length] = 0;
    return true;
}

bool DbgHelp_ReadCodeView(HANDLE file, DbgHelpCodeView* code_view)
{
    static ImageHelpDebugInfo info;
    static IMAGE_DEBUG_DIRECTORY entries[DBGHELP_DEBUG_ENTRIES_MAX];
    LARGE_INTEGER size;
    uint32_t entries_num = 0;
    if (!GetFileSizeEx(file, &size) || !ImageHelp_ReadHeaders(file, &info) ||
        !DbgHelp_ReadDebugEntries(file, (uint64_t)size.QuadPart, &info, entries, &entries_num))
        return false;
    for (uint32_t i = 0; i < entries_num; i++) {
        if (DbgHelp_ReadRsds(file, (uint64_t)size.QuadPart, &entries[i], code_view))
            return true;
    }
    return false;
}

void DbgHelp_GuidText(const GUID* guid, char* text)
{
    snprintf(text, DBGHELP_GUID_TEXT_MAX, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", (unsigned long)guid->Data1,
             guid->Data2, guid->Data3, guid->Data4[0], guid->Data4[1], guid->Data4[2], guid->Data4[3], guid->Data4[4],
             guid->Data4[5], guid->Data4[6], guid->Data4[7]);
}

template <typename Function>
static bool DbgHelp_Find(HMODULE library, const char* name, Function* function)
{
    *function = (Function)(void*)GetProcAddress(library, name);
    return *function != nullptr;
}

static bool DbgHelp_FindAll(HMODULE library, DbgHelpFunctions* f)
{
    return DbgHelp_Find(library, "SymSetOptions", &f->set_options) &&
           DbgHelp_Find(library, "SymInitialize", &f->initialize) &&
           DbgHelp_Find(library, "SymSetSearchPath", &f->set_search_path) &&
           DbgHelp_Find(library, "SymLoadModuleEx", &f->load_module) &&
           DbgHelp_Find(library, "SymGetModuleInfo64", &f->module_info) &&
           DbgHelp_Find(library, "SymEnumSymbols", &f->enum_symbols) &&
           DbgHelp_Find(library, "SymGetLineFromAddr64", &f->line_from_address) &&
           DbgHelp_Find(library, "SymUnloadModule64", &f->unload_module) &&
           DbgHelp_Find(library, "UnDecorateSymbolName", &f->undecorate);
}

// From the system folder only: a dbghelp.dll beside the target or in the current folder is not the
// system's.
bool DbgHelp_Load()
{
    if (dbghelp_tried)
        return dbghelp_loaded;
    dbghelp_tried = true;
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length + sizeof "\\dbghelp.dll" > MAX_PATH)
        return false;
    strcat(path, "\\dbghelp.dll");
    HMODULE library = LoadLibraryA(path);
    dbghelp_loaded = library && DbgHelp_FindAll(library, &dbghelp_functions);
    if (dbghelp_loaded)
        DbgHelp_Find(library, "SymSrvGetFileIndexInfo", &dbghelp_functions.file_index);
    return dbghelp_loaded;
}

bool DbgHelp_Initialize(HANDLE process)
{
    if (!DbgHelp_Load())
        return false;
    dbghelp_functions.set_options(SYMOPT_LOAD_LINES | SYMOPT_LOAD_ANYTHING | SYMOPT_FAIL_CRITICAL_ERRORS |
                                  SYMOPT_NO_PROMPTS);
    // Not invading the process: its modules come one by one, at their debug events.
    return dbghelp_functions.initialize(process, NULL, FALSE) != FALSE;
}

void DbgHelp_SetSearchPath(HANDLE process, const char* folders)
{
    dbghelp_functions.set_search_path(process, folders);
}

uint32_t DbgHelp_LoadModule(HANDLE process, HANDLE file, const char* image_path, uint32_t base, uint32_t size)
{
    return (uint32_t)dbghelp_functions.load_module(process, file, image_path, NULL, base, size, NULL, 0);
}

bool DbgHelp_ModuleInfo(HANDLE process, uint32_t base, IMAGEHLP_MODULE64* info)
{
    memset(info, 0, sizeof *info);
    info->SizeOfStruct = sizeof *info;
    return dbghelp_functions.module_info(process, base, info) != FALSE;
}

bool DbgHelp_EnumSymbols(HANDLE process, uint32_t base, PSYM_ENUMERATESYMBOLS_CALLBACK callback, void* context)
{
    return dbghelp_functions.enum_symbols(process, base, "*", callback, context) != FALSE;
}

bool DbgHelp_LineAt(HANDLE process, uint32_t address, char* file, int capacity, uint32_t* line)
{
    IMAGEHLP_LINE64 found = {};
    found.SizeOfStruct = sizeof found;
    DWORD displacement = 0;
    if (!dbghelp_loaded || !dbghelp_functions.line_from_address(process, address, &displacement, &found) ||
        !found.FileName || capacity < 1)
        return false;
    snprintf(file, capacity, "%s", found.FileName);
    *line = found.LineNumber;
    return true;
}

void DbgHelp_UnloadModule(HANDLE process, uint32_t base)
{
    if (dbghelp_loaded)
        dbghelp_functions.unload_module(process, base);
}

bool DbgHelp_Undecorate(const char* name, char* text, int capacity)
{
    return DbgHelp_Load() && capacity > 0 && dbghelp_functions.undecorate(name, text, (DWORD)capacity, UNDNAME_COMPLETE) != 0;
}

bool DbgHelp_FileIndex(const char* path, GUID* signature, uint32_t* age)
{
    SYMSRV_INDEX_INFO info = {};
    info.sizeofstruct = sizeof info;
    if (!dbghelp_loaded || !dbghelp_functions.file_index || !dbghelp_functions.file_index(path, &info, 0))
        return false;
    *signature = info.guid;
    *age = info.age;
    return true;
}
