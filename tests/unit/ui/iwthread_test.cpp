// The indicator thread: start and stop, the lock that keeps the text change apart from the
// dispatch step, and the menu's "Quit". The thread runs once per process (its quit flag is never
// reset), so each case runs in a probe of its own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>

#include "base/target.h"
#include "tests/support/qb_probe.h"
#include "tests/unit/ui/ui_test_support.h"
#include "ui/IWThread.h"
#include "ui/IndicatorWnd.h"

static void IWThreadTest_Start(const hotkey_info* infos, int32_t infos_num)
{
    iwthread.SetHotKeys(infos, infos_num);
    UiTest_Report("started", iwthread.Start(GetModuleHandleA(nullptr)) ? 1 : 0);
}

// A probe that ends normally and reports exactly these lines.
static void IWThreadTest_Expect(const char* probe, const std::string& reported)
{
    QbProbeResult result = QbProbe_Run(probe);
    EXPECT_EQ(0u, result.exit_code) << probe;
    EXPECT_EQ(reported, result.std_out) << probe;
}

static bool IWThreadTest_Ended()
{
    return UiTest_WaitFor([] { return !iwthread.is_running; });
}

static void Probe_StopStartStop(const char*)
{
    iwthread.Stop();
    UiTest_Report("quit_after_early_stop", iwthread_quit ? 1 : 0);
    IWThreadTest_Start(nullptr, 0);
    UiTest_Report("running", iwthread.is_running ? 1 : 0);
    UiTest_Report("text", iwthread.indicator->text);
    HANDLE thread = iwthread.h_thread;
    HANDLE kept = nullptr;
    DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &kept, SYNCHRONIZE, FALSE, 0);
    iwthread.Stop();
    UiTest_Report("running_after_stop", iwthread.is_running ? 1 : 0);
    UiTest_Report("handle_forgotten", iwthread.h_thread == nullptr ? 1 : 0);
    DWORD flags = 0;
    UiTest_Report("handle_closed", GetHandleInformation(thread, &flags) ? 0 : 1);
    UiTest_Report("thread_ended", WaitForSingleObject(kept, 10000) == WAIT_OBJECT_0 ? 1 : 0);
    iwthread.Stop();
    UiTest_Report("second_stop", 1);
}
static CQbProbe probe_stop_start_stop("iwthread_stop_start_stop", Probe_StopStartStop);

TEST(IWThread, StopBeforeStartAndASecondStopReturnAtOnceAndStopClosesTheHandle)
{
    IWThreadTest_Expect("iwthread_stop_start_stop",
                        "quit_after_early_stop 0\nstarted 1\nrunning 1\ntext Initialization.\nrunning_after_stop 0\n"
                        "handle_forgotten 1\nhandle_closed 1\nthread_ended 1\nsecond_stop 1\n");
}

static void Probe_Locks(const char*)
{
    for (int i = 1; i <= 5; i++) {
        iwthread.Lock();
        UiTest_Report("locked", i);
    }
    iwthread.Lock();
}
static CQbProbe probe_locks("iwthread_locks", Probe_Locks);

static void Probe_UnlockWithoutLock(const char* argument)
{
    for (int i = 0; i < atoi(argument); i++) {
        iwthread.Lock();
        iwthread.UnLock();
        UiTest_Report("unlocked", i + 1);
    }
    iwthread.UnLock();
}
static CQbProbe probe_unlock("iwthread_unlock", Probe_UnlockWithoutLock);

TEST(IWThread, LocksNestFiveDeepAndUnbalancedUseEndsTheProgram)
{
    const UiTestFatalCase cases[] = {
        {"iwthread_locks", "", "\nError: Assertion failed: lock_external_count < 5, file IWThread, line 136",
         "locked 1\nlocked 2\nlocked 3\nlocked 4\nlocked 5\n"},
        {"iwthread_unlock", "0", "\nError: 'CIWThread::UnLock ()' :  trying to unlock not locked thread"},
        {"iwthread_unlock", "2", "\nError: 'CIWThread::UnLock ()' :  trying to unlock not locked thread",
         "unlocked 1\nunlocked 2\n"},
    };
    UiTest_ExpectFatal(cases, sizeof cases / sizeof cases[0]);
}

// "Quit" is position 1 of the top menu; posting its command is what choosing it does.
static void IWThreadTest_PostQuit()
{
    PostMessageA(iwthread.indicator->h_wnd, WM_MENUCOMMAND, 1,
                 reinterpret_cast<LPARAM>(iwthread.indicator->menu.h_menu));
}

// While the main thread holds the lock, the indicator thread passes without dispatching.
static void Probe_LockHoldsDispatch(const char*)
{
    IWThreadTest_Start(nullptr, 0);
    iwthread.Lock();
    IWThreadTest_PostQuit();
    Sleep(500);
    UiTest_Report("running_while_locked", iwthread.is_running ? 1 : 0);
    iwthread.UnLock();
    UiTest_Report("ended_after_unlock", IWThreadTest_Ended() ? 1 : 0);
}
static CQbProbe probe_lock_holds("iwthread_lock_holds_dispatch", Probe_LockHoldsDispatch);

TEST(IWThread, TheLockHoldsBackTheDispatchStep)
{
    IWThreadTest_Expect("iwthread_lock_holds_dispatch", "started 1\nrunning_while_locked 1\nended_after_unlock 1\n");
}

static HWND IWThreadTest_OpenMenu()
{
    HWND window = iwthread.indicator->h_wnd;
    RECT rect;
    GetWindowRect(window, &rect);
    PostMessageA(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(rect.left + 20, rect.top + 20));
    HWND popup = nullptr;
    UiTest_WaitFor([&] {
        popup = FindWindowA("#32768", nullptr);
        return popup && IsWindowVisible(popup);
    });
    return popup;
}

// Keys posted to the indicator reach the menu's own loop on the indicator thread.
static void IWThreadTest_PostKeys(std::initializer_list<WORD> keys)
{
    for (WORD key : keys) {
        PostMessageA(iwthread.indicator->h_wnd, WM_KEYDOWN, key, 1);
        PostMessageA(iwthread.indicator->h_wnd, WM_KEYUP, key, 0xC0000001);
    }
}

static std::atomic<bool> iwthreadtest_text_set{false};

static DWORD WINAPI IWThreadTest_SetTextThread(LPVOID)
{
    iwthread.SetText("Set while the menu was open");
    iwthreadtest_text_set = true;
    return 0;
}

// The real menu: opened by the context-menu message, "Quit" chosen with the keyboard. A text set
// meanwhile waits until the menu has closed; after the end the text is still stored.
static void Probe_MenuQuit(const char*)
{
    os_nt5_or_later = 1;
    IWThreadTest_Start(nullptr, 0);
    UiTest_Report("menu_open", IWThreadTest_OpenMenu() ? 1 : 0);
    UiTest_Report("top_menu_filled", GetMenuItemCount(iwthread.indicator->menu.h_menu));
    CreateThread(nullptr, 0, IWThreadTest_SetTextThread, nullptr, 0, nullptr);
    Sleep(500);
    UiTest_Report("text_set_while_open", iwthreadtest_text_set ? 1 : 0);
    IWThreadTest_PostKeys({VK_DOWN, VK_DOWN, VK_RETURN});
    UiTest_Report("ended", IWThreadTest_Ended() ? 1 : 0);
    UiTest_Report("quit", iwthread_quit ? 1 : 0);
    UiTest_Report("text_set_after_close", UiTest_WaitFor([] { return iwthreadtest_text_set.load(); }) ? 1 : 0);
    UiTest_Report("text", iwthread.indicator->text);
    iwthread.Stop();
    iwthread.SetText("Stored after the end");
    UiTest_Report("text", iwthread.indicator->text);
}
static CQbProbe probe_menu_quit("iwthread_menu_quit", Probe_MenuQuit);

TEST(IWThread, QuitFromTheMenuEndsTheThreadAndTextsAreStillStored)
{
    IWThreadTest_Expect("iwthread_menu_quit",
                        "started 1\nmenu_open 1\ntop_menu_filled 2\ntext_set_while_open 0\nended 1\nquit 1\n"
                        "text_set_after_close 1\ntext Set while the menu was open\ntext Stored after the end\n");
}

// The records are registered in order on the indicator thread, which owns the window.
static std::atomic<bool> iwthreadtest_flags[2];

static void Probe_HotKeysRegistered(const char*)
{
    static const hotkey_info infos[] = {
        {MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F22, nullptr, nullptr, &iwthreadtest_flags[0]},
        {MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F23, nullptr, nullptr, &iwthreadtest_flags[1]},
    };
    IWThreadTest_Start(infos, 2);
    const CHotKeys* table = iwthread.indicator->hot_keys;
    for (int slot = 0; slot < 3; slot++)
        UiTest_Report(("slot" + std::to_string(slot)).c_str(),
                      std::to_string(table->slots[slot].is_used) + " " + std::to_string(table->slots[slot].is_active) +
                          " " + std::to_string(table->slots[slot].info.virtual_key));
    HWND other = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    UiTest_Report("free_for_others", RegisterHotKey(other, 1, MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F22) ? 1 : 0);
    PostMessageA(iwthread.indicator->h_wnd, WM_HOTKEY, 1, 0);
    UiTest_Report("flag1", UiTest_WaitFor([] { return iwthreadtest_flags[1].load(); }) ? 1 : 0);
    UiTest_Report("flag0", iwthreadtest_flags[0] ? 1 : 0);
    iwthread.Stop();
}
static CQbProbe probe_hot_keys("iwthread_hot_keys", Probe_HotKeysRegistered);

TEST(IWThread, TheThreadRegistersTheHotKeysInOrderAndTheirMessagesSetTheFlags)
{
    IWThreadTest_Expect("iwthread_hot_keys", "started 1\nslot0 1 1 " + std::to_string(VK_F22) + "\nslot1 1 1 " +
                                                 std::to_string(VK_F23) +
                                                 "\nslot2 0 0 0\nfree_for_others 0\nflag1 1\nflag0 0\n");
}
