// The registering loop (reg_zira_loop.h).
#include "control/reg_zira_loop.h"

#include <mmsystem.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/log_file.h"
#include "base/settings.h"
#include "base/target.h"
#include "sampling/reg_zira.h"
#include "sampling/stacks.h"
#include "ui/IWThread.h"
#include "ui/tray_icon.h"

// The mode timer is a fixed-point number of seconds with 32 fractional bits.
static const double REGZIRALOOP_FIXED_ONE = 4294967296.0;
static const int REGZIRALOOP_FIXED_SHIFT = 32;
// INFINITE is 0xFFFFFFFF: a wait stays just below it.
static const DWORD REGZIRALOOP_WAIT_MAX_MS = 0xFFFFFFFE;
static const int REGZIRALOOP_STATUS_MAX = 1000;
// The Registering waits follow the clock: the lateness that every pass has (the end of a 1 ms
// wait, the read itself) shortens the waits after it, and an early tick lengthens them, so that
// the ticks keep to the asked interval on average. What is made up stays within one interval: a
// longer stall (a read held by a blocking call, a menu held open) is not made up with a burst of
// ticks, which would land wherever the thread runs next; the read that came late stands for the
// intervals it missed instead (its weight).
static const int64_t REGZIRALOOP_BEHIND_MAX_INTERVALS = 1;
// The system timer ticks every 15.6 ms unless asked for 1 ms, which the sampling interval needs.
static const UINT REGZIRALOOP_TIMER_RESOLUTION_MS = 1;

int32_t regdrag_mode = REGDRAG_MODE_PAUSE;
std::atomic<bool> request_quit{false};
std::atomic<bool> request_register{false};
std::atomic<bool> request_pause{false};
std::atomic<bool> request_write{false};
std::atomic<bool> request_finish{false};
std::atomic<bool> request_clear{false};
hotkey_info regdrag_hotkeys[REGDRAG_HOTKEYS_MAX];
std::atomic<int> request_stop{REGDRAG_STOP_NONE};
RegZiraLoopFacts regdrag_loop_facts;

static void RegZiraLoop_ShowStatus(int32_t number, const char* text)
{
    TrayIcon_Update(0, number);
    iwthread.SetText(text);
}

RegZiraLoopSeam regdrag_loop_seam = {timeGetTime, WaitForDebugEvent, RegZira_DebugEvent, RegZiraLoop_ShowStatus};

void RegZira_InitHotKeys()
{
    static const uint32_t MOD_WIN_KEY = 8;
    static const uint32_t KEYS[REGDRAG_HOTKEYS_MAX] = {0x49, 0x41, 0x53, 0x57, 0x51, 0x54};  // I A S W Q T
    std::atomic<bool>* const flags[REGDRAG_HOTKEYS_MAX] = {&request_quit,  &request_register, &request_pause,
                                                            &request_write, &request_finish,   &request_clear};
    for (int i = 0; i < REGDRAG_HOTKEYS_MAX; i++)
        regdrag_hotkeys[i] = {MOD_WIN_KEY, KEYS[i], NULL, NULL, flags[i]};
    iwthread.SetHotKeys(regdrag_hotkeys, REGDRAG_HOTKEYS_MAX);
}

// ---- the timer resolution, raised for the run and given back on every way out of the program

static bool regzira_timer_raised = false;

static void RegZiraLoop_RestoreTimerResolution()
{
    if (regzira_timer_raised) {
        timeEndPeriod(REGZIRALOOP_TIMER_RESOLUTION_MS);
        regzira_timer_raised = false;
    }
}

// A fatal error ends the program through exit(), which runs this handler too.
static void RegZiraLoop_RaiseTimerResolution()
{
    static bool handler_set = false;
    if (!handler_set)
        handler_set = atexit(RegZiraLoop_RestoreTimerResolution) == 0;
    if (!regzira_timer_raised)
        regzira_timer_raised = timeBeginPeriod(REGZIRALOOP_TIMER_RESOLUTION_MS) == TIMERR_NOERROR;
}

// ---- one call of the loop

enum RegZiraLoopPass { REGZIRALOOP_PASS_GO_ON, REGZIRALOOP_PASS_END_TRUE, REGZIRALOOP_PASS_END_FALSE };

struct RegZiraLoopState {
    int64_t mode_timer;
    bool counting_down;
    bool restart_pending;
    int32_t shown_number;
    bool warned;
    DWORD now;
    DWORD previous;
    DWORD elapsed;
    int64_t behind;  // milliseconds the Registering ticks are behind their schedule (ahead: below 0)
    bool sampled;    // the pass before took a sample: its time, now measured, is registering time
    bool cut;        // the measure of the pass before was cut short, after an event or a report
};

static const char* RegZiraLoop_ModeName(int32_t mode, const char* fatal_text)
{
    switch (mode) {
    case REGDRAG_MODE_PAUSE:
        return "Pause";
    case REGDRAG_MODE_REGISTERING:
        return "Registering";
    case REGDRAG_MODE_FINISHING:
        return "Finishing";
    }
    FatalError("%s", fatal_text);
}

static double RegZiraLoop_ModePeriod(int32_t mode)
{
    RegZiraLoop_ModeName(mode, "'RegZira_Loop ()' :  wrong mode after mode switching");
    if (mode == REGDRAG_MODE_PAUSE)
        return settings_time_period__initializing;
    return mode == REGDRAG_MODE_REGISTERING ? settings_time_period__registering : settings_time_period__finishing;
}

// Periods come from the command line: one too large for the timer is the largest it holds, and
// one that is not a number is none.
static int64_t RegZiraLoop_SecondsToFixed(double seconds)
{
    double fixed = seconds * REGZIRALOOP_FIXED_ONE;
    if (isnan(fixed))
        return 0;
    if (fixed >= 9223372036854775807.0)
        return INT64_MAX;
    if (fixed <= -9223372036854775808.0)
        return INT64_MIN;
    return (int64_t)fixed;
}

// (elapsed * 2^32) / 1000, in two parts so that no elapsed time overflows 64 bits.
static int64_t RegZiraLoop_MillisecondsToFixed(DWORD elapsed)
{
    int64_t whole = (int64_t)(elapsed / 1000) << REGZIRALOOP_FIXED_SHIFT;
    return whole + ((int64_t)(elapsed % 1000) << REGZIRALOOP_FIXED_SHIFT) / 1000;
}

static void RegZiraLoop_Restart(RegZiraLoopState* state)
{
    double period = RegZiraLoop_ModePeriod(regdrag_mode);
    state->mode_timer = state->counting_down ? RegZiraLoop_SecondsToFixed(period) : 0;
    if (regdrag_mode == REGDRAG_MODE_FINISHING) {
        RegZira_WriteResults();
        if (regdrag_images_num == 0)
            LogFile_Printf("\n----- Did not got any process region information in debug events. -----\n\n");
    }
    if (regdrag_mode == REGDRAG_MODE_REGISTERING)
        regdrag_loop_facts.registering_entered = true;
    state->shown_number = -1;
    state->elapsed = 0;
    state->behind = 0;
    state->restart_pending = false;
    RegZira_StopWeights();
}

// The indicator and the tray icon are rebuilt only when the whole seconds change.
static void RegZiraLoop_UpdateStatus(RegZiraLoopState* state)
{
    int32_t number = (int32_t)(state->mode_timer / (int64_t)REGZIRALOOP_FIXED_ONE);
    if (number == state->shown_number)
        return;
    state->shown_number = number;
    const char* name = RegZiraLoop_ModeName(regdrag_mode, "'RegZira_Loop ()' :  wrong mode at printing in the window");
    char text[REGZIRALOOP_STATUS_MAX];
    snprintf(text, sizeof text, "Mode :  %s\r\nTime %s :  %d                    ", name,
             state->counting_down ? "remaind" : "elapsed", number);
    regdrag_loop_seam.show_status(number, text);
}

// The registering time keeps its largest value rather than wrapping after 24.8 days.
static void RegZiraLoop_AddRegisteringTime(DWORD elapsed)
{
    if (elapsed > (DWORD)(INT32_MAX - regdrag_registering_time_ms))
        regdrag_registering_time_ms = INT32_MAX;
    else
        regdrag_registering_time_ms += (int32_t)elapsed;
}

// A wait of 1 ms lasts longer than that (a scheduler tick, under Wine 0.1 to 0.2 ms more), and the
// context read adds to it: without this the ticks would come at well below the asked rate. The
// lateness of the pass just measured is taken into the wait that comes next, not one pass later,
// which would make the waits swing round the asked interval.
static void RegZiraLoop_FollowSchedule(RegZiraLoopState* state)
{
    int64_t interval = Settings_WaitMilliseconds(settings_sleep_time__register);
    int64_t limit = interval * REGZIRALOOP_BEHIND_MAX_INTERVALS;
    int64_t behind = state->behind + (int64_t)state->elapsed - interval;
    state->behind = behind > limit ? limit : behind < -limit ? -limit : behind;
}

static DWORD RegZiraLoop_ScheduledWait(const RegZiraLoopState* state, DWORD wait_ms)
{
    if (regdrag_mode != REGDRAG_MODE_REGISTERING)
        return wait_ms;
    int64_t scheduled = (int64_t)wait_ms - state->behind;
    return scheduled <= 0 ? 0 : scheduled >= REGZIRALOOP_WAIT_MAX_MS ? REGZIRALOOP_WAIT_MAX_MS : (DWORD)scheduled;
}

static RegZiraLoopPass RegZiraLoop_ModeStep(RegZiraLoopState* state)
{
    DWORD exit_code = STILL_ACTIVE;
    switch (regdrag_mode) {
    case REGDRAG_MODE_PAUSE:
        return REGZIRALOOP_PASS_GO_ON;
    case REGDRAG_MODE_REGISTERING:
        RegZira_RegisterPoint();
        state->sampled = true;
        return REGZIRALOOP_PASS_GO_ON;
    case REGDRAG_MODE_FINISHING:
        // A handle that cannot be asked leaves the thread counted as running until the period ends.
        GetExitCodeThread(regdrag_main_thread_handle, &exit_code);
        return exit_code == STILL_ACTIVE ? REGZIRALOOP_PASS_GO_ON : REGZIRALOOP_PASS_END_TRUE;
    }
    FatalError("'RegZira_Loop ()' :  wrong mode");
}

static RegZiraLoopPass RegZiraLoop_PeriodOver()
{
    switch (regdrag_mode) {
    case REGDRAG_MODE_PAUSE:
        regdrag_mode = REGDRAG_MODE_REGISTERING;
        return REGZIRALOOP_PASS_GO_ON;
    case REGDRAG_MODE_REGISTERING:
        regdrag_mode = REGDRAG_MODE_FINISHING;
        return REGZIRALOOP_PASS_GO_ON;
    case REGDRAG_MODE_FINISHING:
        LogFile_Printf("\n----- The main thread shutdown timeout hit. -----\n\n");
        return REGZIRALOOP_PASS_END_TRUE;
    }
    FatalError("'RegZira_Loop ()' :  wrong mode after timer issue");
}

// The mode timer counts the time of the pass before this one; a pass that handled an event
// measured only what came after the event.
static void RegZiraLoop_StepTimer(RegZiraLoopState* state)
{
    int64_t delta = RegZiraLoop_MillisecondsToFixed(state->elapsed);
    state->mode_timer += state->counting_down ? -delta : delta;
}

static RegZiraLoopPass RegZiraLoop_AdvanceTimer(RegZiraLoopState* state)
{
    RegZiraLoop_StepTimer(state);
    if (!state->counting_down || state->mode_timer > 0)
        return REGZIRALOOP_PASS_GO_ON;
    state->restart_pending = true;
    return RegZiraLoop_PeriodOver();
}

// exchange() tests and resets in one step, so a key pressed meanwhile is not lost.
static bool RegZiraLoop_Take(std::atomic<bool>* flag)
{
    return flag->exchange(false);
}

static void RegZiraLoop_SwitchMode(RegZiraLoopState* state, int32_t mode)
{
    regdrag_mode = mode;
    state->restart_pending = true;
    settings_use_timers = 0;
}

static void RegZiraLoop_ClearCounters(RegZiraLoopState* state)
{
    state->sampled = false;
    for (int i = 0; i < regdrag_images_num; i++)
        regdrag_images[i]->Clear();
    Stacks_Clear();
    RegZira_ClearCounters();
    regdrag_registering_time_ms = 0;
}

// Ends the measure of the pass so far: a sampling pass's time up to here is registering time,
// and what follows (an event's handling, a question left open, a report) is left out of the next
// pass's measure.
static void RegZiraLoop_CloseMeasure(RegZiraLoopState* state)
{
    DWORD now = regdrag_loop_seam.now_ms();
    if (state->sampled)
        RegZiraLoop_AddRegisteringTime(now - state->now);
    state->sampled = false;
    state->cut = true;
    state->now = now;
    // The reads after this one stand for the time from here on.
    RegZira_StopWeights();
}

// Several requests of one pass are carried out in this order, so the later one wins.
static void RegZiraLoop_ModeRequests(RegZiraLoopState* state)
{
    if (RegZiraLoop_Take(&request_register) && regdrag_mode != REGDRAG_MODE_REGISTERING)
        RegZiraLoop_SwitchMode(state, REGDRAG_MODE_REGISTERING);
    if (RegZiraLoop_Take(&request_pause) && regdrag_mode != REGDRAG_MODE_PAUSE)
        RegZiraLoop_SwitchMode(state, REGDRAG_MODE_PAUSE);
    if (RegZiraLoop_Take(&request_write)) {
        RegZiraLoop_CloseMeasure(state);
        RegZira_WriteResults();
        RegZiraLoop_CloseMeasure(state);
        if (settings_write_pauses)
            RegZiraLoop_SwitchMode(state, REGDRAG_MODE_PAUSE);
        settings_use_timers = 0;
    }
    if (RegZiraLoop_Take(&request_finish))
        RegZiraLoop_SwitchMode(state, REGDRAG_MODE_FINISHING);
    if (RegZiraLoop_Take(&request_clear)) {
        RegZiraLoop_ClearCounters(state);
        settings_use_timers = 0;
    }
}

// A stop from outside keeps the report: it is written now, unless entering Finishing wrote it.
static RegZiraLoopPass RegZiraLoop_OutsideStop(RegZiraLoopState* state, int source)
{
    static const char* const SOURCES[] = {"", "Ctrl+C", "Ctrl+Break", "quellbrook.exe -stop"};
    regdrag_loop_facts.stop_source = source;
    LogFile_Printf("\n----- Stopped from outside (%s). -----\n", SOURCES[source]);
    if (regdrag_mode != REGDRAG_MODE_FINISHING) {
        RegZiraLoop_CloseMeasure(state);
        RegZira_WriteResults();
    }
    return REGZIRALOOP_PASS_END_TRUE;
}

static RegZiraLoopPass RegZiraLoop_ControlFlags(RegZiraLoopState* state)
{
    if (RegZiraLoop_Take(&request_quit)) {
        iwthread.Stop();
        return REGZIRALOOP_PASS_END_TRUE;
    }
    if (iwthread_quit)
        return REGZIRALOOP_PASS_END_TRUE;
    int stop = request_stop.exchange(REGDRAG_STOP_NONE);
    if (stop > REGDRAG_STOP_NONE && stop <= REGDRAG_STOP_COMMAND)
        return RegZiraLoop_OutsideStop(state, stop);
    // Finishing only waits for the target: the other requests wait for a later run.
    if (regdrag_mode != REGDRAG_MODE_FINISHING)
        RegZiraLoop_ModeRequests(state);
    return REGZIRALOOP_PASS_GO_ON;
}

// The target's loader breakpoint (its own code runs from there on) and its exit code, which the
// log gives at its exit and the program passes on.
static void RegZiraLoop_NoteEvent(const DEBUG_EVENT* event)
{
    if (event->dwProcessId != regdrag_process_id)
        return;
    if (event->dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
        event->u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT)
        regdrag_loop_facts.loader_done = true;
    if (event->dwDebugEventCode != EXIT_PROCESS_DEBUG_EVENT)
        return;
    DWORD code = event->u.ExitProcess.dwExitCode;
    regdrag_loop_facts.target_exited = true;
    regdrag_loop_facts.target_exit_code = code;
    LogFile_Printf("----- The target exited with exit code %d (0x%08x). -----\n", (int)code, (unsigned)code);
}

// With events_resets_timer 0 an event does not restart Pause, and the period ends when its time is
// over: the wait that the event cut short counts as Pause time, and the period may end at the
// event. A target whose debug events come faster than the Pause wait (a debug string every 80 ms)
// would otherwise never let a pass time out, and so never leave Pause.
static void RegZiraLoop_PauseAtEvent(RegZiraLoopState* state, DWORD waited)
{
    if (regdrag_mode != REGDRAG_MODE_PAUSE)
        return;
    if (settings_events_resets_timer) {
        state->restart_pending = true;
        regdrag_loop_facts.pause_event_restarts += state->counting_down;
        return;
    }
    if (!state->counting_down)
        return;
    state->mode_timer -= RegZiraLoop_MillisecondsToFixed(waited);
    if (state->mode_timer <= 0) {
        regdrag_mode = REGDRAG_MODE_REGISTERING;
        state->restart_pending = true;
    }
}

// The time an event's pass spent waiting and handling it is no mode's; the pass before it, whose
// time this pass measured, still counts, though the end of a period waits for a pass that timed
// out (Pause's too, unless events do not restart it: RegZiraLoop_PauseAtEvent). The control flags are looked at all the same: a target whose events never pause (a stream
// of debug strings, threads started back to back) would otherwise leave the run deaf to every key
// and to Quit until it ends.
static RegZiraLoopPass RegZiraLoop_EventPass(RegZiraLoopState* state, const DEBUG_EVENT* event)
{
    if (regdrag_mode == REGDRAG_MODE_REGISTERING && !state->warned) {
        LogFile_Printf("Warning (once) :  got debug event, at the registering time.\n\n");
        state->warned = true;
    }
    bool go_on = regdrag_loop_seam.debug_event(event);
    RegZiraLoop_NoteEvent(event);
    if (!go_on) {
        if (!regdrag_target_refused)
            RegZira_WriteResults();
        return REGZIRALOOP_PASS_END_FALSE;
    }
    DWORD pass_start = state->now;
    RegZiraLoop_CloseMeasure(state);
    RegZiraLoop_StepTimer(state);
    RegZiraLoop_PauseAtEvent(state, state->now - pass_start);
    return RegZiraLoop_ControlFlags(state);
}

static RegZiraLoopPass RegZiraLoop_TimeOutPass(RegZiraLoopState* state)
{
    RegZiraLoopPass pass = RegZiraLoop_ModeStep(state);
    if (pass == REGZIRALOOP_PASS_GO_ON)
        pass = RegZiraLoop_AdvanceTimer(state);
    if (pass == REGZIRALOOP_PASS_GO_ON)
        pass = RegZiraLoop_ControlFlags(state);
    return pass;
}

// The time of a pass is measured at the start of the next one: the registering time sums the
// passes that took a sample, whatever mode the run has gone on to since.
static RegZiraLoopPass RegZiraLoop_Pass(RegZiraLoopState* state)
{
    state->previous = state->now;
    double wait = regdrag_mode == REGDRAG_MODE_REGISTERING ? settings_sleep_time__register : settings_sleep_time__wait;
    state->now = regdrag_loop_seam.now_ms();
    DWORD pass_ms = state->now - state->previous;
    // Only a whole sampling pass, neither cut short nor followed by a restart, tells the schedule
    // how long a pass takes.
    bool follow = state->sampled && !state->restart_pending && !state->cut;
    if (state->sampled)
        RegZiraLoop_AddRegisteringTime(pass_ms);
    state->sampled = false;
    state->counting_down = settings_use_timers || regdrag_mode == REGDRAG_MODE_FINISHING;
    state->cut = false;
    if (state->restart_pending)
        RegZiraLoop_Restart(state);
    else
        state->elapsed = pass_ms;
    if (follow)
        RegZiraLoop_FollowSchedule(state);
    RegZiraLoop_UpdateStatus(state);
    DEBUG_EVENT event;
    // A wait that fails for another reason than its time-out counts as a time-out.
    if (regdrag_loop_seam.wait_event(&event, RegZiraLoop_ScheduledWait(state, Settings_WaitMilliseconds(wait))))
        return RegZiraLoop_EventPass(state, &event);
    return RegZiraLoop_TimeOutPass(state);
}

static bool RegZiraLoop_Run()
{
    RegZira_ClearCounters();
    regdrag_registering_time_ms = 0;
    regdrag_mode = REGDRAG_MODE_PAUSE;
    RegZiraLoopState state = {};
    state.restart_pending = true;
    regdrag_loop_facts = RegZiraLoopFacts();
    regdrag_loop_facts.start_ms = regdrag_loop_seam.now_ms();
    for (;;) {
        RegZiraLoopPass pass = RegZiraLoop_Pass(&state);
        if (pass != REGZIRALOOP_PASS_GO_ON) {
            regdrag_loop_facts.end_ms = regdrag_loop_seam.now_ms();
            return pass == REGZIRALOOP_PASS_END_TRUE;
        }
    }
}

// ---- the sampler's priority, for the run

// A tick that waits for the scheduler comes late: when the target's busy threads outnumber the
// processors, a loop of normal priority gets its turn only now and then. Samplers run their loop
// as a time-critical thread of a high-priority process; it waits most of its time, so the target
// loses no more to it than the reads themselves. The target was started before and keeps the
// normal class it was given. (Wine 8 keeps every thread at the same Unix niceness whatever it is
// asked: there the profiler and wineserver are given a higher priority from outside, see the
// user guide.)
struct RegZiraLoopPriority {
    DWORD process_class;
    int thread_priority;
};

static RegZiraLoopPriority RegZiraLoop_RaisePriority()
{
    RegZiraLoopPriority before = {GetPriorityClass(GetCurrentProcess()), GetThreadPriority(GetCurrentThread())};
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    return before;
}

static void RegZiraLoop_RestorePriority(const RegZiraLoopPriority& before)
{
    if (before.process_class)
        SetPriorityClass(GetCurrentProcess(), before.process_class);
    if (before.thread_priority != THREAD_PRIORITY_ERROR_RETURN)
        SetThreadPriority(GetCurrentThread(), before.thread_priority);
}

bool RegZira_Loop()
{
    RegZiraLoop_RaiseTimerResolution();
    RegZiraLoopPriority before = RegZiraLoop_RaisePriority();
    bool result = RegZiraLoop_Run();
    RegZiraLoop_RestorePriority(before);
    RegZiraLoop_RestoreTimerResolution();
    return result;
}
