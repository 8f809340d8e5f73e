// The tray countdown icon: the loop's shown number as a 16 x 16 picture in the notification area.
#pragma once

#include <array>
#include <stdint.h>

const int TRAYICON_SIDE = 16;
const int TRAYICON_PICTURE_BYTES = TRAYICON_SIDE * TRAYICON_SIDE * 3;  // blue, green, red per pixel
const int TRAYICON_GLYPHS_MAX = 36;                                    // "0" to "9", then "A" to "Z"

// A checkerboard of 4 x 4 squares, white at the top left, that each mode colours.
extern std::array<uint8_t, TRAYICON_PICTURE_BYTES> tray_icon_template;
// One byte per row, top row first; bit 7 is the leftmost pixel.
extern const uint8_t tray_font_8x8[TRAYICON_GLYPHS_MAX][8];

// Mode 0 draws on red, mode 1 on green; the number is 0 or more.
void TrayIcon_Update(int32_t mode, int32_t number);
void TrayIcon_Remove();
void TrayIcon_DrawNumber(uint8_t* picture, int32_t number);
// A character 0 stands for none.
void TrayIcon_DrawText(uint8_t* picture, char first, char second, char unit);
void TrayIcon_DrawChar(uint8_t* picture, int x, int y, char character);

// The template coloured for the last mode, and that picture with the last number drawn in.
const uint8_t* TrayIcon_ColouredPicture();
const uint8_t* TrayIcon_DrawingPicture();
