// Whole runs of quellbrook.exe on the sampling targets: the debug event lines and module records
// of a real target, samples taken while registering, results written on entering Finishing and
// again at the target's exit, all threads sampled, a fault repeating at one place, a DLL loaded
// and unloaded, a child process, and a target that ends while it is being registered; and what
// the profiler must not change or falsify: exceptions reach the target's own handlers, a fault
// ends a target as it would alone, a module too large for counters, two DLLs at one base and a
// DLL loaded again and again, a question left open while registering, a 64-bit program.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/qb_report.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_text.h"

static const DWORD RUN_TIMEOUT_MS = 120000;
// Short periods: a third of a second of Pause after the last start-up event, one second of
// Registering, and up to five seconds for a target that ends when it sees its first report.
static const char TIMERS[] = " -use_timers 1 -delay 0.3 -working 1 -time_period__finishing 5";
static const char NO_MAPS[] = " -read_map_main_exe 0 -read_map_loaded_dlls 0";
static const char RESULTS_LINE[] = "Total memory allocated for registering :  ";
static const char CONTINUED[] = "Continue debug event.\r\n\r\n";
static const char RELOADED[] = "----- Loaded again :  dll \"";

struct ImageFacts {
    uint32_t image_base;
    uint32_t size;
    uint32_t time_stamp;
};

// The facts of an image of the build from its headers, as its linker wrote them.
static ImageFacts ImageOf(const std::string& name)
{
    std::string image = QbRun_ReadFile(QbRun_BinDir() + "\\" + name);
    ImageFacts facts = {};
    if (image.size() < sizeof(IMAGE_DOS_HEADER))
        return facts;
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    if ((size_t)dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32) > image.size())
        return facts;
    const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + dos->e_lfanew);
    facts = {nt->OptionalHeader.ImageBase, nt->OptionalHeader.SizeOfImage, nt->FileHeader.TimeDateStamp};
    return facts;
}

static std::string Hex8(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

static bool SamePath(const std::string& a, const std::string& b)
{
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

// The lines of the event that begins at `at`, up to the blank line that ends it.
static std::string EventAt(const std::string& log, size_t at)
{
    size_t end = log.find("\r\n\r\n", at);
    return at == std::string::npos || end == std::string::npos ? std::string() : log.substr(at, end + 4 - at);
}

// The event that announced the image of this file name, found by its file name line.
static std::string EventOfImage(const std::string& log, const char* kind, const std::string& file)
{
    const std::string head = "Debug event :  \"" + std::string(kind) + "\"\r\n";
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        std::string event = EventAt(log, at);
        size_t name_end = event.find("\"\r\nImage base ");
        if (name_end != std::string::npos && name_end >= file.size() &&
            SamePath(event.substr(name_end - file.size(), file.size()), file))
            return event;
    }
    return std::string();
}

// What the lines of the event that announced a module with a map beside it must be; the native
// path names the file in the run's folder.
static std::string ExpectedImageEvent(const char* kind, const char* exe_or_dll, uint32_t base,
                                      const std::string& path, const ImageFacts& facts)
{
    return "Debug event :  \"" + std::string(kind) + "\"\r\n\"base of image\" is " + Hex8(base) + "\r\n" + exe_or_dll +
           " filename is \"\\??\\" + path + "\"\r\nImage base " + Hex8(base) + ", size " + Hex8(facts.size) +
           ", time stamp " + Hex8(facts.time_stamp) + "\r\nMap file read ok.\r\n" + CONTINUED;
}

static bool SameEvent(const std::string& expected, const std::string& actual)
{
    return SamePath(expected, actual);
}

// A run that took no sample, whose last line says why.
static const DWORD NO_SAMPLES = 0xFFFFFFFE;

static std::string Profile(CQbRun* run, const std::string& target, const std::vector<std::string>& files,
                           const std::string& switches, DWORD exit_code = 0)
{
    return run->Profile(target, files, switches, RUN_TIMEOUT_MS, exit_code);
}

static std::vector<QbReport> Reports(const std::string& log)
{
    std::vector<QbReport> reports;
    std::string error;
    EXPECT_TRUE(QbReport_Parse(log, &reports, &error)) << error;
    return reports;
}

static const QbReportModule* ModuleNamed(const QbReport& report, const std::string& name)
{
    for (const QbReportModule& module : report.modules.entries)
        if (module.name == name)
            return &module;
    return nullptr;
}

// Samples are taken on the time-outs of the waits in Registering, about one per millisecond: the
// bounds are loose, since a wait of 1 ms can end early or late.
static void ExpectSamplesOfTheRegisteringTime(const QbReport& report)
{
    EXPECT_GE(report.registering_time_ms, 1000);
    EXPECT_LT(report.registering_time_ms, 5000);
    EXPECT_GE(report.total_hits, report.registering_time_ms / 20);
    EXPECT_LE(report.total_hits, 3 * (int64_t)report.registering_time_ms);
}

TEST(SamplingRun, RecordsTheModulesSamplesWhileRegisteringAndWritesResultsAtFinishingAndAtTheEnd)
{
    CQbRun run;
    std::string log = Profile(&run, "smp_busy.exe", {"smp_lib.dll", "smp_busy.map", "smp_lib.map"}, TIMERS);

    const ImageFacts exe = ImageOf("smp_busy.exe");
    EXPECT_EQ(0x00400000u, exe.image_base);
    const std::string first = EventAt(log, log.find("Debug event :  "));
    EXPECT_TRUE(SameEvent(
        ExpectedImageEvent("CREATE_PROCESS_DEBUG_EVENT", "exe", exe.image_base, run.dir + "\\smp_busy.exe", exe),
        first)) << first;

    // The DLL lies where the loader put it, which the record follows.
    const std::string lib_event = EventOfImage(log, "LOAD_DLL_DEBUG_EVENT", "\\smp_lib.dll");
    ASSERT_FALSE(lib_event.empty()) << log;
    const std::vector<QbLogImage> images = QbReport_ParseImages(log);
    auto lib = std::find_if(images.begin(), images.end(), [](const QbLogImage& i) { return i.module_name == "smp_lib"; });
    ASSERT_NE(images.end(), lib);
    EXPECT_TRUE(SameEvent(ExpectedImageEvent("LOAD_DLL_DEBUG_EVENT", "dll", lib->base, run.dir + "\\smp_lib.dll",
                                             ImageOf("smp_lib.dll")),
                          lib_event))
        << lib_event;
    // Every module of the run, the system's DLLs too, has its record at the base its event gave;
    // a DLL loaded again where it lay takes back the record it had.
    const std::string base_line = "\"base of image\" is ";
    size_t records = 0;
    for (size_t at = log.find(base_line); at != std::string::npos; at = log.find(base_line, at + 1)) {
        if (EventAt(log, at).find(RELOADED) != std::string::npos)
            continue;
        std::string base = log.substr(at + base_line.size(), 8);
        EXPECT_NE(std::string::npos, log.find("\r\nImage base " + base + ", size ", at)) << base;
        records++;
    }
    EXPECT_EQ(records, images.size());
    EXPECT_EQ(1u, QbText_Count(log, "----- Exception debug event at "));

    // Results on entering Finishing, and again when the target, which ends on seeing them, exits.
    const size_t exit_at = log.find("Debug event :  \"EXIT_PROCESS_DEBUG_EVENT\"\r\n");
    ASSERT_NE(std::string::npos, exit_at);
    EXPECT_EQ(2u, QbText_Count(log, RESULTS_LINE));
    EXPECT_LT(log.find(RESULTS_LINE), exit_at);
    EXPECT_GT(log.rfind(RESULTS_LINE), exit_at);
    std::vector<QbReport> reports = Reports(log);
    ASSERT_EQ(2u, reports.size()) << log;
    ExpectSamplesOfTheRegisteringTime(reports[0]);
    EXPECT_EQ(reports[0].total_hits, reports[0].hits_inside + reports[0].hits_outside);
    const QbReportModule* busy = ModuleNamed(reports[0], "smp_busy");
    const QbReportModule* lib_hits = ModuleNamed(reports[0], "smp_lib");
    ASSERT_TRUE(busy && lib_hits);
    EXPECT_GT(busy->hits, 0u);
    EXPECT_GT(lib_hits->hits, 0u);
    EXPECT_GT(busy->hits + lib_hits->hits, (uint64_t)reports[0].total_hits / 2);
    EXPECT_TRUE(std::any_of(reports[0].functions.entries.begin(), reports[0].functions.entries.end(),
                            [](const QbReportFunction& f) { return f.module == "smp_lib" && f.name == "SmpLib_Work"; }));
    // Nothing is sampled in Finishing.
    EXPECT_EQ(reports[0].total_hits, reports[1].total_hits);
    EXPECT_EQ(reports[0].registering_time_ms, reports[1].registering_time_ms);
    EXPECT_EQ(log.size() - strlen("\r\nFinished.\r\n"), log.rfind("\r\nFinished.\r\n"));
}

TEST(SamplingRun, SamplesEveryThreadWhenAskedTo)
{
    CQbRun run;
    std::string log = Profile(&run, "smp_threads.exe", {}, std::string(TIMERS) + NO_MAPS + " -register_from_all_threads 1");
    const size_t first_results = log.find(RESULTS_LINE);
    ASSERT_NE(std::string::npos, first_results);
    const std::string before = log.substr(0, first_results);
    const int64_t threads = 1 + (int64_t)QbText_Count(before, "\"CREATE_THREAD_DEBUG_EVENT\"") -
                            (int64_t)QbText_Count(before, "\"EXIT_THREAD_DEBUG_EVENT\"");
    EXPECT_GE(threads, 3);
    std::vector<QbReport> reports = Reports(log);
    ASSERT_FALSE(reports.empty()) << log;
    EXPECT_TRUE(reports[0].all_threads_notice);
    ExpectSamplesOfTheRegisteringTime(reports[0]);
    EXPECT_EQ(threads * reports[0].total_hits, reports[0].hits_inside + reports[0].hits_outside);
}

// The target's own handler lets the faulting instruction run again and again.
TEST(SamplingRun, AFaultRepeatingAtOnePlaceIsSummarisedAndEndsTheRunAtTheLimit)
{
    CQbRun run;
    std::string log = Profile(&run, "smp_fault.exe", {}, std::string(TIMERS) + NO_MAPS + " -exception_events_max 20", NO_SAMPLES);
    // The first exception is the loader's breakpoint; the other nineteen are the fault.
    const std::string exception_line = "----- Exception debug event at ";
    EXPECT_EQ(20u, QbText_Count(log, exception_line));
    const size_t fault_at = log.find(exception_line, log.find(exception_line) + 1);
    ASSERT_NE(std::string::npos, fault_at);
    const std::string place = log.substr(fault_at + exception_line.size(), 8);
    EXPECT_EQ(19u, QbText_Count(log, exception_line + place + ". -----\r\n"));
    const std::string first_fault = EventAt(log, fault_at);
    EXPECT_EQ(0u, first_fault.find(exception_line + place + ". -----\r\nmodule name is \"\\??\\")) << first_fault;
    EXPECT_NE(std::string::npos, first_fault.find("\\smp_fault.exe\"\r\n\r\n")) << first_fault;
    EXPECT_EQ(2u, QbText_Count(log, "module name is "));
    const std::string ending = "\"exception_events_max\" (00000014) reached\r\n\r\n\r\nExceptions at " + place +
                               " repetion count is 19.\r\n\r\n" + RESULTS_LINE;
    EXPECT_NE(std::string::npos, log.find(ending)) << log;
    EXPECT_EQ(1u, QbText_Count(log, RESULTS_LINE));
    EXPECT_EQ(0u, QbText_Count(log, "EXIT_PROCESS_DEBUG_EVENT"));
}

TEST(SamplingRun, BreakingOnAnExceptionInsideEndsTheRunAtTheLoadersBreakpoint)
{
    CQbRun run;
    std::string log =
        Profile(&run, "smp_fault.exe", {}, std::string(TIMERS) + NO_MAPS + " -break_on_exception_inside_process 1",
                NO_SAMPLES);
    EXPECT_EQ(1u, QbText_Count(log, "----- Exception debug event at "));
    const std::string event = EventAt(log, log.find("module name is "));
    EXPECT_NE(std::string::npos, event.find("ntdll.dll\"\r\n\r\n")) << event;
    EXPECT_NE(std::string::npos, log.find("\r\nBreaking on exception inside process.\r\n\r\n\r\n" + std::string(RESULTS_LINE)));
    EXPECT_EQ(1u, QbText_Count(log, RESULTS_LINE));
}

TEST(SamplingRun, ADllLoadedAndUnloadedKeepsItsRecord)
{
    CQbRun run;
    std::string log = Profile(&run, "smp_loader.exe", {"smp_plug.dll", "smp_plug.map"}, TIMERS);
    const std::string load = EventOfImage(log, "LOAD_DLL_DEBUG_EVENT", "\\smp_plug.dll");
    ASSERT_FALSE(load.empty()) << log;
    const size_t load_at = log.find(load);
    const size_t unload_at = log.find("Debug event :  \"UNLOAD_DLL_DEBUG_EVENT\"\r\n" + std::string(CONTINUED), load_at);
    ASSERT_NE(std::string::npos, unload_at);
    EXPECT_LT(unload_at, log.find(RESULTS_LINE));
    std::vector<QbReport> reports = Reports(log);
    ASSERT_EQ(2u, reports.size()) << log;
    for (const QbReport& report : reports)
        EXPECT_TRUE(ModuleNamed(report, "smp_plug"));
}

// The target's child is not profiled: its events pass, and the run goes on to its usual end.
TEST(SamplingRun, AChildProcessLeavesTheRunToItsUsualEnd)
{
    CQbRun run;
    std::string log = Profile(&run, "smp_parent.exe", {}, std::string(TIMERS) + NO_MAPS);
    const std::string create = "Debug event :  \"CREATE_PROCESS_DEBUG_EVENT\"\r\n";
    ASSERT_EQ(2u, QbText_Count(log, create)) << log;
    const std::string child_create = EventAt(log, log.find(create, log.find(create) + 1));
    EXPECT_EQ(create + CONTINUED, child_create);
    EXPECT_EQ(1u, QbText_Count(log, "exe filename is "));
    EXPECT_EQ(QbText_Count(log, "\"base of image\" is ") - QbText_Count(log, RELOADED), QbText_Count(log, "\r\nImage base "));
    const std::string exit = "Debug event :  \"EXIT_PROCESS_DEBUG_EVENT\"\r\n";
    ASSERT_EQ(2u, QbText_Count(log, exit));
    const size_t child_exit = log.find(exit);
    EXPECT_EQ(exit + CONTINUED, EventAt(log, child_exit));
    EXPECT_LT(child_exit, log.find(RESULTS_LINE));
    EXPECT_EQ(2u, QbText_Count(log, RESULTS_LINE));
    EXPECT_EQ(0u, QbText_Count(log, "The main thread shutdown timeout hit."));
    EXPECT_EQ(0u, QbText_Count(log, "unsuccessful"));
    std::vector<QbReport> reports = Reports(log);
    ASSERT_EQ(2u, reports.size());
    ExpectSamplesOfTheRegisteringTime(reports[0]);
}

TEST(SamplingRun, ATargetEndingWhileRegisteredHasItsResultsWritten)
{
    CQbRun run;
    std::string log = Profile(&run, "smp_quick.exe", {}, " -use_timers 1 -delay 0.3 -working 30" + std::string(NO_MAPS));
    const size_t warning = log.find("Warning (once) :  got debug event, at the registering time.\r\n\r\n");
    const size_t exit_at = log.find("Debug event :  \"EXIT_PROCESS_DEBUG_EVENT\"\r\n----- The target exited with exit code 0 "
                                    "(0x00000000). -----\r\n\r\n" + std::string(RESULTS_LINE));
    ASSERT_NE(std::string::npos, warning) << log;
    ASSERT_NE(std::string::npos, exit_at) << log;
    EXPECT_LT(warning, exit_at);
    EXPECT_EQ(1u, QbText_Count(log, RESULTS_LINE));
    std::vector<QbReport> reports = Reports(log);
    ASSERT_EQ(1u, reports.size());
    EXPECT_GT(reports[0].total_hits, 0);
    EXPECT_GT(reports[0].registering_time_ms, 0);
    EXPECT_LT(reports[0].registering_time_ms, 30000);
    EXPECT_EQ(0u, QbText_Count(log, "timeout"));
}

// ---- what the profiler must not change or falsify

// Runs a target of the build alone in a fresh folder; returns its exit code.
static DWORD RunAlone(CQbRun* alone, const std::string& target)
{
    EXPECT_TRUE(alone->CopyIn(target));
    EXPECT_TRUE(alone->Start("", target));
    DWORD exit_code = alone->Wait(RUN_TIMEOUT_MS);
    EXPECT_FALSE(alone->timed_out);
    return exit_code;
}

// The target's own breakpoints are the target's: only the loader's first one is the debugger's.
// Its 150 exceptions pass the default limit of 100 exception events, which then stops their
// lines and not the run; a limit typed on the command line still ends it.
TEST(SamplingRun, ExceptionsReachTheTargetsOwnHandlers)
{
    const char handled[] = "handled=150 breakpoints=5\n";
    CQbRun alone(false);
    EXPECT_EQ(0u, RunAlone(&alone, "smp_handled.exe"));
    EXPECT_EQ(handled, QbRun_ReadFile(alone.dir + "\\handled.txt"));

    CQbRun run;
    std::string log = Profile(&run, "smp_handled.exe", {}, std::string(TIMERS) + NO_MAPS, NO_SAMPLES);
    EXPECT_EQ(handled, QbRun_ReadFile(run.dir + "\\handled.txt")) << log;
    // The loader's breakpoint and 99 raised ones, all at one place of the system's code; the rest
    // are passed over after the line that says so.
    EXPECT_EQ(100u, QbText_Count(log, "----- Exception debug event at "));
    EXPECT_EQ(1u, QbText_Count(log, "----- \"exception_events_max\" (00000064) reached :  later exceptions go back to "
                                    "the target without being counted or logged. -----\r\n\r\n"));
    EXPECT_EQ(0u, QbText_Count(log, "Second chance"));
    EXPECT_EQ(1u, QbText_Count(log, "Debug event :  \"EXIT_PROCESS_DEBUG_EVENT\"\r\n"));
    EXPECT_TRUE(QbText_EndsWith(log, "\r\nFinished.\r\n")) << log.substr(log.size() > 300 ? log.size() - 300 : 0);

    CQbRun limited;
    log = Profile(&limited, "smp_handled.exe", {}, std::string(TIMERS) + NO_MAPS + " -exception_events_max 100",
                  NO_SAMPLES);
    EXPECT_EQ(1u, QbText_Count(log, "\"exception_events_max\" (00000064) reached\r\n\r\n"));
    EXPECT_EQ(0u, QbText_Count(log, "Debug event :  \"EXIT_PROCESS_DEBUG_EVENT\"\r\n"));
}

TEST(SamplingRun, ATargetThatDiesOfAFaultDiesAsItDoesAloneAndItsResultsAreWritten)
{
    CQbRun alone(false);
    EXPECT_EQ((DWORD)EXCEPTION_ACCESS_VIOLATION, RunAlone(&alone, "smp_dies.exe"));
    EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, GetFileAttributesA((alone.dir + "\\faulting.txt").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((alone.dir + "\\survived.txt").c_str()));

    CQbRun run;
    std::string log = Profile(&run, "smp_dies.exe", {}, " -use_timers 1 -delay 0.3 -working 30" + std::string(NO_MAPS),
                              EXCEPTION_ACCESS_VIOLATION);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((run.dir + "\\faulting.txt").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((run.dir + "\\survived.txt").c_str()));
    const size_t second_chance =
        log.find("----- Second chance :  the target has not handled exception c0000005. -----\r\n");
    ASSERT_NE(std::string::npos, second_chance) << log;
    const size_t exit_at = log.find("Debug event :  \"EXIT_PROCESS_DEBUG_EVENT\"\r\n", second_chance);
    ASSERT_NE(std::string::npos, exit_at) << log;
    EXPECT_LT(exit_at, log.find(RESULTS_LINE));
    std::vector<QbReport> reports = Reports(log);
    ASSERT_EQ(1u, reports.size()) << log;
    EXPECT_GT(reports[0].hits_inside, 0);
}

// The exe's image is over a gigabyte: its record counts its hits in all, and the lists that need
// per-byte counts pass over it.
TEST(SamplingRun, AModuleTooLargeForCountersKeepsItsHitsAndCostsNoMore)
{
    CQbRun run;
    std::string log = Profile(&run, "smp_huge.exe", {}, TIMERS);
    EXPECT_EQ(1u, QbText_Count(log, "----- No per-byte counters for an image of 4411e000 bytes: only its hits in all are "
                             "counted. -----\r\n"))
        << log;
    std::vector<QbReport> reports = Reports(log);
    ASSERT_EQ(2u, reports.size()) << log;
    const QbReportModule* huge = ModuleNamed(reports[0], "smp_huge");
    ASSERT_TRUE(huge);
    EXPECT_GT(huge->hits, (uint64_t)reports[0].hits_inside / 2);
    for (const QbReportPoint& point : reports[0].points.entries)
        EXPECT_NE("smp_huge", point.module);
    for (const QbReportFunction& function : reports[0].functions.entries)
        EXPECT_NE("smp_huge", function.module);
    unsigned int bytes = 0, megabytes = 0;
    ASSERT_EQ(2, sscanf(log.c_str() + log.find(RESULTS_LINE) + strlen(RESULTS_LINE), "%x bytes (%u MB)", &bytes,
                        &megabytes));
    EXPECT_EQ(bytes / 1048576, megabytes);
    EXPECT_LT(megabytes, 1024u);
}

static const QbReportFunction* FunctionNamed(const QbReport& report, const std::string& name)
{
    for (const QbReportFunction& function : report.functions.entries)
        if (function.name == name)
            return &function;
    return nullptr;
}

// The second DLL lands where the first lay: it has a record of its own and its hits its own names.
// The first, loaded again 301 times from its file, takes back its record every time.
TEST(SamplingRun, EachDllIsCountedAsItselfAndOneLoadedAgainKeepsItsRecord)
{
    CQbRun run;
    std::string log = Profile(&run, "smp_twins.exe",
                              {"smp_twin_a.dll", "smp_twin_b.dll", "smp_twin_a.map", "smp_twin_b.map"},
                              " -use_timers 1 -delay 0.3 -working 8 -time_period__finishing 5");
    const std::vector<QbLogImage> images = QbReport_ParseImages(log);
    std::vector<uint32_t> bases;
    for (const QbLogImage& image : images)
        if (image.module_name == "smp_twin_a" || image.module_name == "smp_twin_b")
            bases.push_back(image.base);
    ASSERT_EQ(2u, bases.size()) << log;
    EXPECT_EQ(bases[0], bases[1]);
    EXPECT_EQ(301u, QbText_Count(log, RELOADED + std::string("\\??\\") + run.dir + "\\smp_twin_a.dll\" takes back its record. -----"));
    EXPECT_EQ(0u, QbText_Count(log, "'IMAGES_MAX' hit"));
    std::vector<QbReport> reports = Reports(log);
    ASSERT_EQ(2u, reports.size()) << log;
    const QbReportModule* a = ModuleNamed(reports[0], "smp_twin_a");
    const QbReportModule* b = ModuleNamed(reports[0], "smp_twin_b");
    ASSERT_TRUE(a && b) << log;
    EXPECT_GT(b->hits, 100u);
    EXPECT_GT(a->hits, 100u);
    const QbReportFunction* a_work = FunctionNamed(reports[0], "SmpTwinA_Work");
    const QbReportFunction* b_work = FunctionNamed(reports[0], "SmpTwinB_Work");
    ASSERT_TRUE(a_work && b_work) << log;
    EXPECT_EQ("smp_twin_a", a_work->module);
    EXPECT_EQ("smp_twin_b", b_work->module);
    EXPECT_LE(b_work->hits, b->hits);
    EXPECT_GT(b_work->hits, b->hits / 2);
}

// The DLL's broken map asks its question while the run registers; the 4 s it stays open are
// neither registering time nor the Registering period's.
TEST(SamplingRun, AQuestionLeftOpenWhileRegisteringIsNoRegisteringTime)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("smp_late.exe"));
    ASSERT_TRUE(run.CopyIn("smp_plug.dll"));
    std::string map = QbRun_ReadFile(QbRun_BinDir() + "\\smp_plug.map");
    ASSERT_TRUE(QbRun_WriteFile(run.dir + "\\smp_plug.map", map.substr(0, map.find(" entry point at"))));
    ASSERT_TRUE(run.Start("\"smp_late.exe\" -dir_proc_exe " + run.dir +
                          " -use_timers 1 -delay 0.3 -working 3 -time_period__finishing 5 -read_map_main_exe 0"));
    DWORD start = GetTickCount();
    DWORD asked_at = 0;
    QbMessageBox box;
    while (run.WaitBox(&box, RUN_TIMEOUT_MS)) {
        bool broken = box.text.find("Skip broken .map file ?") != std::string::npos;
        if (broken) {
            asked_at = GetTickCount();
            Sleep(4000);
        }
        ASSERT_TRUE(run.PressButton(box, broken ? "Yes" : "Yes to All"));
    }
    EXPECT_EQ(0u, run.WaitRest(start, RUN_TIMEOUT_MS));
    ASSERT_NE(0u, asked_at);
    std::string log = run.ReadLog();
    std::vector<QbReport> reports = Reports(log);
    ASSERT_FALSE(reports.empty()) << log;
    EXPECT_GE(reports[0].registering_time_ms, 3000);
    EXPECT_LT(reports[0].registering_time_ms, 3000 + 1000) << log;
    EXPECT_GT(reports[0].total_hits, reports[0].registering_time_ms / 20);
}

TEST(SamplingRun, ATargetThatIsNo32BitProgramIsRefused)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("smp_wide64.exe"));
    ASSERT_TRUE(run.Start("\"smp_wide64.exe\" -dir_proc_exe " + run.dir + TIMERS + NO_MAPS));
    EXPECT_EQ(0xFFFFFFFFu, run.Wait(RUN_TIMEOUT_MS));
    EXPECT_FALSE(run.timed_out);
    std::string log = run.ReadLog();
    const std::string refused = "----- \"" + run.dir +
                                "\\smp_wide64.exe\" is not a 32-bit x86 program; only 32-bit programs can be profiled. -----\r\n";
    EXPECT_NE(std::string::npos, log.find(refused)) << log;
    EXPECT_EQ(0u, QbText_Count(log, RESULTS_LINE));
    EXPECT_EQ(0u, QbText_Count(log, "Writing results."));
    const std::string finished = "\r\nFinished.\r\n";
    EXPECT_EQ(log.size() - finished.size(), log.rfind(finished)) << log;
}

// With names_without_maps, the DLLs whose maps are not read are named from their files and their
// exported functions: the target's own DLL, and a system DLL's computing function. Without the
// switch the report is as it always was: those modules unnamed, without functions.
TEST(SamplingRun, NamesWithoutMapsComeFromTheExportTablesWhenAskedFor)
{
    for (bool with_names : {true, false}) {
        SCOPED_TRACE(with_names ? "with names" : "without");
        CQbRun run;
        std::string switches = std::string(TIMERS) + " -read_map_main_exe 0 -read_map_loaded_dlls 0" +
                               (with_names ? " -names_without_maps 1" : "");
        std::string log = Profile(&run, "smp_names.exe", {"smp_exports.dll"}, switches);
        std::vector<QbReport> reports = Reports(log);
        ASSERT_FALSE(reports.empty()) << log;
        const QbReportFunction* own = FunctionNamed(reports[0], "SmpExports_First");
        const QbReportFunction* system = FunctionNamed(reports[0], "RtlComputeCrc32");
        EXPECT_EQ(with_names, QbText_Count(log, "exported functions read from the image. -----\r\n") > 0);
        if (!with_names) {
            EXPECT_FALSE(own || system);
            EXPECT_FALSE(ModuleNamed(reports[0], "smp_exports"));
            EXPECT_TRUE(reports[0].functions.nothing);
            continue;
        }
        ASSERT_TRUE(own && system) << log;
        EXPECT_EQ("smp_exports", own->module);
        EXPECT_EQ("<exports>", own->object);
        EXPECT_EQ("ntdll", system->module);
        EXPECT_EQ("<exports>", system->object);
        const QbReportModule* exports = ModuleNamed(reports[0], "smp_exports");
        ASSERT_TRUE(exports);
        EXPECT_GT(own->hits, exports->hits / 2);
    }
}

// A path of clr_tree's own file ("clr_a;clr_c") as its chain of frames in stacks.txt.
static std::string ClrChain(const std::string& path)
{
    std::string chain = "clr_tree!main";
    for (size_t begin = 0; begin <= path.size();) {
        size_t end = path.find(';', begin);
        end = end == std::string::npos ? path.size() : end;
        chain += ";clr_tree!" + path.substr(begin, end - begin);
        begin = end + 1;
    }
    return chain;
}

static QbStacks ClrStacks(const CQbRun& run)
{
    QbStacks stacks;
    std::string error;
    EXPECT_TRUE(QbReport_ParseStacks(QbRun_ReadFile(run.dir + "\\stacks.txt"), &stacks, &error)) << error;
    return stacks;
}

// The samples of one path of the call tree in stacks.txt, as a percentage of the paths' samples.
static std::map<std::string, double> PathShares(const QbStacks& stacks)
{
    std::map<std::string, int64_t> counts;
    int64_t total = 0;
    for (const ReportStacksStack& stack : stacks.stacks) {
        std::vector<std::string> frames = QbReport_StackFrames(stacks, stack);
        std::string line;
        for (const std::string& frame : frames)
            line += (line.empty() ? "" : ";") + frame;
        for (const char* path : {"clr_a;clr_c", "clr_b;clr_c", "clr_d"}) {
            const std::string chain = ClrChain(path);
            if (line.size() >= chain.size() && line.compare(line.size() - chain.size(), chain.size(), chain) == 0) {
                counts[chain] += (int64_t)stack.count;
                total += (int64_t)stack.count;
            }
        }
    }
    std::map<std::string, double> shares;
    for (const auto& path : counts)
        shares[path.first] = total ? 100.0 * (double)path.second / (double)total : 0;
    return shares;
}

// The frame that stacks.txt names for a caller line of the report.
static std::string CallerFrame(const QbReportCaller& caller)
{
    char offset[16];
    snprintf(offset, sizeof offset, "+0x%x", caller.offset);
    if (caller.kind == REPORTLOG_CALLER_FUNCTION)
        return caller.module + "!" + caller.name;
    return (caller.kind == REPORTLOG_CALLER_ADDRESS ? caller.module : "?") + "!" + offset;
}

// The samples in stacks.txt whose innermost frame is the function, by the frame that called it
// ("" where the stack ends at the function).
static std::map<std::string, uint64_t> CallersInStacks(const QbStacks& stacks, const std::string& function)
{
    std::map<std::string, uint64_t> callers;
    for (const ReportStacksStack& stack : stacks.stacks) {
        std::vector<std::string> frames = QbReport_StackFrames(stacks, stack);
        if (frames.back() == function)
            callers[frames.size() > 1 ? frames[frames.size() - 2] : ""] += stack.count;
    }
    return callers;
}

// clr_tree measures the share of its time in each path (main -> a -> c, main -> b -> c, main -> d);
// with callers asked for, stacks.txt holds those chains in the same shares within a few points,
// and the log's last report names c's callers a and b with the counts of stacks.txt. Without the
// switch there is no stacks.txt and no callers in the log.
TEST(SamplingRun, CallersGiveTheChainsOfTheSamplesInTheSharesTheTargetMeasures)
{
    CQbRun run;
    std::string log = Profile(&run, "clr_tree.exe", {"clr_tree.map"},
                              " -use_timers 1 -delay 0.3 -working 4 -time_period__finishing 5 -read_map_loaded_dlls 0 -callers 1");
    std::map<std::string, double> measured;
    for (const std::string& line : QbText_Lines(QbRun_ReadFile(run.dir + "\\clr-shares.txt"))) {
        char path[64];
        double share = 0;
        if (sscanf(line.c_str(), "%63s %lf", path, &share) == 2)
            measured[ClrChain(path)] = share;
    }
    ASSERT_EQ(3u, measured.size()) << QbRun_ReadFile(run.dir + "\\clr-shares.txt");
    QbStacks stacks = ClrStacks(run);
    std::map<std::string, double> sampled = PathShares(stacks);
    for (const auto& path : measured) {
        SCOPED_TRACE(path.first);
        EXPECT_NEAR(path.second, sampled[path.first], 5.0);
    }
    // stacks.txt is written with every report, so it is the last report's.
    std::vector<QbReport> reports = Reports(log);
    ASSERT_FALSE(reports.empty()) << log;
    const ReportLogCallers& callers = reports.back().callers;
    ASSERT_TRUE(callers.present) << log;
    EXPECT_EQ(callers.samples, (int64_t)stacks.Total()) << "stacks followed to their base: " << callers.reached_base;
    ASSERT_FALSE(callers.functions.empty());
    const ReportLogCallersOf& c = callers.functions[0];
    EXPECT_EQ("clr_tree", c.function.module);
    EXPECT_EQ("clr_c", c.function.name);
    EXPECT_EQ("(C)", c.function.type);
    ASSERT_GE(c.callers.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(REPORTLOG_CALLER_FUNCTION, c.callers[i].kind);
        EXPECT_EQ(i ? "clr_b" : "clr_a", c.callers[i].name);
        EXPECT_EQ("clr_tree.cpp", c.callers[i].object);
    }
    std::map<std::string, uint64_t> in_stacks = CallersInStacks(stacks, "clr_tree!clr_c");
    uint64_t in_log = 0, at_top = 0, all = 0;
    for (const auto& caller : in_stacks)
        at_top += caller.second;
    for (const QbReportCaller& caller : c.callers) {
        all += caller.count;
        if (caller.kind == REPORTLOG_CALLER_UNFOLLOWED)
            continue;
        in_log += caller.count;
        if (caller.kind == REPORTLOG_CALLER_OTHERS)
            continue;
        std::string frame = caller.kind == REPORTLOG_CALLER_NONE ? "" : CallerFrame(caller);
        EXPECT_EQ(in_stacks[frame], caller.count) << frame;
    }
    EXPECT_EQ(at_top, in_log) << "the callers, the other ones included, are c's samples at the top of a stack";
    EXPECT_EQ(c.function.hits, all) << "c's callers, those not found included, add up to its hits";

    CQbRun plain;
    std::string plain_log = Profile(&plain, "clr_tree.exe", {"clr_tree.map"},
                                    " -use_timers 1 -delay 0.3 -working 1 -time_period__finishing 5 -read_map_loaded_dlls 0");
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((plain.dir + "\\stacks.txt").c_str()));
    EXPECT_EQ(0u, QbText_Count(plain_log, "Callers of the most dragging functions :"));
    EXPECT_EQ(0u, QbText_Count(plain_log, "Stacks followed"));
}

// The shares a target wrote of its own time, one line "name 12.34" each, by name.
static std::map<std::string, double> OwnShares(const std::string& text)
{
    std::map<std::string, double> shares;
    for (const std::string& line : QbText_Lines(text)) {
        char name[64];
        double share = 0;
        if (sscanf(line.c_str(), "%63s %lf", name, &share) == 2)
            shares[name] = share;
    }
    return shares;
}

static uint64_t FunctionHits(const QbReport& report, const std::string& name)
{
    for (const QbReportFunction& function : report.functions.entries)
        if (function.name == name)
            return function.hits;
    return 0;
}

static double Percent(uint64_t part, int64_t whole)
{
    return whole > 0 ? 100.0 * (double)part / (double)whole : 0;
}

// smp_phases computes for 30 ms, waits in four writes of 4 MB with their flushes, and computes
// again for 30 ms. A read of a thread inside a write comes back only when the write is done, at
// its system call; it stands for the intervals the write took, so the time of the writes stays
// with them and does not land in the computation after them. Each phase's share of the samples
// is its share of the target's own clock within a point and a half.
TEST(SamplingRun, TheTimeOfBlockingWritesStaysWithThePhaseThatWaited)
{
    CQbRun run;
    // Eight seconds hold about a hundred rounds, so that the shares rest on enough late reads.
    std::string log = Profile(&run, "smp_phases.exe", {"smp_phases.map"},
                              " -use_timers 1 -delay 0.3 -working 8 -time_period__finishing 5 -read_map_loaded_dlls 0");
    std::map<std::string, double> own = OwnShares(QbRun_ReadFile(run.dir + "\\phases.txt"));
    ASSERT_EQ(3u, own.size()) << QbRun_ReadFile(run.dir + "\\phases.txt");
    std::vector<QbReport> reports = Reports(log);
    ASSERT_FALSE(reports.empty()) << log;
    const QbReport& report = reports.back();
    ASSERT_TRUE(report.has_reads) << log;
    const int64_t samples = report.hits_inside + report.hits_outside;
    const double a = Percent(FunctionHits(report, "smp_phase_a"), samples);
    const double b = Percent(FunctionHits(report, "smp_phase_b"), samples);
    SCOPED_TRACE("own clock: a " + std::to_string(own["a"]) + ", write " + std::to_string(own["write"]) + ", b " +
                 std::to_string(own["b"]) + "; late reads " + std::to_string(report.reads_late) + " for " +
                 std::to_string(report.reads_late_intervals) + " intervals");
    EXPECT_NEAR(own["a"], a, 1.5);
    EXPECT_NEAR(own["write"], 100.0 - a - b, 1.5);
    EXPECT_NEAR(own["b"], b, 1.5);
}

// smp_dozen runs twelve busy threads, thread i spending (i + 1) parts of 13 in a function of its
// own. Reading every thread at each tick takes longer than the asked interval, so the ticks come
// late and each read stands for the intervals since the tick before: each function's share among
// the twelve is its thread's share of the target's own clock within a point and a half, whatever
// rate the machine allowed. Where the machine allowed so few reads that three standard errors of a
// share exceed that (a machine of two cores, where every read waits for its thread's turn), the
// bound is three standard errors.
TEST(SamplingRun, TwelveBusyThreadsKeepTheirSharesWhateverTheRate)
{
    CQbRun run;
    std::string log = Profile(&run, "smp_dozen.exe", {"smp_dozen.map"},
                              " -use_timers 1 -delay 0.3 -working 6 -time_period__finishing 5 -read_map_loaded_dlls 0"
                              " -register_from_all_threads 1");
    std::map<std::string, double> own = OwnShares(QbRun_ReadFile(run.dir + "\\dozen.txt"));
    ASSERT_EQ(12u, own.size()) << QbRun_ReadFile(run.dir + "\\dozen.txt");
    std::vector<QbReport> reports = Reports(log);
    ASSERT_FALSE(reports.empty()) << log;
    const QbReport& report = reports.back();
    uint64_t twelve = 0;
    for (const auto& thread : own)
        twelve += FunctionHits(report, "smp_dozen_" + thread.first);
    // The reads that landed in the twelve functions, each counted once.
    const int64_t samples = report.hits_inside + report.hits_outside;
    const double reads = samples > 0 ? (double)twelve * (double)report.reads_taken / (double)samples : 0;
    SCOPED_TRACE("ticks " + std::to_string(report.ticks_taken) + " in " + std::to_string(report.registering_time_ms) +
                 " ms, reads " + std::to_string(report.reads_taken) + ", in the twelve functions " + std::to_string(reads));
    ASSERT_GT(reads, 0);
    for (const auto& thread : own) {
        SCOPED_TRACE(thread.first);
        const double p = thread.second / 100.0;
        const double bound = std::max(1.5, 300.0 * sqrt(p * (1 - p) / reads));
        EXPECT_NEAR(thread.second, Percent(FunctionHits(report, "smp_dozen_" + thread.first), (int64_t)twelve), bound);
    }
}
