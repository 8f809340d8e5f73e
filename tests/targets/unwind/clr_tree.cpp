// A target with a known call tree for the callers of a busy function: main calls clr_a and clr_b,
// which both call the busy clr_c, and clr_d, busy itself; about 50 % of the time goes to
// clr_a -> clr_c, 30 % to clr_b -> clr_c and 20 % to clr_d. It times each path itself and, once the
// profiler has written its first report (or after the safety time), writes each path's share of
// the time to clr-shares.txt in its working directory, one line "clr_a;clr_c 50.12" per path.
#include "../sampling/smp_common.h"

volatile uint32_t clr_sink;

// The busy functions spin in their own code, so that the samples fall in them and not in a
// function they call.
extern "C" __attribute__((noinline)) uint32_t clr_c(uint32_t rounds)
{
    return Smp_Spin(0x0C0C0C0C, rounds);
}

extern "C" __attribute__((noinline)) uint32_t clr_a(uint32_t rounds)
{
    uint32_t result = clr_c(5 * rounds);
    clr_sink = result;
    return result + 1;
}

extern "C" __attribute__((noinline)) uint32_t clr_b(uint32_t rounds)
{
    uint32_t result = clr_c(3 * rounds);
    clr_sink = result;
    return result + 2;
}

extern "C" __attribute__((noinline)) uint32_t clr_d(uint32_t rounds)
{
    return Smp_Spin(0x0D0D0D0D, 2 * rounds) + 3;
}

static const int CLR_PATHS_MAX = 3;
static const char* const CLR_PATHS[CLR_PATHS_MAX] = {"clr_a;clr_c", "clr_b;clr_c", "clr_d"};
static uint32_t (*const CLR_CALLS[CLR_PATHS_MAX])(uint32_t) = {clr_a, clr_b, clr_d};

int main()
{
    int64_t spent[CLR_PATHS_MAX] = {};
    DWORD start = GetTickCount();
    DWORD polled = start;
    while (GetTickCount() - start < SMP_SAFETY_MS) {
        for (int path = 0; path < CLR_PATHS_MAX; path++) {
            int64_t before = Smp_Now();
            clr_sink = CLR_CALLS[path](4000);
            spent[path] += Smp_Now() - before;
        }
        if (GetTickCount() - polled >= SMP_POLL_MS) {
            polled = GetTickCount();
            if (Smp_LogHas(SMP_RESULTS_LINE))
                break;
        }
    }
    Smp_WriteShares("clr-shares.txt", CLR_PATHS, spent, CLR_PATHS_MAX);
    return 0;
}
