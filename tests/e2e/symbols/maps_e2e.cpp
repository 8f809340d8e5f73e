// Whole runs with maps from the map writer: the report names the hot functions with their
// objects, an exception names its function, and a missing, a foreign and a broken map ask their
// question, whose answer decides how the run goes on.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string>
#include <vector>

#include "tests/support/qb_report.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_text.h"

static const DWORD RUN_TIMEOUT_MS = 120000;
// Pause briefly, sample for a second and a half, then write results: the target ends when it sees
// them, and its exit brings a second report.
static const std::string TIMERS = " -use_timers 1 -delay 0.2 -working 1.5 -time_period__finishing 10";
static const std::string NO_DLL_MAPS = " -read_map_loaded_dlls 0";

struct Answered {
    std::vector<QbMessageBox> boxes;
    std::string log;
    DWORD exit_code = 0;
};

// Runs the profiler on a target in the run's folder and answers every box with the button named
// for it in turn (the last name again once the list is used up).
static Answered Profile(CQbRun* run, const std::string& target, const std::string& switches,
                        const std::vector<std::string>& answers)
{
    Answered answered;
    EXPECT_TRUE(run->Start("\"" + target + "\" -dir_proc_exe " + run->dir + TIMERS + switches));
    DWORD start = GetTickCount();
    answered.boxes = run->AnswerBoxes(RUN_TIMEOUT_MS, answers, answers.back());
    answered.exit_code = run->WaitRest(start, RUN_TIMEOUT_MS);
    EXPECT_FALSE(run->timed_out);
    answered.log = run->ReadLog();
    return answered;
}

// The question names the map by its drive path, as the user knows it.
static std::string UserMapPath(const CQbRun& run, const char* stem)
{
    return run.dir + "\\" + stem + ".map";
}

// Profiles a target of the build with its map (or with the map text given), without the DLLs'
// maps; returns the functions of the first report (none when there is no report) and the log.
static std::vector<QbReportFunction> ProfiledFunctions(const std::string& stem, std::string* log,
                                                       const std::string& map_text = "")
{
    CQbRun run;
    EXPECT_TRUE(run.CopyIn(stem + ".exe"));
    if (map_text.empty())
        EXPECT_TRUE(run.CopyIn(stem + ".map"));
    else
        EXPECT_TRUE(QbRun_WriteFile(run.dir + "\\" + stem + ".map", map_text));
    Answered answered = Profile(&run, stem + ".exe", NO_DLL_MAPS, {"No"});
    EXPECT_EQ(0u, answered.exit_code) << stem;
    EXPECT_TRUE(answered.boxes.empty()) << answered.boxes[0].text;
    EXPECT_NE(std::string::npos, answered.log.find("Map file read ok.\r\n")) << stem;
    *log = answered.log;
    std::vector<QbReport> reports;
    std::string error;
    EXPECT_TRUE(QbReport_Parse(answered.log, &reports, &error)) << error;
    return reports.empty() ? std::vector<QbReportFunction>() : reports[0].functions.entries;
}

TEST(Maps, TheReportNamesTheHotFunctionsWithTheirObjectsInTheOrderOfTheirTime)
{
    std::string log;
    std::vector<QbReportFunction> functions = ProfiledFunctions("sym_hot", &log);
    ASSERT_LE(3u, functions.size()) << log;
    const char* const expected[][2] = {
        {"sym_spin_long", "sym_hot.cpp"}, {"sym_spin_mid", "sym_work.cpp"}, {"_Z12SymSpinShortj", "sym_work.cpp"}};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(expected[i][0], functions[i].name) << i;
        EXPECT_EQ(expected[i][1], functions[i].object) << i;
        EXPECT_EQ("sym_hot", functions[i].module) << i;
        EXPECT_EQ("(C)", functions[i].type) << i;
    }
}

// The offset of a public function from the image base, as its map gives it.
static uint32_t MapOffset(const std::string& map, const std::string& name)
{
    unsigned int base = 0, address = 0;
    size_t at = map.find("Preferred load address is ");
    size_t line = map.find(" " + name + " ");
    if (at == std::string::npos || line == std::string::npos)
        return 0;
    sscanf(map.c_str() + at, "Preferred load address is %x", &base);
    sscanf(map.c_str() + line, " %*s %x", &address);
    return address - base;
}

TEST(Maps, AnExceptionNamesTheFunctionItHappenedIn)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("sym_fault.exe"));
    ASSERT_TRUE(run.CopyIn("sym_fault.map"));
    Answered answered = Profile(&run, "sym_fault.exe", NO_DLL_MAPS + " -exception_events_max 3", {"No"});
    EXPECT_TRUE(answered.boxes.empty()) << answered.boxes[0].text;
    uint32_t offset = MapOffset(QbRun_ReadFile(run.dir + "\\sym_fault.map"), "_sym_fault_write");
    ASSERT_NE(0u, offset);
    char head[128];
    snprintf(head, sizeof head, "Function \"sym_fault_write\" (C) %08x +", offset);
    size_t line = answered.log.find(head);
    ASSERT_NE(std::string::npos, line) << answered.log;
    std::string rest = answered.log.substr(line + strlen(head), answered.log.find("\r\n", line) - line - strlen(head));
    unsigned int into = 0xFFFFFFFF;
    char object[64] = "";
    EXPECT_EQ(2, sscanf(rest.c_str(), "%8x (%63[^)])", &into, object)) << rest;
    EXPECT_LT(into, 0x20u);
    EXPECT_STREQ("sym_fault.cpp", object);
}

// A map whose publics are cut off before the entry point line.
static std::string BrokenMap(const std::string& map)
{
    return map.substr(0, map.find(" entry point at"));
}

TEST(Maps, EachUnusableMapAsksItsQuestionAndTheAnswerDecidesHowTheRunGoesOn)
{
    std::string map = QbRun_ReadFile(QbRun_BinDir() + "\\sym_hot.map");
    std::string foreign = QbRun_ReadFile(QbRun_BinDir() + "\\sym_fault.map");
    ASSERT_FALSE(map.empty());
    ASSERT_FALSE(foreign.empty());
    struct Case {
        const char* what;
        std::string map;  // empty: no map at all
        std::string switches;
        const char* answer;
        const char* reason;
        const char* kind;
        bool aborted;
    } cases[] = {
        // With the DLLs' maps looked for, every system DLL has no map: Yes to All asks once.
        {"missing", "", "", "Yes to All", "File not found.", "not found", false},
        {"foreign", foreign, NO_DLL_MAPS, "Yes", "Module name isn't equal.\n(sym_fault != sym_hot)", "not suitable",
         false},
        {"broken", BrokenMap(map), NO_DLL_MAPS, "No", "", "broken", true},
    };
    for (const Case& c : cases) {
        CQbRun run;
        ASSERT_TRUE(run.CopyIn("sym_hot.exe"));
        if (!c.map.empty()) {
            ASSERT_TRUE(QbRun_WriteFile(run.dir + "\\sym_hot.map", c.map));
        }
        Answered answered = Profile(&run, "sym_hot.exe", c.switches, {c.answer});
        // The answer No ends the run before it took a sample.
        EXPECT_EQ(c.aborted ? 0xFFFFFFFEu : 0u, answered.exit_code) << c.what;
        ASSERT_EQ(1u, answered.boxes.size()) << c.what;
        EXPECT_EQ("\"" + UserMapPath(run, "sym_hot") + "\"\n" + c.reason + "\nSkip " + c.kind + " .map file ?",
                  answered.boxes[0].text)
            << c.what;
        EXPECT_EQ((std::vector<std::string>{"Yes", "Yes to All", "No"}), answered.boxes[0].buttons) << c.what;
        EXPECT_EQ(std::string::npos, answered.log.find("Map file read ok.")) << c.what;
        EXPECT_EQ(c.aborted, answered.log.find("Aborting by user request.\r\n") != std::string::npos) << c.what;
        // Skipped maps leave the run going on to its report, where no function can be named.
        std::vector<QbReport> reports;
        std::string error;
        EXPECT_TRUE(QbReport_Parse(answered.log, &reports, &error)) << c.what << ": " << error;
        if (!c.aborted) {
            ASSERT_FALSE(reports.empty()) << c.what;
            EXPECT_TRUE(reports[0].functions.nothing) << c.what;
        }
    }
}

// A target busy almost only in a routine written in assembly, which has no function type in the
// symbol table: the map writer marks it as a function, and the report names it as the most hit
// function instead of crediting its hits to the function before it.
TEST(Maps, TheReportNamesARoutineWrittenInAssembly)
{
    std::string log;
    std::vector<QbReportFunction> functions = ProfiledFunctions("sym_asm", &log);
    ASSERT_FALSE(functions.empty()) << log;
    EXPECT_EQ("sym_asm_spin", functions[0].name) << log;
    EXPECT_EQ("sym_asm_fn.cpp", functions[0].object);
    EXPECT_EQ("sym_asm", functions[0].module);
    EXPECT_EQ(MapOffset(QbRun_ReadFile(QbRun_BinDir() + "\\sym_asm.map"), "_sym_asm_spin"), functions[0].offset);
}

static const QbReportFunction* NamedFunction(const std::vector<QbReportFunction>& functions, const std::string& name)
{
    for (const QbReportFunction& function : functions)
        if (function.name == name)
            return &function;
    return nullptr;
}

// The static function between two publics has its hits and its name; a line too long to read,
// among the publics and among the statics, costs only itself.
TEST(Maps, StaticFunctionsAreNamedAndALineTooLongCostsOnlyItself)
{
    std::string map = QbRun_ReadFile(QbRun_BinDir() + "\\sym_static.map");
    const std::string long_line = " 0001:00000000       _" + std::string(2000, 'x') + " 00401000 f   long.obj\r\n";
    for (const char* before : {" 0001:", " entry point at"}) {
        size_t at = map.find(before, map.find("Publics by Value"));
        ASSERT_NE(std::string::npos, at) << before;
        map.insert(at, long_line);
    }
    map += long_line;
    std::string log;
    std::vector<QbReportFunction> functions = ProfiledFunctions("sym_static", &log, map);
    EXPECT_NE(std::string::npos, log.find("----- 3 line(s) longer than 1023 characters passed over in map file \"")) << log;
    const QbReportFunction* first = NamedFunction(functions, "sym_public_first");
    const QbReportFunction* middle = NamedFunction(functions, "_ZL17sym_static_middlej");
    const QbReportFunction* last = NamedFunction(functions, "sym_public_last");
    ASSERT_TRUE(first && middle && last) << log;
    EXPECT_EQ("sym_static.cpp", middle->object);
    EXPECT_EQ(MapOffset(map, "__ZL17sym_static_middlej"), middle->offset);
    // Shares of about 4 : 3 : 3: the static one's hits are its own, not its neighbour's.
    EXPECT_GT(middle->hits, first->hits / 2);
    EXPECT_GT(first->hits, last->hits / 2);
    EXPECT_LT(first->hits, 2 * last->hits);
}

// A hot function with a name of 950 characters: its report line, much longer than 1024
// characters, is whole and reads back.
TEST(Maps, AFunctionWithAVeryLongNameHasItsReportLineWhole)
{
    std::string log;
    std::vector<QbReportFunction> functions = ProfiledFunctions("sym_long", &log);
    ASSERT_FALSE(functions.empty()) << log;
    EXPECT_EQ(950u, functions[0].name.size());
    EXPECT_EQ(0u, functions[0].name.rfind("sym_long_abcdefghij", 0));
    EXPECT_EQ("sym_long.cpp", functions[0].object);
    EXPECT_GT(functions[0].hits, 0u);
    const size_t line = log.find("function 00, module \"sym_long\", name \"" + functions[0].name + "\" (C), object ");
    ASSERT_NE(std::string::npos, line);
    EXPECT_GT(log.find("\r\n", line) - line, 1024u);
}

// The line of a map that names a symbol.
static std::string SymbolLine(const std::vector<std::string>& lines, const std::string& name)
{
    for (const std::string& line : lines)
        if (line.find(" " + name + " ") != std::string::npos)
            return line;
    return "";
}

// A map of `functions` functions in the layout of the real one: its header and sections, then
// made-up functions packed densely below the first of the three busy ones, among the publics and
// among the static functions, each part sorted by address as the linker sorts it; the busy public
// functions close the publics and the busy static one the whole map.
static std::string BigMap(const std::string& map, int functions)
{
    std::vector<std::string> lines = QbText_Lines(map);
    std::string text;
    for (size_t i = 0; i < lines.size() && lines[i].find("Publics by Value") == std::string::npos; i++)
        text += lines[i] + "\r\n";
    text += "  Address         Publics by Value              Rva+Base       Lib:Object\r\n\r\n";
    const int fillers = functions - 3;
    unsigned int below = 0;
    sscanf(SymbolLine(lines, "__ZL17sym_static_middlej").c_str(), " %*x:%x", &below);
    std::string statics;
    char line[128];
    for (int i = 0; i < fillers; i++) {
        uint32_t offset = (uint32_t)((uint64_t)i * below / fillers);
        snprintf(line, sizeof line, " 0001:%08x       _filler_%06d             %08x f   filler_%04d.obj\r\n", offset, i,
                 0x00401000 + offset, i / 100);
        (i % 4 == 3 ? statics : text) += line;
    }
    text += SymbolLine(lines, "_sym_public_first") + "\r\n" + SymbolLine(lines, "_sym_public_last") + "\r\n\r\n";
    text += SymbolLine(lines, "entry") + "\r\n\r\n Static symbols\r\n\r\n" + statics;
    return text + SymbolLine(lines, "__ZL17sym_static_middlej") + "\r\n";
}

// A big program's map: 300,000 functions, 22 MB. It loads whole, and its last function, a static
// one, is named with its own hits; so are the busy publics before it.
TEST(Maps, AMapOfThreeHundredThousandFunctionsLoadsWholeAndNamesItsLastFunction)
{
    const std::string map = QbRun_ReadFile(QbRun_BinDir() + "\\sym_static.map");
    const std::string big = BigMap(map, 300000);
    ASSERT_GT(big.size(), 20000000u);
    std::string log;
    std::vector<QbReportFunction> functions = ProfiledFunctions("sym_static", &log, big);
    const QbReportFunction* last = NamedFunction(functions, "_ZL17sym_static_middlej");
    ASSERT_TRUE(last) << log.substr(0, 3000);
    EXPECT_GT(last->hits, 0u);
    EXPECT_EQ("sym_static.cpp", last->object);
    EXPECT_EQ(MapOffset(map, "__ZL17sym_static_middlej"), last->offset);
    for (const char* busy : {"sym_public_first", "sym_public_last"})
        EXPECT_TRUE(NamedFunction(functions, busy) && NamedFunction(functions, busy)->hits > 0) << busy << "\n" << log;
}
