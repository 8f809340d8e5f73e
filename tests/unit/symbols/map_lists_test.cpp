// The map function lists: sorted insertion, the lookup of the function at an offset, growth of
// the lists and of the name pool, the function types and the map path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log_file.h"
#include "symbols/map_file.h"
#include "tests/support/qb_maps.h"
#include "tests/support/qb_probe.h"

// Two sections as a module record holds them, each closed by its end-of-section entry.
class MapLists : public testing::Test {
protected:
    SectionInfo sections[2] = {{0x1000, 0x400, 0x1400, 1}, {0x2000, 0x200, 0x2200, 0}};
    CMapFile map;

    void SetUp() override
    {
        QbMaps_InitModule(&map, "C:\\work\\app.exe", "app", sections, 2);
    }
    void TearDown() override { map.Free(); }

    std::vector<std::string> Names(int section)
    {
        std::vector<std::string> names;
        for (int i = 0; i < map.lists[section].infos_num; i++)
            names.push_back(map.PoolText(map.lists[section].map_file_function_infos[i].function_name));
        return names;
    }
    std::string Found(int section, uint32_t offset)
    {
        MapFileFunctionInfo* entry = nullptr;
        if (!map.FindFunction(&entry, section, offset))
            return "(none)";
        return map.PoolText(entry->function_name);
    }
};

TEST_F(MapLists, KeepsEachSectionSortedAndEqualOffsetsInTheOrderStored)
{
    map.StoreFunction(0, 0x300, FUNCTION_TYPE__C, "late", "b.obj");
    map.StoreFunction(0, 0x100, FUNCTION_TYPE__C, "first_at_100", "a.obj");
    map.StoreFunction(1, 0x10, FUNCTION_TYPE__CPP, "other_section", "c.obj");
    map.StoreFunction(0, 0x100, FUNCTION_TYPE__C, "second_at_100", "a.obj");
    map.StoreFunction(0, 0, FUNCTION_TYPE__OTHER, "at_zero", "a.obj");

    EXPECT_EQ((std::vector<std::string>{"at_zero", "first_at_100", "second_at_100", "late", "--- end of section ---"}),
              Names(0));
    EXPECT_EQ((std::vector<std::string>{"other_section", "--- end of section ---"}), Names(1));
    const MapFileFunctionInfo& late = map.lists[0].map_file_function_infos[3];
    EXPECT_EQ(0x300u, late.offset_begin);
    EXPECT_EQ(FUNCTION_TYPE__C, late.function_type);
    EXPECT_STREQ("b.obj", map.PoolText(late.obj_name));
    EXPECT_EQ(0, late.section_index);
    EXPECT_EQ(0x1300u, late.image_offset);
    EXPECT_EQ(0x2010u, map.lists[1].map_file_function_infos[0].image_offset);
    EXPECT_EQ(MAPFILE_FREE_SLOT, map.lists[0].map_file_function_infos[5].offset_begin);
}

TEST_F(MapLists, FindsTheFunctionThatContainsAnOffset)
{
    map.StoreFunction(0, 0x100, FUNCTION_TYPE__C, "first_at_100", "a.obj");
    map.StoreFunction(0, 0x100, FUNCTION_TYPE__C, "second_at_100", "a.obj");
    map.StoreFunction(0, 0x200, FUNCTION_TYPE__C, "at_200", "a.obj");
    struct Case {
        int section;
        uint32_t offset;
        const char* found;
    } cases[] = {
        {0, 0x0, "(none)"},           {0, 0xFF, "(none)"},  {0, 0x100, "second_at_100"},
        {0, 0x1FF, "second_at_100"},  {0, 0x200, "at_200"}, {0, 0x3FF, "at_200"},
        {0, 0x400, "(none)"},         {0, 0xFFFFFFFF, "(none)"},
        {1, 0x0, "(none)"},           {1, 0x1FF, "(none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, Found(c.section, c.offset)) << "section " << c.section << " offset " << c.offset;
}

TEST_F(MapLists, FindsNothingInASectionWithoutEntries)
{
    EXPECT_EQ("(none)", Found(7, 0));
}

TEST_F(MapLists, GrowsAListWhenItsLastFreeSlotIsTaken)
{
    // The end-of-section entry is the first of the section's entries.
    for (int i = 1; i < 1023; i++)
        map.StoreFunction(0, (uint32_t)i, FUNCTION_TYPE__C, "f", "a.obj");
    EXPECT_EQ(1023, map.lists[0].infos_num);
    EXPECT_EQ(1024, map.lists[0].infos_max);
    map.StoreFunction(0, 0x3FE, FUNCTION_TYPE__C, "the_1024th", "a.obj");
    EXPECT_EQ(1024, map.lists[0].infos_num);
    EXPECT_EQ(2048, map.lists[0].infos_max);
    for (int i = 1024; i < 2048; i++)
        ASSERT_EQ(MAPFILE_FREE_SLOT, map.lists[0].map_file_function_infos[i].offset_begin) << i;
    EXPECT_EQ("the_1024th", Found(0, 0x3FF));
    EXPECT_EQ(0x400u, map.lists[0].map_file_function_infos[1023].offset_begin);
}

TEST_F(MapLists, NamesStayReadableAfterThePoolHasGrown)
{
    std::vector<std::string> expected;
    for (int i = 0; i < 300; i++) {
        std::string name = "function_" + std::to_string(i) + std::string(80, 'x');
        expected.push_back(name);
        map.StoreFunction(1, (uint32_t)i, FUNCTION_TYPE__C, name.c_str(), ("obj_" + std::to_string(i)).c_str());
    }
    EXPECT_GT(map.names_pool_size, MAPFILE_POOL_INITIAL);
    EXPECT_EQ(0, (map.names_pool_size - MAPFILE_POOL_INITIAL) % MAPFILE_POOL_STEP);
    EXPECT_LE(map.names_pool_used, map.names_pool_size);
    expected.push_back("--- end of section ---");
    EXPECT_EQ(expected, Names(1));
    EXPECT_STREQ("obj_299", map.PoolText(map.lists[1].map_file_function_infos[299].obj_name));
}

TEST_F(MapLists, CutsNamesThatDoNotFitAnEntry)
{
    std::string name(1200, 'n');
    std::string obj_name(150, 'o');
    map.StoreFunction(0, 0x10, FUNCTION_TYPE__C, name.c_str(), obj_name.c_str());
    const MapFileFunctionInfo& entry = map.lists[0].map_file_function_infos[0];
    EXPECT_EQ(std::string(998, 'n'), map.PoolText(entry.function_name));
    EXPECT_EQ(std::string(98, 'o'), map.PoolText(entry.obj_name));
}

// A name from an export table may hold anything: a line end in it would split the log's line
// and forge the lines after it ("End of results."), so every control character becomes "?".
TEST_F(MapLists, NamesKeepNoControlCharacters)
{
    map.StoreFunction(0, 0x10, FUNCTION_TYPE__OTHER, "x\nEnd of results.\r\n", "o\tbj\x1b");
    map.StoreFunction(0, 0x20, FUNCTION_TYPE__OTHER, "\x01\x1f\x7f~", "plain.obj");
    const MapFileFunctionInfo* infos = map.lists[0].map_file_function_infos;
    EXPECT_EQ("x?End of results.??", std::string(map.PoolText(infos[0].function_name)));
    EXPECT_EQ("o?bj?", std::string(map.PoolText(infos[0].obj_name)));
    EXPECT_EQ("??\x7f~", std::string(map.PoolText(infos[1].function_name)));
}

TEST(MapFunctionType, FollowsTheFirstCharacterAndRemovesIt)
{
    struct Case {
        const char* name;
        int type;
        const char* rest;
        const char* text;
    } cases[] = {
        {"?draw@@YAXXZ", FUNCTION_TYPE__CPP, "draw@@YAXXZ", "(C++)"},
        {"_main", FUNCTION_TYPE__C, "main", "(C)"},
        {"__Z3hotv", FUNCTION_TYPE__C, "_Z3hotv", "(C)"},
        {"WinMain", FUNCTION_TYPE__OTHER, "WinMain", "(?)"},
        {"", FUNCTION_TYPE__OTHER, "", "(?)"},
    };
    for (const Case& c : cases) {
        char name[64];
        strcpy(name, c.name);
        int type = CMapFile::GetFunctionType(name);
        EXPECT_EQ(c.type, type) << c.name;
        EXPECT_STREQ(c.rest, name) << c.name;
        char text[16];
        CMapFile::GetFunctionTypeString(text, type);
        EXPECT_STREQ(c.text, text) << c.name;
    }
}

TEST(MapFunctionType, LeavesAtMost1022CharactersOfALongName)
{
    std::vector<char> name(MAPFILE_SCAN_NAME_MAX, 'a');
    name.back() = 0;
    EXPECT_EQ(FUNCTION_TYPE__OTHER, CMapFile::GetFunctionType(name.data()));
    EXPECT_EQ(1022u, strlen(name.data()));
}

static void Probe_TypeText(const char* argument)
{
    char text[16];
    CMapFile::GetFunctionTypeString(text, atoi(argument));
}
static CQbProbe probe_type_text("map_type_text", Probe_TypeText);

TEST(MapFunctionType, AnUnknownTypeHasNoTextAndEndsTheProgram)
{
    for (const char* type : {"0", "4", "-1"}) {
        QbProbeResult result = QbProbe_Run("map_type_text", type);
        EXPECT_EQ(1u, result.exit_code);
        ASSERT_EQ(1u, result.boxes.size());
        EXPECT_EQ(std::string("\nError: CMapFile::GetFunctionTypeString () :  function C type is ") + type,
                  result.boxes[0].text);
    }
}

TEST(MapPath, IsTheImagePathWithTheExtensionMap)
{
    struct Case {
        const wchar_t* image;
        const wchar_t* map;
    } cases[] = {
        {L"\\??\\C:\\work\\app.exe", L"\\??\\C:\\work\\app.map"},
        {L"\\??\\C:\\work\\lib.v2.dll", L"\\??\\C:\\work\\lib.v2.map"},
        {L"\\??\\C:\\work.d\\app", L"\\??\\C:\\work.map"},
        {L"\\??\\C:\\work\\app.", L"\\??\\C:\\work\\app.map"},
    };
    for (const Case& c : cases) {
        CMapFile map;
        map.Init(c.image, "app", nullptr, 0);
        EXPECT_STREQ(c.map, map.map_path);
        EXPECT_STREQ("app", map.module_name);
    }
}

TEST(MapPath, CutsALongModuleName)
{
    std::string name(300, 'm');
    CMapFile map;
    map.Init(L"\\??\\C:\\a.exe", name.c_str(), nullptr, 0);
    EXPECT_EQ(std::string(255, 'm'), map.module_name);
}

static void Probe_MapPath(const char* argument)
{
    std::wstring path;
    if (strcmp(argument, "no dot") == 0)
        path = L"\\??\\C:\\work\\app";
    else if (strcmp(argument, "too long") == 0)
        path = L"\\??\\C:\\" + std::wstring(MAPFILE_PATH_MAX, L'a') + L".exe";
    else  // the dot is the last character that fits
        path = L"\\??\\C:\\" + std::wstring(MAPFILE_PATH_MAX - 9, L'a') + L".";
    CMapFile map;
    map.Init(path.c_str(), "app", nullptr, 0);
    printf("returned");
}
static CQbProbe probe_map_path("map_path", Probe_MapPath);

TEST(MapPath, EndsTheProgramWhenThePathCannotBeMade)
{
    struct Case {
        const char* argument;
        const char* text;
    } cases[] = {
        {"no dot", "\nError: 'CMapFile::Init ()' :  can't find extension"},
        {"too long", "\nError: 'CMapFile::Init ()' :  can't copy file path"},
        {"no room", "\nError: 'CMapFile::Init ()' :  can't append extension"},
    };
    for (const Case& c : cases) {
        QbProbeResult result = QbProbe_Run("map_path", c.argument);
        EXPECT_EQ(1u, result.exit_code) << c.argument;
        ASSERT_EQ(1u, result.boxes.size()) << c.argument;
        EXPECT_EQ(c.text, result.boxes[0].text);
    }
}
