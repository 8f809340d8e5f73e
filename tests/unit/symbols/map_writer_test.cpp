// The map writer on images built in the tree: its maps list every external function that objdump
// finds in the image, at the same address, the map loader reads them back to their entry point,
// and images it cannot describe get a message and a failing exit code.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdio.h>
#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "control/log_file.h"
#include "symbols/map_file.h"
#include "symbols/nt_file.h"
#include "tests/support/qb_maps.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_run.h"

static const DWORD WRITER_TIMEOUT_MS = 60000;

struct ListedSection {
    uint32_t size;
    uint32_t vma;  // with the image base
};

// (section, offset in it, public name, Rva+Base)
typedef std::tuple<int, uint32_t, std::string, uint32_t> Public;

// What `objdump -p -h -t` printed for an image: the image base, the entry point, the sections and
// the external functions of the symbol table.
struct Listing {
    uint32_t image_base = 0;
    uint32_t entry_point = 0;
    std::vector<ListedSection> sections;
    std::set<Public> functions;
};

static void ReadListingLine(const std::string& line, Listing* listing)
{
    unsigned int value = 0, size = 0, vma = 0, type = 0;
    int index = 0, section = 0, storage_class = 0;
    char name[1024];
    if (sscanf(line.c_str(), "ImageBase %x", &value) == 1)
        listing->image_base = value;
    else if (sscanf(line.c_str(), "AddressOfEntryPoint %x", &value) == 1)
        listing->entry_point = value;
    else if (sscanf(line.c_str(), " %d %1023s %x %x", &index, name, &size, &vma) == 4 && name[0] == '.' &&
             index == (int)listing->sections.size())
        listing->sections.push_back({size, vma});
    else if (sscanf(line.c_str(), "[%*d](sec %d)(fl %*x)(ty %x)(scl %d) (nx %*d) 0x%x %1023s", &section, &type,
                    &storage_class, &value, name) == 5 &&
             storage_class == 2 && (type & 0x30) == 0x20 && section >= 1)
        listing->functions.insert({section, value, name, 0});
}

static bool ReadListing(const std::string& image, Listing* listing)
{
    std::string text = QbRun_ReadFile(QbRun_BinDir() + "\\" + image + ".symbols.txt");
    for (const std::string& line : QbMaps_Lines(text))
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

// The public lines of a map between its heading and its entry point line, the functions only.
static std::set<Public> MapFunctions(const std::string& map)
{
    std::set<Public> functions;
    bool in_publics = false;
    for (const std::string& line : QbMaps_Lines(map)) {
        if (line.rfind("  Address ", 0) == 0)
            in_publics = true;
        if (line.rfind(" entry point at", 0) == 0)
            break;
        int section = 0;
        unsigned int offset = 0, address = 0;
        char name[1024], flags[6] = {}, object[256];
        if (in_publics && sscanf(line.c_str(), " %x:%x %1023s %x%5c%255s", &section, &offset, name, &address, flags,
                                 object) == 6 &&
            flags[1] == 'f')
            functions.insert({section, offset, name, address});
    }
    return functions;
}

// Runs the map writer in a fresh folder on a copy of the image (or on a file of the given
// content); returns its exit code, and its output and map through the pointers.
static DWORD RunWriter(const std::string& image, std::string* output, std::string* map, const char* content = nullptr)
{
    CQbRun run(false);
    EXPECT_TRUE(run.CopyIn("quellbrook-mapgen.exe"));
    std::string arguments = image.empty() ? "" : "\"" + image + "\"";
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
static const char* const writer_images[] = {"sym_hot.exe", "sym_lib.dll", "sym_lld32.exe"};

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
    std::vector<std::string> lines = QbMaps_Lines(MapBeside("sym_hot.exe"));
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

// Loads the map of an image from the build's folder ("FOLDER|IMAGE") for a module with the
// image's sections and time stamp, and prints the result and every function stored.
static void Probe_LoadWrittenMap(const char* argument)
{
    std::string folder = argument;
    std::string image = folder.substr(folder.find('|') + 1);
    folder.resize(folder.find('|'));
    Listing listing;
    std::string text = QbRun_ReadFile(folder + "\\" + image + ".symbols.txt");
    for (const std::string& line : QbMaps_Lines(text))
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
        std::string expected = "loaded=1\n";
        std::vector<std::string> stored;
        for (const Public& f : listing.functions) {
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
        std::vector<std::string> lines = QbMaps_Lines(result.std_out);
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
        {"", nullptr, 2, "usage: quellbrook-mapgen IMAGE [MAP]"},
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
