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
