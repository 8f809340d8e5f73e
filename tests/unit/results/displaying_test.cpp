// The report's exact text in log.txt for small hand-made sets of module records, and the one-line
// description of the function at an offset. Each case runs in a probe, so that its log holds
// nothing else.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <string>

#include "base/log_file.h"
#include "base/settings.h"
#include "sampling/reg_zira.h"
#include "results/displaying.h"
#include "sampling/stacks.h"
#include "tests/support/qb_probe.h"
#include "tests/unit/results/results_scene.h"

// Every tick in time and one read a tick, unless SetReads says otherwise.
static void SetTotals(int64_t inside, int64_t outside, int64_t total, int32_t registering_time_ms)
{
    regdrag_hits_inside = inside;
    regdrag_hits_outside = outside;
    regdrag_total_hits = total;
    regdrag_registering_time_ms = registering_time_ms;
    regdrag_ticks_taken = total;
    regdrag_reads_taken = inside + outside;
    regdrag_reads_late = 0;
    regdrag_reads_late_intervals = 0;
}

static void SetReads(int64_t ticks, int64_t reads, int64_t late, int64_t late_intervals)
{
    regdrag_ticks_taken = ticks;
    regdrag_reads_taken = reads;
    regdrag_reads_late = late;
    regdrag_reads_late_intervals = late_intervals;
}

// Upper limits of the three lists. A list that runs out before its limit ends with a "No more"
// line; one that reaches its limit does not.
static void SetCounts(int32_t points, int32_t blocks, int32_t functions)
{
    settings_points = points;
    settings_blocks = blocks;
    settings_functions = functions;
}

// A named module with a map, one without a file name, and one whose map was not looked for.
// Exactly as many points as asked for; fewer blocks and functions.
static void Scene_ThreeModules(CTestScene* scene)
{
    CTestImage& app = scene->Add(0x2000, "app");
    app.AddSection(0x1000, 0x100, true);
    app.LoadMap({{0, 0x10, "main", "app.o", FUNCTION_TYPE__C}, {0, 0x80, "helper", "lib.a(h.o)", FUNCTION_TYPE__CPP}});
    app.Hit(0x1012, 5).Hit(0x1020, 2).Hit(0x1085, 3);
    scene->Add(0x100, nullptr).Hit(0x40, 4);
    scene->Add(0x100, "");
    settings_register_from_all_threads = 1;
    SetTotals(14, 6, 20, 2005);
    SetReads(8, 16, 3, 7);
    SetCounts(3, 4, 3);
}

static const char REPORT_THREE_MODULES[] =
    "Writing results.\r\n"
    "\r\n"
    "Notice :  since 'register_from_all_threads' is set, the first two values are representing hits for all threads\r\n"
    "Breaking inside of process :  14\r\n"
    "Breaking outside of process :  6\r\n"
    "Total hits :  20\r\n"
    "Registering time :  2.005\r\n"
    "Reads :  16 taken in 8 ticks, 3 late, standing for 7 intervals\r\n"
    "----- Sampling fell behind :  8 ticks taken of 2005 asked (0.00 of the asked rate); each late read stands for the "
    "intervals it missed. -----\r\n"
    "Average sleep time :  100.250ms (0.001s is in settings)\r\n"
    "\r\n"
    "Breaking inside of modules :\r\n"
    "module \"app\", 000000000000000a times\r\n"
    "module \"unknown\", 0000000000000004 times\r\n"
    "module \"\", 0000000000000000 times\r\n"
    "- No more modules -\r\n"
    "\r\n"
    "Mostly dragging points :\r\n"
    "point 00, 00000005 times, module \"app\", address 00001012\r\n"
    "point 01, 00000004 times, module \"unknown\", address 00000040\r\n"
    "point 02, 00000003 times, module \"app\", address 00001085\r\n"
    "\r\n"
    "Mostly dragging blocks :\r\n"
    "block 00, module \"app\", begins 00001012, ends 00001020  -  0000000000000007 times\r\n"
    "     mostly dragging point of block is 00001012, 00000005 times\r\n"
    "block 01, module \"unknown\", begins 00000040, ends 00000040  -  0000000000000004 times\r\n"
    "     mostly dragging point of block is 00000040, 00000004 times\r\n"
    "block 02, module \"app\", begins 00001085, ends 00001085  -  0000000000000003 times\r\n"
    "     mostly dragging point of block is 00001085, 00000003 times\r\n"
    "- No more blocks -\r\n"
    "\r\n"
    "Mostly dragging functions :\r\n"
    "function 00, module \"app\", name \"main\" (C), object \"app.o\", offset 00001010  -  0000000000000007 times\r\n"
    "     mostly dragging point of function is at + 00000002, 00000005 times\r\n"
    "function 01, module \"app\", name \"helper\" (C++), object \"lib.a(h.o)\", offset 00001080  -  "
    "0000000000000003 times\r\n"
    "     mostly dragging point of function is at + 00000005, 00000003 times\r\n"
    "- No more functions -\r\n"
    "\r\n"
    "\r\n"
    "End of results.\r\n"
    "\r\n";

// Nothing was hit: every list that is printed says so, the modules list still names each module.
static void Scene_NoHits(CTestScene* scene)
{
    scene->Add(0x2000, "app").AddSection(0x1000, 0x100, true).LoadMap({{0, 0, "main", "app.o", FUNCTION_TYPE__C}});
    settings_register_from_all_threads = 0;
    // With no hits at all the average has nothing to divide by and is printed as 0.000, although 5
    // ms were spent.
    SetTotals(0, 0, 0, 5);
    SetCounts(25, 25, 25);
}

static const char REPORT_NO_HITS[] =
    "Writing results.\r\n"
    "\r\n"
    "Breaking inside of process :  0\r\n"
    "Breaking outside of process :  0\r\n"
    "Total hits :  0\r\n"
    "Registering time :  0.005\r\n"
    "Reads :  0 taken in 0 ticks, 0 late, standing for 0 intervals\r\n"
    "----- Sampling fell behind :  0 ticks taken of 5 asked (0.00 of the asked rate); each late read stands for the "
    "intervals it missed. -----\r\n"
    "Average sleep time :  0.000ms (0.001s is in settings)\r\n"
    "\r\n"
    "Breaking inside of modules :\r\n"
    "module \"app\", 0000000000000000 times\r\n"
    "- No more modules -\r\n"
    "\r\n"
    "Mostly dragging points :\r\n"
    "Here were no points, that can be displayed.\r\n"
    "\r\n"
    "Mostly dragging blocks :\r\n"
    "Here were no points in blocks, that can be displayed.\r\n"
    "\r\n"
    "Mostly dragging functions :\r\n"
    "Here were no points in functions, that can be displayed.\r\n"
    "\r\n"
    "\r\n"
    "End of results.\r\n"
    "\r\n";

// Counts of 0, or below, leave their sections out altogether.
static void Scene_NoLists(CTestScene* scene)
{
    scene->Add(0x100, "app").Hit(0x10, 3);
    // The average is rounded: 2 ms / 3 hits gives 0.667.
    SetTotals(3, 0, 3, 2);
    SetCounts(0, -3, 0);
}

// The head of a report on the one module of the two scenes above and below.
static const std::string REPORT_ONE_MODULE_HEAD =
    "Writing results.\r\n"
    "\r\n"
    "Breaking inside of process :  3\r\n"
    "Breaking outside of process :  0\r\n"
    "Total hits :  3\r\n"
    "Registering time :  0.002\r\n"
    "Reads :  3 taken in 3 ticks, 0 late, standing for 0 intervals\r\n"
    "Average sleep time :  0.667ms (0.001s is in settings)\r\n"
    "\r\n"
    "Breaking inside of modules :\r\n"
    "module \"app\", 0000000000000003 times\r\n"
    "- No more modules -\r\n"
    "\r\n";
// Each section ends with a blank line of its own; the one that opens this text comes on top of it.
static const std::string REPORT_END = "\r\nEnd of results.\r\n\r\n";

// Blocks chained through their first word, so that none of them is unused and none is freed.
static void* volatile memory_kept = nullptr;

static void UseUpMemory()
{
    // Goes from 1 MB down to 16 bytes, a quarter each time. Every size is asked for until malloc
    // fails, so the smaller blocks fill the gaps the larger ones left.
    for (size_t size = 1 << 20; size >= 16; size /= 4) {
        for (void** block = (void**)malloc(size); block; block = (void**)malloc(size)) {
            *block = memory_kept;
            // The first word of each block points to the block before it, which is why no size may
            // be smaller than a pointer.
            memory_kept = block;
        }
    }
}

// With the address space used up, the three tables cannot be had: each is left out with a line
// saying so, and the rest of the report is still written.
static void Scene_NoMemoryForTables(CTestScene* scene)
{
    Scene_NoLists(scene);
    // Replaces the limits Scene_NoLists has just set; these are the table sizes the three messages
    // name.
    SetCounts(10000, 1000, 1000);
    // Has to come last, since building modules after it could itself fail for want of memory.
    UseUpMemory();
}

// Each message stands in place of its whole section: no heading is printed, and no blank line
// between the messages.
static const std::string REPORT_NO_MEMORY_FOR_TABLES =
    REPORT_ONE_MODULE_HEAD +
    "----- Can't allocate the table of 10000 points, it is left out of these results -----\r\n"
    "----- Can't allocate the table of 1000 blocks, it is left out of these results -----\r\n"
    "----- Can't allocate the table of 1000 functions, it is left out of these results -----\r\n" +
    REPORT_END;

// Seventeen points of falling counts: the last one carries the number 10.
static void Scene_SeventeenPoints(CTestScene* scene)
{
    CTestImage& image = scene->Add(0x200, "app");
    for (uint32_t k = 0; k < 17; k++)
        image.Hit(0x10 * k, 17 - k);
    SetTotals(153, 0, 153, 1000);
    // 450 of the 500 ticks asked are just enough for no warning.
    SetReads(450, 450, 0, 0);
    settings_sleep_time__register = 0.002;
    SetCounts(17, 0, 0);
}

static std::string ReportSeventeenPoints()
{
    std::string report =
        "Writing results.\r\n"
        "\r\n"
        "Breaking inside of process :  153\r\n"
        "Breaking outside of process :  0\r\n"
        "Total hits :  153\r\n"
        "Registering time :  1.000\r\n"
        "Reads :  450 taken in 450 ticks, 0 late, standing for 0 intervals\r\n"
        "Average sleep time :  6.536ms (0.002s is in settings)\r\n"
        "\r\n"
        "Breaking inside of modules :\r\n"
        "module \"app\", 0000000000000099 times\r\n"
        "- No more modules -\r\n"
        "\r\n"
        "Mostly dragging points :\r\n";
    for (int k = 0; k < 17; k++) {
        char line[100];
        snprintf(line, sizeof line, "point %02x, %08x times, module \"app\", address %08x\r\n", k, 17 - k, 0x10 * k);
        report += line;
    }
    return report + "\r\n" + REPORT_END;
}

// With callers asked for: the stacks of the samples give each most dragging function its callers,
// named where they start a known function, as module and address where they do not, outside of
// modules, or none where the stack ended at the function; beyond ten callers the rest in one line;
// and the hits whose stacks did not begin at the function's start (three of main's five) as no
// caller found, so that each function's lines add up to its hits.
static void Scene_Callers(CTestScene* scene)
{
    CTestImage& app = scene->Add(0x2000, "app");
    app.AddSection(0x1000, 0x100, true);
    app.LoadMap({{0, 0x10, "main", "app.o", FUNCTION_TYPE__C},
                 {0, 0x80, "helper", "app.o", FUNCTION_TYPE__C},
                 {0, 0xc0, "leaf", "leaf.o", FUNCTION_TYPE__CPP}});
    app.Hit(0x10c4, 8).Hit(0x1012, 5).Hit(0x1085, 12);
    const uint32_t base = app.record->image_base, main = base + 0x1010, helper = base + 0x1080, leaf = base + 0x10c0;
    Stacks_Clear();
    const uint32_t through_helper[] = {leaf, helper, main};
    for (int i = 0; i < 4; i++)
        Stacks_Add(through_helper, 3, true);
    const uint32_t from_main[] = {leaf, main};
    Stacks_Add(from_main, 2, true);
    Stacks_Add(from_main, 2, true);
    const uint32_t from_inside[] = {leaf, base + 0x10f5};
    Stacks_Add(from_inside, 2, false);
    const uint32_t from_outside[] = {leaf, 0x7f000000};
    Stacks_Add(from_outside, 2, false);
    Stacks_Add(&main, 1, true);
    Stacks_Add(&main, 1, true);
    for (uint32_t k = 0; k < 12; k++) {
        const uint32_t many[] = {helper, 0x7f100000 + 0x10 * k};
        Stacks_Add(many, 2, false);
    }
    settings_callers = 1;
    SetTotals(25, 0, 25, 25);
    SetCounts(0, 0, 3);
}

static std::string ReportCallers()
{
    std::string report =
        "Writing results.\r\n"
        "\r\n"
        "Breaking inside of process :  25\r\n"
        "Breaking outside of process :  0\r\n"
        "Total hits :  25\r\n"
        "Registering time :  0.025\r\n"
        "Reads :  25 taken in 25 ticks, 0 late, standing for 0 intervals\r\n"
        "Average sleep time :  1.000ms (0.001s is in settings)\r\n"
        "\r\n"
        "Breaking inside of modules :\r\n"
        "module \"app\", 0000000000000019 times\r\n"
        "- No more modules -\r\n"
        "\r\n"
        "Mostly dragging functions :\r\n"
        "function 00, module \"app\", name \"helper\" (C), object \"app.o\", offset 00001080  -  000000000000000c times\r\n"
        "     mostly dragging point of function is at + 00000005, 0000000c times\r\n"
        "function 01, module \"app\", name \"leaf\" (C++), object \"leaf.o\", offset 000010c0  -  0000000000000008 times\r\n"
        "     mostly dragging point of function is at + 00000004, 00000008 times\r\n"
        "function 02, module \"app\", name \"main\" (C), object \"app.o\", offset 00001010  -  0000000000000005 times\r\n"
        "     mostly dragging point of function is at + 00000002, 00000005 times\r\n"
        "\r\n"
        "Callers of the most dragging functions :\r\n"
        "function 00, module \"app\", name \"helper\" (C), object \"app.o\", offset 00001080  -  000000000000000c times\r\n";
    for (int k = 0; k < 10; k++) {
        char line[100];
        snprintf(line, sizeof line, "     caller %02x outside of modules, address %08x  -  0000000000000001 times\r\n", k,
                 0x7f100000 + 0x10 * k);
        report += line;
    }
    return report +
           "     other callers  -  0000000000000002 times\r\n"
           "function 01, module \"app\", name \"leaf\" (C++), object \"leaf.o\", offset 000010c0  -  0000000000000008 times\r\n"
           "     caller 00, module \"app\", name \"helper\" (C), object \"app.o\", offset 00001080  -  0000000000000004 times\r\n"
           "     caller 01, module \"app\", name \"main\" (C), object \"app.o\", offset 00001010  -  0000000000000002 times\r\n"
           "     caller 02, module \"app\", address 000010f5  -  0000000000000001 times\r\n"
           "     caller 03 outside of modules, address 7f000000  -  0000000000000001 times\r\n"
           "function 02, module \"app\", name \"main\" (C), object \"app.o\", offset 00001010  -  0000000000000005 times\r\n"
           "     no caller (the stack ends here)  -  0000000000000002 times\r\n"
           "     no caller found  -  0000000000000003 times\r\n"
           "Stacks followed to their base :  8 of 22 (36.4 %)\r\n"
           "\r\n" +
           REPORT_END;
}

struct ReportCase {
    const char* name;
    void (*build)(CTestScene* scene);
    std::string expected;
};

// Some expected texts are put together at program start from the strings above. Objects of one
// source file are initialized in the order they are defined, so this table has to stay below them.
static const ReportCase REPORT_CASES[] = {
    {"three modules", Scene_ThreeModules, REPORT_THREE_MODULES},
    {"no hits", Scene_NoHits, REPORT_NO_HITS},
    {"no lists", Scene_NoLists, REPORT_ONE_MODULE_HEAD + REPORT_END},
    {"seventeen points", Scene_SeventeenPoints, ReportSeventeenPoints()},
    {"no memory for tables", Scene_NoMemoryForTables, REPORT_NO_MEMORY_FOR_TABLES},
    {"callers", Scene_Callers, ReportCallers()},
};

static void Probe_Report(const char* argument)
{
    LogFile_Open();
    for (const ReportCase& c : REPORT_CASES) {
        // A name that matches no entry leaves the log without a report, which the comparison in
        // the test then shows.
        if (strcmp(c.name, argument) != 0)
            continue;
        CTestScene scene;
        c.build(&scene);
        Displaying_Results();
    }
}
static CQbProbe probe_report("report", Probe_Report);

TEST(DisplayingResults, WritesTheWholeReportToTheLog)
{
    for (const ReportCase& c : REPORT_CASES) {
        SCOPED_TRACE(c.name);
        QbProbeResult result = QbProbe_Run("report", c.name);
        EXPECT_EQ(0u, result.exit_code);
        // No case may raise a message box, not even the one without memory, whose failures belong
        // in the log.
        EXPECT_TRUE(result.boxes.empty());
        EXPECT_EQ(c.expected, result.log);
    }
}

// Reports follow one another: the tables are rebuilt each time and the counters are left alone.
static void Probe_TwoReports(const char*)
{
    LogFile_Open();
    CTestScene scene;
    // One scene serves both reports, so anything the first changed in the records or counters
    // would show in the second.
    Scene_ThreeModules(&scene);
    Displaying_Results();
    Displaying_Results();
}
static CQbProbe probe_two_reports("two_reports", Probe_TwoReports);

TEST(DisplayingResults, WritesTheSameReportAgainWhenNothingWasCountedBetween)
{
    QbProbeResult result = QbProbe_Run("two_reports");
    EXPECT_EQ(0u, result.exit_code);
    // The first operand is made a string because two character arrays cannot be joined with +.
    EXPECT_EQ(std::string(REPORT_THREE_MODULES) + REPORT_THREE_MODULES, result.log);
}

// A function at image offset 0x1000 (section 0x1000, offset 0), a module without a map, an offset
// before the section's first function, and an offset the line refuses.
static void Probe_FunctionLine(const char* argument)
{
    LogFile_Open();
    CTestScene scene;
    CTestImage& mapped = scene.Add(0x3000, "app");
    mapped.AddSection(0x1000, 0x1000, true).LoadMap({{0, 0x0, "work", "work.o", FUNCTION_TYPE__C},
                                                     {0, 0x800, "Cls::run", "lib.a(run.o)", FUNCTION_TYPE__CPP}});
    CTestImage& bare = scene.Add(0x3000, "bare");
    bare.AddSection(0x1000, 0x1000, true);
    if (strcmp(argument, "refused") == 0) {
        // Run on its own, since the refusal ends the process and no line after it would be
        // written.
        Displaying_FunctionLine(mapped.record, 0x80000000);
        return;
    }
    Displaying_FunctionLine(mapped.record, 0x1010);
    // The very first byte of a function already belongs to it: the distance is 0 and not 0x800
    // into work.
    Displaying_FunctionLine(mapped.record, 0x1800);
    // The same offset that is found in the module with a map, so only the missing map makes the
    // difference.
    Displaying_FunctionLine(bare.record, 0x1010);
    Displaying_FunctionLine(mapped.record, 0x0FFF);
    // The largest offset accepted, one below the refused 0x80000000; it lies far outside the image
    // and is answered as unknown.
    Displaying_FunctionLine(mapped.record, 0x7FFFFFFF);
}
static CQbProbe probe_function_line("function_line", Probe_FunctionLine);

TEST(DisplayingFunctionLine, NamesTheFunctionAndTheDistanceIntoIt)
{
    // The argument only has to differ from "refused" to get the five lines.
    QbProbeResult result = QbProbe_Run("function_line", "lines");
    EXPECT_EQ(0u, result.exit_code);
    EXPECT_EQ("Function \"work\" (C) 00001000 +00000010 (work.o)\r\n"
              "Function \"Cls::run\" (C++) 00001800 +00000000 (lib.a(run.o))\r\n"
              "No known function at offset 00001010\r\n"
              "No known function at offset 00000fff\r\n"
              "No known function at offset 7fffffff\r\n",
              result.log);
}

TEST(DisplayingFunctionLine, RefusesAnOffsetOfTwoGigabytesOrMore)
{
    QbProbeResult result = QbProbe_Run("function_line", "refused");
    EXPECT_EQ(1u, result.exit_code);
    ASSERT_EQ(1u, result.boxes.size());
    // The text holds the line number of the assertion in its source, so moving that assertion up
    // or down means changing the 56 here.
    EXPECT_EQ("\nError: Assertion failed: offset < 0x80000000, file displaying, line 56", result.boxes[0].text);
}

