// What the benchmark programs share: a microsecond clock, the fastest of a few timed repeats, and
// the "key value" lines in which they hand their measures to the benchmark script.
#include "bench/bench_out.h"

#include <windows.h>
#include <stdio.h>

double Bench_Microseconds()
{
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart * 1e6 / (double)frequency.QuadPart;
}

double Bench_Fastest(int repeats, void (*step)())
{
    double fastest = 0;
    for (int i = 0; i < repeats; i++) {
        double start = Bench_Microseconds();
        step();
        double took = Bench_Microseconds() - start;
        if (i == 0 || took < fastest)
            fastest = took;
    }
    return fastest;
}

void Bench_Print(const char* key, double value)
{
    printf("%s %.6f\n", key, value);
    fflush(stdout);
}
