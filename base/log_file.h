// The run's log (log.txt, written through at every print) and the two ways the program stops on
// an error: the fatal error with its message box (in an unattended run: on standard error and in
// the log instead), and the assertion check.
#pragma once

const int LOGFILE_PATH_MAX = 1024;

// The log's full path, from the start on, so that a fatal error knows the log of the run even
// before it is opened; without it the log is log.txt in the current directory.
void LogFile_SetPath(const char* path);
const char* LogFile_Path();
// The file of that name in the log's folder (stacks.txt goes beside the log); false when it does
// not fit.
bool LogFile_BesidePath(const char* name, char* path, int capacity);
// Opens (and empties) the log; false with the system's error when it cannot be opened.
bool LogFile_TryOpen(unsigned long* error);
bool LogFile_IsOpen();
// The system's own words for an error code, without the line end its messages carry.
void LogFile_SystemText(unsigned long error, char* text, int capacity);
void LogFile_Open();
void LogFile_Print(const char* text);
void LogFile_Printf(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
void LogFile_Warning(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
[[noreturn]] void LogFile_ErrorExit(const char* text);
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));

// unit is the bare name of the source unit (reg_zira, map_file, IWThread, ...).
void AssertCheck(bool condition, const char* condition_text, const char* unit, int line);
