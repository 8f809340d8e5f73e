// Whole runs of the profiler on targets that misbehave: a fault its own handler retries, a
// stack overflow, targets that end in every mode and in every way, more threads and more modules
// than the profiler's tables hold, children that outlive their parent, a target killed from
// outside, a target whose debug events never pause, and the profiler itself killed while it
// registers. Every run must end cleanly, with
// its report written and a log of whole lines.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string>
#include <vector>

#include "tests/reliability/targets/rel_run.h"
#include "tests/support/qb_text.h"

// A short Pause after the last start-up event, then Registering for longer than any target here
// works, so that a target's own misbehaviour ends the run.
static const char REGISTERING[] = " -use_timers 1 -delay 0.3 -working 60";
static const char EXCEPTION_LINE[] = "----- Exception debug event at ";
static const char EXIT_PROCESS[] = "Debug event :  \"EXIT_PROCESS_DEBUG_EVENT\"\r\n";
static const char DEBUG_STRING_EVENT[] = "Debug event :  \"OUTPUT_DEBUG_STRING_EVENT\"\r\n";

static std::string Hex8(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

static std::string Tail(const std::string& log)
{
    return log.substr(log.size() > 1500 ? log.size() - 1500 : 0);
}

struct FaultCase {
    const char* name;  // the file name of the copy of rel_fault.exe
    const char* switches;
    int32_t events_max;  // the limit in force: 100 unless the switches say otherwise
};

// The target's own handler lets the faulting write run again and again: the limit on exception
// events ends the run, whose results are written at once. The first exception event is the
// loader's breakpoint; the others are the fault, all at one address.
TEST(MisbehavingTarget, AFaultThatTheTargetRetriesEndsTheRunAtTheExceptionLimit)
{
    const FaultCase cases[] = {
        {"rel_fault.exe", "", 100},
        {"rel_fault.exe", " -exception_events_max 7", 7},
        {"fault_thread.exe", " -exception_events_max 25 -register_from_all_threads 1", 25},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + c.switches);
        CQbRun run;
        std::string log =
            RelRun_Profile(&run, "rel_fault.exe", c.name, std::string(REGISTERING) + RELRUN_NO_MAPS + c.switches);
        RelRun_ExpectCleanEnd(run, log);
        ASSERT_EQ((size_t)c.events_max, QbText_Count(log, EXCEPTION_LINE)) << Tail(log);
        const size_t fault_at = log.find(EXCEPTION_LINE, log.find(EXCEPTION_LINE) + 1);
        const std::string place = log.substr(fault_at + strlen(EXCEPTION_LINE), 8);
        EXPECT_EQ((size_t)c.events_max - 1, QbText_Count(log, EXCEPTION_LINE + place + ". -----\r\n"));
        const std::string first_fault = log.substr(fault_at, log.find("\r\n\r\n", fault_at) - fault_at);
        EXPECT_NE(std::string::npos, first_fault.find("\\" + std::string(c.name) + "\"")) << first_fault;
        const std::string ending = "\"exception_events_max\" (" + Hex8(c.events_max) +
                                   ") reached\r\n\r\n\r\nExceptions at " + place + " repetion count is " +
                                   std::to_string(c.events_max - 1) + ".\r\n\r\n" + RELRUN_RESULTS_LINE;
        EXPECT_NE(std::string::npos, log.find(ending)) << Tail(log);
        EXPECT_EQ(0u, QbText_Count(log, EXIT_PROCESS));
        std::vector<QbReport> reports = RelRun_Reports(log);
        ASSERT_EQ(1u, reports.size());
        // The fault begins a second and more after the run began registering.
        EXPECT_GT(reports[0].hits_inside, 0);
    }
}

// The overflow shows up as an exception inside the target that nothing in it handles: it comes
// back for its second chance and the target ends, as it would without the profiler, and the run
// ends with its results.
TEST(MisbehavingTarget, AStackOverflowEndsTheTargetAsItWouldEndAlone)
{
    for (const char* name : {"rel_overflow.exe", "overflow_thread.exe"}) {
        SCOPED_TRACE(name);
        CQbRun run;
        std::string log = RelRun_Profile(&run, "rel_overflow.exe", name, std::string(REGISTERING) + RELRUN_NO_MAPS);
        RelRun_ExpectCleanEnd(run, log);
        // The loader's breakpoint, then the overflow's first and second chance.
        EXPECT_EQ(3u, QbText_Count(log, EXCEPTION_LINE)) << Tail(log);
        const size_t second_chance =
            log.find("----- Second chance :  the target has not handled exception c00000fd. -----\r\n");
        ASSERT_NE(std::string::npos, second_chance) << Tail(log);
        EXPECT_LT(log.find(RELRUN_REGISTERING_EVENT), second_chance);
        const size_t last_fault = log.rfind("module name is \"");
        EXPECT_NE(std::string::npos, log.find("\\" + std::string(name) + "\"\r\n", last_fault)) << Tail(log);
        EXPECT_LT(second_chance, log.find(EXIT_PROCESS));
        std::vector<QbReport> reports = RelRun_Reports(log);
        ASSERT_EQ(1u, reports.size());
        EXPECT_GT(reports[0].hits_inside, 0);
    }
}

enum ExitMode { EXIT_IN_PAUSE, EXIT_IN_REGISTERING, EXIT_IN_FINISHING };

struct ExitCase {
    const char* name;  // the file name of the copy of rel_exit.exe: when and how it ends
    ExitMode mode;
    size_t reports;
    bool process_exit_seen;  // false: the run ends with the main thread, before the process ends
};

// A second of Registering, then a Finishing period that a target ending on its first report never
// sees the end of.
static const char FINISHING[] = " -use_timers 1 -delay 0.3 -working 1 -time_period__finishing 30";
// A Pause that lasts until the target ends (no timers), Registering, and Finishing.
static const char* const EXIT_SWITCHES[] = {"", REGISTERING, FINISHING};

// Whenever and however the target ends, the run ends with it: the results are written after the
// exit event (once more in Finishing, where they were written on entering it), or, when only the
// main thread has ended in Finishing, at once without waiting for the rest of the process.
TEST(MisbehavingTarget, ATargetEndingInEveryModeAndWayEndsTheRunWithItsResults)
{
    const ExitCase cases[] = {
        {"pause_return.exe", EXIT_IN_PAUSE, 1, true},
        {"pause_exitprocess.exe", EXIT_IN_PAUSE, 1, true},
        {"pause_terminate.exe", EXIT_IN_PAUSE, 1, true},
        {"pause_exitthread.exe", EXIT_IN_PAUSE, 1, true},
        {"reg_return.exe", EXIT_IN_REGISTERING, 1, true},
        {"reg_exitprocess.exe", EXIT_IN_REGISTERING, 1, true},
        {"reg_terminate.exe", EXIT_IN_REGISTERING, 1, true},
        {"reg_exitthread.exe", EXIT_IN_REGISTERING, 1, true},
        {"fin_return.exe", EXIT_IN_FINISHING, 2, true},
        {"fin_exitprocess.exe", EXIT_IN_FINISHING, 2, true},
        {"fin_terminate.exe", EXIT_IN_FINISHING, 2, true},
        {"fin_exitthread.exe", EXIT_IN_FINISHING, 1, false},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        CQbRun run;
        std::string log =
            RelRun_Profile(&run, "rel_exit.exe", c.name, std::string(EXIT_SWITCHES[c.mode]) + RELRUN_NO_MAPS);
        RelRun_ExpectCleanEnd(run, log);
        std::vector<QbReport> reports = RelRun_Reports(log);
        ASSERT_EQ(c.reports, reports.size()) << Tail(log);
        const size_t exit_at = log.find(EXIT_PROCESS);
        EXPECT_EQ(c.process_exit_seen, exit_at != std::string::npos) << Tail(log);
        if (c.process_exit_seen) {
            EXPECT_GT(log.rfind(RELRUN_RESULTS_LINE), exit_at);
        }
        // The first event after the start-up ones is the end itself.
        EXPECT_EQ(c.mode == EXIT_IN_REGISTERING, log.find(RELRUN_REGISTERING_EVENT) != std::string::npos);
        EXPECT_EQ(c.mode == EXIT_IN_FINISHING, log.find(RELRUN_RESULTS_LINE) < log.find("Debug event :  \"EXIT_"));
        EXPECT_EQ(c.mode != EXIT_IN_PAUSE, reports[0].total_hits > 0);
        EXPECT_EQ(0u, QbText_Count(log, "The main thread shutdown timeout hit."));
        EXPECT_EQ(0u, QbText_Count(log, "unsuccessful"));
    }
}

struct ThreadsCase {
    const char* name;  // the file name of the copy of rel_threads.exe: "all" at once or in batches
    const char* switches;
    size_t skipped;  // threads the full table leaves out
};

static const char THREADS_SKIPPED[] =
    "----- CREATE_THREAD_DEBUG_EVENT :  THREADS_MAX (256) reached, skipping. -----\r\n";
static const char THREAD_NOT_FOUND[] = "----- \"EXIT_THREAD_DEBUG_EVENT\" :  thread with id ";

// 300 threads and the main thread: the table's 256 cells take the first 256 unless freed cells
// are taken again; a thread left out is not sampled, and its exit is not found in the table.
// With every thread sampled, each tick samples the 256 threads of the full table.
TEST(MisbehavingTarget, MoreThreadsThanTheTableHoldsAreLeftOutAndTheRunGoesOn)
{
    const ThreadsCase cases[] = {
        {"threads_all.exe", " -register_from_all_threads 1", 45},
        {"threads_all.exe", " -reusing_thread_pointers 1", 45},
        {"threads_batch.exe", "", 45},
        {"threads_batch.exe", " -reusing_thread_pointers 1", 0},
    };
    for (const ThreadsCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + c.switches);
        CQbRun run;
        std::string log =
            RelRun_Profile(&run, "rel_threads.exe", c.name, std::string(FINISHING) + RELRUN_NO_MAPS + c.switches);
        RelRun_ExpectCleanEnd(run, log);
        EXPECT_EQ(300u, QbText_Count(log, "Debug event :  \"CREATE_THREAD_DEBUG_EVENT\"\r\n"));
        EXPECT_EQ(c.skipped, QbText_Count(log, THREADS_SKIPPED));
        EXPECT_EQ(c.skipped, QbText_Count(log, THREAD_NOT_FOUND));
        std::vector<QbReport> reports = RelRun_Reports(log);
        ASSERT_EQ(2u, reports.size()) << Tail(log);
        EXPECT_GT(reports[0].hits_inside, 0);
        if (reports[0].all_threads_notice) {
            EXPECT_EQ(256 * reports[0].total_hits, reports[0].hits_inside + reports[0].hits_outside);
        }
    }
}

static const char IMAGES_MAX_HIT[] = "----- RegZira_DebugEvent  () :  'IMAGES_MAX' hit. -----\r\n\r\n";

// 300 copies of one DLL beside the main executable and the system's DLLs: the table's 256 records
// are taken in the order the modules come, the next module ends the run, and its results are
// written with every record. With the maps beside the copies, each copy's map is read.
TEST(MisbehavingTarget, MoreModulesThanTheTableHoldsEndTheRunWithItsResults)
{
    for (bool with_maps : {false, true}) {
        SCOPED_TRACE(with_maps ? "with maps" : "without maps");
        CQbRun run;
        ASSERT_TRUE(run.CopyIn("rel_tiny.dll"));
        if (with_maps) {
            ASSERT_TRUE(run.CopyIn("rel_tiny.map"));
        }
        std::string switches = with_maps ? " -read_map_main_exe 0" : RELRUN_NO_MAPS;
        std::string log = RelRun_Profile(&run, "rel_many_dlls.exe", "", std::string(REGISTERING) + switches);
        RelRun_ExpectCleanEnd(run, log);
        const size_t hit_at = log.find(IMAGES_MAX_HIT);
        ASSERT_NE(std::string::npos, hit_at) << Tail(log);
        EXPECT_EQ(1u, QbText_Count(log, IMAGES_MAX_HIT));
        const std::vector<QbLogImage> images = QbReport_ParseImages(log);
        EXPECT_EQ(256u, images.size());
        size_t copies = 0;
        for (const QbLogImage& image : images)
            copies += image.module_name.compare(0, 9, "rel_tiny_") == 0;
        EXPECT_GT(copies, 200u);
        EXPECT_EQ(with_maps ? copies : 0u, QbText_Count(log, "Map file read ok."));
        // The DLLs of the 255 records beside the main executable's, and the one that did not fit,
        // whose results follow at once.
        // A system DLL loaded again where it lay takes back its record.
        const std::string announced = "Debug event :  \"LOAD_DLL_DEBUG_EVENT\"\r\n\"base of image\" is ";
        EXPECT_EQ(256u, QbText_Count(log, announced) - QbText_Count(log, "----- Loaded again :  dll \""));
        EXPECT_EQ(hit_at + strlen(IMAGES_MAX_HIT) + 2, log.find(RELRUN_RESULTS_LINE, hit_at));
        std::vector<QbReport> reports = RelRun_Reports(log);
        ASSERT_EQ(1u, reports.size());
        EXPECT_EQ(256u, reports[0].modules.entries.size());
        EXPECT_FALSE(reports[0].modules.no_more);
    }
}

static const DWORD CHILDREN_NUM = 3;

// Whether the child wrote its mark of this kind into the run's folder.
static bool ChildMarked(const CQbRun& run, const char* kind, DWORD child)
{
    std::string mark = run.dir + "\\" + kind + std::to_string(child) + ".txt";
    return GetFileAttributesA(mark.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The children of the target are not profiled: their events pass, and their exceptions are theirs
// to handle, so a child that recovers from its own fault does so under the profiler too. The run
// ends with the target's own exit, and the children, the target's business and not the run's,
// live on after it.
TEST(MisbehavingTarget, ChildrenThatOutliveTheTargetLiveOnAfterTheRunThatEndsWithIt)
{
    for (const char* name : {"rel_spawner.exe", "spawner_fault.exe"}) {
        SCOPED_TRACE(name);
        CQbRun run;
        ASSERT_TRUE(RelRun_Start(&run, "rel_spawner.exe", name, std::string(REGISTERING) + RELRUN_NO_MAPS));
        DWORD start = GetTickCount();
        DWORD target = 0;
        std::vector<DWORD> children;
        while (children.size() < CHILDREN_NUM && GetTickCount() - start < RELRUN_TIMEOUT_MS) {
            Sleep(50);
            target = target ? target : RelRun_Target(run, name);
            children = RelRun_Children(target, name);
        }
        ASSERT_EQ(CHILDREN_NUM, children.size());
        run.WaitRest(start, RELRUN_TIMEOUT_MS);
        std::string log = run.ReadLog();
        RelRun_ExpectCleanEnd(run, log);
        for (DWORD child : children) {
            EXPECT_TRUE(RelRun_IsRunning(child)) << child;
            EXPECT_TRUE(ChildMarked(run, "child_", child));
            EXPECT_EQ(strstr(name, "fault") != nullptr, ChildMarked(run, "recovered_", child));
        }
        EXPECT_EQ(1 + CHILDREN_NUM, QbText_Count(log, "Debug event :  \"CREATE_PROCESS_DEBUG_EVENT\"\r\n"));
        std::vector<QbReport> reports = RelRun_Reports(log);
        ASSERT_EQ(1u, reports.size()) << Tail(log);
        EXPECT_GT(reports[0].hits_inside, 0) << "the children's events left no time to register";
        EXPECT_GT(log.find(RELRUN_RESULTS_LINE), log.rfind(EXIT_PROCESS));
        QbRun_WriteFile(run.dir + "\\children_stop.txt", "stop");
        for (DWORD child : children) {
            HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, child);
            if (process) {
                WaitForSingleObject(process, RELRUN_TIMEOUT_MS);
                CloseHandle(process);
            }
        }
    }
}

static bool Terminate(DWORD process_id, UINT exit_code)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process_id);
    if (!process)
        return false;
    bool terminated =
        TerminateProcess(process, exit_code) && WaitForSingleObject(process, RELRUN_TIMEOUT_MS) == WAIT_OBJECT_0;
    CloseHandle(process);
    return terminated;
}

// Ended by another program while it is being registered, the target's exit event ends the run
// like any other exit, with the results written.
TEST(MisbehavingTarget, ATargetKilledFromOutsideWhileRegisteredEndsTheRunWithItsResults)
{
    for (const char* switches : {"", " -register_from_all_threads 1"}) {
        SCOPED_TRACE(switches);
        CQbRun run;
        ASSERT_TRUE(RelRun_Start(&run, "rel_busy.exe", "", std::string(REGISTERING) + RELRUN_NO_MAPS + switches));
        ASSERT_TRUE(RelRun_WaitForLog(&run, RELRUN_REGISTERING_EVENT, RELRUN_TIMEOUT_MS));
        ASSERT_TRUE(Terminate(RelRun_Target(run, "rel_busy.exe"), 9));
        run.Wait(RELRUN_TIMEOUT_MS);
        std::string log = run.ReadLog();
        RelRun_ExpectCleanEnd(run, log);
        const size_t exit_at = log.find(EXIT_PROCESS);
        ASSERT_NE(std::string::npos, exit_at) << Tail(log);
        const std::string exited = "----- The target exited with exit code 9 (0x00000009). -----\r\n\r\n";
        EXPECT_EQ(exit_at + strlen(EXIT_PROCESS), log.find(exited, exit_at));
        EXPECT_EQ(exit_at + strlen(EXIT_PROCESS) + exited.size(), log.find(RELRUN_RESULTS_LINE));
        std::vector<QbReport> reports = RelRun_Reports(log);
        ASSERT_EQ(1u, reports.size());
        EXPECT_GT(reports[0].hits_inside, 0);
        EXPECT_EQ(0u, QbText_Count(log, "unsuccessful"));
    }
}

// A debug string every 20 ms: every wait of Pause (100 ms) ends with an event, yet the keys start
// the registering, write the results and quit, and the waits of Registering (1 ms) sample between
// the events.
TEST(MisbehavingTarget, ATargetWhoseEventsNeverPauseStillObeysTheHotKeys)
{
    CQbRun run;
    ASSERT_TRUE(RelRun_Start(&run, "rel_chatter.exe", "chatter_steady.exe", RELRUN_NO_MAPS));
    HWND indicator = run.WaitWindow("IndicatorWndClass", RELRUN_TIMEOUT_MS);
    ASSERT_NE(nullptr, indicator);
    ASSERT_TRUE(RelRun_WaitForLog(&run, DEBUG_STRING_EVENT, RELRUN_TIMEOUT_MS));
    run.PressHotKey(indicator, 'A');
    ASSERT_TRUE(RelRun_WaitForLog(&run, RELRUN_REGISTERING_EVENT, RELRUN_TIMEOUT_MS)) << Tail(run.ReadLog());
    Sleep(500);
    run.PressHotKey(indicator, 'W');
    ASSERT_TRUE(RelRun_WaitForLog(&run, RELRUN_RESULTS_LINE, RELRUN_TIMEOUT_MS)) << Tail(run.ReadLog());
    run.PressHotKey(indicator, 'I');
    run.Wait(RELRUN_TIMEOUT_MS);
    std::string log = run.ReadLog();
    RelRun_ExpectCleanEnd(run, log);
    std::vector<QbReport> reports = RelRun_Reports(log);
    ASSERT_EQ(1u, reports.size());
    EXPECT_GT(reports[0].hits_inside, 0);
}

struct KillCase {
    const char* target;
    size_t debug_strings;  // how many debug string events the log holds before the kill
};

// The log is written through as the run goes: when the profiler itself is killed, what it printed
// before is all in the file, in whole lines, even when it is killed in the middle of a stream of
// debug events that it logs one after another.
TEST(Profiler, KilledWhileRegisteringLeavesEveryLinePrintedBeforeWhole)
{
    const KillCase cases[] = {
        {"rel_busy.exe", 0},
        {"rel_chatter.exe", 50},
        {"rel_chatter.exe", 300},
        {"rel_chatter.exe", 1000},
    };
    for (const KillCase& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.debug_strings));
        CQbRun run;
        ASSERT_TRUE(RelRun_Start(&run, c.target, "", std::string(REGISTERING) + RELRUN_NO_MAPS));
        ASSERT_TRUE(RelRun_WaitForLog(&run, RELRUN_REGISTERING_EVENT, RELRUN_TIMEOUT_MS));
        std::string seen = run.ReadLog();
        while (QbText_Count(seen, DEBUG_STRING_EVENT) < c.debug_strings &&
               WaitForSingleObject(run.process.hProcess, 20) == WAIT_TIMEOUT)
            seen = run.ReadLog();
        ASSERT_TRUE(TerminateProcess(run.process.hProcess, 9));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(run.process.hProcess, RELRUN_TIMEOUT_MS));
        std::string log = run.ReadLog();
        RelRun_ExpectWholeLines(log);
        const size_t seen_whole = seen.rfind("\r\n") + 2;
        EXPECT_EQ(0, log.compare(0, seen_whole, seen, 0, seen_whole)) << "a line read before the kill has changed";
        EXPECT_GE(QbText_Count(log, DEBUG_STRING_EVENT), c.debug_strings);
    }
}
