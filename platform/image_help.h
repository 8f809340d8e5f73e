// Image debug information: the headers of a 32-bit x86 PE image read from its file (base, size,
// section table, time stamp), or the name of the file mapped at an address of a process. Stands
// in for the image help library, whose debug-information call gives nothing here.
#pragma once

#include <windows.h>
#include <stdint.h>

const int IMAGEHELP_SECTIONS_MAX = 256;
const int IMAGEHELP_PATH_MAX = 1024;

struct ImageHelpDebugInfo {
    uint32_t image_base;
    uint32_t size_of_image;
    uint32_t time_date_stamp;
    uint32_t number_of_sections;    // as the file header says it, which may exceed what is stored
    uint32_t sections_stored;       // the first min(number_of_sections, IMAGEHELP_SECTIONS_MAX)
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
