// A message box with a button the system's box lacks: "Yes to All" between "Yes" and "No", for
// questions that the user may want to answer once for every case of their kind.
#pragma once

#include <windows.h>

// Added to MB_YESNO: the box offers Yes, Yes to All and No.
const UINT XMESSAGEBOX_YES_TO_ALL = 0x08000000;
const int XMESSAGEBOX_ID_YES_TO_ALL = 19;

// A modal dialog of the system's dialog class with the text and the buttons of the style
// (MB_OK, or MB_YESNO with or without XMESSAGEBOX_YES_TO_ALL); the answer is the ID of the button
// pressed (IDOK, IDYES, XMESSAGEBOX_ID_YES_TO_ALL, IDNO). Closing the box any other way answers
// with its first button. A caption of null shows the program's name.
int XMessageBox(HWND owner, const char* text, const char* caption, UINT style);
