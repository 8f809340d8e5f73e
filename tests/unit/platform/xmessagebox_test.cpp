// The question box of the map loader: its text and buttons as another program sees them, the
// answer each button (or closing the box) gives, and a long text shown whole within the work area.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/XMessageBox.h"
#include "tests/support/qb_probe.h"

// Shows a box of the style given as the argument (hexadecimal) and prints its answer.
static void Probe_XMessageBox(const char* argument)
{
    UINT style = (UINT)strtoul(argument, nullptr, 16);
    printf("%d", XMessageBox(NULL, "Line one & two\nline \"three\" 100%", NULL, style));
}
static CQbProbe probe_xmessagebox("xmessagebox", Probe_XMessageBox);

TEST(XMessageBox, ShowsItsTextAndButtonsAndAnswersWithThePressedOne)
{
    const std::vector<std::string> yes_all_no = {"Yes", "Yes to All", "No"};
    const std::vector<std::string> yes_no = {"Yes", "No"};
    const std::vector<std::string> ok = {"OK"};
    struct Case {
        const char* style;
        const std::vector<std::string>* buttons;
        const char* answer;
        const char* result;
    } cases[] = {
        {"08000004", &yes_all_no, "Yes", "6"},
        {"08000004", &yes_all_no, "Yes to All", "19"},
        {"08000004", &yes_all_no, "No", "7"},
        {"08000004", &yes_all_no, QBRUN_CLOSE, "6"},
        {"00000004", &yes_no, "No", "7"},
        {"00000004", &yes_no, QBRUN_CLOSE, "6"},
        {"00000000", &ok, "OK", "1"},
    };
    for (const Case& c : cases) {
        QbProbeResult result = QbProbe_Run("xmessagebox", c.style, {c.answer});
        std::string what = std::string(c.style) + " " + c.answer;
        ASSERT_EQ(1u, result.boxes.size()) << what;
        EXPECT_EQ("Line one & two\nline \"three\" 100%", result.boxes[0].text) << what;
        EXPECT_EQ(*c.buttons, result.boxes[0].buttons) << what;
        EXPECT_EQ(c.result, result.std_out) << what;
        EXPECT_EQ(0u, result.exit_code) << what;
    }
}

// A line of the box as its Static child shows it: where it stands in the box's client area, its
// text, the width that text needs in the Static's font (its line end left out), and how far from
// the Static's left the drawn text reaches (0 for no ink).
struct BoxLine {
    RECT rect;
    std::string text;
    int text_width;
    int ink_width;
};

// What a box shows, read from its windows.
struct ShownBox {
    bool found = false;
    RECT window = {};
    RECT client = {};
    int line_height = 0;
    std::vector<BoxLine> lines;
    std::vector<RECT> buttons;
    int answer = 0;
};

struct BoxThread {
    const char* text;
    int answer;
};

static DWORD WINAPI BoxThread_Run(void* param)
{
    BoxThread* box = static_cast<BoxThread*>(param);
    box->answer = XMessageBox(NULL, box->text, "Quellbrook", MB_YESNO | XMESSAGEBOX_YES_TO_ALL);
    return 0;
}

// Asks the Static to draw itself into a bitmap of its size (WM_PRINTCLIENT, which the screen's
// other windows cannot cover) and finds the last column with a pixel of another colour than
// the dialog's face.
static int ShownBox_InkWidth(HWND text, int width, int height)
{
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
    RECT all = {0, 0, width, height};
    FillRect(memory, &all, GetSysColorBrush(COLOR_3DFACE));
    SendMessageA(text, WM_PRINTCLIENT, (WPARAM)memory, PRF_CLIENT);
    GdiFlush();
    const DWORD* pixels = static_cast<const DWORD*>(bits);
    COLORREF colour = GetSysColor(COLOR_3DFACE);  // 0x00BBGGRR; a 32-bit DIB's pixels are 0x00RRGGBB
    DWORD face = (DWORD)GetRValue(colour) << 16 | (DWORD)GetGValue(colour) << 8 | GetBValue(colour);
    int ink = 0;
    for (int y = 0; pixels && y < height; y++)
        for (int x = 0; x < width; x++)
            if ((pixels[y * width + x] & 0xFFFFFF) != face)
                ink = std::max(ink, x + 1);
    SelectObject(memory, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return ink;
}

static BoxLine ShownBox_ReadLine(HWND dialog, HWND text, int* line_height)
{
    BoxLine line = {};
    GetWindowRect(text, &line.rect);
    MapWindowPoints(NULL, dialog, reinterpret_cast<POINT*>(&line.rect), 2);
    char buffer[4096] = "";
    GetWindowTextA(text, buffer, sizeof buffer);
    line.text = buffer;
    HDC dc = GetDC(text);
    HGDIOBJ old_font = SelectObject(dc, (HFONT)SendMessageA(text, WM_GETFONT, 0, 0));
    RECT measured = {0, 0, 0, 0};
    DrawTextA(dc, buffer, (int)strcspn(buffer, "\r\n"), &measured,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old_font);
    ReleaseDC(text, dc);
    line.text_width = measured.right - measured.left;
    line.ink_width = ShownBox_InkWidth(text, line.rect.right - line.rect.left, line.rect.bottom - line.rect.top);
    *line_height = metrics.tmHeight;
    return line;
}

static BOOL CALLBACK ShownBox_ReadChild(HWND child, LPARAM param)
{
    ShownBox* box = reinterpret_cast<ShownBox*>(param);
    HWND dialog = GetParent(child);
    char class_name[16] = "";
    GetClassNameA(child, class_name, sizeof class_name);
    if (_stricmp(class_name, "Static") == 0)
        box->lines.push_back(ShownBox_ReadLine(dialog, child, &box->line_height));
    else if (_stricmp(class_name, "Button") == 0) {
        RECT rect;
        GetWindowRect(child, &rect);
        MapWindowPoints(NULL, dialog, reinterpret_cast<POINT*>(&rect), 2);
        box->buttons.push_back(rect);
    }
    return TRUE;
}

// Shows the box on a thread of this process, so that its font can be measured here, reads it and
// closes it.
static ShownBox ShowAndRead(const std::string& text)
{
    BoxThread box_thread = {text.c_str(), 0};
    HANDLE thread = CreateThread(NULL, 0, BoxThread_Run, &box_thread, 0, NULL);
    ShownBox shown;
    HWND dialog = NULL;
    for (DWORD start = GetTickCount(); !dialog && GetTickCount() - start < 30000; Sleep(50))
        dialog = QbRun_FindTopWindow(GetCurrentProcessId(), "#32770");
    if (dialog) {
        shown.found = true;
        GetWindowRect(dialog, &shown.window);
        GetClientRect(dialog, &shown.client);
        EnumChildWindows(dialog, ShownBox_ReadChild, reinterpret_cast<LPARAM>(&shown));
        PostMessageA(dialog, WM_CLOSE, 0, 0);
    }
    WaitForSingleObject(thread, 30000);
    CloseHandle(thread);
    shown.answer = box_thread.answer;
    return shown;
}

static bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// A path of folders without blanks, `length` characters long.
static std::string LongPath(size_t length)
{
    std::string path = "C:";
    for (int folder = 0; path.size() < length; folder++)
        path += "\\folder_" + std::to_string(folder) + "_abcdefghij";
    return path.substr(0, length);
}

static std::string ManyLines(int count)
{
    std::string text;
    for (int i = 1; i <= count; i++)
        text += "Line " + std::to_string(i) + " of a question with many lines" + (i < count ? "\n" : "");
    return text;
}

// A long path, a long text without any place to break and many lines are shown whole: the box's
// lines, read in order, are the text; each line's text fits its Static, which lies in the client
// area above the buttons; the box stays inside the work area. A text taller than the work area is
// cut, and the box still fits and keeps its buttons.
TEST(XMessageBox, ShowsItsWholeTextUpToTheWorkArea)
{
    const std::string path = LongPath(500);
    struct Case {
        const char* what;
        std::string text;
        bool breaks_at_backslash;  // every line of the first text line but its last ends with '\'
        bool cut;
    } cases[] = {
        {"path", "\"" + path + "\"\nFile not found.\nSkip not found .map file ?", true, false},
        {"no place to break", std::string(500, 'W'), false, false},
        {"many lines", ManyLines(50), false, false},
        {"taller than the work area", ManyLines(2000), false, true},
    };
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    for (const Case& c : cases) {
        ShownBox box = ShowAndRead(c.text);
        ASSERT_TRUE(box.found) << c.what;
        EXPECT_EQ(IDYES, box.answer) << c.what;
        EXPECT_TRUE(Inside(box.window, work)) << c.what;
        ASSERT_FALSE(box.lines.empty()) << c.what;
        std::string read;
        LONG text_bottom = 0;
        for (size_t i = 0; i < box.lines.size(); i++) {
            const BoxLine& line = box.lines[i];
            read += line.text;
            text_bottom = std::max(text_bottom, line.rect.bottom);
            EXPECT_TRUE(Inside(line.rect, box.client)) << c.what << " " << i;
            EXPECT_LE(line.text_width, line.rect.right - line.rect.left) << c.what << " " << i;
            // Drawn to its end and not cut at the Static's right edge.
            EXPECT_LT(line.ink_width, line.rect.right - line.rect.left) << c.what << " " << i;
            EXPECT_GE(line.ink_width, line.text_width - 3) << c.what << " " << i;
            EXPECT_GE(line.rect.bottom - line.rect.top, box.line_height) << c.what << " " << i;
            bool in_first_line = read.find('\n') == std::string::npos;
            if (c.breaks_at_backslash && in_first_line) {
                EXPECT_EQ('\\', line.text.back()) << c.what << " " << i;
            }
        }
        if (c.cut) {
            EXPECT_LT(read.size(), c.text.size()) << c.what;
            EXPECT_EQ(0u, c.text.rfind(read, 0)) << c.what;
        } else {
            EXPECT_EQ(c.text, read) << c.what;
            EXPECT_LT(2u, box.lines.size()) << c.what;
        }
        ASSERT_EQ(3u, box.buttons.size()) << c.what;
        for (const RECT& button : box.buttons) {
            EXPECT_TRUE(Inside(button, box.client)) << c.what;
            EXPECT_GE(button.top, text_bottom) << c.what;
        }
    }
}
