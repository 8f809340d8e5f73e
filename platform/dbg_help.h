// The system's debug-help library (dbghelp.dll), loaded at run time the first time debug
// information is asked for, so that a run without it neither loads nor needs the library; and the
// CodeView record of an image, which names the PDB file its linker wrote and the signature and
// age that file must carry.
#pragma once

#include <windows.h>
#include <dbghelp.h>
#include <stdint.h>

const int DBGHELP_PATH_MAX = 1024;
const int DBGHELP_GUID_TEXT_MAX = 40;  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" and its terminator

// What an image's CodeView record (the "RSDS" form) says of its PDB file.
struct DbgHelpCodeView {
    GUID signature;
    uint32_t age;
    char pdb_path[DBGHELP_PATH_MAX];
};

// False when the image has no CodeView record of the RSDS form in its debug directory.
bool DbgHelp_ReadCodeView(HANDLE file, DbgHelpCodeView* code_view);
// The signature as the registry writes a GUID.
void DbgHelp_GuidText(const GUID* guid, char* text);

// Loads the library and looks up its functions once; false (and no later try) when any is missing.
bool DbgHelp_Load();
// Raw names (the report program demangles them), lines, and whatever PDB dbghelp finds, matching
// or not: the caller compares its signature and age with the image's own and decides.
bool DbgHelp_Initialize(HANDLE process);
void DbgHelp_SetSearchPath(HANDLE process, const char* folders);
// The module's base in dbghelp, 0 when it could not be loaded.
uint32_t DbgHelp_LoadModule(HANDLE process, HANDLE file, const char* image_path, uint32_t base, uint32_t size);
bool DbgHelp_ModuleInfo(HANDLE process, uint32_t base, IMAGEHLP_MODULE64* info);
bool DbgHelp_EnumSymbols(HANDLE process, uint32_t base, PSYM_ENUMERATESYMBOLS_CALLBACK callback, void* context);
// The source file and line of an address; false when the debug information has none for it.
bool DbgHelp_LineAt(HANDLE process, uint32_t address, char* file, int capacity, uint32_t* line);
void DbgHelp_UnloadModule(HANDLE process, uint32_t base);
// The signature and age that the library reads from a PDB file; false when it cannot.
bool DbgHelp_FileIndex(const char* path, GUID* signature, uint32_t* age);
// An MSVC decorated name ("?...") in its C++ form; false when the library cannot read it.
bool DbgHelp_Undecorate(const char* name, char* text, int capacity);
