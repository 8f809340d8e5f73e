// Names and source lines from a module's debug information (a PDB file) through the system's
// debug-help library: the module is loaded into it at its load event and unloaded at its unload,
// a PDB of another build is refused, and the functions with their real extents go once into the
// same sorted lists the map loader fills, so that neither the sampling tick nor the report's scans
// ever call the library. Only the report asks it for source lines, of a few addresses.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "platform/dbg_help.h"
#include "symbols/map_file.h"

// The object that functions named from debug information show in the report.
const char DEBUGNAMES_OBJECT[] = "<pdb>";
// The entry that closes a function's extent where no other function begins.
const char DEBUGNAMES_END_NAME[] = "--- end of function ---";
const char DEBUGNAMES_END_OBJECT[] = "--- invalid ---";

enum DebugNamesState {
    DEBUGNAMES_NONE,     // no debug information of its own (dbghelp has at most the exports)
    DEBUGNAMES_REFUSED,  // a PDB of another build: not used, and unloaded again
    DEBUGNAMES_LOADED,   // a matching PDB: names and lines
};

// What the loading of one module found.
struct DebugNamesModule {
    DebugNamesState state;
    char pdb_path[DBGHELP_PATH_MAX];
    char found[DBGHELP_GUID_TEXT_MAX + 32];  // what dbghelp says of it: its signature and age, or unmatched
    char image_signature[DBGHELP_GUID_TEXT_MAX];
    uint32_t image_age;
};

// Loads the module of `image_path` (native or drive path) at `base` into the library, the folder
// of the image first on its search path, and checks the PDB it found against the image's own
// CodeView record. A refused or useless module is unloaded again at once.
void DebugNames_LoadModule(HANDLE file, const wchar_t* image_path, uint32_t base, uint32_t size,
                           DebugNamesModule* module);
// Stores the module's functions into the map's lists, which hold only their section ends, and
// returns how many functions were stored.
int32_t DebugNames_StoreFunctions(uint32_t base, CMapFile* map);
void DebugNames_UnloadModule(uint32_t base);
// The source line of an address in a loaded module; false when the debug information has none.
bool DebugNames_LineAt(uint32_t address, char* file, int capacity, uint32_t* line);

// One function as the library enumerates it, offset from the image base; size 0 when unknown.
struct DebugNamesSymbol {
    uint32_t offset;
    uint32_t size;
    int32_t name;  // position in the names block of the symbols list
    bool is_public;
};

// The symbols of one module, gathered before they are stored in address order.
struct DebugNamesSymbols {
    DebugNamesSymbol* entries;
    int32_t num;
    int32_t max;
    char* names;
    int32_t names_used;
    int32_t names_size;
};

// A name too long for the lists is cut to what they hold.
void DebugNames_AddSymbol(DebugNamesSymbols* symbols, uint32_t offset, uint32_t size, const char* name, bool is_public);
// Sorts the symbols by offset and stores them, each section's functions with an end entry where
// their extent stops short of the next function's start; returns how many functions were stored.
int32_t DebugNames_StoreSymbols(DebugNamesSymbols* symbols, CMapFile* map);
void DebugNames_FreeSymbols(DebugNamesSymbols* symbols);
