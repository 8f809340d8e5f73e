// A sample workload with three hot functions of known shares of its time: about 50 % in
// Workload_Primes, 30 % in Workload_Hash and 20 % in Workload_Blend. It measures each function's
// time itself and writes the shares to workload-shares.txt in its working directory, so that a
// profile can be checked against them. QB_WORKLOAD_SECONDS sets how long it runs (default 4).
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static const int WORKLOAD_FUNCTIONS_MAX = 3;
static const char* const WORKLOAD_NAMES[WORKLOAD_FUNCTIONS_MAX] = {"Workload_Primes", "Workload_Hash", "Workload_Blend"};
// Microseconds of work per round for each function, in the ratio 50 : 30 : 20.
static const int64_t WORKLOAD_ROUND_US[WORKLOAD_FUNCTIONS_MAX] = {5000, 3000, 2000};

volatile uint32_t workload_sink;
static uint8_t workload_buffer[4096];
static float workload_colours[1024];

extern "C" __attribute__((noinline)) uint32_t Workload_Primes(uint32_t from, uint32_t count)
{
    uint32_t found = 0;
    for (uint32_t n = from; n < from + count; n++) {
        bool prime = n > 1;
        for (uint32_t d = 2; d * d <= n && prime; d++)
            prime = n % d != 0;
        found += prime;
    }
    return found;
}

extern "C" __attribute__((noinline)) uint32_t Workload_Hash(uint32_t rounds)
{
    uint32_t hash = 2166136261u;
    for (uint32_t r = 0; r < rounds; r++)
        for (uint32_t i = 0; i < sizeof workload_buffer; i++)
            hash = (hash ^ workload_buffer[i]) * 16777619u;
    return hash;
}

extern "C" __attribute__((noinline)) uint32_t Workload_Blend(uint32_t rounds)
{
    float sum = 0;
    for (uint32_t r = 0; r < rounds; r++)
        for (int i = 0; i < 1024; i++)
            sum = sum * 0.5f + workload_colours[i] * (float)(r & 7);
    return (uint32_t)sum;
}

static int64_t Workload_Now(int64_t frequency)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart * 1000000 / frequency;
}

// Calls one function repeatedly until its share of a round has passed; returns the microseconds spent.
static int64_t Workload_Run(int function, int64_t frequency)
{
    int64_t start = Workload_Now(frequency), now = start;
    while (now - start < WORKLOAD_ROUND_US[function]) {
        if (function == 0)
            workload_sink = Workload_Primes(100000, 200);
        else if (function == 1)
            workload_sink = Workload_Hash(2);
        else
            workload_sink = Workload_Blend(4);
        now = Workload_Now(frequency);
    }
    return now - start;
}

static void Workload_WriteShares(const int64_t* spent)
{
    int64_t total = spent[0] + spent[1] + spent[2];
    FILE* file = fopen("workload-shares.txt", "w");
    if (!file || total <= 0)
        return;
    for (int f = 0; f < WORKLOAD_FUNCTIONS_MAX; f++)
        fprintf(file, "%s %.2f\n", WORKLOAD_NAMES[f], 100.0 * (double)spent[f] / (double)total);
    fclose(file);
}

int main()
{
    const char* seconds_text = getenv("QB_WORKLOAD_SECONDS");
    double seconds = seconds_text ? atof(seconds_text) : 4.0;
    for (int i = 0; i < 1024; i++)
        workload_colours[i] = (float)(i % 97) / 97.0f;
    for (unsigned i = 0; i < sizeof workload_buffer; i++)
        workload_buffer[i] = (uint8_t)(i * 31);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    int64_t spent[WORKLOAD_FUNCTIONS_MAX] = {0, 0, 0};
    int64_t end = Workload_Now(frequency.QuadPart) + (int64_t)(seconds * 1e6);
    while (Workload_Now(frequency.QuadPart) < end)
        for (int f = 0; f < WORKLOAD_FUNCTIONS_MAX; f++)
            spent[f] += Workload_Run(f, frequency.QuadPart);
    Workload_WriteShares(spent);
    return 0;
}
