// The map loader on real map files: the header lines, the public and static lines, lines too long
// to read, the questions for missing, foreign and broken maps with what each answer does, and the
// linker maps of real programs.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdio.h>
#include <string>
#include <vector>

#include "base/log_file.h"
#include "symbols/map_file.h"
#include "symbols/nt_file.h"
#include "tests/support/qb_maps.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_text.h"

static const uint32_t LOADER_STAMP = 0x5f5e1000;
static const char LOADER_STAMP_LINE[] = " Timestamp is 5f5e1000 (Sun Sep 13 12:26:40 2020)";
static const char LOADER_HEADING[] =
    "  Address         Publics by Value              Rva+Base       Lib:Object";
static const char LOADER_ENTRY_LINE[] = " entry point at        0001:00000010";
static const char LOADER_EXAMPLE[] = " 0001:00000010       _main                      00401010 f   main.obj";
static const std::string LOADER_LONG_NAME = "_" + std::string(1100, 'l');

// A map as the linker lays it out, with CR LF line ends, around the given public and static lines.
static std::string MapText(const std::string& first_line, const char* stamp_line, const std::string& publics,
                           bool with_entry_point = true, const std::string& statics = "")
{
    std::string text = first_line + "\r\n\r\n" + stamp_line + "\r\n\r\n";
    text += " Preferred load address is 00400000\r\n\r\n";
    text += " Start         Length     Name                   Class\r\n";
    text += " 0001:00000000 00001000H .text                   CODE\r\n\r\n";
    text += std::string(LOADER_HEADING) + "\r\n\r\n" + publics + "\r\n";
    if (with_entry_point)
        text += std::string(LOADER_ENTRY_LINE) + "\r\n\r\n Static symbols\r\n\r\n" + statics;
    return text;
}

struct LoaderCase {
    const char* name;
    std::string content;
    const char* module_name;
    bool exists = true;  // false: no map file at all
    uint32_t image_stamp = LOADER_STAMP;
};

static const char LOADER_ZERO_STAMP_LINE[] = " Timestamp is 00000000 (Thu Jan 01 00:00:00 1970)";

// The map with its first section's length in the section table changed.
static std::string WithTextLength(std::string text, const std::string& pieces)
{
    const std::string table_line = " 0001:00000000 00001000H .text                   CODE\r\n";
    return text.replace(text.find(table_line), table_line.size(), pieces);
}

static const std::vector<LoaderCase>& LoaderCases()
{
    static const std::vector<LoaderCase> cases = {
        {"example", MapText(" app", LOADER_STAMP_LINE, LOADER_EXAMPLE), "app"},
        {"name_case", MapText(" APP", LOADER_STAMP_LINE, ""), "app"},
        {"name_prefix", MapText("  app_v2.exe", LOADER_STAMP_LINE, ""), "app"},
        {"foreign", MapText(" other", LOADER_STAMP_LINE, LOADER_EXAMPLE), "app"},
        {"name_shorter", MapText(" ap", LOADER_STAMP_LINE, ""), "app"},
        {"no_stamp_line", MapText(" app", " Preferred load address is 00400000", ""), "app"},
        {"bad_stamp_value", MapText(" app", " Timestamp is zz (?)", ""), "app"},
        {"other_stamp", MapText(" app", " Timestamp is 12345678 (Fri Sep 04 01:33:44 1979)", ""), "app"},
        {"missing", "", "app", false},
        {"no_entry_point", MapText(" app", LOADER_STAMP_LINE, LOADER_EXAMPLE, false), "app"},
        {"empty", "", "app"},
        {"blank_first_line", MapText("", LOADER_STAMP_LINE, ""), "app"},
        {"kinds",
         MapText(" app", LOADER_STAMP_LINE,
                 " 0000:00000000       ___safe_se_handler_count   00000000     <absolute>\r\n"
                 " 0001:00000020       ?draw@@YAXXZ               00401020 f i app:draw.obj\r\n"
                 " 0001:00000030       WinMainCRTStartup          00401030 f   crt0.obj\r\n"
                 " 0002:00000000       __imp__Sleep@4             00402000     kernel32:KERNEL32.dll\r\n"
                 " 0001:00000040       _blank_second_flag         00401040     app.obj\r\n"
                 " 0012:00000000       _no_such_section           00403000 f   app.obj\r\n"
                 " 000a:00000008       _tenth_section             0040a008 f   app.obj\r\n"
                 " 0010:00000004       _sixteenth_section         00410004 f   app.obj\r\n"
                 " 0001:ffffffff       _all_ones                  ffffffff f   app.obj\r\n"
                 " 0002:00000010       _second_section            00402010 f   app.obj\r\n"
                 "\r\n"
                 " not a public line at all\r\n"),
         "app"},
        {"flag_1", MapText(" app", LOADER_STAMP_LINE, " 0001:00000010       _main   00401010xf   main.obj"), "app"},
        {"flag_3", MapText(" app", LOADER_STAMP_LINE, " 0001:00000010       _main   00401010 fx  main.obj"), "app"},
        {"flag_5", MapText(" app", LOADER_STAMP_LINE, " 0001:00000010       _main   00401010 f  xmain.obj"), "app"},
        {"long_line",
         MapText(" app", LOADER_STAMP_LINE,
                 " 0001:00000008 " + LOADER_LONG_NAME + " 00401008 f   a.obj\r\n" + LOADER_EXAMPLE, true,
                 " 0001:00000004 " + LOADER_LONG_NAME + " 00401004 f   a.obj\r\n"
                 " 0001:00000020       _after_long                00401020 f   a.obj\r\n"),
         "app"},
        {"long_first_line", MapText(" app" + std::string(1100, ' '), LOADER_STAMP_LINE, LOADER_EXAMPLE), "app"},
        {"only_long_lines", std::string(1100, 'x') + "\r\n" + std::string(3000, 'y') + "\n" + std::string(1024, 'z'),
         "app"},
        {"statics",
         MapText(" app", LOADER_STAMP_LINE,
                 " 0001:00000010       _main                      00401010 f   main.obj\r\n"
                 " 0001:00000040       _last_public               00401040 f   main.obj\r\n",
                 true,
                 " 0001:00000028       _static_between            00401028 f   main.obj\r\n"
                 " 0002:00000004       _static_data_flag          00402004     main.obj\r\n"
                 " 000b:00000000       _static_in_section_11      0040b000 f   util.obj\r\n"
                 "\r\n"
                 " Exports\r\n\r\n  ordinal    name\r\n\r\n        1    _main\r\n"),
         "app"},
        {"static_flag_broken",
         MapText(" app", LOADER_STAMP_LINE, LOADER_EXAMPLE, true,
                 " 0001:00000028       _static_between            00401028 fx  main.obj\r\n"),
         "app"},
        {"statics_heading_only", MapText(" app", LOADER_STAMP_LINE, LOADER_EXAMPLE, true, ""), "app"},
        {"blank_in_name", MapText(" my app", LOADER_STAMP_LINE, LOADER_EXAMPLE), "my app"},
        {"blank_in_name_other", MapText("  my  other app", LOADER_STAMP_LINE, LOADER_EXAMPLE), "my app"},
        {"zero_stamps", MapText(" app", LOADER_ZERO_STAMP_LINE, LOADER_EXAMPLE), "app", true, 0},
        {"zero_stamps_pieces",
         WithTextLength(MapText(" app", LOADER_ZERO_STAMP_LINE, LOADER_EXAMPLE),
                        " 0001:00000000 00000c00H .text$mn                CODE\r\n"
                        " 0001:00000c00 00000400H .text$x                 CODE\r\n"
                        " 0002:00000000 00001000H .rdata                  DATA\r\n"),
         "app", true, 0},
        {"zero_stamps_other_build",
         WithTextLength(MapText(" app", LOADER_ZERO_STAMP_LINE, LOADER_EXAMPLE),
                        " 0001:00000000 00000e40H .text                   CODE\r\n"),
         "app", true, 0},
        {"zero_stamps_other_section",
         WithTextLength(MapText(" app", LOADER_ZERO_STAMP_LINE, LOADER_EXAMPLE),
                        " 0001:00000000 00001000H .text                   CODE\r\n"
                        " 0011:00000000 00000200H .extra                  DATA\r\n"),
         "app", true, 0},
    };
    return cases;
}

static void PrintFunctions(const CMapFile* map)
{
    for (int s = 0; s < SECTIONS_MAX; s++) {
        const MapFileSectionList& list = map->lists[s];
        for (int i = 0; i < list.infos_num; i++) {
            const MapFileFunctionInfo& f = list.map_file_function_infos[i];
            if (f.function_type != FUNCTION_TYPE__SECTION_END)
                printf("%d:%08x %d %s %s %08x\n", f.section_index, f.offset_begin, f.function_type,
                       map->PoolText(f.function_name), map->PoolText(f.obj_name), f.image_offset);
        }
    }
}

// Loads each named case as one module (m0, m1, ...) of an image with sixteen sections (the first
// one executable), in a fresh folder, and prints what each load gave and the skip flags after all
// of them.
static void Probe_LoadMaps(const char* argument)
{
    static const uint32_t SECTIONS_NUM = 16;
    static SectionInfo sections[SECTIONS_NUM];
    for (uint32_t s = 0; s < SECTIONS_NUM; s++)
        sections[s] = {(s + 1) * 0x1000, 0x1000, (s + 2) * 0x1000, s == 0};
    LogFile_Open();
    NtFile_Init();
    char case_name[64];
    int consumed = 0;
    for (int i = 0; sscanf(argument, "%63s%n", case_name, &consumed) == 1; i++, argument += consumed) {
        const LoaderCase* found = nullptr;
        for (const LoaderCase& c : LoaderCases())
            if (c.name == std::string(case_name))
                found = &c;
        std::string file = "m" + std::to_string(i);
        if (found->exists)
            QbRun_WriteFile(file + ".map", found->content);
        CMapFile* map = new CMapFile();
        QbMaps_InitModule(map, file + ".exe", found->module_name, sections, SECTIONS_NUM);
        printf("map %S\n", map->map_path);
        bool abort_flag = false;
        bool loaded = map->LoadFile(found->image_stamp, &abort_flag);
        printf("loaded=%d abort=%d stamp=%08x\n", loaded, abort_flag, map->map_time_stamp);
        PrintFunctions(map);
    }
    printf("skip=%d%d%d\n", skip_all_not_found, skip_all_not_suitable, skip_all_broken);
}
static CQbProbe probe_load_maps("map_load", Probe_LoadMaps);

struct LoaderRun {
    QbProbeResult result;
    std::vector<std::string> map_paths;  // of each module, in order
    std::string outcome;                 // the probe's output without the map path lines
};

static LoaderRun RunLoader(const std::string& cases, const std::vector<std::string>& answers = {})
{
    LoaderRun run;
    run.result = QbProbe_Run("map_load", cases, answers);
    for (const std::string& line : QbText_Lines(run.result.std_out)) {
        if (line.rfind("map ", 0) == 0)
            run.map_paths.push_back(line.substr(4));
        else
            run.outcome += line + "\n";
    }
    return run;
}

// The question names the map by its drive path, without the native prefix that the log keeps.
static std::string Question(const std::string& path, const std::string& reason, const char* kind)
{
    std::string user_path = path.rfind("\\??\\", 0) == 0 ? path.substr(4) : path;
    return "\"" + user_path + "\"\n" + reason + "\nSkip " + kind + " .map file ?";
}

TEST(MapLoader, StoresThePublicFunctionOfTheExampleLine)
{
    LoaderRun run = RunLoader("example");
    EXPECT_EQ(0u, run.result.exit_code);
    EXPECT_TRUE(run.result.boxes.empty());
    EXPECT_EQ("loaded=1 abort=0 stamp=5f5e1000\n"
              "0:00000010 2 main main.obj 00001010\n"
              "skip=000\n",
              run.outcome);
    EXPECT_EQ("Map file read ok.\r\n", run.result.log);
}

TEST(MapLoader, StoresFunctionsOnlyAndPassesOverEverythingElse)
{
    LoaderRun run = RunLoader("kinds");
    EXPECT_TRUE(run.result.boxes.empty());
    EXPECT_EQ("loaded=1 abort=0 stamp=5f5e1000\n"
              "0:00000020 3 draw@@YAXXZ app:draw.obj 00001020\n"
              "0:00000030 1 WinMainCRTStartup crt0.obj 00001030\n"
              "1:00000010 2 second_section app.obj 00002010\n"
              "9:00000008 2 tenth_section app.obj 0000a008\n"
              "15:00000004 2 sixteenth_section app.obj 00010004\n"
              "skip=000\n",
              run.outcome);
}

TEST(MapLoader, AcceptsAFirstWordThatBeginsWithTheModuleNameInAnyCase)
{
    for (const char* c : {"name_case", "name_prefix"}) {
        LoaderRun run = RunLoader(c);
        EXPECT_TRUE(run.result.boxes.empty()) << c;
        EXPECT_EQ("loaded=1 abort=0 stamp=5f5e1000\nskip=000\n", run.outcome) << c;
    }
}

// Every failure asks its question; the first button, Yes, skips the map and the run goes on.
TEST(MapLoader, AsksWhetherToSkipAMapThatCannotBeUsed)
{
    struct Case {
        const char* name;
        const char* reason;
        const char* kind;
        const char* stamp;
    } cases[] = {
        {"missing", "File not found.", "not found", "00000000"},
        {"foreign", "Module name isn't equal.\n(other != app)", "not suitable", "00000000"},
        {"name_shorter", "Module name isn't equal.\n(ap != app)", "not suitable", "00000000"},
        {"no_stamp_line", "Timestamp string not read.", "broken", "00000000"},
        {"bad_stamp_value", "Timestamp value (\"zz\") not readed.", "broken", "00000000"},
        {"other_stamp", "Timestamp value is not equal (12345678(.map) != 5f5e1000(image)).", "not suitable",
         "12345678"},
        {"no_entry_point", "", "broken", "5f5e1000"},
        {"empty", "", "broken", "00000000"},
        {"blank_first_line", "Module name isn't equal.\n( != app)", "not suitable", "00000000"},
        {"flag_1", "", "broken", "5f5e1000"},
        {"flag_3", "", "broken", "5f5e1000"},
        {"flag_5", "", "broken", "5f5e1000"},
        {"static_flag_broken", "", "broken", "5f5e1000"},
    };
    for (const Case& c : cases) {
        LoaderRun run = RunLoader(c.name);
        EXPECT_EQ(0u, run.result.exit_code) << c.name;
        ASSERT_EQ(1u, run.result.boxes.size()) << c.name;
        ASSERT_EQ(1u, run.map_paths.size()) << c.name;
        EXPECT_EQ(Question(run.map_paths[0], c.reason, c.kind), run.result.boxes[0].text) << c.name;
        EXPECT_EQ((std::vector<std::string>{"Yes", "Yes to All", "No"}), run.result.boxes[0].buttons) << c.name;
        bool stores_main = strcmp(c.name, "no_entry_point") == 0 || strcmp(c.name, "static_flag_broken") == 0;
        std::string stored = stores_main ? "0:00000010 2 main main.obj 00001010\n" : "";
        EXPECT_EQ(std::string("loaded=0 abort=0 stamp=") + c.stamp + "\n" + stored + "skip=000\n", run.outcome)
            << c.name;
    }
}

TEST(MapLoader, LogsATimeStampThatDiffers)
{
    LoaderRun run = RunLoader("other_stamp");
    ASSERT_EQ(1u, run.map_paths.size());
    EXPECT_EQ("----- Time stamp value not equal (12345678(.map) != 5f5e1000(image)) in map file \"" + run.map_paths[0] +
                  "\". -----\r\n",
              run.result.log);
}

// The static functions after the entry point are read with the rules of the publics and go to
// their sections' lists in order; what follows them (a DLL's exports) is passed over.
TEST(MapLoader, ReadsTheStaticFunctionsAfterTheEntryPoint)
{
    LoaderRun run = RunLoader("statics");
    EXPECT_TRUE(run.result.boxes.empty());
    EXPECT_EQ("loaded=1 abort=0 stamp=5f5e1000\n"
              "0:00000010 2 main main.obj 00001010\n"
              "0:00000028 2 static_between main.obj 00001028\n"
              "0:00000040 2 last_public main.obj 00001040\n"
              "10:00000000 2 static_in_section_11 util.obj 0000b000\n"
              "skip=000\n",
              run.outcome);
    EXPECT_EQ("Map file read ok.\r\n", run.result.log);

    LoaderRun heading_only = RunLoader("statics_heading_only");
    EXPECT_EQ("loaded=1 abort=0 stamp=5f5e1000\n0:00000010 2 main main.obj 00001010\nskip=000\n", heading_only.outcome);
}

// A symbol line too long for the buffer keeps its function under the first characters of its
// name, with one log line for the map; a header line that cannot be read, or a map of nothing
// else, leaves it broken.
TEST(MapLoader, KeepsTheFunctionOfALineTooLongToRead)
{
    LoaderRun run = RunLoader("long_line");
    EXPECT_EQ(0u, run.result.exit_code);
    EXPECT_TRUE(run.result.boxes.empty());
    // The line's first 512 characters: 15 of section and offset, the name's underscore and 496 more.
    const std::string cut(496, 'l');
    EXPECT_EQ("loaded=1 abort=0 stamp=5f5e1000\n"
              "0:00000004 2 " + cut + " a.obj 00001004\n"
              "0:00000008 2 " + cut + " a.obj 00001008\n"
              "0:00000010 2 main main.obj 00001010\n"
              "0:00000020 2 after_long a.obj 00001020\n"
              "skip=000\n",
              run.outcome);
    ASSERT_EQ(1u, run.map_paths.size());
    EXPECT_EQ("----- 2 line(s) longer than 1023 characters read in part in map file \"" + run.map_paths[0] +
                  "\". -----\r\nMap file read ok.\r\n",
              run.result.log);

    for (const char* broken : {"long_first_line", "only_long_lines"}) {
        LoaderRun failed = RunLoader(broken);
        EXPECT_EQ(0u, failed.result.exit_code) << broken;
        ASSERT_EQ(1u, failed.result.boxes.size()) << broken;
        EXPECT_EQ(Question(failed.map_paths[0], "", "broken"), failed.result.boxes[0].text) << broken;
        EXPECT_EQ("loaded=0 abort=0 stamp=00000000\nskip=000\n", failed.outcome) << broken;
    }
}

// A module whose file name holds a blank has it whole on the map's first line, as link.exe
// writes it.
TEST(MapLoader, ReadsAModuleNameWithBlanksWhole)
{
    LoaderRun run = RunLoader("blank_in_name");
    EXPECT_TRUE(run.result.boxes.empty());
    EXPECT_EQ("loaded=1 abort=0 stamp=5f5e1000\n0:00000010 2 main main.obj 00001010\nskip=000\n", run.outcome);
    LoaderRun other = RunLoader("blank_in_name_other");
    ASSERT_EQ(1u, other.result.boxes.size());
    EXPECT_EQ(Question(other.map_paths[0], "Module name isn't equal.\n(my  other != my app)", "not suitable"),
              other.result.boxes[0].text);
}

// Images linked without a time stamp all carry 0: the map's section table must then give every
// section the length the image gives it (the end of its last piece), or the map is another
// build's.
TEST(MapLoader, TellsAnotherBuildsMapBySectionLengthsWhenTheStampsAreZero)
{
    for (const char* same : {"zero_stamps", "zero_stamps_pieces"}) {
        LoaderRun run = RunLoader(same);
        EXPECT_TRUE(run.result.boxes.empty()) << same;
        EXPECT_EQ("loaded=1 abort=0 stamp=00000000\n0:00000010 2 main main.obj 00001010\nskip=000\n", run.outcome)
            << same;
    }
    const struct {
        const char* name;
        const char* difference;
    } cases[] = {
        {"zero_stamps_other_build", "section 0001 :  00000e40(.map) != 00001000(image)"},
        {"zero_stamps_other_section", "section 0011 :  00000200(.map) != 00000000(image)"},
    };
    for (const auto& c : cases) {
        LoaderRun run = RunLoader(c.name);
        ASSERT_EQ(1u, run.result.boxes.size()) << c.name;
        EXPECT_EQ(Question(run.map_paths[0],
                           std::string("Time stamps are 0 and section lengths are not equal (") + c.difference + ").",
                           "not suitable"),
                  run.result.boxes[0].text);
        EXPECT_EQ("----- Section lengths not equal (" + std::string(c.difference) + ") in map file \"" +
                      run.map_paths[0] + "\". -----\r\n",
                  run.result.log);
        EXPECT_EQ("loaded=0 abort=0 stamp=00000000\nskip=000\n", run.outcome) << c.name;
    }
}

TEST(MapLoader, YesToAllSilencesLaterQuestionsOfTheSameKindOnly)
{
    LoaderRun run = RunLoader("missing missing no_entry_point missing", {"Yes to All", "Yes"});
    ASSERT_EQ(4u, run.map_paths.size());
    ASSERT_EQ(2u, run.result.boxes.size());
    EXPECT_EQ(Question(run.map_paths[0], "File not found.", "not found"), run.result.boxes[0].text);
    EXPECT_EQ(Question(run.map_paths[2], "", "broken"), run.result.boxes[1].text);
    EXPECT_EQ("loaded=0 abort=0 stamp=00000000\n"
              "loaded=0 abort=0 stamp=00000000\n"
              "loaded=0 abort=0 stamp=5f5e1000\n"
              "0:00000010 2 main main.obj 00001010\n"
              "loaded=0 abort=0 stamp=00000000\n"
              "skip=100\n",
              run.outcome);
}

TEST(MapLoader, TheOtherAnswersSkipOrAbort)
{
    struct Case {
        const char* answer;
        const char* outcome;
    } cases[] = {
        {"Yes", "loaded=0 abort=0 stamp=00000000\nskip=000\n"},
        {"Yes to All", "loaded=0 abort=0 stamp=00000000\nskip=010\n"},
        {"No", "loaded=0 abort=1 stamp=00000000\nskip=000\n"},
        {QBRUN_CLOSE, "loaded=0 abort=0 stamp=00000000\nskip=000\n"},
    };
    for (const Case& c : cases) {
        LoaderRun run = RunLoader("foreign", {c.answer});
        EXPECT_EQ(1u, run.result.boxes.size()) << c.answer;
        EXPECT_EQ(c.outcome, run.outcome) << c.answer;
    }
}

// Loads a real map ("FOLDER|MODULE|STAMP") for a module whose sections are large enough for
// every public, with more sections than the map uses, and prints what it stored.
static void Probe_RealMap(const char* argument)
{
    char folder[MAX_PATH];
    char module[64];
    unsigned int time_stamp = 0;
    if (sscanf(argument, "%259[^|]|%63[^|]|%x", folder, module, &time_stamp) != 3)
        return;
    static SectionInfo sections[8];
    for (uint32_t s = 0; s < 8; s++)
        sections[s] = {s * 0x01000000, 0x01000000, (s + 1) * 0x01000000, s == 0};
    LogFile_Open();
    NtFile_Init();
    CMapFile map;
    QbMaps_InitModule(&map, std::string(folder) + "\\" + module + ".exe", module, sections, 8);
    bool abort_flag = false;
    bool loaded = map.LoadFile(time_stamp, &abort_flag);
    int functions = QbMaps_StoredFunctions(&map);
    const MapFileFunctionInfo& first = map.lists[0].map_file_function_infos[0];
    printf("loaded=%d stamp=%08x functions=%d first=%s %s %d", loaded, map.map_time_stamp, functions,
           map.PoolText(first.function_name), map.PoolText(first.obj_name), first.function_type);
}
static CQbProbe probe_real_map("real_map", Probe_RealMap);

TEST(MapLoader, ReadsTheLinkerMapsOfRealProgramsWithTheirStaticFunctions)
{
    std::string folder = QbMaps_RealMapsFolder(QbRun_BinDir());
    if (folder.empty())
        GTEST_SKIP() << "the real linker maps (shared\\testdata\\maps) are not beside this checkout";
    struct Case {
        const char* argument;
        const char* outcome;
    } cases[] = {
        {"serialterm|4b8bf591", "loaded=1 stamp=4b8bf591 functions=516 first=$E5 serialterm.obj 2"},
        {"createpart|68232ce0", "loaded=1 stamp=68232ce0 functions=666 first=?__EComputer@@YAXXZ createpart.obj 3"},
        {"ft2|605b72ff", "loaded=1 stamp=605b72ff functions=1862 first=?__EAlsLogFile@@YAXXZ ft2.obj 3"},
    };
    for (const Case& c : cases) {
        QbProbeResult result = QbProbe_Run("real_map", folder + "|" + c.argument);
        EXPECT_TRUE(result.boxes.empty()) << c.argument;
        EXPECT_EQ(0, result.std_out.rfind(c.outcome, 0)) << result.std_out;
        EXPECT_EQ("Map file read ok.\r\n", result.log) << c.argument;
    }
}
