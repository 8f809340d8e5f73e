// The platform of the fuzz targets (fuzz_platform.h).
#include "fuzz_platform.h"

#include <windows.h>
#include <winternl.h>
#include <stdarg.h>
#include <stdio.h>

#include "base/console.h"
#include "base/log_file.h"
#include "platform/XMessageBox.h"
#include "platform/dbg_help.h"

// Shared by all the log functions below; a target clears it before a run whose log it wants to
// compare.
std::string fuzzlog_text;

// The bytes are borrowed, not copied: they must stay valid for as long as the file is read.
static const uint8_t* fuzzfile_data = nullptr;
static size_t fuzzfile_size = 0;
// Kept apart from the size, because an empty file can still be opened while an absent one cannot.
static bool fuzzfile_present = false;
// Error codes have the top bit set and NTSTATUS is signed, hence the casts where they are
// returned.
static const uint32_t FUZZ_STATUS_OBJECT_NAME_NOT_FOUND = 0xC0000034;
static const uint32_t FUZZ_STATUS_END_OF_FILE = 0xC0000011;
// Any value that is not null: the calls below know one file and one event only.
static char fuzz_handle_target;
static HANDLE const FUZZ_HANDLE = &fuzz_handle_target;

void FuzzFile_Set(const uint8_t* data, size_t size)
{
    fuzzfile_data = data;
    fuzzfile_size = size;
    fuzzfile_present = true;
}

void FuzzFile_Clear()
{
    // Only new opens are refused from here on. The pointer and size stay, so a handle opened
    // earlier must not be read once the bytes are gone.
    fuzzfile_present = false;
}

// The path in the object attributes is ignored: any name opens the one file.
static NTSTATUS NTAPI Fuzz_ZwOpenFile(PHANDLE handle, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK io_status,
                                      ULONG, ULONG)
{
    if (!fuzzfile_present)
        return (NTSTATUS)FUZZ_STATUS_OBJECT_NAME_NOT_FOUND;
    *handle = FUZZ_HANDLE;
    io_status->Status = 0;
    return 0;
}

// Reads at the offset given and keeps no position of its own, so every call must pass an offset.
// The read is complete on return, with the same status in the result and in the status block.
static NTSTATUS NTAPI Fuzz_ZwReadFile(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK io_status, PVOID buffer,
                                      ULONG length, PLARGE_INTEGER offset, PULONG)
{
    // As an unsigned number a negative offset becomes huge and so falls under the end-of-file
    // test.
    uint64_t at = (uint64_t)offset->QuadPart;
    if (at >= fuzzfile_size) {
        io_status->Status = (NTSTATUS)FUZZ_STATUS_END_OF_FILE;
        io_status->Information = 0;
        return (NTSTATUS)FUZZ_STATUS_END_OF_FILE;
    }
    // The last read may be short: with 10 bytes in the file, a read of 4096 at offset 8 gets 2.
    // The subtraction cannot wrap, as the offset is below the size here.
    size_t got = fuzzfile_size - at < length ? (size_t)(fuzzfile_size - at) : length;
    memcpy(buffer, fuzzfile_data + at, got);
    io_status->Status = 0;
    io_status->Information = got;
    return 0;
}

static NTSTATUS NTAPI Fuzz_ZwClose(HANDLE)
{
    return 0;
}

// Answers with the standard information whatever class is asked for. Only the file size is filled
// in; the other fields are zero.
static NTSTATUS NTAPI Fuzz_ZwQueryInformationFile(HANDLE, PIO_STATUS_BLOCK io_status, PVOID information, ULONG length,
                                                  FILE_INFORMATION_CLASS)
{
    FILE_STANDARD_INFORMATION standard = {};
    standard.EndOfFile.QuadPart = (LONGLONG)fuzzfile_size;
    memcpy(information, &standard, length < sizeof standard ? length : sizeof standard);
    io_status->Status = 0;
    return 0;
}

HMODULE GetModuleHandleA(const char*)
{
    return FUZZ_HANDLE;
}

// The way by which the native file calls above are reached. A further native function needs a line
// here, or its lookup gives null.
void* GetProcAddress(HMODULE, const char* name)
{
    if (strcmp(name, "ZwOpenFile") == 0)
        return (void*)Fuzz_ZwOpenFile;
    if (strcmp(name, "ZwReadFile") == 0)
        return (void*)Fuzz_ZwReadFile;
    if (strcmp(name, "ZwClose") == 0)
        return (void*)Fuzz_ZwClose;
    if (strcmp(name, "ZwQueryInformationFile") == 0)
        return (void*)Fuzz_ZwQueryInformationFile;
    return nullptr;
}

HANDLE CreateEventA(void*, BOOL, BOOL, const char*)
{
    return FUZZ_HANDLE;
}

DWORD WaitForSingleObject(HANDLE, DWORD)
{
    // Reports the event as signalled at once, which fits reads that are finished before they
    // return.
    return 0;
}

BOOL CloseHandle(HANDLE)
{
    return TRUE;
}

// Characters outside ASCII become the default character, as a code page without them gives it.
int WideCharToMultiByte(UINT, DWORD, const wchar_t* wide, int, char* narrow, int narrow_size, const char*, BOOL*)
{
    // The length argument is ignored, so the wide text must end in a zero. The result counts the
    // terminator: "app" gives 4, and a buffer of 3 gives 0 because no room is left for it.
    int i = 0;
    for (; i < narrow_size && wide[i]; i++)
        narrow[i] = wide[i] < 0x80 ? (char)wide[i] : '?';
    if (i == narrow_size)
        return 0;
    narrow[i] = 0;
    return i + 1;
}

// The console of the program's starter: the host's runs have none to write to.
void Console_Write(bool, const char*)
{
}

// The host has no dbghelp to undecorate a name of MSVC: the name stays as the log gives it, as it
// does where the library is missing.
bool DbgHelp_Undecorate(const char*, char*, int)
{
    return false;
}

// The first button, Yes: the map is skipped and the run goes on.
int XMessageBox(HWND, const char*, const char*, UINT)
{
    return 6;
}

static void FuzzLog_Append(const char* format, va_list arguments)
{
    // A longer message is cut to 4095 characters and its terminator.
    char text[4096];
    vsnprintf(text, sizeof text, format, arguments);
    // A full log drops further text, so an input that causes endless messages cannot use up the
    // memory.
    if (fuzzlog_text.size() < FUZZLOG_TEXT_MAX)
        fuzzlog_text += text;
}

void LogFile_Open()
{
    fuzzlog_text.clear();
}

// Takes the text as it is, without formatting, so a percent sign in it is harmless.
void LogFile_Print(const char* text)
{
    if (fuzzlog_text.size() < FUZZLOG_TEXT_MAX)
        fuzzlog_text += text;
}

void LogFile_Printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    FuzzLog_Append(format, arguments);
    va_end(arguments);
}

void LogFile_Warning(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    FuzzLog_Append(format, arguments);
    va_end(arguments);
}

[[noreturn]] void LogFile_ErrorExit(const char* text)
{
    // Throwing keeps the promise of noreturn: control never comes back to the caller.
    throw FuzzFatal{text};
}

[[noreturn]] void FatalError(const char* format, ...)
{
    char text[4096];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // The text is copied into the exception, since the local buffer is gone once the stack
    // unwinds.
    throw FuzzFatal{text};
}

void AssertCheck(bool condition, const char* condition_text, const char* unit, int line)
{
    // A condition that holds costs nothing more; the message is built only on failure.
    if (!condition)
        throw FuzzFatal{std::string("Assertion failed: ") + condition_text + ", file " + unit + ", line " +
                        std::to_string(line)};
}
