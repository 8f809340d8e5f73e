// The native line reader (nt_file.h).
#include "symbols/nt_file.h"

#include <winternl.h>
#include <stdlib.h>

typedef NTSTATUS(NTAPI* NtFileOpenFunction)(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                            PIO_STATUS_BLOCK io_status, ULONG share_access, ULONG open_options);
typedef NTSTATUS(NTAPI* NtFileReadFunction)(HANDLE handle, HANDLE event, PIO_APC_ROUTINE apc_routine,
                                            PVOID apc_context, PIO_STATUS_BLOCK io_status, PVOID buffer,
                                            ULONG length, PLARGE_INTEGER byte_offset, PULONG key);
typedef NTSTATUS(NTAPI* NtFileCloseFunction)(HANDLE handle);
typedef NTSTATUS(NTAPI* NtFileQueryFunction)(HANDLE handle, PIO_STATUS_BLOCK io_status, PVOID information,
                                             ULONG length, FILE_INFORMATION_CLASS information_class);

uint32_t ntfile_window_bytes = NTFILE_WINDOW_MAX;

static NtFileOpenFunction ntfile_zw_open_file = nullptr;
static NtFileReadFunction ntfile_zw_read_file = nullptr;
static NtFileCloseFunction ntfile_zw_close = nullptr;
static NtFileQueryFunction ntfile_zw_query_information_file = nullptr;

static const ACCESS_MASK NTFILE_FILE_READ_DATA = 0x00000001;
static const ACCESS_MASK NTFILE_SYNCHRONIZE = 0x00100000;
static const ULONG NTFILE_SHARE_READ_WRITE = 0x00000003;
static const ULONG NTFILE_SYNCHRONOUS_IO_NONALERT = 0x00000020;
static const ULONG NTFILE_NON_DIRECTORY_FILE = 0x00000040;
static const int NTFILE_STANDARD_INFORMATION_CLASS = 5;

bool NtFile_Init()
{
    HMODULE ntdll = GetModuleHandleA("NTDLL");
    if (!ntdll)
        return false;
    ntfile_zw_open_file = (NtFileOpenFunction)(void*)GetProcAddress(ntdll, "ZwOpenFile");
    ntfile_zw_read_file = (NtFileReadFunction)(void*)GetProcAddress(ntdll, "ZwReadFile");
    ntfile_zw_close = (NtFileCloseFunction)(void*)GetProcAddress(ntdll, "ZwClose");
    ntfile_zw_query_information_file =
        (NtFileQueryFunction)(void*)GetProcAddress(ntdll, "ZwQueryInformationFile");
    return true;
}

static bool NtFile_IsError(uint32_t status)
{
    return (status & NTFILE_SEVERITY_ERROR) == NTFILE_SEVERITY_ERROR;
}

CNtFile::CNtFile()
    : file_size(0), handle(nullptr), position(0), read_event(nullptr), window(nullptr), window_max(0), window_start(0),
      window_length(0), window_at_end(false)
{
}

CNtFile::~CNtFile()
{
    Close();
}

// The handle is opened for reading data, and for synchronous reads: on a handle without them
// Wine answers every read of a window "pending" and completes it through its server, which made
// a big map's reads take half as long again. A read that is pending all the same is waited for
// on an event of the reader's own.
uint32_t CNtFile::Open(const wchar_t* path)
{
    Close();
    if (!ntfile_zw_open_file || !ntfile_zw_read_file || !ntfile_zw_close || !ntfile_zw_query_information_file)
        return NTFILE_STATUS_PROCEDURE_NOT_FOUND;
    read_event = CreateEventA(NULL, TRUE, FALSE, NULL);
    window_max = ntfile_window_bytes < NTFILE_BUFFER_MAX   ? NTFILE_BUFFER_MAX
                 : ntfile_window_bytes > NTFILE_WINDOW_MAX ? NTFILE_WINDOW_MAX
                                                           : ntfile_window_bytes;
    window = (char*)malloc(window_max);
    if (!read_event || !window)
        return NTFILE_STATUS_INSUFFICIENT_RESOURCES;
    UNICODE_STRING name;
    USHORT bytes = (USHORT)(wcsnlen(path, 0x7FFF) * sizeof(wchar_t));
    name.Length = bytes;
    name.MaximumLength = bytes;
    name.Buffer = (PWSTR)path;
    OBJECT_ATTRIBUTES attributes = {};
    attributes.Length = sizeof attributes;
    attributes.ObjectName = &name;
    IO_STATUS_BLOCK io_status = {};
    uint32_t status = (uint32_t)ntfile_zw_open_file(&handle, NTFILE_FILE_READ_DATA | NTFILE_SYNCHRONIZE, &attributes,
                                                    &io_status, NTFILE_SHARE_READ_WRITE,
                                                    NTFILE_NON_DIRECTORY_FILE | NTFILE_SYNCHRONOUS_IO_NONALERT);
    file_size = 0;
    if (NtFile_IsError(status)) {
        handle = nullptr;
    } else {
        FILE_STANDARD_INFORMATION standard = {};
        ntfile_zw_query_information_file(handle, &io_status, &standard, sizeof standard,
                                         (FILE_INFORMATION_CLASS)NTFILE_STANDARD_INFORMATION_CLASS);
        file_size = (uint64_t)standard.EndOfFile.QuadPart;
    }
    position = 0;
    return status;
}

uint32_t CNtFile::Read(uint64_t offset, void* destination, uint32_t length, uint64_t* available)
{
    IO_STATUS_BLOCK io_status = {};
    LARGE_INTEGER byte_offset;
    byte_offset.QuadPart = (LONGLONG)offset;
    uint32_t status = (uint32_t)ntfile_zw_read_file(handle, read_event, nullptr, nullptr, &io_status, destination,
                                                    length, &byte_offset, nullptr);
    if (status == NTFILE_STATUS_PENDING) {
        // The status block and the destination belong to the request until it completes.
        WaitForSingleObject(read_event, INFINITE);
        status = (uint32_t)io_status.Status;
    }
    // A failed read leaves the status block's count as it was set here, at none.
    if (available)
        *available = io_status.Information < length ? io_status.Information : length;
    return status;
}

// Reads the window anew from `position`. A window that cannot be read whole, where a part of the
// file past the line is locked by another program, must not fail a line that one line's read
// would have given: that read is made on its own. A read that gives nothing is the end of the
// file, whatever its status, so that every line read moves the position on.
uint32_t CNtFile::Fill()
{
    uint32_t length = window_max;
    uint64_t got = 0;
    uint32_t status = Read(position, window, length, &got);
    if (NtFile_IsError(status) && status != NTFILE_STATUS_END_OF_FILE) {
        length = NTFILE_BUFFER_MAX;
        status = Read(position, window, length, &got);
    }
    if (status == NTFILE_STATUS_SUCCESS && got == 0)
        status = NTFILE_STATUS_END_OF_FILE;
    window_start = position;
    window_length = NtFile_IsError(status) ? 0 : (uint32_t)got;
    window_at_end = !NtFile_IsError(status) && (got < length || position + got >= file_size);
    return status;
}

// The bytes from `position` on: at least the longest line with its line end, or what is left of
// the file. A position at the end of the window's read is read again, so that the end of the
// file is answered by the file system as before.
uint32_t CNtFile::Fetch(const char** bytes, uint32_t* available)
{
    uint64_t window_end = window_start + window_length;
    bool inside = position >= window_start &&
                  (position + NTFILE_BUFFER_MAX <= window_end || (window_at_end && position < window_end));
    uint32_t status = inside ? NTFILE_STATUS_SUCCESS : Fill();
    *bytes = window + (position - window_start);
    *available = (uint32_t)(window_start + window_length - position);
    return status;
}

// Fetch for a line's reader, which tells the end of the file through end_of_file.
uint32_t CNtFile::FetchLine(const char** bytes, uint32_t* available, uint8_t* end_of_file)
{
    uint32_t status = Fetch(bytes, available);
    if (status == NTFILE_STATUS_END_OF_FILE)
        *end_of_file = 1;
    return status;
}

// The bytes that end a line: LF, CR and zero.
static bool NtFile_EndsLine(char byte)
{
    return byte == '\n' || byte == '\r' || byte == 0;
}

// The length of the line at the start of `bytes`: up to the first byte that ends it, looked for
// within `limit` bytes (the length is `limit` when there is none).
static uint32_t NtFile_LineLength(const char* bytes, uint32_t limit)
{
    uint32_t length = 0;
    while (length < limit && !NtFile_EndsLine(bytes[length]))
        length++;
    return length;
}

// Copies the line at `position` without its terminator (LF, CR, CR LF or a zero byte); `position`
// moves only when the whole line fit, so a refused line gives the same answer again. A line fits
// when it is shorter than the capacity, which leaves room for its terminating zero. The bytes are
// copied as the line's end is looked for, in one pass over them.
uint32_t CNtFile::GetS(char* destination, int capacity, uint8_t* end_of_file)
{
    if (capacity > NTFILE_LINE_MAX)
        return NTFILE_STATUS_UNSUCCESSFUL;
    const char* bytes = nullptr;
    uint32_t available = 0;
    uint32_t status = FetchLine(&bytes, &available, end_of_file);
    if (status & NTFILE_SEVERITY_ERROR)
        return status;
    uint32_t room = capacity > 0 ? (uint32_t)capacity : 0;
    uint32_t limit = available < room ? available : room;
    uint32_t length = 0;
    for (char byte; length < limit && !NtFile_EndsLine(byte = bytes[length]); length++)
        destination[length] = byte;
    if (length >= room)
        return NTFILE_STATUS_BUFFER_OVERFLOW;
    destination[length] = 0;
    uint32_t used = length;
    if (used < available && bytes[used++] == '\r' && used < available && bytes[used] == '\n')
        used++;
    position += used;
    return status;
}

// Window by window to the first byte that ends a line for GetS, or to the end of the file.
uint32_t CNtFile::SkipLine(uint8_t* end_of_file)
{
    for (;;) {
        const char* bytes = nullptr;
        uint32_t available = 0;
        uint32_t status = FetchLine(&bytes, &available, end_of_file);
        if (status & NTFILE_SEVERITY_ERROR)
            return status;
        uint32_t j = NtFile_LineLength(bytes, available);
        position += j;
        if (j < available)
            return SkipLineEnd(bytes[j]);
        // The file ends inside the line: the next read reports its end.
        if (window_at_end)
            return status;
    }
}

// A CR may be the last byte of a window, its LF the first of the next.
uint32_t CNtFile::SkipLineEnd(char end)
{
    position++;
    const char* bytes = nullptr;
    uint32_t available = 0;
    if (end == '\r' && Fetch(&bytes, &available) == NTFILE_STATUS_SUCCESS && available >= 1 && bytes[0] == '\n')
        position++;
    return NTFILE_STATUS_SUCCESS;
}

bool CNtFile::Close()
{
    if (handle)
        ntfile_zw_close(handle);
    handle = nullptr;
    if (read_event)
        CloseHandle(read_event);
    read_event = nullptr;
    free(window);
    window = nullptr;
    window_start = 0;
    window_length = 0;
    window_at_end = false;
    return true;
}
