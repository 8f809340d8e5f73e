// The table of system-wide hot keys bound to one window (HotKeys.h).
#include "ui/HotKeys.h"

#include "base/log_file.h"

CHotKeys::CHotKeys(HWND h_wnd) : h_wnd(h_wnd)
{
    for (HotKeySlot& slot : slots)
        slot = HotKeySlot();
}

// The assertions name fixed line numbers, so that a reported failure reads the same in every build.
bool CHotKeys::Add(int* position, const hotkey_info* hotkey_info)
{
    AssertCheck(!!position, "!! position", "HotKeys", 26);
    AssertCheck(hotkey_info->function || hotkey_info->bool_ptr, "hotkey_info->function || hotkey_info->bool_ptr",
                "HotKeys", 27);
    int free_slot = 0;
    while (free_slot < HOTKEYS_MAX && slots[free_slot].is_used)
        free_slot++;
    if (free_slot == HOTKEYS_MAX)
        FatalError("'CHotKeys::Add ()' :  'HOTKEYS_MAX' reached");
    *position = free_slot;
    slots[free_slot].is_used = true;
    slots[free_slot].is_active = false;
    slots[free_slot].info = *hotkey_info;
    return true;
}

// The slot index is the identifier: WM_HOTKEY reports it back. The system binds a window's hot
// keys only on the thread that created the window.
bool CHotKeys::Activation(int slot, bool activate)
{
    if (slot < 0 || slot >= HOTKEYS_MAX || !slots[slot].is_used)
        FatalError("'CHotKeys::Activation ()' :  slot isn't used");
    HotKeySlot& used = slots[slot];
    if (used.is_active == activate)
        return false;
    BOOL done = activate ? RegisterHotKey(h_wnd, slot, used.info.modifiers, used.info.virtual_key)
                         : UnregisterHotKey(h_wnd, slot);
    if (done)
        used.is_active = activate;
    return done != 0;
}

// The callback runs first, so it sees the flag as the main thread last left it. Presses are not
// counted: a second press before the flag is consumed merges with the first.
void CHotKeys::OnHotKey(int identifier)
{
    if (identifier < 0 || identifier >= HOTKEYS_MAX || !slots[identifier].is_used)
        return;
    const hotkey_info& info = slots[identifier].info;
    if (info.function)
        info.function(info.param);
    if (info.bool_ptr)
        *info.bool_ptr = true;
}
