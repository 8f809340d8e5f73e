// Hostile map files made from real linker maps and from the map writer's maps. Each family of
// mutations knows, from the layout of a linker map alone, what loading its cases must give:
// where a mutation lies (the three header lines, the lines before the publics heading, the
// publics, the entry-point line, the lines before the static symbols heading, the static symbols)
// decides the outcome, and the functions that a cut or a lost line takes away are read from the
// seed's own columns.
#include "tests/reliability/inputs/map_corpus.h"

#include <stdio.h>
#include <string.h>
#include <algorithm>

#include "symbols/map_file.h"
#include "tests/reliability/inputs/rel_batch.h"
#include "tests/reliability/inputs/rel_random.h"
#include "tests/support/qb_maps.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_text.h"

enum MapFamily {
    FAM_CUT_LINE,      // the file ends after a line (variant 1: without that line's end)
    FAM_CUT_MID,       // the file ends inside a line
    FAM_LONG_LINE,     // a line of `position` characters at a place of the map (variant)
    FAM_NUL,           // a zero byte inside a line
    FAM_GARBAGE,       // random bytes as lines of their own (variant 1: any byte at all)
    FAM_NOT_A_MAP,     // random bytes for the whole file (variant 1: text)
    FAM_LINE_ENDS,     // every line end of one kind (variant 0 CR, 1 LF, 2 CR LF, 3 zero), or mixed
    FAM_SECTION,       // a public line with the section number of row `variant`
    FAM_OFFSET,        // a public line with the offset of row `variant`
    FAM_NAME,          // a public line with the name of row `variant`
    FAM_OBJECT,        // a public line with an object name of row `variant`
    FAM_FLAGS,         // a public line whose flag column is shape `position`
    FAM_FLAGS_SHORT,   // a public line that ends inside or right after its flag column
    FAM_HEADING,       // the publics heading changed as row `variant` says
    FAM_ENTRY,         // the entry-point line changed as row `variant` says
    FAM_HEADER,        // line 1, 2 or 3 changed as row `variant` says
    FAM_MISSING,       // no map at all
    FAM_STATICS,       // the static symbols heading changed as row `variant` says
    FAM_UNOPENABLE,    // a map that exists but cannot be opened (variant 0 held, 1 a folder)
};

static const char* const MAP_FAMILY_NAMES[] = {
    "cut after line", "cut inside line", "long line", "zero byte in line", "garbage lines", "not a map",
    "line ends", "section number", "offset", "name", "object name", "flag column", "short flag column",
    "heading", "entry point", "header", "missing", "statics heading", "not openable",
};

static const char MAP_STAMP_NOT_READ[] = "Timestamp string not read.";
static const size_t MAP_LINE_MAX = 1023;  // the longest line the loader reads
static const size_t MAP_ENTRY_PREFIX = 15;  // " entry point at"
static const size_t MAP_NAME_KEPT = 998;
static const size_t MAP_OBJ_SCANNED = 255;
static const size_t MAP_OBJ_KEPT = 98;
static const size_t MAP_STATICS_WORDS = 14;  // "Static symbols"
static const char MAP_FLAGS_ALPHABET[] = " fix\t?";
static const uint32_t MAP_FLAG_SHAPES = 6 * 6 * 6 * 6 * 6;

// ---- the seeds

static bool MapCorpus_BeginsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

static std::string MapCorpus_FirstWord(const std::string& line)
{
    char word[256];
    return sscanf(line.c_str(), "%255s", word) == 1 ? std::string(word) : std::string();
}

// The blank-delimited words of a line.
static std::vector<std::string> MapCorpus_Words(const std::string& line)
{
    static const char blanks[] = " \t\v\f";
    std::vector<std::string> words;
    for (size_t at = line.find_first_not_of(blanks); at != std::string::npos; at = line.find_first_not_of(blanks, at)) {
        size_t end = std::min(line.find_first_of(blanks, at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// The heading of the static symbols: its first two words, in any letter case.
static bool MapCorpus_IsStaticsHeading(const std::string& line)
{
    std::vector<std::string> words = MapCorpus_Words(line);
    return words.size() >= 2 && _stricmp(words[0].c_str(), "Static") == 0 && _stricmp(words[1].c_str(), "symbols") == 0;
}

// A word that begins with the module name, letter case aside, passes the loader's first check.
static bool MapCorpus_NameAccepted(const std::string& word, const std::string& module)
{
    return word.size() >= module.size() && _strnicmp(word.c_str(), module.c_str(), module.size()) == 0;
}

// The sections of the module, from the map's own section table ("SSSS:OOOOOOOO LLLLLLLLH"): each
// as large as its parts reach, laid out one after the other.
static void MapCorpus_TakeSections(MapSeed* seed)
{
    std::vector<uint32_t> sizes;
    for (int i = 3; i < seed->heading; i++) {
        unsigned int section = 0, start = 0, length = 0;
        char h = 0;
        if (sscanf(seed->lines[i].c_str(), " %x:%x %x%c", &section, &start, &length, &h) != 4 || h != 'H' ||
            section == 0 || section > (unsigned)SECTIONS_MAX)
            continue;
        if (sizes.size() < section)
            sizes.resize(section, 0);
        sizes[section - 1] = std::max(sizes[section - 1], start + length);
    }
    uint32_t next = 0x1000;
    for (size_t s = 0; s < sizes.size(); s++) {
        seed->sections.push_back({next, sizes[s], next + sizes[s], (uint8_t)(s == 0)});
        next = (next + sizes[s] + 0x1FFF) & ~0xFFFu;
    }
}

// The landmarks every family needs; false for a file that is not a map of the linker's layout.
static bool MapCorpus_Landmarks(MapSeed* seed)
{
    const std::vector<std::string>& lines = seed->lines;
    seed->heading = seed->entry = -1;
    for (int i = 3; i < (int)lines.size() && seed->entry < 0; i++) {
        if (seed->heading < 0 && _stricmp(MapCorpus_FirstWord(lines[i]).c_str(), "Address") == 0)
            seed->heading = i;
        else if (seed->heading >= 0 && MapCorpus_BeginsWith(lines[i], " entry point at"))
            seed->entry = i;
    }
    if (lines.size() < 4 || !lines[1].empty() || seed->entry < 0)
        return false;
    seed->module = MapCorpus_FirstWord(lines[0]);
    seed->heading_word = (int)lines[seed->heading].find_first_not_of(" \t");
    size_t is = lines[2].find("Timestamp is ");
    unsigned int stamp = 0;
    if (is == std::string::npos || sscanf(lines[2].c_str() + is + 13, "%8x", &stamp) != 1)
        return false;
    seed->stamp = stamp;
    seed->stamp_column = (int)lines[2].find_first_not_of(' ', is + 13);
    seed->statics = seed->entry + 1;
    while (seed->statics < (int)lines.size() && !MapCorpus_IsStaticsHeading(lines[seed->statics]))
        seed->statics++;
    seed->statics_word = seed->statics < (int)lines.size()
                             ? (int)lines[seed->statics].find_first_not_of(" \t")
                             : 0;
    MapCorpus_TakeSections(seed);
    return !seed->module.empty() && !seed->sections.empty();
}

static void MapCorpus_AddSeed(std::vector<MapSeed>* seeds, const std::string& path)
{
    std::string text = QbRun_ReadFile(path);
    if (text.empty())
        return;
    MapSeed seed;
    seed.file = path.substr(path.find_last_of('\\') + 1);
    seed.lines = QbText_Lines(text);
    seed.line_end = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    if (MapCorpus_Landmarks(&seed))
        seeds->push_back(seed);
}

const std::vector<MapSeed>& MapCorpus_Seeds()
{
    static const std::vector<MapSeed> seeds = [] {
        std::vector<MapSeed> found;
        for (const char* map : {"sym_lib.map", "sym_fault.map", "sym_hot.map"})
            MapCorpus_AddSeed(&found, RelBatch_BinDir() + "\\" + map);
        std::string real = QbMaps_RealMapsFolder(RelBatch_BinDir());
        if (!real.empty())
            for (const char* map : {"serialterm.map", "createpart.map", "ft2.map"})
                MapCorpus_AddSeed(&found, real + "\\" + map);
        return found;
    }();
    return seeds;
}

// ---- making the files

static std::string MapCorpus_Join(const std::vector<std::string>& lines, const std::string& line_end)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + line_end;
    return text;
}

std::string MapCorpus_SeedText(const MapSeed& seed)
{
    return MapCorpus_Join(seed.lines, seed.line_end);
}

static std::string MapCorpus_Hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

static int32_t MapCorpus_FunctionType(const std::string& name)
{
    return name[0] == '?' ? FUNCTION_TYPE__CPP : name[0] == '_' ? FUNCTION_TYPE__C : FUNCTION_TYPE__OTHER;
}

static bool MapCorpus_IsHex(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// Where the word that begins at or after `at` ends.
static size_t MapCorpus_WordEnd(const std::string& line, size_t at)
{
    size_t begin = line.find_first_not_of(' ', at);
    return begin == std::string::npos ? line.size() : std::min(line.find(' ', begin), line.size());
}

// A symbol line as the linker writes it: "SSSS:OOOOOOOO name RRRRRRRR flags object", the five
// characters of the flag column right behind the Rva+Base address. It gives a function when its
// flag column says so and its section is one of the image's.
static bool MapCorpus_ColumnsFunction(const MapSeed& seed, const std::string& line, MapFunction* function)
{
    size_t rva_end = MapCorpus_WordEnd(line, MapCorpus_WordEnd(line, MapCorpus_WordEnd(line, 0)));
    std::vector<std::string> words = MapCorpus_Words(line.substr(0, rva_end));
    if (words.size() != 3 || words[0].size() != 13 || words[0][4] != ':' || !MapCorpus_IsHex(words[0].substr(0, 4)) ||
        !MapCorpus_IsHex(words[0].substr(5)) || words[2].size() != 8 || !MapCorpus_IsHex(words[2]) ||
        line.size() < rva_end + 5)
        return false;
    std::vector<std::string> object = MapCorpus_Words(line.substr(rva_end + 5));
    uint32_t section = (uint32_t)std::stoul(words[0].substr(0, 4), nullptr, 16);
    uint32_t offset = (uint32_t)std::stoul(words[0].substr(5), nullptr, 16);
    if (object.empty() || line[rva_end + 1] != 'f' || section < 1 || section > seed.sections.size() ||
        offset == MAPFILE_FREE_SLOT)
        return false;
    int32_t type = MapCorpus_FunctionType(words[1]);
    std::string name = type == FUNCTION_TYPE__OTHER ? words[1] : words[1].substr(1);
    *function = {(int32_t)section - 1, offset, type, name.substr(0, MAP_NAME_KEPT), object[0].substr(0, MAP_OBJ_KEPT)};
    return true;
}

// A line too long to read is kept as its first 512 characters and what follows the name in its
// last 510; where the name ends within the first 512 characters, as its first 1023.
static std::string MapCorpus_LongLineAsRead(const std::string& line)
{
    size_t name_end = MapCorpus_WordEnd(line, MapCorpus_WordEnd(line, 0));
    if (name_end < 512)
        return line.substr(0, MAP_LINE_MAX);
    std::string tail = line.substr(line.size() - std::min<size_t>(line.size() - 512, MAP_LINE_MAX - 512));
    size_t blank = tail.find_first_of(" \t");
    return blank == std::string::npos ? std::string() : line.substr(0, 512) + tail.substr(blank);
}

// Only the publics and the static symbols are symbol lines.
std::vector<MapFunction> MapCorpus_LineFunctions(const MapSeed& seed, int first, int end)
{
    std::vector<MapFunction> functions;
    MapFunction function;
    for (int i = std::max(first, 0); i < std::min(end, (int)seed.lines.size()); i++) {
        bool symbol_line = (i > seed.heading && i < seed.entry) || i > seed.statics;
        if (symbol_line && MapCorpus_ColumnsFunction(seed, seed.lines[i], &function))
            functions.push_back(function);
    }
    return functions;
}

static void MapCorpus_Expect(MapCaseFile* file, MapOutcome outcome, MapEntries entries)
{
    file->outcome = outcome;
    file->entries = entries;
}

// The functions of the seed's lines FIRST to END - 1 are not due.
static void MapCorpus_Without(MapCaseFile* file, const MapSeed& seed, int first, int end)
{
    file->missing = MapCorpus_LineFunctions(seed, first, end);
}

static void MapCorpus_PublicsOnly(MapCaseFile* file, const MapSeed& seed)
{
    MapCorpus_Without(file, seed, seed.statics, (int)seed.lines.size());
}

// Some of the due functions, all but at most one when a single line was damaged.
static void MapCorpus_ExpectWithin(MapCaseFile* file, MapOutcome outcome, int lost_max)
{
    MapCorpus_Expect(file, outcome, MAPENTRIES_WITHIN);
    file->lost_max = lost_max;
}

static void MapCorpus_Reason(MapCaseFile* file, MapOutcome outcome, const std::string& reason)
{
    MapCorpus_Expect(file, outcome, MAPENTRIES_NONE);
    file->reason_known = true;
    file->reason = reason;
}

static void MapCorpus_ForeignName(MapCaseFile* file, const std::string& word, const std::string& module)
{
    MapCorpus_Reason(file, MAPOUT_NOT_SUITABLE, "Module name isn't equal.\n(" + word + " != " + module + ")");
}

static void MapCorpus_StampDiffers(MapCaseFile* file, uint32_t map_stamp, uint32_t image_stamp)
{
    MapCorpus_Reason(file, MAPOUT_NOT_SUITABLE,
                     "Timestamp value is not equal (" + MapCorpus_Hex(map_stamp) + "(.map) != " +
                         MapCorpus_Hex(image_stamp) + "(image)).");
    file->stamp_differs = true;
    file->map_stamp = map_stamp;
}

// A broken map whose reason line stays empty: the end of the file came before the entry point,
// a header line was too long to read, or a symbol line has a malformed flag column.
static void MapCorpus_Broken(MapCaseFile* file, MapEntries entries)
{
    MapCorpus_Reason(file, MAPOUT_BROKEN, "");
    file->entries = entries;
}

// Line 3 as far as `length` characters of it: the time stamp word, whole or cut.
static void MapCorpus_ExpectStampPrefix(MapCaseFile* file, const MapSeed& seed, size_t length, bool rest_follows)
{
    const std::string& line = seed.lines[2];
    size_t digits_end = line.find_first_of(" (", seed.stamp_column);
    if (length <= (size_t)seed.stamp_column) {
        MapCorpus_Reason(file, MAPOUT_BROKEN, MAP_STAMP_NOT_READ);
        return;
    }
    unsigned int value = 0;
    sscanf(line.substr(seed.stamp_column, std::min(length, digits_end) - seed.stamp_column).c_str(), "%8x", &value);
    if (value != seed.stamp)
        MapCorpus_StampDiffers(file, value, seed.stamp);
    else if (rest_follows)
        MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
    else
        MapCorpus_Broken(file, MAPENTRIES_NONE);
}

// What a map cut after line `line` gives: the functions of the lines before the cut, and a whole
// map once the entry point was read.
static void MapCorpus_CutLine(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    std::vector<std::string> kept(seed.lines.begin(), seed.lines.begin() + c.line);
    file->content = MapCorpus_Join(kept, seed.line_end);
    if (c.variant == 1 && !file->content.empty())
        file->content.resize(file->content.size() - seed.line_end.size());
    if (c.line > seed.entry)
        MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
    else
        MapCorpus_Broken(file, MAPENTRIES_SEED);
    MapCorpus_Without(file, seed, c.line, (int)seed.lines.size());
}

// A cut inside a landmark line leaves it unrecognised; one inside a symbol line may still give
// its function, with its object name cut short.
static void MapCorpus_CutMid(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    std::vector<std::string> kept(seed.lines.begin(), seed.lines.begin() + c.line);
    const std::string part = seed.lines[c.line].substr(0, c.position);
    file->content = MapCorpus_Join(kept, seed.line_end) + part;
    if (c.line == 0 && !MapCorpus_NameAccepted(MapCorpus_FirstWord(part), seed.module)) {
        MapCorpus_ForeignName(file, MapCorpus_FirstWord(part), seed.module);
    } else if (c.line == 2) {
        MapCorpus_ExpectStampPrefix(file, seed, c.position, false);
    } else if (c.line >= seed.entry && c.line <= seed.statics) {
        if (c.line > seed.entry || part.size() >= MAP_ENTRY_PREFIX)
            MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
        else
            MapCorpus_Broken(file, MAPENTRIES_SEED);
        MapCorpus_PublicsOnly(file, seed);
    } else {
        MapCorpus_ExpectWithin(file, c.line < seed.entry ? MAPOUT_BROKEN : MAPOUT_LOADED, 1);
        MapCorpus_Without(file, seed, c.line + 1, (int)seed.lines.size());
    }
}

// Where a long line goes: replacing one of the header lines, or inserted before a line.
enum MapPlace {
    PLACE_LINE_1, PLACE_LINE_2, PLACE_LINE_3, PLACE_AFTER_LINE_3, PLACE_BEFORE_HEADING, PLACE_AFTER_HEADING,
    PLACE_PUBLICS, PLACE_BEFORE_ENTRY, PLACE_AFTER_ENTRY, PLACE_BEFORE_STATICS, PLACE_STATICS, PLACE_END, PLACES_NUM
};
static const char* const MAP_PLACE_NAMES[] = {"as line 1", "as line 2", "as line 3", "after line 3",
                                              "before the heading", "after the heading", "among the publics",
                                              "before the entry point", "after the entry point",
                                              "before the static symbols", "among the static symbols", "at the end"};

// The middle of the static symbols, or the end of a map without them.
static int MapCorpus_StaticsMiddle(const MapSeed& seed)
{
    return (seed.statics + 1 + (int)seed.lines.size()) / 2;
}

static int MapCorpus_PlaceLine(const MapSeed& seed, int place)
{
    const int lines[] = {0, 1, 2, 3, seed.heading, seed.heading + 1, (seed.heading + seed.entry) / 2, seed.entry,
                         seed.entry + 1, seed.statics, MapCorpus_StaticsMiddle(seed), (int)seed.lines.size()};
    return lines[place];
}

// A line put before line `at` is read as a symbol line among the publics and the static symbols.
static bool MapCorpus_ReadAsSymbol(const MapSeed& seed, int at)
{
    return (at > seed.heading && at <= seed.entry) || at > seed.statics;
}

static std::vector<std::string> MapCorpus_PutLine(const MapSeed& seed, int place, const std::string& line)
{
    std::vector<std::string> lines = seed.lines;
    int at = MapCorpus_PlaceLine(seed, place);
    if (place <= PLACE_LINE_3)
        lines[at] = line;
    else
        lines.insert(lines.begin() + at, line);
    return lines;
}

// A public line of the given length whose name fills what the rest leaves.
static std::string MapCorpus_LongPublic(size_t length, std::string* name)
{
    const std::string head = " 0001:00000010       _";
    const std::string tail = " 00401010 f   long.obj";
    *name = std::string(length - head.size() - tail.size(), 'n');
    return head + *name + tail;
}

// A line too long to read is passed over and logged wherever it lies; as line 1 or 3, whose
// words are used, it leaves the map broken.
static void MapCorpus_LongLine(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    const bool as_public = c.variant >= PLACES_NUM;
    const int place = c.variant % PLACES_NUM;
    std::string name;
    std::string line = as_public ? MapCorpus_LongPublic(c.position, &name) : std::string(c.position, 'x');
    file->content = MapCorpus_Join(MapCorpus_PutLine(seed, place, line), seed.line_end);
    const bool too_long = line.size() > MAP_LINE_MAX;
    file->long_lines = too_long ? 1 : 0;
    if ((place == PLACE_LINE_1 || place == PLACE_LINE_3) && too_long) {
        MapCorpus_Broken(file, MAPENTRIES_NONE);
    } else if (place == PLACE_LINE_1) {
        MapCorpus_ForeignName(file, MapCorpus_FirstWord(line), seed.module);
    } else if (place == PLACE_LINE_3) {
        MapCorpus_Reason(file, MAPOUT_BROKEN, MAP_STAMP_NOT_READ);
    } else if (as_public && place > PLACE_LINE_3 && MapCorpus_ReadAsSymbol(seed, MapCorpus_PlaceLine(seed, place)) &&
               MapCorpus_ColumnsFunction(seed, too_long ? MapCorpus_LongLineAsRead(line) : line, &file->extra)) {
        // A long line keeps its function under the first characters of its name.
        MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_PLUS);
    } else {
        MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
    }
}

// A zero byte ends a line for the reader: the line becomes two, and a landmark cut in two is not
// recognised. Without its entry point the publics go on through the static symbols; without its
// heading the static symbols are not read.
static void MapCorpus_Nul(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    std::vector<std::string> lines = seed.lines;
    const std::string& line = seed.lines[c.line];
    lines[c.line] = line.substr(0, c.position) + std::string(1, '\0') + line.substr(c.position);
    file->content = MapCorpus_Join(lines, seed.line_end);
    const int word_end = seed.heading_word + 7;
    const int statics_end = seed.statics_word + (int)MAP_STATICS_WORDS;
    if (c.line == 0 && c.position == 0)
        MapCorpus_ForeignName(file, "", seed.module);
    else if (c.line == 0)
        // The rest of line 1 becomes line 2, and the empty line 2 becomes line 3.
        MapCorpus_Reason(file, MAPOUT_BROKEN, MAP_STAMP_NOT_READ);
    else if (c.line == 2)
        MapCorpus_ExpectStampPrefix(file, seed, c.position, true);
    else if (c.line == seed.heading && c.position > seed.heading_word && c.position < word_end)
        MapCorpus_Broken(file, MAPENTRIES_NONE);
    else if (c.line == seed.entry && c.position > 0 && (size_t)c.position < MAP_ENTRY_PREFIX)
        MapCorpus_Broken(file, MAPENTRIES_SEED);
    else if (c.line == seed.statics && c.position > seed.statics_word && c.position < statics_end) {
        MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
        MapCorpus_PublicsOnly(file, seed);
    } else if ((c.line > seed.heading && c.line < seed.entry) || c.line > seed.statics)
        MapCorpus_ExpectWithin(file, MAPOUT_LOADED, 1);
    else
        MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
}

// The lines a text holds for the reader: a line ends at LF, CR, CR LF or a zero byte.
static std::vector<std::string> MapCorpus_ReaderLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); i++) {
        char byte = text[i];
        if (byte != '\n' && byte != '\r' && byte != 0) {
            line += byte;
            continue;
        }
        if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            i++;
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Breaks every run of more than `longest` bytes without a line end.
static void MapCorpus_BreakLongRuns(std::string* text, size_t longest)
{
    size_t run = 0;
    for (size_t i = 0; i < text->size(); i++) {
        char byte = (*text)[i];
        run = byte == '\n' || byte == '\r' || byte == 0 ? 0 : run + 1;
        if (run > longest) {
            text->insert(i, 1, '\n');
            run = 0;
        }
    }
}

static std::string MapCorpus_AllBytes(bool with_numbers)
{
    std::string bytes;
    for (int b = 0; b < 256; b++)
        if (with_numbers || !(strchr("0123456789+-", b) && b != 0))
            bytes += (char)b;
    return bytes;
}

// Lines that no reading of a map takes for anything: no number where a symbol line begins, no
// heading, no entry-point line. With numbers allowed they may read as symbol lines.
static std::string MapCorpus_GarbageBlock(CRelRandom* random, bool with_numbers)
{
    for (;;) {
        std::string block = random->Text(MapCorpus_AllBytes(with_numbers), 1 + random->Below(2000));
        MapCorpus_BreakLongRuns(&block, 700);
        bool neutral = true;
        for (const std::string& line : MapCorpus_ReaderLines(block))
            neutral = neutral && _stricmp(MapCorpus_FirstWord(line).c_str(), "Address") != 0 &&
                      !MapCorpus_BeginsWith(line, " entry point at") && !MapCorpus_IsStaticsHeading(line);
        if (neutral)
            return block;
    }
}

// Variants 0 and 1 go before the entry point, 2 and 3 after it; the odd ones with numbers.
static void MapCorpus_Garbage(const MapSeed& seed, const MapCase& c, int index, MapCaseFile* file)
{
    CRelRandom random(REL_SEED, index);
    std::vector<std::string> lines = seed.lines;
    const bool with_numbers = c.variant % 2 == 1;
    lines.insert(lines.begin() + c.line, MapCorpus_GarbageBlock(&random, with_numbers));
    file->content = MapCorpus_Join(lines, seed.line_end);
    if (with_numbers && MapCorpus_ReadAsSymbol(seed, c.line))
        MapCorpus_Expect(file, MAPOUT_LOADED_OR_BROKEN, MAPENTRIES_AT_LEAST);
    else
        MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
}

static bool MapCorpus_IsPlainText(const std::string& line)
{
    for (char c : line)
        if ((c < 0x20 || c > 0x7e) && c != '\t')
            return false;
    return true;
}

// Random bytes, or random text, for the whole file: only its first line is ever read.
static void MapCorpus_NotAMap(const MapSeed& seed, const MapCase& c, int index, MapCaseFile* file)
{
    CRelRandom random(REL_SEED, index);
    std::string alphabet = c.variant == 1 ? " \t\nabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789:._?@$"
                                          : MapCorpus_AllBytes(true);
    std::string first;
    do {
        file->content = random.Text(alphabet, random.Below(c.variant == 1 ? 1500 : 4000));
        std::vector<std::string> lines = MapCorpus_ReaderLines(file->content);
        first = lines.empty() ? "" : lines[0];
    } while (MapCorpus_NameAccepted(MapCorpus_FirstWord(first), seed.module));
    if (file->content.empty()) {
        MapCorpus_Broken(file, MAPENTRIES_NONE);
    } else if (first.size() > MAP_LINE_MAX) {
        MapCorpus_Broken(file, MAPENTRIES_NONE);
        file->long_lines = 1;
    } else if (MapCorpus_IsPlainText(first)) {
        MapCorpus_ForeignName(file, MapCorpus_FirstWord(first), seed.module);
    } else {
        MapCorpus_Expect(file, MAPOUT_NOT_SUITABLE, MAPENTRIES_NONE);
    }
}

// A CR followed by an LF is one line end, so an empty line after a CR does not end with an LF.
static void MapCorpus_LineEnds(const MapSeed& seed, const MapCase& c, int index, MapCaseFile* file)
{
    static const char* const ends[] = {"\r", "\n", "\r\n", ""};
    CRelRandom random(REL_SEED, index);
    std::string previous;
    for (const std::string& line : seed.lines) {
        std::string end = c.variant < 4 ? ends[c.variant] : ends[random.Below(4)];
        if (end.empty())
            end = std::string(1, '\0');
        if (previous == "\r" && line.empty() && end == "\n")
            end = "\r\n";
        file->content += line + end;
        previous = end;
    }
    MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
}

// ---- symbol lines put among the seed's

struct MapPublic {
    std::string section = "0001";
    std::string offset = "00000010";
    std::string name = "_inserted";
    std::string flags = " f   ";
    std::string obj = "inserted.obj";
    bool compact = false;  // "1:10 name 0 f   o", to leave room for long names
};

static std::string MapCorpus_PublicLine(const MapPublic& p)
{
    if (p.compact)
        return p.section + ":" + p.offset + " " + p.name + " 0" + p.flags + p.obj;
    return " " + p.section + ":" + p.offset + "       " + p.name + " 00401010" + p.flags + p.obj;
}

// Among the publics: after the heading, in the middle, before the entry point; then between the
// entry point and the static symbols heading, where no line is read, and among the static symbols.
static const int MAP_PUBLIC_PLACES = 5;

static int MapCorpus_PublicLineAt(const MapSeed& seed, const MapCase& c)
{
    const int at[] = {seed.heading + 1, (seed.heading + seed.entry) / 2, seed.entry, seed.entry + 1,
                      MapCorpus_StaticsMiddle(seed)};
    return at[c.line % MAP_PUBLIC_PLACES];
}

// What a well-formed symbol line stores, or nothing when it is passed over. A malformed flag
// column leaves the map broken with the functions of the lines before it.
static void MapCorpus_ExpectPublic(MapCaseFile* file, const MapSeed& seed, const MapCase& c, const MapPublic& p,
                                   long long section, bool offset_read, uint32_t offset)
{
    const int at = MapCorpus_PublicLineAt(seed, c);
    bool broken = p.flags.size() == 5 && (p.flags[0] != ' ' || p.flags[2] != ' ' || p.flags[4] != ' ');
    bool valid_section = section >= 1 && section <= (long long)seed.sections.size();
    if (!MapCorpus_ReadAsSymbol(seed, at)) {
        MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
    } else if (valid_section && offset_read && broken) {
        MapCorpus_Broken(file, MAPENTRIES_SEED);
        MapCorpus_Without(file, seed, at, (int)seed.lines.size());
    } else if (!valid_section || !offset_read || p.flags[1] != 'f' || offset == MAPFILE_FREE_SLOT) {
        MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
    } else {
        MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_PLUS);
        int32_t type = MapCorpus_FunctionType(p.name);
        std::string name = type == FUNCTION_TYPE__OTHER ? p.name : p.name.substr(1);
        file->extra = {(int32_t)(section - 1), offset, type, name.substr(0, MAP_NAME_KEPT),
                       p.obj.substr(0, MAP_OBJ_SCANNED).substr(0, MAP_OBJ_KEPT)};
    }
}

static void MapCorpus_InsertPublic(const MapSeed& seed, const MapCase& c, const MapPublic& p, MapCaseFile* file)
{
    std::vector<std::string> lines = seed.lines;
    lines.insert(lines.begin() + MapCorpus_PublicLineAt(seed, c), MapCorpus_PublicLine(p));
    file->content = MapCorpus_Join(lines, seed.line_end);
    static const char* const places[] = {" after the heading", " in the middle", " before the entry point",
                                         " after the entry point", " among the static symbols"};
    file->description += places[c.line % MAP_PUBLIC_PLACES];
}

// Section numbers are hexadecimal, read as C's %x reads them: a sign, a 0x, and a value too large
// that stands at all ones, which a minus sign then negates.
struct MapSectionRow {
    const char* text;  // "N": the number of sections, "N+1": one more
    long long value;
};
static const MapSectionRow MAP_SECTION_ROWS[] = {
    {"0000", 0}, {"0", 0}, {"-1", 0xFFFFFFFF}, {"0001", 1}, {"+1", 1}, {"N", 0}, {"N+1", 0}, {"000a", 10},
    {"000A", 10}, {"10", 16}, {"0x1", 1}, {"0X0001", 1}, {"0x", 0}, {"-ffffffff", 1}, {"100", 256},
    {"ffff", 65535}, {"ffffffff", 0xFFFFFFFF}, {"100000001", 0xFFFFFFFF}, {"-2147483648", 1},
    {"99999999999999", 0xFFFFFFFF}, {"g", -1}, {"1g", -1},
};

static void MapCorpus_Section(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    const MapSectionRow& row = MAP_SECTION_ROWS[c.variant];
    const long long count = (long long)seed.sections.size();
    long long value = strcmp(row.text, "N") == 0 ? count : strcmp(row.text, "N+1") == 0 ? count + 1 : row.value;
    MapPublic p;
    p.section = row.text[0] == 'N' ? MapCorpus_Hex((uint32_t)value).substr(4) : row.text;
    file->description += " " + p.section;
    MapCorpus_InsertPublic(seed, c, p, file);
    MapCorpus_ExpectPublic(file, seed, c, p, value, true, 0x10);
}

struct MapOffsetRow {
    const char* text;  // "S": the size of section 1, "S-1": one less
    bool read;         // the line reads as a public line with this offset
    uint32_t value;
};
static const MapOffsetRow MAP_OFFSET_ROWS[] = {
    {"00000000", true, 0}, {"ffffffff", true, 0xFFFFFFFF}, {"FFFFFFFF", true, 0xFFFFFFFF},
    {"fffffffe", true, 0xFFFFFFFE}, {"80000000", true, 0x80000000}, {"S", true, 0}, {"S-1", true, 0},
    {"-1", true, 0xFFFFFFFF}, {"0x10", true, 0x10}, {"+10", true, 0x10}, {"0x", true, 0},
    {"123456789", false, 0}, {"g", false, 0}, {"", false, 0},
};

static void MapCorpus_Offset(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    const MapOffsetRow& row = MAP_OFFSET_ROWS[c.variant];
    uint32_t size = seed.sections[0].size;
    uint32_t value = strcmp(row.text, "S") == 0 ? size : strcmp(row.text, "S-1") == 0 ? size - 1 : row.value;
    MapPublic p;
    p.offset = row.text[0] == 'S' ? MapCorpus_Hex(value) : row.text;
    file->description += " \"" + p.offset + "\"";
    MapCorpus_InsertPublic(seed, c, p, file);
    MapCorpus_ExpectPublic(file, seed, c, p, 1, row.read, value);
}

struct MapNameRow {
    size_t length;  // of the name as the map gives it, its first character included
    char first;
};
// The compact line takes 13 characters beside the name: 1010 is the longest name that fits.
static const MapNameRow MAP_NAME_ROWS[] = {
    {997, '?'}, {998, 'a'}, {999, 'a'}, {1000, 'a'}, {998, '_'}, {999, '_'}, {999, '?'},
    {1010, 'a'}, {1010, '_'}, {1011, 'a'}, {5000, '_'},
};

static std::string MapCorpus_Pattern(size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; i++)
        text += (char)('a' + i % 26);
    return text;
}

static void MapCorpus_Name(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    const MapNameRow& row = MAP_NAME_ROWS[c.variant];
    MapPublic p;
    p.compact = true;
    p.section = "1";
    p.offset = "10";
    p.name = std::string(1, row.first) + MapCorpus_Pattern(row.length - 1);
    p.obj = "o";
    file->description += " of " + std::to_string(row.length) + " beginning with " + row.first;
    MapCorpus_InsertPublic(seed, c, p, file);
    const std::string line = MapCorpus_PublicLine(p);
    if (line.size() > MAP_LINE_MAX) {
        // The function is kept under the name and object of the line as read.
        std::vector<std::string> words = MapCorpus_Words(MapCorpus_LongLineAsRead(line));
        MapPublic kept = p;
        kept.name = words.size() >= 2 ? words[1] : "";
        kept.obj = words.empty() ? "" : words.back();
        MapCorpus_ExpectPublic(file, seed, c, kept, 1, true, 0x10);
        file->long_lines = 1;
    } else {
        MapCorpus_ExpectPublic(file, seed, c, p, 1, true, 0x10);
    }
}

static const size_t MAP_OBJECT_LENGTHS[] = {97, 98, 99, 100, 255, 256, 500};

static void MapCorpus_Object(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    MapPublic p;
    p.obj = MapCorpus_Pattern(MAP_OBJECT_LENGTHS[c.variant]);
    file->description += " of " + std::to_string(p.obj.size());
    MapCorpus_InsertPublic(seed, c, p, file);
    MapCorpus_ExpectPublic(file, seed, c, p, 1, true, 0x10);
}

static void MapCorpus_Flags(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    MapPublic p;
    p.flags.clear();
    for (uint32_t shape = (uint32_t)c.position, i = 0; i < 5; i++, shape /= 6)
        p.flags += MAP_FLAGS_ALPHABET[shape % 6];
    std::string shown = p.flags;
    for (char& ch : shown)
        ch = ch == ' ' ? '_' : ch == '\t' ? 'T' : ch;
    file->description += " \"" + shown + "\"";
    MapCorpus_InsertPublic(seed, c, p, file);
    MapCorpus_ExpectPublic(file, seed, c, p, 1, true, 0x10);
}

// Variants 0 to 4 end the line after that many characters of the flag column; 5 ends it right
// after the column, 6 after blanks behind it: no object name, no function.
static void MapCorpus_FlagsShort(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    MapPublic p;
    p.flags = p.flags.substr(0, std::min(c.variant, 5));
    p.obj = c.variant == 6 ? "   " : "";
    file->description += " " + std::to_string(c.variant);
    MapCorpus_InsertPublic(seed, c, p, file);
    MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
}

// ---- the landmarks changed

static void MapCorpus_Heading(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    std::vector<std::string> lines = seed.lines;
    std::string& heading = lines[seed.heading];
    const std::string rest = heading.substr(seed.heading_word + 7);
    const std::string rows[] = {"", "  ADDRESS" + rest, "  address" + rest, "  Addresses" + rest, "\tAddress" + rest,
                                "Address", " Adress" + rest, "  Address"};
    static const char* const names[] = {"removed", "in capitals", "in small letters", "as Addresses",
                                        "after a tab", "alone", "misspelt", "twice, early"};
    file->description += std::string(" ") + names[c.variant];
    bool found = c.variant == 1 || c.variant == 2 || c.variant == 4 || c.variant == 5 || c.variant == 7;
    if (c.variant == 0)
        lines.erase(lines.begin() + seed.heading);
    else if (c.variant == 7)
        lines.insert(lines.begin() + 3, rows[c.variant]);
    else
        heading = rows[c.variant];
    file->content = MapCorpus_Join(lines, seed.line_end);
    if (found)
        MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
    else
        MapCorpus_Broken(file, MAPENTRIES_NONE);
}

// An entry-point line that is not recognised lets the publics run on to the end of the map, the
// static symbols read among them, and the map is broken; one moved up to the heading leaves the
// publics unread and the static symbols only.
static void MapCorpus_Entry(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    std::vector<std::string> lines = seed.lines;
    std::string& entry = lines[seed.entry];
    const std::string rest = entry.substr(MAP_ENTRY_PREFIX);
    const std::string rows[] = {"", " Entry point at" + rest, "entry point at" + rest, "\tentry point at" + rest,
                                " entry point at", " entry point atX", "  entry point at" + rest,
                                " entry point a", " ENTRY POINT AT" + rest, entry};
    static const char* const names[] = {"removed", "capital E", "no blank", "after a tab", "alone",
                                        "with a letter behind", "two blanks", "cut", "in capitals",
                                        "right after the heading"};
    file->description += std::string(" ") + names[c.variant];
    if (c.variant == 0 || c.variant == 9)
        lines.erase(lines.begin() + seed.entry);
    else
        entry = rows[c.variant];
    if (c.variant == 9)
        lines.insert(lines.begin() + seed.heading + 1, rows[c.variant]);
    file->content = MapCorpus_Join(lines, seed.line_end);
    if (c.variant == 4 || c.variant == 5) {
        MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
    } else if (c.variant == 9) {
        MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
        MapCorpus_Without(file, seed, 0, seed.entry);
    } else {
        MapCorpus_Broken(file, MAPENTRIES_SEED);
    }
}

// The heading's first two words, in any letter case, open the static symbols; without them the
// map holds its publics only.
static void MapCorpus_StaticsHeading(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    std::vector<std::string> lines = seed.lines;
    const std::string heading = seed.lines[seed.statics];
    const std::string rows[] = {"", " STATIC SYMBOLS", " static symbols", "\tStatic symbols", " Static",
                                " Static symbolsX", " Static  symbols and more", " Statics symbols", "", ""};
    static const char* const names[] = {"removed", "in capitals", "in small letters", "after a tab", "alone",
                                        "with a letter behind", "with more words", "as Statics",
                                        "moved before the entry point", "twice"};
    file->description += std::string(" ") + names[c.variant];
    bool found = c.variant == 1 || c.variant == 2 || c.variant == 3 || c.variant == 6 || c.variant == 9;
    if (c.variant == 0 || c.variant == 8)
        lines.erase(lines.begin() + seed.statics);
    else if (c.variant != 9)
        lines[seed.statics] = rows[c.variant];
    if (c.variant == 8)
        lines.insert(lines.begin() + seed.entry, heading);
    if (c.variant == 9)
        lines.insert(lines.begin() + seed.entry + 1, heading);
    file->content = MapCorpus_Join(lines, seed.line_end);
    MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED);
    if (!found)
        MapCorpus_PublicsOnly(file, seed);
}

enum MapHeaderEffect { HEADER_LOADS, HEADER_FOREIGN, HEADER_NOT_READ, HEADER_NOT_HEX, HEADER_OTHER_STAMP, HEADER_LONG };

struct MapHeaderRow {
    int line;  // 0 to 2: that line replaced; 3: lines 1 and 3 exchanged; 4: line 2 removed
    std::string text;
    MapHeaderEffect effect;
    uint32_t map_stamp;  // for HEADER_OTHER_STAMP
};

// The module name in capitals, behind a tab, cut, foreign; the time stamp line without its words,
// with other words, another value, blanks around its words, a long word or a long line; each of
// the three lines too long to read.
static std::vector<MapHeaderRow> MapCorpus_HeaderRows(const MapSeed& seed)
{
    const std::string& m = seed.module;
    std::string upper = m;
    for (char& ch : upper)
        ch = (char)toupper((unsigned char)ch);
    const std::string stamp = MapCorpus_Hex(seed.stamp);
    const std::string too_long(MAP_LINE_MAX + 1, 'x');
    return {
        {0, " " + upper, HEADER_LOADS, 0}, {0, " " + m + ".exe", HEADER_LOADS, 0},
        {0, " " + m.substr(0, m.size() - 1), HEADER_FOREIGN, 0}, {0, " other_module", HEADER_FOREIGN, 0},
        {0, "", HEADER_FOREIGN, 0}, {0, "\t" + m, HEADER_LOADS, 0}, {0, " " + m + " and more words", HEADER_LOADS, 0},
        {0, " " + m + MapCorpus_Pattern(300), HEADER_LOADS, 0}, {2, " Timestamp is zz (changed)", HEADER_NOT_HEX, 0},
        {2, " Timestamp is " + MapCorpus_Hex(seed.stamp + 1), HEADER_OTHER_STAMP, seed.stamp + 1},
        {2, " Preferred load address is 00400000", HEADER_NOT_READ, 0},
        {2, " timestamp is " + stamp, HEADER_NOT_READ, 0},
        {2, " Timestamp is " + stamp + "zzz", HEADER_LOADS, 0}, {2, " Timestamp is -1", HEADER_OTHER_STAMP, 0xFFFFFFFF},
        {2, " Timestamp is " + stamp + " (changed)" + std::string(900, ' ') + "x", HEADER_LOADS, 0},
        {2, "Timestamp is " + stamp, HEADER_LOADS, 0},
        {2, " Timestamp is " + stamp + MapCorpus_Pattern(300), HEADER_LOADS, 0},
        {2, "  Timestamp   is   " + stamp, HEADER_LOADS, 0}, {1, std::string(MAP_LINE_MAX, 'x'), HEADER_LOADS, 0},
        {3, "", HEADER_FOREIGN, 0}, {4, "", HEADER_NOT_READ, 0},
        {0, " " + m + too_long, HEADER_LONG, 0}, {1, too_long, HEADER_LOADS, 0},
        {2, " Timestamp is " + stamp + too_long, HEADER_LONG, 0},
    };
}

static void MapCorpus_Header(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    const MapHeaderRow row = MapCorpus_HeaderRows(seed)[c.variant];
    std::vector<std::string> lines = seed.lines;
    if (row.line == 3)
        std::swap(lines[0], lines[2]);
    else if (row.line == 4)
        lines.erase(lines.begin() + 1);
    else
        lines[row.line] = row.text;
    file->content = MapCorpus_Join(lines, seed.line_end);
    file->description += " " + std::to_string(c.variant);
    switch (row.effect) {
    case HEADER_LOADS: MapCorpus_Expect(file, MAPOUT_LOADED, MAPENTRIES_SEED); break;
    case HEADER_FOREIGN: MapCorpus_ForeignName(file, MapCorpus_FirstWord(lines[0]), seed.module); break;
    case HEADER_NOT_READ: MapCorpus_Reason(file, MAPOUT_BROKEN, MAP_STAMP_NOT_READ); break;
    case HEADER_NOT_HEX: MapCorpus_Reason(file, MAPOUT_BROKEN, "Timestamp value (\"zz\") not readed."); break;
    case HEADER_OTHER_STAMP: MapCorpus_StampDiffers(file, row.map_stamp, seed.stamp); break;
    case HEADER_LONG: MapCorpus_Broken(file, MAPENTRIES_NONE); break;
    }
    file->long_lines = row.text.size() > MAP_LINE_MAX ? 1 : 0;
}

// A map that is there but cannot be opened is a broken one, with the native status as its reason.
static void MapCorpus_Unopenable(const MapSeed& seed, const MapCase& c, MapCaseFile* file)
{
    static const char* const reasons[] = {"File can't be opened (status c0000043).",
                                          "File can't be opened (status c00000ba)."};
    file->hold = c.variant == 0 ? MAPHOLD_EXCLUSIVE : MAPHOLD_FOLDER;
    file->content = c.variant == 0 ? MapCorpus_SeedText(seed) : "";
    file->description += c.variant == 0 ? ", held open without sharing" : ", a folder";
    MapCorpus_Reason(file, MAPOUT_BROKEN, reasons[c.variant]);
}

// The seed, the family and where the mutation lies.
static std::string MapCorpus_Describe(const MapSeed& seed, const MapCase& c)
{
    std::string text = seed.file + ", " + MAP_FAMILY_NAMES[c.family];
    if (c.family == FAM_CUT_LINE)
        text += " " + std::to_string(c.line) + (c.variant == 1 ? ", without its line end" : "");
    if (c.family == FAM_CUT_MID || c.family == FAM_NUL)
        text += " " + std::to_string(c.line + 1) + " at " + std::to_string(c.position);
    if (c.family == FAM_LONG_LINE)
        text += " of " + std::to_string(c.position) + (c.variant >= PLACES_NUM ? ", a public line, " : " ") +
                MAP_PLACE_NAMES[c.variant % PLACES_NUM];
    if (c.family == FAM_GARBAGE)
        text += " before line " + std::to_string(c.line + 1) + (c.variant % 2 == 1 ? ", with numbers" : "");
    return text;
}

MapCaseFile MapCorpus_Make(const MapCase& c, int index)
{
    const MapSeed& seed = MapCorpus_Seeds()[c.seed];
    MapCaseFile file;
    file.description = MapCorpus_Describe(seed, c);
    switch (c.family) {
    case FAM_CUT_LINE: MapCorpus_CutLine(seed, c, &file); break;
    case FAM_CUT_MID: MapCorpus_CutMid(seed, c, &file); break;
    case FAM_LONG_LINE: MapCorpus_LongLine(seed, c, &file); break;
    case FAM_NUL: MapCorpus_Nul(seed, c, &file); break;
    case FAM_GARBAGE: MapCorpus_Garbage(seed, c, index, &file); break;
    case FAM_NOT_A_MAP: MapCorpus_NotAMap(seed, c, index, &file); break;
    case FAM_LINE_ENDS: MapCorpus_LineEnds(seed, c, index, &file); break;
    case FAM_SECTION: MapCorpus_Section(seed, c, &file); break;
    case FAM_OFFSET: MapCorpus_Offset(seed, c, &file); break;
    case FAM_NAME: MapCorpus_Name(seed, c, &file); break;
    case FAM_OBJECT: MapCorpus_Object(seed, c, &file); break;
    case FAM_FLAGS: MapCorpus_Flags(seed, c, &file); break;
    case FAM_FLAGS_SHORT: MapCorpus_FlagsShort(seed, c, &file); break;
    case FAM_HEADING: MapCorpus_Heading(seed, c, &file); break;
    case FAM_ENTRY: MapCorpus_Entry(seed, c, &file); break;
    case FAM_HEADER: MapCorpus_Header(seed, c, &file); break;
    case FAM_MISSING:
        file.exists = false;
        MapCorpus_Reason(&file, MAPOUT_NOT_FOUND, "File not found.");
        break;
    case FAM_STATICS: MapCorpus_StaticsHeading(seed, c, &file); break;
    case FAM_UNOPENABLE: MapCorpus_Unopenable(seed, c, &file); break;
    }
    return file;
}

// ---- which cases: the long corpora take every line and shape, the quick sample a few of each

static const int MAP_SECTION_ROWS_NUM = sizeof MAP_SECTION_ROWS / sizeof MAP_SECTION_ROWS[0];
static const int MAP_OFFSET_ROWS_NUM = sizeof MAP_OFFSET_ROWS / sizeof MAP_OFFSET_ROWS[0];
static const int MAP_NAME_ROWS_NUM = sizeof MAP_NAME_ROWS / sizeof MAP_NAME_ROWS[0];
static const int MAP_OBJECT_ROWS_NUM = sizeof MAP_OBJECT_LENGTHS / sizeof MAP_OBJECT_LENGTHS[0];
static const int MAP_HEADING_ROWS_NUM = 8;
static const int MAP_ENTRY_ROWS_NUM = 10;
static const int MAP_STATICS_ROWS_NUM = 10;

// Collects the cases of one seed after another; a sample keeps every `stride`-th of them.
struct MapCaseList {
    std::vector<MapCase> cases;
    int seed = 0;
    int lines_num = 0;
    int stride = 1;
    int offered = 0;
    void Add(int family, int line, int position, int variant)
    {
        if (offered++ % stride == 0)
            cases.push_back({seed, family, line, position, variant});
    }
    // A cut inside a line needs the line.
    void AddCutMid(int line, int position)
    {
        if (line < lines_num)
            Add(FAM_CUT_MID, line, position, 0);
    }
};

static int MapCorpus_Length(const MapSeed& seed, int line)
{
    return line < (int)seed.lines.size() ? (int)seed.lines[line].size() : 0;
}

// Every line of the map, cut after and inside it, and the landmark lines cut at every character.
static void MapCorpus_AllCuts(const MapSeed& seed, MapCaseList* list)
{
    for (int k = 0; k < (int)seed.lines.size(); k++) {
        list->Add(FAM_CUT_LINE, k, 0, k % 5 == 0);
        if (MapCorpus_Length(seed, k) >= 2)
            list->AddCutMid(k, MapCorpus_Length(seed, k) / 2);
    }
    list->Add(FAM_CUT_LINE, (int)seed.lines.size(), 0, 0);
    for (int k : {0, 2, seed.heading, seed.entry, seed.statics})
        for (int p = 1; p < MapCorpus_Length(seed, k); p++)
            list->AddCutMid(k, p);
}

static void MapCorpus_SomeCuts(const MapSeed& seed, MapCaseList* list)
{
    const int h = seed.heading, e = seed.entry, s = seed.statics, n = (int)seed.lines.size();
    const int m = MapCorpus_StaticsMiddle(seed);
    for (int k : {0, 1, 2, 3, h, h + 1, (h + e) / 2, e, e + 1, s, std::min(s + 1, n), m, n})
        list->Add(FAM_CUT_LINE, k, 0, 0);
    for (int k : {2, (h + e) / 2, e + 1, m})
        list->Add(FAM_CUT_LINE, k, 0, 1);
    for (int k : {0, 2})
        for (int p = 1; p < MapCorpus_Length(seed, k); p++)
            list->AddCutMid(k, p);
    for (int k : {3, h, (h + e) / 2, e + 1, m})
        list->AddCutMid(k, MapCorpus_Length(seed, k) / 2);
    for (int p : {1, 14, 15, 16})
        list->AddCutMid(e, p);
    for (int p : {1, 7, 8, 14})
        list->AddCutMid(s, p);
}

// The zero bytes at the places that matter, and `random_num` more anywhere in the map.
static void MapCorpus_Nuls(const MapSeed& seed, int random_num, MapCaseList* list)
{
    const int col = seed.stamp_column;
    list->Add(FAM_NUL, 0, 0, 0);
    list->Add(FAM_NUL, 0, MapCorpus_Length(seed, 0), 0);
    for (int p : {col - 1, col + 3, col + 8})
        list->Add(FAM_NUL, 2, p, 0);
    for (int p : {0, seed.heading_word + 3, seed.heading_word + 7})
        list->Add(FAM_NUL, seed.heading, p, 0);
    for (int p : {0, 14, 15})
        list->Add(FAM_NUL, seed.entry, p, 0);
    const int word = seed.statics_word;
    if (seed.statics < (int)seed.lines.size())
        for (int p : {0, word, word + 1, word + 7, word + 13, word + 14})
            list->Add(FAM_NUL, seed.statics, p, 0);
    CRelRandom random(REL_SEED, 1000 * (seed.heading + 1) + seed.entry);
    for (int i = 0; i < random_num; i++) {
        int k = 3 + (int)random.Below((uint32_t)seed.lines.size() - 3);
        list->Add(FAM_NUL, k, (int)random.Below((uint32_t)MapCorpus_Length(seed, k) + 1), 0);
    }
}

static void MapCorpus_LongLines(bool is_long, MapCaseList* list)
{
    for (int length : {1022, 1023, 1024, 1025, 5000}) {
        if (!is_long && length != 1023 && length != 1024 && length != 5000)
            continue;
        for (int variant = 0; variant < 2 * PLACES_NUM; variant++)
            list->Add(FAM_LONG_LINE, 0, length, variant);
    }
}

static void MapCorpus_Publics(const std::vector<int>& places, MapCaseList* list)
{
    for (int line : places) {
        for (int v = 0; v < MAP_SECTION_ROWS_NUM; v++)
            list->Add(FAM_SECTION, line, 0, v);
        for (int v = 0; v < MAP_OFFSET_ROWS_NUM; v++)
            list->Add(FAM_OFFSET, line, 0, v);
        for (int v = 0; v < MAP_NAME_ROWS_NUM; v++)
            list->Add(FAM_NAME, line, 0, v);
        for (int v = 0; v < MAP_OBJECT_ROWS_NUM; v++)
            list->Add(FAM_OBJECT, line, 0, v);
        for (int v = 0; v <= 6; v++)
            list->Add(FAM_FLAGS_SHORT, line, 0, v);
    }
}

// Shapes of the flag column: the well-formed function and data columns, each position changed
// alone, and random ones.
static void MapCorpus_FlagShapes(int random_num, int index_seed, MapCaseList* list)
{
    const int good_function = 0 + 1 * 6, good_inline = 1 * 6 + 2 * 216;
    for (int shape : {0, good_function, good_inline})
        list->Add(FAM_FLAGS, 1, shape, 0);
    for (int position = 0, weight = 1; position < 5; position++, weight *= 6)
        for (int letter = 0; letter < 6; letter++)
            list->Add(FAM_FLAGS, position % MAP_PUBLIC_PLACES, good_function - (position == 1 ? 6 : 0) + letter * weight,
                      0);
    CRelRandom random(REL_SEED, index_seed);
    for (int i = 0; i < random_num; i++)
        list->Add(FAM_FLAGS, (int)random.Below(MAP_PUBLIC_PLACES), (int)random.Below(MAP_FLAG_SHAPES), 0);
}

static void MapCorpus_LandmarkCases(const MapSeed& seed, MapCaseList* list)
{
    for (int v = 0; v < MAP_HEADING_ROWS_NUM; v++)
        list->Add(FAM_HEADING, 0, 0, v);
    for (int v = 0; v < MAP_ENTRY_ROWS_NUM; v++)
        list->Add(FAM_ENTRY, 0, 0, v);
    for (int v = 0; v < (int)MapCorpus_HeaderRows(seed).size(); v++)
        list->Add(FAM_HEADER, 0, 0, v);
    if (seed.statics < (int)seed.lines.size())
        for (int v = 0; v < MAP_STATICS_ROWS_NUM; v++)
            list->Add(FAM_STATICS, 0, 0, v);
}

// Garbage before the entry point and after it, with numbers and without.
static void MapCorpus_Randoms(const MapSeed& seed, int garbage_num, int not_map_num, int mixed_num, MapCaseList* list)
{
    CRelRandom random(REL_SEED, 7 * seed.entry + 3);
    for (int i = 0; i < garbage_num; i++) {
        list->Add(FAM_GARBAGE, 3 + (int)random.Below((uint32_t)(seed.entry - 2)), 0, 0);
        list->Add(FAM_GARBAGE, seed.heading + 1 + (int)random.Below((uint32_t)(seed.entry - seed.heading)), 0, 1);
        list->Add(FAM_GARBAGE, seed.entry + 1 + (int)random.Below((uint32_t)(seed.lines.size() - seed.entry)), 0,
                  2 + i % 2);
    }
    for (int i = 0; i < not_map_num; i++)
        list->Add(FAM_NOT_A_MAP, 0, 0, i % 2);
    for (int v = 0; v < 4 + mixed_num; v++)
        list->Add(FAM_LINE_ENDS, 0, 0, v);
}

// The long corpora take every family in full from every seed. The quick sample takes every
// family from the first of the map writer's maps, every third case from the others and every
// tenth from the large real maps, whose cases read to the end of a long file.
std::vector<MapCase> MapCorpus_Cases(bool is_long)
{
    MapCaseList list;
    const std::vector<MapSeed>& seeds = MapCorpus_Seeds();
    for (list.seed = 0; list.seed < (int)seeds.size(); list.seed++) {
        const MapSeed& seed = seeds[list.seed];
        list.lines_num = (int)seed.lines.size();
        list.stride = is_long || list.seed == 0 ? 1 : seed.lines.size() < 1000 ? 3 : 10;
        if (is_long)
            MapCorpus_AllCuts(seed, &list);
        else
            MapCorpus_SomeCuts(seed, &list);
        MapCorpus_Nuls(seed, is_long ? 400 : 6, &list);
        MapCorpus_LongLines(is_long, &list);
        MapCorpus_Publics(is_long ? std::vector<int>{0, 1, 2, 3, 4} : std::vector<int>{1, 4}, &list);
        MapCorpus_FlagShapes(is_long ? (list.seed == 0 ? 0 : 300) : 12, list.seed, &list);
        if (is_long && list.seed == 0)
            for (uint32_t shape = 0; shape < MAP_FLAG_SHAPES; shape++)
                list.Add(FAM_FLAGS, (int)(shape % MAP_PUBLIC_PLACES), (int)shape, 0);
        MapCorpus_LandmarkCases(seed, &list);
        MapCorpus_Randoms(seed, is_long ? 150 : 3, is_long ? 50 : 2, is_long ? 30 : 1, &list);
        if (list.seed == 0)
            for (int family_case = 0; family_case < 3; family_case++)
                list.Add(family_case == 0 ? FAM_MISSING : FAM_UNOPENABLE, 0, 0, family_case - 1);
    }
    return list.cases;
}
