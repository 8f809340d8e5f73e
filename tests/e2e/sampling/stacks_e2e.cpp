// Whole runs of quellbrook.exe with callers asked for, on the shapes of code that ended chains: a
// function of more than 64 KB on the stack, a loop that calls stdcall imports, workers started by
// std::thread; and the frames of a DLL that was freed, whose place another DLL took.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/qb_report.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_text.h"

static const DWORD STACKS_RUN_TIMEOUT_MS = 120000;
static const char STACKS_SWITCHES[] =
    " -use_timers 1 -delay 0.3 -working 2 -time_period__finishing 5 -read_map_loaded_dlls 0 -callers 1";

// A run of the target with the files given (its map, its DLLs), the map questions answered with
// "Yes to All".
static std::string StacksRun(CQbRun* run, const std::string& target, const std::vector<std::string>& files,
                             const std::string& switches)
{
    return run->Profile(target, files, STACKS_SWITCHES + switches, STACKS_RUN_TIMEOUT_MS);
}

struct StacksOfRun {
    QbStacks stacks;
    ReportLogCallers callers;  // of the last report, which stacks.txt was written with
};

static StacksOfRun StacksOf(const CQbRun& run, const std::string& log)
{
    StacksOfRun of;
    std::string error;
    EXPECT_TRUE(QbReport_ParseStacks(QbRun_ReadFile(run.dir + "\\stacks.txt"), &of.stacks, &error)) << error;
    std::vector<QbReport> reports;
    EXPECT_TRUE(QbReport_Parse(log, &reports, &error)) << error;
    if (!reports.empty())
        of.callers = reports.back().callers;
    return of;
}

// The samples of the stacks whose innermost frames are these, outermost of them first.
static uint64_t SamplesEndingIn(const QbStacks& stacks, const std::vector<std::string>& inner)
{
    uint64_t samples = 0;
    for (const ReportStacksStack& stack : stacks.stacks) {
        std::vector<std::string> frames = QbReport_StackFrames(stacks, stack);
        if (frames.size() >= inner.size() && std::equal(inner.begin(), inner.end(), frames.end() - inner.size()))
            samples += stack.count;
    }
    return samples;
}

static double Share(int64_t part, int64_t whole)
{
    return whole ? 100.0 * (double)part / (double)whole : 0;
}

// shp_big calls its second leaf 70,000 bytes into its own code: that frame is named and walked
// through to main, and so are the samples in the big function's own code; nearly every stack
// reaches its base.
TEST(StacksRun, AFunctionLargerThan64KbIsNamedAndWalkedThrough)
{
    CQbRun run;
    StacksOfRun of = StacksOf(run, StacksRun(&run, "shp_big.exe", {"shp_big.map"}, ""));
    ASSERT_TRUE(of.callers.present);
    uint64_t far_leaf = SamplesEndingIn(of.stacks, {"shp_big!main", "shp_big!shp_big", "shp_big!shp_far"});
    uint64_t near_leaf = SamplesEndingIn(of.stacks, {"shp_big!main", "shp_big!shp_big", "shp_big!shp_near"});
    uint64_t own = SamplesEndingIn(of.stacks, {"shp_big!main", "shp_big!shp_big"});
    EXPECT_GT(far_leaf, of.stacks.samples / 4);
    EXPECT_GT(near_leaf, of.stacks.samples / 8);
    EXPECT_GT(own, 0u);
    EXPECT_GE(Share(of.callers.reached_base, of.callers.samples), 90.0) << of.callers.reached_base;
}

// shp_write calls SetFilePointer, WriteFile and FlushFileBuffers in a loop, whose frames in the
// system realign their stacks: its chains go on through it to main and the thread's base.
TEST(StacksRun, ALoopOfStdcallImportsDoesNotEndTheChains)
{
    CQbRun run;
    StacksOfRun of = StacksOf(run, StacksRun(&run, "shp_stdcall.exe", {"shp_stdcall.map"}, " -names_without_maps 1"));
    ASSERT_TRUE(of.callers.present);
    uint64_t through = 0, to_main = 0;
    for (const ReportStacksStack& stack : of.stacks.stacks) {
        std::vector<std::string> frames = QbReport_StackFrames(of.stacks, stack);
        auto write = std::find(frames.begin(), frames.end(), "shp_stdcall!shp_write");
        if (write == frames.end())
            continue;
        through += stack.count;
        to_main += write != frames.begin() && *(write - 1) == "shp_stdcall!main" ? stack.count : 0;
    }
    EXPECT_GT(through, of.stacks.samples / 2);
    EXPECT_EQ(through, to_main);
    EXPECT_GE(Share(of.callers.reached_base, of.callers.samples), 90.0) << of.callers.reached_base;
}

// Workers of std::thread start in libstdc++'s execute_native_thread_routine, which the map names
// from its section: every worker's stack is rooted there, not under the function before it.
TEST(StacksRun, StdThreadWorkersAreRootedAtTheirRoutine)
{
    CQbRun run;
    StacksOfRun of = StacksOf(run, StacksRun(&run, "shp_threads.exe", {"shp_threads.map"}, " -names_without_maps 1 -register_from_all_threads 1"));
    ASSERT_TRUE(of.callers.present);
    uint64_t workers = 0, rooted = 0;
    for (const ReportStacksStack& stack : of.stacks.stacks) {
        std::vector<std::string> frames = QbReport_StackFrames(of.stacks, stack);
        if (frames.back() != "shp_threads!shp_work")
            continue;
        workers += stack.count;
        bool routine = std::find(frames.begin(), frames.end(), "shp_threads!execute_native_thread_routine") != frames.end();
        rooted += routine ? stack.count : 0;
    }
    EXPECT_GT(workers, of.stacks.samples / 2);
    EXPECT_EQ(workers, rooted);
    EXPECT_GE(Share(of.callers.reached_base, of.callers.samples), 90.0) << QbRun_ReadFile(run.dir + "\\stacks.txt").substr(0, 2500);
}

// smp_twins works in smp_twin_a.dll, frees it, works in smp_twin_b.dll at the same base, then
// works in smp_twin_a.dll again: the frames sampled in smp_twin_b keep its record, in stacks.txt
// and in the callers of its function, though smp_twin_a lies at their addresses when they are
// written.
TEST(StacksRun, FramesOfAFreedDllKeepTheRecordTheyWereSampledIn)
{
    CQbRun run;
    std::string log = StacksRun(&run, "smp_twins.exe",
                                {"smp_twin_a.dll", "smp_twin_b.dll", "smp_twin_a.map", "smp_twin_b.map"},
                                " -working 8 -read_map_loaded_dlls 1");
    StacksOfRun of = StacksOf(run, log);
    ASSERT_TRUE(of.callers.present) << log;
    uint64_t in_b = SamplesEndingIn(of.stacks, {"smp_twin_b!SmpTwinB_Work"});
    uint64_t in_a = SamplesEndingIn(of.stacks, {"smp_twin_a!SmpTwinA_Work"});
    EXPECT_GT(in_b, 100u);
    EXPECT_GT(in_a, 100u);
    for (const ReportLogCallersOf& function : of.callers.functions) {
        if (function.function.name != "SmpTwinB_Work")
            continue;
        EXPECT_EQ("smp_twin_b", function.function.module);
        uint64_t callers = 0;
        for (const QbReportCaller& caller : function.callers)
            callers += caller.count;
        EXPECT_EQ(in_b, callers);
    }
}
