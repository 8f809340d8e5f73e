// Built with clang and lld with a PDB file and no map: busy in a method of a class template with a
// long name, a static function (whose loop is an inlined function's), a function of its own DLL,
// a function whose time goes to code behind its end that no function of the debug information
// claims, and a function of an object built without debug information. It times each of the five
// itself and, once the profiler has written its first report
// (or after the safety time), writes each one's share of the time to pdb-shares.txt in its working
// directory, one line "pdb_static_spin 25.12" a function. Every hot loop sits on one line of its
// own, marked "hot:" with the function's name, so that a test can tell the line a report gives.
#include "../sampling/smp_common.h"

#include "pdb_lib.h"

extern "C" uint32_t pdb_edge(uint32_t rounds);
extern "C" uint32_t pdb_after_edge(uint32_t rounds);
namespace pdbplain {
uint32_t Mix(uint32_t rounds);
}

namespace pdbw {

template <typename T, int N> struct Lane {
    T values[N];
};

template <typename A, typename B> struct Pair {
    A first;
    B second;
};

template <typename T> class Worker {
public:
    __attribute__((noinline)) uint32_t Spin(uint32_t rounds)
    {
        volatile uint32_t value = 0x0B0B0B0B;
        for (uint32_t i = 0; i < rounds; i++) value = value * 1664525u + 1013904223u;  // hot: Worker::Spin
        return value;
    }
};

}  // namespace pdbw

typedef pdbw::Worker<pdbw::Pair<pdbw::Lane<unsigned int, 4>, pdbw::Lane<char, 8>>> PdbWorker;

__attribute__((always_inline)) static inline uint32_t pdb_inline_steps(uint32_t seed, uint32_t rounds)
{
    volatile uint32_t value = seed;
    for (uint32_t i = 0; i < rounds; i++) value = value * 22695477u + 1u;  // hot: pdb_inline_steps
    return value;
}

__attribute__((noinline)) static uint32_t pdb_static_spin(uint32_t rounds)
{
    return pdb_inline_steps(0x5A5A5A5A, rounds) + 1;  // hot: pdb_static_spin
}

static uint32_t Pdb_Method(uint32_t rounds)
{
    static PdbWorker worker;
    return worker.Spin(rounds);
}

static const int PDB_WORKS_MAX = 5;
static const char* const PDB_NAMES[PDB_WORKS_MAX] = {"Worker::Spin", "pdb_static_spin", "pdb_lib_spin", "pdb_edge",
                                                     "pdbplain::Mix"};
static uint32_t (*const PDB_WORKS[PDB_WORKS_MAX])(uint32_t) = {Pdb_Method, pdb_static_spin, pdb_lib_spin, pdb_edge,
                                                               pdbplain::Mix};
static const uint32_t PDB_ROUNDS[PDB_WORKS_MAX] = {8000, 5000, 4000, 3000, 2000};

volatile uint32_t pdb_sink;

#ifdef PDB_OTHER_BUILD
// Only in the other build: its code and its PDB differ from the usual one's.
__attribute__((noinline)) uint32_t pdb_other_only(uint32_t rounds)
{
    return rounds * 7 + 5;
}
#endif

int main()
{
    int64_t spent[PDB_WORKS_MAX] = {};
    DWORD start = GetTickCount();
    DWORD polled = start;
    while (GetTickCount() - start < SMP_SAFETY_MS) {
        for (int work = 0; work < PDB_WORKS_MAX; work++) {
            int64_t before = Smp_Now();
            pdb_sink = PDB_WORKS[work](PDB_ROUNDS[work]);
            spent[work] += Smp_Now() - before;
        }
        if (GetTickCount() - polled >= SMP_POLL_MS) {
            polled = GetTickCount();
            if (Smp_LogHas(SMP_RESULTS_LINE))
                break;
        }
    }
    pdb_sink = pdb_after_edge(pdb_sink);
#ifdef PDB_OTHER_BUILD
    pdb_sink = pdb_other_only(pdb_sink);
#endif
    Smp_WriteShares("pdb-shares.txt", PDB_NAMES, spent, PDB_WORKS_MAX);
    return 0;
}
