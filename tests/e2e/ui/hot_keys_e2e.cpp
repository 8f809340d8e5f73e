// Whole runs steered from the indicator: the six hot keys pressed with SendInput while the
// indicator has the focus, and the menu's "Quit" chosen after a right click, each seen in the log.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/qb_report.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_ui.h"
#include "tests/support/qb_text.h"

static const DWORD UIRUN_TIMEOUT_MS = 60000;
// The loop acts on a key at its next time-out pass, up to 100 ms in Pause, after the indicator
// thread has dispatched the key's message, up to 50 ms per waiting message; this leaves room for
// a busy machine.
static const DWORD UIRUN_SETTLE_MS = 1000;
// Long enough for a few hundred samples of the busy target.
static const DWORD UIRUN_REGISTER_MS = 1500;

static const char UIRUN_TIMEOUT_LINE[] = "\r\n----- The main thread shutdown timeout hit. -----\r\n\r\n";
static const char UIRUN_END[] = "\r\nFinished.\r\n";

// A run of the busy target with the default settings (use_timers 0: the run waits in Pause for the
// keys), without map questions.
class UiRun {
public:
    CQbRun run;
    HWND indicator = nullptr;

    // A run that failed half-way leaves no busy target behind.
    ~UiRun() { StopTarget(); }

    bool Start(const std::string& switches = "")
    {
        if (!run.CopyIn("ui_busy.exe"))
            return false;
        std::string command_line = "\"ui_busy.exe\" -dir_proc_exe " + run.dir +
                                   " -read_map_main_exe 0 -read_map_loaded_dlls 0" + switches;
        if (!run.Start(command_line))
            return false;
        indicator = run.WaitWindow("IndicatorWndClass", UIRUN_TIMEOUT_MS);
        return indicator != nullptr;
    }

    void Press(char letter, DWORD settle_ms = UIRUN_SETTLE_MS)
    {
        run.PressHotKey(indicator, letter);
        Sleep(settle_ms);
    }

    // Presses the key and waits until the log holds one more report than before.
    bool PressForReport(char letter)
    {
        size_t before = QbText_Count(run.ReadLog(), "End of results.");
        run.PressHotKey(indicator, letter);
        DWORD start = GetTickCount();
        while (QbText_Count(run.ReadLog(), "End of results.") == before) {
            if (GetTickCount() - start > UIRUN_TIMEOUT_MS)
                return false;
            Sleep(50);
        }
        return true;
    }

    std::vector<QbReport> Reports()
    {
        std::vector<QbReport> reports;
        std::string error;
        EXPECT_TRUE(QbReport_Parse(run.ReadLog(), &reports, &error)) << error;
        return reports;
    }

    void StopTarget() { QbRun_WriteFile(run.dir + "\\stop.txt", "stop"); }
};

// A registers, W writes and returns to Pause, S pauses, T clears, Q finishes: every report shows
// what the keys before it did, and the Finishing period ends the run while the target still runs.
TEST(HotKeys, TheKeysStartWritePauseClearAndFinishARun)
{
    UiRun ui;
    ASSERT_TRUE(ui.Start(" -time_period__finishing 1"));
    ui.Press('A', UIRUN_REGISTER_MS);
    ASSERT_TRUE(ui.PressForReport('W'));  // 1: what A registered
    Sleep(UIRUN_SETTLE_MS);
    ASSERT_TRUE(ui.PressForReport('W'));  // 2: nothing more, W paused
    ui.Press('A', UIRUN_REGISTER_MS);
    ui.Press('S');
    ui.Press('T');
    Sleep(UIRUN_SETTLE_MS);
    ASSERT_TRUE(ui.PressForReport('W'));  // 3: T cleared, and S paused, so nothing since
    ui.Press('A', UIRUN_REGISTER_MS);
    ASSERT_TRUE(ui.PressForReport('Q'));  // 4: written on entering Finishing
    EXPECT_EQ(0u, ui.run.Wait(UIRUN_TIMEOUT_MS));
    EXPECT_FALSE(ui.run.timed_out);

    std::vector<QbReport> reports = ui.Reports();
    ASSERT_EQ(4u, reports.size());
    EXPECT_GT(reports[0].total_hits, 0);
    EXPECT_GT(reports[0].registering_time_ms, 0);
    EXPECT_EQ(reports[0].total_hits, reports[1].total_hits);
    EXPECT_EQ(reports[0].registering_time_ms, reports[1].registering_time_ms);
    EXPECT_EQ(0, reports[2].total_hits);
    EXPECT_EQ(0, reports[2].registering_time_ms);
    EXPECT_GT(reports[3].total_hits, 0);
    std::string log = ui.run.ReadLog();
    size_t last_report = log.rfind("End of results.");
    size_t timeout_line = log.find(UIRUN_TIMEOUT_LINE);
    ASSERT_NE(std::string::npos, timeout_line);
    EXPECT_LT(last_report, timeout_line);
    EXPECT_TRUE(QbText_EndsWith(log, UIRUN_END)) << log.substr(log.size() > 300 ? log.size() - 300 : 0);
}

// In Finishing the run ends as soon as the target's main thread does: the target's exit writes the
// results once more, and the Finishing period, long here, never runs out.
TEST(HotKeys, FinishingEndsWhenTheTargetEnds)
{
    UiRun ui;
    ASSERT_TRUE(ui.Start(" -time_period__finishing 50"));
    ui.Press('A', UIRUN_REGISTER_MS);
    ASSERT_TRUE(ui.PressForReport('Q'));
    ui.StopTarget();
    EXPECT_EQ(0u, ui.run.Wait(UIRUN_TIMEOUT_MS));
    EXPECT_FALSE(ui.run.timed_out);
    std::vector<QbReport> reports = ui.Reports();
    ASSERT_EQ(2u, reports.size());
    EXPECT_GT(reports[0].total_hits, 0);
    EXPECT_EQ(reports[0].total_hits, reports[1].total_hits) << "nothing is sampled in Finishing";
    std::string log = ui.run.ReadLog();
    EXPECT_EQ(std::string::npos, log.find(UIRUN_TIMEOUT_LINE));
    EXPECT_TRUE(QbText_EndsWith(log, UIRUN_END));
}

// Windows key + I stops the indicator and ends the run without results, even while registering.
TEST(HotKeys, QuitEndsTheRunWithoutResults)
{
    UiRun ui;
    ASSERT_TRUE(ui.Start());
    ui.Press('A', UIRUN_REGISTER_MS);
    ui.run.PressHotKey(ui.indicator, 'I');
    EXPECT_EQ(0u, ui.run.Wait(UIRUN_TIMEOUT_MS));
    EXPECT_FALSE(ui.run.timed_out);
    std::string log = ui.run.ReadLog();
    EXPECT_EQ(std::string::npos, log.find("Writing results.")) << log;
    EXPECT_TRUE(QbText_EndsWith(log, UIRUN_END));
}

static BOOL CALLBACK UiRun_FindMenu(HWND window, LPARAM param)
{
    char class_name[16] = "";
    GetClassNameA(window, class_name, sizeof class_name);
    if (strcmp(class_name, "#32768") != 0 || !IsWindowVisible(window))
        return TRUE;
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
}

// A right click inside the indicator opens its menu; "Quit", below "Window Properties", ends the
// indicator thread and then the run, without results.
TEST(Menu, QuitFromTheRightClickMenuEndsTheRunWithoutResults)
{
    UiRun ui;
    ASSERT_TRUE(ui.Start());
    ui.Press('A', UIRUN_REGISTER_MS);
    RECT rect;
    GetWindowRect(ui.indicator, &rect);
    POINT inside = {rect.left + 40, rect.top + 40};
    SetForegroundWindow(ui.indicator);
    QbUi_Mouse(0, inside);
    QbUi_Mouse(MOUSEEVENTF_RIGHTDOWN, inside);
    QbUi_Mouse(MOUSEEVENTF_RIGHTUP, inside);
    HWND menu = nullptr;
    DWORD start = GetTickCount();
    while (!menu && GetTickCount() - start < UIRUN_TIMEOUT_MS) {
        EnumWindows(UiRun_FindMenu, reinterpret_cast<LPARAM>(&menu));
        Sleep(50);
    }
    ASSERT_NE(nullptr, menu) << "the menu did not open";
    QbUi_Key(VK_DOWN);
    QbUi_Key(VK_DOWN);
    QbUi_Key(VK_RETURN);
    EXPECT_EQ(0u, ui.run.Wait(UIRUN_TIMEOUT_MS));
    EXPECT_FALSE(ui.run.timed_out);
    std::string log = ui.run.ReadLog();
    EXPECT_EQ(std::string::npos, log.find("Writing results.")) << log;
    EXPECT_TRUE(QbText_EndsWith(log, UIRUN_END));
}
