// A popup menu that keeps its items in its own array and puts them into a system popup menu only
// while the menu is on screen; choosing an item sets or flips its flag and calls its callback.
#pragma once

#include <windows.h>
#include <atomic>
#include <stdint.h>

const int WNDMENU_ITEMS_MAX = 50;

const int32_t WMENU_ITEM_TYPE__DISABLED = 1;   // grayed text
const int32_t WMENU_ITEM_TYPE__SUBMENU = 2;    // opens c_wnd_menu
const int32_t WMENU_ITEM_TYPE__SEPARATOR = 3;  // a line, no text
const int32_t WMENU_ITEM_TYPE__BUTTON = 4;     // sets its flag, then calls back
const int32_t WMENU_ITEM_TYPE__CHECKBOX = 5;   // flips its flag, then calls back

typedef void (*WndMenuFunction)(void* param);

class CWndMenu;

struct WndMenuVariable {
    WndMenuFunction function;
    void* param;
    std::atomic<bool>* ptr;
};

// The same record describes a new item and a stored one; a stored item's text is its own heap copy.
struct WndMenuItem {
    int32_t type;
    CWndMenu* c_wnd_menu;
    const char* text;
    WndMenuVariable variable;
};

class CWndMenu {
public:
    WndMenuItem* items;
    int32_t items_num;
    HMENU h_menu;
    bool is_built;

    CWndMenu();
    ~CWndMenu();
    CWndMenu(const CWndMenu&) = delete;
    CWndMenu& operator=(const CWndMenu&) = delete;

    bool Item_Insert(int32_t position, const WndMenuItem* item_new);
    bool Item_Put(int32_t position, const WndMenuItem* item_new);
    CWndMenu* Item_InsertSubmenu(int32_t position, const char* text);
    bool Build();
    void Free();
    void OnMenuCommand(int32_t position);

private:
    bool AppendItem(int32_t position);
};

// Leads a menu command reported by position back to the menu object through the menu's own data.
void WndMenu_OnMenuCommand(HMENU h_menu, int32_t position);
