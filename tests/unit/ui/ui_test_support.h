// What the indicator's tests share: fatal-path probes checked by table, the key-value lines that
// probes print, a callback that records what it saw, waiting, and screen captures.
#pragma once

#include <windows.h>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>


struct UiTestFatalCase {
    const char* probe;
    const char* argument;
    const char* box;       // the text of the one box the probe shows before it exits with 1
    const char* std_out;   // what the probe printed before, or nullptr when that does not matter
};

void UiTest_ExpectFatal(const UiTestFatalCase* cases, size_t cases_num);

// A probe reports what it measured as lines "key value".
void UiTest_Report(const char* key, const std::string& value);
void UiTest_Report(const char* key, long long value);
std::map<std::string, std::string> UiTest_Values(const std::string& std_out);

// A callback for menu items and hot keys that notes what it saw of its flag when it ran: 0 or 1,
// or -1 when it has no flag.
struct UiTestSeen {
    std::atomic<bool>* flag;
    std::vector<int> seen;
};
void UiTest_RecordFlag(void* seen);

// Polls the condition every 10 ms; false when it did not come true within the time-out, a
// generous safety net.
bool UiTest_WaitFor(const std::function<bool()>& condition, DWORD timeout_ms = 10000);

// Runs the thread's queue until it is empty.
void UiTest_DispatchAll();

struct UiTestPicture {
    int width = 0, height = 0;
    std::vector<COLORREF> pixels;  // RGB() values, rows top first
    COLORREF At(int x, int y) const { return pixels[y * width + x]; }
};

// The client area as the screen shows it: a BitBlt from the screen's device context (PrintWindow
// misses windows that paint only in WM_PAINT).
UiTestPicture UiTest_CaptureClient(HWND window);
