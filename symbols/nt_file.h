// A line reader on the native file interface of the NT family (the Zw functions of NTDLL), for
// map files opened by their native object path. It reads ahead a window of the file at a time and
// serves the lines from it, so that a map of hundreds of thousands of lines costs a few hundred
// reads rather than one a line.
#pragma once

#include <windows.h>
#include <stdint.h>

const uint32_t NTFILE_STATUS_SUCCESS = 0x00000000;
const uint32_t NTFILE_STATUS_PENDING = 0x00000103;
const uint32_t NTFILE_STATUS_BUFFER_OVERFLOW = 0x80000005;
const uint32_t NTFILE_STATUS_UNSUCCESSFUL = 0xC0000001;
const uint32_t NTFILE_STATUS_END_OF_FILE = 0xC0000011;
const uint32_t NTFILE_STATUS_INSUFFICIENT_RESOURCES = 0xC000009A;
const uint32_t NTFILE_STATUS_PROCEDURE_NOT_FOUND = 0xC000007A;
// Both severity bits: an error. Any severity bit: not a success.
const uint32_t NTFILE_SEVERITY_ERROR = 0xC0000000;

const int NTFILE_LINE_MAX = 1024;                  // the largest capacity GetS accepts
const int NTFILE_BUFFER_MAX = NTFILE_LINE_MAX + 2;  // the longest line and its CR LF
const uint32_t NTFILE_WINDOW_MAX = 262144;         // bytes of the file read ahead at a time
// The bytes a reader opened from now on reads ahead at a time: NTFILE_WINDOW_MAX, or fewer (down
// to NTFILE_BUFFER_MAX) where a test moves the windows' edges through the lines.
extern uint32_t ntfile_window_bytes;

// Looks up the four native functions once, at start-up; false when NTDLL is not loaded.
bool NtFile_Init();

class CNtFile {
public:
    uint64_t file_size;
    HANDLE handle;
    uint64_t position;
    HANDLE read_event;  // signalled when a read that answered "pending" has completed
    // The bytes of the file from window_start on, window_length of them; window_at_end when the
    // read that gave them reached the end of the file.
    char* window;
    uint32_t window_max;  // ntfile_window_bytes when the file was opened
    uint64_t window_start;
    uint32_t window_length;
    bool window_at_end;

    CNtFile();
    ~CNtFile();
    CNtFile(const CNtFile&) = delete;
    CNtFile& operator=(const CNtFile&) = delete;

    uint32_t Open(const wchar_t* path);
    // One positional read; `available` is the number of bytes it gave.
    uint32_t Read(uint64_t offset, void* destination, uint32_t length, uint64_t* available);
    uint32_t GetS(char* destination, int capacity, uint8_t* end_of_file);
    // Moves past the line at `position` however long it is, as GetS would have if it had fit.
    uint32_t SkipLine(uint8_t* end_of_file);
    bool Close();

private:
    uint32_t Fetch(const char** bytes, uint32_t* available);
    uint32_t FetchLine(const char** bytes, uint32_t* available, uint8_t* end_of_file);
    uint32_t Fill();
    uint32_t SkipLineEnd(char end);
};
