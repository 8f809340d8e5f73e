// The indicator thread: builds the indicator window with its menu and hot keys on a thread of its
// own and dispatches its messages slowly; the main thread only starts it, sets its text and stops it.
#pragma once

#include <windows.h>
#include <atomic>
#include <stdint.h>

#include "ui/HotKeys.h"

class CIndicatorWnd;

const int IWTHREAD_TEXT_MAX = 1000;  // characters of the indicator's text, terminator included
const int IWTHREAD_LOCKS_MAX = 5;    // external locks nest this deep

// Set by the menu's "Quit" item or by CIWThread::Stop; never reset.
extern std::atomic<bool> iwthread_quit;

class CIWThread {
public:
    std::atomic<bool> is_running;
    CIndicatorWnd* indicator;
    DWORD thread_id;
    HANDLE h_thread;
    HINSTANCE h_instance;
    std::atomic<int32_t> lock_internal_count;
    std::atomic<int32_t> lock_external_count;
    const hotkey_info* hotkey_infos;
    int32_t hotkey_infos_num;

    CIWThread();
    void SetHotKeys(const hotkey_info* hotkey_infos, int32_t hotkey_infos_num);
    bool Start(HINSTANCE h_instance);
    void SetText(const char* text);
    void Lock();
    void UnLock();
    void Stop();

private:
    static DWORD WINAPI ThreadProc(LPVOID param);
    void InitIndicator();
    void RegisterHotKeys();
};

extern CIWThread iwthread;
