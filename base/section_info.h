// One section of a module image, as the module record, the map lists and the attribution see it.
#pragma once

#include <stdint.h>

const int SECTIONS_MAX = 256;

struct SectionInfo {
    uint32_t start;  // offset of the section from the image base
    uint32_t size;   // size in memory
    uint32_t end;    // start + size
    uint8_t is_executable;
};
