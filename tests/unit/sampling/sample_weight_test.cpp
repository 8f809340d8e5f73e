// The weight of a read: the intervals it stands for, from the times the reads ended.
#include <gtest/gtest.h>

#include <vector>

#include "sampling/sample_weight.h"

static const int64_t INTERVAL_US = 1000;

// The weights of reads that end after the given gaps (the first read starts the stretch).
static std::vector<uint32_t> Weights(const std::vector<int64_t>& gaps_us)
{
    CSampleWeight weight;
    std::vector<uint32_t> weights;
    int64_t now = 5000000;
    for (int64_t gap : gaps_us) {
        now += gap;
        weights.push_back(weight.Take(now, INTERVAL_US));
    }
    return weights;
}

TEST(SampleWeight, ALateReadStandsForTheIntervalsSinceTheOneBefore)
{
    const struct {
        const char* what;
        std::vector<int64_t> gaps_us;
        std::vector<uint32_t> weights;
    } cases[] = {
        {"reads in time", {0, 1000, 1000, 1000}, {1, 1, 1, 1}},
        {"a read held 30 ms by a blocking call", {0, 1000, 30000, 1000}, {1, 1, 30, 1}},
        // The lateness of every pass, made up by a short wait, leaves every read a weight of 1.
        {"steady lateness made up", {0, 1200, 1200, 1200, 1200, 200, 1200}, {1, 1, 1, 1, 1, 1, 1}},
        // Half an interval too much is carried over and counted by the read that completes it.
        {"parts of intervals carried", {0, 2500, 500, 1000}, {1, 2, 1, 1}},
        // Early reads lend at most one interval, so a stall after them still counts.
        {"early reads then a stall", {0, 100, 100, 100, 5000}, {1, 1, 1, 1, 4}},
        // A clock that goes back gives no time, and the read still counts once.
        {"a clock that went back", {0, -500, 1000}, {1, 1, 1}},
        {"a read held for days", {0, (int64_t)1 << 50}, {1, SAMPLE_WEIGHT_MAX}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.weights, Weights(c.gaps_us));
    }
}

TEST(SampleWeight, AStopMakesTheNextReadStartAnew)
{
    CSampleWeight weight;
    EXPECT_EQ(1u, weight.Take(1000, INTERVAL_US));
    EXPECT_EQ(5u, weight.Take(6000, INTERVAL_US));
    weight.Stop();
    EXPECT_EQ(1u, weight.Take(60000, INTERVAL_US));
    EXPECT_EQ(2u, weight.Take(62000, INTERVAL_US));
}
