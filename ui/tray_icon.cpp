// STUB: replaced by the tray countdown icon.
#include "ui/tray_icon.h"

void TrayIcon_Update(int32_t, int32_t) {}
void TrayIcon_Remove() {}
void TrayIcon_DrawNumber(uint8_t*, int32_t) {}
void TrayIcon_DrawText(uint8_t*, char, char, char) {}
void TrayIcon_DrawChar(uint8_t*, int, int, char) {}
