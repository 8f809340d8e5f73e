// A soak: the profiler registers a busy target with several threads, one of which comes and goes,
// for a long stretch, asked to write results at a fixed interval and to clear its counters at a
// longer one, through the hot keys as a user would. Every report must agree with itself and with
// the clears, and the profiler's private memory and handle count, read from outside, must stay
// flat once the run has settled. The quick run is short; the long one registers for ten minutes.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string>
#include <vector>

#include "tests/reliability/targets/rel_run.h"
#include "tests/support/qb_text.h"

#include <psapi.h>

struct SoakPlan {
    DWORD registering_ms;
    DWORD write_every_ms;
    DWORD clear_every_ms;  // a multiple of write_every_ms: the clear follows that write
    DWORD settled_after_ms;
};

// The profiler's own figures, read from outside after a report.
struct SoakSample {
    DWORD at_ms;  // since registering was asked for
    SIZE_T private_bytes;
    DWORD handles;
};

// What a report followed: the registering since the last clear, and, after a clear, how long ago
// (by this driver's clock) the clear was asked for when the report was seen.
struct SoakWrite {
    bool after_clear;
    DWORD since_clear_ms;
};

// Room for the noise of the platform's own allocations; a leak of one handle or a few hundred
// bytes per report, per clear or per thread of the target outgrows it within the run.
static const SIZE_T SOAK_PRIVATE_GROWTH_MAX = 1024 * 1024;
static const DWORD SOAK_HANDLE_GROWTH_MAX = 16;
static const DWORD SOAK_REPORT_WAIT_MS = 60000;
static const char SOAK_REPORT_END[] = "End of results.";
static const char SOAK_SWITCHES[] =
    " -write_pauses 0 -register_from_all_threads 1 -reusing_thread_pointers 1 -read_map_loaded_dlls 0";

// The commit charge, the process's private memory, which Windows reports both as PrivateUsage and
// as PagefileUsage; Wine 8 fills only the second, with the process's anonymous resident memory.
static SIZE_T Soak_PrivateBytes(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    return GetProcessMemoryInfo(process, &memory, sizeof memory) ? memory.PagefileUsage : 0;
}

// One entry of the system's handle list (information class 16).
struct SoakHandleEntry {
    ULONG process_id;
    BYTE object_type;
    BYTE flags;
    USHORT handle;
    void* object;
    ACCESS_MASK access;
};

typedef LONG(NTAPI* SoakQuerySystem)(ULONG information_class, void* buffer, ULONG length, ULONG* returned);
static const ULONG SOAK_SYSTEM_HANDLE_INFORMATION = 16;
static const LONG SOAK_INFO_LENGTH_MISMATCH = (LONG)0xC0000004;

// The process's entries in the system's handle list. GetProcessHandleCount would be the plain way,
// but Wine 8 answers it with 0; the list comes from the same tables on both.
static DWORD Soak_Handles(DWORD process_id)
{
    SoakQuerySystem query =
        (SoakQuerySystem)(void*)GetProcAddress(GetModuleHandleA("ntdll"), "NtQuerySystemInformation");
    std::vector<ULONG> buffer(1 << 16);
    LONG status = SOAK_INFO_LENGTH_MISMATCH;
    while (query && status == SOAK_INFO_LENGTH_MISMATCH && buffer.size() < (1u << 26)) {
        status = query(SOAK_SYSTEM_HANDLE_INFORMATION, buffer.data(), (ULONG)(buffer.size() * sizeof(ULONG)), NULL);
        if (status == SOAK_INFO_LENGTH_MISMATCH)
            buffer.resize(buffer.size() * 2);
    }
    if (status != 0)
        return 0;
    const ULONG count = buffer[0];
    const SoakHandleEntry* entries = reinterpret_cast<const SoakHandleEntry*>(&buffer[1]);
    const size_t room = (buffer.size() - 1) * sizeof(ULONG) / sizeof(SoakHandleEntry);
    DWORD handles = 0;
    for (ULONG i = 0; i < count && i < room; i++)
        handles += entries[i].process_id == process_id;
    return handles;
}

class CSoak {
public:
    CQbRun run;
    HWND indicator = nullptr;
    std::vector<SoakSample> samples;
    std::vector<SoakWrite> writes;

    bool Start()
    {
        if (!run.CopyIn("rel_busy.map") || !RelRun_Start(&run, "rel_busy.exe", "", SOAK_SWITCHES))
            return false;
        indicator = run.WaitWindow("IndicatorWndClass", RELRUN_TIMEOUT_MS);
        return indicator != nullptr;
    }

    // Presses the key and waits until the log holds one more report than before.
    bool PressForReport(char letter)
    {
        size_t before = QbText_Count(run.ReadLog(), SOAK_REPORT_END);
        run.PressHotKey(indicator, letter);
        DWORD start = GetTickCount();
        while (QbText_Count(run.ReadLog(), SOAK_REPORT_END) == before) {
            if (GetTickCount() - start > SOAK_REPORT_WAIT_MS)
                return false;
            Sleep(50);
        }
        return true;
    }

    void Sample(DWORD at_ms)
    {
        samples.push_back({at_ms, Soak_PrivateBytes(run.process.hProcess), Soak_Handles(run.process.dwProcessId)});
    }
};

static void Soak_WaitUntil(DWORD start, DWORD at_ms)
{
    DWORD now = GetTickCount() - start;
    if (now < at_ms)
        Sleep(at_ms - now);
}

static void Soak_Print(const std::vector<SoakSample>& samples)
{
    printf("after (s)  private bytes  handles\n");
    for (const SoakSample& sample : samples)
        printf("%9.1f  %13lu  %7lu\n", sample.at_ms / 1000.0, (unsigned long)sample.private_bytes,
               (unsigned long)sample.handles);
}

// Each report agrees with itself; between clears the counts only grow; a clear starts them again
// from zero, so the report after it counts no more registering than the time since the clear.
static void Soak_ExpectReports(const std::vector<QbReport>& reports, const std::vector<SoakWrite>& writes)
{
    for (size_t i = 0; i < writes.size() && i < reports.size(); i++) {
        SCOPED_TRACE("report " + std::to_string(i + 1));
        EXPECT_TRUE(reports[i].all_threads_notice);
        EXPECT_GT(reports[i].hits_inside, 0);
        if (i == 0)
            continue;
        if (!writes[i].after_clear) {
            EXPECT_GE(reports[i].total_hits, reports[i - 1].total_hits);
            EXPECT_GE(reports[i].registering_time_ms, reports[i - 1].registering_time_ms);
            continue;
        }
        EXPECT_LT(reports[i].total_hits, reports[i - 1].total_hits);
        EXPECT_LE((DWORD)reports[i].registering_time_ms, writes[i].since_clear_ms);
    }
}

// Once the run has settled, neither figure grows by more than the platform's noise.
static void Soak_ExpectFlat(const std::vector<SoakSample>& samples, DWORD settled_after_ms)
{
    const SoakSample* settled = nullptr;
    for (const SoakSample& sample : samples) {
        EXPECT_GT(sample.private_bytes, 0u) << "the private memory could not be read";
        EXPECT_GT(sample.handles, 0u) << "the handles could not be counted";
        if (sample.at_ms < settled_after_ms)
            continue;
        if (!settled)
            settled = &sample;
        EXPECT_LE(sample.private_bytes, settled->private_bytes + SOAK_PRIVATE_GROWTH_MAX) << sample.at_ms;
        EXPECT_LE(sample.handles, settled->handles + SOAK_HANDLE_GROWTH_MAX) << sample.at_ms;
    }
    EXPECT_TRUE(settled) << "no figures after the run settled";
}

static void Soak_Run(const SoakPlan& plan)
{
    CSoak soak;
    ASSERT_TRUE(soak.Start());
    soak.run.PressHotKey(soak.indicator, 'A');
    const DWORD start = GetTickCount();
    DWORD clear_asked = 0;
    bool cleared = false;
    for (DWORD at = plan.write_every_ms; at <= plan.registering_ms; at += plan.write_every_ms) {
        Soak_WaitUntil(start, at);
        ASSERT_TRUE(soak.PressForReport('W')) << at;
        soak.writes.push_back({cleared, GetTickCount() - clear_asked});
        soak.Sample(GetTickCount() - start);
        cleared = at % plan.clear_every_ms == 0;
        if (cleared) {
            clear_asked = GetTickCount();
            soak.run.PressHotKey(soak.indicator, 'T');
        }
    }
    ASSERT_TRUE(soak.PressForReport('Q'));
    QbRun_WriteFile(soak.run.dir + "\\stop.txt", "stop");
    soak.run.Wait(RELRUN_TIMEOUT_MS);
    Soak_Print(soak.samples);

    std::string log = soak.run.ReadLog();
    RelRun_ExpectCleanEnd(soak.run, log);
    std::vector<QbReport> reports = RelRun_Reports(log);
    // The writes, the one on entering Finishing, and the one after the target's exit.
    ASSERT_EQ(soak.writes.size() + 2, reports.size());
    Soak_ExpectReports(reports, soak.writes);
    Soak_ExpectFlat(soak.samples, plan.settled_after_ms);
}

TEST(Soak, WritesAndClearsWhileRegisteringKeepTheReportsTrueAndTheProfilerFlat)
{
    Soak_Run({30000, 3000, 15000, 10000});
}

// The long soak, run by the long reliability command only.
TEST(Soak, DISABLED_TenMinutesOfRegistering)
{
    Soak_Run({600000, 10000, 60000, 60000});
}
