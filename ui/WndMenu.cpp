// The popup menu of the indicator (WndMenu.h).
#include "ui/WndMenu.h"

#include <new>
#include <stdlib.h>
#include <string.h>

#include "base/log_file.h"

CWndMenu::CWndMenu() : items(nullptr), items_num(0), h_menu(nullptr), is_built(false)
{
    items = static_cast<WndMenuItem*>(calloc(WNDMENU_ITEMS_MAX, sizeof(WndMenuItem)));
    if (!items)
        LogFile_ErrorExit("***** Memory allocation error in 'CWndMenu::CWndMenu ()' *****\n");
    h_menu = CreatePopupMenu();
    // Commands come back by position, and the menu handle leads back to this object through its
    // menu data, so no table of command identifiers is needed.
    MENUINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = MIM_STYLE | MIM_MENUDATA;
    info.dwStyle = MNS_NOTIFYBYPOS;
    info.dwMenuData = reinterpret_cast<ULONG_PTR>(this);
    SetMenuInfo(h_menu, &info);
}

// Emptied first, so that destroying the system menu leaves the submenus' own menus alone.
CWndMenu::~CWndMenu()
{
    Free();
    for (int32_t i = 0; i < items_num; i++)
        free(const_cast<char*>(items[i].text));
    free(items);
    DestroyMenu(h_menu);
}

bool CWndMenu::Item_Insert(int32_t position, const WndMenuItem* item_new)
{
    if (items_num >= WNDMENU_ITEMS_MAX)
        FatalError("'CWndMenu::Item_Insert ()' :  'WNDMENU_ITEMS_MAX' (%d) is reached", WNDMENU_ITEMS_MAX);
    if (position < 0 || position > items_num)
        FatalError("'CWndMenu::Item_Insert ()' :  position (%d) is out of range (0-%d)", (int)position,
                   WNDMENU_ITEMS_MAX);
    for (int32_t i = items_num - 1; i >= position; i--)
        items[i + 1] = items[i];
    items_num++;
    // The vacated slot's text now belongs to its neighbour above.
    items[position].text = nullptr;
    return Item_Put(position, item_new);
}

static char* WndMenu_CopyText(const char* text)
{
    if (!text)
        return nullptr;
    size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(size));
    if (!copy)
        LogFile_ErrorExit("***** Memory allocation error in 'CWndMenu::Item_Put ()' *****\n");
    memcpy(copy, text, size);
    return copy;
}

// The assertions name fixed line numbers, so that a reported failure reads the same in every build.
bool CWndMenu::Item_Put(int32_t position, const WndMenuItem* item_new)
{
    if (position < 0 || position >= items_num)
        FatalError("'CWndMenu::Item_Put ()' :  position (%d) is out of range (0-%d)", (int)position,
                   WNDMENU_ITEMS_MAX);
    AssertCheck(item_new->type != WMENU_ITEM_TYPE__BUTTON || item_new->variable.function || item_new->variable.ptr,
                "item_new->type != WMENU_ITEM_TYPE__BUTTON || item_new->variable.function || item_new->variable.ptr",
                "WndMenu", 65);
    AssertCheck((item_new->type == WMENU_ITEM_TYPE__SEPARATOR) ^ (!!item_new->text),
                "(item_new->type == WMENU_ITEM_TYPE__SEPARATOR) ^ (!! item_new->text)", "WndMenu", 67);
    AssertCheck((item_new->type == WMENU_ITEM_TYPE__SUBMENU) ^ (!item_new->c_wnd_menu),
                "(item_new->type == WMENU_ITEM_TYPE__SUBMENU) ^ (! item_new->c_wnd_menu)", "WndMenu", 68);
    char* text = WndMenu_CopyText(item_new->text);
    free(const_cast<char*>(items[position].text));
    items[position] = *item_new;
    items[position].text = text;
    return true;
}

// The submenu object lives as long as the program: menus are only ever built up.
CWndMenu* CWndMenu::Item_InsertSubmenu(int32_t position, const char* text)
{
    CWndMenu* submenu = new (std::nothrow) CWndMenu();
    if (!submenu)
        LogFile_ErrorExit("***** Memory allocation error in 'CWndMenu::Item_InsertSubmenu ()' *****\n");
    WndMenuItem item = {WMENU_ITEM_TYPE__SUBMENU, submenu, text, {nullptr, nullptr, nullptr}};
    Item_Insert(position, &item);
    return submenu;
}

// The entry's identifier is its position, which MNS_NOTIFYBYPOS reports back; check marks are
// read from the variables afresh each time the menu opens.
bool CWndMenu::AppendItem(int32_t position)
{
    const WndMenuItem& item = items[position];
    UINT flags = MF_STRING;
    UINT_PTR identifier = (UINT_PTR)position;
    switch (item.type) {
    case WMENU_ITEM_TYPE__DISABLED:
        flags = MF_GRAYED;
        break;
    case WMENU_ITEM_TYPE__SUBMENU:
        item.c_wnd_menu->Build();
        flags = MF_POPUP;
        identifier = reinterpret_cast<UINT_PTR>(item.c_wnd_menu->h_menu);
        break;
    case WMENU_ITEM_TYPE__SEPARATOR:
        flags = MF_SEPARATOR;
        break;
    case WMENU_ITEM_TYPE__CHECKBOX:
        if (item.variable.ptr && *item.variable.ptr)
            flags = MF_CHECKED;
        break;
    }
    return AppendMenuA(h_menu, flags, identifier, item.text) != 0;
}

bool CWndMenu::Build()
{
    if (is_built)
        return false;
    is_built = true;
    bool all_appended = true;
    for (int32_t i = 0; i < items_num; i++)
        if (!AppendItem(i))
            all_appended = false;
    return all_appended;
}

// Removed by position without destroying the submenus' own menus, which are filled again later.
void CWndMenu::Free()
{
    if (!is_built)
        return;
    is_built = false;
    for (int32_t i = items_num - 1; i >= 0; i--) {
        BOOL result = RemoveMenu(h_menu, (UINT)i, MF_BYPOSITION);
        AssertCheck(result, "result", "WndMenu", 239);
        if (items[i].type != WMENU_ITEM_TYPE__SUBMENU)
            continue;
        if (!items[i].c_wnd_menu)
            FatalError("'CWndMenu::Free ()' :  submenu is NULL");
        items[i].c_wnd_menu->Free();
    }
    AssertCheck(!RemoveMenu(h_menu, 0, MF_BYPOSITION), "! RemoveMenu (h_menu, 0, MF_BYPOSITION)", "WndMenu", 258);
}

// The variable changes before the callback runs, so the callback sees the new value.
void CWndMenu::OnMenuCommand(int32_t position)
{
    if (position < 0 || position >= items_num)
        return;
    const WndMenuItem& item = items[position];
    switch (item.type) {
    case WMENU_ITEM_TYPE__DISABLED:
    case WMENU_ITEM_TYPE__SUBMENU:
    case WMENU_ITEM_TYPE__SEPARATOR:
        return;
    case WMENU_ITEM_TYPE__BUTTON:
        if (item.variable.ptr)
            *item.variable.ptr = true;
        break;
    case WMENU_ITEM_TYPE__CHECKBOX:
        if (item.variable.ptr)
            *item.variable.ptr = !*item.variable.ptr;
        break;
    default:
        FatalError("'CWndMenu::OnMenuCommand ()' :  wrong type");
    }
    if (item.variable.function)
        item.variable.function(item.variable.param);
}

void WndMenu_OnMenuCommand(HMENU h_menu, int32_t position)
{
    MENUINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = MIM_MENUDATA;
    if (!GetMenuInfo(h_menu, &info) || !info.dwMenuData)
        return;
    reinterpret_cast<CWndMenu*>(info.dwMenuData)->OnMenuCommand(position);
}
