// The report of a real run on a busy sample target: its numbers agree with one another, its lists
// are ranked, and every point and block lies inside the module it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/qb_report.h"
#include "tests/support/qb_run.h"

static const DWORD RUN_TIMEOUT_MS = 120000;

// Pause briefly, sample for a second, then write results and wait for the target, which ends as
// soon as it sees the first report; its exit brings the second one. Modules without a map are
// skipped with the first question's "Yes to All".
static std::string ProfileSpinningTarget(CQbRun* run)
{
    return run->Profile("res_spin.exe", {"res_spin.map"}, " -use_timers 1 -delay 0.2 -working 1 -time_period__finishing 10",
                        RUN_TIMEOUT_MS);
}

// The image size of each module name the debug events announced.
static std::map<std::string, uint32_t> ImageSizes(const std::string& log)
{
    std::map<std::string, uint32_t> sizes;
    for (const QbLogImage& image : QbReport_ParseImages(log))
        sizes[image.module_name] = image.size;
    return sizes;
}

template <typename Entry, typename Rank>
static void ExpectRanked(const std::vector<Entry>& entries, Rank rank, const char* list)
{
    for (size_t i = 0; i < entries.size(); i++) {
        EXPECT_EQ(i, entries[i].index) << list;
        if (i > 0) {
            EXPECT_GE(rank(entries[i - 1]), rank(entries[i])) << list << " entry " << i;
        }
    }
}

static void ExpectTotalsAgree(const QbReport& report)
{
    uint64_t modules_sum = 0;
    for (size_t i = 0; i < report.modules.entries.size(); i++) {
        modules_sum += report.modules.entries[i].hits;
        if (i > 0) {
            EXPECT_GE(report.modules.entries[i - 1].hits, report.modules.entries[i].hits) << "module " << i;
        }
    }
    EXPECT_EQ((uint64_t)report.hits_inside, modules_sum);
    EXPECT_LE(report.hits_inside + report.hits_outside, report.total_hits);
    EXPECT_GT(report.hits_inside, 0);
}

static void ExpectPointsInside(const QbReport& report, const std::map<std::string, uint32_t>& sizes)
{
    ExpectRanked(report.points.entries, [](const QbReportPoint& p) { return p.count; }, "points");
    for (const QbReportPoint& point : report.points.entries) {
        ASSERT_TRUE(sizes.count(point.module)) << point.module;
        EXPECT_LT(point.address, sizes.at(point.module)) << point.module;
        EXPECT_GT(point.count, 0u);
    }
}

// A block holds its top, and a listed point inside a block can be no hotter than the block's top;
// a listed point at the top is that very counter.
static void ExpectBlocksHoldTheirTops(const QbReport& report, const std::map<std::string, uint32_t>& sizes)
{
    ExpectRanked(report.blocks.entries, [](const QbReportBlock& b) { return b.hits; }, "blocks");
    for (const QbReportBlock& block : report.blocks.entries) {
        ASSERT_TRUE(sizes.count(block.module)) << block.module;
        EXPECT_LE(block.begin, block.top);
        EXPECT_LE(block.top, block.end);
        EXPECT_LT(block.end, sizes.at(block.module));
        EXPECT_LE(block.top_count, block.hits);
        for (const QbReportPoint& point : report.points.entries) {
            if (point.module != block.module || point.address < block.begin || point.address > block.end)
                continue;
            EXPECT_LE(point.count, block.top_count) << "point " << point.index << ", block " << block.index;
            if (point.address == block.top) {
                EXPECT_EQ(point.count, block.top_count) << "point " << point.index << ", block " << block.index;
            }
        }
    }
}

static void ExpectFunctionsInside(const QbReport& report, const std::map<std::string, uint32_t>& sizes)
{
    ExpectRanked(report.functions.entries, [](const QbReportFunction& f) { return f.hits; }, "functions");
    for (const QbReportFunction& function : report.functions.entries) {
        ASSERT_TRUE(sizes.count(function.module)) << function.module;
        EXPECT_LT(function.offset + function.top, sizes.at(function.module)) << function.name;
        EXPECT_LE(function.top_count, function.hits) << function.name;
        EXPECT_FALSE(function.type.empty()) << function.name;
    }
}

TEST(ResultsReport, AgreesWithItselfOnARealRun)
{
    CQbRun run;
    std::string log = ProfileSpinningTarget(&run);
    std::vector<QbReport> reports;
    std::string error;
    ASSERT_TRUE(QbReport_Parse(log, &reports, &error)) << error;
    ASSERT_EQ(2u, reports.size()) << log;
    std::map<std::string, uint32_t> sizes = ImageSizes(log);
    for (const QbReport& report : reports) {
        ExpectTotalsAgree(report);
        ExpectPointsInside(report, sizes);
        ExpectBlocksHoldTheirTops(report, sizes);
        ExpectFunctionsInside(report, sizes);
    }
    // The target spins in its own code, and nothing is counted in Finishing.
    ASSERT_FALSE(reports[0].modules.entries.empty());
    EXPECT_EQ("res_spin", reports[0].modules.entries[0].name);
    ASSERT_FALSE(reports[0].points.entries.empty());
    EXPECT_EQ("res_spin", reports[0].points.entries[0].module);
    EXPECT_TRUE(std::any_of(reports[0].functions.entries.begin(), reports[0].functions.entries.end(),
                            [](const QbReportFunction& f) { return f.module == "res_spin" && f.name == "Res_Shift"; }))
        << "the target's public hot function is ranked";
    EXPECT_EQ(reports[0].total_hits, reports[1].total_hits);
    EXPECT_EQ(reports[0].points.entries.size(), reports[1].points.entries.size());
}
