// What the indicator's tests share: fatal-path probes checked by table, the key-value lines that
// probes print, a callback that records what it saw, waiting, and screen captures.
#include "tests/unit/ui/ui_test_support.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include "tests/support/qb_probe.h"
#include "tests/support/qb_text.h"

void UiTest_ExpectFatal(const UiTestFatalCase* cases, size_t cases_num)
{
    for (size_t i = 0; i < cases_num; i++) {
        const UiTestFatalCase& c = cases[i];
        QbProbeResult result = QbProbe_ExpectFatal(c.probe, c.argument, c.box);
        if (c.std_out) {
            EXPECT_EQ(0u, result.std_out.find(c.std_out)) << c.probe << " " << c.argument;
        }
    }
}

// Written unchanged, past the runtime's text mode, and at once, ahead of any fatal box.
void UiTest_Report(const char* key, const std::string& value)
{
    std::string line = std::string(key) + " " + value + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), (DWORD)line.size(), &written, nullptr);
}

void UiTest_Report(const char* key, long long value)
{
    UiTest_Report(key, std::to_string(value));
}

std::map<std::string, std::string> UiTest_Values(const std::string& std_out)
{
    std::map<std::string, std::string> values;
    for (const std::string& line : QbText_Lines(std_out)) {
        size_t blank = line.find(' ');
        if (blank != std::string::npos)
            values[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return values;
}

void UiTest_RecordFlag(void* param)
{
    UiTestSeen* seen = static_cast<UiTestSeen*>(param);
    seen->seen.push_back(seen->flag ? (int)seen->flag->load() : -1);
}

bool UiTest_WaitFor(const std::function<bool()>& condition, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start >= timeout_ms)
            return false;
        Sleep(10);
    }
    return true;
}

void UiTest_DispatchAll()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

UiTestPicture UiTest_CaptureClient(HWND window)
{
    UiTestPicture picture;
    RECT client;
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    picture.width = client.right;
    picture.height = client.bottom;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, picture.width, picture.height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, picture.width, picture.height, screen, origin.x, origin.y, SRCCOPY);
    SelectObject(memory, previous);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;  // rows top first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<RGBQUAD> quads((size_t)picture.width * picture.height);
    GetDIBits(memory, bitmap, 0, picture.height, quads.data(), &info, DIB_RGB_COLORS);
    for (const RGBQUAD& quad : quads)
        picture.pixels.push_back(RGB(quad.rgbRed, quad.rgbGreen, quad.rgbBlue));
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}
