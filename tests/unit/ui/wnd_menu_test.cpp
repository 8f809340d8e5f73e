// The window menu: item order, its limits, the system menu it fills while on screen, and the
// commands that come back by position.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>

#include "tests/support/qb_probe.h"
#include "tests/unit/ui/ui_test_support.h"
#include "ui/WndMenu.h"

static WndMenuItem WndMenuTest_Button(const char* text, std::atomic<bool>* flag)
{
    return {WMENU_ITEM_TYPE__BUTTON, nullptr, text, {nullptr, nullptr, flag}};
}

static std::vector<std::string> WndMenuTest_Texts(const CWndMenu& menu)
{
    std::vector<std::string> texts;
    for (int32_t i = 0; i < menu.items_num; i++)
        texts.push_back(menu.items[i].text ? menu.items[i].text : "(none)");
    return texts;
}

TEST(WndMenu, InsertingAtTheEndAppendsAndAtZeroShiftsEveryItemUp)
{
    std::atomic<bool> flag{false};
    struct {
        int32_t position;
        const char* text;
        std::vector<std::string> after;
    } const steps[] = {
        {0, "Quit", {"Quit"}},
        {0, "Window Properties", {"Window Properties", "Quit"}},
        {2, "About", {"Window Properties", "Quit", "About"}},
        {1, "Middle", {"Window Properties", "Middle", "Quit", "About"}},
    };
    CWndMenu menu;
    for (const auto& step : steps) {
        // Each item keeps its own copy: the caller's buffer is overwritten right after the call.
        char text[64];
        snprintf(text, sizeof text, "%s", step.text);
        WndMenuItem item = WndMenuTest_Button(text, &flag);
        EXPECT_TRUE(menu.Item_Insert(step.position, &item));
        memset(text, 'x', sizeof text - 1);
        EXPECT_EQ(step.after, WndMenuTest_Texts(menu)) << step.text;
    }
}

TEST(WndMenu, PuttingAnItemReplacesTheOneAtItsPosition)
{
    std::atomic<bool> flag{false};
    CWndMenu menu;
    WndMenuItem first = WndMenuTest_Button("first", &flag);
    WndMenuItem second = WndMenuTest_Button("second", &flag);
    menu.Item_Insert(0, &first);
    menu.Item_Insert(1, &second);
    WndMenuItem line = {WMENU_ITEM_TYPE__SEPARATOR, nullptr, nullptr, {nullptr, nullptr, nullptr}};
    EXPECT_TRUE(menu.Item_Put(0, &line));
    EXPECT_EQ((std::vector<std::string>{"(none)", "second"}), WndMenuTest_Texts(menu));
    EXPECT_EQ(WMENU_ITEM_TYPE__SEPARATOR, menu.items[0].type);
}

// Probes: each builds a menu and then does one thing that must end the program.
static std::atomic<bool> wndmenutest_flag{false};

static void WndMenuTest_Fill(CWndMenu* menu, int count)
{
    for (int i = 0; i < count; i++) {
        WndMenuItem item = WndMenuTest_Button("item", &wndmenutest_flag);
        menu->Item_Insert(menu->items_num, &item);
    }
}

// The argument is "insert N" or "put N": the operation and the position, on a menu of two items.
static void Probe_StoreAt(const char* argument)
{
    CWndMenu menu;
    WndMenuTest_Fill(&menu, 2);
    WndMenuItem item = WndMenuTest_Button("late", &wndmenutest_flag);
    int32_t position = atoi(strchr(argument, ' ') + 1);
    if (strncmp(argument, "insert", 6) == 0)
        menu.Item_Insert(position, &item);
    else
        menu.Item_Put(position, &item);
}
static CQbProbe probe_store_at("wndmenu_store_at", Probe_StoreAt);

static void Probe_InsertFiftyOne(const char*)
{
    CWndMenu menu;
    WndMenuTest_Fill(&menu, WNDMENU_ITEMS_MAX);
    UiTest_Report("filled", menu.items_num);
    WndMenuTest_Fill(&menu, 1);
}
static CQbProbe probe_insert_fifty_one("wndmenu_insert_51", Probe_InsertFiftyOne);

// The argument names the broken record.
static void Probe_BrokenItem(const char* argument)
{
    CWndMenu menu;
    CWndMenu other;
    std::string kind = argument;
    WndMenuItem item = {WMENU_ITEM_TYPE__BUTTON, nullptr, "text", {nullptr, nullptr, nullptr}};
    if (kind == "separator_with_text")
        item = {WMENU_ITEM_TYPE__SEPARATOR, nullptr, "text", {nullptr, nullptr, nullptr}};
    else if (kind == "checkbox_without_text")
        item = {WMENU_ITEM_TYPE__CHECKBOX, nullptr, nullptr, {nullptr, nullptr, &wndmenutest_flag}};
    else if (kind == "submenu_without_menu")
        item = {WMENU_ITEM_TYPE__SUBMENU, nullptr, "text", {nullptr, nullptr, nullptr}};
    else if (kind == "button_with_menu")
        item = {WMENU_ITEM_TYPE__BUTTON, &other, "text", {nullptr, nullptr, &wndmenutest_flag}};
    menu.Item_Insert(0, &item);
}
static CQbProbe probe_broken_item("wndmenu_broken_item", Probe_BrokenItem);

static void Probe_UnknownKind(const char*)
{
    CWndMenu menu;
    WndMenuItem item = {9, nullptr, "odd", {nullptr, nullptr, &wndmenutest_flag}};
    menu.Item_Insert(0, &item);
    UiTest_Report("built", menu.Build() ? 1 : 0);
    menu.OnMenuCommand(0);
}
static CQbProbe probe_unknown_kind("wndmenu_unknown_kind", Probe_UnknownKind);

static const char WNDMENUTEST_BUTTON_ASSERT[] =
    "\nError: Assertion failed: item_new->type != WMENU_ITEM_TYPE__BUTTON || item_new->variable.function || "
    "item_new->variable.ptr, file WndMenu, line 65";
static const char WNDMENUTEST_TEXT_ASSERT[] =
    "\nError: Assertion failed: (item_new->type == WMENU_ITEM_TYPE__SEPARATOR) ^ (!! item_new->text), file WndMenu, "
    "line 67";
static const char WNDMENUTEST_SUBMENU_ASSERT[] =
    "\nError: Assertion failed: (item_new->type == WMENU_ITEM_TYPE__SUBMENU) ^ (! item_new->c_wnd_menu), file "
    "WndMenu, line 68";

TEST(WndMenu, BrokenRequestsEndTheProgramWithTheirMessages)
{
    const UiTestFatalCase cases[] = {
        {"wndmenu_store_at", "insert -1",
         "\nError: 'CWndMenu::Item_Insert ()' :  position (-1) is out of range (0-50)"},
        {"wndmenu_store_at", "insert 3", "\nError: 'CWndMenu::Item_Insert ()' :  position (3) is out of range (0-50)"},
        {"wndmenu_insert_51", "", "\nError: 'CWndMenu::Item_Insert ()' :  'WNDMENU_ITEMS_MAX' (50) is reached",
         "filled 50\n"},
        {"wndmenu_store_at", "put 2", "\nError: 'CWndMenu::Item_Put ()' :  position (2) is out of range (0-50)"},
        {"wndmenu_broken_item", "button_without_effect", WNDMENUTEST_BUTTON_ASSERT},
        {"wndmenu_broken_item", "separator_with_text", WNDMENUTEST_TEXT_ASSERT},
        {"wndmenu_broken_item", "checkbox_without_text", WNDMENUTEST_TEXT_ASSERT},
        {"wndmenu_broken_item", "submenu_without_menu", WNDMENUTEST_SUBMENU_ASSERT},
        {"wndmenu_broken_item", "button_with_menu", WNDMENUTEST_SUBMENU_ASSERT},
        {"wndmenu_unknown_kind", "", "\nError: 'CWndMenu::OnMenuCommand ()' :  wrong type", "built 1\n"},
    };
    UiTest_ExpectFatal(cases, sizeof cases / sizeof cases[0]);
}

// One entry of a system menu as the system reports it.
struct WndMenuTestEntry {
    std::string text;
    UINT state;  // MF_GRAYED, MF_CHECKED, MF_SEPARATOR, MF_POPUP bits
    UINT identifier;
    HMENU submenu;
};

static std::vector<WndMenuTestEntry> WndMenuTest_Entries(HMENU h_menu)
{
    std::vector<WndMenuTestEntry> entries;
    int count = GetMenuItemCount(h_menu);
    for (int i = 0; i < count; i++) {
        char text[128] = "";
        GetMenuStringA(h_menu, i, text, sizeof text, MF_BYPOSITION);
        UINT state = GetMenuState(h_menu, i, MF_BYPOSITION) & (MF_GRAYED | MF_CHECKED | MF_SEPARATOR | MF_POPUP);
        entries.push_back({text, state, GetMenuItemID(h_menu, i), GetSubMenu(h_menu, i)});
    }
    return entries;
}

class WndMenuTree : public testing::Test {
protected:
    std::atomic<bool> checked{true};
    std::atomic<bool> unchecked{false};
    std::atomic<bool> pressed{false};
    CWndMenu menu;
    CWndMenu* submenu = nullptr;

    void SetUp() override
    {
        const WndMenuItem items[] = {
            {WMENU_ITEM_TYPE__DISABLED, nullptr, "Grayed", {nullptr, nullptr, nullptr}},
            {WMENU_ITEM_TYPE__SEPARATOR, nullptr, nullptr, {nullptr, nullptr, nullptr}},
            {WMENU_ITEM_TYPE__BUTTON, nullptr, "Button", {nullptr, nullptr, &pressed}},
            {WMENU_ITEM_TYPE__CHECKBOX, nullptr, "On", {nullptr, nullptr, &checked}},
            {WMENU_ITEM_TYPE__CHECKBOX, nullptr, "Off", {nullptr, nullptr, &unchecked}},
            {WMENU_ITEM_TYPE__CHECKBOX, nullptr, "Unbound", {nullptr, nullptr, nullptr}},
        };
        for (const WndMenuItem& item : items)
            menu.Item_Insert(menu.items_num, &item);
        submenu = menu.Item_InsertSubmenu(1, "More");
        WndMenuItem inner = {WMENU_ITEM_TYPE__CHECKBOX, nullptr, "Inner", {nullptr, nullptr, &checked}};
        submenu->Item_Insert(0, &inner);
        submenu->Item_Insert(1, &inner);
    }
};

TEST_F(WndMenuTree, BuildFillsTheSystemMenusItemByItemAndFreeEmptiesThem)
{
    ASSERT_EQ(0, GetMenuItemCount(menu.h_menu));
    EXPECT_TRUE(menu.Build());
    std::vector<WndMenuTestEntry> entries = WndMenuTest_Entries(menu.h_menu);
    ASSERT_EQ(7u, entries.size());
    // The system also reports a separator as grayed.
    struct {
        const char* text;
        UINT state;
        UINT looked_at;
    } const expected[] = {
        {"Grayed", MF_GRAYED, ~0u}, {"More", MF_POPUP, ~0u}, {"", MF_SEPARATOR, MF_SEPARATOR | MF_CHECKED},
        {"Button", 0, ~0u},         {"On", MF_CHECKED, ~0u}, {"Off", 0, ~0u},
        {"Unbound", 0, ~0u},
    };
    for (size_t i = 0; i < entries.size(); i++) {
        EXPECT_EQ(expected[i].text, entries[i].text) << i;
        EXPECT_EQ(expected[i].state, entries[i].state & expected[i].looked_at) << i;
        if (i != 1) {
            EXPECT_EQ(i, entries[i].identifier) << "the identifier is the position";
        }
    }
    EXPECT_EQ(submenu->h_menu, entries[1].submenu);
    EXPECT_EQ(2, GetMenuItemCount(submenu->h_menu));
    EXPECT_TRUE(submenu->is_built);

    // Opening the submenu while the tree is filled appends nothing twice.
    EXPECT_FALSE(menu.Build());
    EXPECT_FALSE(submenu->Build());
    EXPECT_EQ(7, GetMenuItemCount(menu.h_menu));
    EXPECT_EQ(2, GetMenuItemCount(submenu->h_menu));

    menu.Free();
    EXPECT_EQ(0, GetMenuItemCount(menu.h_menu));
    EXPECT_EQ(0, GetMenuItemCount(submenu->h_menu));
    EXPECT_FALSE(menu.is_built);
    EXPECT_FALSE(submenu->is_built);
    EXPECT_TRUE(IsMenu(submenu->h_menu)) << "removing the entry leaves the submenu's own menu alive";
    menu.Free();

    EXPECT_TRUE(menu.Build());
    EXPECT_EQ(7, GetMenuItemCount(menu.h_menu));
    EXPECT_EQ(2, GetMenuItemCount(submenu->h_menu));
}

TEST_F(WndMenuTree, CheckMarksFollowTheVariablesEachTimeTheMenuOpens)
{
    menu.Build();
    EXPECT_EQ((UINT)MF_CHECKED, GetMenuState(menu.h_menu, 4, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_EQ(0u, GetMenuState(menu.h_menu, 5, MF_BYPOSITION) & MF_CHECKED);
    menu.Free();
    checked = false;
    unchecked = true;
    menu.Build();
    EXPECT_EQ(0u, GetMenuState(menu.h_menu, 4, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_EQ((UINT)MF_CHECKED, GetMenuState(menu.h_menu, 5, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_EQ(0u, GetMenuState(submenu->h_menu, 0, MF_BYPOSITION) & MF_CHECKED);
}

TEST(WndMenu, ChoosingAnItemChangesItsVariableBeforeItsCallbackRuns)
{
    struct {
        int32_t type;
        bool bound;
        bool before;
        std::vector<int> seen_by_two_choices;
    } const cases[] = {
        {WMENU_ITEM_TYPE__CHECKBOX, true, false, {1, 0}},
        {WMENU_ITEM_TYPE__CHECKBOX, true, true, {0, 1}},
        {WMENU_ITEM_TYPE__BUTTON, true, false, {1, 1}},
        {WMENU_ITEM_TYPE__BUTTON, true, true, {1, 1}},
        {WMENU_ITEM_TYPE__BUTTON, false, false, {-1, -1}},
        {WMENU_ITEM_TYPE__CHECKBOX, false, false, {-1, -1}},
        {WMENU_ITEM_TYPE__DISABLED, true, false, {}},
    };
    for (const auto& c : cases) {
        std::atomic<bool> variable{c.before};
        UiTestSeen seen = {c.bound ? &variable : nullptr, {}};
        CWndMenu menu;
        WndMenuItem item = {c.type, nullptr, "item", {UiTest_RecordFlag, &seen, seen.flag}};
        menu.Item_Insert(0, &item);
        menu.OnMenuCommand(0);
        menu.OnMenuCommand(0);
        menu.OnMenuCommand(1);   // outside the items: ignored
        menu.OnMenuCommand(-1);  // likewise
        EXPECT_EQ(c.seen_by_two_choices, seen.seen) << c.type << " " << c.bound << " " << c.before;
    }
}

// The menu data of each system menu leads back to its own object, so a position reported with the
// submenu's handle reaches the submenu's item.
TEST_F(WndMenuTree, ACommandByPositionReachesTheMenuObjectThatOwnsTheHandle)
{
    std::atomic<bool> inner_flag{false};
    WndMenuItem inner = {WMENU_ITEM_TYPE__BUTTON, nullptr, "Set", {nullptr, nullptr, &inner_flag}};
    submenu->Item_Insert(1, &inner);
    WndMenu_OnMenuCommand(submenu->h_menu, 1);
    EXPECT_TRUE(inner_flag) << "position 1 of the top menu is the submenu entry, which does nothing";
    EXPECT_FALSE(pressed);
    WndMenu_OnMenuCommand(menu.h_menu, 3);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(checked);

    // Menus without menu data, and handles that are no menus, lead nowhere.
    HMENU foreign = CreatePopupMenu();
    WndMenu_OnMenuCommand(foreign, 0);
    DestroyMenu(foreign);
    WndMenu_OnMenuCommand(foreign, 0);
    EXPECT_TRUE(checked);
}
