// The question box of the map loader: its text and buttons as another program sees them, and the
// answer each button (or closing the box) gives.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

#include "platform/XMessageBox.h"
#include "tests/support/qb_probe.h"

// Shows a box of the style given as the argument (hexadecimal) and prints its answer.
static void Probe_XMessageBox(const char* argument)
{
    UINT style = (UINT)strtoul(argument, nullptr, 16);
    printf("%d", XMessageBox(NULL, "Line one & two\nline \"three\" 100%", NULL, style));
}
static CQbProbe probe_xmessagebox("xmessagebox", Probe_XMessageBox);

TEST(XMessageBox, ShowsItsTextAndButtonsAndAnswersWithThePressedOne)
{
    const std::vector<std::string> yes_all_no = {"Yes", "Yes to All", "No"};
    const std::vector<std::string> yes_no = {"Yes", "No"};
    const std::vector<std::string> ok = {"OK"};
    struct Case {
        const char* style;
        const std::vector<std::string>* buttons;
        const char* answer;
        const char* result;
    } cases[] = {
        {"08000004", &yes_all_no, "Yes", "6"},
        {"08000004", &yes_all_no, "Yes to All", "19"},
        {"08000004", &yes_all_no, "No", "7"},
        {"08000004", &yes_all_no, QBRUN_CLOSE, "6"},
        {"00000004", &yes_no, "No", "7"},
        {"00000004", &yes_no, QBRUN_CLOSE, "6"},
        {"00000000", &ok, "OK", "1"},
    };
    for (const Case& c : cases) {
        QbProbeResult result = QbProbe_Run("xmessagebox", c.style, {c.answer});
        std::string what = std::string(c.style) + " " + c.answer;
        ASSERT_EQ(1u, result.boxes.size()) << what;
        EXPECT_EQ("Line one & two\nline \"three\" 100%", result.boxes[0].text) << what;
        EXPECT_EQ(*c.buttons, result.boxes[0].buttons) << what;
        EXPECT_EQ(c.result, result.std_out) << what;
        EXPECT_EQ(0u, result.exit_code) << what;
    }
}
