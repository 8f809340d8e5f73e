// The report program's stacks: stacks.txt read back (names with blanks, the dropped line, damaged
// lines), whether it belongs to a report, the functions' self and inclusive samples with their
// callers and callees, and the flame graph's tree with its widths and what it leaves out.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/unit/tools/report_logs.h"
#include "tools/report/report_calls.h"
#include "tools/report/report_flame.h"
#include "tools/report/report_stacks.h"

static ReportStacksFile ReadStacks(const std::string& text)
{
    ReportStacksFile file;
    std::string error;
    EXPECT_TRUE(ReportStacks_Read(text.data(), text.size(), &file, &error)) << error;
    return file;
}

// The frames of a stack as names, outermost first.
static std::vector<std::string> Frames(const ReportStacksFile& file, size_t stack)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < file.stacks[stack].frames_num; i++)
        names.push_back(file.names[file.frames[file.stacks[stack].first + i]]);
    return names;
}

struct StacksCase {
    const char* what;
    std::string text;
    std::vector<std::vector<std::string>> frames;  // of each stack, outermost first
    std::vector<uint64_t> counts;
    uint64_t dropped;
};

// As the profiler writes them, LF or CR LF ended. C++ names hold blanks, and a ";" in a name was
// written as ":": the count follows the last blank.
TEST(ReportStacks, ReadsTheStacksAndTheDroppedLine)
{
    const StacksCase cases[] = {
        {"a real run's lines",
         "ntdll!+0x5d228;app!main;app!clr_a;app!clr_c 1106\r\nntdll!+0x5d228;app!main;app!clr_d 402\r\n"
         "?!+0xf7c59711 11\n[dropped] 7\r\n",
         {{"ntdll!+0x5d228", "app!main", "app!clr_a", "app!clr_c"}, {"ntdll!+0x5d228", "app!main", "app!clr_d"},
          {"?!+0xf7c59711"}},
         {1106, 402, 11}, 7},
        {"names that hold blanks",
         "app!operator new(unsigned int);app!std::vector<int, std::allocator<int> >::push_back(int const&) 12\n"
         "app!a:b c 3\n!+0x10 1",
         {{"app!operator new(unsigned int)", "app!std::vector<int, std::allocator<int> >::push_back(int const&)"},
          {"app!a:b c"}, {"!+0x10"}},
         {12, 3, 1}, 0},
        {"no stacks at all", "", {}, {}, 0},
    };
    for (const StacksCase& c : cases) {
        SCOPED_TRACE(c.what);
        ReportStacksFile file = ReadStacks(c.text);
        ASSERT_EQ(c.frames.size(), file.stacks.size());
        uint64_t samples = 0;
        for (size_t i = 0; i < c.frames.size(); i++) {
            EXPECT_EQ(c.frames[i], Frames(file, i));
            EXPECT_EQ(c.counts[i], file.stacks[i].count);
            samples += c.counts[i];
        }
        EXPECT_EQ(samples, file.samples);
        EXPECT_EQ(c.dropped, file.dropped);
        EXPECT_EQ(samples + c.dropped, file.Total());
    }
    EXPECT_EQ(6u, ReadStacks(cases[0].text).names.size()) << "every name once";
}

struct DamagedStacksCase {
    const char* what;
    std::string line;
    const char* error;  // of the line, which is the second
};

TEST(ReportStacks, NamesTheDamagedLine)
{
    const DamagedStacksCase cases[] = {
        {"no count", "app!main;app!f", "no blank before a count"},
        {"a count that is no number", "app!main 12x", "no count of 1 to 9223372036854775807 behind the last blank"},
        {"a count of 0", "app!main 0", "no count of 1 to 9223372036854775807 behind the last blank"},
        {"a count past 63 bits", "app!main 9223372036854775808",
         "no count of 1 to 9223372036854775807 behind the last blank"},
        {"a count with a sign", "app!main +5", "no count of 1 to 9223372036854775807 behind the last blank"},
        {"nothing behind the blank", "app!main ", "no count of 1 to 9223372036854775807 behind the last blank"},
        {"counts that add up past 63 bits", "app!main 9223372036854775000",
         "the counts add up to more than 9223372036854775807"},
        {"no frames", " 5", "an empty frame"},
        {"an empty frame", "app!main;;app!f 5", "an empty frame"},
        {"a stack that ends in a separator", "app!main; 5", "an empty frame"},
        {"a frame without its module's mark", "app!main;f 5", "a frame that is no module!function"},
        {"a frame without its function", "app!main;app! 5", "a frame that is no module!function"},
        {"a control character", "app!main;app!\tf 5", "a control character in a frame"},
        {"a NUL byte", std::string("app!ma\0in 5", 11), "a control character in a frame"},
        {"an empty line", "", "an empty line"},
        {"a second dropped line", "[dropped] 2", "a second \"[dropped]\" line"},
    };
    for (const DamagedStacksCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "[dropped] 1000\r\n" + c.line + "\r\nntdll!+0x10 3\r\n";
        ReportStacksFile file;
        std::string error;
        EXPECT_FALSE(ReportStacks_Read(text.data(), text.size(), &file, &error));
        EXPECT_EQ(std::string("line 2: ") + c.error, error);
    }
}

TEST(ReportStacks, RefusesMoreStacksOrFramesThanTheProfilerKeepsOrADeeperStack)
{
    std::string stacks;
    for (int i = 0; i <= 65536; i++)
        stacks += "app!f" + std::to_string(i) + " 1\n";
    // 4096 stacks of the unwinder's 256 frames hold all the frames the profiler keeps.
    std::string deepest = "app!f";
    for (int i = 1; i < 256; i++)
        deepest += ";app!f";
    std::string frames;
    for (int i = 0; i <= 4096; i++)
        frames += deepest + " 1\n";
    struct {
        std::string text;
        const char* error;
    } cases[] = {{stacks, "line 65537: more stacks than the profiler keeps (65536)"},
                 {frames, "line 4097: more frames than the profiler keeps (1048576 in all)"},
                 {"app!main 1\n" + deepest + ";app!f 1\n", "line 2: a stack of more frames than the profiler follows (256)"}};
    for (const auto& c : cases) {
        ReportStacksFile file;
        std::string error;
        EXPECT_FALSE(ReportStacks_Read(c.text.data(), c.text.size(), &file, &error));
        EXPECT_EQ(c.error, error);
    }
}

// Report 1 of the test logs with its callers section: 2000 stacks, App_Work at the top of 0x5d9.
static ReportLogResults CallersReport()
{
    std::string log = ReportLogs_Start() + ReportLogs_Report(false, ReportLogs_Callers());
    ReportLogRun run;
    EXPECT_TRUE(ReportLog_Read(log.data(), log.size(), &run)) << run.error;
    return run.reports.at(0);
}

struct BelongCase {
    const char* what;
    std::string stacks;
    bool callers_section;
    const char* why;  // empty when they belong
};

TEST(ReportStacks, BelongToTheReportWhoseCallersSectionCountsThem)
{
    const BelongCase cases[] = {
        {"the same samples", "app!main;app!App_Work 1497\nkernel32!Sleep 490\n[dropped] 13\n", true, ""},
        {"a function the stacks name otherwise", "app!main;app!+0x1640 1497\n!Sleep 503\n", true, ""},
        {"other samples", "app!main;app!App_Work 1497\nkernel32!Sleep 490\n", true,
         "they hold 1987 samples, the report's callers section counts 2000 stacks"},
        {"fewer at the top of a function than the report has", "app!main;app!App_Work 1000\nkernel32!Sleep 1000\n",
         true, "they hold 1000 samples at the top of a stack for \"app!App_Work\", its callers section 1497"},
        {"a report without callers", "app!main;app!App_Work 2000\n", false,
         "the report has no callers section, so its run was not made with -callers 1"},
    };
    for (const BelongCase& c : cases) {
        SCOPED_TRACE(c.what);
        ReportLogResults report = CallersReport();
        if (!c.callers_section)
            report.callers = ReportLogCallers();
        std::string why;
        EXPECT_EQ(!c.why[0], ReportStacks_Belong(ReadStacks(c.stacks), report, &why));
        EXPECT_EQ(c.why, why);
    }
}

// A small known set: a and b call each other (a calls b twice in the first stack), c is reached
// from b and is a stack of its own, and two samples were dropped. 13 samples in all.
static const char KNOWN_STACKS[] = "m!main;m!a;m!b;m!a;m!b 3\n"
                                   "m!main;m!a 2\n"
                                   "m!main;m!b;m!c 5\n"
                                   "m!c 1\n"
                                   "[dropped] 2\n";

struct Counts {
    uint64_t self;
    uint64_t inclusive;
    bool operator==(const Counts& other) const { return self == other.self && inclusive == other.inclusive; }
};

TEST(ReportCalls, CountsEachStackOnceForAFunctionAndOnceForACallerAndCallee)
{
    ReportStacksFile file = ReadStacks(KNOWN_STACKS);
    ReportCalls calls = ReportCalls_Make(file);
    std::vector<std::string> order;
    std::map<std::string, Counts> counts;
    for (const ReportCallsFunction& function : calls.functions) {
        order.push_back(file.names[function.name]);
        counts[file.names[function.name]] = {function.self, function.inclusive};
    }
    EXPECT_EQ((std::vector<std::string>{"m!main", "m!b", "m!c", "m!a"}), order) << "most inclusive samples first";
    EXPECT_EQ((Counts{0, 10}), counts["m!main"]);
    EXPECT_EQ((Counts{2, 5}), counts["m!a"]) << "the recursion counts once a stack";
    EXPECT_EQ((Counts{3, 8}), counts["m!b"]);
    EXPECT_EQ((Counts{6, 6}), counts["m!c"]);

    std::vector<std::string> pairs;
    for (const ReportCallsPair& pair : calls.pairs)
        pairs.push_back(file.names[pair.caller] + ">" + file.names[pair.callee] + " " + std::to_string(pair.samples));
    EXPECT_EQ((std::vector<std::string>{"m!b>m!c 5", "m!main>m!a 5", "m!main>m!b 5", "m!a>m!b 3", "m!b>m!a 3"}),
              pairs)
        << "a calls b twice in the first stack, which counts once";
}

// The tree of the known set, depth first with siblings by name: where each frame starts and how
// wide it is, in samples.
TEST(ReportFlame, MergesTheStacksIntoFramesAsWideAsTheirSamples)
{
    ReportFlame flame = ReportFlame_Make(ReadStacks(KNOWN_STACKS), 1000);
    EXPECT_EQ(13u, flame.total);
    ReportStacksFile file = ReadStacks(KNOWN_STACKS);
    std::vector<std::string> nodes;
    for (const ReportFlameNode& node : flame.nodes) {
        std::string name = node.name == REPORTFLAME_ROOT      ? "all"
                           : node.name == REPORTFLAME_DROPPED ? "[dropped]"
                                                              : file.names[node.name];
        nodes.push_back(std::to_string(node.depth) + " " + name + " " + std::to_string(node.x) + "+" +
                        std::to_string(node.count));
    }
    EXPECT_EQ((std::vector<std::string>{"0 all 0+13", "1 m!c 0+1", "1 m!main 1+10", "2 m!a 1+5", "3 m!b 1+3",
                                        "4 m!a 1+3", "5 m!b 1+3", "2 m!b 6+5", "3 m!c 6+5", "1 [dropped] 11+2"}),
              nodes)
        << "a frame's own samples lie right of its callees";
    EXPECT_EQ(5u, flame.depth_max);
    EXPECT_EQ(0u, flame.left_out_frames);
}

// At 4 pixels a pixel holds 13 / 4 samples: the frames of fewer are left out with those above them.
TEST(ReportFlame, LeavesOutTheFramesNarrowerThanAPixel)
{
    ReportFlame flame = ReportFlame_Make(ReadStacks(KNOWN_STACKS), 4);
    ReportStacksFile file = ReadStacks(KNOWN_STACKS);
    std::vector<std::string> nodes;
    for (const ReportFlameNode& node : flame.nodes)
        nodes.push_back(node.name == REPORTFLAME_ROOT ? "all" : file.names[node.name]);
    EXPECT_EQ((std::vector<std::string>{"all", "m!main", "m!a", "m!b", "m!c"}), nodes);
    EXPECT_EQ(5u, flame.left_out_frames) << "c alone, b with a and b above it, and the dropped";
    EXPECT_EQ(6u, flame.left_out_samples);
    EXPECT_EQ(3u, flame.depth_max);
}

// A count near the largest one: the pixel's share is found without overflowing.
TEST(ReportFlame, KeepsAFrameOfAHugeCount)
{
    ReportFlame flame = ReportFlame_Make(ReadStacks("m!main 9223372036854775000\nm!f 1\n"), 1200);
    ASSERT_EQ(2u, flame.nodes.size());
    EXPECT_EQ(9223372036854775001u, flame.total);
    EXPECT_EQ(1u, flame.left_out_frames);
}
