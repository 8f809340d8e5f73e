// The indicator window under Wine: where it stands and how it looks when the indicator thread has
// made it, its two-line text on the screen, its popup menu opened for real, and its properties.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <iostream>
#include <string>

#include "base/target.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_ui.h"
#include "tests/unit/ui/ui_test_support.h"
#include "ui/IWThread.h"
#include "ui/IndicatorWnd.h"

static const COLORREF INDICATORTEST_BACKGROUND = RGB(64, 64, 64);
static const COLORREF INDICATORTEST_TEXT = RGB(192, 192, 192);
static const char INDICATORTEST_STATUS[] = "Mode :  Pause\r\nTime elapsed :  0                    ";

// Rows that hold text pixels, as runs of consecutive rows: one run per line of text.
struct IndicatorTestBand {
    int top, bottom;  // inclusive
    int right;        // the rightmost text pixel of the run
};

static std::vector<IndicatorTestBand> IndicatorTest_Bands(const UiTestPicture& picture)
{
    std::vector<IndicatorTestBand> bands;
    for (int y = 0; y < picture.height; y++) {
        int right = -1;
        for (int x = 0; x < picture.width; x++)
            if (picture.At(x, y) == INDICATORTEST_TEXT)
                right = x;
        if (right < 0)
            continue;
        if (!bands.empty() && bands.back().bottom == y - 1) {
            bands.back().bottom = y;
            bands.back().right = std::max(bands.back().right, right);
        } else {
            bands.push_back({y, y, right});
        }
    }
    return bands;
}

static std::string IndicatorTest_Describe(const std::vector<IndicatorTestBand>& bands)
{
    std::string text;
    for (const IndicatorTestBand& band : bands)
        text += std::to_string(band.top) + "-" + std::to_string(band.bottom) + " to x " + std::to_string(band.right) +
                "; ";
    return text;
}

// Every pixel is the background or the text colour; the painting reaches the screen a little
// after the window was drawn, so the capture is repeated until the expected lines show.
static UiTestPicture IndicatorTest_WaitForLines(HWND window, size_t lines)
{
    UiTestPicture picture;
    UiTest_WaitFor([&] {
        picture = UiTest_CaptureClient(window);
        return IndicatorTest_Bands(picture).size() == lines;
    });
    return picture;
}

static int IndicatorTest_OtherColours(const UiTestPicture& picture)
{
    int others = 0;
    for (COLORREF pixel : picture.pixels)
        others += pixel != INDICATORTEST_BACKGROUND && pixel != INDICATORTEST_TEXT;
    return others;
}

// The indicator as the program makes it: by the indicator thread, with its initial properties.
static void Probe_FreshIndicator(const char*)
{
    iwthread.SetHotKeys(nullptr, 0);
    iwthread.Start(GetModuleHandleA(nullptr));
    HWND window = iwthread.indicator->h_wnd;
    RECT rect;
    GetWindowRect(window, &rect);
    UiTest_Report("screen_width", GetSystemMetrics(SM_CXSCREEN));
    UiTest_Report("rect", std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
                              std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top));
    LONG_PTR ex_style = GetWindowLongPtrA(window, GWL_EXSTYLE);
    UiTest_Report("topmost", (ex_style & WS_EX_TOPMOST) ? 1 : 0);
    UiTest_Report("tool_window", (ex_style & WS_EX_TOOLWINDOW) ? 1 : 0);
    UiTest_Report("accepts_files", (ex_style & WS_EX_ACCEPTFILES) ? 1 : 0);
    UiTest_Report("layered", (ex_style & WS_EX_LAYERED) ? 1 : 0);
    BYTE alpha = 0;
    DWORD flags = 0;
    UiTest_Report("layered_attributes", GetLayeredWindowAttributes(window, nullptr, &alpha, &flags) ? 1 : 0);
    UiTest_Report("alpha", alpha);
    UiTest_Report("alpha_flags", flags);
    char text[64] = "";
    GetClassNameA(window, text, sizeof text);
    UiTest_Report("class", text);
    GetWindowTextA(window, text, sizeof text);
    UiTest_Report("title", text);
    UiTest_Report("style", std::to_string((DWORD)GetWindowLongPtrA(window, GWL_STYLE) & ~WS_CLIPSIBLINGS));

    iwthread.SetText(INDICATORTEST_STATUS);
    UiTestPicture picture = IndicatorTest_WaitForLines(window, 2);
    UiTest_Report("corner", picture.At(0, 0) == INDICATORTEST_BACKGROUND ? 1 : 0);
    UiTest_Report("other_colours", IndicatorTest_OtherColours(picture));
    std::vector<IndicatorTestBand> bands = IndicatorTest_Bands(picture);
    UiTest_Report("lines", (long long)bands.size());
    UiTest_Report("bands", IndicatorTest_Describe(bands));
    iwthread.Stop();
}
static CQbProbe probe_fresh_indicator("indicator_fresh", Probe_FreshIndicator);

TEST(IndicatorWnd, RightAfterCreationItStandsTopmostHalfTransparentAndShowsTwoLines)
{
    QbProbeResult result = QbProbe_Run("indicator_fresh");
    EXPECT_EQ(0u, result.exit_code);
    std::map<std::string, std::string> values = UiTest_Values(result.std_out);
    int screen_width = atoi(values["screen_width"].c_str());
    EXPECT_EQ(std::to_string(screen_width * 2 / 3) + " 15 351 77", values["rect"]);
    const char* const expected[][2] = {
        {"topmost", "1"},
        {"tool_window", "1"},
        {"accepts_files", "0"},
        {"layered", "1"},
        {"layered_attributes", "1"},
        {"alpha", "128"},
        {"alpha_flags", "2"},  // LWA_ALPHA
        {"class", "IndicatorWndClass"},
        {"title", "Quellbrook"},
        {"corner", "1"},
        {"other_colours", "0"},
        {"lines", "2"},
    };
    for (const auto& pair : expected)
        EXPECT_EQ(pair[1], values[pair[0]]) << pair[0];
    EXPECT_EQ(std::to_string((DWORD)(WS_POPUP | WS_BORDER | WS_THICKFRAME | WS_VISIBLE)), values["style"]);
    std::cout << "text rows: " << values["bands"] << "\n";
}

// An indicator made on the test's own thread, with the menu the indicator thread gives it: "Quit"
// (here bound to a flag of the test) below "Window Properties".
class IndicatorWndLive : public testing::Test {
protected:
    std::atomic<bool> quit{false};
    CIndicatorWnd* indicator = nullptr;
    HWND window = nullptr;

    void SetUp() override
    {
        os_nt5_or_later = 1;
        indicator = new CIndicatorWnd();
        indicator->transparent = true;
        indicator->transparency = 0x80000000;
        indicator->always_on_top = true;
        indicator->no_taskbar_icon = true;
        indicator->accept_zira_and_drop = false;
        indicator->x = 100;
        indicator->y = 300;
        indicator->width = 351;
        indicator->height = 77;
        ASSERT_TRUE(indicator->Init(GetModuleHandleA(nullptr), 1000));
        window = indicator->h_wnd;
        WndMenuItem quit_item = {WMENU_ITEM_TYPE__BUTTON, nullptr, "Quit", {nullptr, nullptr, &quit}};
        indicator->menu.Item_Insert(0, &quit_item);
        indicator->AddPropertiesMenu();
        UiTest_DispatchAll();
    }

    void TearDown() override
    {
        delete indicator;
        UnregisterClassA(INDICATORWND_CLASS_NAME, GetModuleHandleA(nullptr));
    }

    // The keys wait in the queue, where the menu's own loop reads them once the right click's
    // menu is open; what the closed menu leaves in the queue is then dispatched.
    void ChooseFromMenu(std::initializer_list<WORD> keys)
    {
        for (WORD key : keys) {
            PostMessageA(window, WM_KEYDOWN, key, 1);
            PostMessageA(window, WM_KEYUP, key, 0xC0000001);
        }
        RECT rect;
        GetWindowRect(window, &rect);
        SendMessageA(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                     MAKELPARAM(rect.left + 20, rect.top + 20));
        UiTest_DispatchAll();
    }

    bool HasExStyle(LONG_PTR bit) const { return (GetWindowLongPtrA(window, GWL_EXSTYLE) & bit) != 0; }

    std::string Rect() const
    {
        RECT rect;
        GetWindowRect(window, &rect);
        return std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
               std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top);
    }

    std::string Stored() const
    {
        return std::to_string(indicator->x) + " " + std::to_string(indicator->y) + " " +
               std::to_string(indicator->width) + " " + std::to_string(indicator->height);
    }

    // Paints the text at once and waits until the screen shows a change of the lines.
    std::vector<IndicatorTestBand> ShowText(const std::string& text, const std::vector<IndicatorTestBand>& before)
    {
        indicator->SetText(text.c_str());
        UpdateWindow(window);
        std::vector<IndicatorTestBand> bands;
        UiTest_WaitFor([&] {
            UiTest_DispatchAll();
            bands = IndicatorTest_Bands(UiTest_CaptureClient(window));
            return bands.size() == 2 && IndicatorTest_Describe(bands) != IndicatorTest_Describe(before);
        });
        return bands;
    }
};

TEST_F(IndicatorWndLive, TheMenuHoldsWindowPropertiesAboveQuitWithTheCurrentCheckMarks)
{
    CWndMenu& menu = indicator->menu;
    ASSERT_EQ(2, menu.items_num);
    EXPECT_STREQ("Window Properties", menu.items[0].text);
    EXPECT_EQ(WMENU_ITEM_TYPE__SUBMENU, menu.items[0].type);
    EXPECT_STREQ("Quit", menu.items[1].text);
    SendMessageA(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu.h_menu), 0);
    const struct {
        const char* text;
        bool checked;
    } expected[] = {{"Transparent", true}, {"Always On Top", true}, {"No Taskbar Icon", true},
                    {"Accept Zira-And-Drop", false}};
    HMENU properties = GetSubMenu(menu.h_menu, 0);
    ASSERT_EQ(4, GetMenuItemCount(properties));
    for (int i = 0; i < 4; i++) {
        char text[64] = "";
        GetMenuStringA(properties, i, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(expected[i].text, text);
        EXPECT_EQ(expected[i].checked, (GetMenuState(properties, i, MF_BYPOSITION) & MF_CHECKED) != 0) << text;
    }
    // The closing of the submenu leaves the tree filled; the closing of the top menu empties it.
    SendMessageA(window, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(properties), 0);
    EXPECT_EQ(2, GetMenuItemCount(menu.h_menu));
    SendMessageA(window, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu.h_menu), 0);
    EXPECT_EQ(0, GetMenuItemCount(menu.h_menu));
}

// Down selects "Window Properties", Right opens it on its first item.
TEST_F(IndicatorWndLive, ThePropertyItemsFlipTheirFlagAndReapplyTheStyles)
{
    const struct {
        int item;
        LONG_PTR bit;
        bool after;
    } cases[] = {
        {0, WS_EX_LAYERED, false},    {0, WS_EX_LAYERED, true},      {1, WS_EX_TOPMOST, false},
        {1, WS_EX_TOPMOST, true},     {2, WS_EX_TOOLWINDOW, false},  {3, WS_EX_ACCEPTFILES, true},
        {3, WS_EX_ACCEPTFILES, false}, {2, WS_EX_TOOLWINDOW, true},
    };
    for (const auto& c : cases) {
        std::initializer_list<WORD> downs[] = {{}, {VK_DOWN}, {VK_DOWN, VK_DOWN}, {VK_DOWN, VK_DOWN, VK_DOWN}};
        std::vector<WORD> keys = {VK_DOWN, VK_RIGHT};
        keys.insert(keys.end(), downs[c.item].begin(), downs[c.item].end());
        keys.push_back(VK_RETURN);
        for (WORD key : keys) {
            PostMessageA(window, WM_KEYDOWN, key, 1);
            PostMessageA(window, WM_KEYUP, key, 0xC0000001);
        }
        ChooseFromMenu({});
        EXPECT_EQ(c.after, HasExStyle(c.bit)) << "item " << c.item;
        EXPECT_FALSE(quit);
    }
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(window, nullptr, &alpha, &flags)) << "layered again";
    EXPECT_EQ(128, alpha);
}

// A submenu that closes while the top menu stays open must leave the top menu's entries in place.
TEST_F(IndicatorWndLive, QuitCanBeChosenAfterTheSubmenuWasOpenedAndClosed)
{
    ChooseFromMenu({VK_DOWN, VK_RIGHT, VK_LEFT, VK_DOWN, VK_RETURN});
    EXPECT_TRUE(quit);
    EXPECT_TRUE(indicator->transparent);
    EXPECT_FALSE(indicator->menu.is_built);
}

TEST_F(IndicatorWndLive, WithoutTheNt5FamilyARightClickOpensNoMenu)
{
    os_nt5_or_later = 0;
    ChooseFromMenu({VK_DOWN, VK_DOWN, VK_RETURN});
    EXPECT_FALSE(quit);
    EXPECT_FALSE(indicator->menu.is_built);
}

TEST_F(IndicatorWndLive, MovesAndResizesAreStoredAndSurviveTheNextPropertyChange)
{
    EXPECT_EQ("100 300 351 77", Rect());
    MoveWindow(window, 120, 340, 300, 90, TRUE);
    UiTest_DispatchAll();
    EXPECT_EQ("120 340 300 90", Stored());
    ChooseFromMenu({VK_DOWN, VK_RIGHT, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});
    EXPECT_TRUE(HasExStyle(WS_EX_ACCEPTFILES));
    EXPECT_EQ("120 340 300 90", Rect());
}

static const POINT INDICATORTEST_GRIP = {100 + 150, 300 + 40};

// On a thread of its own: the window's thread sits in the system's move loop meanwhile.
static DWORD WINAPI IndicatorTest_Drag(LPVOID)
{
    const POINT grip = INDICATORTEST_GRIP;
    QbUi_Mouse(0, grip);
    QbUi_Mouse(MOUSEEVENTF_LEFTDOWN, grip);
    QbUi_Mouse(0, {grip.x + 20, grip.y + 10});
    QbUi_Mouse(0, {grip.x + 40, grip.y + 30});
    QbUi_Mouse(MOUSEEVENTF_LEFTUP, {grip.x + 40, grip.y + 30});
    return 0;
}

// The left button pressed anywhere inside moves the window, by the system's own move loop.
TEST_F(IndicatorWndLive, DraggingWithTheLeftButtonMovesTheWindow)
{
    EXPECT_EQ(HTCLIENT, SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(INDICATORTEST_GRIP.x, INDICATORTEST_GRIP.y)))
        << "a right click stays a client click";
    SetForegroundWindow(window);
    HANDLE drag = CreateThread(nullptr, 0, IndicatorTest_Drag, nullptr, 0, nullptr);
    UiTest_WaitFor([&] {
        UiTest_DispatchAll();
        return WaitForSingleObject(drag, 0) == WAIT_OBJECT_0;
    });
    CloseHandle(drag);
    UiTest_DispatchAll();
    EXPECT_EQ("140 330 351 77", Stored());
    EXPECT_EQ("140 330 351 77", Rect());
    ChooseFromMenu({VK_DOWN, VK_RIGHT, VK_RETURN});
    EXPECT_EQ("140 330 351 77", Rect()) << "the stored place is re-applied";
}

// A line that a break ends is cleared to the right edge; the last line keeps what a longer earlier
// text left beyond its end, unless the new text is padded with blanks.
TEST_F(IndicatorWndLive, EachLineStandsBelowTheOtherAndOnlyTheLastOneKeepsRemnants)
{
    std::vector<IndicatorTestBand> longer = ShowText("Mode :  Registering\r\nTime elapsed :  12", {});
    ASSERT_EQ(2u, longer.size());
    EXPECT_LT(longer[0].bottom, longer[1].top);
    std::vector<IndicatorTestBand> shorter = ShowText("Mode :  Pause\r\nTime elapsed :  3", longer);
    ASSERT_EQ(2u, shorter.size()) << IndicatorTest_Describe(shorter);
    EXPECT_LT(shorter[0].right, longer[0].right) << "the end of \"Registering\" is gone";
    EXPECT_EQ(shorter[1].right, longer[1].right) << "the end of \"12\" is still there";
    std::vector<IndicatorTestBand> padded = ShowText("Mode :  Pause\r\nTime elapsed :  3                    ", shorter);
    ASSERT_EQ(2u, padded.size()) << IndicatorTest_Describe(padded);
    EXPECT_EQ(shorter[0].right, padded[0].right);
    EXPECT_LT(padded[1].right, longer[1].right) << "the blanks painted over it";
    EXPECT_EQ(0, IndicatorTest_OtherColours(UiTest_CaptureClient(window)));
}

TEST_F(IndicatorWndLive, TextsAreCutToTheCapacityLessOne)
{
    const struct {
        size_t length;
        size_t kept;
    } cases[] = {{0, 0}, {998, 998}, {999, 999}, {1000, 999}, {5000, 999}};
    for (const auto& c : cases) {
        std::string text(c.length, 'q');
        indicator->SetText(text.c_str());
        EXPECT_EQ(std::string(c.kept, 'q'), indicator->text) << c.length;
    }
}

// The class is taken by the fixture's window, so a second indicator gets none.
TEST_F(IndicatorWndLive, WithoutAWindowTheTextIsStillStoredAndTheHotKeysExist)
{
    CIndicatorWnd second;
    EXPECT_FALSE(second.Init(GetModuleHandleA(nullptr), 1000));
    EXPECT_EQ(nullptr, second.h_wnd);
    ASSERT_NE(nullptr, second.hot_keys);
    EXPECT_EQ(nullptr, second.hot_keys->h_wnd);
    second.SetText("kept");
    EXPECT_STREQ("kept", second.text);
}
