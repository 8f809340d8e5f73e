// The tray countdown icon's picture, byte by byte: the number with its unit letter on the coloured
// checkerboard, the recolouring on a change of mode, and the enable flag.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "base/settings.h"
#include "tests/support/qb_probe.h"
#include "tests/unit/ui/ui_test_support.h"
#include "tests/support/qb_settings.h"
#include "ui/tray_icon.h"

// The glyph rows as the icon is meant to show them, bit 7 leftmost.
static const uint8_t* TrayTest_Glyph(char character)
{
    static const struct {
        char character;
        uint8_t rows[8];
    } glyphs[] = {
        {'0', {0x38, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x38}},
        {'1', {0x10, 0x70, 0x10, 0x10, 0x10, 0x10, 0x10, 0x7C}},
        {'2', {0x38, 0x44, 0x04, 0x08, 0x10, 0x20, 0x40, 0x7C}},
        {'4', {0x08, 0x18, 0x28, 0x48, 0x88, 0xFC, 0x08, 0x08}},
        {'6', {0x18, 0x20, 0x40, 0x78, 0x44, 0x44, 0x44, 0x38}},
        {'7', {0x7C, 0x04, 0x08, 0x08, 0x10, 0x10, 0x20, 0x20}},
        {'9', {0x38, 0x44, 0x44, 0x44, 0x3C, 0x04, 0x08, 0x30}},
        {'H', {0x82, 0x82, 0x82, 0xFE, 0x82, 0x82, 0x82, 0x82}},
        {'M', {0x82, 0xC6, 0xAA, 0x92, 0x82, 0x82, 0x82, 0x82}},
        {'D', {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& glyph : glyphs)
        if (glyph.character == character)
            return glyph.rows;
    return nullptr;
}

typedef std::vector<uint8_t> TrayTestPicture;

// The white squares of the 4 x 4 checkerboard take the mode's colour (blue, green, red bytes).
static TrayTestPicture TrayTest_Background(int mode)
{
    TrayTestPicture picture(768, 0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            if ((x / 4 + y / 4) % 2 == 0)
                picture[3 * (16 * y + x) + (mode == 1 ? 1 : 2)] = 160;
    return picture;
}

struct TrayTestPlaced {
    char character;
    int x, y;
};

static TrayTestPicture TrayTest_Expected(int mode, const std::vector<TrayTestPlaced>& placed)
{
    TrayTestPicture picture = TrayTest_Background(mode);
    for (const TrayTestPlaced& p : placed) {
        const uint8_t* rows = TrayTest_Glyph(p.character);
        for (int row = 0; row < 8; row++)
            for (int column = 0; column < 8; column++)
                if (rows[row] & (0x80 >> column))
                    memset(&picture[3 * (16 * (p.y + row) + p.x + column)], 255, 3);
    }
    return picture;
}

// Names the first pixel that differs, so that a failure reads as a place in the picture.
static std::string TrayTest_FirstDifference(const TrayTestPicture& expected, const uint8_t* actual)
{
    for (int i = 0; i < 768; i++)
        if (expected[i] != actual[i])
            return "pixel (" + std::to_string(i / 3 % 16) + ", " + std::to_string(i / 48) + ") byte " +
                   std::to_string(i % 3) + ": expected " + std::to_string(expected[i]) + ", got " +
                   std::to_string(actual[i]);
    return "";
}

// Every test leaves the settings as it found them.
class TrayIcon : public testing::Test {
protected:
    CQbSettings settings;
};

TEST_F(TrayIcon, TheNumberIsDrawnWithItsUnitLetterOnTheColouredCheckerboard)
{
    const struct {
        int32_t number;
        std::vector<TrayTestPlaced> placed;
    } cases[] = {
        {0, {{'0', 5, 4}}},
        {7, {{'7', 5, 4}}},
        {42, {{'4', 1, 4}, {'2', 8, 4}}},
        {60, {{'6', 1, 4}, {'0', 8, 4}}},
        {99, {{'9', 1, 4}, {'9', 8, 4}}},
        {100, {{'1', 5, 0}, {'M', 5, 8}}},
        {5999, {{'9', 1, 0}, {'9', 8, 0}, {'M', 5, 8}}},
        {6000, {{'1', 5, 0}, {'H', 5, 8}}},
        {360000, {{'4', 5, 0}, {'D', 5, 8}}},
        {8640000, {{'D', 5, 8}}},
    };
    settings_nsti = 1;
    for (const auto& c : cases) {
        // Both modes in turn: every call then changes the mode and colours the picture afresh.
        for (int mode : {1, 0}) {
            TrayIcon_Update(mode, c.number);
            EXPECT_EQ("", TrayTest_FirstDifference(TrayTest_Expected(mode, c.placed), TrayIcon_DrawingPicture()))
                << c.number << " in mode " << mode;
            EXPECT_EQ("", TrayTest_FirstDifference(TrayTest_Background(mode), TrayIcon_ColouredPicture()))
                << "the number is drawn on a copy";
        }
    }
}

// The coloured picture is made from the template only when the mode changes; a changed template
// makes that visible.
TEST_F(TrayIcon, OnlyAChangeOfModeRecoloursTheBackground)
{
    settings_nsti = 1;
    TrayIcon_Update(0, 7);
    TrayIcon_Update(1, 7);
    EXPECT_EQ("", TrayTest_FirstDifference(TrayTest_Background(1), TrayIcon_ColouredPicture()));
    EXPECT_EQ("", TrayTest_FirstDifference(TrayTest_Expected(1, {{'7', 5, 4}}), TrayIcon_DrawingPicture()));

    const int black = 3 * 4;  // pixel (4, 0)
    memset(&tray_icon_template[black], 255, 3);
    TrayIcon_Update(1, 8);
    EXPECT_EQ("", TrayTest_FirstDifference(TrayTest_Background(1), TrayIcon_ColouredPicture()));
    TrayIcon_Update(0, 8);
    TrayTestPicture changed = TrayTest_Background(0);
    changed[black + 2] = 160;
    EXPECT_EQ("", TrayTest_FirstDifference(changed, TrayIcon_ColouredPicture()));

    memset(&tray_icon_template[black], 0, 3);
    TrayIcon_Update(1, 0);
    EXPECT_EQ("", TrayTest_FirstDifference(TrayTest_Background(1), TrayIcon_ColouredPicture()));
}

// The argument is the flag to set, or empty to leave it at its start value.
static void Probe_TrayDrawn(const char* argument)
{
    if (*argument)
        settings_nsti = atoi(argument);
    TrayIcon_Update(0, 7);
    TrayIcon_Update(1, 42);
    int touched = 0;
    for (int i = 0; i < TRAYICON_PICTURE_BYTES; i++)
        touched += TrayIcon_ColouredPicture()[i] != 0 || TrayIcon_DrawingPicture()[i] != 0;
    UiTest_Report("touched", touched);
}
static CQbProbe probe_tray_drawn("tray_drawn", Probe_TrayDrawn);

TEST_F(TrayIcon, TheIconIsShownByDefaultAndTheFlagZeroShowsNothing)
{
    const struct {
        const char* flag;
        bool drawn;
    } cases[] = {{"", true}, {"1", true}, {"0", false}};
    for (const auto& c : cases) {
        QbProbeResult result = QbProbe_Run("tray_drawn", c.flag);
        EXPECT_EQ(0u, result.exit_code) << c.flag;
        std::string touched = UiTest_Values(result.std_out)["touched"];
        EXPECT_EQ(c.drawn, touched != "0" && !touched.empty()) << c.flag << ": " << touched;
        EXPECT_TRUE(result.boxes.empty());
    }
}
