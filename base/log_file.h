// The run's log (log.txt, written through at every print) and the two ways the program stops on
// an error: the fatal error with its message box, and the assertion check.
#pragma once

void LogFile_Open();
void LogFile_Print(const char* text);
void LogFile_Printf(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
void LogFile_Warning(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
[[noreturn]] void LogFile_ErrorExit(const char* text);
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));

// unit is the bare name of the source unit (reg_zira, map_file, IWThread, ...).
void AssertCheck(bool condition, const char* condition_text, const char* unit, int line);
