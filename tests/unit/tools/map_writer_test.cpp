// The map writer on images built in the tree: its maps list every external function that objdump
// finds in the image, at the same address, routines written in assembly among them, name an
// object only where the symbol table ties the symbol to one, the map loader reads them back to
// their entry point, images it cannot describe get a message and a failing exit code, and --help
// gets the usage.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdio.h>
#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/log_file.h"
#include "symbols/map_file.h"
#include "symbols/nt_file.h"
#include "tests/support/qb_maps.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_text.h"

static const DWORD WRITER_TIMEOUT_MS = 60000;

struct ListedSection {
    uint32_t size;
    uint32_t vma;  // with the image base
    bool code;
};

// (section, offset in it, public name, Rva+Base)
typedef std::tuple<int, uint32_t, std::string, uint32_t> Public;

// What `objdump -p -h -t` printed for an image: the image base, the entry point, the sections and
// the functions of the symbol table, external and of file scope: those whose type says function,
// and the labels of code that carry no type, as routines written in assembly do.
struct Listing {
    uint32_t image_base = 0;
    uint32_t entry_point = 0;
    std::vector<ListedSection> sections;
    std::set<Public> functions;
    std::set<Public> static_functions;  // of file scope: static symbols and the assembler's labels
    bool flags_next = false;  // the line after a section's line holds its flags
};

// The linker script's marks of the constructor and destructor lists and of the end of code: data
// in .text.
static const char* const LINKER_MARKS[] = {"___CTOR_LIST__", "__CTOR_LIST__", "___DTOR_LIST__",
                                           "__DTOR_LIST__",  "etext",         "_etext"};

static bool IsListedFunction(const Listing& listing, int section, unsigned int type, const char* name)
{
    if ((type & 0x30) == 0x20)
        return true;
    if ((size_t)section > listing.sections.size() || !listing.sections[section - 1].code || name[0] == '.')
        return false;
    for (const char* mark : LINKER_MARKS)
        if (strcmp(name, mark) == 0)
            return false;
    return true;
}

static void ReadListingLine(const std::string& line, Listing* listing)
{
    unsigned int value = 0, size = 0, vma = 0, type = 0;
    int index = 0, section = 0, storage_class = 0;
    char name[1024];
    bool flags = listing->flags_next;
    listing->flags_next = false;
    if (flags)
        listing->sections.back().code = line.find("CODE") != std::string::npos;
    else if (sscanf(line.c_str(), "ImageBase %x", &value) == 1)
        listing->image_base = value;
    else if (sscanf(line.c_str(), "AddressOfEntryPoint %x", &value) == 1)
        listing->entry_point = value;
    else if (sscanf(line.c_str(), " %d %1023s %x %x", &index, name, &size, &vma) == 4 && name[0] == '.' &&
             index == (int)listing->sections.size()) {
        listing->sections.push_back({size, vma, false});
        listing->flags_next = true;
    } else if (sscanf(line.c_str(), "[%*d](sec %d)(fl %*x)(ty %x)(scl %d) (nx %*d) 0x%x %1023s", &section, &type,
                      &storage_class, &value, name) == 5 &&
               section >= 1 && IsListedFunction(*listing, section, type, name)) {
        if (storage_class == 2)
            listing->functions.insert({section, value, name, 0});
        else if (storage_class == 3 || storage_class == 6)
            listing->static_functions.insert({section, value, name, 0});
    }
}

static bool ReadListing(const std::string& image, Listing* listing)
{
    std::string text = QbRun_ReadFile(QbRun_BinDir() + "\\" + image + ".symbols.txt");
    for (const std::string& line : QbText_Lines(text))
        ReadListingLine(line, listing);
    std::set<Public> placed;
    for (const Public& f : listing->functions) {
        if ((size_t)std::get<0>(f) > listing->sections.size())
            return false;
        uint32_t address = listing->sections[std::get<0>(f) - 1].vma + std::get<1>(f);
        placed.insert({std::get<0>(f), std::get<1>(f), std::get<2>(f), address});
    }
    listing->functions = placed;
    return !text.empty();
}

// One symbol line of a map: the table it stands in, its place, whether it is a function, its object.
struct MapLine {
    bool is_static;
    int section;
    uint32_t offset;
    std::string name;
    uint32_t address;
    bool function;
    std::string object;
};

// The symbol lines of a map after its publics heading: the publics, then the static symbols.
static std::vector<MapLine> MapLines(const std::string& map)
{
    std::vector<MapLine> lines;
    bool in_publics = false, in_statics = false;
    for (const std::string& line : QbText_Lines(map)) {
        in_publics = in_publics || line.rfind("  Address ", 0) == 0;
        in_statics = in_statics || line.rfind(" Static symbols", 0) == 0;
        int section = 0;
        unsigned int offset = 0, address = 0;
        char name[1024], flags[6] = {}, object[256];
        if (in_publics && sscanf(line.c_str(), " %x:%x %1023s %x%5c%255s", &section, &offset, name, &address, flags,
                                 object) == 6)
            lines.push_back({in_statics, section, offset, name, address, flags[1] == 'f', object});
    }
    return lines;
}

// The functions among a map's publics.
static std::set<Public> MapFunctions(const std::string& map)
{
    std::set<Public> functions;
    for (const MapLine& line : MapLines(map))
        if (!line.is_static && line.function)
            functions.insert({line.section, line.offset, line.name, line.address});
    return functions;
}

// Runs the map writer in a fresh folder on a copy of the image (or on a file of the given
// content), with the image's name in quotes as its argument unless others are given; returns its
// exit code, and its output and map through the pointers.
static DWORD RunWriter(const std::string& image, std::string* output, std::string* map, const char* content = nullptr,
                       const char* other_arguments = nullptr)
{
    CQbRun run(false);
    EXPECT_TRUE(run.CopyIn("quellbrook-mapgen.exe"));
    std::string arguments = other_arguments ? other_arguments : image.empty() ? "" : "\"" + image + "\"";
    if (content)
        QbRun_WriteFile(run.dir + "\\" + image, content);
    else if (!image.empty())
        run.CopyIn(image);
    EXPECT_TRUE(run.Start(arguments, "quellbrook-mapgen.exe"));
    DWORD exit_code = run.Wait(WRITER_TIMEOUT_MS);
    *output = run.std_out;
    std::string stem = image.substr(0, image.find_last_of('.'));
    *map = QbRun_ReadFile(run.dir + "\\" + stem + ".map");
    return exit_code;
}

static bool Exists(const std::string& name)
{
    return GetFileAttributesA((QbRun_BinDir() + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The images of the build whose maps the build wrote; the one that LLD linked is there only
// where Clang and LLD are installed.
static const char* const writer_images[] = {"sym_hot.exe", "sym_asm.exe", "sym_lib.dll", "sym_lld32.exe"};

static std::string MapBeside(const std::string& image)
{
    return QbRun_ReadFile(QbRun_BinDir() + "\\" + image.substr(0, image.find_last_of('.')) + ".map");
}

TEST(MapWriter, ListsEveryExternalFunctionAtItsAddress)
{
    for (const char* image : writer_images) {
        if (!Exists(image))
            continue;
        Listing listing;
        ASSERT_TRUE(ReadListing(image, &listing)) << image;
        EXPECT_LE(2u, listing.functions.size()) << image;
        EXPECT_EQ(listing.functions, MapFunctions(MapBeside(image))) << image;
    }
}

// The lines the loader checks, and the objects that the publics of the target's own code name.
TEST(MapWriter, WritesTheHeaderTheEntryPointAndTheObjects)
{
    Listing listing;
    ASSERT_TRUE(ReadListing("sym_hot.exe", &listing));
    std::string image = QbRun_ReadFile(QbRun_BinDir() + "\\sym_hot.exe");
    ASSERT_GT(image.size(), 0x100u);
    uint32_t pe = *(const uint32_t*)&image[0x3C];
    uint32_t time_stamp = *(const uint32_t*)&image[pe + 8];
    std::vector<std::string> lines = QbText_Lines(MapBeside("sym_hot.exe"));
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(" sym_hot", lines[0]);
    char stamp[32];
    snprintf(stamp, sizeof stamp, " Timestamp is %08x (", time_stamp);
    EXPECT_EQ(0u, lines[2].rfind(stamp, 0)) << lines[2];
    EXPECT_EQ(" Preferred load address is 00400000", lines[4]);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     "  Address         Publics by Value              Rva+Base       Lib:Object"));
    char entry[64];
    uint32_t text_rva = listing.sections[0].vma - listing.image_base;
    snprintf(entry, sizeof entry, " entry point at        0001:%08x", listing.entry_point - text_rva);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), entry)) << entry;
    int named = 0;
    for (const std::string& line : lines) {
        char name[1024], object[256];
        if (sscanf(line.c_str(), " %*x:%*x %1023s %*x f %255s", name, object) != 2)
            continue;
        std::string n = name, o = object;
        if (n == "_sym_spin_long" || n == "_main")
            named += o == "sym_hot.cpp";
        if (n == "_sym_spin_mid" || n == "__Z12SymSpinShortj")
            named += o == "sym_work.cpp";
    }
    EXPECT_EQ(4, named);
}

// One record of objdump's symbol table, with the name of the last file record before it.
struct ListedSymbol {
    bool found = false;
    int section = 0;
    unsigned int type = 0;
    int storage_class = 0;
    uint32_t value = 0;
    std::string file_before;
};

static ListedSymbol FindListedSymbol(const std::string& listing_text, const std::string& wanted)
{
    ListedSymbol symbol;
    std::string file;
    for (const std::string& line : QbText_Lines(listing_text)) {
        ListedSymbol record;
        char name[1024];
        if (sscanf(line.c_str(), "[%*d](sec %d)(fl %*x)(ty %x)(scl %d) (nx %*d) 0x%x %1023s", &record.section,
                   &record.type, &record.storage_class, &record.value, name) != 5)
            continue;
        if (record.storage_class == 103)
            file = name;
        else if (!symbol.found && name == wanted) {
            symbol = record;
            symbol.found = true;
            symbol.file_before = file;
        }
    }
    return symbol;
}

// The symbols of the assembly target against objdump's listing: its routines carry no function
// type and still are functions of the map, public or static; libgcc's division routine, whose
// object has no file record and follows another object's records in the table, is a function of
// no known object; the linker's mark of the constructor list is no function.
TEST(MapWriter, MarksRoutinesWrittenInAssemblyAndNamesOnlyTheObjectsThatTheSymbolTableTies)
{
    struct Case {
        const char* name;
        bool is_static;
        bool function;
        const char* object;  // null: not checked
        bool untyped;        // objdump shows no function type for it
    } cases[] = {
        {"_sym_asm_spin", false, true, "sym_asm_fn.cpp", true},
        {"_sym_asm_seed", true, true, "sym_asm_fn.cpp", true},
        {"_main", false, true, "sym_asm.cpp", false},
        {"___udivdi3", false, true, "<unknown>", false},
        {"__CTOR_LIST__", false, false, nullptr, true},
    };
    Listing listing;
    ASSERT_TRUE(ReadListing("sym_asm.exe", &listing));
    std::string listing_text = QbRun_ReadFile(QbRun_BinDir() + "\\sym_asm.exe.symbols.txt");
    std::vector<MapLine> lines = MapLines(MapBeside("sym_asm.exe"));
    for (const Case& c : cases) {
        ListedSymbol listed = FindListedSymbol(listing_text, c.name);
        ASSERT_TRUE(listed.found) << c.name;
        ASSERT_GE(listed.section, 1) << c.name;
        EXPECT_EQ(c.untyped, (listed.type & 0x30) != 0x20) << c.name;
        auto line = std::find_if(lines.begin(), lines.end(), [&c](const MapLine& l) { return l.name == c.name; });
        ASSERT_NE(lines.end(), line) << c.name;
        EXPECT_EQ(c.is_static, line->is_static) << c.name;
        EXPECT_EQ(c.function, line->function) << c.name;
        EXPECT_EQ(listing.sections[listed.section - 1].vma + listed.value, line->address) << c.name;
        if (!c.object)
            continue;
        EXPECT_EQ(c.object, line->object) << c.name;
        // The object named by the last file record before the symbol is a neighbour's.
        if (strcmp(c.object, "<unknown>") == 0) {
            EXPECT_FALSE(listed.file_before.empty()) << c.name;
            EXPECT_NE(listed.file_before, line->object) << c.name;
        }
    }
}

// Loads the map of an image from the build's folder ("FOLDER|IMAGE") for a module with the
// image's sections and time stamp, and prints the result and every function stored.
static void Probe_LoadWrittenMap(const char* argument)
{
    std::string folder = argument;
    std::string image = folder.substr(folder.find('|') + 1);
    folder.resize(folder.find('|'));
    Listing listing;
    std::string text = QbRun_ReadFile(folder + "\\" + image + ".symbols.txt");
    for (const std::string& line : QbText_Lines(text))
        ReadListingLine(line, &listing);
    static SectionInfo sections[SECTIONS_MAX];
    uint32_t sections_num = (uint32_t)listing.sections.size();
    for (uint32_t s = 0; s < sections_num; s++) {
        uint32_t start = listing.sections[s].vma - listing.image_base;
        sections[s] = {start, listing.sections[s].size, start + listing.sections[s].size, 0};
    }
    std::string content = QbRun_ReadFile(folder + "\\" + image);
    uint32_t pe = *(const uint32_t*)&content[0x3C];
    LogFile_Open();
    NtFile_Init();
    CMapFile map;
    std::string module = image.substr(0, image.find_last_of('.'));
    QbMaps_InitModule(&map, folder + "\\" + image, module.c_str(), sections, sections_num);
    bool abort_flag = false;
    printf("loaded=%d\n", map.LoadFile(*(const uint32_t*)&content[pe + 8], &abort_flag));
    for (uint32_t s = 0; s < sections_num; s++)
        for (int i = 0; i < map.lists[s].infos_num; i++) {
            const MapFileFunctionInfo& f = map.lists[s].map_file_function_infos[i];
            if (f.function_type != FUNCTION_TYPE__SECTION_END)
                printf("%d %08x %s\n", f.section_index, f.offset_begin, map.PoolText(f.function_name));
        }
}
static CQbProbe probe_load_written_map("load_written_map", Probe_LoadWrittenMap);

TEST(MapWriter, ItsMapsReadBackToTheirEntryPoint)
{
    for (const char* image : writer_images) {
        if (!Exists(image))
            continue;
        Listing listing;
        ASSERT_TRUE(ReadListing(image, &listing)) << image;
        // The loader stores the publics and the static functions alike.
        std::vector<std::string> stored;
        for (const std::set<Public>* table : {&listing.functions, &listing.static_functions})
            for (const Public& f : *table) {
                std::string name = std::get<2>(f);
                if (name[0] == '_' || name[0] == '?')
                    name.erase(0, 1);
                char line[1100];
                snprintf(line, sizeof line, "%d %08x %s\n", std::get<0>(f) - 1, std::get<1>(f), name.c_str());
                stored.push_back(line);
            }
        QbProbeResult result = QbProbe_Run("load_written_map", QbRun_BinDir() + "|" + image);
        EXPECT_TRUE(result.boxes.empty()) << image << (result.boxes.empty() ? "" : result.boxes[0].text);
        EXPECT_EQ("Map file read ok.\r\n", result.log) << image;
        std::vector<std::string> lines = QbText_Lines(result.std_out);
        ASSERT_FALSE(lines.empty()) << image;
        EXPECT_EQ("loaded=1", lines[0]) << image;
        std::multiset<std::string> got, want;
        for (size_t i = 1; i < lines.size(); i++)
            got.insert(lines[i] + "\n");
        want.insert(stored.begin(), stored.end());
        EXPECT_EQ(want, got) << image;
    }
}

TEST(MapWriter, RefusesWhatItCannotDescribeWithAMessageAndAFailingExitCode)
{
    struct Case {
        const char* image;
        const char* content;  // null: the image of that name from the build
        DWORD exit_code;
        const char* message;
    } cases[] = {
        {"missing.exe", nullptr, 1, "quellbrook-mapgen: cannot read \"missing.exe\""},
        {"text.exe", "This is not an image.\r\n", 1, "quellbrook-mapgen: \"text.exe\" is not a Windows image (no MZ header)"},
        {"sym_stripped.exe", nullptr, 1,
         "quellbrook-mapgen: \"sym_stripped.exe\" holds no COFF symbol table: it was stripped (linked with -s, or run "
         "through strip)"},
        {"sym_lld64.exe", nullptr, 1,
         "quellbrook-mapgen: \"sym_lld64.exe\" is a PE32+ (64-bit) image; only 32-bit PE32 images are supported"},
    };
    for (const Case& c : cases) {
        if (strcmp(c.image, "sym_lld64.exe") == 0 && !Exists(c.image))
            continue;
        std::string output, map;
        EXPECT_EQ(c.exit_code, RunWriter(c.image, &output, &map, c.content)) << c.image;
        EXPECT_EQ(std::string(c.message) + "\r\n", output) << c.image;
        EXPECT_EQ("", map) << c.image;
    }
}

// --help, -h and /? get the usage, every line ended by CR LF, and exit code 0; a wrong command
// line gets the same text (on the standard error output) and exit code 2.
TEST(MapWriter, AnswersHelpWithItsUsage)
{
    struct Case {
        const char* arguments;
        DWORD exit_code;
    } cases[] = {{"--help", 0}, {"-h", 0}, {"/?", 0}, {"", 2}, {"a.exe a.map more", 2}};
    std::string usage;
    for (const Case& c : cases) {
        std::string output, map;
        EXPECT_EQ(c.exit_code, RunWriter("", &output, &map, nullptr, c.arguments)) << c.arguments;
        if (usage.empty())
            usage = output;
        EXPECT_EQ(usage, output) << c.arguments;
    }
    std::vector<std::string> lines = QbText_Lines(usage);
    ASSERT_LT(3u, lines.size()) << usage;
    EXPECT_EQ("usage: quellbrook-mapgen IMAGE [MAP]", lines[0]);
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), std::count(usage.begin(), usage.end(), '\r')) << usage;
    const char* const expected[] = {
        "  MAP    the map to write; by default IMAGE with the extension .map, beside the image",
        "         (app.exe -> app.map), which is where quellbrook.exe looks for it",
        "  quellbrook.exe \"app.exe\" -dir_proc_exe C:\\work\\app -- arg1 \"arg 2\"",
        "The first argument that is exactly -- ends quellbrook.exe's own switches: the rest of the",
        "command line, exactly as typed, is given to app.exe after its file name.",
    };
    for (const char* line : expected)
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << line;
}

// libstdc++'s execute_native_thread_routine, where every std::thread starts, has only its
// section's record (".text$execute_native_thread_routine"): the map names it as a static function
// at that section, the one function there. A COMDAT function with a symbol of its own gets no
// second line from its section.
TEST(MapWriter, NamesARoutineFromItsSectionWhereNoFunctionStartsThere)
{
    std::vector<MapLine> lines = MapLines(MapBeside("shp_threads.exe"));
    auto named = [&lines](const std::string& name) {
        std::vector<MapLine> found;
        for (const MapLine& line : lines)
            if (line.name == name)
                found.push_back(line);
        return found;
    };
    auto functions_at = [&lines](uint32_t address) {
        size_t count = 0;
        for (const MapLine& line : lines)
            count += line.function && line.address == address;
        return count;
    };
    std::vector<MapLine> routine = named("execute_native_thread_routine");
    ASSERT_EQ(1u, routine.size());
    EXPECT_TRUE(routine[0].is_static);
    EXPECT_TRUE(routine[0].function);
    EXPECT_EQ(1u, functions_at(routine[0].address));
    const char run[] = "__ZNSt6thread11_State_implINS_8_InvokerISt5tupleIJZ4mainEUlvE_EEEEE6_M_runEv";
    std::vector<MapLine> comdat = named(run);
    ASSERT_EQ(1u, comdat.size());
    EXPECT_EQ(1u, functions_at(comdat[0].address));
}
