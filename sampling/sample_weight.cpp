// The weight of a sample (sample_weight.h).
#include "sampling/sample_weight.h"

uint32_t CSampleWeight::Take(int64_t now_us, int64_t interval_us)
{
    if (interval_us < 1)
        interval_us = 1;
    if (!running) {
        running = true;
        last_us = now_us;
        carry_us = 0;
        return 1;
    }
    // A clock that went back (another processor's counter) gives no time.
    int64_t passed = now_us > last_us ? now_us - last_us : 0;
    last_us = now_us;
    carry_us += passed;
    int64_t intervals = carry_us / interval_us;
    if (intervals < 1)
        intervals = 1;
    if (intervals > SAMPLE_WEIGHT_MAX)
        intervals = SAMPLE_WEIGHT_MAX;
    carry_us -= intervals * interval_us;
    if (carry_us < -interval_us)
        carry_us = -interval_us;
    // A clamped weight leaves no debt for the reads after it.
    if (carry_us > interval_us)
        carry_us = 0;
    return (uint32_t)intervals;
}
