// The hot-key table: slot order and capacity, registration with the system, and what a pressed
// key does.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/qb_probe.h"
#include "tests/unit/ui/ui_test_support.h"
#include "ui/HotKeys.h"

// Combinations no other program of the test run uses: the whole-program tests press the Windows
// key with letters.
static const UINT HOTKEYSTEST_MODIFIERS = MOD_CONTROL | MOD_ALT | MOD_SHIFT;

static HWND HotKeysTest_Window()
{
    return CreateWindowExA(0, "STATIC", "hot keys", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

TEST(HotKeys, AddTakesTheFirstFreeSlotInOrderAndRegistersNothingYet)
{
    HWND window = HotKeysTest_Window();
    CHotKeys table(window);
    std::atomic<bool> flags[6] = {};
    for (int i = 0; i < 6; i++) {
        hotkey_info info = {HOTKEYSTEST_MODIFIERS, (uint32_t)(VK_F13 + i), nullptr, nullptr, &flags[i]};
        int position = -1;
        EXPECT_TRUE(table.Add(&position, &info));
        EXPECT_EQ(i, position);
        EXPECT_TRUE(table.slots[i].is_used);
        EXPECT_FALSE(table.slots[i].is_active);
        EXPECT_EQ((uint32_t)(VK_F13 + i), table.slots[i].info.virtual_key);
        EXPECT_EQ(&flags[i], table.slots[i].info.bool_ptr);
        // Not registered: the combination is still free for anyone.
        EXPECT_TRUE(RegisterHotKey(window, 50 + i, HOTKEYSTEST_MODIFIERS, VK_F13 + i));
        UnregisterHotKey(window, 50 + i);
    }
    EXPECT_FALSE(table.slots[6].is_used);
    DestroyWindow(window);
}

// A second activation or deactivation must not reach the system. Each case first puts the system
// in the opposite state behind the table's back, where the call would have succeeded.
TEST(HotKeys, ActivationOnlyCallsTheSystemWhenTheStateChanges)
{
    HWND window = HotKeysTest_Window();
    CHotKeys table(window);
    std::atomic<bool> flag{false};
    hotkey_info info = {HOTKEYSTEST_MODIFIERS, VK_F20, nullptr, nullptr, &flag};
    int slot = -1;
    table.Add(&slot, &info);

    EXPECT_TRUE(table.Activation(slot, true));
    EXPECT_TRUE(table.slots[slot].is_active);
    EXPECT_FALSE(RegisterHotKey(window, 70, HOTKEYSTEST_MODIFIERS, VK_F20)) << "the table holds the key";
    UnregisterHotKey(window, slot);
    EXPECT_FALSE(table.Activation(slot, true));
    EXPECT_TRUE(RegisterHotKey(window, 70, HOTKEYSTEST_MODIFIERS, VK_F20)) << "nothing registered it again";
    UnregisterHotKey(window, 70);

    RegisterHotKey(window, slot, HOTKEYSTEST_MODIFIERS, VK_F20);
    EXPECT_TRUE(table.Activation(slot, false));
    EXPECT_FALSE(table.slots[slot].is_active);
    RegisterHotKey(window, slot, HOTKEYSTEST_MODIFIERS, VK_F20);
    EXPECT_FALSE(table.Activation(slot, false));
    EXPECT_TRUE(UnregisterHotKey(window, slot)) << "nothing unregistered it";
    DestroyWindow(window);
}

TEST(HotKeys, AKeyThatAnotherWindowHoldsStaysInactive)
{
    HWND holder = HotKeysTest_Window();
    HWND window = HotKeysTest_Window();
    ASSERT_TRUE(RegisterHotKey(holder, 1, HOTKEYSTEST_MODIFIERS, VK_F21));
    CHotKeys table(window);
    std::atomic<bool> flag{false};
    hotkey_info info = {HOTKEYSTEST_MODIFIERS, VK_F21, nullptr, nullptr, &flag};
    int slot = -1;
    table.Add(&slot, &info);
    EXPECT_FALSE(table.Activation(slot, true));
    EXPECT_FALSE(table.slots[slot].is_active);
    UnregisterHotKey(holder, 1);
    DestroyWindow(window);
    DestroyWindow(holder);
}

TEST(HotKeys, APressedKeyRunsItsCallbackFirstAndThenSetsItsFlag)
{
    CHotKeys table(nullptr);
    std::atomic<bool> both_flag{false}, flag_only{false};
    UiTestSeen both = {&both_flag, {}};
    UiTestSeen callback_only = {nullptr, {}};
    const hotkey_info infos[] = {
        {MOD_WIN, 'A', UiTest_RecordFlag, &both, &both_flag},
        {MOD_WIN, 'B', nullptr, nullptr, &flag_only},
        {MOD_WIN, 'C', UiTest_RecordFlag, &callback_only, nullptr},
    };
    for (const hotkey_info& info : infos) {
        int slot;
        table.Add(&slot, &info);
    }
    table.OnHotKey(0);
    EXPECT_EQ(std::vector<int>{0}, both.seen);
    EXPECT_TRUE(both_flag);
    EXPECT_FALSE(flag_only);
    // A second press before the flag is consumed sets it again; presses are not counted.
    table.OnHotKey(0);
    EXPECT_EQ((std::vector<int>{0, 1}), both.seen);
    EXPECT_TRUE(both_flag);
    table.OnHotKey(1);
    EXPECT_TRUE(flag_only);
    table.OnHotKey(2);
    EXPECT_EQ(std::vector<int>{-1}, callback_only.seen);
}

TEST(HotKeys, AnIdentifierOfNoUsedSlotChangesNothing)
{
    CHotKeys table(nullptr);
    std::atomic<bool> flag{false};
    UiTestSeen seen = {&flag, {}};
    hotkey_info info = {MOD_WIN, 'A', UiTest_RecordFlag, &seen, &flag};
    int slot;
    table.Add(&slot, &info);
    // -1 and -2 are the system's own identifiers (IDHOT_SNAPWINDOW, IDHOT_SNAPDESKTOP).
    for (int identifier : {-2, -1, 1, 99, HOTKEYS_MAX, 1000}) {
        table.OnHotKey(identifier);
        EXPECT_FALSE(flag) << identifier;
        EXPECT_TRUE(seen.seen.empty()) << identifier;
    }
}

static std::atomic<bool> hotkeystest_flag{false};

static void Probe_AddBeyondCapacity(const char*)
{
    CHotKeys table(nullptr);
    hotkey_info info = {MOD_WIN, 'A', nullptr, nullptr, &hotkeystest_flag};
    int slot = -1;
    for (int i = 0; i < HOTKEYS_MAX; i++)
        table.Add(&slot, &info);
    UiTest_Report("last", slot);
    table.Add(&slot, &info);
}
static CQbProbe probe_add_beyond("hotkeys_add_101", Probe_AddBeyondCapacity);

static void Probe_BrokenAdd(const char* argument)
{
    CHotKeys table(nullptr);
    hotkey_info info = {MOD_WIN, 'A', nullptr, nullptr, nullptr};
    int slot;
    if (std::string(argument) == "no_position") {
        info.bool_ptr = &hotkeystest_flag;
        table.Add(nullptr, &info);
    }
    table.Add(&slot, &info);
}
static CQbProbe probe_broken_add("hotkeys_broken_add", Probe_BrokenAdd);

static void Probe_ActivateFree(const char* argument)
{
    CHotKeys table(nullptr);
    hotkey_info info = {MOD_WIN, 'A', nullptr, nullptr, &hotkeystest_flag};
    int slot;
    table.Add(&slot, &info);
    table.Activation(atoi(argument), true);
}
static CQbProbe probe_activate_free("hotkeys_activate_free", Probe_ActivateFree);

TEST(HotKeys, BrokenRequestsEndTheProgramWithTheirMessages)
{
    const UiTestFatalCase cases[] = {
        {"hotkeys_add_101", "", "\nError: 'CHotKeys::Add ()' :  'HOTKEYS_MAX' reached", "last 99\n"},
        {"hotkeys_broken_add", "no_position", "\nError: Assertion failed: !! position, file HotKeys, line 26"},
        {"hotkeys_broken_add", "no_effect",
         "\nError: Assertion failed: hotkey_info->function || hotkey_info->bool_ptr, file HotKeys, line 27"},
        {"hotkeys_activate_free", "1", "\nError: 'CHotKeys::Activation ()' :  slot isn't used"},
        {"hotkeys_activate_free", "-1", "\nError: 'CHotKeys::Activation ()' :  slot isn't used"},
    };
    UiTest_ExpectFatal(cases, sizeof cases / sizeof cases[0]);
}
