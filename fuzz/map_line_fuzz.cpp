// Fuzz target: the map line scanner against the C library's sscanf with the format it stands for,
// on any text of one line.
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>

#include "symbols/map_line.h"

static const char MAPLINE_FORMAT[] = " %x:%8x %1023s %*8x%5c%255s";

// Both start from the same bytes, so that the fields a scan leaves alone compare equal.
static void MapLineFuzz_Fill(MapLineFields* fields)
{
    memset(fields, 0x5a, sizeof *fields);
    fields->name[MAPLINE_NAME_MAX - 1] = 0;
    fields->obj_name[MAPLINE_OBJ_NAME_MAX - 1] = 0;
}

// Whether the section number, the one field without a width, has more than 32 bits of digits.
// There the C libraries differ: the Windows one, which the scanner follows, gives all ones, the
// host's keeps the low 32 bits. Such lines are the unit tests' (map_line_test).
static bool MapLineFuzz_SectionBeyond32Bits(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string::npos)
        return false;
    if (line[at] == '+' || line[at] == '-')
        at++;
    if (line.compare(at, 2, "0x") == 0 || line.compare(at, 2, "0X") == 0)
        at += 2;
    while (at < line.size() && line[at] == '0')
        at++;
    size_t digits = 0;
    while (at + digits < line.size() && isxdigit((unsigned char)line[at + digits]))
        digits++;
    return digits > 8;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A line as the reader gives it: up to 1023 characters, none of them a line end.
    std::string line(reinterpret_cast<const char*>(data), size < 1023 ? size : 1023);
    line = line.substr(0, line.find_first_of(std::string("\r\n\0", 3)));
    if (MapLineFuzz_SectionBeyond32Bits(line))
        return 0;
    MapLineFields scanned, oracle;
    MapLineFuzz_Fill(&scanned);
    MapLineFuzz_Fill(&oracle);
    int count = MapLine_Scan(line.c_str(), &scanned);
    int expected = sscanf(line.c_str(), MAPLINE_FORMAT, &oracle.section, &oracle.offset, oracle.name, oracle.flags,
                          oracle.obj_name);
    if (count != expected)
        __builtin_trap();
    if ((count >= 1 && scanned.section != oracle.section) || (count >= 2 && scanned.offset != oracle.offset) ||
        (count >= 3 && strcmp(scanned.name, oracle.name) != 0) ||
        (count >= 4 && memcmp(scanned.flags, oracle.flags, MAPLINE_FLAGS_LEN) != 0) ||
        (count >= 5 && strcmp(scanned.obj_name, oracle.obj_name) != 0))
        __builtin_trap();
    return 0;
}
