// The debug-help types that platform/dbg_help.h names, for the host build: the host has no
// dbghelp. The fuzz targets call none of its functions but the undecorating, which
// fuzz_platform.cpp answers.
#pragma once

#include <windows.h>

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

struct IMAGEHLP_MODULE64 {
    DWORD SizeOfStruct;
};

struct SYMBOL_INFO;
typedef BOOL (*PSYM_ENUMERATESYMBOLS_CALLBACK)(SYMBOL_INFO* symbol, ULONG size, PVOID context);
