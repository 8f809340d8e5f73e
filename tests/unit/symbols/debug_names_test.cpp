// The functions of debug information in the map lists: stored in address order whatever order the
// library gives them in, one entry an address (the function with its extent before the public
// symbol at the same place), an end entry behind each function whose extent stops short of the
// next function, and only functions of executable sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "symbols/debug_names.h"
#include "tests/support/qb_maps.h"

// A code section at 0x1000 of 0x400 bytes and a data section behind it, as a module record holds them.
class DebugNames : public testing::Test {
protected:
    SectionInfo sections[2] = {{0x1000, 0x400, 0x1400, 1}, {0x2000, 0x200, 0x2200, 0}};
    CMapFile map;
    DebugNamesSymbols symbols = {};

    void SetUp() override
    {
        QbMaps_InitModule(&map, "C:\\work\\app.exe", "app", sections, 2);
    }
    void TearDown() override
    {
        DebugNames_FreeSymbols(&symbols);
        map.Free();
    }
    void Add(uint32_t offset, uint32_t size, const char* name, bool is_public = false)
    {
        DebugNames_AddSymbol(&symbols, offset, size, name, is_public);
    }
    // The list of the code section as "offset name" texts.
    std::vector<std::string> Entries()
    {
        std::vector<std::string> entries;
        const MapFileSectionList& list = map.lists[0];
        for (int i = 0; i < list.infos_num; i++) {
            char offset[16];
            snprintf(offset, sizeof offset, "%03x ", list.map_file_function_infos[i].offset_begin);
            entries.push_back(offset + std::string(map.PoolText(list.map_file_function_infos[i].function_name)));
        }
        return entries;
    }
    std::string Found(uint32_t section_offset)
    {
        MapFileFunctionInfo* entry = nullptr;
        return map.FindFunction(&entry, 0, section_offset) ? map.PoolText(entry->function_name) : "(none)";
    }
};

TEST_F(DebugNames, StoresFunctionsInAddressOrderWithAnEndWhereTheirExtentStopsShort)
{
    Add(0x1200, 0x40, "ns::Late<int>::Run");  // a gap of 0x1c0 bytes up to the section's end
    Add(0x1010, 0x10, "first");               // a gap behind it, up to "second"
    Add(0x1040, 0x20, "second");              // ends where "third" begins
    Add(0x1060, 0x30, "third");
    EXPECT_EQ(4, DebugNames_StoreSymbols(&symbols, &map));
    EXPECT_EQ((std::vector<std::string>{"010 first", "020 --- end of function ---", "040 second", "060 third",
                                        "090 --- end of function ---", "200 ns::Late<int>::Run",
                                        "240 --- end of function ---", "400 --- end of section ---"}),
              Entries());
    struct Lookup {
        uint32_t offset;
        const char* found;
    } lookups[] = {{0x0F, "(none)"},  {0x10, "first"}, {0x1F, "first"},  {0x20, "(none)"},
                   {0x3F, "(none)"},  {0x40, "second"}, {0x60, "third"}, {0x8F, "third"},
                   {0x90, "(none)"},  {0x23F, "ns::Late<int>::Run"},     {0x240, "(none)"}};
    for (const Lookup& lookup : lookups)
        EXPECT_EQ(lookup.found, Found(lookup.offset)) << std::hex << lookup.offset;
}

// A function named inside another ends nothing: the outer one's code behind it is still its own.
TEST_F(DebugNames, AFunctionInsideAnotherEndsNothingOfIt)
{
    Add(0x1100, 0x80, "outer");
    Add(0x1120, 0x10, "inner");
    Add(0x1200, 0x10, "after");
    EXPECT_EQ(3, DebugNames_StoreSymbols(&symbols, &map));
    EXPECT_EQ((std::vector<std::string>{"100 outer", "120 inner", "180 --- end of function ---", "200 after",
                                        "210 --- end of function ---", "400 --- end of section ---"}),
              Entries());
    EXPECT_EQ("(none)", Found(0x180));
}

TEST_F(DebugNames, KeepsTheFunctionBeforeThePublicSymbolAtItsAddressAndTypesEachName)
{
    Add(0x1010, 0, "__ZN2ns4WorkEv", true);  // the same function's public symbol
    Add(0x1010, 0x10, "ns::Work");
    Add(0x1080, 0, "_c_public", true);      // a public alone: it reaches up to the next function
    Add(0x10A0, 0, "?Msvc@@YAXXZ", true);
    Add(0x10C0, 0x10, "plain_c");
    EXPECT_EQ(4, DebugNames_StoreSymbols(&symbols, &map));
    EXPECT_EQ((std::vector<std::string>{"010 ns::Work", "020 --- end of function ---", "080 c_public",
                                        "0a0 Msvc@@YAXXZ", "0c0 plain_c", "0d0 --- end of function ---",
                                        "400 --- end of section ---"}),
              Entries());
    const MapFileFunctionInfo* infos = map.lists[0].map_file_function_infos;
    EXPECT_EQ(FUNCTION_TYPE__CPP, infos[0].function_type);
    EXPECT_EQ(FUNCTION_TYPE__C, infos[2].function_type);
    EXPECT_EQ(FUNCTION_TYPE__CPP, infos[3].function_type);
    EXPECT_EQ(FUNCTION_TYPE__C, infos[4].function_type);
    EXPECT_STREQ(DEBUGNAMES_OBJECT, map.PoolText(infos[0].obj_name));
    EXPECT_EQ(0x1010u, infos[0].image_offset);
    EXPECT_EQ("c_public", Found(0x9F));
}

TEST_F(DebugNames, PassesOverSymbolsOutsideTheCodeAndCutsANameTooLongForTheLists)
{
    Add(0x2010, 0x10, "in_data");
    Add(0x3000, 0x10, "past_every_section");
    Add(0x0800, 0x10, "before_the_code");
    std::string long_name(5000, 'x');
    Add(0x1100, 0x10, long_name.c_str());
    EXPECT_EQ(1, DebugNames_StoreSymbols(&symbols, &map));
    EXPECT_EQ(1, map.lists[1].infos_num) << "the data section holds its end entry alone";
    std::string stored = map.PoolText(map.lists[0].map_file_function_infos[0].function_name);
    EXPECT_EQ(std::string(MAPFILE_NAME_MAX - 2, 'x'), stored);
}
