// The reading of one symbol line of a linker map, "SSSS:OOOOOOOO name RRRRRRRR flags object": the
// fields and the count that C's scan format " %x:%8x %1023s %*8x%5c%255s" gives for it, found in
// one pass over the line instead of through the C library's format machinery.
#pragma once

#include <stdint.h>

const int MAPLINE_NAME_MAX = 1024;      // the name with its terminator, as %1023s stores it
const int MAPLINE_FLAGS_LEN = 5;        // the flag column, as %5c stores it: no terminator
const int MAPLINE_OBJ_NAME_MAX = 256;   // the object name with its terminator, as %255s stores it

struct MapLineFields {
    uint32_t section;
    uint32_t offset;
    char name[MAPLINE_NAME_MAX];
    char flags[MAPLINE_FLAGS_LEN];
    char obj_name[MAPLINE_OBJ_NAME_MAX];
};

// Returns what sscanf returns for the format: the number of fields stored (0 to 5), or -1 when the
// line holds nothing but white space. The fields past that number are left as they were, and a
// flag column cut short by the end of the line is stored as far as it goes.
int MapLine_Scan(const char* line, MapLineFields* fields);
