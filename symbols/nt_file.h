// STUB header: replaced by the native text file reader.
#pragma once
bool NtFile_Init();
