// The tray countdown icon (tray_icon.h).
#include "ui/tray_icon.h"

#include <windows.h>
#include <shellapi.h>
#include <stdlib.h>
#include <string.h>

#include "base/bounded_copy.h"
#include "base/settings.h"

static constexpr std::array<uint8_t, TRAYICON_PICTURE_BYTES> TrayIcon_Checkerboard()
{
    std::array<uint8_t, TRAYICON_PICTURE_BYTES> picture = {};
    for (int y = 0; y < TRAYICON_SIDE; y++)
        for (int x = 0; x < TRAYICON_SIDE; x++)
            for (int channel = 0; channel < 3; channel++)
                picture[3 * (TRAYICON_SIDE * y + x) + channel] = (x / 4 + y / 4) % 2 == 0 ? 255 : 0;
    return picture;
}

std::array<uint8_t, TRAYICON_PICTURE_BYTES> tray_icon_template = TrayIcon_Checkerboard();

// Only the digits and H and M are drawn as such; the other letters are solid blocks.
const uint8_t tray_font_8x8[TRAYICON_GLYPHS_MAX][8] = {
    {0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38},  // 0
    {0x10, 0x70, 0x10, 0x10, 0x10, 0x10, 0x10, 0x7C},  // 1
    {0x38, 0x44, 0x04, 0x08, 0x10, 0x20, 0x40, 0x7C},  // 2
    {0x38, 0x44, 0x04, 0x18, 0x04, 0x04, 0x44, 0x38},  // 3
    {0x08, 0x18, 0x28, 0x48, 0x88, 0xFC, 0x08, 0x08},  // 4
    {0x7C, 0x40, 0x40, 0x78, 0x04, 0x04, 0x44, 0x38},  // 5
    {0x18, 0x20, 0x40, 0x78, 0x44, 0x44, 0x44, 0x38},  // 6
    {0x7C, 0x04, 0x08, 0x08, 0x10, 0x10, 0x20, 0x20},  // 7
    {0x38, 0x44, 0x44, 0x38, 0x44, 0x44, 0x44, 0x38},  // 8
    {0x38, 0x44, 0x44, 0x44, 0x3C, 0x04, 0x08, 0x30},  // 9
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // A
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // B
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // C
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // D
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // E
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // F
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // G
    {0x82, 0x82, 0x82, 0xFE, 0x82, 0x82, 0x82, 0x82},  // H
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // I
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // J
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // K
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // L
    {0x82, 0xC6, 0xAA, 0x92, 0x82, 0x82, 0x82, 0x82},  // M
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // N
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // O
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // P
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // Q
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // R
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // S
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // T
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // U
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // V
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // W
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // X
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // Y
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // Z
};

// The first, short layout of the shell's record: its tip holds 64 characters.
static const DWORD TRAYICON_RECORD_SIZE = 88;
static const int TRAYICON_TIP_MAX = 64;
static const UINT TRAYICON_ID = 1;
static const uint8_t TRAYICON_SHADE = 160;

static bool trayicon_first_call = true;
static int32_t trayicon_last_mode = -1;
static NOTIFYICONDATAA trayicon_record;
static uint8_t trayicon_coloured[TRAYICON_PICTURE_BYTES];
static uint8_t trayicon_drawing[TRAYICON_PICTURE_BYTES];
// All zero: every pixel of the icon is opaque.
static const uint8_t trayicon_mask[TRAYICON_PICTURE_BYTES] = {};

const uint8_t* TrayIcon_ColouredPicture()
{
    return trayicon_coloured;
}

const uint8_t* TrayIcon_DrawingPicture()
{
    return trayicon_drawing;
}

void TrayIcon_DrawChar(uint8_t* picture, int x, int y, char character)
{
    int glyph;
    if (character >= '0' && character <= '9')
        glyph = character - '0';
    else if (character >= 'A' && character <= 'Z')
        glyph = 10 + character - 'A';
    else
        return;
    for (int row = 0; row < 8; row++) {
        for (int column = 0; column < 8; column++) {
            int px = x + column, py = y + row;
            if (!(tray_font_8x8[glyph][row] & (0x80 >> column)) || px < 0 || px >= TRAYICON_SIDE || py < 0 ||
                py >= TRAYICON_SIDE)
                continue;
            memset(picture + 3 * (TRAYICON_SIDE * py + px), 255, 3);
        }
    }
}

// Two digits stand at columns 1 and 8, a single one at column 5; a unit letter takes the lower
// half, and the digits then the upper half, else the middle rows.
void TrayIcon_DrawText(uint8_t* picture, char first, char second, char unit)
{
    int x = first && second ? 1 : 5;
    int y = unit ? 0 : 4;
    if (first) {
        TrayIcon_DrawChar(picture, x, y, first);
        x += 7;
    }
    if (second)
        TrayIcon_DrawChar(picture, x, y, second);
    if (unit)
        TrayIcon_DrawChar(picture, 5, y + 8, unit);
}

// Seconds become whole minutes, hours, then days while two digits do not hold them; "^" has no
// glyph, so a number beyond 99 days shows the unit alone.
void TrayIcon_DrawNumber(uint8_t* picture, int32_t number)
{
    static const struct {
        int32_t divisor;
        char unit;
    } units[] = {{60, 'M'}, {60, 'H'}, {24, 'D'}};
    char unit = 0;
    for (const auto& step : units) {
        if (number < 100)
            break;
        number /= step.divisor;
        unit = step.unit;
    }
    char tens = '^', ones = '^';
    if (number < 100) {
        tens = (char)('0' + number / 10);
        ones = (char)('0' + number % 10);
        if (tens == '0')
            tens = 0;
    }
    TrayIcon_DrawText(picture, tens, ones, unit);
}

// Mode 1 is green; every other mode is red, as mode 0.
static void TrayIcon_Colour(int32_t mode)
{
    const uint8_t masks[3] = {0, mode == 1 ? TRAYICON_SHADE : (uint8_t)0, mode == 1 ? (uint8_t)0 : TRAYICON_SHADE};
    for (int i = 0; i < TRAYICON_PICTURE_BYTES; i++)
        trayicon_coloured[i] = tray_icon_template[i] & masks[i % 3];
}

// Either bitmap missing leaves the record without a picture.
static HICON TrayIcon_MakeIcon()
{
    HBITMAP colour = CreateBitmap(TRAYICON_SIDE, TRAYICON_SIDE, 1, 24, trayicon_drawing);
    HBITMAP mask = CreateBitmap(TRAYICON_SIDE, TRAYICON_SIDE, 1, 24, trayicon_mask);
    HICON icon = nullptr;
    if (colour && mask) {
        ICONINFO info = {TRUE, 0, 0, mask, colour};
        icon = CreateIconIndirect(&info);
    }
    if (colour)
        DeleteObject(colour);
    if (mask)
        DeleteObject(mask);
    return icon;
}

// The record names no window and asks for no mouse notifications, so clicks reach nothing; the
// shell's answers are not looked at, and a refused add is followed by modifies.
static void TrayIcon_Show()
{
    trayicon_record.uFlags = NIF_ICON | NIF_TIP;
    if (!trayicon_first_call) {
        Shell_NotifyIconA(NIM_MODIFY, &trayicon_record);
        return;
    }
    StrCopyBounded(trayicon_record.szTip, "Quellbrook", TRAYICON_TIP_MAX);
    Shell_NotifyIconA(NIM_ADD, &trayicon_record);
    atexit(TrayIcon_Remove);
    trayicon_first_call = false;
}

void TrayIcon_Update(int32_t mode, int32_t number)
{
    if (!settings_nsti)
        return;
    if (trayicon_first_call) {
        trayicon_record.cbSize = TRAYICON_RECORD_SIZE;
        trayicon_record.hWnd = nullptr;
        trayicon_record.uID = TRAYICON_ID;
        trayicon_record.szTip[TRAYICON_TIP_MAX - 1] = 0;
    }
    if (mode != trayicon_last_mode) {
        trayicon_last_mode = mode;
        TrayIcon_Colour(mode);
    }
    memcpy(trayicon_drawing, trayicon_coloured, TRAYICON_PICTURE_BYTES);
    TrayIcon_DrawNumber(trayicon_drawing, number);
    trayicon_record.hIcon = TrayIcon_MakeIcon();
    TrayIcon_Show();
    // The shell keeps its own copy of the picture.
    if (trayicon_record.hIcon)
        DestroyIcon(trayicon_record.hIcon);
    trayicon_record.hIcon = nullptr;
}

void TrayIcon_Remove()
{
    Shell_NotifyIconA(NIM_DELETE, &trayicon_record);
}
