// The tray countdown icon: the loop's shown number as a 16 x 16 picture in the notification area.
#pragma once

#include <stdint.h>

const int TRAYICON_SIDE = 16;
const int TRAYICON_PICTURE_BYTES = TRAYICON_SIDE * TRAYICON_SIDE * 3;  // blue, green, red per pixel

void TrayIcon_Update(int32_t mode, int32_t number);
void TrayIcon_Remove();
void TrayIcon_DrawNumber(uint8_t* picture, int32_t number);
void TrayIcon_DrawText(uint8_t* picture, char first, char second, char unit);
void TrayIcon_DrawChar(uint8_t* picture, int x, int y, char character);
