// The registering loop: waits for debug events, samples on every time-out in Registering, moves
// the run through Pause, Registering and Finishing, and acts on the hot keys' control flags.
#pragma once

#include <windows.h>
#include <atomic>
#include <stdint.h>

#include "ui/HotKeys.h"

const int32_t REGDRAG_MODE_PAUSE = 1;
const int32_t REGDRAG_MODE_REGISTERING = 2;
const int32_t REGDRAG_MODE_FINISHING = 3;
const int REGDRAG_HOTKEYS_MAX = 6;

extern int32_t regdrag_mode;

extern std::atomic<bool> request_quit;
extern std::atomic<bool> request_register;
extern std::atomic<bool> request_pause;
extern std::atomic<bool> request_write;
extern std::atomic<bool> request_finish;
extern std::atomic<bool> request_clear;

extern hotkey_info regdrag_hotkeys[REGDRAG_HOTKEYS_MAX];

// A stop asked from outside the run (outside_stop.h), by its source: the loop writes the results
// and ends, as a finish would without waiting for the target.
const int REGDRAG_STOP_NONE = 0;
const int REGDRAG_STOP_CTRL_C = 1;
const int REGDRAG_STOP_CTRL_BREAK = 2;
const int REGDRAG_STOP_COMMAND = 3;
extern std::atomic<int> request_stop;

// What one call of the loop saw, for the line that tells why a run took no sample and for the
// program's exit code.
struct RegZiraLoopFacts {
    bool registering_entered;
    int32_t pause_event_restarts;  // restarts of a counting-down Pause by debug events
    DWORD start_ms;
    DWORD end_ms;
    bool loader_done;              // the target's loader breakpoint came: its own code runs
    bool target_exited;
    DWORD target_exit_code;
    int stop_source;               // REGDRAG_STOP_*, the stop that ended the run
};
extern RegZiraLoopFacts regdrag_loop_facts;

// What the loop meets of the world outside it: the clock, the wait for debug events, the event
// handler and the indicator with the tray icon. The defaults are the real ones (timeGetTime,
// WaitForDebugEvent, RegZira_DebugEvent, TrayIcon_Update with CIWThread::SetText); a test puts in
// its own to drive the loop through its modes step by step.
struct RegZiraLoopSeam {
    DWORD(WINAPI* now_ms)();
    BOOL(WINAPI* wait_event)(LPDEBUG_EVENT event, DWORD milliseconds);
    bool (*debug_event)(const DEBUG_EVENT* event);
    void (*show_status)(int32_t number, const char* text);
};

extern RegZiraLoopSeam regdrag_loop_seam;

void RegZira_InitHotKeys();
bool RegZira_Loop();
