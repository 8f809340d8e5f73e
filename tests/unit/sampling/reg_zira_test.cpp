// The debug event handler on events made by hand (the test program debugs nothing, so every
// continue fails and says so in the log), with real files, threads and modules of the test
// program behind them; one sampling tick over real threads; and writing results around the
// held main thread.
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "base/log_file.h"
#include "base/settings.h"
#include "base/target.h"
#include "sampling/reg_zira.h"
#include "symbols/nt_file.h"
#include "tests/support/qb_pe.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_files.h"
#include "tests/support/qb_settings.h"

// The ids are made up and belong to no process being debugged, so every continue fails. SetUp
// makes TARGET_ID the process being profiled; an event with CHILD_ID stands for a process it
// started.
static const DWORD TARGET_ID = 0x1234;
static const DWORD CHILD_ID = 0x5678;
// The handler returns false both when a continue fails and when it ends the run, so this text at
// the end of an event's log is how the tests tell the two apart.
static const char CONTINUE_FAILS[] = "----- Can't continue debug event for the process. -----\r\n\r\n";

// Writes a number as the handler's log does: eight lower-case hex digits with leading zeros, so
// 0x401234 becomes "00401234".
static std::string Hex8(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

static std::string OwnPath()
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, MAX_PATH);
    return path;
}

// A module handle is the address the module is loaded at. The tests hold addresses in 32 bits, so
// the program has to lie below 4 GB for the value to be whole.
static uint32_t OwnBase()
{
    return (uint32_t)(uintptr_t)GetModuleHandleA(NULL);
}

// Asks the system about the handle, which fails once the handle is closed. Handle values are given
// out again, so ask before anything else opens one.
static bool IsOpen(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}

// Everything but the code and the ids is zero, so a field that none of the makers below fills
// reaches the handler as a null handle, a null address or 0.
static DEBUG_EVENT Event(DWORD code, DWORD process_id = TARGET_ID, DWORD thread_id = 0)
{
    DEBUG_EVENT event = {};
    event.dwDebugEventCode = code;
    event.dwProcessId = process_id;
    event.dwThreadId = thread_id;
    return event;
}

// The file handle passes to the handler, which closes it; the callers only look afterwards whether
// it did.
static DEBUG_EVENT CreateProcessEvent(DWORD process_id, DWORD thread_id, HANDLE thread, HANDLE file, uint32_t base)
{
    DEBUG_EVENT event = Event(CREATE_PROCESS_DEBUG_EVENT, process_id, thread_id);
    event.u.CreateProcessInfo.hFile = file;
    event.u.CreateProcessInfo.hThread = thread;
    event.u.CreateProcessInfo.lpBaseOfImage = (void*)(uintptr_t)base;
    return event;
}

static DEBUG_EVENT CreateThreadEvent(DWORD thread_id, HANDLE thread, DWORD process_id = TARGET_ID)
{
    DEBUG_EVENT event = Event(CREATE_THREAD_DEBUG_EVENT, process_id, thread_id);
    event.u.CreateThread.hThread = thread;
    return event;
}

static DEBUG_EVENT LoadDllEvent(HANDLE file, uint32_t base, DWORD process_id = TARGET_ID)
{
    DEBUG_EVENT event = Event(LOAD_DLL_DEBUG_EVENT, process_id);
    event.u.LoadDll.hFile = file;
    event.u.LoadDll.lpBaseOfDll = (void*)(uintptr_t)base;
    return event;
}

// The default is a first-chance access violation, the kind that goes back to the process
// unhandled. A `first_chance` of 0 makes it the second chance.
static DEBUG_EVENT ExceptionEvent(uint32_t address, DWORD process_id = TARGET_ID,
                                  DWORD code = EXCEPTION_ACCESS_VIOLATION, DWORD first_chance = 1)
{
    DEBUG_EVENT event = Event(EXCEPTION_DEBUG_EVENT, process_id);
    event.u.Exception.ExceptionRecord.ExceptionCode = code;
    event.u.Exception.ExceptionRecord.ExceptionAddress = (void*)(uintptr_t)address;
    event.u.Exception.dwFirstChance = first_chance;
    return event;
}

static bool Deliver(const DEBUG_EVENT& event)
{
    return RegZira_DebugEvent(&event);
}

// The handler's tables as a fresh program has them, and the settings at their defaults.
class RegZira : public testing::Test {
protected:
    // Built anew with the fixture for each test, before SetUp runs, so the values SetUp and the
    // tests write to the settings come after it.
    CQbSettings settings;
    void SetUp() override
    {
        // A fixture object lives for one test only, so the flag is static: the lookups are done
        // once for the whole program.
        static bool looked_up = false;
        if (!looked_up) {
            NtQuery_Init();
            NtFile_Init();
            looked_up = true;
        }
        regdrag_process_id = TARGET_ID;
        // What the handler asks of the target process is thereby answered by the test program
        // itself, whose modules and threads the events describe.
        regdrag_process_handle = GetCurrentProcess();
        // Without maps no function names are known, which is why the exception tests expect "No
        // known function".
        settings_read_map_main_exe = 0;
        settings_read_map_loaded_dlls = 0;
        ResetTables();
    }
    void TearDown() override
    {
        ResetTables();
        // This has to follow ResetTables, which puts the standing clock in place again; the other
        // way round the test clock would outlive the test.
        regdrag_read_clock_us = saved_clock;
    }
    // The initializer runs when the fixture is built, before SetUp replaces the clock, so it holds
    // the real one.
    int64_t (*saved_clock)() = regdrag_read_clock_us;

    // Also called between the cases of a looping test, since SetUp runs only once per test. It
    // leaves the settings alone, so such a loop has to set again whatever its cases change.
    static void ResetTables()
    {
        for (int i = 0; i < regdrag_images_num; i++)
            delete regdrag_images[i];
        // The table owns its records. The count goes to 0 together with the deletes, so no lookup
        // walks over a deleted record.
        regdrag_images_num = 0;
        memset(regdrag_thread_ids, 0, sizeof regdrag_thread_ids);
        memset(regdrag_thread_handles, 0, sizeof regdrag_thread_handles);
        memset(regdrag_is_thread_cell_in_use, 0, sizeof regdrag_is_thread_cell_in_use);
        regdrag_threads_num = 0;
        regdrag_processes_num = 0;
        regdrag_exception_address = 0;
        regdrag_exception_repetitions = 0;
        regdrag_exception_events = 0;
        RegZira_ClearCounters();
        // Forgets when the last read was, so the first read of the next test or case counts once
        // and is not weighed against an earlier one.
        RegZira_StopWeights();
        // The warning is shown once per program run; without this a test that provoked it earlier
        // would leave nothing for the next one to see.
        regdrag_context_warning_shown = false;
        // A clock that stands still: every read comes in time, however long it took.
        reads_now_us = 0;
        regdrag_read_clock_us = ReadsNow;
    }

    // The clock hook is a plain function pointer, so the function and the time it returns are
    // static. Time passes only when a test adds to this value.
    static int64_t reads_now_us;
    static int64_t ReadsNow() { return reads_now_us; }

    // The target's process event for the test program itself, its main thread being `thread`.
    static void StartTarget(HANDLE thread = GetCurrentThread(), DWORD thread_id = GetCurrentThreadId())
    {
        // The handler closes this file while it takes the event, so it is not closed here.
        HANDLE file = QbFiles_Open(OwnPath());
        Deliver(CreateProcessEvent(TARGET_ID, thread_id, thread, file, OwnBase()));
    }

    // Returns only what this one event added to the log. The handler's own result goes to `result`
    // if the caller wants it.
    static std::string Handle(const DEBUG_EVENT& event, bool* result = nullptr)
    {
        size_t mark = QbLog_Mark();
        bool handled = Deliver(event);
        if (result)
            *result = handled;
        return QbLog_Since(mark);
    }
};

TEST_F(RegZira, LogsTheKindOfEveryEventAndContinuesItOrEndsTheRun)
{
    StartTarget();
    // The cases share one set of tables, so their order counts: thread 77 has to be created before
    // it exits, or the exit would log that it was not found, and the end of the process comes
    // last. Code 42 is no known event; it logs nothing and is still continued.
    const struct {
        DEBUG_EVENT event;
        const char* log;
        bool continued;  // the handler went on to continue the event (which fails here)
    } cases[] = {
        {CreateThreadEvent(77, GetCurrentThread()), "Debug event :  \"CREATE_THREAD_DEBUG_EVENT\"\r\n", true},
        {Event(EXIT_THREAD_DEBUG_EVENT, TARGET_ID, 77), "Debug event :  \"EXIT_THREAD_DEBUG_EVENT\"\r\n", true},
        {Event(UNLOAD_DLL_DEBUG_EVENT), "Debug event :  \"UNLOAD_DLL_DEBUG_EVENT\"\r\n", true},
        {Event(OUTPUT_DEBUG_STRING_EVENT), "Debug event :  \"OUTPUT_DEBUG_STRING_EVENT\"\r\n", true},
        {Event(RIP_EVENT), "Debug event :  \"RIP_EVENT\"\r\n", true},
        {Event(42), "", true},
        {Event(EXIT_PROCESS_DEBUG_EVENT), "Debug event :  \"EXIT_PROCESS_DEBUG_EVENT\"\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        // Starts as true, so that the false expected below can only come from the handler.
        bool result = true;
        std::string expected = std::string(c.log) + (c.continued ? CONTINUE_FAILS : "");
        EXPECT_EQ(expected, Handle(c.event, &result));
        EXPECT_FALSE(result);
    }
}

TEST_F(RegZira, ProcessEventGivesTheMainThreadCellZeroAndTheExeARecordAndClosesTheFile)
{
    HANDLE file = QbFiles_Open(OwnPath());
    std::string log = Handle(CreateProcessEvent(TARGET_ID, 99, GetCurrentThread(), file, OwnBase()));
    // A find at position 0 pins the text to the start of the log, while the rest of the path,
    // which depends on the machine, stays open.
    EXPECT_EQ(0u, log.find("Debug event :  \"CREATE_PROCESS_DEBUG_EVENT\"\r\n\"base of image\" is " + Hex8(OwnBase()) +
                           "\r\nexe filename is \""))
        << log;
    EXPECT_NE(std::string::npos, log.find("\\test_sampling.exe\"\r\nImage base " + Hex8(OwnBase()) + ", size ")) << log;
    EXPECT_FALSE(IsOpen(file));
    EXPECT_EQ(1, regdrag_processes_num);
    EXPECT_EQ(1, regdrag_threads_num);
    EXPECT_TRUE(regdrag_is_thread_cell_in_use[0]);
    EXPECT_EQ(99u, regdrag_thread_ids[0]);
    // The handle is kept just as the event gave it. GetCurrentThread returns the same constant on
    // each call, so the two can be compared.
    EXPECT_EQ(GetCurrentThread(), regdrag_thread_handles[0]);
    ASSERT_EQ(1, regdrag_images_num);
    EXPECT_TRUE(regdrag_images[0]->is_main_exe);
    EXPECT_EQ(OwnBase(), regdrag_images[0]->image_base);
}

// An unload event carries only the base address, so that is all the handler has for finding the
// record.
static DEBUG_EVENT UnloadDllEvent(uint32_t base)
{
    DEBUG_EVENT event = Event(UNLOAD_DLL_DEBUG_EVENT);
    event.u.UnloadDll.lpBaseOfDll = (void*)(uintptr_t)base;
    return event;
}

TEST_F(RegZira, DllEventAddsARecordThatItsUnloadLeavesInPlace)
{
    StartTarget();
    QbModule dll = QbFiles_LoadCopy("smp_lib.dll", "smp_evt.dll");
    HANDLE file = QbFiles_Open(dll.path);
    std::string log = Handle(LoadDllEvent(file, dll.base()));
    EXPECT_EQ(0u, log.find("Debug event :  \"LOAD_DLL_DEBUG_EVENT\"\r\n\"base of image\" is " + Hex8(dll.base()) +
                           "\r\ndll filename is \""))
        << log;
    EXPECT_FALSE(IsOpen(file));
    ASSERT_EQ(2, regdrag_images_num);
    CWatchImage* record = regdrag_images[1];
    EXPECT_FALSE(record->is_main_exe);
    EXPECT_EQ(dll.base(), record->image_base);
    // The exe took index 0 when the target started, so the first DLL has index 1.
    EXPECT_EQ(1, RegZira_FindImage(dll.base() + 0x1000));

    EXPECT_EQ("Debug event :  \"UNLOAD_DLL_DEBUG_EVENT\"\r\n" + std::string(CONTINUE_FAILS),
              Handle(UnloadDllEvent(dll.base())));
    // The unload only marks the record. It keeps its index and its counts for the results, but the
    // address lookup passes over it, so the same address now gives -1.
    EXPECT_EQ(2, regdrag_images_num);
    EXPECT_EQ(record, regdrag_images[1]);
    EXPECT_TRUE(record->is_unloaded);
    EXPECT_EQ(-1, RegZira_FindImage(dll.base() + 0x1000));
}

// The same file loaded again at its old place is the module it was; another module loaded where
// an unloaded one lay is a module of its own, and the old record keeps what it counted.
TEST_F(RegZira, ADllLoadedAgainTakesBackItsRecordAndAnotherGetsItsOwn)
{
    StartTarget();
    QbModule dll = QbFiles_LoadCopy("smp_lib.dll", "smp_again.dll");
    Handle(LoadDllEvent(QbFiles_Open(dll.path), dll.base()));
    ASSERT_EQ(2, regdrag_images_num);
    CWatchImage* record = regdrag_images[1];
    // One hit is counted before the first unload, so the checks below can tell a record taken
    // back, with its hit, from a new one that starts at 0.
    record->RegisterPoint(dll.base() + 0x1000);
    // Several rounds show that the unloaded mark is set and cleared each time and that reloading
    // does not use up the module table.
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        Handle(UnloadDllEvent(dll.base()));
        HANDLE file = QbFiles_Open(dll.path);
        std::string log = Handle(LoadDllEvent(file, dll.base()));
        EXPECT_NE(std::string::npos, log.find("\r\n----- Loaded again :  dll \"\\??\\" + dll.path +
                                              "\" takes back its record. -----\r\n"))
            << log;
        // That line is logged when a record is made for a module, as in the process event test.
        // Its absence shows that none was made here.
        EXPECT_EQ(std::string::npos, log.find("Image base"));
        EXPECT_FALSE(IsOpen(file));
        EXPECT_EQ(2, regdrag_images_num);
        EXPECT_FALSE(record->is_unloaded);
        EXPECT_EQ(1, RegZira_FindImage(dll.base() + 0x1000));
    }
    EXPECT_EQ(1u, record->hits_total);

    // Another build of the DLL: the same name and size, another time stamp.
    std::string other = QbRun_ReadFile(dll.path);
    // The file header follows the 4-byte signature, and the time stamp lies 4 bytes into it, after
    // the machine and the section count: nt_offset + 8 in all.
    const size_t stamp_at = QbPe_Locate(other).nt_offset + 4 + offsetof(IMAGE_FILE_HEADER, TimeDateStamp);
    // Changing the stamp by one is enough to make it another module, even though it is loaded at
    // the same base.
    QbPe_Put<uint32_t>(&other, stamp_at, QbPe_Get<uint32_t>(other, stamp_at) + 1);
    Handle(UnloadDllEvent(dll.base()));
    Handle(LoadDllEvent(QbFiles_Open(QbFiles_WriteTemp("smp_again_other.dll", other)), dll.base()));
    ASSERT_EQ(3, regdrag_images_num);
    EXPECT_TRUE(record->is_unloaded);
    EXPECT_EQ(1u, record->hits_total);
    // Records 1 and 2 now cover the same addresses. Record 1 is older but marked as unloaded, so
    // the lookup goes on to record 2.
    EXPECT_EQ(2, RegZira_FindImage(dll.base()));
}

TEST_F(RegZira, EndsTheRunWhenTheModuleTableIsFull)
{
    StartTarget();
    // Empty records fill the table up to its limit. The table owns them like real ones, so
    // TearDown deletes them.
    while (regdrag_images_num < IMAGES_MAX)
        regdrag_images[regdrag_images_num++] = new CWatchImage();
    HANDLE file = QbFiles_Open(QbFiles_BinPath("smp_lib.dll"));
    bool result = true;
    // The limit message comes straight after the base address, with no file name and no continue
    // text: the handler gives up before it names the module. It still has to close the file, as
    // checked below.
    EXPECT_EQ("Debug event :  \"LOAD_DLL_DEBUG_EVENT\"\r\n\"base of image\" is 10000000\r\n"
              "----- RegZira_DebugEvent  () :  'IMAGES_MAX' hit. -----\r\n\r\n",
              Handle(LoadDllEvent(file, 0x10000000), &result));
    EXPECT_FALSE(result);
    EXPECT_FALSE(IsOpen(file));
    EXPECT_EQ(IMAGES_MAX, regdrag_images_num);
}

TEST_F(RegZira, ExitProcessFreesCellZeroAndEndsTheRunWithoutContinuing)
{
    StartTarget();
    bool result = true;
    EXPECT_EQ("Debug event :  \"EXIT_PROCESS_DEBUG_EVENT\"\r\n", Handle(Event(EXIT_PROCESS_DEBUG_EVENT), &result));
    EXPECT_FALSE(result);
    EXPECT_EQ(0, regdrag_processes_num);
    EXPECT_FALSE(regdrag_is_thread_cell_in_use[0]);
    EXPECT_EQ(0u, regdrag_thread_ids[0]);
    EXPECT_EQ(NULL, regdrag_thread_handles[0]);
    // The count is of cells handed out so far, not of live threads, so the exit of the main thread
    // does not lower it.
    EXPECT_EQ(1, regdrag_threads_num);
}

// The threads of a run: ids from 100 on, each with a handle of its own number.
static HANDLE FakeHandle(int thread)
{
    return (HANDLE)(uintptr_t)(0x1000 + thread);
}

TEST_F(RegZira, NewThreadTakesTheNextCellOrWithReuseTheLowestFreedOne)
{
    const struct {
        uint8_t reusing;
        int cell_of_the_fifth;
    } cases[] = {{0, 4}, {1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reusing);
        // Each case needs an empty table, as the cells taken in the one before would shift the
        // numbers.
        ResetTables();
        settings_reusing_thread_pointers = c.reusing;
        StartTarget();
        // The main thread has cell 0, so threads 101, 102 and 103 get cells 1, 2 and 3. The exit
        // of 102 frees cell 2. Thread 105 then takes cell 4 without reuse, or cell 2 with it.
        for (int t = 1; t <= 3; t++)
            Handle(CreateThreadEvent(100 + t, FakeHandle(t)));
        Handle(Event(EXIT_THREAD_DEBUG_EVENT, TARGET_ID, 102));
        EXPECT_FALSE(regdrag_is_thread_cell_in_use[2]);
        EXPECT_EQ(0u, regdrag_thread_ids[2]);
        EXPECT_EQ(4, regdrag_threads_num);
        Handle(CreateThreadEvent(105, FakeHandle(5)));
        EXPECT_TRUE(regdrag_is_thread_cell_in_use[c.cell_of_the_fifth]);
        EXPECT_EQ(105u, regdrag_thread_ids[c.cell_of_the_fifth]);
        EXPECT_EQ(FakeHandle(5), regdrag_thread_handles[c.cell_of_the_fifth]);
        // Taking a freed cell leaves the count at 4; taking a new one raises it to 5.
        EXPECT_EQ(c.reusing ? 4 : 5, regdrag_threads_num);
        // Thread 103, in the cell after the freed one, has not been moved or overwritten.
        EXPECT_EQ(103u, regdrag_thread_ids[3]);
    }
}

// Without reuse the 256th thread of the run is the last one tracked, whatever exited before;
// with reuse a thread is turned away only while all 256 cells hold live threads.
TEST_F(RegZira, ThreadTableHoldsAtMost256Threads)
{
    const char skipped[] = "Debug event :  \"CREATE_THREAD_DEBUG_EVENT\"\r\n"
                           "----- CREATE_THREAD_DEBUG_EVENT :  THREADS_MAX (256) reached, skipping. -----\r\n";
    for (uint8_t reusing = 0; reusing <= 1; reusing++) {
        SCOPED_TRACE(reusing);
        ResetTables();
        settings_reusing_thread_pointers = reusing;
        StartTarget();
        // With the main thread in cell 0, these 255 threads take cells 1 to 255 and the table is
        // full.
        for (int t = 1; t < THREADS_MAX; t++)
            Handle(CreateThreadEvent(100 + t, FakeHandle(t)));
        EXPECT_EQ(THREADS_MAX, regdrag_threads_num);
        EXPECT_EQ(std::string(skipped) + CONTINUE_FAILS, Handle(CreateThreadEvent(900, FakeHandle(900))));
        // Thread 110 was made with t = 10 and so sits in cell 10, the one cell that is free when
        // thread 901 arrives.
        Handle(Event(EXIT_THREAD_DEBUG_EVENT, TARGET_ID, 110));
        std::string log = Handle(CreateThreadEvent(901, FakeHandle(901)));
        if (reusing) {
            EXPECT_EQ(std::string("Debug event :  \"CREATE_THREAD_DEBUG_EVENT\"\r\n") + CONTINUE_FAILS, log);
            EXPECT_EQ(901u, regdrag_thread_ids[10]);
        } else {
            EXPECT_EQ(std::string(skipped) + CONTINUE_FAILS, log);
            EXPECT_FALSE(regdrag_is_thread_cell_in_use[10]);
        }
        // The count stays at the limit both when a thread is skipped and when one takes over cell
        // 10.
        EXPECT_EQ(THREADS_MAX, regdrag_threads_num);
    }
}

// The exit is still continued after the message; an unknown id does not end the run. The id is
// logged in hex, so 0xabcd shows as 0000abcd.
TEST_F(RegZira, ExitOfAnUnknownThreadIsReported)
{
    StartTarget();
    EXPECT_EQ(std::string("Debug event :  \"EXIT_THREAD_DEBUG_EVENT\"\r\n"
                          "----- \"EXIT_THREAD_DEBUG_EVENT\" :  thread with id 0000abcd has not been found in array -----\r\n") +
                  CONTINUE_FAILS,
              Handle(Event(EXIT_THREAD_DEBUG_EVENT, TARGET_ID, 0xabcd)));
}

// A process the target started is not profiled: its events are logged and continued and leave
// every table as it was, and its image files are closed.
TEST_F(RegZira, EventsOfAChildProcessOnlyPassThrough)
{
    StartTarget();
    HANDLE child_exe = QbFiles_Open(QbFiles_BinPath("smp_busy.exe"));
    HANDLE child_dll = QbFiles_Open(QbFiles_BinPath("smp_lib.dll"));
    // Each log holds only the event's heading: no base address, no file name, and no complaint
    // that thread 301 is unknown, since a child's threads are never looked up. Unlike the
    // target's, the child's process exit is continued.
    const struct {
        DEBUG_EVENT event;
        const char* log;
    } cases[] = {
        {CreateProcessEvent(CHILD_ID, 300, FakeHandle(300), child_exe, 0x00400000),
         "Debug event :  \"CREATE_PROCESS_DEBUG_EVENT\"\r\n"},
        {CreateThreadEvent(301, FakeHandle(301), CHILD_ID), "Debug event :  \"CREATE_THREAD_DEBUG_EVENT\"\r\n"},
        {LoadDllEvent(child_dll, 0x10000000, CHILD_ID), "Debug event :  \"LOAD_DLL_DEBUG_EVENT\"\r\n"},
        {ExceptionEvent(0x7b012345, CHILD_ID), "----- Exception debug event at 7b012345. -----\r\n"},
        {Event(EXIT_THREAD_DEBUG_EVENT, CHILD_ID, 301), "Debug event :  \"EXIT_THREAD_DEBUG_EVENT\"\r\n"},
        {Event(EXIT_PROCESS_DEBUG_EVENT, CHILD_ID, 300), "Debug event :  \"EXIT_PROCESS_DEBUG_EVENT\"\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        EXPECT_EQ(std::string(c.log) + CONTINUE_FAILS, Handle(c.event));
    }
    EXPECT_FALSE(IsOpen(child_exe));
    EXPECT_FALSE(IsOpen(child_dll));
    // Had the child's process event been taken for the target's, it would have met the check that
    // no thread is there yet; had its exit been, cell 0 would now be free.
    EXPECT_EQ(1, regdrag_processes_num);
    EXPECT_EQ(1, regdrag_threads_num);
    EXPECT_TRUE(regdrag_is_thread_cell_in_use[0]);
    EXPECT_EQ(1, regdrag_images_num);
    EXPECT_EQ(0, regdrag_exception_events);
    EXPECT_EQ(0u, regdrag_exception_address);
}

// ---- exceptions

// Only the breakpoints the system raises for a debugger are passed over; every other exception
// goes back to the process unhandled, for its own handlers, and at its second chance to end it.
TEST(RegZiraExceptions, ContinueStatusFollowsTheCodeAndTheChance)
{
    const struct {
        DWORD code;
        DWORD first_chance;
        DWORD status;
    } cases[] = {
        {EXCEPTION_BREAKPOINT, 1, DBG_CONTINUE},
        {0x4000001F, 1, DBG_CONTINUE},  // the Windows-on-Windows breakpoint
        {EXCEPTION_BREAKPOINT, 0, DBG_EXCEPTION_NOT_HANDLED},
        {EXCEPTION_ACCESS_VIOLATION, 1, DBG_EXCEPTION_NOT_HANDLED},
        {EXCEPTION_ACCESS_VIOLATION, 0, DBG_EXCEPTION_NOT_HANDLED},
        {EXCEPTION_INT_DIVIDE_BY_ZERO, 1, DBG_EXCEPTION_NOT_HANDLED},
        {EXCEPTION_SINGLE_STEP, 1, DBG_EXCEPTION_NOT_HANDLED},
        {0xE06D7363, 1, DBG_EXCEPTION_NOT_HANDLED},  // a C++ throw of the Microsoft runtime
        {0x20474343, 1, DBG_EXCEPTION_NOT_HANDLED},  // a C++ throw of GCC's runtime
    };
    for (const auto& c : cases) {
        // The status depends on the exception record alone, so no target has to be started and the
        // address is of no account.
        DEBUG_EVENT event = ExceptionEvent(0x401000, TARGET_ID, c.code, c.first_chance);
        EXPECT_EQ(c.status, RegZira_ContinueStatus(&event.u.Exception)) << std::hex << c.code << " " << c.first_chance;
    }
}

// A second chance says that the target has not handled the exception; it counts as any other event.
TEST_F(RegZira, ASecondChanceIsLoggedAsUnhandled)
{
    StartTarget();
    const uint32_t inside = OwnBase() + 0x1010;
    Handle(ExceptionEvent(inside));
    std::string log = Handle(ExceptionEvent(inside, TARGET_ID, EXCEPTION_ACCESS_VIOLATION, 0));
    // The place was described at the first event. The second, at the same address, logs its
    // heading and the second-chance line but no module or function.
    EXPECT_EQ("----- Exception debug event at " + Hex8(inside) +
                  ". -----\r\n----- Second chance :  the target has not handled exception c0000005. -----\r\n" +
                  CONTINUE_FAILS,
              log);
    EXPECT_EQ(2, regdrag_exception_events);
    // Repetitions count the events at the present address, the first included, so two in a row
    // make 2.
    EXPECT_EQ(2, regdrag_exception_repetitions);
}

// One run of exceptions from a fresh table, with the three settings that can end it. 0 turns each
// of them off.
struct ExceptionCase {
    const char* name;
    int32_t events_max;
    int32_t break_inside;
    int32_t break_outside;
    std::vector<char> places;  // 'i' inside the test program, 'j' elsewhere inside, 'o' outside every record
    std::vector<std::string> expected;  // texts the log holds, in this order
    std::vector<std::string> absent;    // texts the log does not hold
    bool last_continued;                // the last event got as far as its continue
};

// Turns a place letter into an address. 'i' and 'j' lie in the same module 0x10 apart, so they are
// two places although both are inside.
static uint32_t ExceptionAddress(char place, uint32_t outside)
{
    if (place == 'i')
        return OwnBase() + 0x1010;
    if (place == 'j')
        return OwnBase() + 0x1020;
    return outside;
}

TEST_F(RegZira, ExceptionsAreSummarisedByPlaceAndEndTheRunByTheSettings)
{
    // A page of its own lies in no loaded module, so no record holds its address. It stays
    // reserved until all cases are done.
    void* memory = VirtualAlloc(NULL, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    const uint32_t outside = (uint32_t)(uintptr_t)memory;
    const std::string i = Hex8(ExceptionAddress('i', outside)), o = Hex8(outside);
    const std::string repeated_i = "Exceptions at " + i + " repetion count is 2.\r\n\r\n";
    const std::string limit_1 = "\"exception_events_max\" (00000001) reached\r\n\r\n";
    const std::string module_line = "module name is \"";
    const std::string function_line = "No known function at offset 00001010\r\n";
    // In the first case the repeat count of 'i' is logged only once 'o' arrives, after the heading
    // of 'o'. A place seen once gets no such line. Limits are logged in hex, so 100 shows as
    // 00000064.
    const ExceptionCase cases[] = {
        {"a repeated place is reported when another follows", 0, 0, 0, {'i', 'i', 'o'},
         {"----- Exception debug event at " + i + ". -----\r\n" + module_line, function_line + CONTINUE_FAILS +
          "----- Exception debug event at " + i + ". -----\r\n" + CONTINUE_FAILS +
          "----- Exception debug event at " + o + ". -----\r\n" + repeated_i + CONTINUE_FAILS},
         {}, true},
        {"a single exception has no repetition line", 0, 0, 0, {'i', 'o', 'j'}, {}, {"repetion"}, true},
        {"no limit at 0", 0, 0, 0, std::vector<char>(150, 'o'), {}, {"reached"}, true},
        {"limit 1 ends at the first, after its place", 1, 0, 0, {'i'}, {function_line + limit_1}, {CONTINUE_FAILS}, false},
        {"limit 100 ends at the hundredth", 100, 0, 0, std::vector<char>(100, 'o'),
         {"\"exception_events_max\" (00000064) reached\r\n\r\n"}, {}, false},
        {"limit 100 not yet at 99", 100, 0, 0, std::vector<char>(99, 'o'), {}, {"reached"}, true},
        {"breaking inside", 0, 1, 0, {'i'}, {function_line + "Breaking on exception inside process.\r\n\r\n"}, {}, false},
        {"breaking inside comes before the limit", 1, 1, 0, {'i'}, {"Breaking on exception inside process."}, {"reached"},
         false},
        {"breaking inside lets outside go", 0, 1, 0, {'o'}, {}, {"Breaking"}, true},
        {"breaking outside", 0, 0, 1, {'o'}, {"----- Exception debug event at " + o + ". -----\r\n"
                                              "Breaking on exception outside process.\r\n\r\n"}, {}, false},
        {"breaking outside lets inside go", 0, 0, 1, {'i'}, {}, {"Breaking"}, true},
        {"no breaking at a repeated place", 0, 0, 1, {'i', 'i'}, {}, {"Breaking"}, true},
    };
    for (const ExceptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetTables();
        StartTarget();
        // Every case writes all three settings, because ResetTables does not put them back and a
        // limit would otherwise carry over.
        settings_exception_events_max = c.events_max;
        settings_break_on_exception_inside_process = c.break_inside;
        settings_break_on_exception_outside_process = c.break_outside;
        size_t mark = QbLog_Mark();
        std::string last;
        for (char place : c.places)
            last = Handle(ExceptionEvent(ExceptionAddress(place, outside)));
        std::string log = QbLog_Since(mark);
        size_t at = 0;
        for (const std::string& text : c.expected) {
            // Each search starts where the last text was found, so the texts have to appear in the
            // listed order.
            at = log.find(text, at);
            ASSERT_NE(std::string::npos, at) << text << "\nin\n" << log;
        }
        for (const std::string& text : c.absent)
            EXPECT_EQ(std::string::npos, log.find(text)) << text;
        // Only the last event can end the run, so its log alone is searched for the continue text.
        EXPECT_EQ(c.last_continued, last.find(CONTINUE_FAILS) != std::string::npos) << last;
        // The event that ends the run is counted too: with a limit of 100 the count stands at 100,
        // not 99.
        EXPECT_EQ((int32_t)c.places.size(), regdrag_exception_events);
    }
    VirtualFree(memory, 0, MEM_RELEASE);
}

// ---- sampling

TEST_F(RegZira, RegistersTheThreadOfTheChosenCellOnly)
{
    CQbThread spinning;
    StartTarget(spinning.handle, spinning.id);
    const struct {
        int32_t cell;
        // Only cell 0 holds a thread. Cell 5 is empty and the others lie outside the 256 cells, so
        // they must be turned away before the table is indexed.
        int64_t inside;
    } cases[] = {{0, 1}, {5, 0}, {-1, 0}, {256, 0}, {300, 0}, {INT32_MAX, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        settings_register_from_thread_ix = c.cell;
        regdrag_hits_inside = regdrag_hits_outside = regdrag_total_hits = 0;
        RegZira_RegisterPoint();
        // The tick counts in the total even if there was no thread to read.
        EXPECT_EQ(1, regdrag_total_hits);
        EXPECT_EQ(c.inside, regdrag_hits_inside);
        EXPECT_EQ(0, regdrag_hits_outside);
    }
    // The record is not cleared between the cases, so 1 here means that the five ticks after the
    // first added nothing to it.
    EXPECT_EQ(1u, regdrag_images[0]->hits_total);
}

TEST_F(RegZira, RegistersEveryLiveThreadWhenAskedTo)
{
    CQbThread main_thread, worker;
    CQbThread sleeper(false);
    StartTarget(main_thread.handle, main_thread.id);
    Deliver(CreateThreadEvent(worker.id, worker.handle));
    Deliver(CreateThreadEvent(sleeper.id, sleeper.handle));
    settings_register_from_all_threads = 1;
    const int ticks = 10;
    for (int t = 0; t < ticks; t++) {
        // 1000 microseconds is one sampling interval, so each of these ticks is on time and counts
        // once.
        reads_now_us += 1000;
        RegZira_RegisterPoint();
    }
    // The total goes up per tick, the hits per thread: ten ticks over three threads give 10 in the
    // total, 20 inside for the two spinning threads and 10 outside for the sleeper.
    EXPECT_EQ(ticks, regdrag_total_hits);
    EXPECT_EQ(2 * ticks, regdrag_hits_inside);
    EXPECT_EQ(ticks, regdrag_hits_outside);
    EXPECT_EQ(2u * ticks, regdrag_images[0]->hits_total);
    // Every hit of the spinning threads lies in the one function they spin in.
    const uint32_t spin = (uint32_t)(uintptr_t)&QbThread_Spin - OwnBase();
    uint64_t in_spin = 0;
    for (uint32_t offset = spin; offset < spin + 64; offset++)
        in_spin += regdrag_images[0]->registration_array[offset];
    EXPECT_EQ(2u * ticks, in_spin);
    // A tick that came three intervals late counts every thread it read three times.
    reads_now_us += 3000;
    RegZira_RegisterPoint();
    // The weight is 3000 / 1000 = 3. The total becomes 10 + 3, inside 20 + 2 * 3 and outside 10 +
    // 3.
    EXPECT_EQ(ticks + 3, regdrag_total_hits);
    EXPECT_EQ(2 * ticks + 6, regdrag_hits_inside);
    EXPECT_EQ(ticks + 3, regdrag_hits_outside);
    // Reads are counted unweighted, one per thread and tick: 3 * 11 = 33. The last tick's three
    // reads were late by the count, and each stands for 3 intervals, which gives 9.
    EXPECT_EQ(3 * (ticks + 1), regdrag_reads_taken);
    EXPECT_EQ(3, regdrag_reads_late);
    EXPECT_EQ(9, regdrag_reads_late_intervals);
}

int64_t RegZira::reads_now_us = 0;

// The second tick's read ended 30 intervals after the first: its hit, where it found the thread,
// counts for all of them, and so does the tick in the total. After a stop the time between is
// none of the reads'.
TEST_F(RegZira, AReadThatCameLateStandsForTheIntervalsItMissedWhereItFoundTheThread)
{
    CQbThread spinning;
    StartTarget(spinning.handle, spinning.id);
    RegZira_RegisterPoint();
    reads_now_us += 30000;
    RegZira_RegisterPoint();
    reads_now_us += 1000;
    RegZira_RegisterPoint();
    // The 50 ms that follow would otherwise make the next read a late one. After the stop it
    // counts once, like a first read.
    RegZira_StopWeights();
    reads_now_us += 50000;
    RegZira_RegisterPoint();
    // The four ticks weigh 1, 30, 1 and 1, which makes 33. The ticks and reads themselves are
    // counted as 4, and only the second is late.
    EXPECT_EQ(33, regdrag_total_hits);
    EXPECT_EQ(33, regdrag_hits_inside);
    EXPECT_EQ(4, regdrag_ticks_taken);
    EXPECT_EQ(4, regdrag_reads_taken);
    EXPECT_EQ(1, regdrag_reads_late);
    EXPECT_EQ(30, regdrag_reads_late_intervals);
    const uint32_t spin = (uint32_t)(uintptr_t)&QbThread_Spin - OwnBase();
    uint64_t in_spin = 0;
    for (uint32_t offset = spin; offset < spin + 64; offset++)
        in_spin += regdrag_images[0]->registration_array[offset];
    EXPECT_EQ(33u, in_spin);
    EXPECT_EQ(33u, regdrag_images[0]->hits_total);
}

TEST_F(RegZira, WarnsOnceAboutAThreadWhoseContextCannotBeRead)
{
    // The fake handle is 0x1007 and the id 0x77, the two numbers the warning shows.
    StartTarget(FakeHandle(7), 0x77);
    size_t mark = QbLog_Mark();
    // Three reads fail in all, two called directly and one through a tick, and the log holds the
    // warning once.
    EXPECT_FALSE(RegZira_RegisterPoint_InThread(0));
    EXPECT_FALSE(RegZira_RegisterPoint_InThread(0));
    RegZira_RegisterPoint();
    EXPECT_EQ("\r\n----- Warning (only once showing) in 'RegZira_RegisterPoint_InThread ()' :  can't get thread context "
              "by thread handle 00001007 (id 00000077) -----\r\n\r\n",
              QbLog_Since(mark));
    // Only the tick adds to the total, not the direct calls. A failed read is neither a hit inside
    // nor one outside.
    EXPECT_EQ(1, regdrag_total_hits);
    EXPECT_EQ(0, regdrag_hits_inside + regdrag_hits_outside);
}

// Records are never removed, so ranges can meet or overlap: the oldest record wins.
TEST_F(RegZira, FindsTheFirstRecordThatHoldsAnAddress)
{
    // A range holds its start but not its end, so 0x2000 belongs to the second record. The third
    // range is wholly covered by the first two, so its index 2 is never found.
    const uint32_t ranges[][2] = {{0x1000, 0x2000}, {0x2000, 0x3000}, {0x1800, 0x2800}};
    for (const auto& range : ranges) {
        CWatchImage* record = new CWatchImage();
        record->image_base = range[0];
        record->image_end = range[1];
        regdrag_images[regdrag_images_num++] = record;
    }
    const struct {
        uint32_t address;
        int index;
    } cases[] = {{0x0fff, -1}, {0x1000, 0}, {0x1fff, 0}, {0x2000, 1}, {0x27ff, 1}, {0x2fff, 1}, {0x3000, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.index, RegZira_FindImage(c.address)) << std::hex << c.address;
}

// ---- writing results

static DWORD SuspendCount(HANDLE thread)
{
    DWORD count = SuspendThread(thread);
    ResumeThread(thread);
    return count;
}

TEST_F(RegZira, WritingResultsHoldsTheMainThreadAndLetsItGo)
{
    CQbThread main_thread;
    // No process event is delivered here, so the test sets the main thread handle and the process
    // count itself. The count tells the writer that there is a thread to hold.
    regdrag_main_thread_handle = main_thread.handle;
    regdrag_processes_num = 1;
    regdrag_exception_address = 0x401234;
    regdrag_exception_repetitions = 3;
    size_t mark = QbLog_Mark();
    EXPECT_TRUE(RegZira_WriteResults());
    std::string log = QbLog_Since(mark);
    EXPECT_EQ(0u, log.find("\r\nExceptions at 00401234 repetion count is 3.\r\n\r\n"
                           "Total memory allocated for registering :  "))
        << log;
    EXPECT_NE(std::string::npos, log.find("Writing results."));
    // Writing reports the pending repetitions and clears them, so the next exception or the next
    // write does not report them again.
    EXPECT_EQ(0, regdrag_exception_repetitions);
    // The thread is running again: the suspend made for the writing was matched by one resume.
    EXPECT_EQ(0u, SuspendCount(main_thread.handle));
}

TEST_F(RegZira, WritingResultsReportsAThreadThatCannotBeHeld)
{
    const char suspend_failed[] = "\r\n----- 'RegZira_WriteResults ()' :  The thread suspend is unsuccessful. -----\r\n\r\n";
    const char resume_failed[] = "\r\n----- 'RegZira_WriteResults ()' :  The thread resume is unsuccessful. -----\r\n\r\n";
    // A null handle makes both the suspend and the resume fail.
    regdrag_main_thread_handle = NULL;
    // With no process there is nothing to hold, so neither message may appear. With one, both do,
    // and the results are still written between them.
    for (int32_t processes = 0; processes <= 1; processes++) {
        SCOPED_TRACE(processes);
        regdrag_processes_num = processes;
        size_t mark = QbLog_Mark();
        RegZira_WriteResults();
        std::string log = QbLog_Since(mark);
        EXPECT_EQ(processes ? 0u : std::string::npos, log.find(std::string("\r\n") + suspend_failed)) << log;
        // Checks that the log ends with the resume message. `sizeof` counts the closing zero,
        // hence the - 1, and the size test comes first so that the subtraction cannot wrap below
        // 0.
        EXPECT_EQ(processes == 1, log.size() >= sizeof resume_failed &&
                                      log.compare(log.size() - (sizeof resume_failed - 1), std::string::npos,
                                                  resume_failed) == 0);
    }
}

// The handler serves one target process, whose process event comes first and once.
static void Probe_SecondProcessEvent(const char*)
{
    LogFile_Open();
    NtQuery_Init();
    regdrag_process_id = TARGET_ID;
    regdrag_process_handle = GetCurrentProcess();
    settings_read_map_main_exe = 0;
    // The first event puts the main thread in the table and makes the thread count 1; the second
    // then meets the assertion that the count is 0.
    for (int i = 0; i < 2; i++)
        Deliver(CreateProcessEvent(TARGET_ID, 1, GetCurrentThread(), NULL, 0));
}
// Building this object at program start ties the name to the function. The test below asks for the
// probe by the same name.
static CQbProbe probe_second_process_event("second_process_event", Probe_SecondProcessEvent);

TEST(RegZiraTarget, ASecondProcessEventOfTheTargetIsAnInternalError)
{
    // The expected text includes the assertion's position in the handler's source, so moving that
    // assertion means changing the number here.
    QbProbe_ExpectFatal("second_process_event", "",
                              "\nError: Assertion failed: ! regdrag_threads_num, file reg_zira, line 414");
}
