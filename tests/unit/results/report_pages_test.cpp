// The report over module records initialised from image files and counted into as the sampler
// counts, whose scans read only the lines of counters that hits touched: its text is the same,
// byte for byte, as the one the walk over every counter gives, which is what a record without its
// bitmap of hit lines does. Each scene runs in a probe that writes both reports into its log.
#include <gtest/gtest.h>

#include <windows.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <deque>
#include <string>
#include <vector>

#include "base/log_file.h"
#include "base/settings.h"
#include "base/target.h"
#include "results/displaying.h"
#include "results/sorting.h"
#include "tests/support/qb_probe.h"
#include "tests/unit/results/results_scene.h"
#include "tests/support/qb_text.h"

static const int PAGES_SECTIONS_MAX = 4;
// Above every address of a program without large addresses: the query gives the records no file
// name, so they look for no map of their own.
static const uint32_t PAGES_BASE = 0x90000000;
static const uint32_t PAGES_BASE_STEP = 0x01000000;
static const char PAGES_REPORT_HEAD[] = "Writing results.\r\n";

struct PagesSection {
    uint32_t start;
    uint32_t size;
    bool is_executable;
};

// An image file of headers alone: its size and sections are all that a module record reads.
struct PagesHeaders {
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS32 nt;
    IMAGE_SECTION_HEADER sections[PAGES_SECTIONS_MAX];
};

static void Pages_WriteImage(const char* path, uint32_t image_size, const std::vector<PagesSection>& sections)
{
    PagesHeaders headers = {};
    headers.dos.e_magic = IMAGE_DOS_SIGNATURE;
    headers.dos.e_lfanew = offsetof(PagesHeaders, nt);
    headers.nt.Signature = IMAGE_NT_SIGNATURE;
    headers.nt.FileHeader.Machine = IMAGE_FILE_MACHINE_I386;
    headers.nt.FileHeader.NumberOfSections = (WORD)sections.size();
    headers.nt.FileHeader.SizeOfOptionalHeader = sizeof headers.nt.OptionalHeader;
    headers.nt.OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
    headers.nt.OptionalHeader.SizeOfImage = image_size;
    for (size_t i = 0; i < sections.size() && i < (size_t)PAGES_SECTIONS_MAX; i++) {
        headers.sections[i].VirtualAddress = sections[i].start;
        headers.sections[i].Misc.VirtualSize = sections[i].size;
        headers.sections[i].Characteristics = sections[i].is_executable ? IMAGE_SCN_MEM_EXECUTE : IMAGE_SCN_MEM_READ;
    }
    QbRun_WriteFile(path, std::string((const char*)&headers, sizeof headers));
}

// A record initialised from an image file of that size and those sections, in the probe's folder.
static CTestImage& Pages_Add(CTestScene* scene, uint32_t image_size, const std::vector<PagesSection>& sections,
                             const char* module_name)
{
    char path[32];
    snprintf(path, sizeof path, "m%d.dll", regdrag_images_num);
    Pages_WriteImage(path, image_size, sections);
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    CWatchImage* record = new CWatchImage();
    record->Init(false, file, PAGES_BASE + PAGES_BASE_STEP * (uint32_t)regdrag_images_num);
    CloseHandle(file);
    return scene->Adopt(record, module_name);
}

static uint32_t pages_random = 20240607;

static uint32_t Pages_Random(uint32_t below)
{
    pages_random = pages_random * 1103515245u + 12345u;
    return (pages_random >> 8) % below;
}

// The map keeps its own copies of the names; these only have to outlive the loading.
static std::deque<std::string> pages_names;

static const char* Pages_Name(const char* prefix, uint32_t offset)
{
    char name[32];
    snprintf(name, sizeof name, "%s_%05x", prefix, offset);
    pages_names.push_back(name);
    return pages_names.back().c_str();
}

// Functions of a section from `first` on, the next one 1 to `spacing_max` bytes further each time.
static std::vector<TestFunction> Pages_Functions(int32_t section_index, uint32_t section_size, uint32_t first,
                                                 uint32_t spacing_max)
{
    std::vector<TestFunction> functions;
    for (uint32_t offset = first; offset < section_size; offset += 1 + Pages_Random(spacing_max))
        functions.push_back({section_index, offset, Pages_Name("f", offset), "pages.o", FUNCTION_TYPE__C});
    return functions;
}

// Clusters of one to four hit addresses a few bytes apart, each hit a few times, anywhere in the
// image: a block here and there, most pages untouched.
static void Pages_RandomHits(CTestImage& image, int clusters)
{
    const uint32_t size = image.record->image_size;
    for (int c = 0; c < clusters; c++) {
        uint32_t offset = Pages_Random(size);
        for (uint32_t k = 1 + Pages_Random(4); k > 0 && offset < size; k--) {
            image.Count(offset, 1 + Pages_Random(9));
            offset += 1 + Pages_Random(60);
        }
    }
}

// Three records of odd sizes with code sections that start and end inside pages, hit at random and
// on the first and last byte of each image.
static void Scene_RandomSparse(CTestScene* scene)
{
    const struct {
        uint32_t size;
        PagesSection code;
        const char* name;
        int clusters;
    } records[] = {
        {0x30000, {0x1000, 0x1E234, true}, "alpha", 300},
        {0x21357, {0x1234, 0x15000, true}, "beta", 150},
        {0x8000, {0x0400, 0x3C00, true}, nullptr, 40},
    };
    for (const auto& r : records) {
        const PagesSection data = {r.code.start + r.code.size, 0x800, false};
        CTestImage& image = Pages_Add(scene, r.size, {r.code, data}, r.name);
        image.LoadMap(Pages_Functions(0, r.code.size, 0x40, 0x300));
        Pages_RandomHits(image, r.clusters);
        image.Count(0, 2).Count(r.size - 1, 3);
    }
}

// Both sides of page borders, of a section start and end that lie inside pages, and of function
// starts on a border and just before it.
static void Scene_PageBorders(CTestScene* scene)
{
    const uint32_t size = 0x10000;
    CTestImage& image = Pages_Add(scene, size, {{0x0A00, 0x7777, true}, {0x8177, 0x1000, true}}, "borders");
    image.LoadMap({{0, 0x000, "first", "b.o", FUNCTION_TYPE__C},
                   {0, 0x1FF, "before_border", "b.o", FUNCTION_TYPE__C},
                   {0, 0x200, "on_border", "b.o", FUNCTION_TYPE__CPP},
                   {0, 0x600, "page_four", "b.o", FUNCTION_TYPE__OTHER},
                   {0, 0x1600, "page_eight", "b.o", FUNCTION_TYPE__C},
                   {0, 0x7200, "last", "b.o", FUNCTION_TYPE__C},
                   {1, 0x289, "second", "s.o", FUNCTION_TYPE__C}});
    const uint32_t borders[] = {0x400, 0x800, 0xC00, 0x1000, 0x2000, 0x7C00, 0x8000, 0x8400, 0xFC00, 0x0A00, 0x8177};
    for (uint32_t border : borders)
        image.Count(border - 1, 3).Count(border, 5);
    image.Count(0, 1).Count(size - 1, 2);
}

// Pairs of hits whose distance spans pages that no hit touched, 2049, 4097, 3000 and 3001 bytes
// apart, and functions hit only many untouched functions apart.
static void Scene_Gaps(CTestScene* scene, int32_t distance_unite)
{
    settings_distance_unite = distance_unite;
    CTestImage& image = Pages_Add(scene, 0x20000, {{0x0, 0x20000, true}}, "gaps");
    std::vector<TestFunction> functions = {{0, 0x0, "long_one", "g.o", FUNCTION_TYPE__C}};
    for (uint32_t offset = 0x3000; offset < 0x1F000; offset += 0x100)
        functions.push_back({0, offset, Pages_Name("g", offset), "g.o", FUNCTION_TYPE__C});
    image.LoadMap(functions);
    const uint32_t pairs[][2] = {{0x3FF, 0xC00},   {0x4000, 0x5001},  {0x6000, 0x6BB8},
                                 {0x8000, 0x8BB9}, {0xA010, 0x10F80}, {0x1F000, 0x1FFFF}};
    for (const auto& pair : pairs)
        image.Count(pair[0], 4).Count(pair[1], 7);
}

// Several records together: one without hits, one without counters, one hit only outside its code,
// one whose second code section reaches past its image, and one hit on every page.
static void Scene_SeveralRecords(CTestScene* scene)
{
    Pages_Add(scene, 0x4000, {{0x1000, 0x1000, true}}, "idle").LoadMap({{0, 0, "idle", "i.o", FUNCTION_TYPE__C}});
    Pages_Add(scene, 0, {}, "empty");
    Pages_Add(scene, 0x6000, {{0x1000, 0x1000, true}, {0x2000, 0x3000, false}}, "data")
        .LoadMap({{0, 0, "code", "d.o", FUNCTION_TYPE__C}, {1, 0x10, "table", "d.o", FUNCTION_TYPE__OTHER}})
        .Count(0x2010, 4)
        .Count(0x4FFF, 1);
    Pages_Add(scene, 0x3000, {{0x1000, 0x1000, true}, {0x2000, 0x2000, true}}, "beyond")
        .LoadMap({{0, 0x80, "inside", "e.o", FUNCTION_TYPE__C}, {1, 0, "outside", "e.o", FUNCTION_TYPE__C}})
        .Count(0x1080, 2)
        .Count(0x2FFF, 6);
    CTestImage& full = Pages_Add(scene, 0x9000, {{0x0, 0x9000, true}}, nullptr);
    full.LoadMap(Pages_Functions(0, 0x9000, 0, 0x600));
    for (uint32_t offset = 0x10; offset < 0x9000; offset += 0x400)
        full.Count(offset, 1 + offset % 7);
}

// A counter that no hit wrote, in a page that no hit touched: only the walk over every counter
// finds it.
static void Scene_CounterNoHitWrote(CTestScene* scene)
{
    CTestImage& image = Pages_Add(scene, 0x4000, {{0x0, 0x4000, true}}, "unhit");
    image.Count(0x10, 3);
    image.record->registration_array[0x2345] = 9;
}

struct PagesCase {
    const char* name;
    void (*build)(CTestScene* scene);
};

static const PagesCase PAGES_CASES[] = {
    {"random sparse", Scene_RandomSparse},
    {"page borders", Scene_PageBorders},
    {"gaps, distance 48", [](CTestScene* scene) { Scene_Gaps(scene, 48); }},
    {"gaps, distance 3000", [](CTestScene* scene) { Scene_Gaps(scene, 3000); }},
    {"gaps, distance 0x10000", [](CTestScene* scene) { Scene_Gaps(scene, 0x10000); }},
    {"several records", Scene_SeveralRecords},
    {"counter no hit wrote", Scene_CounterNoHitWrote},
};

static uint32_t Pages_CountersInUse()
{
    uint32_t in_use = 0;
    for (int32_t m = 0; m < regdrag_images_num; m++) {
        for (uint32_t i = 0; i < regdrag_images[m]->image_size; i++)
            in_use += regdrag_images[m]->registration_array[i] != 0;
    }
    return in_use;
}

// The second report is written with every bitmap taken away, as if none could be had.
static void Pages_ReportWithoutBitmaps()
{
    std::vector<uint32_t*> kept;
    for (int32_t m = 0; m < regdrag_images_num; m++) {
        kept.push_back(regdrag_images[m]->hit_lines);
        regdrag_images[m]->hit_lines = nullptr;
    }
    Displaying_Results();
    for (int32_t m = 0; m < regdrag_images_num; m++)
        regdrag_images[m]->hit_lines = kept[m];
}

// Prints how many counters are not 0, so the test knows how many points the lists must hold.
static void Probe_ReportPages(const char* argument)
{
    LogFile_Open();
    NtQuery_Init();
    regdrag_process_handle = GetCurrentProcess();
    for (const PagesCase& c : PAGES_CASES) {
        if (strcmp(c.name, argument) != 0)
            continue;
        CTestScene scene;
        settings_points = SORTING_POINTS_MAX;
        settings_blocks = SORTING_BLOCKS_MAX;
        settings_functions = SORTING_FUNCTIONS_MAX;
        settings_distance_unite = 48;
        c.build(&scene);
        Displaying_Results();
        Pages_ReportWithoutBitmaps();
        printf("%u\n", Pages_CountersInUse());
    }
}
static CQbProbe probe_report_pages("report_pages", Probe_ReportPages);

struct PagesReports {
    std::string with_bitmaps;
    std::string without;
    size_t points_in_use;
};

static PagesReports Pages_Run(const char* name)
{
    QbProbeResult result = QbProbe_Run("report_pages", name);
    EXPECT_EQ(0u, result.exit_code);
    EXPECT_TRUE(result.boxes.empty());
    size_t first = result.log.find(PAGES_REPORT_HEAD);
    size_t second = result.log.find(PAGES_REPORT_HEAD, first + 1);
    EXPECT_NE(std::string::npos, second) << result.log;
    if (second == std::string::npos)
        return {};
    return {result.log.substr(first, second - first), result.log.substr(second),
            (size_t)strtoul(result.std_out.c_str(), nullptr, 10)};
}

TEST(ReportPages, IsTheSameAsTheWalkOverEveryCounter)
{
    for (const PagesCase& c : PAGES_CASES) {
        if (strcmp(c.name, "counter no hit wrote") == 0)
            continue;
        SCOPED_TRACE(c.name);
        PagesReports reports = Pages_Run(c.name);
        EXPECT_EQ(reports.without, reports.with_bitmaps);
        // Every counter in use is one point of the list, which has room for them all.
        EXPECT_LT(0u, reports.points_in_use);
        EXPECT_EQ(reports.points_in_use, QbText_Count(reports.with_bitmaps, "\r\npoint "));
    }
}

TEST(ReportPages, ReadsOnlyThePagesThatHitsTouched)
{
    PagesReports reports = Pages_Run("counter no hit wrote");
    EXPECT_EQ(std::string::npos, reports.with_bitmaps.find("address 00002345")) << reports.with_bitmaps;
    EXPECT_NE(std::string::npos, reports.without.find("point 01, 00000003 times, module \"unhit\", address 00000010"))
        << reports.without;
    EXPECT_NE(std::string::npos, reports.without.find("point 00, 00000009 times, module \"unhit\", address 00002345"));
}
