// The weight of a sample: how many sampling intervals one read of a thread stands for. A read that
// comes late (the thread sat in a blocking call, which holds a context read under Wine, or the
// profiler itself was held) stands for every interval that passed since the read before it, at
// the place where it found the thread; the clock of the reads gives the weights.
#pragma once

#include <stdint.h>

// No read stands for more intervals than this (an hour and more at 1 ms): the per-byte counters
// are 32 bits wide.
const uint32_t SAMPLE_WEIGHT_MAX = 0x7FFFFFFF;

class CSampleWeight {
public:
    // The next read starts a new stretch: the time since the one before was no sampling time.
    void Stop() { running = false; }
    // The weight of a read that ended at now_us, at least 1. What a read has of an interval beyond
    // its whole ones is carried to the next, so that the weights add up to the time; a read that
    // came early lends at most one interval to the next, so that the schedule's make-up of a pass's
    // lateness never takes from a later stall.
    uint32_t Take(int64_t now_us, int64_t interval_us);

private:
    bool running = false;
    int64_t last_us = 0;
    int64_t carry_us = 0;
};
