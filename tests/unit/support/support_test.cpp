// The probe mechanism itself, on the log's fatal paths: the box text, the exit code, the output.
#include <gtest/gtest.h>

#include "base/log_file.h"
#include "tests/support/qb_probe.h"

static void Probe_FatalWithPath(const char* argument)
{
    FatalError("%s", argument);
}
static CQbProbe probe_fatal("fatal_with_path", Probe_FatalWithPath);

TEST(FatalError, ShowsItsTextInABoxWritesItToOutputAndExitsWithOne)
{
    QbProbeResult result = QbProbe_Run("fatal_with_path", "C:\\x\\%s%n.map");
    EXPECT_EQ(1u, result.exit_code);
    ASSERT_EQ(1u, result.boxes.size());
    EXPECT_EQ("\nError: C:\\x\\%s%n.map", result.boxes[0].text);
    EXPECT_EQ(std::vector<std::string>{"OK"}, result.boxes[0].buttons);
    EXPECT_EQ("\nError: C:\\x\\%s%n.map", result.std_out);
}
