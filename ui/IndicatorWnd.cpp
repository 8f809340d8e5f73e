// The indicator window (IndicatorWnd.h).
#include "ui/IndicatorWnd.h"

#include <new>
#include <stdlib.h>
#include <string.h>

#include "base/bounded_copy.h"
#include "base/log_file.h"
#include "base/target.h"

const char INDICATORWND_CLASS_NAME[] = "IndicatorWndClass";

// The class brush and the text cells share this colour, so the text sits on the window's own grey.
static const COLORREF INDICATORWND_BACKGROUND = RGB(64, 64, 64);
static const COLORREF INDICATORWND_FOREGROUND = RGB(192, 192, 192);
static const int INDICATORWND_TEXT_LEFT = 10;
static const int INDICATORWND_TEXT_TOP = 10;

typedef BOOL(WINAPI* SetLayeredWindowAttributesFunction)(HWND, COLORREF, BYTE, DWORD);

// Looked up at run time: systems before Windows 2000 have no layered windows.
static SetLayeredWindowAttributesFunction indicatorwnd_set_layered_attributes = nullptr;
static bool indicatorwnd_lookup_done = false;

// USER32 is already loaded in every windowed program; it is taken as it is, never loaded here.
static void IndicatorWnd_LookUpLayering()
{
    if (indicatorwnd_lookup_done)
        return;
    indicatorwnd_lookup_done = true;
    HMODULE user32 = GetModuleHandleA("USER32");
    if (user32)
        indicatorwnd_set_layered_attributes = reinterpret_cast<SetLayeredWindowAttributesFunction>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SetLayeredWindowAttributes")));
}

// The creator sets the properties; they start cleared so that nothing reads an unset value.
CIndicatorWnd::CIndicatorWnd()
    : transparent(false), transparency(0), always_on_top(false), no_taskbar_icon(false),
      accept_zira_and_drop(false), x(0), y(0), width(0), height(0), hot_keys(nullptr), h_instance(nullptr),
      h_wnd(nullptr), text(nullptr), text_size(0)
{
    IndicatorWnd_LookUpLayering();
}

// The program keeps its indicator to the end; this serves owners that do not.
CIndicatorWnd::~CIndicatorWnd()
{
    if (h_wnd)
        DestroyWindow(h_wnd);
    delete hot_keys;
    free(text);
}

bool CIndicatorWnd::Init(HINSTANCE instance, int32_t capacity)
{
    h_instance = instance;
    text_size = capacity > 0 ? capacity : 1;
    text = static_cast<char*>(malloc(text_size));
    if (!text)
        LogFile_ErrorExit("***** Memory allocation error in 'CIndicatorWnd::Init ()' *****\n");
    text[0] = 0;
    bool created = Create();
    hot_keys = new (std::nothrow) CHotKeys(h_wnd);
    if (!hot_keys)
        LogFile_ErrorExit("***** Memory allocation error in 'CIndicatorWnd::Init ()' *****\n");
    return created;
}

// The object pointer goes into the user data only after creation: the size and move notifications
// of creation then find no object and cannot overwrite the geometry with the zero size.
bool CIndicatorWnd::Create()
{
    WNDCLASSA window_class = {};
    window_class.style = CS_DBLCLKS;
    window_class.lpfnWndProc = IndicatorWnd_WndProc;
    window_class.hInstance = h_instance;
    window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    window_class.lpszClassName = INDICATORWND_CLASS_NAME;
    if (!RegisterClassA(&window_class))
        return false;
    h_wnd = CreateWindowExA(0, INDICATORWND_CLASS_NAME, "Quellbrook", WS_POPUP | WS_BORDER | WS_THICKFRAME, 0, 0, 0,
                            0, nullptr, nullptr, h_instance, nullptr);
    // The assertion names a fixed line number, so that a reported failure reads the same in every build.
    AssertCheck(h_wnd != 0, "h_wnd != 0", "IndicatorWnd", 127);
    SetWindowLongPtrA(h_wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ApplyProperties();
    ShowWindow(h_wnd, SW_SHOWNORMAL);
    UpdateWindow(h_wnd);
    return true;
}

// The alpha is set every time, also when the window is not layered (it then has no effect).
// Without SWP_NOACTIVATE the window is activated as well.
void CIndicatorWnd::ApplyProperties()
{
    LONG_PTR ex_style = 0;
    if (no_taskbar_icon)
        ex_style |= WS_EX_TOOLWINDOW;
    if (accept_zira_and_drop)
        ex_style |= WS_EX_ACCEPTFILES;
    if (transparent)
        ex_style |= WS_EX_LAYERED;
    SetWindowLongPtrA(h_wnd, GWL_EXSTYLE, ex_style);
    if (indicatorwnd_set_layered_attributes)
        indicatorwnd_set_layered_attributes(h_wnd, 0, (BYTE)(transparency >> 24), LWA_ALPHA);
    SetWindowPos(h_wnd, always_on_top ? HWND_TOPMOST : HWND_NOTOPMOST, x, y, width, height, SWP_FRAMECHANGED);
}

void IndicatorWnd_ApplyProperties(void* param)
{
    static_cast<CIndicatorWnd*>(param)->ApplyProperties();
}

// Called from the main thread inside the indicator thread's lock: the repaint request only marks
// the window, and the painting runs later on the indicator thread. The background is not erased.
void CIndicatorWnd::SetText(const char* new_text)
{
    StrCopyBounded(text, new_text, text_size);
    if (h_wnd)
        InvalidateRect(h_wnd, nullptr, FALSE);
}

// Each line of the text stands below the one before. The cells are opaque, so trailing blanks
// paint over a longer earlier text; a line that a break ends is cleared to the window's right
// edge, as the rest of the text would have covered it on a single line.
static void IndicatorWnd_DrawLines(HDC hdc, const char* text, LONG right)
{
    TEXTMETRICA metrics = {};
    GetTextMetricsA(hdc, &metrics);
    int line_height = metrics.tmHeight + metrics.tmExternalLeading;
    int y = INDICATORWND_TEXT_TOP;
    for (;;) {
        size_t length = strcspn(text, "\r\n");
        bool broken = text[length] != 0;
        RECT row = {INDICATORWND_TEXT_LEFT, y, right, y + line_height};
        ExtTextOutA(hdc, INDICATORWND_TEXT_LEFT, y, broken ? ETO_OPAQUE : 0, &row, text, (UINT)length, nullptr);
        if (!broken)
            return;
        text += length + (text[length] == '\r' && text[length + 1] == '\n' ? 2 : 1);
        y += line_height;
    }
}

// The background mode stays opaque, so each character cell is filled with the background colour.
void CIndicatorWnd::Paint(HDC hdc)
{
    HFONT font = CreateFontA(13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                             CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Verdana");
    HGDIOBJ previous_font = font ? SelectObject(hdc, font) : nullptr;
    SetBkColor(hdc, INDICATORWND_BACKGROUND);
    SetTextColor(hdc, INDICATORWND_FOREGROUND);
    RECT client = {};
    GetClientRect(h_wnd, &client);
    IndicatorWnd_DrawLines(hdc, text, client.right);
    if (font) {
        SelectObject(hdc, previous_font);
        DeleteObject(font);
    }
}

void CIndicatorWnd::AddPropertiesMenu()
{
    CWndMenu* properties = menu.Item_InsertSubmenu(0, "Window Properties");
    struct {
        const char* text;
        std::atomic<bool>* variable;
    } const checkboxes[] = {
        {"Transparent", &transparent},
        {"Always On Top", &always_on_top},
        {"No Taskbar Icon", &no_taskbar_icon},
        {"Accept Zira-And-Drop", &accept_zira_and_drop},
    };
    int32_t position = 0;
    for (const auto& checkbox : checkboxes) {
        WndMenuItem item = {WMENU_ITEM_TYPE__CHECKBOX, nullptr, checkbox.text,
                            {IndicatorWnd_ApplyProperties, this, checkbox.variable}};
        properties->Item_Insert(position++, &item);
    }
}

// One message at most, of any window of this thread: the indicator thread calls this once per
// pass and sleeps between passes instead of blocking in a wait for messages.
void CIndicatorWnd::PumpMessage()
{
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        return;
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

void CIndicatorWnd::StoreGeometry()
{
    RECT rect;
    if (!GetWindowRect(h_wnd, &rect))
        return;
    x = rect.left;
    y = rect.top;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
}

// Pressing the left button anywhere in the client area starts the system's move of the window,
// while a right click stays a client-area click and so still produces WM_CONTEXTMENU.
LRESULT CIndicatorWnd::HitTest(HWND window, WPARAM w_param, LPARAM l_param)
{
    LRESULT hit = DefWindowProcA(window, WM_NCHITTEST, w_param, l_param);
    if (hit == HTCLIENT && (GetAsyncKeyState(VK_LBUTTON) & 0x8000))
        hit = HTCAPTION;
    return hit;
}

// Popups report their commands by position (MNS_NOTIFYBYPOS). The tree is filled when any of its
// popups opens, but emptied only when the top popup closes: a submenu closes while the top popup
// stays on screen, and the top popup must keep its entries until the user has chosen.
// TrackPopupMenuEx returns when the menu closes.
LRESULT CIndicatorWnd::WndProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param)
{
    switch (message) {
    case WM_MOVE:
    case WM_SIZE:
        StoreGeometry();
        break;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC hdc = BeginPaint(window, &paint);
        Paint(hdc);
        EndPaint(window, &paint);
        break;
    }
    case WM_CONTEXTMENU:
        if (os_nt5_or_later)
            TrackPopupMenuEx(menu.h_menu, 0, LOWORD(l_param), HIWORD(l_param), window, nullptr);
        break;
    case WM_NCHITTEST:
        return HitTest(window, w_param, l_param);
    case WM_INITMENUPOPUP:
        menu.Build();
        break;
    case WM_UNINITMENUPOPUP:
        if (reinterpret_cast<HMENU>(w_param) == menu.h_menu)
            menu.Free();
        break;
    case WM_MENUCOMMAND:
        WndMenu_OnMenuCommand(reinterpret_cast<HMENU>(l_param), (int32_t)w_param);
        break;
    case WM_HOTKEY:
        if (hot_keys)
            hot_keys->OnHotKey((int)w_param);
        break;
    }
    return DefWindowProcA(window, message, w_param, l_param);
}

// Until the object pointer is stored (right after creation), every message gets default processing.
LRESULT CALLBACK IndicatorWnd_WndProc(HWND h_wnd, UINT message, WPARAM w_param, LPARAM l_param)
{
    CIndicatorWnd* indicator = reinterpret_cast<CIndicatorWnd*>(GetWindowLongPtrA(h_wnd, GWLP_USERDATA));
    if (!indicator)
        return DefWindowProcA(h_wnd, message, w_param, l_param);
    return indicator->WndProc(h_wnd, message, w_param, l_param);
}
