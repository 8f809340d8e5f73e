// The report reader of the test support, on a report the results unit really wrote and on logs
// whose reports are broken.
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "tests/support/qb_probe.h"
#include "tests/support/qb_report.h"

static std::string WrittenReport(const char* scene)
{
    QbProbeResult result = QbProbe_Run("report", scene);
    EXPECT_EQ(0u, result.exit_code);
    return result.log;
}

TEST(ReportParser, ReadsBackEveryValueOfAWrittenReport)
{
    std::string log = "exe filename is \"\\??\\Z:\\t\\app.exe\"\r\n" + WrittenReport("three modules") +
                      "EXIT_PROCESS_DEBUG_EVENT\r\n" + WrittenReport("no lists");
    std::vector<QbReport> reports;
    std::string error;
    ASSERT_TRUE(QbReport_Parse(log, &reports, &error)) << error;
    ASSERT_EQ(2u, reports.size());

    const QbReport& r = reports[0];
    EXPECT_TRUE(r.all_threads_notice);
    EXPECT_EQ(14, r.hits_inside);
    EXPECT_EQ(6, r.hits_outside);
    EXPECT_EQ(20, r.total_hits);
    EXPECT_EQ(2005, r.registering_time_ms);
    EXPECT_TRUE(r.has_reads);
    EXPECT_EQ(16, r.reads_taken);
    EXPECT_EQ(8, r.ticks_taken);
    EXPECT_EQ(3, r.reads_late);
    EXPECT_EQ(7, r.reads_late_intervals);
    EXPECT_TRUE(r.rate_low);
    EXPECT_EQ(2005, r.ticks_asked);
    EXPECT_FALSE(reports[1].rate_low);
    EXPECT_DOUBLE_EQ(100.25, r.average_sleep_ms);
    EXPECT_DOUBLE_EQ(0.001, r.sleep_time_setting);
    ASSERT_EQ(3u, r.modules.entries.size());
    EXPECT_EQ("unknown", r.modules.entries[1].name);
    EXPECT_EQ(4u, r.modules.entries[1].hits);
    EXPECT_EQ("", r.modules.entries[2].name);
    EXPECT_TRUE(r.modules.no_more);

    ASSERT_EQ(3u, r.points.entries.size());
    EXPECT_FALSE(r.points.no_more);
    EXPECT_EQ(2u, r.points.entries[2].index);
    EXPECT_EQ(3u, r.points.entries[2].count);
    EXPECT_EQ("app", r.points.entries[2].module);
    EXPECT_EQ(0x1085u, r.points.entries[2].address);

    ASSERT_EQ(3u, r.blocks.entries.size());
    EXPECT_TRUE(r.blocks.no_more);
    const QbReportBlock& b = r.blocks.entries[0];
    EXPECT_EQ(0x1012u, b.begin);
    EXPECT_EQ(0x1020u, b.end);
    EXPECT_EQ(7u, b.hits);
    EXPECT_EQ(0x1012u, b.top);
    EXPECT_EQ(5u, b.top_count);

    ASSERT_EQ(2u, r.functions.entries.size());
    const QbReportFunction& f = r.functions.entries[1];
    EXPECT_EQ("helper", f.name);
    EXPECT_EQ("(C++)", f.type);
    EXPECT_EQ("lib.a(h.o)", f.object);
    EXPECT_EQ(0x1080u, f.offset);
    EXPECT_EQ(3u, f.hits);
    EXPECT_EQ(5u, f.top);
    EXPECT_EQ(3u, f.top_count);

    EXPECT_FALSE(reports[1].points.present);
    EXPECT_FALSE(reports[1].blocks.present);
    EXPECT_FALSE(reports[1].functions.present);
    EXPECT_EQ(2, reports[1].registering_time_ms);
}

TEST(ReportParser, TellsListsWithNothingToShow)
{
    std::vector<QbReport> reports;
    std::string error;
    ASSERT_TRUE(QbReport_Parse(WrittenReport("no hits"), &reports, &error)) << error;
    ASSERT_EQ(1u, reports.size());
    EXPECT_TRUE(reports[0].points.present && reports[0].points.nothing);
    EXPECT_TRUE(reports[0].blocks.present && reports[0].blocks.nothing);
    EXPECT_TRUE(reports[0].functions.present && reports[0].functions.nothing);
    EXPECT_TRUE(reports[0].points.entries.empty());
}

struct BrokenCase {
    const char* what;
    const char* replaced;
    const char* by;
    const char* error;
};

TEST(ReportParser, NamesTheLineWhereAReportBreaksItsShape)
{
    static const BrokenCase cases[] = {
        {"a reads line cut short", " 7 intervals", " 7", "line 8: expected \"Reads :  %I64d taken in %I64d ticks, %I64d late, standing for %I64d intervals\""},
        {"a total that is no number", "Total hits :  20", "Total hits :  twenty", "line 6: expected \"Total hits :  %I64d\""},
        {"a point line cut short", "address 00001085", "address", "line 21: not an entry of \"Mostly dragging points :\""},
        {"a block without its top line", "     mostly dragging point of block is 00001085, 00000003 times\r\n", "",
         "line 28: not an entry of \"Mostly dragging blocks :\""},
        {"the end missing", "End of results.", "End", "line 40: expected \"End of results.\""},
    };
    const std::string written = WrittenReport("three modules");
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string log = written;
        size_t at = log.find(c.replaced);
        ASSERT_NE(std::string::npos, at);
        log.replace(at, strlen(c.replaced), c.by);
        std::vector<QbReport> reports;
        std::string error;
        EXPECT_FALSE(QbReport_Parse(log, &reports, &error));
        EXPECT_EQ(c.error, error);
    }
}

TEST(ReportParser, PairsEachAnnouncedModuleWithItsImageLine)
{
    const std::string log =
        "CREATE_PROCESS_DEBUG_EVENT\r\n"
        "exe filename is \"\\??\\Z:\\tmp\\qb1\\app.v2.exe\"\r\n"
        "Image base 00400000, size 00012000, time stamp 5f000000\r\n"
        "dll filename is not given\r\n"
        "Image base 00000000, size 00000000, time stamp 00000000\r\n"
        "dll filename is \"\\??\\C:\\windows\\syswow64\\kernel32.dll\"\r\n"
        "----- Can't get \"image debug information\" -----\r\n"
        "Image base 00000000, size 00000000, time stamp 00000000\r\n";
    std::vector<QbLogImage> images = QbReport_ParseImages(log);
    ASSERT_EQ(2u, images.size());
    EXPECT_EQ("\\??\\Z:\\tmp\\qb1\\app.v2.exe", images[0].path);
    EXPECT_EQ("app.v2", images[0].module_name);
    EXPECT_EQ(0x400000u, images[0].base);
    EXPECT_EQ(0x12000u, images[0].size);
    EXPECT_EQ("kernel32", images[1].module_name);
    EXPECT_EQ(0u, images[1].size);
}
