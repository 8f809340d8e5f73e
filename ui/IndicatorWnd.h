// The indicator: a small always-on-top, half-transparent window without a caption that shows the
// run's status text, is dragged from anywhere inside, and opens its popup menu on a right click.
#pragma once

#include <windows.h>
#include <atomic>
#include <stdint.h>

#include "ui/HotKeys.h"
#include "ui/WndMenu.h"

extern const char INDICATORWND_CLASS_NAME[];

// The four properties are menu variables, which are atomic flags, so that one type serves all menus.
class CIndicatorWnd {
public:
    std::atomic<bool> transparent;
    uint32_t transparency;  // the top byte is the alpha: 0 invisible, 255 opaque
    std::atomic<bool> always_on_top;
    std::atomic<bool> no_taskbar_icon;
    std::atomic<bool> accept_zira_and_drop;
    int32_t x, y;
    int32_t width, height;
    CWndMenu menu;
    CHotKeys* hot_keys;
    HINSTANCE h_instance;
    HWND h_wnd;
    char* text;
    int32_t text_size;

    CIndicatorWnd();
    ~CIndicatorWnd();
    CIndicatorWnd(const CIndicatorWnd&) = delete;
    CIndicatorWnd& operator=(const CIndicatorWnd&) = delete;

    bool Init(HINSTANCE h_instance, int32_t text_size);
    bool Create();
    void ApplyProperties();
    void SetText(const char* text);
    void Paint(HDC hdc);
    void AddPropertiesMenu();
    void PumpMessage();
    LRESULT WndProc(HWND h_wnd, UINT message, WPARAM w_param, LPARAM l_param);

private:
    void StoreGeometry();
    LRESULT HitTest(HWND h_wnd, WPARAM w_param, LPARAM l_param);
};

LRESULT CALLBACK IndicatorWnd_WndProc(HWND h_wnd, UINT message, WPARAM w_param, LPARAM l_param);

// The callback of the property items: re-applies all properties of the indicator given as param.
void IndicatorWnd_ApplyProperties(void* param);
