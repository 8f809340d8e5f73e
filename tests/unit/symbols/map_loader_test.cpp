// The map loader on real map files: the header lines, the public lines, the questions for
// missing, foreign and broken maps with what each answer does, and the linker maps of real
// programs.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdio.h>
#include <string>
#include <vector>

#include "control/log_file.h"
#include "symbols/map_file.h"
#include "symbols/nt_file.h"
#include "tests/support/qb_maps.h"
#include "tests/support/qb_probe.h"

static const uint32_t LOADER_STAMP = 0x5f5e1000;
static const char LOADER_STAMP_LINE[] = " Timestamp is 5f5e1000 (Sun Sep 13 12:26:40 2020)";
static const char LOADER_HEADING[] =
    "  Address         Publics by Value              Rva+Base       Lib:Object";
static const char LOADER_ENTRY_LINE[] = " entry point at        0001:00000010";
static const char LOADER_EXAMPLE[] = " 0001:00000010       _main                      00401010 f   main.obj";

// A map as the linker lays it out, with CR LF line ends, around the given public lines.
static std::string MapText(const char* first_line, const char* stamp_line, const std::string& publics,
                           bool with_entry_point = true)
{
    std::string text = std::string(first_line) + "\r\n\r\n" + stamp_line + "\r\n\r\n";
    text += " Preferred load address is 00400000\r\n\r\n";
    text += " Start         Length     Name                   Class\r\n";
    text += " 0001:00000000 00001000H .text                   CODE\r\n\r\n";
    text += std::string(LOADER_HEADING) + "\r\n\r\n" + publics + "\r\n";
    if (with_entry_point)
        text += std::string(LOADER_ENTRY_LINE) + "\r\n\r\n Static symbols\r\n\r\n" + LOADER_EXAMPLE + "\r\n";
    return text;
}

struct LoaderCase {
    const char* name;
    std::string content;
    const char* module_name;
    bool exists = true;  // false: no map file at all
};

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
                 " 0003:00000000       _no_such_section           00403000 f   app.obj\r\n"
                 " 0001:ffffffff       _all_ones                  ffffffff f   app.obj\r\n"
                 " 0002:00000010       _second_section            00402010 f   app.obj\r\n"
                 "\r\n"
                 " not a public line at all\r\n"),
         "app"},
        {"flag_1", MapText(" app", LOADER_STAMP_LINE, " 0001:00000010       _main   00401010xf   main.obj"), "app"},
        {"flag_3", MapText(" app", LOADER_STAMP_LINE, " 0001:00000010       _main   00401010 fx  main.obj"), "app"},
        {"flag_5", MapText(" app", LOADER_STAMP_LINE, " 0001:00000010       _main   00401010 f  xmain.obj"), "app"},
        {"long_line", MapText(" app", LOADER_STAMP_LINE, " 0001:00000010 _" + std::string(1020, 'l') + " 00401010 f   a.obj"),
         "app"},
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

// Loads each named case as one module (m0, m1, ...) of an image with two sections, in a fresh
// folder, and prints what each load gave and the skip flags after all of them.
static void Probe_LoadMaps(const char* argument)
{
    static SectionInfo sections[2] = {{0x1000, 0x1000, 0x2000, 1}, {0x2000, 0x1000, 0x3000, 0}};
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
        QbMaps_InitModule(map, file + ".exe", found->module_name, sections, 2);
        printf("map %S\n", map->map_path);
        bool abort_flag = false;
        bool loaded = map->LoadFile(LOADER_STAMP, &abort_flag);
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
    for (const std::string& line : QbMaps_Lines(run.result.std_out)) {
        if (line.rfind("map ", 0) == 0)
            run.map_paths.push_back(line.substr(4));
        else
            run.outcome += line + "\n";
    }
    return run;
}

static std::string Question(const std::string& path, const std::string& reason, const char* kind)
{
    return "\"" + path + "\"\n" + reason + "\nSkip " + kind + " .map file ?";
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
    };
    for (const Case& c : cases) {
        LoaderRun run = RunLoader(c.name);
        EXPECT_EQ(0u, run.result.exit_code) << c.name;
        ASSERT_EQ(1u, run.result.boxes.size()) << c.name;
        ASSERT_EQ(1u, run.map_paths.size()) << c.name;
        EXPECT_EQ(Question(run.map_paths[0], c.reason, c.kind), run.result.boxes[0].text) << c.name;
        EXPECT_EQ((std::vector<std::string>{"Yes", "Yes to All", "No"}), run.result.boxes[0].buttons) << c.name;
        std::string stored = strcmp(c.name, "no_entry_point") == 0 ? "0:00000010 2 main main.obj 00001010\n" : "";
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

TEST(MapLoader, EndsTheProgramOnALineTooLongToRead)
{
    LoaderRun run = RunLoader("long_line");
    EXPECT_EQ(1u, run.result.exit_code);
    ASSERT_EQ(1u, run.result.boxes.size());
    EXPECT_EQ("\nError: 'CMapFile::LoadFile ()' :  GetS () fail, status 80000005", run.result.boxes[0].text);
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

TEST(MapLoader, ReadsTheLinkerMapsOfRealProgramsToTheirEntryPoint)
{
    std::string folder = QbMaps_RealMapsFolder(QbRun_BinDir());
    if (folder.empty())
        GTEST_SKIP() << "the real linker maps (shared\\testdata\\maps) are not beside this checkout";
    struct Case {
        const char* argument;
        const char* outcome;
    } cases[] = {
        {"serialterm|4b8bf591", "loaded=1 stamp=4b8bf591 functions=338 first=resource_string@@YAPADI@Z serialterm.obj 3"},
        {"createpart|68232ce0",
         "loaded=1 stamp=68232ce0 functions=604 first=extract_part_name@@YAPA_WAAVSTRING_CLASS@@PA_W@Z createpart.obj 3"},
        {"ft2|605b72ff", "loaded=1 stamp=605b72ff functions=1351 first="},
    };
    for (const Case& c : cases) {
        QbProbeResult result = QbProbe_Run("real_map", folder + "|" + c.argument);
        EXPECT_TRUE(result.boxes.empty()) << c.argument;
        EXPECT_EQ(0, result.std_out.rfind(c.outcome, 0)) << result.std_out;
        EXPECT_EQ("Map file read ok.\r\n", result.log) << c.argument;
    }
}
