// The message box with a Yes to All button (XMessageBox.h).
#include "platform/XMessageBox.h"

#include <string.h>
#include <algorithm>
#include <string>
#include <vector>

static const int XMESSAGEBOX_BUTTONS_MAX = 3;
static const int XMESSAGEBOX_TEMPLATE_MAX = 256;  // WORDs: the dialog, its font and three bare items
static const int XMESSAGEBOX_TEXT_ID = 100;       // the first line's; the next lines follow it
static const int XMESSAGEBOX_LINES_MAX = 1024;    // more than any work area shows
static const int XMESSAGEBOX_LINE_BYTES_MAX = 4096;  // more than a line of any work area shows
static const int XMESSAGEBOX_CAPTION_MAX = MAX_PATH;
// Pixels: the margin around the text, the gap between buttons, the button size and the width at
// which lines break as long as the text fits the work area's height.
static const int XMESSAGEBOX_MARGIN = 12;
static const int XMESSAGEBOX_GAP = 8;
static const int XMESSAGEBOX_BUTTON_WIDTH_MIN = 80;
static const int XMESSAGEBOX_BUTTON_HEIGHT = 24;
static const int XMESSAGEBOX_BUTTON_PADDING = 24;
static const int XMESSAGEBOX_TEXT_WIDTH_MAX = 560;
static const int XMESSAGEBOX_OVERHANG = 2;  // room for a last glyph that reaches past its advance

// Dialog control classes by their predefined atoms, as a dialog template names them.
static const WORD XMESSAGEBOX_CLASS_BUTTON = 0x0080;

struct XMessageBoxButton {
    int id;
    const char* text;
};

// A line of the box: a piece of the text, with the line end that closes it, if any.
struct XMessageBoxLine {
    int start;
    int length;
    int width;  // pixels, of the piece without its line end
};

struct XMessageBoxState {
    const char* text;
    char caption[XMESSAGEBOX_CAPTION_MAX];
    XMessageBoxButton buttons[XMESSAGEBOX_BUTTONS_MAX];
    int buttons_num;
    XMessageBoxLine lines[XMESSAGEBOX_LINES_MAX];
    int lines_num;
};

struct XMessageBoxTemplate {
    alignas(4) WORD words[XMESSAGEBOX_TEMPLATE_MAX];
    int used;
};

static void XMessageBox_Word(XMessageBoxTemplate* t, WORD value)
{
    if (t->used < XMESSAGEBOX_TEMPLATE_MAX)
        t->words[t->used++] = value;
}

static void XMessageBox_Dword(XMessageBoxTemplate* t, DWORD value)
{
    XMessageBox_Word(t, LOWORD(value));
    XMessageBox_Word(t, HIWORD(value));
}

static void XMessageBox_WideText(XMessageBoxTemplate* t, const wchar_t* text)
{
    do
        XMessageBox_Word(t, (WORD)*text);
    while (*text++);
}

// The template gives only the structure; positions and texts are set when the dialog starts, from
// the measured text.
static void XMessageBox_Item(XMessageBoxTemplate* t, DWORD style, WORD id, WORD class_atom)
{
    if (t->used % 2)
        XMessageBox_Word(t, 0);  // every item starts on a DWORD boundary
    XMessageBox_Dword(t, style | WS_CHILD | WS_VISIBLE);
    XMessageBox_Dword(t, 0);
    for (int i = 0; i < 4; i++)
        XMessageBox_Word(t, 0);  // x, y, cx, cy
    XMessageBox_Word(t, id);
    XMessageBox_Word(t, 0xFFFF);
    XMessageBox_Word(t, class_atom);
    XMessageBox_Word(t, 0);  // no title
    XMessageBox_Word(t, 0);  // no creation data
}

static void XMessageBox_BuildTemplate(XMessageBoxTemplate* t, const XMessageBoxState* state)
{
    t->used = 0;
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_SETFOREGROUND;
    XMessageBox_Dword(t, style);
    XMessageBox_Dword(t, 0);
    XMessageBox_Word(t, (WORD)state->buttons_num);
    for (int i = 0; i < 4; i++)
        XMessageBox_Word(t, 0);  // x, y, cx, cy
    XMessageBox_Word(t, 0);      // no menu
    XMessageBox_Word(t, 0);      // the dialog class
    XMessageBox_Word(t, 0);      // no title
    XMessageBox_Word(t, 8);      // font size in points
    XMessageBox_WideText(t, L"MS Shell Dlg");
    for (int i = 0; i < state->buttons_num; i++) {
        DWORD kind = i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        XMessageBox_Item(t, kind | WS_TABSTOP, (WORD)state->buttons[i].id, XMESSAGEBOX_CLASS_BUTTON);
    }
}

// A button's width for its text, as the button draws it (with DrawText), and room around it.
static int XMessageBox_ButtonWidth(HDC dc, const char* text)
{
    RECT rect = {0, 0, 0, 0};
    DrawTextA(dc, text, -1, &rect, DT_CALCRECT | DT_SINGLELINE);
    int width = rect.right - rect.left + XMESSAGEBOX_BUTTON_PADDING;
    return width > XMESSAGEBOX_BUTTON_WIDTH_MIN ? width : XMESSAGEBOX_BUTTON_WIDTH_MIN;
}

// The widths of the buttons and of their row, gaps included.
static int XMessageBox_ButtonRow(HDC dc, const XMessageBoxState* state, int* widths)
{
    int row = 0;
    for (int i = 0; i < state->buttons_num; i++) {
        widths[i] = XMessageBox_ButtonWidth(dc, state->buttons[i].text);
        row += widths[i] + (i ? XMESSAGEBOX_GAP : 0);
    }
    return row;
}

// The advance of each byte of a piece of text as the box draws it, from the piece's start: the
// font's widths, a tab up to the next stop of eight average characters, and a double-byte
// character's width over its two bytes. The box draws its lines with ExtTextOut at these
// advances because Wine's DrawText and Static place glyphs wider than GetTextExtent measures them
// (an 'f' of the dialog's font takes 4 pixels where the measure says 3): a line measured to fit
// would lose its end.
static void XMessageBox_Advances(HDC dc, const char* text, int length, std::vector<int>* advances)
{
    advances->assign((size_t)length, 0);
    if (length <= 0)
        return;
    std::vector<int> extents((size_t)length, 0);
    SIZE size;
    GetTextExtentExPointA(dc, text, length, 0, NULL, extents.data(), &size);  // no fit asked: every extent
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    int tab = 8 * (metrics.tmAveCharWidth > 0 ? metrics.tmAveCharWidth : 1);
    int x = 0;
    for (int i = 0; i < length; i++) {
        (*advances)[i] = text[i] == '\t' ? tab - x % tab : extents[i] - (i ? extents[i - 1] : 0);
        x += (*advances)[i];
    }
}

static int XMessageBox_Sum(const std::vector<int>& advances, int from, int to)
{
    int sum = 0;
    for (int i = from; i < to; i++)
        sum += advances[i];
    return sum;
}

// How much of a paragraph's rest goes on one line: all of it when it fits, else up to the last
// blank or backslash that fits, so that a path breaks between its folders, else the whole
// characters that fit (a double-byte character is not split), at least one.
static int XMessageBox_Piece(const char* text, const std::vector<int>& advances, int length, int width)
{
    int fit = 0, x = 0;
    while (fit < length) {
        int next = (int)(CharNextA(text + fit) - text);
        next = next > fit && next <= length ? next : fit + 1;
        int after = x + XMessageBox_Sum(advances, fit, next);
        if (after > width && fit > 0)
            break;
        x = after;
        fit = next;
    }
    int cut = fit;
    while (fit < length && cut > 0 && text[cut - 1] != ' ' && text[cut - 1] != '\\')
        cut--;
    return cut > 0 ? cut : fit;
}

// The bytes before the end of the text's paragraph (a line end or the text's end), looked for
// among the first `max` bytes only.
static int XMessageBox_ParagraphRest(const char* text, int max)
{
    int rest = 0;
    while (rest < max && text[rest] && text[rest] != '\r' && text[rest] != '\n')
        rest++;
    return rest;
}

// The length of the line end at the text: CR LF, LF or CR, or none.
static int XMessageBox_LineEnd(const char* text)
{
    if (text[0] == '\r')
        return text[1] == '\n' ? 2 : 1;
    return text[0] == '\n' ? 1 : 0;
}

// Breaks the text into lines at most `width` wide (only a single character wider than that makes
// a wider line), `lines_max` at the most; the last line of a paragraph holds its line end. A
// line measures no more of the text than a line can show, so that a huge text costs no more than
// the lines it shows.
static void XMessageBox_BreakLines(HDC dc, XMessageBoxState* state, int width, int lines_max)
{
    const char* text = state->text;
    std::vector<int> advances;
    int at = 0;
    state->lines_num = 0;
    do {
        int rest = XMessageBox_ParagraphRest(text + at, XMESSAGEBOX_LINE_BYTES_MAX);
        XMessageBox_Advances(dc, text + at, rest, &advances);
        int piece = XMessageBox_Piece(text + at, advances, rest, width);
        int piece_width = XMessageBox_Sum(advances, 0, piece);
        int length = piece == rest ? rest + XMessageBox_LineEnd(text + at + rest) : piece;
        state->lines[state->lines_num++] = {at, length, piece_width};
        at += length;
    } while (text[at] && state->lines_num < lines_max);
}

// The work area of the monitor that the owner (or, without one, the primary monitor) shows.
static RECT XMessageBox_WorkArea(HWND dialog)
{
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    HMONITOR handle = MonitorFromWindow(GetWindow(dialog, GW_OWNER), MONITOR_DEFAULTTOPRIMARY);
    if (!GetMonitorInfoA(handle, &monitor))
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &monitor.rcWork, 0);
    return monitor.rcWork;
}

// The frame and caption around the client area, in pixels.
static SIZE XMessageBox_FrameSize(HWND dialog)
{
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongA(dialog, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongA(dialog, GWL_EXSTYLE));
    SIZE size = {frame.right - frame.left, frame.bottom - frame.top};
    return size;
}

// One Static a line, each holding its piece of the text with the line end that closes it: the
// box's children, read in their order, give the text exactly as it was asked. The box draws them
// (XMessageBox_DrawLine). Each goes to the bottom of the children's order, so that the order is
// the lines' order.
static void XMessageBox_ShowLines(HWND dialog, const XMessageBoxState* state, int shown, int width, int line_height)
{
    HFONT font = (HFONT)SendMessageA(dialog, WM_GETFONT, 0, 0);
    HINSTANCE instance = (HINSTANCE)GetWindowLongPtrA(dialog, GWLP_HINSTANCE);
    for (int i = 0; i < shown; i++) {
        const XMessageBoxLine& line = state->lines[i];
        std::string piece(state->text + line.start, (size_t)line.length);
        HWND text = CreateWindowExA(0, "STATIC", piece.c_str(), WS_CHILD | WS_VISIBLE | SS_OWNERDRAW,
                                    XMESSAGEBOX_MARGIN, XMESSAGEBOX_MARGIN + i * line_height, width, line_height,
                                    dialog, (HMENU)(INT_PTR)(XMESSAGEBOX_TEXT_ID + i), instance, NULL);
        SendMessageA(text, WM_SETFONT, (WPARAM)font, FALSE);
        SetWindowPos(text, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

// Draws a line's Static in a dialog's colours, its glyphs at the advances it was measured with.
static void XMessageBox_DrawLine(const XMessageBoxState* state, const DRAWITEMSTRUCT* item)
{
    int index = (int)item->CtlID - XMESSAGEBOX_TEXT_ID;
    if (index < 0 || index >= state->lines_num)
        return;
    const XMessageBoxLine& line = state->lines[index];
    const char* text = state->text + line.start;
    int visible = XMessageBox_ParagraphRest(text, line.length);
    HGDIOBJ old_font = SelectObject(item->hDC, (HFONT)SendMessageA(item->hwndItem, WM_GETFONT, 0, 0));
    std::vector<int> advances;
    XMessageBox_Advances(item->hDC, text, visible, &advances);
    std::string drawn(text, (size_t)visible);
    std::replace(drawn.begin(), drawn.end(), '\t', ' ');  // a tab is its advance of blank space
    FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_3DFACE));
    SetBkMode(item->hDC, TRANSPARENT);
    SetTextColor(item->hDC, GetSysColor(COLOR_WINDOWTEXT));
    ExtTextOutA(item->hDC, item->rcItem.left, item->rcItem.top, ETO_CLIPPED, &item->rcItem, drawn.data(), visible,
                advances.data());
    SelectObject(item->hDC, old_font);
}

// The lines break at a comfortable width; a text that is then taller than the work area breaks
// at the work area's width, and what still does not fit its height is cut. Returns the width of
// the lines' Statics and sets the number of lines shown.
static int XMessageBox_LayOutText(HDC dc, HWND dialog, XMessageBoxState* state, int line_height, int* shown)
{
    RECT work = XMessageBox_WorkArea(dialog);
    SIZE frame = XMessageBox_FrameSize(dialog);
    int width_max = work.right - work.left - frame.cx - 2 * XMESSAGEBOX_MARGIN - XMESSAGEBOX_OVERHANG;
    int height_max = work.bottom - work.top - frame.cy - 3 * XMESSAGEBOX_MARGIN - XMESSAGEBOX_BUTTON_HEIGHT;
    int lines_max = height_max / line_height > 1 ? height_max / line_height : 1;
    lines_max = lines_max < XMESSAGEBOX_LINES_MAX ? lines_max : XMESSAGEBOX_LINES_MAX - 1;
    int comfortable = width_max < XMESSAGEBOX_TEXT_WIDTH_MAX ? width_max : XMESSAGEBOX_TEXT_WIDTH_MAX;
    XMessageBox_BreakLines(dc, state, comfortable, lines_max + 1);
    if (state->lines_num > lines_max && width_max > comfortable)
        XMessageBox_BreakLines(dc, state, width_max, lines_max + 1);
    *shown = state->lines_num < lines_max ? state->lines_num : lines_max;
    int widest = 0;
    for (int i = 0; i < *shown; i++)
        widest = state->lines[i].width > widest ? state->lines[i].width : widest;
    return widest + XMESSAGEBOX_OVERHANG;
}

// The buttons in a row at `top`, centred in the content's width.
static void XMessageBox_PlaceButtons(HWND dialog, const XMessageBoxState* state, const int* widths, int row,
                                     int content, int top)
{
    int x = XMESSAGEBOX_MARGIN + (content - row) / 2;
    for (int i = 0; i < state->buttons_num; i++) {
        HWND button = GetDlgItem(dialog, state->buttons[i].id);
        SetWindowTextA(button, state->buttons[i].text);
        MoveWindow(button, x, top, widths[i], XMESSAGEBOX_BUTTON_HEIGHT, FALSE);
        x += widths[i] + XMESSAGEBOX_GAP;
    }
}

// The buttons stand in a centred row under the text; the box is as wide as the wider of the two
// and stands in the middle of the work area.
static void XMessageBox_Layout(HWND dialog, XMessageBoxState* state)
{
    SetWindowTextA(dialog, state->caption);
    HDC dc = GetDC(dialog);
    HGDIOBJ old_font = SelectObject(dc, (HFONT)SendMessageA(dialog, WM_GETFONT, 0, 0));
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    int line_height = metrics.tmHeight > 0 ? metrics.tmHeight : 1;
    int shown = 0;
    int text_width = XMessageBox_LayOutText(dc, dialog, state, line_height, &shown);
    int widths[XMESSAGEBOX_BUTTONS_MAX];
    int row = XMessageBox_ButtonRow(dc, state, widths);
    SelectObject(dc, old_font);
    ReleaseDC(dialog, dc);
    XMessageBox_ShowLines(dialog, state, shown, text_width, line_height);
    int content = text_width > row ? text_width : row;
    int buttons_top = XMESSAGEBOX_MARGIN + shown * line_height + XMESSAGEBOX_MARGIN;
    XMessageBox_PlaceButtons(dialog, state, widths, row, content, buttons_top);
    SIZE frame = XMessageBox_FrameSize(dialog);
    int width = content + 2 * XMESSAGEBOX_MARGIN + frame.cx;
    int height = buttons_top + XMESSAGEBOX_BUTTON_HEIGHT + XMESSAGEBOX_MARGIN + frame.cy;
    RECT work = XMessageBox_WorkArea(dialog);
    MoveWindow(dialog, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, width, height, TRUE);
}

static bool XMessageBox_IsButton(const XMessageBoxState* state, int id)
{
    for (int i = 0; i < state->buttons_num; i++)
        if (state->buttons[i].id == id)
            return true;
    return false;
}

// Escape, the close box and the system menu's Close all come as IDCANCEL or WM_CLOSE: they give
// the first button's answer, as the system's box does for a box without a Cancel button.
static INT_PTR CALLBACK XMessageBox_Procedure(HWND dialog, UINT message, WPARAM w_param, LPARAM l_param)
{
    XMessageBoxState* state = (XMessageBoxState*)GetWindowLongPtrA(dialog, DWLP_USER);
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, l_param);
        XMessageBox_Layout(dialog, (XMessageBoxState*)l_param);
        return TRUE;
    }
    if (!state)
        return FALSE;
    switch (message) {
    case WM_DRAWITEM:
        XMessageBox_DrawLine(state, (const DRAWITEMSTRUCT*)l_param);
        return TRUE;
    case WM_COMMAND:
        if (XMessageBox_IsButton(state, LOWORD(w_param)))
            EndDialog(dialog, LOWORD(w_param));
        else if (LOWORD(w_param) == IDCANCEL)
            EndDialog(dialog, state->buttons[0].id);
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, state->buttons[0].id);
        return TRUE;
    }
    return FALSE;
}

static void XMessageBox_ChooseButtons(XMessageBoxState* state, UINT style)
{
    state->buttons_num = 0;
    if ((style & MB_TYPEMASK) != MB_YESNO) {
        state->buttons[state->buttons_num++] = {IDOK, "OK"};
        return;
    }
    state->buttons[state->buttons_num++] = {IDYES, "&Yes"};
    if (style & XMESSAGEBOX_YES_TO_ALL)
        state->buttons[state->buttons_num++] = {XMESSAGEBOX_ID_YES_TO_ALL, "Yes to &All"};
    state->buttons[state->buttons_num++] = {IDNO, "&No"};
}

// The program's file name without its folder and extension.
static void XMessageBox_ProgramName(char* name, int capacity)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(NULL, path, MAX_PATH);
    path[MAX_PATH - 1] = 0;
    const char* start = strrchr(path, '\\');
    start = start ? start + 1 : path;
    lstrcpynA(name, start, capacity);
    char* dot = strrchr(name, '.');
    if (dot)
        *dot = 0;
}

int XMessageBox(HWND owner, const char* text, const char* caption, UINT style)
{
    XMessageBoxState state = {};
    state.text = text ? text : "";
    if (caption)
        lstrcpynA(state.caption, caption, XMESSAGEBOX_CAPTION_MAX);
    else
        XMessageBox_ProgramName(state.caption, XMESSAGEBOX_CAPTION_MAX);
    XMessageBox_ChooseButtons(&state, style);
    XMessageBoxTemplate dialog_template;
    XMessageBox_BuildTemplate(&dialog_template, &state);
    INT_PTR answer = DialogBoxIndirectParamA(GetModuleHandleA(NULL), (LPCDLGTEMPLATEA)dialog_template.words, owner,
                                             XMessageBox_Procedure, (LPARAM)&state);
    return answer > 0 ? (int)answer : state.buttons[0].id;
}
