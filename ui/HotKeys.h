// A fixed table of system-wide hot keys bound to one window: each slot calls its callback and/or
// sets its flag when its key combination is pressed.
#pragma once

#include <windows.h>
#include <atomic>
#include <stdint.h>

const int HOTKEYS_MAX = 100;

typedef void (*HotKeyFunction)(void* param);

struct hotkey_info {
    uint32_t modifiers;    // MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8
    uint32_t virtual_key;
    HotKeyFunction function;
    void* param;
    std::atomic<bool>* bool_ptr;
};

struct HotKeySlot {
    bool is_used;
    bool is_active;
    hotkey_info info;
};

class CHotKeys {
public:
    HWND h_wnd;
    HotKeySlot slots[HOTKEYS_MAX];

    explicit CHotKeys(HWND h_wnd);
    bool Add(int* position, const hotkey_info* hotkey_info);
    bool Activation(int slot, bool activate);
    void OnHotKey(int identifier);
};
