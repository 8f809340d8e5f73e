// What the benchmark programs share: a microsecond clock, the fastest of a few timed repeats, and
// the "key value" lines in which they hand their measures to the benchmark script.
#pragma once

#include <stdint.h>

// Microseconds on the performance counter.
double Bench_Microseconds();
// Runs the step the given number of times and returns the shortest run in microseconds: the one
// least disturbed by whatever else the machine did meanwhile.
double Bench_Fastest(int repeats, void (*step)());
// One measure as a line "key value" on standard output, flushed at once.
void Bench_Print(const char* key, double value);
