// The run's log and the two ways the program stops on an error (log_file.h).
#include "base/log_file.h"

#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/console.h"
#include "base/settings.h"

static const int LOGFILE_BUFFER_MAX = 1024;
// A fatal text may carry a path of the log or of a module.
static const int LOGFILE_FATAL_MAX = 2048;
// Warnings of the command line come before the log exists; they wait here until it is opened.
static const int LOGFILE_PENDING_MAX = 16384;
// The bytes one write takes from a buffer of its own: a formatted text that fits the print buffer,
// each line feed doubled by its carriage return. A longer text gets a buffer made for it.
static const int LOGFILE_WRITE_MAX = 2 * LOGFILE_BUFFER_MAX;

static HANDLE logfile_handle = INVALID_HANDLE_VALUE;
static char logfile_path[LOGFILE_PATH_MAX] = "log.txt";
static bool logfile_path_set = false;
static bool logfile_open_tried = false;
static char logfile_print_buffer[LOGFILE_BUFFER_MAX];
static char logfile_warning_buffer[LOGFILE_BUFFER_MAX];
static char logfile_pending[LOGFILE_PENDING_MAX];
static int logfile_pending_len = 0;

// vsnprintf of the runtime cuts a long text at the buffer's end and terminates it; the explicit
// terminator keeps that true for a runtime that leaves a full buffer unterminated.
static void LogFile_Format(char* buffer, int capacity, const char* format, va_list args)
{
    vsnprintf(buffer, capacity, format, args);
    buffer[capacity - 1] = 0;
}

// The text in the fixed buffer when it fits; otherwise in one made for it (to be freed), so that
// no printed text loses its end. Without memory for that, the cut text is all there is.
static char* LogFile_FormatWhole(char* buffer, int capacity, const char* format, va_list args)
{
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(buffer, capacity, format, args);
    buffer[capacity - 1] = 0;
    char* whole = nullptr;
    if (length >= capacity && (whole = (char*)malloc((size_t)length + 1)) != nullptr)
        vsnprintf(whole, (size_t)length + 1, format, again);
    va_end(again);
    return whole ? whole : buffer;
}

static void LogFile_Hold(const char* text)
{
    for (; *text && logfile_pending_len < LOGFILE_PENDING_MAX - 1; text++)
        logfile_pending[logfile_pending_len++] = *text;
    logfile_pending[logfile_pending_len] = 0;
}

void LogFile_SetPath(const char* path)
{
    snprintf(logfile_path, sizeof logfile_path, "%s", path);
    logfile_path_set = true;
}

const char* LogFile_Path()
{
    return logfile_path;
}

bool LogFile_BesidePath(const char* name, char* path, int capacity)
{
    const char* slash = strrchr(logfile_path, '\\');
    int folder = slash ? (int)(slash - logfile_path) + 1 : 0;
    int length = snprintf(path, capacity, "%.*s%s", folder, logfile_path, name);
    return length >= 0 && length < capacity;
}

bool LogFile_IsOpen()
{
    return logfile_handle != INVALID_HANDLE_VALUE;
}

bool LogFile_TryOpen(unsigned long* error)
{
    logfile_open_tried = true;
    logfile_handle = CreateFileA(logfile_path, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
    if (logfile_handle == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    if (SetFilePointer(logfile_handle, 0, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
        FatalError("'LogFile_____ ()' :  'SetFilePointer ()' fails");
    if (!SetEndOfFile(logfile_handle))
        FatalError("'LogFile______ ()' :  'SetEndOfFile ()' fails");
    if (logfile_pending_len) {
        logfile_pending_len = 0;
        LogFile_Print(logfile_pending);
    }
    return true;
}

void LogFile_SystemText(unsigned long error, char* text, int capacity)
{
    text[0] = 0;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, text,
                                  (DWORD)capacity, NULL);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        text[--length] = 0;
}

// The system's reason follows the message, so that "Can't open log file." says what to do.
void LogFile_Open()
{
    unsigned long error = 0;
    if (LogFile_TryOpen(&error))
        return;
    char reason[LOGFILE_BUFFER_MAX];
    LogFile_SystemText(error, reason, sizeof reason);
    FatalError("Can't open log file.\n\"%s\" :  error %lu, \"%s\".", logfile_path, error, reason);
}

static void LogFile_Write(const char* bytes, DWORD length)
{
    DWORD written = 0;
    if (!WriteFile(logfile_handle, bytes, length, &written, NULL) || written != length)
        FatalError("'LogFile_Print ()' :  'WriteFile ()' fails");
}

// Every line feed goes out as CR LF; `bytes` holds twice the text.
static DWORD LogFile_ToFileBytes(const char* text, size_t length, char* bytes)
{
    DWORD filled = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] == '\n')
            bytes[filled++] = '\r';
        bytes[filled++] = text[i];
    }
    return filled;
}

// Without memory for a text's own buffer it goes out in pieces of the fixed one.
static void LogFile_PrintInPieces(const char* text, size_t length)
{
    char bytes[LOGFILE_WRITE_MAX];
    for (size_t done = 0; done < length; done += LOGFILE_WRITE_MAX / 2) {
        size_t piece = length - done < LOGFILE_WRITE_MAX / 2 ? length - done : LOGFILE_WRITE_MAX / 2;
        LogFile_Write(bytes, LogFile_ToFileBytes(text + done, piece, bytes));
    }
}

void LogFile_Print(const char* text)
{
    if (logfile_handle == INVALID_HANDLE_VALUE) {
        LogFile_Hold(text);
        return;
    }
    size_t length = strlen(text);
    if (SetFilePointer(logfile_handle, 0, NULL, FILE_END) == INVALID_SET_FILE_POINTER)
        FatalError("'LogFile_Print ()' :  'SetFilePointer ()' fails");
    // A text goes out in one write, not byte by byte: a program killed while it prints leaves
    // whole lines behind, never a line or a CR LF pair cut in the middle.
    char fixed[LOGFILE_WRITE_MAX];
    char* bytes = length <= LOGFILE_WRITE_MAX / 2 ? fixed : (char*)malloc(2 * length);
    if (!bytes) {
        LogFile_PrintInPieces(text, length);
        return;
    }
    DWORD filled = LogFile_ToFileBytes(text, length, bytes);
    if (filled)
        LogFile_Write(bytes, filled);
    if (bytes != fixed)
        free(bytes);
}

static void LogFile_PrintFormatted(char* buffer, const char* prefix, const char* format, va_list args)
{
    char* text = LogFile_FormatWhole(buffer, LOGFILE_BUFFER_MAX, format, args);
    if (prefix)
        LogFile_Printf("%s%s", prefix, text);
    else
        LogFile_Print(text);
    if (text != buffer)
        free(text);
}

void LogFile_Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogFile_PrintFormatted(logfile_print_buffer, nullptr, format, args);
    va_end(args);
}

void LogFile_Warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogFile_PrintFormatted(logfile_warning_buffer, "warning :  ", format, args);
    va_end(args);
}

void LogFile_ErrorExit(const char* text)
{
    LogFile_Print(text);
    exit(1);
}

// A fatal text as a line: its line feed at its end, the one it has or one added.
static const char* LogFile_LineEnd(const char* fatal_text)
{
    size_t length = strlen(fatal_text);
    return length && fatal_text[length - 1] == '\n' ? "" : "\n";
}

// A fatal error before the log was opened (a command-line error) leaves no log of an earlier run
// to pass for this one's: an unattended run writes the error into it, a run with someone at the
// screen removes it; the stacks beside it go in both cases. A log that another run holds is not
// touched, and without a path of its own (set at the start) nothing is.
static void LogFile_FatalIntoLog(const char* fatal_text)
{
    if (LogFile_IsOpen()) {
        if (settings_unattended)
            LogFile_Printf("%s%s", fatal_text, LogFile_LineEnd(fatal_text));
        return;
    }
    // Before the log was opened.
    if (!logfile_path_set || logfile_open_tried)
        return;
    unsigned long error = 0;
    bool written = settings_unattended && LogFile_TryOpen(&error);
    if (!written && !DeleteFileA(logfile_path) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return;
    char stacks[LOGFILE_PATH_MAX];
    if (LogFile_BesidePath("stacks.txt", stacks, sizeof stacks))
        DeleteFileA(stacks);
    if (written)
        LogFile_Printf("%s%s", fatal_text, LogFile_LineEnd(fatal_text));
}

// An unattended run has no one to close a box: the text goes to standard error and the log.
void FatalError(const char* format, ...)
{
    char fatal_text[LOGFILE_FATAL_MAX];
    static const char prefix[] = "\nError: ";
    const int prefix_len = sizeof(prefix) - 1;
    memcpy(fatal_text, prefix, prefix_len);
    va_list args;
    va_start(args, format);
    LogFile_Format(fatal_text + prefix_len, LOGFILE_FATAL_MAX - prefix_len, format, args);
    va_end(args);
    static bool failing = false;
    if (!failing) {
        failing = true;
        LogFile_FatalIntoLog(fatal_text);
    }
    if (settings_unattended) {
        Console_Write(true, fatal_text + 1);
        Console_Write(true, LogFile_LineEnd(fatal_text));
        exit(1);
    }
    // Written unchanged: the runtime's text mode would turn each line feed into CR LF.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), fatal_text, (DWORD)strlen(fatal_text), &written, NULL);
    MessageBoxA(NULL, fatal_text, NULL, MB_OK);
    exit(1);
}

void AssertCheck(bool condition, const char* condition_text, const char* unit, int line)
{
    if (!condition)
        FatalError("Assertion failed: %s, file %s, line %d", condition_text, unit, line);
}
