// A sample workload with three hot functions of known shares of its time: about 50 % in
// Workload_Primes, 30 % in Workload_Hash and 20 % in Workload_Blend. Each round of work calls every
// function a fixed number of times, and the workload times each function itself. It writes to
// workload-shares.txt in its working directory each function's share of the time, the rounds done
// per second and how long it ran, so that a profile, and what profiling cost, can be checked
// against them.
//
// QB_WORKLOAD_SECONDS sets how long it runs (default 4). QB_WORKLOAD_WARMUP sets how many seconds
// at its start are left out of the shares and the rate (default 0): a profiler that starts
// sampling a little after the start then measures the same stretch.
//
// With the argument --with-dlls, each round also calls code that has no map: WorkloadLib_Shuffle
// of the workload's own DLL workload_lib.dll and the system's RtlComputeCrc32 of ntdll.dll, which
// a profiler can name only from their DLLs' export tables. The five functions then take about
// 40 %, 24 %, 16 %, 10 % and 10 % of the time; the first three keep their shares among themselves.
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const int WORKLOAD_FUNCTIONS_MAX = 5;
static const int WORKLOAD_OWN_FUNCTIONS = 3;
static const char* const WORKLOAD_NAMES[WORKLOAD_FUNCTIONS_MAX] = {"Workload_Primes", "Workload_Hash", "Workload_Blend",
                                                                   "WorkloadLib_Shuffle", "RtlComputeCrc32"};
// Calls per round. A call takes a few hundred microseconds, so the two clock readings around
// each run of calls cost next to nothing beside them.
static const int WORKLOAD_CALLS[WORKLOAD_FUNCTIONS_MAX] = {5, 3, 2, 1, 1};
static const char WORKLOAD_WITH_DLLS[] = "--with-dlls";
// The sizes of the two calls of --with-dlls, which make each about 1.25 times as long as a call of
// the workload's own functions.
static const uint32_t WORKLOAD_SHUFFLE_ROUNDS = 210000;
static const INT WORKLOAD_CRC_BYTES = 150000;

typedef uint32_t (*WorkloadShuffle)(uint32_t rounds);
// ntdll's own calling convention is the system's, stdcall.
typedef DWORD(WINAPI* WorkloadCrc)(DWORD initial, const BYTE* data, INT length);

volatile uint32_t workload_sink;
static uint8_t workload_buffer[4096];
static float workload_colours[1024];
static int workload_functions = WORKLOAD_OWN_FUNCTIONS;
static WorkloadShuffle workload_shuffle;
static WorkloadCrc workload_crc;
static uint8_t workload_crc_data[WORKLOAD_CRC_BYTES];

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

// Microseconds on the performance counter, which all processes of the machine share.
static int64_t Workload_Now(int64_t frequency)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart / frequency * 1000000 + now.QuadPart % frequency * 1000000 / frequency;
}

static void Workload_Call(int function)
{
    if (function == 0)
        workload_sink = Workload_Primes(100000, 4200);
    else if (function == 1)
        workload_sink = Workload_Hash(60);
    else if (function == 2)
        workload_sink = Workload_Blend(76);
    else if (function == 3)
        workload_sink = workload_shuffle(WORKLOAD_SHUFFLE_ROUNDS);
    else
        workload_sink = workload_crc(0, workload_crc_data, WORKLOAD_CRC_BYTES);
}

// One function's calls of a round; returns the microseconds they took.
static int64_t Workload_Run(int function, int64_t frequency)
{
    int64_t start = Workload_Now(frequency);
    for (int call = 0; call < WORKLOAD_CALLS[function]; call++)
        Workload_Call(function);
    return Workload_Now(frequency) - start;
}

struct WorkloadFigures {
    int64_t spent[WORKLOAD_FUNCTIONS_MAX];  // microseconds in each function
    int64_t rounds;
    int64_t measured_start;  // the start of the first round after the warm-up
    int64_t measured_us;     // from there to the end of the run
    int64_t run_us;
};

static void Workload_WriteShares(const WorkloadFigures* figures)
{
    int64_t total = 0;
    for (int f = 0; f < workload_functions; f++)
        total += figures->spent[f];
    FILE* file = fopen("workload-shares.txt", "w");
    if (!file)
        return;
    if (total > 0 && figures->measured_us > 0) {
        for (int f = 0; f < workload_functions; f++)
            fprintf(file, "%s %.2f\n", WORKLOAD_NAMES[f], 100.0 * (double)figures->spent[f] / (double)total);
        fprintf(file, "rounds_per_second %.2f\n", (double)figures->rounds * 1e6 / (double)figures->measured_us);
    }
    fprintf(file, "run_seconds %.3f\n", (double)figures->run_us / 1e6);
    fclose(file);
}

static double Workload_Seconds(const char* name, double fallback)
{
    const char* text = getenv(name);
    return text ? atof(text) : fallback;
}

static void Workload_Prepare()
{
    for (int i = 0; i < 1024; i++)
        workload_colours[i] = (float)(i % 97) / 97.0f;
    for (unsigned i = 0; i < sizeof workload_buffer; i++)
        workload_buffer[i] = (uint8_t)(i * 31);
}

// The functions of --with-dlls. The DLL lies beside the workload, where LoadLibrary looks first.
static bool Workload_TakeDlls()
{
    HMODULE library = LoadLibraryA("workload_lib.dll");
    HMODULE system = GetModuleHandleA("ntdll.dll");
    if (!library || !system)
        return false;
    workload_shuffle = (WorkloadShuffle)(void*)GetProcAddress(library, "WorkloadLib_Shuffle");
    workload_crc = (WorkloadCrc)(void*)GetProcAddress(system, "RtlComputeCrc32");
    workload_functions = WORKLOAD_FUNCTIONS_MAX;
    return workload_shuffle && workload_crc;
}

// Rounds of work until the end; only the rounds that start after the warm-up are counted.
static void Workload_Work(int64_t frequency, int64_t measured_from, int64_t end, WorkloadFigures* figures)
{
    int64_t now = Workload_Now(frequency);
    while (now < end) {
        int64_t round_start = now;
        int64_t round[WORKLOAD_FUNCTIONS_MAX];
        for (int f = 0; f < workload_functions; f++)
            round[f] = Workload_Run(f, frequency);
        now = Workload_Now(frequency);
        if (round_start < measured_from)
            continue;
        if (figures->rounds == 0)
            figures->measured_start = round_start;
        for (int f = 0; f < workload_functions; f++)
            figures->spent[f] += round[f];
        figures->rounds++;
        figures->measured_us = now - figures->measured_start;
    }
}

int main(int argc, char** argv)
{
    bool with_dlls = argc == 2 && strcmp(argv[1], WORKLOAD_WITH_DLLS) == 0;
    if (argc > 2 || (argc == 2 && !with_dlls)) {
        fprintf(stderr, "usage: workload [%s]\n", WORKLOAD_WITH_DLLS);
        return 2;
    }
    if (with_dlls && !Workload_TakeDlls()) {
        fprintf(stderr, "workload: workload_lib.dll or ntdll's RtlComputeCrc32 cannot be loaded\n");
        return 3;
    }
    Workload_Prepare();
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    int64_t start = Workload_Now(frequency.QuadPart);
    int64_t measured_from = start + (int64_t)(Workload_Seconds("QB_WORKLOAD_WARMUP", 0.0) * 1e6);
    int64_t end = start + (int64_t)(Workload_Seconds("QB_WORKLOAD_SECONDS", 4.0) * 1e6);
    WorkloadFigures figures = {};
    Workload_Work(frequency.QuadPart, measured_from, end, &figures);
    figures.run_us = Workload_Now(frequency.QuadPart) - start;
    Workload_WriteShares(&figures);
    return 0;
}
