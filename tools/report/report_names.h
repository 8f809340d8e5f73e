// Function names as a person reads them: the C++ names of GCC and Clang (Itanium mangling, "_Z...")
// demangled by the toolchain's own demangler, those of MSVC ("?...@@...") undecorated by the
// system's dbghelp, everything else as the log gives it; and a long name shortened for the page,
// its template arguments folded to an ellipsis.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>

// The name as a person reads it. `type` is the log's type text: a map's C++ name ("(C++)") lost
// its leading '?' to the map loader, which is given back to the undecorating.
std::string ReportNames_Demangle(const std::string& raw, const std::string& type);
// A frame of stacks.txt ("module!name", "module!+0x1f0") with its name demangled.
std::string ReportNames_DemangleFrame(const std::string& frame);
// At most about `max` characters: the arguments of the outermost template argument lists become
// "…", from the last list to the first, until the name fits or no list is left.
std::string ReportNames_Short(const std::string& name, size_t max);
// The source line as every document shows it, "FILE:LINE"; empty without a file.
std::string ReportNames_SourceText(const std::string& file, uint32_t line);
