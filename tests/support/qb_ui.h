// Mouse and keyboard input as a user gives it, through SendInput, for tests of the indicator.
#pragma once

#include <windows.h>

// Moves the mouse to the screen point, with the button flags (MOUSEEVENTF_LEFTDOWN, ...) if any,
// and leaves the system a moment to deliver it.
void QbUi_Mouse(DWORD button_flags, POINT at);
// Presses and releases one key.
void QbUi_Key(WORD key);
