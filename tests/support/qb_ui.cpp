// Mouse and keyboard input as a user gives it, through SendInput, for tests of the indicator.
#include "tests/support/qb_ui.h"

static const DWORD QBUI_INPUT_PAUSE_MS = 100;

// Absolute positions are given in 0 to 65535 across the primary screen.
void QbUi_Mouse(DWORD button_flags, POINT at)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = button_flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
    Sleep(QBUI_INPUT_PAUSE_MS);
}

void QbUi_Key(WORD key)
{
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = key;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
    Sleep(QBUI_INPUT_PAUSE_MS);
}
