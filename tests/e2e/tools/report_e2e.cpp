// The report program as a user runs it: on every kind of bad input it says what is wrong, ends
// with a non-zero exit code and leaves no output file behind; on good logs it lists the reports
// and writes the asked one, with the stacks beside the log or named. ReportPage makes the pages
// of real profiling runs and of many stacks, which the browser test opens (it runs this program
// with --gtest_filter=ReportPage.* in the folder to fill).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/qb_files.h"
#include "tests/support/qb_report.h"
#include "tests/support/qb_run.h"
#include "tests/unit/tools/report_logs.h"
#include "tools/report/report_figures.h"
#include "tools/report/report_html_lines.h"
#include "tools/report/report_names.h"

static const DWORD REPORT_TIMEOUT_MS = 60000;
static const DWORD RUN_TIMEOUT_MS = 120000;

// A folder with the report program and, unless it is null, a log.txt of this text, and a
// stacks.txt beside it unless that text is empty.
class CReportRun {
public:
    CQbRun run{false};
    explicit CReportRun(const std::string* log, const std::string& stacks = "")
    {
        EXPECT_TRUE(run.CopyIn("quellbrook-report.exe"));
        if (log) {
            EXPECT_TRUE(QbRun_WriteFile(run.dir + "\\log.txt", *log));
        }
        if (!stacks.empty()) {
            EXPECT_TRUE(QbRun_WriteFile(run.dir + "\\stacks.txt", stacks));
        }
    }
    DWORD Report(const std::string& command_line)
    {
        EXPECT_TRUE(run.Start(command_line, "quellbrook-report.exe"));
        DWORD exit_code = run.Wait(REPORT_TIMEOUT_MS);
        EXPECT_FALSE(run.timed_out);
        return exit_code;
    }
};

static std::string TwoReports()
{
    std::string second = ReportLogs_Report(true);
    second.replace(second.find("Total hits :  1000"), 18, "Total hits :  1234");
    return ReportLogs_Start() + ReportLogs_Report(false) + ReportLogs_Events() + second + ReportLogs_Finish();
}

static std::string CutReport()
{
    std::string cut = ReportLogs_Report(false);
    return ReportLogs_Start() + ReportLogs_Report(false) + ReportLogs_Events() + cut.substr(0, cut.find("block 01"));
}

struct BadInput {
    const char* what;
    std::string log;  // "-" for no log at all
    const char* command_line;
    const char* message;  // the whole output, or its beginning when it ends in "..."
    DWORD exit_code;
    std::string stacks = "";  // the stacks.txt beside the log, unless empty
};

static const char USAGE[] =
    "usage: quellbrook-report LOG [-o REPORT.html] [-csv FOLDER] [-json FILE] [-report N|list] [-stacks FILE]\r\n"
    "                         [-pprof FILE] [-speedscope FILE]\r\n"
    "       quellbrook-report -diff BASE NEW [-o DIFF.html] [-csv FOLDER] [-json FILE]\r\n";

// A log whose one report has the callers section of the test logs: 2000 stacks.
static std::string CallersLog()
{
    return ReportLogs_Start() + ReportLogs_Report(false, ReportLogs_Callers()) + ReportLogs_Finish();
}

// Stacks of that report, 1987 samples and 13 dropped, or of another one with 1000 samples.
static const char CALLERS_STACKS[] = "app!main;app!App_Work 1497\r\nkernel32!Sleep 490\r\n[dropped] 13\r\n";
static const char OTHER_STACKS[] = "app!main;app!App_Work 1000\r\n";

static std::vector<BadInput> BadInputs()
{
    std::string garbage;
    for (int i = 0; i < 5000; i++)
        garbage += (char)(i * 7919 % 251);
    std::string one = ReportLogs_Start() + ReportLogs_Report(false) + ReportLogs_Finish();
    return {
        {"a log without a report", ReportLogs_Start() + ReportLogs_Events() + ReportLogs_Finish(), "log.txt",
         "quellbrook-report: \"log.txt\" holds no report: the run wrote no results into it\r\n", 1},
        {"a report cut off", CutReport(), "log.txt",
         "quellbrook-report: report 2 of \"log.txt\" (from line 51) is cut off: the log ends inside it, at line 73 "
         "(the profiler was stopped while writing it); -report 1 takes the last whole one\r\n", 1},
        {"a damaged report", TwoReports().replace(TwoReports().find("point 01"), 8, "point 1?"), "log.txt -report 2",
         "quellbrook-report: report 1 of \"log.txt\" (from line 6) is damaged: line 22: not an entry of \"Mostly "
         "dragging points :\"\r\n", 1},
        {"a log that is no log", garbage, "log.txt",
         "quellbrook-report: \"log.txt\" is not a log of quellbrook.exe: it neither begins with \"Current directory  : "
         "\" nor holds a report\r\n", 1},
        {"no log file", "-", "log.txt", "quellbrook-report: cannot read \"log.txt\": ...", 1},
        {"an output folder that does not exist", one, "log.txt -o missing\\page.html",
         "quellbrook-report: cannot write \"missing\\page.html\": ...", 1},
        {"an output that is a folder", one, "log.txt -json made", "quellbrook-report: cannot write \"made\": ...", 1},
        {"a CSV folder that is a file", one, "log.txt -csv log.html -json r.json",
         "quellbrook-report: cannot make the folder \"log.html\": ...", 1},
        {"an output that is the log", one, "log.txt -json LOG.TXT",
         "quellbrook-report: \"LOG.TXT\" is the log itself\r\n", 1},
        {"two outputs of one name", one, "log.txt -o r.x -json r.x",
         "quellbrook-report: \"r.x\" is named for two outputs\r\n", 1},
        {"a report the log does not hold", one, "log.txt -report 2",
         "quellbrook-report: \"log.txt\" holds 1 report, so there is no report 2\r\n", 1},
        {"no arguments", one, "", USAGE, 2},
        {"an unknown switch", one, "log.txt -pdf r.pdf", USAGE, 2},
        {"a switch without its value", one, "log.txt -o", USAGE, 2},
        {"a report number that is no number", one, "log.txt -report 0x1", USAGE, 2},
        {"two logs", one, "log.txt log.txt", USAGE, 2},
        {"damaged stacks beside the log", CallersLog(), "log.txt",
         "quellbrook-report: \"stacks.txt\" is damaged: line 2: no count of 1 to 9223372036854775807 behind the last "
         "blank\r\n", 1, "app!main;app!App_Work 1497\r\napp!main 5x\r\n"},
        {"named stacks that are not there", CallersLog(), "log.txt -stacks other.txt",
         "quellbrook-report: cannot read \"other.txt\": ...", 1},
        {"named stacks of another report", CallersLog(), "log.txt -stacks stacks.txt",
         "quellbrook-report: \"stacks.txt\": they are not the stacks of report 1, the last of \"log.txt\": they hold "
         "1000 samples, the report's callers section counts 2000 stacks\r\n", 1, OTHER_STACKS},
        {"an output that is the stacks", CallersLog(), "log.txt -json STACKS.txt",
         "quellbrook-report: \"STACKS.txt\" is the stacks file itself\r\n", 1, CALLERS_STACKS},
        {"a stacks switch without its value", CallersLog(), "log.txt -stacks", USAGE, 2},
        {"a comparison of one run", CallersLog(), "-diff log.txt", USAGE, 2},
        {"a comparison beside a log of its own", CallersLog(), "log.txt -diff log.txt log.txt", USAGE, 2},
        {"a comparison with a profile", CallersLog(), "-diff log.txt log.txt -pprof p.pb.gz", USAGE, 2},
    };
}

TEST(ReportProgram, SaysWhatIsWrongWithABadInputAndLeavesNoOutputBehind)
{
    for (const BadInput& c : BadInputs()) {
        SCOPED_TRACE(c.what);
        CReportRun report(c.log == "-" ? nullptr : &c.log, c.stacks);
        CreateDirectoryA((report.run.dir + "\\made").c_str(), NULL);
        ASSERT_TRUE(QbRun_WriteFile(report.run.dir + "\\log.html", "old"));
        std::vector<std::string> before = QbFiles_Names(report.run.dir);
        EXPECT_EQ(c.exit_code, report.Report(c.command_line));
        std::string message = c.message;
        bool prefix = message.size() > 3 && message.compare(message.size() - 3, 3, "...") == 0;
        if (prefix) {
            message.resize(message.size() - 3);
            EXPECT_EQ(0u, report.run.std_out.find(message)) << report.run.std_out;
            EXPECT_EQ(1, std::count(report.run.std_out.begin(), report.run.std_out.end(), '\n')) << report.run.std_out;
        } else {
            EXPECT_EQ(message, report.run.std_out);
        }
        EXPECT_EQ(before, QbFiles_Names(report.run.dir)) << "no output and no temporary file is left";
        EXPECT_EQ("old", QbRun_ReadFile(report.run.dir + "\\log.html"));
    }
}

// Two logs whose reports list other modules are no two runs of one program: nothing is written.
TEST(ReportProgram, RefusesToCompareRunsWhoseModulesDiffer)
{
    std::string log = ReportLogs_Start() + ReportLogs_Report(false) + ReportLogs_Finish();
    std::string base = log;
    for (size_t at = base.find("kernel32"); at != std::string::npos; at = base.find("kernel32", at))
        base.replace(at, 8, "user32");
    CReportRun report(&log);
    ASSERT_TRUE(QbRun_WriteFile(report.run.dir + "\\base.txt", base));
    std::vector<std::string> before = QbFiles_Names(report.run.dir);
    EXPECT_EQ(1u, report.Report("-diff base.txt log.txt -json d.json"));
    EXPECT_EQ("quellbrook-report: \"base.txt\" and \"log.txt\" are not runs of the same program: their modules "
              "differ; only the base has user32; only the new run has kernel32\r\n",
              report.run.std_out);
    EXPECT_EQ(before, QbFiles_Names(report.run.dir));
    EXPECT_EQ(0u, report.Report("-diff log.txt log.txt -json d.json -csv d"));
    std::string json = QbRun_ReadFile(report.run.dir + "\\d.json");
    EXPECT_NE(std::string::npos, json.find("\"function\": \"App_Work\", \"module\": \"app\", "
                                           "\"base\": 1497, \"base_percent\": 74.85, \"new\": 1497, "
                                           "\"new_percent\": 74.85, \"change\": 0.00}"))
        << json;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((report.run.dir + "\\d\\diff_stacks.csv").c_str()))
        << "no stacks, no change of stacks";
}

TEST(ReportProgram, ListsTheReportsWithTheirRegisteringTimesAndHits)
{
    std::string log = TwoReports();
    CReportRun report(&log);
    EXPECT_EQ(0u, report.Report("log.txt -report list"));
    EXPECT_EQ("report 1: registering time 2.005 s, total hits 1000\r\n"
              "report 2: registering time 2.005 s, total hits 1234\r\n",
              report.run.std_out);
    EXPECT_EQ((std::vector<std::string>{"log.txt", "quellbrook-report.exe"}), QbFiles_Names(report.run.dir));
}

// By default the page of the last report goes beside the log, replacing an older page.
TEST(ReportProgram, WritesTheLastReportOrTheAskedOne)
{
    std::string log = TwoReports();
    CReportRun report(&log);
    ASSERT_TRUE(QbRun_WriteFile(report.run.dir + "\\log.html", "old"));
    EXPECT_EQ(0u, report.Report("log.txt"));
    EXPECT_EQ("wrote \"log.html\" (report 2 of 2)\r\n", report.run.std_out);
    std::string page = QbRun_ReadFile(report.run.dir + "\\log.html");
    EXPECT_NE(std::string::npos, page.find("2 of 2 (from line ")) << page;
    EXPECT_NE(std::string::npos, page.find("1234 sampling ticks"));

    CReportRun asked(&log);
    EXPECT_EQ(0u, asked.Report("log.txt -report 1 -csv tables -json r.json"));
    EXPECT_EQ((std::vector<std::string>{"blocks.csv", "functions.csv", "modules.csv", "points.csv"}),
              QbFiles_Names(asked.run.dir + "\\tables"));
    EXPECT_NE(std::string::npos, QbRun_ReadFile(asked.run.dir + "\\r.json").find("\"total_hits\": 1000,"));
    EXPECT_EQ((std::vector<std::string>{"log.txt", "quellbrook-report.exe", "r.json", "tables"}),
              QbFiles_Names(asked.run.dir)) << "no page unless asked, when other outputs are";
}

// Of a log whose last report was cut off, the whole one before it can still be asked for.
TEST(ReportProgram, WritesAWholeReportOfALogWhoseLastOneIsCutOff)
{
    std::string log = CutReport();
    CReportRun report(&log);
    EXPECT_EQ(0u, report.Report("log.txt -report 1 -o first.html"));
    EXPECT_NE(std::string::npos, QbRun_ReadFile(report.run.dir + "\\first.html").find("1 of 1"));
}

// By default the stacks.txt beside the log goes with its last report, and the program says that it
// read them; -stacks takes a file from elsewhere instead.
TEST(ReportProgram, ReadsTheStacksBesideTheLogOrTheNamedOnes)
{
    std::string log = CallersLog();
    CReportRun beside(&log, CALLERS_STACKS);
    EXPECT_EQ(0u, beside.Report("log.txt -csv tables"));
    EXPECT_EQ(0u, beside.run.std_out.find("read the stacks of report 1 from \"stacks.txt\" beside the log (2 distinct "
                                          "stacks, 1987 samples, 13 dropped)\r\nwrote \"tables\\modules.csv\" "))
        << beside.run.std_out;
    EXPECT_EQ((std::vector<std::string>{"blocks.csv", "callers.csv", "functions.csv", "modules.csv", "points.csv",
                                        "stack_calls.csv", "stack_functions.csv"}),
              QbFiles_Names(beside.run.dir + "\\tables"));
    EXPECT_NE(std::string::npos, QbRun_ReadFile(beside.run.dir + "\\tables\\stack_functions.csv")
                                     .find("\r\n1,app!App_Work,1497,74.85,1497,74.85,app!App_Work\r\n"
                                           "2,app!main,0,0.00,1497,74.85,app!main\r\n"));

    CReportRun named(&log);
    ASSERT_TRUE(CreateDirectoryA((named.run.dir + "\\elsewhere").c_str(), NULL));
    ASSERT_TRUE(QbRun_WriteFile(named.run.dir + "\\elsewhere\\s.txt", CALLERS_STACKS));
    EXPECT_EQ(0u, named.Report("log.txt -stacks elsewhere\\s.txt"));
    EXPECT_EQ("read the stacks of report 1 from \"elsewhere\\s.txt\" (2 distinct stacks, 1987 samples, 13 dropped)\r\n"
              "wrote \"log.html\" (report 1 of 1)\r\n",
              named.run.std_out);
    std::string page = QbRun_ReadFile(named.run.dir + "\\log.html");
    EXPECT_NE(std::string::npos, page.find("id=\"stacks-data\"")) << page;
    EXPECT_EQ(std::string::npos, page.find("id=\"stacks-other-report\""));
}

struct LeftOutCase {
    const char* what;
    std::string log;
    const char* why;
};

// A stacks.txt beside the log that the last report was not written with (an older run's, or one
// made without -callers) is left out of the documents, with a message: the page is still made.
TEST(ReportProgram, LeavesOutAStacksFileBesideTheLogThatIsNotOfItsLastReport)
{
    const LeftOutCase cases[] = {
        {"stacks of another run", CallersLog(),
         "they hold 1000 samples, the report's callers section counts 2000 stacks"},
        {"a run without callers", ReportLogs_Start() + ReportLogs_Report(false) + ReportLogs_Finish(),
         "the report has no callers section, so its run was not made with -callers 1"},
    };
    for (const LeftOutCase& c : cases) {
        SCOPED_TRACE(c.what);
        CReportRun report(&c.log, OTHER_STACKS);
        EXPECT_EQ(0u, report.Report("log.txt"));
        EXPECT_EQ(std::string("quellbrook-report: \"stacks.txt\" beside the log is left out: they are not the stacks "
                              "of report 1, the last of \"log.txt\": ") +
                      c.why + "\r\nwrote \"log.html\" (report 1 of 1)\r\n",
                  report.run.std_out);
        std::string page = QbRun_ReadFile(report.run.dir + "\\log.html");
        EXPECT_NE(std::string::npos, page.find("id=\"stacks-left-out\"")) << page;
        EXPECT_EQ(std::string::npos, page.find("id=\"stacks-data\""));
    }
}

// The stacks are those of the last whole report, the one the profiler wrote them with, even when
// the page shows an earlier one, or the log ends in a report that was cut off.
TEST(ReportProgram, TakesTheStacksAsThoseOfTheLastWholeReport)
{
    std::string cut = ReportLogs_Report(false);
    std::string log = ReportLogs_Start() + ReportLogs_Report(false, ReportLogs_Callers()) + ReportLogs_Events() +
                      ReportLogs_Report(true, ReportLogs_Callers()) + ReportLogs_Events() +
                      cut.substr(0, cut.find("block 01"));
    CReportRun report(&log, CALLERS_STACKS);
    EXPECT_EQ(0u, report.Report("log.txt -report 1"));
    EXPECT_EQ(0u, report.run.std_out.find("read the stacks of report 2 from \"stacks.txt\" beside the log "))
        << report.run.std_out;
    std::string page = QbRun_ReadFile(report.run.dir + "\\log.html");
    EXPECT_NE(std::string::npos, page.find("<p class=\"note warn\" id=\"stacks-other-report\">This page shows report 1, "
                                           "but the stacks are those of the last report, 2"))
        << page;
}

// The sample workload profiled for two seconds, every thread sampled and the maps of the modules
// that have none skipped with the first question's "Yes to All".
static std::string ProfileWorkload(CQbRun* run)
{
    return run->Profile("workload.exe", {"workload.map"},
                        " -use_timers 1 -delay 0.5 -working 2 -time_period__finishing 10 -register_from_all_threads 1",
                        RUN_TIMEOUT_MS);
}

// A function's name as the page shows it: demangled, its template arguments folded when long.
static std::string ShownName(const QbReportFunction& function)
{
    return ReportNames_Short(ReportFigures_Utf8(ReportNames_Demangle(function.name, function.type)),
                             REPORTHTMLLINES_NAME_MAX);
}

// What the page must show, as the log says it, for the browser test to compare: the samples, and
// the modules and functions by rank with their hits.
static std::string PageExpectations(const QbReport& report)
{
    std::string lines = "samples\t" + std::to_string(report.hits_inside + report.hits_outside) + "\n";
    for (size_t i = 0; i < report.modules.entries.size(); i++)
        lines += "module\t" + std::to_string(i + 1) + "\t" + report.modules.entries[i].name + "\t" +
                 std::to_string(report.modules.entries[i].hits) + "\n";
    for (size_t i = 0; i < report.functions.entries.size(); i++)
        lines += "function\t" + std::to_string(i + 1) + "\t" + ShownName(report.functions.entries[i]) + "\t" +
                 std::to_string(report.functions.entries[i].hits) + "\n";
    return lines;
}

static std::string CurrentFolder()
{
    char dir[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(MAX_PATH, dir);
    return std::string(dir, length < MAX_PATH ? length : 0);
}

// Copies a file of a run into the current folder, for the browser test, under the given name.
static void KeepHere(const std::string& from, const std::string& name)
{
    std::string here = CurrentFolder();
    ASSERT_FALSE(here.empty());
    EXPECT_TRUE(CopyFileA(from.c_str(), (here + "\\" + name).c_str(), FALSE)) << from;
}

// Leaves log.txt, report.html and expected.tsv in the current folder.
TEST(ReportPage, MakesThePageOfARealRun)
{
    CQbRun run;
    std::string log = ProfileWorkload(&run);
    std::vector<QbReport> reports;
    std::string error;
    ASSERT_TRUE(QbReport_Parse(log, &reports, &error)) << error;
    ASSERT_FALSE(reports.empty()) << log;
    ASSERT_FALSE(reports.back().functions.entries.empty()) << log;

    CReportRun report(&log);
    EXPECT_EQ(0u, report.Report("log.txt -o report.html"));
    KeepHere(report.run.dir + "\\log.txt", "log.txt");
    KeepHere(report.run.dir + "\\report.html", "report.html");
    EXPECT_TRUE(QbRun_WriteFile(CurrentFolder() + "\\expected.tsv", PageExpectations(reports.back())));
}

// The tree target profiled with callers asked for: main calls clr_a and clr_b, which both call
// the busy clr_c, and the busy clr_d. Leaves the log, stacks.txt, the target's own shares and the
// page as callers-log.txt, callers-stacks.txt, callers-shares.txt and callers.html in the current
// folder.
TEST(ReportPage, MakesThePageOfACallersRun)
{
    CQbRun run;
    run.Profile("clr_tree.exe", {"clr_tree.map"},
                " -use_timers 1 -delay 0.3 -working 3 -time_period__finishing 5 -read_map_loaded_dlls 0 -callers 1",
                RUN_TIMEOUT_MS);
    std::vector<QbReport> reports;
    std::string error;
    ASSERT_TRUE(QbReport_Parse(run.ReadLog(), &reports, &error)) << error;
    ASSERT_FALSE(reports.empty());
    ASSERT_TRUE(reports.back().callers.present);

    ASSERT_TRUE(run.CopyIn("quellbrook-report.exe"));
    ASSERT_TRUE(run.Start("log.txt -o callers.html", "quellbrook-report.exe"));
    EXPECT_EQ(0u, run.Wait(REPORT_TIMEOUT_MS));
    EXPECT_EQ(0u, run.std_out.find("read the stacks of report " + std::to_string(reports.size()) +
                                   " from \"stacks.txt\" beside the log ("))
        << run.std_out;
    KeepHere(run.dir + "\\log.txt", "callers-log.txt");
    KeepHere(run.dir + "\\stacks.txt", "callers-stacks.txt");
    KeepHere(run.dir + "\\clr-shares.txt", "callers-shares.txt");
    KeepHere(run.dir + "\\callers.html", "callers.html");
}

// The PDB target profiled with debug information: leaves its page as debug.html and, for each
// function, the name the page must show, the whole demangled name and the source line's text, as
// debug-expected.tsv, in the current folder.
TEST(ReportPage, MakesThePageOfADebugInformationRun)
{
    CQbRun run;
    run.Profile("pdb_hot.exe", {"pdb_hot.pdb", "pdb_lib.dll", "pdb_lib.pdb", "quellbrook-report.exe"},
                " -use_timers 1 -delay 0.3 -working 3 -time_period__finishing 10 -debug_info 1", RUN_TIMEOUT_MS);
    std::vector<QbReport> reports;
    std::string error;
    ASSERT_TRUE(QbReport_Parse(run.ReadLog(), &reports, &error)) << error;
    ASSERT_FALSE(reports.empty());
    std::string expected;
    for (const QbReportFunction& function : reports.back().functions.entries) {
        std::string source = function.source.file.empty() ? "" : function.source.file.substr(
            function.source.file.find_last_of("\\/") + 1) + ":" + std::to_string(function.source.line);
        expected += "function\t" + ShownName(function) + "\t" +
                    ReportFigures_Utf8(ReportNames_Demangle(function.name, function.type)) + "\t" + source + "\n";
    }
    ASSERT_TRUE(run.Start("log.txt -o debug.html", "quellbrook-report.exe"));
    EXPECT_EQ(0u, run.Wait(REPORT_TIMEOUT_MS));
    KeepHere(run.dir + "\\debug.html", "debug.html");
    EXPECT_TRUE(QbRun_WriteFile(CurrentFolder() + "\\debug-expected.tsv", expected));
}

// 65,536 distinct stacks of 16 frames, as many stacks and frames as the profiler keeps, 64 on each
// of 1024 chains of 15 frames: the graph draws the chains' 6,143 frames and leaves out the 65,536
// above them, each far narrower than a pixel. Leaves
// the page as large.html in the current folder.
TEST(ReportPage, MakesThePageOfAsManyStacksAsTheProfilerKeeps)
{
    std::string stacks;
    for (int chain = 0; chain < 1024; chain++) {
        std::string frames = "app!main";
        for (int level = 0; level < 10; level++)
            frames += ";app!split" + std::to_string(level) + "_" + std::to_string(chain >> (9 - level));
        for (int k = 0; k < 4; k++)
            frames += ";app!chain" + std::to_string(chain) + "_" + std::to_string(k);
        for (int leaf = 0; leaf < 64; leaf++)
            stacks += frames + ";app!+0x" + std::to_string(chain * 64 + leaf) + " 2\n";
    }
    std::string log = ReportLogs_Report(false, ReportLogs_Callers());
    log.replace(log.find("1800 of 2000 (90.0 %)"), 21, "131072 of 131072 (100.0 %)");
    log = ReportLogs_Start() + log + ReportLogs_Finish();
    CReportRun report(&log, stacks);
    EXPECT_EQ(0u, report.Report("log.txt -o large.html"));
    EXPECT_EQ(0u, report.run.std_out.find("read the stacks of report 1 from \"stacks.txt\" beside the log (65536 "
                                          "distinct stacks, 131072 samples)"))
        << report.run.std_out;
    KeepHere(report.run.dir + "\\large.html", "large.html");
}

// A kept log whose busiest function has a name longer than a chart's label, for the hover of the
// page's chart; its page is long.html in the current folder.
TEST(ReportPage, MakesThePageOfALongName)
{
    std::string log = ReportLogs_Start() + ReportLogs_Report(false) + ReportLogs_Finish();
    for (size_t at = log.find("App_Work"); at != std::string::npos; at = log.find("App_Work", at))
        log.replace(at, 8, "Parser::ReadTheWholeConfigurationFileAndCheckIt");
    CReportRun report(&log);
    EXPECT_EQ(0u, report.Report("log.txt -o long.html"));
    KeepHere(report.run.dir + "\\long.html", "long.html");
}

// The threads target (the main thread and two busy workers) profiled with callers, every thread
// sampled; leaves its log, stacks.txt, page, pprof file and speedscope file as threads-log.txt,
// threads-stacks.txt, threads.html, threads.pb.gz and threads.speedscope.json here.
TEST(ReportPage, MakesThePageAndTheProfilesOfAThreadsRun)
{
    CQbRun run;
    run.Profile("smp_threads.exe", {"smp_threads.map"},
                " -use_timers 1 -delay 0.3 -working 2 -time_period__finishing 5 -read_map_loaded_dlls 0"
                " -callers 1 -register_from_all_threads 1",
                RUN_TIMEOUT_MS);
    ASSERT_TRUE(run.CopyIn("quellbrook-report.exe"));
    ASSERT_TRUE(run.Start("log.txt -o threads.html -pprof threads.pb.gz -speedscope threads.speedscope.json",
                          "quellbrook-report.exe"));
    EXPECT_EQ(0u, run.Wait(REPORT_TIMEOUT_MS)) << run.std_out;
    for (const char* name : {"threads.html", "threads.pb.gz", "threads.speedscope.json"})
        KeepHere(run.dir + "\\" + name, name);
    KeepHere(run.dir + "\\log.txt", "threads-log.txt");
    KeepHere(run.dir + "\\stacks.txt", "threads-stacks.txt");
}

// Without callers and with one thread sampled, the page tells from the log's thread events that
// three threads ran and that the time of two is not in the report, with the switch that samples
// them all.
TEST(ReportPage, ThePageOfARunOfOneThreadSaysHowManyRan)
{
    CQbRun run;
    run.Profile("smp_threads.exe", {"smp_threads.map"},
                " -use_timers 1 -delay 0.3 -working 1 -time_period__finishing 5 -read_map_loaded_dlls 0",
                RUN_TIMEOUT_MS);
    ASSERT_TRUE(run.CopyIn("quellbrook-report.exe"));
    ASSERT_TRUE(run.Start("log.txt -o one.html", "quellbrook-report.exe"));
    EXPECT_EQ(0u, run.Wait(REPORT_TIMEOUT_MS)) << run.std_out;
    std::string page = QbRun_ReadFile(run.dir + "\\one.html");
    EXPECT_NE(std::string::npos,
              page.find("<p class=\"note\" id=\"threads-events\">By the end of this report 3 threads of the target had "
                        "started, the main thread included (the log's thread events). One of them was sampled: the "
                        "time of the other 2 is not in this report. The switch <code>-register_from_all_threads 1"
                        "</code> samples them all.</p>"))
        << page;
}

// Two runs of res_shift with callers: in the base run three quarters of its work are res_before's,
// in the new one res_after's. Leaves the two logs and stacks (shift-base-log.txt, ...), and the
// comparison as diff.html, diff.json and the CSV files diff_functions.csv and diff_stacks.csv
// here.
static void ProfileShift(CQbRun* run, const char* mode)
{
    run->Profile("res_shift.exe", {"res_shift.map"},
                 std::string(" -use_timers 1 -delay 0.3 -working 2 -time_period__finishing 5 -read_map_loaded_dlls 0"
                             " -callers 1 -- ") + mode,
                 RUN_TIMEOUT_MS);
}

TEST(ReportPage, MakesTheComparisonOfTwoRunsWhoseWorkMoved)
{
    CQbRun base, next;
    ProfileShift(&base, "before");
    ProfileShift(&next, "after");
    ASSERT_TRUE(next.CopyIn("quellbrook-report.exe"));
    ASSERT_TRUE(next.Start("-diff " + base.dir + "\\log.txt log.txt -o diff.html -json diff.json -csv diff",
                           "quellbrook-report.exe"));
    EXPECT_EQ(0u, next.Wait(REPORT_TIMEOUT_MS)) << next.std_out;
    KeepHere(next.dir + "\\diff.html", "diff.html");
    KeepHere(next.dir + "\\diff.json", "diff.json");
    KeepHere(next.dir + "\\diff\\diff_functions.csv", "diff_functions.csv");
    KeepHere(next.dir + "\\diff\\diff_stacks.csv", "diff_stacks.csv");
    KeepHere(base.dir + "\\log.txt", "shift-base-log.txt");
    KeepHere(next.dir + "\\log.txt", "shift-new-log.txt");
}
