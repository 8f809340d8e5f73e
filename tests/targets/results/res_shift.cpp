// A program whose work moves from one function to another between two runs: res_common always
// takes a quarter of the rounds, and the other three quarters go to res_before when the program
// is started with "before", to res_after otherwise. It works until the profiler has written its
// first report (or for the safety time).
#include "../sampling/smp_common.h"

#include <string.h>

volatile uint32_t res_sink;

extern "C" __attribute__((noinline)) uint32_t res_common(uint32_t rounds)
{
    return Smp_Spin(0x0A0A0A0A, rounds);
}

extern "C" __attribute__((noinline)) uint32_t res_before(uint32_t rounds)
{
    return Smp_Spin(0x0B0B0B0B, rounds) + 1;
}

extern "C" __attribute__((noinline)) uint32_t res_after(uint32_t rounds)
{
    return Smp_Spin(0x0C0C0C0C, rounds) + 2;
}

int main(int argc, char** argv)
{
    uint32_t (*moving)(uint32_t) = argc > 1 && strcmp(argv[1], "before") == 0 ? res_before : res_after;
    DWORD start = GetTickCount();
    DWORD polled = start;
    while (GetTickCount() - start < SMP_SAFETY_MS) {
        res_sink = res_common(2000);
        res_sink = moving(6000);
        if (GetTickCount() - polled >= SMP_POLL_MS) {
            polled = GetTickCount();
            if (Smp_LogHas(SMP_RESULTS_LINE))
                break;
        }
    }
    return 0;
}
