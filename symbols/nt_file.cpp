// STUB: replaced by the native text file reader.
#include "symbols/nt_file.h"
bool NtFile_Init() { return true; }
