// Image debug information: the headers of a 32-bit x86 PE image read from its file (base, size,
// section table, time stamp), or the name of the file mapped at an address of a process. Stands
// in for the image help library, whose debug-information call gives nothing here.
#pragma once

#include <windows.h>
#include <stdint.h>

const int IMAGEHELP_SECTIONS_MAX = 256;
const int IMAGEHELP_PATH_MAX = 1024;
const int IMAGEHELP_MAPPED_NAME_BYTES = 2048;

// The counted wide string that the virtual-memory query writes, its characters behind it in the
// same buffer.
struct ImageHelpMappedName {
    uint16_t length;          // bytes, terminator not counted
    uint16_t maximum_length;  // bytes
    wchar_t* buffer;
    wchar_t storage[(IMAGEHELP_MAPPED_NAME_BYTES - 8) / 2];
};

typedef LONG(NTAPI* ImageHelpQueryVirtualMemory)(HANDLE process, PVOID base, int info_class, PVOID buffer,
                                                 SIZE_T length, SIZE_T* returned);

// Asks the query for the name of the file that the process has mapped at base, giving it the
// first `length` bytes of `name` (less than all of them, so that a terminator always fits behind
// the answer). True when it answered with a name inside those bytes, which is then terminated.
bool ImageHelp_QueryMappedName(ImageHelpQueryVirtualMemory query, HANDLE process, uint32_t base,
                               ImageHelpMappedName* name, uint32_t length);

struct ImageHelpDebugInfo {
    uint32_t image_base;
    uint32_t size_of_image;
    uint32_t time_date_stamp;
    uint32_t number_of_sections;    // as the file header says it, which may exceed what is stored
    uint32_t sections_stored;       // the first min(number_of_sections, IMAGEHELP_SECTIONS_MAX)
    IMAGE_DATA_DIRECTORY export_directory;  // zero when the image has none
    IMAGE_DATA_DIRECTORY debug_directory;   // zero when the image has none
    IMAGE_SECTION_HEADER sections[IMAGEHELP_SECTIONS_MAX];
    char debug_file_path[IMAGEHELP_PATH_MAX];  // narrow path of the mapped file; empty for a file read
};

// With a file handle: reads the image headers of that file; a base other than 0 is where the image
// was loaded and is reported as its image base instead of the one its headers prefer (process is
// not used). Without a file: answers with the path of the file that process has mapped at base.
// Null when there is no such information; a non-null answer goes back to the unmap call.
ImageHelpDebugInfo* ImageHelp_MapDebugInformation(HANDLE file, HANDLE process, uint32_t base);
void ImageHelp_UnmapDebugInformation(ImageHelpDebugInfo* info);

// The positional header reader itself, into a caller's record; false for anything but a
// well-formed PE32 image of the i386 machine.
bool ImageHelp_ReadHeaders(HANDLE file, ImageHelpDebugInfo* info);

// The file offset of `size` bytes at an RVA, when a section's data in the file holds them all.
bool ImageHelp_FileOffset(const ImageHelpDebugInfo* info, uint32_t rva, uint32_t size, uint64_t* offset);

// A positional read of `length` bytes at `offset`, refused when it would reach past `file_size`.
bool ImageHelp_ReadInside(HANDLE file, uint64_t file_size, uint64_t offset, void* buffer, DWORD length);

// True for a PE image of another kind than 32-bit x86: another machine, or the 64-bit (PE32+)
// format. A file whose headers cannot be read at all is not called foreign.
bool ImageHelp_IsForeignImage(HANDLE file);
