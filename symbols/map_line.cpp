// One symbol line of a linker map, read field by field (map_line.h).
#include "symbols/map_line.h"

#include <limits.h>

typedef const unsigned char* MapLineCursor;

// What each byte is to the scan: white space as the C locale's isspace has it (blank, tab, line
// feed, vertical tab, form feed, carriage return; no byte above 127), or a hexadecimal digit and
// its value. One lookup a byte.
struct MapLineClasses {
    bool space[256];
    int8_t hex[256];  // -1: not a digit

    constexpr MapLineClasses() : space{}, hex{}
    {
        for (int c = 0; c < 256; c++) {
            space[c] = c == ' ' || (c >= '\t' && c <= '\r');
            hex[c] = c >= '0' && c <= '9' ? (int8_t)(c - '0')
                     : c >= 'a' && c <= 'f' ? (int8_t)(c - 'a' + 10)
                     : c >= 'A' && c <= 'F' ? (int8_t)(c - 'A' + 10)
                                            : (int8_t)-1;
        }
    }
};

static constexpr MapLineClasses MAPLINE_CLASSES;

static bool MapLine_IsSpace(unsigned char c)
{
    return MAPLINE_CLASSES.space[c];
}

static int MapLine_HexDigit(unsigned char c)
{
    return MAPLINE_CLASSES.hex[c];
}

static MapLineCursor MapLine_SkipSpace(MapLineCursor at)
{
    while (MapLine_IsSpace(*at))
        at++;
    return at;
}

// %x once its white space is skipped: an optional sign, a 0 with an optional x behind it, then
// hexadecimal digits, all within `width` characters (0: no limit). As in the C library, a value
// beyond 32 bits stands at all ones and a minus sign then negates what was read; a sign or an x
// alone reads nothing.
static bool MapLine_Hex(MapLineCursor* at, int width, uint32_t* value)
{
    MapLineCursor p = *at;
    int left = width > 0 ? width : INT_MAX;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        p++;
        left--;
    }
    bool digits = false;
    if (left > 0 && *p == '0') {
        digits = true;
        p++;
        left--;
        if (left > 0 && (*p | 0x20) == 'x') {
            p++;
            left--;
        }
    }
    uint32_t result = 0;
    bool too_large = false;
    for (int digit; left > 0 && (digit = MapLine_HexDigit(*p)) >= 0; p++, left--) {
        digits = true;
        too_large = too_large || result > 0x0FFFFFFF;
        result = result << 4 | (uint32_t)digit;
    }
    if (!digits)
        return false;
    result = too_large ? 0xFFFFFFFF : result;
    *value = negative ? 0u - result : result;
    *at = p;
    return true;
}

// %s once its white space is skipped: at most `capacity` - 1 bytes up to the next white space,
// terminated; false at the end of the line.
static bool MapLine_Word(MapLineCursor* at, char* destination, int capacity)
{
    MapLineCursor p = *at;
    if (*p == 0)
        return false;
    int i = 0;
    while (i < capacity - 1 && *p != 0 && !MapLine_IsSpace(*p))
        destination[i++] = (char)*p++;
    destination[i] = 0;
    *at = p;
    return true;
}

// %Nc, which skips no white space: the next `count` bytes, or as many as the line still has.
static bool MapLine_Bytes(MapLineCursor* at, char* destination, int count)
{
    MapLineCursor p = *at;
    if (*p == 0)
        return false;
    for (int i = 0; i < count && *p != 0; i++)
        destination[i] = (char)*p++;
    *at = p;
    return true;
}

// Each conversion but %c begins with the white space it skips; the count is what had been stored
// when the line ended or stopped fitting the format.
int MapLine_Scan(const char* line, MapLineFields* fields)
{
    MapLineCursor at = MapLine_SkipSpace((MapLineCursor)line);
    if (*at == 0)
        return -1;
    if (!MapLine_Hex(&at, 0, &fields->section))
        return 0;
    if (*at != ':')
        return 1;
    at = MapLine_SkipSpace(at + 1);
    if (!MapLine_Hex(&at, 8, &fields->offset))
        return 1;
    at = MapLine_SkipSpace(at);
    if (!MapLine_Word(&at, fields->name, MAPLINE_NAME_MAX))
        return 2;
    // The Rva+Base address is read and left: the offset in its section is what places a function.
    uint32_t address = 0;
    at = MapLine_SkipSpace(at);
    if (!MapLine_Hex(&at, 8, &address) || !MapLine_Bytes(&at, fields->flags, MAPLINE_FLAGS_LEN))
        return 3;
    at = MapLine_SkipSpace(at);
    if (!MapLine_Word(&at, fields->obj_name, MAPLINE_OBJ_NAME_MAX))
        return 4;
    return 5;
}
