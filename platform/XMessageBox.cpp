// A message box with a button the system's box lacks: "Yes to All" between "Yes" and "No", for
// questions that the user may want to answer once for every case of their kind.
#include "platform/XMessageBox.h"

#include <string.h>

static const int XMESSAGEBOX_BUTTONS_MAX = 3;
static const int XMESSAGEBOX_TEMPLATE_MAX = 256;  // WORDs: the dialog, its font and four bare items
static const int XMESSAGEBOX_TEXT_ID = 100;
static const int XMESSAGEBOX_CAPTION_MAX = MAX_PATH;
// Pixels: the margin around the text, the gap between buttons, the button size and the widest text.
static const int XMESSAGEBOX_MARGIN = 12;
static const int XMESSAGEBOX_GAP = 8;
static const int XMESSAGEBOX_BUTTON_WIDTH_MIN = 80;
static const int XMESSAGEBOX_BUTTON_HEIGHT = 24;
static const int XMESSAGEBOX_BUTTON_PADDING = 24;
static const int XMESSAGEBOX_TEXT_WIDTH_MAX = 560;

// Dialog control classes by their predefined atoms, as a dialog template names them.
static const WORD XMESSAGEBOX_CLASS_BUTTON = 0x0080;
static const WORD XMESSAGEBOX_CLASS_STATIC = 0x0082;

struct XMessageBoxButton {
    int id;
    const char* text;
};

struct XMessageBoxState {
    const char* text;
    char caption[XMESSAGEBOX_CAPTION_MAX];
    XMessageBoxButton buttons[XMESSAGEBOX_BUTTONS_MAX];
    int buttons_num;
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
    XMessageBox_Word(t, (WORD)(1 + state->buttons_num));
    for (int i = 0; i < 4; i++)
        XMessageBox_Word(t, 0);  // x, y, cx, cy
    XMessageBox_Word(t, 0);      // no menu
    XMessageBox_Word(t, 0);      // the dialog class
    XMessageBox_Word(t, 0);      // no title
    XMessageBox_Word(t, 8);      // font size in points
    XMessageBox_WideText(t, L"MS Shell Dlg");
    XMessageBox_Item(t, SS_LEFT | SS_NOPREFIX, XMESSAGEBOX_TEXT_ID, XMESSAGEBOX_CLASS_STATIC);
    for (int i = 0; i < state->buttons_num; i++) {
        DWORD kind = i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        XMessageBox_Item(t, kind | WS_TABSTOP, (WORD)state->buttons[i].id, XMESSAGEBOX_CLASS_BUTTON);
    }
}

static SIZE XMessageBox_Measure(HWND dialog, const char* text, UINT format)
{
    HDC dc = GetDC(dialog);
    HGDIOBJ old_font = SelectObject(dc, (HFONT)SendMessageA(dialog, WM_GETFONT, 0, 0));
    RECT rect = {0, 0, XMESSAGEBOX_TEXT_WIDTH_MAX, 0};
    DrawTextA(dc, text, -1, &rect, format | DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, old_font);
    ReleaseDC(dialog, dc);
    SIZE size = {rect.right - rect.left, rect.bottom - rect.top};
    return size;
}

static int XMessageBox_ButtonWidth(HWND dialog, const char* text)
{
    int width = XMessageBox_Measure(dialog, text, DT_SINGLELINE).cx + XMESSAGEBOX_BUTTON_PADDING;
    return width > XMESSAGEBOX_BUTTON_WIDTH_MIN ? width : XMESSAGEBOX_BUTTON_WIDTH_MIN;
}

// The widths of the buttons and of their row, gaps included.
static int XMessageBox_ButtonRow(HWND dialog, const XMessageBoxState* state, int* widths)
{
    int row = 0;
    for (int i = 0; i < state->buttons_num; i++) {
        widths[i] = XMessageBox_ButtonWidth(dialog, state->buttons[i].text);
        row += widths[i] + (i ? XMESSAGEBOX_GAP : 0);
    }
    return row;
}

// The buttons stand in a centred row under the text; the box is as wide as the wider of the two
// and stands in the middle of the work area.
static void XMessageBox_Layout(HWND dialog, const XMessageBoxState* state)
{
    SetWindowTextA(dialog, state->caption);
    HWND text = GetDlgItem(dialog, XMESSAGEBOX_TEXT_ID);
    SetWindowTextA(text, state->text);
    SIZE text_size = XMessageBox_Measure(dialog, state->text, DT_WORDBREAK);
    MoveWindow(text, XMESSAGEBOX_MARGIN, XMESSAGEBOX_MARGIN, text_size.cx, text_size.cy, FALSE);
    int widths[XMESSAGEBOX_BUTTONS_MAX];
    int row = XMessageBox_ButtonRow(dialog, state, widths);
    int content = text_size.cx > row ? text_size.cx : row;
    int buttons_top = XMESSAGEBOX_MARGIN + text_size.cy + XMESSAGEBOX_MARGIN;
    int x = XMESSAGEBOX_MARGIN + (content - row) / 2;
    for (int i = 0; i < state->buttons_num; i++) {
        HWND button = GetDlgItem(dialog, state->buttons[i].id);
        SetWindowTextA(button, state->buttons[i].text);
        MoveWindow(button, x, buttons_top, widths[i], XMESSAGEBOX_BUTTON_HEIGHT, FALSE);
        x += widths[i] + XMESSAGEBOX_GAP;
    }
    RECT frame = {0, 0, content + 2 * XMESSAGEBOX_MARGIN, buttons_top + XMESSAGEBOX_BUTTON_HEIGHT + XMESSAGEBOX_MARGIN};
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongA(dialog, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongA(dialog, GWL_EXSTYLE));
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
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
