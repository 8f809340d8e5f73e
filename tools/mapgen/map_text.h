// The text of a linker map in link.exe's layout, written from an image's headers and COFF symbols:
// the module name, the time stamp, the section table, the publics by address with their objects,
// the entry point and the static functions.
#pragma once

#include <stdio.h>
#include <string>

#include "tools/mapgen/pe_symbols.h"

// Writes the map with CR LF line ends; false when the file could not be written.
bool MapText_Write(FILE* out, const CPeSymbols& image, const std::string& module_name);
