// The functions of one module and the map loader (map_file.h).
#include "symbols/map_file.h"

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>

#include "base/bounded_copy.h"
#include "base/log_file.h"
#include "base/settings.h"
#include "platform/XMessageBox.h"
#include "symbols/map_line.h"
#include "symbols/nt_file.h"

bool skip_all_not_found = false;
bool skip_all_not_suitable = false;
bool skip_all_broken = false;

static const char MAPFILE_POOL_ERROR[] = "***** Memory allocation error in 'CMapFile::StoreFunction () *****'\n";
static const char MAPFILE_LIST_ERROR[] =
    "***** Memory allocation error in 'CMapFile::StoreFunctionParameters () *****'\n";
// The largest block this 32-bit program may ask for; a bigger request is an allocation failure.
static const size_t MAPFILE_BLOCK_LIMIT = 0x7FFFFFFF;

CMapFile::CMapFile()
    : map_path{}, module_name{}, map_time_stamp(0), lists{}, sections(nullptr), sections_num(0),
      names_pool(nullptr), names_pool_size(0), names_pool_used(0)
{
}

bool CMapFile::Init(const wchar_t* image_path, const char* name, const SectionInfo* section_table,
                    uint32_t section_count)
{
    AssertCheck(section_count <= (uint32_t)SECTIONS_MAX, "section_count <= SECTIONS_MAX", "map_file", __LINE__);
    StrCopyBounded(module_name, name, MAPFILE_MODULE_NAME_MAX);
    if (!WStrCopyBounded(map_path, image_path, sizeof map_path))
        FatalError("'CMapFile::Init ()' :  can't copy file path");
    wchar_t* dot = wcsrchr(map_path, L'.');
    if (!dot)
        FatalError("'CMapFile::Init ()' :  can't find extension");
    int room_bytes = (int)((map_path + MAPFILE_PATH_MAX - (dot + 1)) * sizeof(wchar_t));
    if (!WStrCopyBounded(dot + 1, L"map", room_bytes))
        FatalError("'CMapFile::Init ()' :  can't append extension");
    sections = section_table;
    sections_num = section_count;
    return true;
}

// The size a block grows to from `size` so that it holds `wanted`: by whole steps, and by half its
// size at least, so that the copies its moves make add up to a small multiple of its final size
// however many functions a map has.
static uint64_t MapFile_GrownSize(uint64_t size, uint64_t wanted, uint64_t step)
{
    uint64_t target = size + size / 2 > wanted ? size + size / 2 : wanted;
    return size + (target - size + step - 1) / step * step;
}

// A block of `new_bytes` that holds the first `kept_bytes` of the old one, which is freed; none when
// there is no room for it, the old one then left as it was. Wine's heap grows a block by copying
// it a byte at a time; a new block and one copy of the C library's are several times faster.
static void* MapFile_GrowBlock(void* block, size_t kept_bytes, uint64_t new_bytes)
{
    void* grown = new_bytes <= MAPFILE_BLOCK_LIMIT ? malloc((size_t)new_bytes) : nullptr;
    if (!grown)
        return nullptr;
    if (block)
        memcpy(grown, block, kept_bytes);
    free(block);
    return grown;
}

// The entries keep positions in the pool, not pointers, so a move of the block leaves them valid.
// A pool made smaller is shrunk where it lies.
static bool MapFile_ResizePool(CMapFile* map, uint64_t new_size)
{
    char* moved = new_size < (uint64_t)map->names_pool_size
                      ? (char*)realloc(map->names_pool, (size_t)new_size)
                      : (char*)MapFile_GrowBlock(map->names_pool, (size_t)map->names_pool_used, new_size);
    if (!moved)
        return false;
    map->names_pool = moved;
    map->names_pool_size = (int32_t)new_size;
    return true;
}

// Grows the pool until it holds `needed` more bytes.
static void MapFile_ReservePool(CMapFile* map, int32_t needed)
{
    if (!map->names_pool && !MapFile_ResizePool(map, MAPFILE_POOL_INITIAL))
        LogFile_ErrorExit(MAPFILE_POOL_ERROR);
    uint64_t wanted = (uint64_t)map->names_pool_used + (uint64_t)needed;
    if (wanted <= (uint64_t)map->names_pool_size)
        return;
    if (!MapFile_ResizePool(map, MapFile_GrownSize((uint64_t)map->names_pool_size, wanted, MAPFILE_POOL_STEP)))
        LogFile_ErrorExit(MAPFILE_POOL_ERROR);
}

// Room for the names of a whole map before it is read, so that the pool does not move while it
// grows: Wine's heap moves a block byte by byte, milliseconds for a few megabytes. The names and
// object names that a map gives come each from a line of its own, so together they never take
// more bytes than its file. A map too large for that room grows the pool as it goes.
static void MapFile_ReserveNames(CMapFile* map, uint64_t file_size)
{
    MapFile_ReservePool(map, 0);
    uint64_t wanted = (uint64_t)map->names_pool_used + file_size;
    if (wanted > (uint64_t)map->names_pool_size)
        MapFile_ResizePool(map, MapFile_GrownSize((uint64_t)map->names_pool_size, wanted, MAPFILE_POOL_STEP));
}

// Gives back what the map's names left of that room, down to the whole steps that hold them.
static void MapFile_TrimPool(CMapFile* map)
{
    if (!map->names_pool || map->names_pool_used <= MAPFILE_POOL_INITIAL)
        return;
    uint64_t steps = ((uint64_t)map->names_pool_used - MAPFILE_POOL_INITIAL + MAPFILE_POOL_STEP - 1) / MAPFILE_POOL_STEP;
    uint64_t trimmed = MAPFILE_POOL_INITIAL + steps * MAPFILE_POOL_STEP;
    if (trimmed < (uint64_t)map->names_pool_size)
        MapFile_ResizePool(map, trimmed);
}

// Appends at most `length_max` characters of the text and a terminator, which the pool has room
// for; returns their position. The characters are copied as the text's end is looked for. A name
// comes from outside (an export table, a map) and goes into the log's lines: a line end or
// another control character would end or cut its line, and becomes "?" as in stacks.txt.
static int32_t MapFile_PoolAppend(CMapFile* map, const char* text, size_t length_max)
{
    int32_t position = map->names_pool_used;
    char* to = map->names_pool + position;
    size_t length = 0;
    for (; length < length_max && text[length] != 0; length++)
        to[length] = (unsigned char)text[length] < 0x20 ? '?' : text[length];
    to[length] = 0;
    map->names_pool_used += (int32_t)(length + 1);
    return position;
}

// A function's entry, its names put in the pool. A name too long for an entry is cut to fit
// rather than dropped: its function still gets its hits, under the first characters of its name.
static MapFileFunctionInfo MapFile_NewEntry(CMapFile* map, int section_index, uint32_t offset, int function_type,
                                            const char* name, const char* obj_name)
{
    AssertCheck(section_index >= 0 && (uint32_t)section_index < map->sections_num,
                "section_index >= 0 && section_index < sections_num", "map_file", __LINE__);
    // Room for the longest names an entry keeps, so that they need not be measured first.
    MapFile_ReservePool(map, (MAPFILE_NAME_MAX - 1) + (MAPFILE_OBJ_NAME_MAX - 1));
    MapFileFunctionInfo entry;
    entry.offset_begin = offset;
    entry.function_type = function_type;
    entry.function_name = MapFile_PoolAppend(map, name, MAPFILE_NAME_MAX - 2);
    entry.obj_name = MapFile_PoolAppend(map, obj_name, MAPFILE_OBJ_NAME_MAX - 2);
    entry.section_index = section_index;
    entry.image_offset = map->sections[section_index].start + offset;
    return entry;
}

bool CMapFile::StoreFunction(int section_index, uint32_t offset, int function_type, const char* name,
                             const char* obj_name)
{
    MapFileFunctionInfo entry = MapFile_NewEntry(this, section_index, offset, function_type, name, obj_name);
    return StoreFunctionParameters(section_index, &entry);
}

// Makes room for `infos_max` entries; every slot that has never held an entry is marked free.
static void MapFile_ResizeList(MapFileSectionList* list, int32_t old_max)
{
    uint64_t bytes = (uint64_t)list->infos_max * sizeof(MapFileFunctionInfo);
    MapFileFunctionInfo* grown = nullptr;
    if (list->infos_max > 0)
        grown = (MapFileFunctionInfo*)MapFile_GrowBlock(list->map_file_function_infos,
                                                        (size_t)old_max * sizeof(MapFileFunctionInfo), bytes);
    if (!grown)
        LogFile_ErrorExit(MAPFILE_LIST_ERROR);
    list->map_file_function_infos = grown;
    for (int32_t i = old_max; i < list->infos_max; i++) {
        grown[i] = MapFileFunctionInfo();
        grown[i].offset_begin = MAPFILE_FREE_SLOT;
    }
}

// Takes the slot behind the list's last entry and returns its index. A list always keeps a free
// slot behind its entries, so when the new entry takes the last one the list grows.
static int32_t MapFile_NewSlot(MapFileSectionList* list)
{
    if (!list->map_file_function_infos) {
        list->infos_max = MAPFILE_LIST_STEP;
        MapFile_ResizeList(list, 0);
    }
    int32_t slot = list->infos_num++;
    if (list->infos_num >= list->infos_max) {
        int32_t old_max = list->infos_max;
        uint64_t grown = MapFile_GrownSize((uint64_t)old_max, (uint64_t)old_max + 1, MAPFILE_LIST_STEP);
        list->infos_max = grown <= INT32_MAX ? (int32_t)grown : 0;
        MapFile_ResizeList(list, old_max);
    }
    return slot;
}

// Index of the first of the first `count` entries whose offset is above `offset`, or `count`.
static int32_t MapFile_UpperBound(const MapFileFunctionInfo* infos, int32_t count, uint32_t offset)
{
    int32_t low = 0;
    int32_t high = count;
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        if (infos[middle].offset_begin > offset)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// The new entry goes behind every entry with the same offset, so of equal offsets the later one
// is found.
bool CMapFile::StoreFunctionParameters(int section_index, const MapFileFunctionInfo* entry)
{
    AssertCheck(section_index >= 0 && section_index < SECTIONS_MAX, "section_index >= 0 && section_index < SECTIONS_MAX",
                "map_file", __LINE__);
    MapFileSectionList* list = &lists[section_index];
    int32_t used = MapFile_NewSlot(list);
    MapFileFunctionInfo* infos = list->map_file_function_infos;
    int32_t place = MapFile_UpperBound(infos, used, entry->offset_begin);
    memmove(infos + place + 1, infos + place, (size_t)(used - place) * sizeof(MapFileFunctionInfo));
    infos[place] = *entry;
    return true;
}

// The loader's way of storing: each function goes behind the last entry of its list as it comes,
// and MapFile_OrderLists sorts the lists once the map has been read. The publics come sorted and
// so do the static functions, but these fall among the publics, where putting each in its place
// at once would move most of its list every time.
static void MapFile_AppendFunction(CMapFile* map, int section_index, uint32_t offset, int function_type,
                                   const char* name, const char* obj_name)
{
    MapFileFunctionInfo entry = MapFile_NewEntry(map, section_index, offset, function_type, name, obj_name);
    MapFileSectionList* list = &map->lists[section_index];
    int32_t slot = MapFile_NewSlot(list);
    list->map_file_function_infos[slot] = entry;
}

// Index of the end of the run of ascending offsets that begins at `first`.
static int32_t MapFile_RunEnd(const MapFileFunctionInfo* infos, int32_t first, int32_t count)
{
    int32_t end = first + 1;
    while (end < count && infos[end - 1].offset_begin <= infos[end].offset_begin)
        end++;
    return end;
}

static bool MapFile_OffsetBelow(const MapFileFunctionInfo& a, const MapFileFunctionInfo& b)
{
    return a.offset_begin < b.offset_begin;
}

// Merges neighbouring runs of ascending offsets, pass by pass, until one run is left. A merge keeps
// equal offsets in the order they were stored, so the list ends as putting each entry in its place
// as it came would have left it; the publics and the static functions make two runs, one merge.
static void MapFile_OrderList(MapFileSectionList* list)
{
    MapFileFunctionInfo* infos = list->map_file_function_infos;
    for (bool merged = true; merged;) {
        merged = false;
        for (int32_t first = 0; first < list->infos_num;) {
            int32_t middle = MapFile_RunEnd(infos, first, list->infos_num);
            if (middle == list->infos_num)
                break;
            int32_t last = MapFile_RunEnd(infos, middle, list->infos_num);
            std::inplace_merge(infos + first, infos + middle, infos + last, MapFile_OffsetBelow);
            merged = true;
            first = last;
        }
    }
}

static void MapFile_OrderLists(CMapFile* map)
{
    for (MapFileSectionList& list : map->lists)
        MapFile_OrderList(&list);
}

int CMapFile::GetFunctionType(char* name)
{
    int type = FUNCTION_TYPE__OTHER;
    if (name[0] == '?')
        type = FUNCTION_TYPE__CPP;
    else if (name[0] == '_')
        type = FUNCTION_TYPE__C;
    const char* rest = type == FUNCTION_TYPE__OTHER ? name : name + 1;
    // A forward copy within one buffer: each character is read before its place is written.
    size_t length = 0;
    for (; length < MAPFILE_SCAN_NAME_MAX - 2 && rest[length] != 0; length++)
        name[length] = rest[length];
    name[length] = 0;
    return type;
}

bool CMapFile::FindFunction(MapFileFunctionInfo** entry, int section_index, uint32_t section_offset)
{
    AssertCheck(section_index >= 0 && section_index < SECTIONS_MAX, "section_index >= 0 && section_index < SECTIONS_MAX",
                "map_file", __LINE__);
    const MapFileSectionList* list = &lists[section_index];
    int32_t above = MapFile_UpperBound(list->map_file_function_infos, list->infos_num, section_offset);
    // At the start: the offset lies before every function. At the end: at or past the end of the
    // section, whose end entry is never the answer.
    if (above == 0 || above == list->infos_num)
        return false;
    *entry = &list->map_file_function_infos[above - 1];
    // Past the end of a function whose extent the debug information knows.
    return (*entry)->function_type != FUNCTION_TYPE__SECTION_END;
}

void CMapFile::GetFunctionTypeString(char* string_type, int function_type)
{
    AssertCheck(string_type != nullptr, "!! string_type", "map_file", __LINE__);
    static const char* const texts[] = {nullptr, "(?)", "(C)", "(C++)"};
    if (function_type >= FUNCTION_TYPE__OTHER && function_type <= FUNCTION_TYPE__CPP) {
        strcpy(string_type, texts[function_type]);
        return;
    }
    strcpy(string_type, "(-error-)");
    FatalError("CMapFile::GetFunctionTypeString () :  function C type is %d", function_type);
}

void CMapFile::Free()
{
    for (MapFileSectionList& list : lists) {
        free(list.map_file_function_infos);
        list = MapFileSectionList();
    }
    free(names_pool);
    names_pool = nullptr;
    names_pool_size = 0;
    names_pool_used = 0;
}

// The loader: one pass over the map file, from its first line through the publics to the line
// that names the entry point, then the static functions after it. A map that is missing, belongs
// to another build or cannot be read leads to a question whether to skip it.

static const uint32_t MAPFILE_STATUS_OBJECT_NAME_NOT_FOUND = 0xC0000034;
static const uint32_t MAPFILE_STATUS_NO_SUCH_FILE = 0xC000000F;
static const int MAPFILE_WORD_MAX = 256;      // a word of the header lines or an object name, terminator included
static const int MAPFILE_REASON_MAX = 1024;   // holds the longest reason: two words of 255 characters
static const int MAPFILE_NARROW_PATH_MAX = 4 * MAPFILE_PATH_MAX;  // any code page's bytes per character
static const int MAPFILE_QUESTION_MAX = MAPFILE_NARROW_PATH_MAX + MAPFILE_REASON_MAX + 64;
static const char MAPFILE_ENTRY_POINT[] = " entry point at";
// The native prefix of an object path; the user knows the path without it.
static const char MAPFILE_NATIVE_PREFIX[] = "\\??\\";
// XMessageBox's Yes/No set with its Yes to All button.
static const UINT MAPFILE_QUESTION_STYLE = 0x08000004;
static const int MAPFILE_ANSWER_NO = 7;
static const int MAPFILE_ANSWER_YES_TO_ALL = 19;

bool CMapFile::IsMissing() const
{
    CNtFile file;
    uint32_t status = file.Open(map_path);
    if (status == NTFILE_STATUS_SUCCESS)
        file.Close();
    return status == MAPFILE_STATUS_OBJECT_NAME_NOT_FOUND || status == MAPFILE_STATUS_NO_SUCH_FILE;
}

enum MapFileOutcome { MAPFILE_LOADED, MAPFILE_NOT_FOUND, MAPFILE_NOT_SUITABLE, MAPFILE_BROKEN };

// What one read of the map gave: a line, a line too long for the buffer (passed over to its end),
// or nothing more: the end of the file, or a read that failed.
enum MapFileRead { MAPFILE_READ_LINE, MAPFILE_READ_LONG, MAPFILE_READ_END };

struct MapFileReading {
    CNtFile file;
    uint8_t end_of_file;
    int32_t long_lines;
    bool check_sections;  // the time stamps cannot tell the builds apart
    char line[NTFILE_LINE_MAX];
    char reason[MAPFILE_REASON_MAX];
    char map_path[MAPFILE_NARROW_PATH_MAX];  // narrow, for the log and the question
};

// The end of each section in the map's section table.
struct MapFileSectionEnds {
    uint64_t ends[SECTIONS_MAX];
    bool found;                // the map has a section table
    uint32_t foreign_section;  // a section no image can have, which the map names
    uint64_t foreign_end;
};

static void MapFile_NoteSection(const char* line, MapFileSectionEnds* ends);

// White space as C's scan formats take it.
static bool MapFile_IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Of a line too long for the buffer, the part kept from its start: the section, the offset and
// the first characters of the name, which the lists cut shorter still.
static const uint32_t MAPFILE_LONG_HEAD = 512;

// Whether the second word of the line's first `length` characters ends within them.
static bool MapFile_NameEndsWithin(const char* line, uint32_t length)
{
    uint32_t at = 0;
    for (int word = 0; word < 2; word++) {
        while (at < length && MapFile_IsSpace(line[at]))
            at++;
        while (at < length && !MapFile_IsSpace(line[at]))
            at++;
    }
    return at < length;
}

// The last bytes of the line that ends just before `end`, without its line end, from the first
// blank on: what follows a long name. Empty when they cannot be read or hold no blank.
static uint32_t MapFile_ReadTail(MapFileReading* reading, uint64_t start, uint64_t end, char* tail, uint32_t room)
{
    uint32_t length = end - start < room ? (uint32_t)(end - start) : room;
    uint64_t got = 0;
    if (reading->file.Read(end - length, tail, length, &got) != NTFILE_STATUS_SUCCESS || got != length)
        return 0;
    if (length && tail[length - 1] == '\n')
        length--;
    if (length && (tail[length - 1] == '\r' || tail[length - 1] == 0))
        length--;
    uint32_t blank = 0;
    while (blank < length && !MapFile_IsSpace(tail[blank]))
        blank++;
    if (blank == length)
        return 0;
    memmove(tail, tail + blank, length - blank);
    return length - blank;
}

// A symbol line too long for the buffer is read as its start and its end: the head GetS left in
// the buffer up to the name's first characters, then the address, the flags and the object.
// Where the name ends early in the head, the head alone holds them.
static void MapFile_ShortenLong(MapFileReading* reading, uint64_t start, uint64_t end)
{
    char* line = reading->line;
    if (MapFile_NameEndsWithin(line, MAPFILE_LONG_HEAD)) {
        line[NTFILE_LINE_MAX - 1] = 0;
        return;
    }
    const uint32_t room = NTFILE_LINE_MAX - 1 - MAPFILE_LONG_HEAD;
    uint32_t tail = MapFile_ReadTail(reading, start + MAPFILE_LONG_HEAD, end, line + MAPFILE_LONG_HEAD, room);
    line[tail ? MAPFILE_LONG_HEAD + tail : 0] = 0;
}

// A line that does not fit the buffer costs at most itself: it is read on to its end and kept as
// its start and end (MapFile_ShortenLong). A failed read ends the map as its end does, as a
// broken one.
static MapFileRead MapFile_ReadLine(MapFileReading* reading)
{
    uint64_t start = reading->file.position;
    uint32_t status = reading->file.GetS(reading->line, NTFILE_LINE_MAX, &reading->end_of_file);
    if (status == NTFILE_STATUS_BUFFER_OVERFLOW &&
        reading->file.SkipLine(&reading->end_of_file) == NTFILE_STATUS_SUCCESS) {
        reading->long_lines++;
        MapFile_ShortenLong(reading, start, reading->file.position);
        return MAPFILE_READ_LONG;
    }
    if (reading->end_of_file || status != NTFILE_STATUS_SUCCESS)
        return MAPFILE_READ_END;
    return MAPFILE_READ_LINE;
}

// A header line whose content is used: one too long to read leaves the map unusable.
static bool MapFile_ReadHeaderLine(MapFileReading* reading)
{
    return MapFile_ReadLine(reading) == MAPFILE_READ_LINE;
}

// As many words of the line as the module name has, with what lies between them, from the
// first: link.exe writes a name with blanks whole. Cut at the word buffer's capacity; empty when
// the line has no word.
static void MapFile_FirstWords(const char* line, const char* module_name, char* words)
{
    int words_num = 1;
    for (const char* c = module_name; *c; c++)
        words_num += *c == ' ' && c[1] && c[1] != ' ';
    while (MapFile_IsSpace(*line))
        line++;
    int length = 0;
    for (; line[length] && length < MAPFILE_WORD_MAX - 1; length++) {
        if (MapFile_IsSpace(line[length]) && !MapFile_IsSpace(line[length + 1]) && --words_num == 0)
            break;
        words[length] = line[length];
    }
    while (length > 0 && MapFile_IsSpace(words[length - 1]))
        length--;
    words[length] = 0;
}

static MapFileOutcome MapFile_CheckModuleName(const CMapFile* map, MapFileReading* reading)
{
    if (!MapFile_ReadHeaderLine(reading))
        return MAPFILE_BROKEN;
    char word[MAPFILE_WORD_MAX];
    MapFile_FirstWords(reading->line, map->module_name, word);
    // The words need only begin with the module name.
    if (_strnicmp(word, map->module_name, strlen(map->module_name)) == 0)
        return MAPFILE_LOADED;
    snprintf(reading->reason, MAPFILE_REASON_MAX, "Module name isn't equal.\n(%s != %s)", word, map->module_name);
    return MAPFILE_NOT_SUITABLE;
}

// Line 2 is not used; line 3 carries the time stamp that the image must also carry.
static MapFileOutcome MapFile_CheckTimeStamp(CMapFile* map, MapFileReading* reading, uint32_t image_time_stamp)
{
    if (MapFile_ReadLine(reading) == MAPFILE_READ_END || !MapFile_ReadHeaderLine(reading))
        return MAPFILE_BROKEN;
    char word[MAPFILE_WORD_MAX];
    if (sscanf(reading->line, " Timestamp is %255s", word) != 1) {
        snprintf(reading->reason, MAPFILE_REASON_MAX, "Timestamp string not read.");
        return MAPFILE_BROKEN;
    }
    unsigned int stamp = 0;
    if (sscanf(word, "%8x", &stamp) != 1) {
        snprintf(reading->reason, MAPFILE_REASON_MAX, "Timestamp value (\"%s\") not readed.", word);
        return MAPFILE_BROKEN;
    }
    map->map_time_stamp = stamp;
    reading->check_sections = stamp == 0 && image_time_stamp == 0;
    if (stamp == image_time_stamp)
        return MAPFILE_LOADED;
    LogFile_Printf("----- Time stamp value not equal (%08x(.map) != %08x(image)) in map file \"%s\". -----\n", stamp,
                   image_time_stamp, reading->map_path);
    snprintf(reading->reason, MAPFILE_REASON_MAX, "Timestamp value is not equal (%08x(.map) != %08x(image)).", stamp,
             image_time_stamp);
    return MAPFILE_NOT_SUITABLE;
}

// Passes over the lines up to the one that begins with the words of the heading; false at the end
// of the map. The lines passed over may be the section table's, which `ends` notes when given.
static bool MapFile_FindHeading(MapFileReading* reading, const char* first, const char* second,
                                MapFileSectionEnds* ends)
{
    for (;;) {
        if (MapFile_ReadLine(reading) == MAPFILE_READ_END)
            return false;
        char words[2][MAPFILE_WORD_MAX] = {};
        if (sscanf(reading->line, "%255s %255s", words[0], words[1]) >= 1 && _stricmp(words[0], first) == 0 &&
            (!second || _stricmp(words[1], second) == 0))
            return true;
        if (ends)
            MapFile_NoteSection(reading->line, ends);
    }
}

// A line of the section table, " SSSS:OOOOOOOO LLLLLLLLH name class": one piece of a section, the
// section's length being the end of its last piece.
static void MapFile_NoteSection(const char* line, MapFileSectionEnds* ends)
{
    unsigned int section = 0, offset = 0, length = 0;
    char suffix = 0;
    if (sscanf(line, " %4x:%8x %8x%c", &section, &offset, &length, &suffix) != 4 || suffix != 'H')
        return;
    uint64_t end = (uint64_t)offset + length;
    ends->found = true;
    if (section < 1 || section > (unsigned)SECTIONS_MAX) {
        ends->foreign_section = section;
        ends->foreign_end = end;
        return;
    }
    if (end > ends->ends[section - 1])
        ends->ends[section - 1] = end;
}

// Images linked without a time stamp (reproducible builds) all carry 0: the sections' lengths
// then tell another build's map, the first section whose length differs being the reason.
static MapFileOutcome MapFile_CheckSections(const CMapFile* map, MapFileReading* reading,
                                            const MapFileSectionEnds* ends)
{
    if (!reading->check_sections || !ends->found)
        return MAPFILE_LOADED;
    uint32_t section = ends->foreign_section;
    uint64_t map_end = ends->foreign_end, image_end = 0;
    for (uint32_t ix = 0; !section && ix < (uint32_t)SECTIONS_MAX; ix++) {
        map_end = ends->ends[ix];
        image_end = ix < map->sections_num ? map->sections[ix].size : 0;
        if (map_end && map_end != image_end)
            section = ix + 1;
    }
    if (!section)
        return MAPFILE_LOADED;
    LogFile_Printf("----- Section lengths not equal (section %04x :  %08x(.map) != %08x(image)) in map file \"%s\". -----\n",
                   section, (unsigned)map_end, (unsigned)image_end, reading->map_path);
    snprintf(reading->reason, MAPFILE_REASON_MAX,
             "Time stamps are 0 and section lengths are not equal (section %04x :  %08x(.map) != %08x(image)).",
             section, (unsigned)map_end, (unsigned)image_end);
    return MAPFILE_NOT_SUITABLE;
}

// One symbol line: "SSSS:OOOOOOOO name RRRRRRRR flags object", the section number in hex as the
// linker writes it. Functions are stored; data, absolute symbols (section 0) and sections the
// image does not have are passed over. An offset of all ones would read as a free slot of the
// lists, and no section is that large.
static MapFileOutcome MapFile_ReadSymbol(CMapFile* map, const char* line)
{
    static_assert(MAPLINE_NAME_MAX == MAPFILE_SCAN_NAME_MAX, "the name is read into the buffer GetFunctionType takes");
    MapLineFields fields;
    if (MapLine_Scan(line, &fields) != 5 || fields.section < 1 || fields.section > map->sections_num)
        return MAPFILE_LOADED;
    const char* flags = fields.flags;
    if (flags[0] != ' ' || flags[2] != ' ' || flags[4] != ' ')
        return MAPFILE_BROKEN;
    if (flags[1] != 'f' || fields.offset == MAPFILE_FREE_SLOT)
        return MAPFILE_LOADED;
    int type = CMapFile::GetFunctionType(fields.name);
    MapFile_AppendFunction(map, (int)fields.section - 1, fields.offset, type, fields.name, fields.obj_name);
    return MAPFILE_LOADED;
}

// The publics end at the entry point line. Its words could read as a hexadecimal section number
// ("e"), so it is recognised before the line is scanned as a symbol.
static MapFileOutcome MapFile_ReadPublics(CMapFile* map, MapFileReading* reading)
{
    MapFileSectionEnds ends = {};
    if (!MapFile_FindHeading(reading, "Address", nullptr, &ends))
        return MAPFILE_BROKEN;
    MapFileOutcome sections = MapFile_CheckSections(map, reading, &ends);
    if (sections != MAPFILE_LOADED)
        return sections;
    // A long line read in part that does not read as a symbol is passed over: its end was guessed.
    for (;;) {
        MapFileRead read = MapFile_ReadLine(reading);
        if (read == MAPFILE_READ_END)
            return MAPFILE_BROKEN;
        if (strncmp(reading->line, MAPFILE_ENTRY_POINT, sizeof MAPFILE_ENTRY_POINT - 1) == 0)
            return MAPFILE_LOADED;
        if (MapFile_ReadSymbol(map, reading->line) != MAPFILE_LOADED && read != MAPFILE_READ_LONG)
            return MAPFILE_BROKEN;
    }
}

// The functions that are not public follow the entry point under their own heading, in the
// publics' line format, to the end of the map. A map without them is complete all the same.
static MapFileOutcome MapFile_ReadStatics(CMapFile* map, MapFileReading* reading)
{
    if (!MapFile_FindHeading(reading, "Static", "symbols", nullptr))
        return MAPFILE_LOADED;
    for (MapFileRead read; (read = MapFile_ReadLine(reading)) != MAPFILE_READ_END;) {
        if (MapFile_ReadSymbol(map, reading->line) != MAPFILE_LOADED && read != MAPFILE_READ_LONG)
            return MAPFILE_BROKEN;
    }
    return MAPFILE_LOADED;
}

static MapFileOutcome MapFile_ReadOpened(CMapFile* map, MapFileReading* reading, uint32_t image_time_stamp)
{
    reading->end_of_file = 0;
    MapFileOutcome outcome = MapFile_CheckModuleName(map, reading);
    if (outcome == MAPFILE_LOADED)
        outcome = MapFile_CheckTimeStamp(map, reading, image_time_stamp);
    if (outcome == MAPFILE_LOADED)
        outcome = MapFile_ReadPublics(map, reading);
    if (outcome == MAPFILE_LOADED)
        outcome = MapFile_ReadStatics(map, reading);
    return outcome;
}

// A map that exists but cannot be opened (held by another program, no right to read it) is a
// broken one: it costs its module's names, not the run.
static MapFileOutcome MapFile_Read(CMapFile* map, MapFileReading* reading, uint32_t image_time_stamp)
{
    uint32_t status = reading->file.Open(map->map_path);
    if (status == MAPFILE_STATUS_OBJECT_NAME_NOT_FOUND || status == MAPFILE_STATUS_NO_SUCH_FILE) {
        snprintf(reading->reason, MAPFILE_REASON_MAX, "File not found.");
        return MAPFILE_NOT_FOUND;
    }
    if (status != NTFILE_STATUS_SUCCESS) {
        snprintf(reading->reason, MAPFILE_REASON_MAX, "File can't be opened (status %08x).", status);
        return MAPFILE_BROKEN;
    }
    MapFile_ReserveNames(map, reading->file.file_size);
    MapFileOutcome outcome = MapFile_ReadOpened(map, reading, image_time_stamp);
    if (!reading->file.Close())
        FatalError("'CMapFile::LoadFile ()' :  Close () fail");
    return outcome;
}

// The question names the map as the user knows it, a drive path; the log keeps the system's name.
static const char* MapFile_UserPath(const char* path)
{
    size_t prefix = sizeof MAPFILE_NATIVE_PREFIX - 1;
    return strncmp(path, MAPFILE_NATIVE_PREFIX, prefix) == 0 ? path + prefix : path;
}

static void MapFile_AskAboutFailure(MapFileOutcome outcome, const MapFileReading* reading, bool* abort_flag)
{
    static const char* const templates[] = {nullptr, "\"%s\"\n%s\nSkip not found .map file ?",
                                            "\"%s\"\n%s\nSkip not suitable .map file ?",
                                            "\"%s\"\n%s\nSkip broken .map file ?"};
    bool* const skip_flags[] = {nullptr, &skip_all_not_found, &skip_all_not_suitable, &skip_all_broken};
    // Maps where present: a module without one (a system DLL) is passed over without a word.
    if (*skip_flags[outcome] || (outcome == MAPFILE_NOT_FOUND && settings_maps_where_present))
        return;
    char question[MAPFILE_QUESTION_MAX];
    snprintf(question, sizeof question, templates[outcome], MapFile_UserPath(reading->map_path), reading->reason);
    CMapFile::AskSkip(question, skip_flags[outcome], abort_flag);
}

bool CMapFile::LoadFile(uint32_t image_time_stamp, bool* abort_flag)
{
    MapFileReading reading;
    reading.long_lines = 0;
    reading.check_sections = false;
    reading.reason[0] = 0;
    // Characters the code page lacks become its default character rather than ending the text.
    if (!WideCharToMultiByte(CP_ACP, 0, map_path, -1, reading.map_path, sizeof reading.map_path, NULL, NULL))
        reading.map_path[0] = 0;
    MapFileOutcome outcome = MapFile_Read(this, &reading, image_time_stamp);
    MapFile_OrderLists(this);
    MapFile_TrimPool(this);
    if (reading.long_lines)
        LogFile_Printf("----- %d line(s) longer than %d characters read in part in map file \"%s\". -----\n",
                       reading.long_lines, NTFILE_LINE_MAX - 1, reading.map_path);
    if (outcome == MAPFILE_LOADED)
        LogFile_Printf("Map file read ok.\n");
    else
        MapFile_AskAboutFailure(outcome, &reading, abort_flag);
    return outcome == MAPFILE_LOADED;
}

static int MapFile_QuestionBox(const char* question)
{
    return XMessageBox(NULL, question, NULL, MAPFILE_QUESTION_STYLE);
}

MapFileQuestionBox mapfile_question_box = MapFile_QuestionBox;

// An unattended run answers Yes, which skips the map and loses nothing else, and says so in one
// line of the log.
static int MapFile_UnattendedAnswer(const char* question)
{
    char line[MAPFILE_QUESTION_MAX];
    int length = 0;
    for (const char* c = question; *c && length < MAPFILE_QUESTION_MAX - 1; c++)
        line[length++] = *c == '\n' ? ' ' : *c;
    line[length] = 0;
    LogFile_Printf("----- Unattended, answered Yes :  %s -----\n", line);
    return IDYES;
}

int CMapFile::AskSkip(const char* question, bool* skip_flag, bool* abort_flag)
{
    int answer = settings_unattended ? MapFile_UnattendedAnswer(question) : mapfile_question_box(question);
    if (answer == MAPFILE_ANSWER_NO)
        *abort_flag = true;
    else if (answer == MAPFILE_ANSWER_YES_TO_ALL)
        *skip_flag = true;
    return answer;
}
