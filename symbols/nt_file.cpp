// A line reader on the native file interface of the NT family (the Zw functions of NTDLL), for
// map files opened by their native object path.
#include "symbols/nt_file.h"

#include <winternl.h>

typedef NTSTATUS(NTAPI* NtFileOpenFunction)(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                            PIO_STATUS_BLOCK io_status, ULONG share_access, ULONG open_options);
typedef NTSTATUS(NTAPI* NtFileReadFunction)(HANDLE handle, HANDLE event, PIO_APC_ROUTINE apc_routine,
                                            PVOID apc_context, PIO_STATUS_BLOCK io_status, PVOID buffer,
                                            ULONG length, PLARGE_INTEGER byte_offset, PULONG key);
typedef NTSTATUS(NTAPI* NtFileCloseFunction)(HANDLE handle);
typedef NTSTATUS(NTAPI* NtFileQueryFunction)(HANDLE handle, PIO_STATUS_BLOCK io_status, PVOID information,
                                             ULONG length, FILE_INFORMATION_CLASS information_class);

static NtFileOpenFunction ntfile_zw_open_file = nullptr;
static NtFileReadFunction ntfile_zw_read_file = nullptr;
static NtFileCloseFunction ntfile_zw_close = nullptr;
static NtFileQueryFunction ntfile_zw_query_information_file = nullptr;

static const ACCESS_MASK NTFILE_FILE_READ_DATA = 0x00000001;
static const ULONG NTFILE_SHARE_READ_WRITE = 0x00000003;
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

CNtFile::CNtFile() : file_size(0), handle(nullptr), position(0), buffer{}, read_event(nullptr) {}

CNtFile::~CNtFile()
{
    Close();
}

// The handle is opened for reading data only, which does not include the right to wait on it:
// a read that is still pending is waited for on an event of the reader's own instead.
uint32_t CNtFile::Open(const wchar_t* path)
{
    Close();
    if (!ntfile_zw_open_file || !ntfile_zw_read_file || !ntfile_zw_close || !ntfile_zw_query_information_file)
        return NTFILE_STATUS_PROCEDURE_NOT_FOUND;
    read_event = CreateEventA(NULL, TRUE, FALSE, NULL);
    if (!read_event)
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
    uint32_t status = (uint32_t)ntfile_zw_open_file(&handle, NTFILE_FILE_READ_DATA, &attributes, &io_status,
                                                    NTFILE_SHARE_READ_WRITE, NTFILE_NON_DIRECTORY_FILE);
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
    if (available) {
        uint64_t left = offset < file_size ? file_size - offset : 0;
        *available = left < length ? left : length;
    }
    return status;
}

// Copies the line at `position` without its terminator (LF, CR, CR LF or a zero byte); `position`
// moves only when the whole line fit, so a refused line gives the same answer again.
uint32_t CNtFile::GetS(char* destination, int capacity, uint8_t* end_of_file)
{
    if (capacity > NTFILE_LINE_MAX)
        return NTFILE_STATUS_UNSUCCESSFUL;
    uint64_t available = 0;
    uint32_t status = Read(position, buffer, NTFILE_BUFFER_MAX, &available);
    if (status == NTFILE_STATUS_END_OF_FILE)
        *end_of_file = 1;
    if (status & NTFILE_SEVERITY_ERROR)
        return status;
    int i = 0;
    uint32_t j = 0;
    for (;;) {
        if (i >= capacity)
            return NTFILE_STATUS_BUFFER_OVERFLOW;
        if (j >= available)
            break;
        char byte = buffer[j++];
        if (byte == '\n' || byte == 0)
            break;
        if (byte == '\r') {
            if (j < available && buffer[j] == '\n')
                j++;
            break;
        }
        destination[i++] = byte;
    }
    destination[i] = 0;
    position += j;
    return status;
}

// Block by block to the first byte that ends a line for GetS, or to the end of the file.
uint32_t CNtFile::SkipLine(uint8_t* end_of_file)
{
    for (;;) {
        uint64_t available = 0;
        uint32_t status = Read(position, buffer, NTFILE_BUFFER_MAX, &available);
        if (status == NTFILE_STATUS_END_OF_FILE)
            *end_of_file = 1;
        if (status & NTFILE_SEVERITY_ERROR)
            return status;
        uint32_t j = 0;
        while (j < available && buffer[j] != '\n' && buffer[j] != '\r' && buffer[j] != 0)
            j++;
        position += j;
        if (j < available)
            return SkipLineEnd(buffer[j]);
        // The file ends inside the line: the next read reports its end.
        if (position >= file_size)
            return status;
    }
}

// A CR may be the last byte of a block, its LF the first of the next.
uint32_t CNtFile::SkipLineEnd(char end)
{
    position++;
    char next = 0;
    uint64_t available = 0;
    if (end == '\r' && Read(position, &next, 1, &available) == NTFILE_STATUS_SUCCESS && available == 1 && next == '\n')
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
    return true;
}
