// The report program's log reader on logs built as text: both modes, several reports, the callers
// section, the lines that other parts of the profiler add, reports cut at every line, damaged
// reports and texts that are no log at all.
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "tests/unit/tools/report_logs.h"
#include "tools/report/report_figures.h"
#include "tools/report/report_log.h"

// Feeds logs built as text to ReportLog_Read and compares the parsed run with the numbers written
// in that text. Logs are put together from the ReportLogs_ pieces, then changed by replacing,
// inserting or cutting text before they reach Read, which also checks the reader's return value.
// Whole logs have to give their figures, names and callers; damaged ones have to give the exact
// error with its line number, or the mark of a report cut off. Many expectations rest on line
// positions, so a line added to a shared piece shifts them.
static ReportLogRun Read(const std::string& log, bool expect_whole = true)
{
    ReportLogRun run;
    EXPECT_EQ(expect_whole, ReportLog_Read(log.data(), log.size(), &run)) << run.error;
    return run;
}

static std::string WholeLog(bool all_threads)
{
    return ReportLogs_Start() + ReportLogs_Events() + ReportLogs_Report(all_threads) + ReportLogs_Finish();
}

TEST(ReportLog, ReadsTheRunAndEveryFigureOfAReportOfEitherMode)
{
    for (bool all_threads : {false, true}) {
        SCOPED_TRACE(all_threads ? "all threads" : "one thread");
        ReportLogRun run = Read(WholeLog(all_threads));
        EXPECT_TRUE(run.has_log_start);
        EXPECT_EQ("Z:\\tmp\\qb1", run.current_directory);
        // The log puts the whole command line in quotes; just the outer pair is removed, so the
        // quotes around app.exe survive.
        EXPECT_EQ("\"app.exe\" -dir_proc_exe Z:\\tmp\\qb1 -use_timers 1", run.command_line);
        EXPECT_EQ("Z:\\tmp\\qb1\\app.exe", run.target);
        EXPECT_EQ("app.exe --level 3 \"a b\"", run.target_command_line);
        ASSERT_EQ(1u, run.images.size());
        // The module name is the file name of the DLL's path without directory and extension.
        EXPECT_EQ("kernel32", run.images[0].module_name);
        EXPECT_EQ(0x156000u, run.images[0].size);
        ASSERT_EQ(1u, run.reports.size());

        const ReportLogResults& r = run.reports[0];
        EXPECT_EQ(all_threads, r.all_threads_notice);
        EXPECT_EQ(all_threads ? "all threads" : std::string("one thread"), ReportFigures_ThreadsMode(r));
        EXPECT_EQ(12u, r.first_line);
        // The totals at the head of a report are decimal, while the counts in its lists are hex:
        // 0x5dc + 0x1ea is 1500 + 490, the same 1990.
        EXPECT_EQ(1990, r.hits_inside);
        EXPECT_EQ(10, r.hits_outside);
        EXPECT_EQ(1000, r.total_hits);
        // The log gives seconds with three decimals, and the reader stores milliseconds: 2.005
        // becomes 2005.
        EXPECT_EQ(2005, r.registering_time_ms);
        EXPECT_DOUBLE_EQ(2.005, r.average_sleep_ms);
        EXPECT_DOUBLE_EQ(0.002, r.sleep_time_setting);
        ASSERT_EQ(3u, r.modules.entries.size());
        EXPECT_EQ(490u, r.modules.entries[1].hits);
        // An empty module name is a valid entry, here with zero hits, and must not end the list.
        EXPECT_EQ("", r.modules.entries[2].name);
        ASSERT_EQ(3u, r.points.entries.size());
        EXPECT_EQ(0x2a010u, r.points.entries[1].address);
        ASSERT_EQ(2u, r.blocks.entries.size());
        EXPECT_EQ(0x2a0f0u, r.blocks.entries[1].end);
        ASSERT_EQ(3u, r.functions.entries.size());
        const ReportLogFunction& f = r.functions.entries[2];
        EXPECT_EQ("?Run@CApp@@QAEXXZ", f.name);
        EXPECT_EQ("(C++)", f.type);
        EXPECT_EQ("lib.a(run.o)", f.object);
        // `top` is the distance from the function's start, not an address in the module.
        EXPECT_EQ(0x85u, f.top);
        EXPECT_TRUE(ReportFigures_IsExported(r.functions.entries[1]));
        EXPECT_FALSE(ReportFigures_IsExported(f));
        EXPECT_TRUE(r.other_lines.empty());
        EXPECT_FALSE(r.callers.present) << "a run without the switch callers";
    }
}

// With the switch callers, the section behind the functions: every kind of caller line.
TEST(ReportLog, ReadsTheCallersOfTheFunctionsInEitherMode)
{
    // The all-threads report has one more line at its head, the notice, which must not disturb the
    // section at its end.
    for (bool all_threads : {false, true}) {
        SCOPED_TRACE(all_threads ? "all threads" : "one thread");
        ReportLogRun run = Read(ReportLogs_Start() + ReportLogs_Report(all_threads, ReportLogs_Callers()));
        ASSERT_EQ(1u, run.reports.size());
        const ReportLogResults& r = run.reports[0];
        EXPECT_EQ(3u, r.functions.entries.size());
        EXPECT_TRUE(r.other_lines.empty());
        const ReportLogCallers& callers = r.callers;
        ASSERT_TRUE(callers.present);
        EXPECT_EQ(1800, callers.reached_base);
        EXPECT_EQ(2000, callers.samples);
        ASSERT_EQ(2u, callers.functions.size());
        const ReportLogCallersOf& work = callers.functions[0];
        EXPECT_EQ("App_Work", work.function.name);
        EXPECT_EQ("app.o", work.function.object);
        EXPECT_EQ(0x1640u, work.function.offset);
        EXPECT_EQ(0x5d9u, work.function.hits);
        // The five counts add up to the function's own hits: 0x400 + 0x100 + 0x50 + 0x39 + 0x50 =
        // 0x5d9.
        ASSERT_EQ(5u, work.callers.size());
        const ReportLogCaller& main = work.callers[0];
        EXPECT_EQ(REPORTLOG_CALLER_FUNCTION, main.kind);
        EXPECT_EQ(0u, main.index);
        EXPECT_EQ("app", main.module);
        EXPECT_EQ("main", main.name);
        EXPECT_EQ("(C)", main.type);
        EXPECT_EQ(0x1000u, main.offset);
        EXPECT_EQ(0x400u, main.count);
        // An address caller has a module but no name, so its kind is what tells a reader of the
        // entry which fields are filled.
        EXPECT_EQ(REPORTLOG_CALLER_ADDRESS, work.callers[1].kind);
        EXPECT_EQ("app", work.callers[1].module);
        EXPECT_EQ(0x10f5u, work.callers[1].offset);
        EXPECT_EQ(REPORTLOG_CALLER_OUTSIDE, work.callers[2].kind);
        EXPECT_EQ(2u, work.callers[2].index);
        // Outside of modules there is no base to count from, so `offset` holds the address as it
        // stands in the log.
        EXPECT_EQ(0x7f000000u, work.callers[2].offset);
        EXPECT_EQ(0x50u, work.callers[2].count);
        EXPECT_EQ(REPORTLOG_CALLER_OTHERS, work.callers[3].kind);
        EXPECT_EQ(0x39u, work.callers[3].count);
        // "no caller found" and "no caller (the stack ends here)" are different kinds: the first
        // is a stack that could not be followed, the second one that had no further frame.
        EXPECT_EQ(REPORTLOG_CALLER_UNFOLLOWED, work.callers[4].kind);
        EXPECT_EQ(0x50u, work.callers[4].count);
        const ReportLogCallersOf& sleep = callers.functions[1];
        EXPECT_EQ("<exports>", sleep.function.object);
        ASSERT_EQ(1u, sleep.callers.size());
        EXPECT_EQ(REPORTLOG_CALLER_NONE, sleep.callers[0].kind);
        EXPECT_EQ(0x1eau, sleep.callers[0].count);
    }
}

// The callers' names come from maps as the functions' do, with the same separators in them.
TEST(ReportLog, SplitsCallerLinesWhoseNamesHoldTheLinesSeparators)
{
    // The new name looks like the start of an address caller, and the new object holds a second
    // type and `object` separator. The line has to be split at the first quote followed by a type
    // and an object, or part of the object would end up in the name.
    std::string report = ReportLogs_Report(false, ReportLogs_Callers());
    const std::string line = "caller 00, module \"app\", name \"main\" (C), object \"app.o\"";
    report.replace(report.find(line), line.size(),
                   "caller 00, module \"app\", name \"f\", address 00000001\" (C++), object \"o\" (C), object \"p\"");
    // The report is read without a log's start or finish, which a report does not need to be
    // whole.
    ReportLogRun run = Read(report);
    ASSERT_EQ(1u, run.reports.size());
    const ReportLogCaller& caller = run.reports[0].callers.functions[0].callers[0];
    EXPECT_EQ(REPORTLOG_CALLER_FUNCTION, caller.kind);
    EXPECT_EQ("f\", address 00000001", caller.name);
    EXPECT_EQ("(C++)", caller.type);
    EXPECT_EQ("o\" (C), object \"p", caller.object);
    EXPECT_EQ(0x400u, caller.count);
}

TEST(ReportLog, ReadsEveryReportOfARunInOrder)
{
    std::string second = ReportLogs_Report(true);
    // The changed total tells the second report from the other two, which share one text.
    second.replace(second.find("Total hits :  1000"), strlen("Total hits :  1000"), "Total hits :  1234");
    std::string log = ReportLogs_Start() + ReportLogs_Report(false) + ReportLogs_Events() + second +
                      ReportLogs_Events() + ReportLogs_Report(false) + ReportLogs_Finish();
    ReportLogRun run = Read(log);
    ASSERT_EQ(3u, run.reports.size());
    EXPECT_EQ(1000, run.reports[0].total_hits);
    EXPECT_EQ(1234, run.reports[1].total_hits);
    EXPECT_TRUE(run.reports[1].all_threads_notice);
    EXPECT_FALSE(run.reports[2].all_threads_notice);
    EXPECT_LT(run.reports[0].first_line, run.reports[1].first_line);
    // `first_line` counts from 1, so the index into the split log is one less.
    EXPECT_EQ(ReportLogs_Lines(log)[run.reports[2].first_line - 1], "Writing results.\r\n");
    // The events stand in the log twice with the same DLL, and both loads are kept.
    EXPECT_EQ(2u, run.images.size());
}

// Names from maps may hold quotes, commas and what looks like the line's own separators.
TEST(ReportLog, SplitsFunctionLinesWhoseNamesAndObjectsHoldTheLinesSeparators)
{
    struct Case {
        const char* name;
        const char* type;
        const char* object;
    };
    // The rows pull in two directions. The third needs the split between name and object at the
    // first separator; the fourth, whose object imitates an offset and a count, needs the offset
    // taken from the last one. Reading 0x1640 and 0x5d9 below shows that the imitation was not
    // believed.
    static const Case cases[] = {
        {"operator\"\" _km", "(C++)", "units.o"},
        {"call \"x\" (y), z", "(C)", "x.o"},
        {"n", "(C)", "o\" (C), object \"p"},
        {"plain", "(?)", "obj\", offset 00000001  -  0000000000000001 times"},
        {"", "(C)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string report = ReportLogs_Report(false);
        // The text is found in the functions list, as no callers section is added here, and the
        // offset and count behind it stay as they were.
        std::string line = std::string("name \"App_Work\" (C), object \"app.o\"");
        report.replace(report.find(line), line.size(),
                       std::string("name \"") + c.name + "\" " + c.type + ", object \"" + c.object + "\"");
        ReportLogRun run = Read(report);
        ASSERT_EQ(1u, run.reports.size());
        const ReportLogFunction& f = run.reports[0].functions.entries[0];
        EXPECT_EQ(c.name, f.name);
        EXPECT_EQ(c.type, f.type);
        EXPECT_EQ(c.object, f.object);
        EXPECT_EQ(0x1640u, f.offset);
        EXPECT_EQ(0x5d9u, f.hits);
    }
}

// A later version may add sections behind the callers; notices may stand between lists.
TEST(ReportLog, KeepsTheLinesOfSectionsItDoesNotKnowAndTheNoticesBetweenLists)
{
    // The second line starts like an entry of the functions list, but it stands under an unknown
    // heading and so must be kept as text and not parsed.
    std::string later = "Threads of the most dragging functions :\r\n"
                        "function 00 \"App_Work\" in thread 0001, 00000020 times\r\n"
                        "\r\n"
                        "Callees :\r\n"
                        "- none -\r\n"
                        "\r\n";
    std::string report = ReportLogs_Report(false, ReportLogs_Callers() + later);
    std::string notice = "Sorting :  module \"app\", section 3 end 00090000 is beyond image end 00080000\r\n";
    // The notice goes between the end of the blocks and the heading of the functions, where no
    // list is open.
    report.insert(report.find("Mostly dragging functions :"), notice);
    ReportLogRun run = Read(ReportLogs_Start() + report + ReportLogs_Finish());
    ASSERT_EQ(1u, run.reports.size());
    // Kept lines are in the order of the log, without their CRLF, and blank lines are dropped; the
    // notice comes first because it stands ahead of the functions.
    const std::vector<std::string> expected = {
        "Sorting :  module \"app\", section 3 end 00090000 is beyond image end 00080000",
        "Threads of the most dragging functions :",
        "function 00 \"App_Work\" in thread 0001, 00000020 times",
        "Callees :",
        "- none -"};
    EXPECT_EQ(expected, run.reports[0].other_lines);
    EXPECT_EQ(3u, run.reports[0].functions.entries.size());
    EXPECT_EQ(2u, run.reports[0].callers.functions.size());
}

TEST(ReportLog, ReadsAReportWithoutTheListsItsSettingsTurnedOff)
{
    std::string report = ReportLogs_Report(false);
    // The erased stretch runs from the heading of the points to that of the functions, so points
    // and blocks go together with their headings and end lines.
    size_t points = report.find("Mostly dragging points :");
    report.erase(points, report.find("Mostly dragging functions :") - points);
    // `points` is still a valid position after the erase: it now marks the heading of the
    // functions, and the notice goes in front of it.
    report.insert(points, "----- Can't allocate the table of 1000 blocks, it is left out of these results -----\r\n");
    ReportLogRun run = Read(report);
    ASSERT_EQ(1u, run.reports.size());
    // `present` tells a list that was left out from one that was written but has no entries.
    EXPECT_FALSE(run.reports[0].points.present);
    EXPECT_FALSE(run.reports[0].blocks.present);
    EXPECT_TRUE(run.reports[0].functions.present);
    EXPECT_EQ(1u, run.reports[0].other_lines.size());
}

// The profiler stopped while it wrote its second report: every cut, at the end of a line or in
// its middle, leaves the first report whole and the second one cut off.
TEST(ReportLog, TellsAReportCutAtAnyOfItsLines)
{
    std::string before = ReportLogs_Start() + ReportLogs_Report(false) + ReportLogs_Events();
    std::vector<std::string> lines = ReportLogs_Lines(ReportLogs_Report(true, ReportLogs_Callers()));
    // The report ends with "End of results." and a blank line, so the last line but one is the
    // closing one. The loop stops ahead of it, since a report that holds it is complete.
    size_t end_line = lines.size() - 2;  // "End of results."
    ASSERT_EQ("End of results.\r\n", lines[end_line]);
    std::string written;
    for (size_t i = 0; i < end_line; i++) {
        written += lines[i];
        // Half of a blank line is a lone CR, so a cut between CR and LF is tried as well.
        for (size_t keep : {lines[i].size() / 2, lines[i].size()}) {
            if (i == 0 && keep < lines[i].size())
                continue;  // a part of "Writing results." begins no report
            // Takes the current line off the text written so far, then gives back its first `keep`
            // bytes: with 10 bytes and `keep` 5 the log ends in the middle of that line.
            std::string log = before + written.substr(0, written.size() - lines[i].size() + keep);
            SCOPED_TRACE("cut in line " + std::to_string(i + 1) + " after " + std::to_string(keep) + " bytes");
            ReportLogRun run = Read(log, false);
            EXPECT_EQ(1u, run.reports.size());
            EXPECT_TRUE(run.broken);
            // `cut_off` separates a log that simply ends from one with a wrong line in it;
            // ReadDamaged expects it to be false.
            EXPECT_TRUE(run.cut_off) << run.error;
            // The broken report starts on the line after the text in front of it, not on the line
            // where the cut was made.
            EXPECT_EQ(ReportLogs_Lines(before).size() + 1, run.broken_first_line);
        }
    }
}

// The log of a first report with these sections behind its functions, damaged by replacing a text,
// and a second report behind it: the first breaks, and the reader goes on to the end.
static ReportLogRun ReadDamaged(const std::string& extra, const std::string& replaced, const std::string& by)
{
    std::string log = ReportLogs_Start() + ReportLogs_Report(false, extra) + ReportLogs_Events() +
                      ReportLogs_Report(false) + ReportLogs_Finish();
    // The first match is in the first report or ahead of it, so the second report stays whole. An
    // empty `replaced` matches at 0 and, with an empty `by`, leaves the log as it is.
    size_t at = log.find(replaced);
    EXPECT_NE(std::string::npos, at) << replaced;
    // replace would throw on npos, so a text that was not found is left to the failed expectation
    // above.
    if (at != std::string::npos)
        log.replace(at, replaced.size(), by);
    ReportLogRun run = Read(log, false);
    // The second report is whole, yet it is not added either once a report has broken.
    EXPECT_TRUE(run.reports.empty());
    EXPECT_FALSE(run.cut_off);
    // The start takes 5 lines and there are no events in front of the report.
    EXPECT_EQ(6u, run.broken_first_line);
    EXPECT_EQ(1u, run.images.size()) << "the lines behind a broken report are still read";
    return run;
}

// One change to the log and the exact error it has to cause. `replaced` and `by` are std::string
// because a NUL byte in one of them would end a plain C string.
struct DamagedCase {
    const char* what;
    std::string replaced;
    std::string by;
    const char* error;
};

// A damaged line in the middle of a report, with the rest of the log behind it.
TEST(ReportLog, NamesTheLineWhereADamagedReportBreaks)
{
    static const DamagedCase cases[] = {
        {"a registering time past a signed 32-bit count", "Registering time :  2.005",
         "Registering time :  3000000.005", "line 11: expected \"Registering time :  %d.%03d\""},
        {"a hit count past 64 bits", "00000000000005dc times", "100000000000005dc times",
         "line 15: not an entry of \"Breaking inside of modules :\""},
        {"a NUL byte in a point", "point 01, 00000100", std::string("point 01, 0000\0" "100", 18),
         "line 22: not an entry of \"Mostly dragging points :\""},
        {"a function without its type", "\"App_Work\" (C), object", "\"App_Work\", object",
         "line 34: not an entry of \"Mostly dragging functions :\""},
        {"the modules list missing", "Breaking inside of modules :", "Breaking inside of Modules :",
         "line 14: expected \"Breaking inside of modules :\""},
        {"a list out of its place", "Callers :", "Mostly dragging points :",
         "line 42: out of place: \"Mostly dragging points :\""},
        {"a report that begins inside another", "End of results.", "Writing results.",
         "line 46: expected \"End of results.\""},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.error, ReadDamaged("Callers :\r\n- none -\r\n\r\n", c.replaced, c.by).error);
    }
}

TEST(ReportLog, ReadsALogWithAByteOrderMarkOrNulBytesBehindItsEnd)
{
    // The mark stands directly before "Current directory", so the first line is recognised just
    // when the mark is skipped.
    ReportLogRun marked = Read("\xEF\xBB\xBF" + WholeLog(false));
    EXPECT_TRUE(marked.has_log_start);
    EXPECT_EQ(1u, marked.reports.size());
    // A system that stopped while the file grew can leave zeros at its end.
    ReportLogRun zeros = Read(WholeLog(true) + std::string(4096, '\0'));
    EXPECT_EQ(1u, zeros.reports.size());
}

// Texts that are no log: nothing to read, no log start, no report; never a crash.
TEST(ReportLog, FindsNothingInTextsThatAreNoLog)
{
    std::string garbage;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The product
    // wraps in unsigned arithmetic, and the higher bits are taken because the low ones of such a
    // generator repeat quickly.
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; i++) {
        seed = seed * 1103515245u + 12345u;
        garbage += (char)(seed >> 16);
    }
    // The phrase that begins a report is there, but inside a longer line and without its full
    // stop, so it must not start one.
    std::string html = "<!DOCTYPE html>\n<html><body>Writing results</body></html>\n";
    for (const std::string& text : {std::string(), garbage, std::string(1000, '\0'), html}) {
        // Read expects true here: a text with nothing in it to read is not a broken report.
        ReportLogRun run = Read(text);
        EXPECT_FALSE(run.has_log_start);
        EXPECT_TRUE(run.reports.empty());
        EXPECT_TRUE(run.images.empty());
    }
}

TEST(ReportLog, ReadsTheLinesOfARunThatHasNoReport)
{
    ReportLogRun run = Read(ReportLogs_Start() + ReportLogs_Events() + ReportLogs_Finish());
    EXPECT_TRUE(run.has_log_start);
    EXPECT_TRUE(run.reports.empty());
    // A missing report is not a broken one; the run still counts as whole.
    EXPECT_FALSE(run.broken);
}

// Like DamagedCase, but a row also brings its own sections, since the last one changes their order
// and not a text within them.
struct DamagedCallersCase {
    const char* what;
    std::string extra;  // the sections behind the functions
    std::string replaced;
    std::string by;
    const char* error;
};

// A damaged callers section breaks its report as a damaged list does.
TEST(ReportLog, NamesTheLineWhereADamagedCallersSectionBreaks)
{
    const std::string callers = ReportLogs_Callers();
    // The text runs on into the caller's line on purpose. The same function line stands earlier in
    // the functions list, followed by its dragging point, so this longer text matches in the
    // callers section alone.
    const std::string first = "function 00, module \"app\", name \"App_Work\" (C), object \"app.o\", offset 00001640  -  "
                              "00000000000005d9 times\r\n     caller 00";
    static const char STACKS_LINE[] = "Stacks followed to their base :  1800 of 2000 (90.0 %)\r\n";
    const DamagedCallersCase cases[] = {
        {"a caller's count that is no number", callers, "0000000000000400 times", "00000000000004g0 times",
         "line 44: not an entry of \"Callers of the most dragging functions :\""},
        {"a caller before any function", callers, first, "     caller 00",
         "line 43: not an entry of \"Callers of the most dragging functions :\""},
        {"an address caller whose module holds a quote", callers, "\"app\", address 000010f5", "\"a\"p\", address 000010f5",
         "line 45: not an entry of \"Callers of the most dragging functions :\""},
        {"the section without its stacks line", callers, STACKS_LINE, "",
         "line 51: expected \"Stacks followed to their base :  %I64d of %I64d (%.1f %%)\""},
        {"a share of the stacks without its decimal", callers, "(90.0 %)", "(90 %)",
         "line 51: expected \"Stacks followed to their base :  %I64d of %I64d (%.1f %%)\""},
        {"the callers behind a section of a later version", "Threads :\r\n- one -\r\n\r\n" + callers, "", "",
         "line 45: out of place: \"Callers of the most dragging functions :\""},
    };
    for (const DamagedCallersCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.error, ReadDamaged(c.extra, c.replaced, c.by).error);
    }
}

// The lines of a scripted run around its report: the target's working directory, its exit code
// at its end (negative codes in their system form too) and why the run took no sample.
TEST(ReportLog, ReadsTheTargetsWorkingDirectoryExitCodeAndTheNoSamplesReason)
{
    // The second row checks the sign: -1073741515 and 0xc0000135 are the same 32 bits, stored
    // unsigned. The third lacks the hex form, so it is not taken as an exit line and both fields
    // keep their empty values.
    const struct {
        std::string exit_line;
        bool exited;
        uint32_t code;
        std::string shown;
    } cases[] = {
        {"----- The target exited with exit code 3 (0x00000003). -----\r\n", true, 3, "3 (0x00000003)"},
        {"----- The target exited with exit code -1073741515 (0xc0000135). -----\r\n", true, 0xC0000135,
         "-1073741515 (0xc0000135)"},
        {"----- The target exited with exit code 3. -----\r\n", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit_line);
        // The exit line comes ahead of the report and the reason behind it, so both are read
        // outside a report's own lines.
        ReportLogRun run = Read(ReportLogs_Start() + "Target working directory  : \"Z:\\tmp\\w\".\r\n" +
                                ReportLogs_Events() + c.exit_line + ReportLogs_Report(false) +
                                "\r\n----- No samples :  the target ended before Registering began (exit code 3). -----\r\n" +
                                ReportLogs_Finish());
        EXPECT_EQ("Z:\\tmp\\w", run.target_working_directory);
        EXPECT_EQ(c.exited, run.target_exited);
        EXPECT_EQ(c.code, run.target_exit_code);
        // The text form is compared just for rows with an exit, as a code of 0 would otherwise be
        // formatted for a target that never reported one.
        if (c.exited)
            EXPECT_EQ(c.shown, ReportFigures_ExitCode(run.target_exit_code));
        // The dashes and the "No samples :" label are removed, while the brackets of the reason
        // stay.
        EXPECT_EQ("the target ended before Registering began (exit code 3)", run.no_samples);
        EXPECT_EQ(1u, run.reports.size());
    }
}
