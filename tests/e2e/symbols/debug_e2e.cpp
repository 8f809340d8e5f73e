// Whole runs of targets built with clang and lld with PDB files and no maps, with the switch
// debug_info: the hot functions named from the PDBs (a method of a class template, statics, the
// DLL's) in the shares the target's own clock measures, the code behind a function's end credited
// to no function, the source lines of the hottest points on the lines the source marks, another
// build's PDB refused with its line, an image without debug information, a map that wins over the
// PDB, the callers and stacks named from the PDB, and without the switch a log as it always was.
#include <gtest/gtest.h>

#include <stdio.h>
#include <map>
#include <string>
#include <vector>

#include "platform/dbg_help.h"
#include "platform/image_help.h"
#include "tests/support/qb_report.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_text.h"

static const DWORD RUN_TIMEOUT_MS = 120000;
static const std::string TIMERS = " -use_timers 1 -delay 0.3 -working 3 -time_period__finishing 10";
static const char SPIN[] = "pdbw::Worker<pdbw::Pair<pdbw::Lane<unsigned int,4>,pdbw::Lane<char,8> > >::Spin";

struct DebugRun {
    std::string log;
    std::vector<QbMessageBox> boxes;
    std::vector<QbReport> reports;
    std::string image_folder;  // as the module's file name line gives it, without "\??\"
};

// Profiles pdb_hot.exe with the files given (source in the bin folder, name in the run's folder),
// answering the system DLLs' map questions with Yes to All.
static DebugRun Profile(CQbRun* run, const std::vector<std::pair<std::string, std::string>>& files,
                        const std::string& switches, const std::string& exe = "pdb_hot.exe")
{
    DebugRun result;
    for (const auto& file : files)
        EXPECT_TRUE(run->CopyIn(file.first, file.second)) << file.first;
    EXPECT_TRUE(run->Start("\"" + exe + "\" -dir_proc_exe " + run->dir + TIMERS + switches));
    DWORD start = GetTickCount();
    result.boxes = run->AnswerBoxes(RUN_TIMEOUT_MS, {"Yes to All"}, "Yes to All");
    EXPECT_EQ(0u, run->WaitRest(start, RUN_TIMEOUT_MS));
    EXPECT_FALSE(run->timed_out);
    result.log = run->ReadLog();
    std::string error;
    EXPECT_TRUE(QbReport_Parse(result.log, &result.reports, &error)) << error;
    for (const QbLogImage& image : QbReport_ParseImages(result.log))
        if (image.module_name + ".exe" == exe && image.path.size() > 4)
            result.image_folder = image.path.substr(4, image.path.rfind('\\') - 4);
    return result;
}

static const std::vector<std::pair<std::string, std::string>> WITH_PDBS = {
    {"pdb_hot.exe", ""}, {"pdb_hot.pdb", ""}, {"pdb_lib.dll", ""}, {"pdb_lib.pdb", ""}};

static const QbReportFunction* FindFunction(const QbReport& report, const std::string& name)
{
    for (const QbReportFunction& function : report.functions.entries)
        if (function.name == name)
            return &function;
    return nullptr;
}

// The target's own shares: "NAME PERCENT" lines.
static std::map<std::string, double> Measured(const CQbRun& run)
{
    std::map<std::string, double> shares;
    for (const std::string& line : QbText_Lines(QbRun_ReadFile(run.dir + "\\pdb-shares.txt"))) {
        char name[64];
        double share = 0;
        if (sscanf(line.c_str(), "%63s %lf", name, &share) == 2)
            shares[name] = share;
    }
    return shares;
}

// A source line of the report under Wine: the compiler's path of the file, on the drive that holds
// the root of the file system.
static std::string SourceLine(const ReportLogSource& source)
{
    std::string path = source.file[0] == '/' ? "Z:" + source.file : source.file;
    std::vector<std::string> lines = QbText_Lines(QbRun_ReadFile(path));
    return source.line >= 1 && source.line <= lines.size() ? lines[source.line - 1] : "(no such line in " + path + ")";
}

TEST(DebugInfo, APdbTargetsHotFunctionsAreNamedAndSharedAsItsOwnClockSays)
{
    CQbRun run;
    DebugRun result = Profile(&run, WITH_PDBS, " -debug_info 1");
    for (const QbMessageBox& box : result.boxes)
        EXPECT_EQ(std::string::npos, box.text.find("pdb_")) << "a module with a PDB asks nothing: " << box.text;
    for (const char* module : {"pdb_hot", "pdb_lib"}) {
        std::string line = " functions read from the debug information \"" + result.image_folder + "\\" + module +
                           ".pdb\". -----\r\n";
        EXPECT_NE(std::string::npos, result.log.find(line)) << line << "\n" << result.log;
    }
    ASSERT_FALSE(result.reports.empty()) << result.log;
    const QbReport& report = result.reports[0];
    std::map<std::string, double> measured = Measured(run);
    ASSERT_EQ(5u, measured.size()) << QbRun_ReadFile(run.dir + "\\pdb-shares.txt");
    // The named ones among themselves, as the target's clock shares them among themselves.
    // The function of the object without debug information has its public symbol's mangled name.
    const std::pair<const char*, const char*> named[] = {{SPIN, "Worker::Spin"},
                                                         {"pdb_static_spin", "pdb_static_spin"},
                                                         {"pdb_lib_static", "pdb_lib_spin"},
                                                         {"_ZN8pdbplain3MixEj", "pdbplain::Mix"}};
    double sampled_sum = 0, measured_sum = 0;
    for (const auto& pair : named) {
        const QbReportFunction* function = FindFunction(report, pair.first);
        ASSERT_NE(nullptr, function) << pair.first << "\n" << result.log;
        sampled_sum += (double)function->hits;
        measured_sum += measured[pair.second];
        EXPECT_EQ(std::string("<pdb>"), function->object);
    }
    for (const auto& pair : named) {
        SCOPED_TRACE(pair.first);
        double sampled = 100.0 * (double)FindFunction(report, pair.first)->hits / sampled_sum;
        EXPECT_NEAR(100.0 * measured[pair.second] / measured_sum, sampled, 6.0);
    }
    EXPECT_EQ("(C++)", FindFunction(report, SPIN)->type);
    EXPECT_EQ("pdb_lib", FindFunction(report, "pdb_lib_static")->module);
    // pdb_edge's time is spent behind its end: no function takes it.
    ASSERT_GT(measured["pdb_edge"], 5.0);
    for (const char* name : {"pdb_edge", "pdb_after_edge"}) {
        const QbReportFunction* function = FindFunction(report, name);
        EXPECT_TRUE(!function || function->hits * 50 < (uint64_t)sampled_sum) << name << " took " << function->hits;
    }
    uint64_t in_functions = 0;
    for (const QbReportFunction& function : report.functions.entries)
        in_functions += function.module == "pdb_hot" ? function.hits : 0;
    uint64_t in_module = 0;
    for (const QbReportModule& module : report.modules.entries)
        in_module += module.name == "pdb_hot" ? module.hits : 0;
    EXPECT_GT((double)(in_module - in_functions), 0.5 * measured["pdb_edge"] / 100.0 * (double)in_module)
        << "the hits behind pdb_edge's end are the module's but no function's";
}

// Each hot function's most dragging point lies on the line its source marks "hot:" with its name;
// the static function's hot loop is an inlined function's, whose hits have the call's line.
TEST(DebugInfo, TheLinesOfTheHottestPointsAreThoseTheSourceMarks)
{
    CQbRun run;
    DebugRun result = Profile(&run, WITH_PDBS, " -debug_info 1");
    ASSERT_FALSE(result.reports.empty()) << result.log;
    const QbReport& report = result.reports[0];
    const std::pair<const char*, const char*> marks[] = {
        {SPIN, "// hot: Worker::Spin"}, {"pdb_static_spin", "// hot: pdb_static_spin"},
        {"pdb_lib_static", "// hot: pdb_lib_static"}};
    for (const auto& mark : marks) {
        SCOPED_TRACE(mark.first);
        const QbReportFunction* function = FindFunction(report, mark.first);
        ASSERT_NE(nullptr, function) << result.log;
        ASSERT_FALSE(function->source.file.empty()) << result.log;
        EXPECT_NE(std::string::npos, SourceLine(function->source).find(mark.second)) << SourceLine(function->source);
    }
    ASSERT_FALSE(report.points.entries.empty());
    const QbReportPoint& top = report.points.entries[0];
    EXPECT_NE(std::string::npos, SourceLine(top.source).find("// hot: ")) << SourceLine(top.source);
    ASSERT_FALSE(report.blocks.entries.empty());
    EXPECT_EQ(top.source.file, report.blocks.entries[0].source.file);
    EXPECT_EQ(top.source.line, report.blocks.entries[0].source.line);
}

static std::string ImageSignature(const std::string& image)
{
    DbgHelpCodeView code_view = {};
    HANDLE file = CreateFileA(image.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    bool read = file != INVALID_HANDLE_VALUE && DbgHelp_ReadCodeView(file, &code_view);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    char text[DBGHELP_GUID_TEXT_MAX] = "";
    if (read)
        DbgHelp_GuidText(&code_view.signature, text);
    return text + std::string(", age ") + std::to_string(code_view.age);
}

TEST(DebugInfo, AnotherBuildsPdbIsRefusedWithItsLine)
{
    CQbRun run;
    DebugRun result = Profile(&run, {{"pdb_hot.exe", ""}, {"pdb_other.pdb", "pdb_hot.pdb"}, {"pdb_lib.dll", ""}},
                              " -debug_info 1");
    std::string refused = "----- Debug information \"" + result.image_folder +
                          "\\pdb_hot.pdb\" does not match the image (dbghelp finds it unmatched; the image asks for "
                          "signature " + ImageSignature(run.dir + "\\pdb_hot.exe") + "): not used. -----\r\n"
                          "----- No names for the module: no map, no debug information. -----\r\n";
    EXPECT_NE(std::string::npos, result.log.find(refused)) << refused << "\n" << result.log;
    ASSERT_FALSE(result.reports.empty()) << result.log;
    for (const QbReportFunction& function : result.reports[0].functions.entries)
        EXPECT_NE("pdb_hot", function.module) << function.name;
}

TEST(DebugInfo, AnImageWithoutDebugInformationKeepsNoNamesAndSaysSo)
{
    CQbRun run;
    DebugRun result = Profile(&run, {{"pdb_bare.exe", ""}, {"pdb_lib.dll", ""}, {"pdb_lib.pdb", ""}},
                              " -debug_info 1 -names_without_maps 1", "pdb_bare.exe");
    std::string line = "Image base 00400000, size ";
    size_t image = result.log.find(line);
    ASSERT_NE(std::string::npos, image) << result.log;
    size_t next = result.log.find("\r\n", image) + 2;
    EXPECT_EQ("----- No names for the module: no map, no debug information, no exports. -----\r\n",
              result.log.substr(next, result.log.find("\r\n", next) + 2 - next));
    ASSERT_FALSE(result.reports.empty()) << result.log;
    EXPECT_NE(nullptr, FindFunction(result.reports[0], "pdb_lib_static")) << "the DLL still has its PDB";
}

// A map of pdb_hot.exe with one function at the start of its code, in the layout the loader reads,
// with the image's own time stamp.
static std::string OneFunctionMap(const std::string& image)
{
    HANDLE file = CreateFileA(image.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ImageHelpDebugInfo* info = file == INVALID_HANDLE_VALUE ? nullptr : ImageHelp_MapDebugInformation(file, NULL, 0);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!info)
        return "";
    char map[512];
    snprintf(map, sizeof map,
             " pdb_hot\r\n\r\n Timestamp is %08x (a day)\r\n\r\n"
             "  Address         Publics by Value              Rva+Base       Lib:Object\r\n\r\n"
             " 0001:00000000       _map_named_code            %08x f   map.o\r\n\r\n"
             " entry point at        0001:00000000\r\n",
             info->time_date_stamp, info->image_base + info->sections[0].VirtualAddress);
    ImageHelp_UnmapDebugInformation(info);
    return map;
}

// A map that was read names its module whatever its PDB says; the PDB still gives the lines.
TEST(DebugInfo, AMapThatWasReadWinsOverThePdbWhichStillGivesTheLines)
{
    CQbRun run;
    std::string map = OneFunctionMap(QbRun_BinDir() + "\\pdb_hot.exe");
    ASSERT_FALSE(map.empty());
    ASSERT_TRUE(QbRun_WriteFile(run.dir + "\\pdb_hot.map", map));
    DebugRun result = Profile(&run, WITH_PDBS, " -debug_info 1");
    EXPECT_NE(std::string::npos, result.log.find("Map file read ok.\r\n----- Names of 1 functions read from the map "
                                                 "file. -----\r\n"))
        << result.log;
    EXPECT_EQ(std::string::npos, result.log.find("\\pdb_hot.pdb\". -----")) << "the PDB named nothing";
    ASSERT_FALSE(result.reports.empty()) << result.log;
    const QbReportFunction* function = FindFunction(result.reports[0], "map_named_code");
    ASSERT_NE(nullptr, function) << result.log;
    EXPECT_EQ("map.o", function->object);
    EXPECT_EQ(nullptr, FindFunction(result.reports[0], SPIN));
    EXPECT_NE(std::string::npos, SourceLine(function->source).find("// hot: ")) << SourceLine(function->source);
}

// With callers the report's callers and stacks.txt name the frames from the PDB too: the method's
// caller, the static function and the DLL's; the code behind pdb_edge's end is no function's frame.
TEST(DebugInfo, TheCallersAndTheStacksNameTheirFramesFromThePdb)
{
    CQbRun run;
    DebugRun result = Profile(&run, WITH_PDBS, " -debug_info 1 -callers 1");
    ASSERT_FALSE(result.reports.empty()) << result.log;
    const ReportLogCallers& callers = result.reports.back().callers;
    ASSERT_TRUE(callers.present) << result.log;
    bool spin_found = false;
    for (const ReportLogCallersOf& of : callers.functions) {
        if (of.function.name != SPIN)
            continue;
        spin_found = true;
        ASSERT_FALSE(of.callers.empty());
        EXPECT_EQ(REPORTLOG_CALLER_FUNCTION, of.callers[0].kind);
        EXPECT_EQ("Pdb_Method", of.callers[0].name);
    }
    EXPECT_TRUE(spin_found) << result.log;
    QbStacks stacks;
    std::string error;
    ASSERT_TRUE(QbReport_ParseStacks(QbRun_ReadFile(run.dir + "\\stacks.txt"), &stacks, &error)) << error;
    std::map<std::string, uint64_t> innermost;
    for (const ReportStacksStack& stack : stacks.stacks) {
        std::string chain;
        for (uint32_t i = 0; i < stack.frames_num; i++)
            chain += (i ? ";" : "") + stacks.names[stacks.frames[stack.first + i]];
        innermost[stacks.names[stacks.frames[stack.first + stack.frames_num - 1]]] += stack.count;
        if (chain.find(SPIN) != std::string::npos)
            EXPECT_NE(std::string::npos, chain.find("pdb_hot!main;pdb_hot!Pdb_Method;pdb_hot!" + std::string(SPIN)))
                << chain;
    }
    for (const char* frame : {"pdb_hot!pdb_static_spin", "pdb_lib!pdb_lib_static", "pdb_hot!_ZN8pdbplain3MixEj"})
        EXPECT_GT(innermost[frame], 0u) << frame;
    EXPECT_LT(innermost["pdb_hot!pdb_edge"] * 50, stacks.Total()) << "pdb_edge's time lies behind its end";
}

// The lines the switch adds, none of which a run without it may have.
static bool IsDebugInfoLine(const std::string& line)
{
    return line.find("debug information") != std::string::npos || line.find("     source \"") == 0 ||
           line.find("----- Names of ") == 0 || line.find("----- No names for the module") == 0;
}

TEST(DebugInfo, WithoutTheSwitchTheLogIsAsItAlwaysWas)
{
    CQbRun run;
    DebugRun result = Profile(&run, WITH_PDBS, "");
    for (const std::string& line : QbText_Lines(result.log))
        EXPECT_FALSE(IsDebugInfoLine(line)) << line;
    ASSERT_FALSE(result.boxes.empty());
    EXPECT_NE(std::string::npos, result.boxes[0].text.find("pdb_hot.map")) << "the missing map is asked about as ever";
    ASSERT_FALSE(result.reports.empty()) << result.log;
    EXPECT_TRUE(result.reports[0].functions.nothing);
}
