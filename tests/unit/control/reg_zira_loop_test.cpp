// The registering loop's modes, timers and control flags, driven pass by pass through its seam:
// a clock that each wait moves on, a wait that a script answers with events or flags, and the
// indicator's texts as they are shown.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/log_file.h"
#include "base/settings.h"
#include "base/target.h"
#include "control/reg_zira_loop.h"
#include "sampling/reg_zira.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_files.h"
#include "tests/support/qb_text.h"
#include "tests/support/qb_settings.h"
#include "ui/IWThread.h"

// One pass as the seam saw it: the mode during its wait, the wait asked for, and the text shown
// before it, if any.
struct LoopPass {
    int32_t mode;
    DWORD wait_ms;
    std::string status;
};

struct LoopWorld {
    DWORD now = 5000;
    DWORD step_ms = 100;  // how long every wait takes; 0: as long as it was asked to
    DWORD stall_ms = 0;   // added once to the next wait, as a menu held open would
    int passes_max = 20000;
    std::vector<LoopPass> passes;
    std::string pending_status;
    // Called in the wait of every pass with its number: may set flags or settings, and answers
    // whether an event arrived.
    std::function<bool(int pass)> script;
    bool handler_result = true;
    DWORD handling_ms = 0;  // how long the handler of each event takes, as an open question would
    int events = 0;
    DEBUG_EVENT event = {};  // what every event that arrives holds
};

static LoopWorld* loop_world = nullptr;

static DWORD WINAPI Loop_Now()
{
    return loop_world->now;
}

static BOOL WINAPI Loop_Wait(LPDEBUG_EVENT event, DWORD milliseconds)
{
    LoopWorld* world = loop_world;
    world->passes.push_back({regdrag_mode, milliseconds, world->pending_status});
    world->pending_status.clear();
    world->now += (world->step_ms ? world->step_ms : milliseconds) + world->stall_ms;
    world->stall_ms = 0;
    int pass = (int)world->passes.size() - 1;
    if (pass >= world->passes_max)
        request_quit = true;
    bool arrived = world->script && world->script(pass);
    *event = world->event;
    return arrived;
}

static bool Loop_Event(const DEBUG_EVENT*)
{
    loop_world->events++;
    loop_world->now += loop_world->handling_ms;
    return loop_world->handler_result;
}

static void Loop_Show(int32_t, const char* text)
{
    loop_world->pending_status = text;
}

static std::string Status(const char* mode, const char* word, int number)
{
    char text[200];
    snprintf(text, sizeof text, "Mode :  %s\r\nTime %s :  %d                    ", mode, word, number);
    return text;
}

static const char RESULTS_LINE[] = "Total memory allocated for registering";

// The usual script: the start key at one pass, the quit key at a later one, and events at some.
static std::function<bool(int)> Keys(int register_pass, int quit_pass, std::vector<int> event_passes = {})
{
    return [=](int pass) {
        if (pass == register_pass)
            request_register = true;
        if (pass == quit_pass)
            request_quit = true;
        return std::find(event_passes.begin(), event_passes.end(), pass) != event_passes.end();
    };
}

static DWORD WINAPI Loop_EndAtOnce(void*)
{
    return 0;
}

class RegZiraLoop : public testing::Test {
protected:
    CQbSettings settings;  // the defaults, as every test of the program leaves them
    RegZiraLoopSeam saved_seam = regdrag_loop_seam;
    LoopWorld world;
    HANDLE ended_thread = NULL;

    void SetUp() override
    {
        loop_world = &world;
        regdrag_loop_seam = {Loop_Now, Loop_Wait, Loop_Event, Loop_Show};
        for (std::atomic<bool>* flag : {&request_quit, &request_register, &request_pause, &request_write,
                                        &request_finish, &request_clear, &iwthread_quit})
            *flag = false;
        request_stop = REGDRAG_STOP_NONE;
        regdrag_processes_num = 0;
        regdrag_images_num = 0;
        memset(regdrag_is_thread_cell_in_use, 0, sizeof regdrag_is_thread_cell_in_use);
        regdrag_main_thread_handle = GetCurrentThread();
    }
    void TearDown() override
    {
        regdrag_loop_seam = saved_seam;
        loop_world = nullptr;
        iwthread_quit = false;
        request_quit = false;
        if (ended_thread)
            CloseHandle(ended_thread);
    }

    // The main thread's handle of a thread that has already ended.
    HANDLE EndedThread()
    {
        ended_thread = CreateThread(NULL, 0, Loop_EndAtOnce, NULL, 0, NULL);
        WaitForSingleObject(ended_thread, 10000);
        return ended_thread;
    }

    bool Run(std::string* log = nullptr)
    {
        size_t mark = QbLog_Mark();
        bool result = RegZira_Loop();
        if (log)
            *log = QbLog_Since(mark);
        return result;
    }

    // The passes from the first in the mode to the first after it.
    std::vector<LoopPass> PassesIn(int32_t mode) const
    {
        std::vector<LoopPass> in;
        for (const LoopPass& pass : world.passes) {
            if (pass.mode == mode)
                in.push_back(pass);
            else if (!in.empty())
                break;
        }
        return in;
    }

    int FirstPassIn(int32_t mode) const
    {
        for (size_t i = 0; i < world.passes.size(); i++)
            if (world.passes[i].mode == mode)
                return (int)i;
        return -1;
    }

    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> shown;
        for (const LoopPass& pass : world.passes)
            if (!pass.status.empty())
                shown.push_back(pass.status);
        return shown;
    }
};

// A period of 20 s shows 20 only until the first pass that measured time, then 19 down to 0.
TEST_F(RegZiraLoop, CountdownShowsThePeriodThenEveryWholeSecondDownToZero)
{
    settings_use_timers = 1;
    settings_time_period__initializing = 20.0;
    settings_time_period__registering = 0.5;
    world.script = [this](int pass) {
        if (regdrag_mode == REGDRAG_MODE_REGISTERING)
            request_quit = true;
        return pass < 0;
    };
    EXPECT_TRUE(Run());
    std::vector<std::string> expected;
    for (int number = 20; number >= 0; number--)
        expected.push_back(Status("Pause", "remaind", number));
    expected.push_back(Status("Registering", "remaind", 0));
    EXPECT_EQ(expected, Statuses());
    // The first pass restarts the timer and measures nothing; the second measures 100 ms.
    EXPECT_EQ(Status("Pause", "remaind", 20), world.passes[0].status);
    EXPECT_EQ("", world.passes[1].status);
    EXPECT_EQ(Status("Pause", "remaind", 19), world.passes[2].status);
    // 200 steps of 100 ms leave the fixed-point remainder of 20 s above 0: one step more ends it.
    EXPECT_EQ(202, FirstPassIn(REGDRAG_MODE_REGISTERING));
}

TEST_F(RegZiraLoop, WithoutTimersPauseCountsUpUntilAKeyIsPressed)
{
    world.step_ms = 500;
    world.script = Keys(6, 10);
    EXPECT_TRUE(Run());
    const std::vector<std::string> expected = {Status("Pause", "elapsed", 0), Status("Pause", "elapsed", 1),
                                               Status("Pause", "elapsed", 2), Status("Registering", "elapsed", 0),
                                               Status("Registering", "elapsed", 1)};
    EXPECT_EQ(expected, Statuses());
    EXPECT_EQ(7, FirstPassIn(REGDRAG_MODE_REGISTERING));
}

TEST_F(RegZiraLoop, WaitIsTheModesSleepTimeInWholeMillisecondsAndAtLeastOne)
{
    const struct {
        double sleep_register;
        DWORD wait_ms;
    } cases[] = {{0, 1}, {0.0025, 2}, {0.001, 1}, {-3, 1}, {NAN, 1}, {0.02, 20}, {1e12, 0xFFFFFFFE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sleep_register);
        world = LoopWorld();
        world.step_ms = std::min<DWORD>(c.wait_ms, 100);  // on time: no wait is shortened
        settings_use_timers = 1;
        settings_time_period__initializing = 0;
        settings_sleep_time__register = c.sleep_register;
        world.script = Keys(-1, 5);
        EXPECT_TRUE(Run());
        EXPECT_EQ(100u, world.passes[0].wait_ms);
        std::vector<LoopPass> registering = PassesIn(REGDRAG_MODE_REGISTERING);
        ASSERT_EQ(5u, registering.size());
        for (const LoopPass& pass : registering)
            EXPECT_EQ(c.wait_ms, pass.wait_ms);
    }
}

// Waits that last longer than asked, as 1 ms waits do, are made up by the wait right after them;
// a long stall is made up for one interval at most, with no burst of ticks after it (the late
// read stands for what it missed instead).
TEST_F(RegZiraLoop, RegisteringWaitsFollowTheScheduleOfTheAskedRate)
{
    const struct {
        DWORD step_ms;
        DWORD stall_ms;
        std::vector<DWORD> waits;
    } cases[] = {
        {0, 0, {1, 1, 1, 1, 1, 1}},
        {3, 0, {1, 0, 0, 0, 0, 0}},
        {0, 1000, {1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step_ms << " " << c.stall_ms);
        world = LoopWorld();
        world.step_ms = c.step_ms;
        const int waits_num = (int)c.waits.size();
        const DWORD stall_ms = c.stall_ms;
        world.script = [waits_num, stall_ms](int pass) {
            if (pass == 0)
                request_register = true;
            if (pass == 1)
                loop_world->stall_ms = stall_ms;
            if (pass == waits_num)
                request_quit = true;
            return false;
        };
        EXPECT_TRUE(Run());
        std::vector<DWORD> waits;
        for (const LoopPass& pass : PassesIn(REGDRAG_MODE_REGISTERING))
            waits.push_back(pass.wait_ms);
        EXPECT_EQ(c.waits, waits);
    }
}

TEST_F(RegZiraLoop, SamplesOnEveryTimeOutInRegisteringAndSumsItsTime)
{
    world.step_ms = 7;
    world.script = Keys(2, 13, {8});
    regdrag_total_hits = 99;
    regdrag_registering_time_ms = 99;
    EXPECT_TRUE(Run());
    // Passes 3 to 13 are in Registering; the event of pass 8 takes no sample and its time is dropped,
    // and the first pass restarts the timer without measuring.
    EXPECT_EQ(10, regdrag_total_hits);
    EXPECT_EQ(9 * 7, regdrag_registering_time_ms);
}

TEST_F(RegZiraLoop, RegisteringTimeStopsAtItsLargestValue)
{
    world.step_ms = 0x7FFFFFF0;
    world.script = Keys(0, 4);
    EXPECT_TRUE(Run());
    EXPECT_EQ(INT32_MAX, regdrag_registering_time_ms);
}

// ---- control flags

enum LoopFlag { F_REGISTER = 1, F_PAUSE = 2, F_WRITE = 4, F_FINISH = 8, F_CLEAR = 16 };

struct FlagCase {
    const char* name;
    int32_t start_mode;
    int flags;
    uint8_t write_pauses;
    int32_t mode_after;
    uint8_t use_timers_after;
    bool restarted;
    bool results_written;
};

// The run starts with use_timers set and no Pause period, so it is in Registering with its timer
// running down from 20 s at once, or it stays in Pause when a pause request comes first.
TEST_F(RegZiraLoop, ControlFlagsMoveTheRunAndClearUseTimers)
{
    const int32_t P = REGDRAG_MODE_PAUSE, R = REGDRAG_MODE_REGISTERING, F = REGDRAG_MODE_FINISHING;
    const FlagCase cases[] = {
        {"register in Pause", P, F_REGISTER, 1, R, 0, true, false},
        {"register in Registering", R, F_REGISTER, 1, R, 1, false, false},
        {"pause in Registering", R, F_PAUSE, 1, P, 0, true, false},
        {"pause in Pause", P, F_PAUSE, 1, P, 1, false, false},
        {"write in Registering, pausing", R, F_WRITE, 1, P, 0, true, true},
        {"write in Registering, going on", R, F_WRITE, 0, R, 0, false, true},
        {"write in Pause, pausing again", P, F_WRITE, 1, P, 0, true, true},
        {"finish in Pause", P, F_FINISH, 1, F, 0, true, true},
        {"finish in Registering", R, F_FINISH, 1, F, 0, true, true},
        {"clear in Registering", R, F_CLEAR, 1, R, 0, false, false},
        {"register and pause: pause wins", P, F_REGISTER | F_PAUSE, 1, P, 0, true, false},
        {"pause and register from Registering: pause wins", R, F_REGISTER | F_PAUSE, 1, P, 0, true, false},
        {"register and finish: finish wins", P, F_REGISTER | F_FINISH, 1, F, 0, true, true},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        world = LoopWorld();
        world.step_ms = 10;
        settings_use_timers = 1;
        settings_write_pauses = c.write_pauses;
        settings_time_period__initializing = c.start_mode == REGDRAG_MODE_PAUSE ? 20.0 : 0.0;
        int32_t mode_after = 0;
        uint8_t use_timers_after = 0;
        world.script = [&](int pass) {
            if (pass == 10) {
                EXPECT_EQ(c.start_mode, regdrag_mode);
                request_register = (c.flags & F_REGISTER) != 0;
                request_pause = (c.flags & F_PAUSE) != 0;
                request_write = (c.flags & F_WRITE) != 0;
                request_finish = (c.flags & F_FINISH) != 0;
                request_clear = (c.flags & F_CLEAR) != 0;
            }
            if (pass == 12) {
                mode_after = regdrag_mode;
                use_timers_after = settings_use_timers;
                request_quit = true;
            }
            return false;
        };
        std::string log;
        EXPECT_TRUE(Run(&log));
        EXPECT_EQ(c.mode_after, mode_after);
        EXPECT_EQ(c.use_timers_after, use_timers_after);
        EXPECT_EQ(c.restarted, !world.passes[11].status.empty()) << world.passes[11].status;
        EXPECT_EQ(c.results_written ? 1u : 0u, QbText_Count(log, RESULTS_LINE));
        for (std::atomic<bool>* flag : {&request_register, &request_pause, &request_write, &request_finish, &request_clear})
            EXPECT_FALSE(*flag);
    }
}

TEST_F(RegZiraLoop, ClearZeroesEveryCounterAndLeavesModeAndTimeAlone)
{
    CWatchImage record;
    uint32_t counters[16] = {};
    record.image_base = 0x1000;
    record.image_end = 0x1010;
    record.registration_array = counters;
    record.registration_array_size = sizeof counters;
    regdrag_images[0] = &record;
    regdrag_images_num = 1;
    world.step_ms = 500;
    world.script = [&](int pass) {
        if (pass == 1)
            request_register = true;
        if (pass == 6) {
            record.RegisterPoint(0x1004);
            regdrag_hits_inside = 5;
            regdrag_hits_outside = 6;
            request_clear = true;
        }
        if (pass == 8)
            request_pause = true;
        if (pass == 9)
            request_quit = true;
        return false;
    };
    EXPECT_TRUE(Run());
    regdrag_images_num = 0;
    record.registration_array = nullptr;
    EXPECT_EQ(0u, counters[4]);
    EXPECT_EQ(0u, record.hits_total);
    // Two samples after the clear, and the time of those two passes (the second one measured at
    // the start of the pass after it, in Pause).
    EXPECT_EQ(0, regdrag_hits_inside + regdrag_hits_outside);
    EXPECT_EQ(2, regdrag_total_hits);
    EXPECT_EQ(2 * 500, regdrag_registering_time_ms);
    // The shown time goes on counting up through the clear.
    const std::vector<std::string> expected = {Status("Pause", "elapsed", 0), Status("Registering", "elapsed", 0),
                                               Status("Registering", "elapsed", 1), Status("Registering", "elapsed", 2),
                                               Status("Pause", "elapsed", 0)};
    EXPECT_EQ(expected, Statuses());
}

// Also in a pass that handled a debug event: a target whose events never pause cannot hold the
// run against the user's Quit.
TEST_F(RegZiraLoop, QuitEndsTheRunWithoutResults)
{
    const struct {
        std::atomic<bool>* flag;
        bool stays_set;
        bool event;
    } cases[] = {{&request_quit, false, false}, {&iwthread_quit, true, false},
                 {&request_quit, false, true},  {&iwthread_quit, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.flag == &request_quit ? "quit key" : "menu") + (c.event ? " with an event" : ""));
        world = LoopWorld();
        iwthread_quit = false;
        world.script = [&](int pass) {
            if (pass == 3)
                *c.flag = true;
            return c.event;
        };
        std::string log;
        EXPECT_TRUE(Run(&log));
        EXPECT_EQ(4u, world.passes.size());
        EXPECT_EQ(c.stays_set, c.flag->load());
        EXPECT_EQ(0u, QbText_Count(log, RESULTS_LINE));
    }
}

TEST_F(RegZiraLoop, FinishingLooksAtNoOtherRequestAndWaitsForTheMainThread)
{
    world.script = [](int pass) {
        if (pass == 1)
            request_finish = true;
        if (pass == 3) {
            request_register = true;
            request_clear = true;
        }
        return false;
    };
    std::string log;
    EXPECT_TRUE(Run(&log));
    EXPECT_TRUE(request_register);
    EXPECT_TRUE(request_clear);
    request_register = false;
    request_clear = false;
    // The pass that restarted the timer, then 51 passes of 100 ms: 50 leave the fixed-point
    // remainder of 5 s just above 0.
    EXPECT_EQ(52u, PassesIn(REGDRAG_MODE_FINISHING).size());
    EXPECT_EQ(Status("Finishing", "remaind", 5), PassesIn(REGDRAG_MODE_FINISHING)[0].status);
    EXPECT_EQ(1u, QbText_Count(log, RESULTS_LINE));
    EXPECT_EQ(1u, QbText_Count(log, "\r\n----- Did not got any process region information in debug events. -----\r\n\r\n"));
    const std::string timeout = "\r\n----- The main thread shutdown timeout hit. -----\r\n\r\n";
    EXPECT_EQ(log.size() - timeout.size(), log.rfind(timeout));
}

TEST_F(RegZiraLoop, FinishingEndsAsSoonAsTheMainThreadHasEnded)
{
    regdrag_main_thread_handle = EndedThread();
    world.script = [](int pass) {
        if (pass == 1)
            request_finish = true;
        return false;
    };
    std::string log;
    EXPECT_TRUE(Run(&log));
    EXPECT_EQ(1u, PassesIn(REGDRAG_MODE_FINISHING).size());
    EXPECT_EQ(1u, QbText_Count(log, RESULTS_LINE));
    EXPECT_EQ(0u, QbText_Count(log, "timeout"));
}

TEST_F(RegZiraLoop, TimersCarryTheRunThroughAllThreeModes)
{
    settings_use_timers = 1;
    settings_time_period__initializing = 0.5;
    settings_time_period__registering = 1.0;
    settings_time_period__finishing = 0.5;
    world.step_ms = 50;
    std::string log;
    EXPECT_TRUE(Run(&log));
    // Each mode has the pass that restarts its timer and then one measuring pass more than its
    // period divided by the step, since each step counts a little less than 50 ms.
    EXPECT_EQ(1u + 11, PassesIn(REGDRAG_MODE_PAUSE).size());
    EXPECT_EQ(1u + 21, PassesIn(REGDRAG_MODE_REGISTERING).size());
    EXPECT_EQ(1u + 11, PassesIn(REGDRAG_MODE_FINISHING).size());
    // Every sampling pass, the last one too, counts its 50 ms.
    EXPECT_EQ(22, regdrag_total_hits);
    EXPECT_EQ(22 * 50, regdrag_registering_time_ms);
    EXPECT_EQ(1u, QbText_Count(log, RESULTS_LINE));
    EXPECT_EQ(1u, QbText_Count(log, "The main thread shutdown timeout hit."));
}

// ---- debug events

TEST_F(RegZiraLoop, DebugEventsInPauseRestartItsCountdown)
{
    for (int32_t resets = 0; resets <= 1; resets++) {
        SCOPED_TRACE(resets);
        world = LoopWorld();
        settings_use_timers = 1;
        settings_time_period__initializing = 1.0;
        settings_events_resets_timer = resets;
        world.script = [](int pass) {
            if (regdrag_mode == REGDRAG_MODE_REGISTERING)
                request_quit = true;
            return pass == 3 || pass == 6;
        };
        EXPECT_TRUE(Run());
        EXPECT_EQ(2, world.events);
        EXPECT_EQ(resets ? 3u : 1u, QbText_Count(::testing::PrintToString(Statuses()), "Time remaind :  1 "));
        // Eleven measured passes of 100 ms end a period of 1 s; the time of a pass with an event
        // is not measured (the pass after it measures only what came after the event), except
        // that without resets the wait that the event cut short is Pause time all the same.
        EXPECT_EQ(resets ? 7 + 11 + 1 : 11 + 1, FirstPassIn(REGDRAG_MODE_REGISTERING));
    }
}

// A target whose events come faster than the Pause wait (a debug string every 50 ms) never lets a
// pass time out: with events_resets_timer 0 the period still ends when its time is over, with 1
// every event restarts it, and the restarts are counted for the line of a run without samples.
TEST_F(RegZiraLoop, EventsFasterThanTheWaitEndPauseOnlyWithoutResets)
{
    for (int32_t resets = 0; resets <= 1; resets++) {
        SCOPED_TRACE(resets);
        world = LoopWorld();
        world.step_ms = 50;
        world.passes_max = 200;
        settings_use_timers = 1;
        settings_time_period__initializing = 1.0;
        settings_events_resets_timer = resets;
        world.script = [](int) {
            if (regdrag_mode == REGDRAG_MODE_REGISTERING)
                request_quit = true;
            return regdrag_mode == REGDRAG_MODE_PAUSE;
        };
        EXPECT_TRUE(Run());
        EXPECT_EQ(resets ? -1 : 21, FirstPassIn(REGDRAG_MODE_REGISTERING));
        EXPECT_EQ(!resets, regdrag_loop_facts.registering_entered);
        EXPECT_EQ(resets ? 201 : 0, regdrag_loop_facts.pause_event_restarts);
    }
}

// Ctrl+C, Ctrl+Break and -stop end the run with its report, written once: entering Finishing
// wrote it already.
TEST_F(RegZiraLoop, AStopFromOutsideWritesTheResultsAndEnds)
{
    const struct {
        int source;
        bool finish_first;
        const char* line;
        size_t reports;
    } cases[] = {
        {REGDRAG_STOP_CTRL_C, false, "\r\n----- Stopped from outside (Ctrl+C). -----\r\n", 1},
        {REGDRAG_STOP_CTRL_BREAK, false, "\r\n----- Stopped from outside (Ctrl+Break). -----\r\n", 1},
        {REGDRAG_STOP_COMMAND, true, "\r\n----- Stopped from outside (quellbrook.exe -stop). -----\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        world = LoopWorld();
        int source = c.source;
        bool finish_first = c.finish_first;
        world.script = [source, finish_first](int pass) {
            if (pass == 1)
                request_register = true;
            if (pass == 3 && finish_first)
                request_finish = true;
            if (pass == 5)
                request_stop = source;
            return false;
        };
        std::string log;
        EXPECT_TRUE(Run(&log));
        EXPECT_EQ(6u, world.passes.size());
        EXPECT_EQ(1u, QbText_Count(log, c.line)) << log;
        EXPECT_EQ(c.reports, QbText_Count(log, RESULTS_LINE));
        EXPECT_EQ(c.source, regdrag_loop_facts.stop_source);
        EXPECT_EQ(REGDRAG_STOP_NONE, request_stop);
    }
}

// The target's own events tell its loader's end and its exit code; a child's do not.
TEST_F(RegZiraLoop, TheTargetsExitCodeIsLoggedAndKept)
{
    const DWORD TARGET = 0x1234;
    for (DWORD process : {TARGET, TARGET + 1}) {
        SCOPED_TRACE(process);
        world = LoopWorld();
        regdrag_process_id = TARGET;
        world.event.dwProcessId = process;
        world.script = [](int pass) {
            if (pass == 2)
                loop_world->event.dwDebugEventCode = EXCEPTION_DEBUG_EVENT;
            loop_world->event.u.Exception.ExceptionRecord.ExceptionCode = EXCEPTION_BREAKPOINT;
            if (pass == 4) {
                loop_world->event.dwDebugEventCode = EXIT_PROCESS_DEBUG_EVENT;
                loop_world->event.u.ExitProcess.dwExitCode = 0xC0000135;
                loop_world->handler_result = false;
            }
            if (pass == 8)
                request_quit = true;
            return pass == 2 || pass == 4;
        };
        std::string log;
        Run(&log);
        bool own = process == TARGET;
        EXPECT_EQ(own, regdrag_loop_facts.loader_done);
        EXPECT_EQ(own, regdrag_loop_facts.target_exited);
        EXPECT_EQ(own ? 0xC0000135u : 0u, regdrag_loop_facts.target_exit_code);
        EXPECT_EQ(own ? 1u : 0u,
                  QbText_Count(log, "----- The target exited with exit code -1073741515 (0xc0000135). -----\r\n"));
    }
    regdrag_process_id = 0;
}

TEST_F(RegZiraLoop, AnEventThatEndsTheRunHasTheResultsWritten)
{
    const int32_t modes[] = {REGDRAG_MODE_PAUSE, REGDRAG_MODE_REGISTERING, REGDRAG_MODE_FINISHING};
    for (int32_t mode : modes) {
        SCOPED_TRACE(mode);
        world = LoopWorld();
        world.handler_result = false;
        world.script = [mode](int pass) {
            if (pass == 1 && mode == REGDRAG_MODE_REGISTERING)
                request_register = true;
            if (pass == 1 && mode == REGDRAG_MODE_FINISHING)
                request_finish = true;
            return pass == 4;
        };
        std::string log;
        EXPECT_FALSE(Run(&log));
        EXPECT_EQ(5u, world.passes.size());
        EXPECT_EQ(mode, world.passes[4].mode);
        EXPECT_EQ(mode == REGDRAG_MODE_FINISHING ? 2u : 1u, QbText_Count(log, RESULTS_LINE));
    }
}

// Every wait ends with an event, so no time is measured and nothing is sampled, but the keys move
// the run all the same.
TEST_F(RegZiraLoop, KeysMoveTheRunWhileEveryPassBringsAnEvent)
{
    settings_write_pauses = 0;
    int32_t mode_at_write = 0;
    world.script = [&](int pass) {
        if (pass == 2)
            request_register = true;
        if (pass == 4) {
            mode_at_write = regdrag_mode;
            request_write = true;
        }
        if (pass == 6)
            request_finish = true;
        if (pass == 9)
            request_quit = true;
        return true;
    };
    std::string log;
    EXPECT_TRUE(Run(&log));
    EXPECT_EQ(REGDRAG_MODE_REGISTERING, mode_at_write);
    EXPECT_EQ(REGDRAG_MODE_FINISHING, world.passes[7].mode);
    EXPECT_EQ(10u, world.passes.size());
    EXPECT_EQ(10, world.events);
    EXPECT_EQ(2u, QbText_Count(log, RESULTS_LINE));
    EXPECT_EQ(0, regdrag_total_hits);
    EXPECT_EQ(0, regdrag_registering_time_ms);
}

// An event whose handling takes long (a map question left open for 30 s) is no registering time,
// nor does it shorten a timed Registering: only the passes that sampled count.
TEST_F(RegZiraLoop, TheTimeOfAnEventsHandlingIsNoRegisteringTime)
{
    settings_use_timers = 1;
    settings_time_period__initializing = 0.1;
    settings_time_period__registering = 1.0;
    world.step_ms = 10;
    world.handling_ms = 30000;
    world.script = [](int pass) { return regdrag_mode == REGDRAG_MODE_REGISTERING && pass % 10 == 0; };
    std::string log;
    EXPECT_TRUE(Run(&log));
    const std::vector<LoopPass> registering = PassesIn(REGDRAG_MODE_REGISTERING);
    int events = 0;
    for (size_t i = 0; i < registering.size(); i++)
        events += (FirstPassIn(REGDRAG_MODE_REGISTERING) + i) % 10 == 0;
    EXPECT_LT(5, events);
    EXPECT_EQ((int)registering.size() - events, regdrag_total_hits);
    // A second of 10 ms passes (each counts a little less than 10 ms on the timer, so it takes one
    // or two more): the time of the events' handling is in neither.
    EXPECT_LE(1000, regdrag_registering_time_ms);
    EXPECT_GE(1000 + 2 * 10, regdrag_registering_time_ms);
    EXPECT_EQ(1u, QbText_Count(log, RESULTS_LINE));
}

TEST_F(RegZiraLoop, WarnsOnceAboutEventsWhileRegistering)
{
    world.script = Keys(3, 9, {1, 5, 7});
    std::string log;
    EXPECT_TRUE(Run(&log));
    EXPECT_EQ(3, world.events);
    EXPECT_EQ(1u, QbText_Count(log, "Warning (once) :  got debug event, at the registering time.\r\n\r\n"));
}

static void Probe_WrongMode(const char*)
{
    LogFile_Open();
    static LoopWorld world;
    loop_world = &world;
    regdrag_loop_seam = {Loop_Now, Loop_Wait, Loop_Event, Loop_Show};
    world.script = [](int pass) {
        if (pass == 2)
            regdrag_mode = 7;
        return false;
    };
    RegZira_Loop();
}
static CQbProbe probe_wrong_mode("loop_wrong_mode", Probe_WrongMode);

TEST(RegZiraLoopMode, AModeOutsideTheThreeIsAnInternalError)
{
    QbProbe_ExpectFatal("loop_wrong_mode", "", "\nError: 'RegZira_Loop ()' :  wrong mode");
}

TEST(RegZiraLoopHotKeys, SixWindowsKeysSetTheSixFlags)
{
    RegZira_InitHotKeys();
    const struct {
        uint32_t key;
        std::atomic<bool>* flag;
    } expected[] = {{'I', &request_quit},  {'A', &request_register}, {'S', &request_pause},
                    {'W', &request_write}, {'Q', &request_finish},   {'T', &request_clear}};
    for (int i = 0; i < REGDRAG_HOTKEYS_MAX; i++) {
        EXPECT_EQ(8u, regdrag_hotkeys[i].modifiers);
        EXPECT_EQ(expected[i].key, regdrag_hotkeys[i].virtual_key);
        EXPECT_EQ(nullptr, regdrag_hotkeys[i].function);
        EXPECT_EQ(nullptr, regdrag_hotkeys[i].param);
        EXPECT_EQ(expected[i].flag, regdrag_hotkeys[i].bool_ptr);
    }
    EXPECT_EQ(regdrag_hotkeys, iwthread.hotkey_infos);
    EXPECT_EQ(REGDRAG_HOTKEYS_MAX, iwthread.hotkey_infos_num);
}

// The loop samples as a time-critical thread of a high-priority process, and gives both back when
// the run is over.
TEST_F(RegZiraLoop, RunsAtTheSamplersPriorityAndGivesItBack)
{
    const DWORD class_before = GetPriorityClass(GetCurrentProcess());
    const int thread_before = GetThreadPriority(GetCurrentThread());
    DWORD class_during = 0;
    int thread_during = 0;
    world.script = [&](int pass) {
        class_during = GetPriorityClass(GetCurrentProcess());
        thread_during = GetThreadPriority(GetCurrentThread());
        request_quit = true;
        return false;
    };
    EXPECT_TRUE(Run());
    EXPECT_EQ((DWORD)HIGH_PRIORITY_CLASS, class_during);
    EXPECT_EQ(THREAD_PRIORITY_TIME_CRITICAL, thread_during);
    EXPECT_EQ(class_before, GetPriorityClass(GetCurrentProcess()));
    EXPECT_EQ(thread_before, GetThreadPriority(GetCurrentThread()));
}
