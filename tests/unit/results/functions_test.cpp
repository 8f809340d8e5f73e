// The attribution of hits to the functions of loaded maps: function ranges within a section, the
// most hit point of a function, the sections and modules that take part, and the fatal checks.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string>
#include <vector>

#include "base/log_file.h"
#include "base/settings.h"
#include "results/sorting.h"
#include "symbols/debug_names.h"
#include "tests/support/qb_probe.h"
#include "tests/unit/results/results_scene.h"

struct FunctionHit {
    uint32_t offset;  // from the start of the section
    uint32_t count;
};

struct FunctionExpected {
    std::string name;
    int64_t hits;
    uint32_t offset_top;
    uint32_t count_top;
};

static std::string FunctionName(const SortingFunction& function)
{
    return function.image->map_file.PoolText(function.function_entry->function_name);
}

static void ExpectFunctions(const std::vector<FunctionExpected>& expected)
{
    for (int32_t i = 0; i < sorting_functions_num; i++) {
        const SortingFunction& function = sorting_functions[i];
        if (i >= (int32_t)expected.size()) {
            EXPECT_TRUE(Sorting_IsEmpty(function)) << i;
            continue;
        }
        ASSERT_FALSE(Sorting_IsEmpty(function)) << i;
        EXPECT_EQ(expected[i].name, FunctionName(function)) << i;
        EXPECT_EQ(expected[i].hits, function.hits) << i;
        EXPECT_EQ(expected[i].offset_top, function.offset_top) << i;
        EXPECT_EQ(expected[i].count_top, function.count_top) << i;
    }
}

// One executable section at 0x1000 of 0x100 bytes with three functions; the last one, "c", runs
// up to the section's end.
static const uint32_t SECTION_START = 0x1000;
static const std::vector<TestFunction> THREE_FUNCTIONS = {
    {0, 0x10, "a", "a.o", FUNCTION_TYPE__C},
    {0, 0x40, "b", "b.o", FUNCTION_TYPE__CPP},
    {0, 0xC0, "c", "c.o", FUNCTION_TYPE__OTHER},
};

struct FunctionsCase {
    const char* what;
    std::vector<FunctionHit> hits;
    std::vector<FunctionExpected> expected;
};

static const FunctionsCase FUNCTIONS_CASES[] = {
    {"hits before the first function are not attributed", {{0x00, 9}, {0x05, 3}, {0x20, 2}}, {{"a", 2, 0x10, 2}}},
    {"a hit on a function's first byte belongs to it", {{0x3F, 1}, {0x40, 4}}, {{"b", 4, 0, 4}, {"a", 1, 0x2F, 1}}},
    {"the last function ends at the section's size", {{0xC0, 1}, {0xFF, 6}}, {{"c", 7, 0x3F, 6}}},
    {"of two equal tops the lower offset stays", {{0x14, 1}, {0x18, 5}, {0x1C, 5}}, {{"a", 11, 8, 5}}},
    {"equal sums keep the order they were offered in", {{0x10, 3}, {0x41, 2}, {0x42, 1}}, {{"a", 3, 0, 3}, {"b", 3, 1, 2}}},
    {"functions without hits are not offered", {{0xD0, 2}}, {{"c", 2, 0x10, 2}}},
};

TEST(SortingFunctions, SumTheHitsOfEachFunctionRange)
{
    for (const FunctionsCase& c : FUNCTIONS_CASES) {
        SCOPED_TRACE(c.what);
        CTestScene scene;
        CTestImage& image = scene.Add(0x2000, "m");
        image.AddSection(SECTION_START, 0x100, true).LoadMap(THREE_FUNCTIONS);
        for (const FunctionHit& hit : c.hits)
            image.Hit(SECTION_START + hit.offset, hit.count);
        settings_functions = 5;
        Sorting_AllocateTables();
        Sorting_ByFunctions();
        ExpectFunctions(c.expected);
    }
}

TEST(SortingFunctions, TheLastOfFunctionsAtOneOffsetTakesTheHits)
{
    CTestScene scene;
    CTestImage& image = scene.Add(0x2000, "m");
    image.AddSection(SECTION_START, 0x100, true)
        .LoadMap({{0, 0x10, "first", "x.o", FUNCTION_TYPE__C}, {0, 0x10, "second", "x.o", FUNCTION_TYPE__C}});
    image.Hit(SECTION_START + 0x11, 4);
    settings_functions = 3;
    Sorting_AllocateTables();
    Sorting_ByFunctions();
    ExpectFunctions({{"second", 4, 1, 4}});
    EXPECT_EQ(SECTION_START + 0x10, sorting_functions[0].function_entry->image_offset);
}

// With extents from debug information, the code behind a function's end that no function claims
// takes no function's hits: neither the function before it nor the one behind, and the function
// entered after such code gets its own hits only.
TEST(SortingFunctions, AHitPastAFunctionsEndIsNoFunctions)
{
    CTestScene scene;
    CTestImage& image = scene.Add(0x2000, "m");
    image.AddSection(SECTION_START, 0x100, true).LoadMap({});
    DebugNamesSymbols symbols = {};
    DebugNames_AddSymbol(&symbols, SECTION_START + 0x10, 0x10, "short_one", false);
    DebugNames_AddSymbol(&symbols, SECTION_START + 0x80, 0x20, "after_the_gap", false);
    DebugNames_StoreSymbols(&symbols, &image.record->map_file);
    DebugNames_FreeSymbols(&symbols);
    image.Hit(SECTION_START + 0x18, 2).Hit(SECTION_START + 0x20, 7).Hit(SECTION_START + 0x7F, 5);
    image.Hit(SECTION_START + 0x81, 3).Hit(SECTION_START + 0xA0, 9).Hit(SECTION_START + 0xFF, 1);
    settings_functions = 5;
    Sorting_AllocateTables();
    Sorting_ByFunctions();
    ExpectFunctions({{"after_the_gap", 3, 1, 3}, {"short_one", 2, 8, 2}});
    MapFileFunctionInfo* entry = nullptr;
    EXPECT_FALSE(image.record->FindFunction(&entry, SECTION_START + 0x20));
    EXPECT_TRUE(image.record->FindFunction(&entry, SECTION_START + 0x1F));
}

// A big map's hits lie next door and thousands of functions apart: each is taken by the last
// function that starts at or before it, also where two start at one offset.
TEST(SortingFunctions, AHitFarOnIsTakenByTheFunctionThatHoldsIt)
{
    const uint32_t FUNCTIONS = 30000, SPACING = 0x10;
    std::vector<std::string> names, aliases;
    for (uint32_t j = 0; j < FUNCTIONS; j++) {
        names.push_back("f" + std::to_string(j));
        aliases.push_back("f" + std::to_string(j) + "_alias");
    }
    std::vector<TestFunction> functions;
    for (uint32_t j = 0; j < FUNCTIONS; j++) {
        functions.push_back({0, j * SPACING, names[j].c_str(), "f.o", FUNCTION_TYPE__C});
        if (j % 7 == 0)
            functions.push_back({0, j * SPACING, aliases[j].c_str(), "f.o", FUNCTION_TYPE__C});
    }
    CTestScene scene;
    CTestImage& image = scene.Add(SECTION_START + FUNCTIONS * SPACING, "m");
    image.AddSection(SECTION_START, FUNCTIONS * SPACING, true).LoadMap(functions);
    // Gaps of 0 to 2047 functions, each hit in a function of its own with a count of its own.
    std::vector<FunctionExpected> expected;
    uint32_t count = 1;
    for (uint32_t j = 0, gap = 0; j < FUNCTIONS; j += gap + 1, gap = (gap * 5 + 3) % 2048, count++) {
        uint32_t into = count % SPACING;
        image.Hit(SECTION_START + j * SPACING + into, count);
        expected.insert(expected.begin(), {j % 7 == 0 ? aliases[j] : names[j], count, into, count});
    }
    ASSERT_GT(count, 30u);
    settings_functions = (int32_t)expected.size();
    Sorting_AllocateTables();
    Sorting_ByFunctions();
    ExpectFunctions(expected);
}

// Only executable sections of modules with a loaded map take part, whatever was stored.
TEST(SortingFunctions, ComeOnlyFromExecutableSectionsOfLoadedMaps)
{
    CTestScene scene;
    CTestImage& not_loaded = scene.Add(0x2000, "not loaded");
    not_loaded.AddSection(SECTION_START, 0x100, true).LoadMap(THREE_FUNCTIONS).Hit(SECTION_START + 0x10, 5);
    not_loaded.record->is_map_loaded = false;
    CTestImage& data = scene.Add(0x3000, "data");
    data.AddSection(0x1000, 0x100, false).AddSection(0x2000, 0x100, true);
    data.LoadMap({{0, 0x10, "table", "d.o", FUNCTION_TYPE__C}, {1, 0x20, "code", "d.o", FUNCTION_TYPE__C}});
    data.Hit(0x1010, 8).Hit(0x2020, 1);
    scene.Add(0x2000, nullptr).Hit(SECTION_START + 0x10, 6);
    settings_functions = 5;
    Sorting_AllocateTables();
    Sorting_ByFunctions();
    ExpectFunctions({{"code", 1, 0, 1}});
    EXPECT_EQ(data.record, sorting_functions[0].image);
    EXPECT_EQ(0, sorting_functions[0].function_index);
}

// The sums are a permutation of 1 to 30 offered out of order; the 25 largest stay, largest first.
TEST(SortingFunctions, AFullTableKeepsTheLargestSums)
{
    CTestScene scene;
    CTestImage& image = scene.Add(0x2000, "m");
    image.AddSection(SECTION_START, 0x200, true);
    std::vector<TestFunction> functions;
    std::vector<std::string> names;
    for (int k = 0; k < 30; k++)
        names.push_back("f" + std::to_string(k));
    for (int k = 0; k < 30; k++)
        functions.push_back({0, (uint32_t)(0x10 * k), names[k].c_str(), "f.o", FUNCTION_TYPE__C});
    image.LoadMap(functions);
    for (int k = 0; k < 30; k++)
        image.Hit(SECTION_START + 0x10 * k + 3, (uint32_t)((k * 7) % 30 + 1));
    settings_functions = 25;
    Sorting_AllocateTables();
    Sorting_ByFunctions();
    ASSERT_EQ(25, sorting_functions_num);
    for (int32_t i = 0; i < 25; i++) {
        int64_t sum = 30 - i;
        int k = 0;
        while ((k * 7) % 30 + 1 != sum)
            k++;
        EXPECT_EQ(sum, sorting_functions[i].hits) << i;
        EXPECT_EQ(names[k], FunctionName(sorting_functions[i])) << i;
        EXPECT_EQ(3u, sorting_functions[i].offset_top) << i;
    }
}

// Sections that do not fit the image are logged and passed over; the module's other sections,
// one of them ending exactly at the image end, are still walked.
static void Probe_SectionsBeyondImageEnd(const char*)
{
    LogFile_Open();
    CTestScene scene;
    CTestImage& image = scene.Add(0x3000, "wide");
    image.AddSection(0x4000, 0x100, true).AddSection(0x2F00, 0x200, true).AddSection(0x1000, 0x100, true);
    // A size whose end wraps past 4 GB must not pass for a small end.
    image.AddSection(0x2000, 0x1000, true).AddSection(0x1000, 0xFFFFF800, true);
    image.LoadMap({{1, 0x0, "beyond", "b.o", FUNCTION_TYPE__C}, {2, 0x10, "inside", "i.o", FUNCTION_TYPE__C},
                   {3, 0xFF0, "at_end", "e.o", FUNCTION_TYPE__C}, {4, 0x0, "wrapped", "w.o", FUNCTION_TYPE__C}});
    // 0x2F10 lies in section 1 and, before its first function, in section 3.
    image.Hit(0x1012, 2).Hit(0x2FFF, 3).Hit(0x2F10, 9);
    settings_functions = 5;
    Sorting_AllocateTables();
    Sorting_ByFunctions();
    for (int32_t i = 0; i < sorting_functions_num && !Sorting_IsEmpty(sorting_functions[i]); i++)
        LogFile_Printf("%s %I64d\n", FunctionName(sorting_functions[i]).c_str(), sorting_functions[i].hits);
}
static CQbProbe probe_sections_beyond("sections_beyond_image_end", Probe_SectionsBeyondImageEnd);

TEST(SortingFunctions, PassOverSectionsBeyondTheImageEndAndWalkTheOthers)
{
    QbProbeResult result = QbProbe_Run("sections_beyond_image_end");
    EXPECT_EQ(0u, result.exit_code);
    EXPECT_EQ("Sorting :  module \"wide\", section 0 offset 00004000 is beyond image end 00003000\r\n"
              "Sorting :  module \"wide\", section 1 end 00003100 is beyond image end 00003000\r\n"
              "Sorting :  module \"wide\", section 4 end 00000800 is beyond image end 00003000\r\n"
              "at_end 3\r\n"
              "inside 2\r\n",
              result.log);
}

// A section list that does not end with its end-of-section entry breaks the walk; the program
// stops rather than read past the list.
static void Probe_BrokenList(const char* argument)
{
    CTestScene scene;
    CTestImage& image = scene.Add(0x2000, "m");
    image.AddSection(SECTION_START, 0x100, true);
    if (std::string(argument) == "short end") {
        image.record->map_file.Init(L"\\??\\C:\\t\\m.dll", "m", image.record->sections, 1);
        image.record->map_file.StoreFunction(0, 0x80, FUNCTION_TYPE__SECTION_END, "--- end of section ---",
                                             "--- invalid ---");
        image.record->map_file.StoreFunction(0, 0x10, FUNCTION_TYPE__C, "a", "a.o");
    }
    image.record->is_map_loaded = true;
    image.Hit(SECTION_START + 0x90, 1);
    settings_functions = 5;
    Sorting_AllocateTables();
    Sorting_ByFunctions();
}
static CQbProbe probe_broken_list("broken_function_list", Probe_BrokenList);

TEST(SortingFunctions, StopWithAFatalErrorOnAListWithoutItsEnd)
{
    struct Case {
        const char* argument;
        const char* box;
    };
    static const Case cases[] = {
        {"no list", "\nError: Sorting_ByFunctions_Section () :  module \"m\", section 0, functions list (-1 entries) "
                    "unexpectedly finished\n"},
        {"short end", "\nError: Sorting_ByFunctions_Section () :  module \"m\", section 0, functions list (1 entries), "
                      "no entry for offset 00000090\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        QbProbeResult result = QbProbe_Run("broken_function_list", c.argument);
        EXPECT_EQ(1u, result.exit_code);
        ASSERT_EQ(1u, result.boxes.size());
        EXPECT_EQ(c.box, result.boxes[0].text);
    }
}
