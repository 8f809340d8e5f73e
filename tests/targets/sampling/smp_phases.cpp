// A program that waits as well as computes: rounds of three phases, a computation of 30 ms, four
// writes of 1 MB each followed by a flush, and another computation of 30 ms. It times each phase
// itself and, once the profiler has written its first report (or after the safety time), writes
// each phase's share of the time to phases.txt in its working directory, one line "write 13.70"
// per phase. With an argument "once" a round writes once, without the flush.
#include "smp_common.h"

static const int PHASES_MAX = 3;
static const char* const PHASE_NAMES[PHASES_MAX] = {"a", "write", "b"};
static const int64_t PHASE_COMPUTE_MS = 30;
static const DWORD PHASE_WRITE_BYTES = 4 << 20;
static const int PHASE_WRITES = 4;
static const DWORD PHASES_POLL_MS = 500;

static char phases_buffer[PHASE_WRITE_BYTES];
volatile uint32_t phases_sink;

// Each computation spins in its own code for its time; the clock is read only between long
// stretches of spinning, so that its few samples do not count.
extern "C" __attribute__((noinline)) void smp_phase_a(int64_t ticks)
{
    int64_t end = Smp_Now() + ticks;
    while (Smp_Now() < end)
        phases_sink = Smp_Spin(0xA0A0A0A0, 50000);
}

extern "C" __attribute__((noinline)) void smp_phase_b(int64_t ticks)
{
    int64_t end = Smp_Now() + ticks;
    while (Smp_Now() < end)
        phases_sink = Smp_Spin(0xB0B0B0B0, 50000);
}

extern "C" __attribute__((noinline)) void smp_phase_write(HANDLE file, int writes, bool flush)
{
    for (int i = 0; i < writes; i++) {
        DWORD written = 0;
        SetFilePointer(file, 0, NULL, FILE_BEGIN);
        WriteFile(file, phases_buffer, PHASE_WRITE_BYTES, &written, NULL);
        if (flush)
            FlushFileBuffers(file);
    }
}

int main(int argc, char** argv)
{
    bool once = argc > 1 && strcmp(argv[1], "once") == 0;
    HANDLE file = CreateFileA("phases.bin", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    memset(phases_buffer, 0x5A, sizeof phases_buffer);
    const int64_t compute_ticks = Smp_TicksPerSecond() * PHASE_COMPUTE_MS / 1000;
    int64_t spent[PHASES_MAX] = {};
    DWORD start = GetTickCount();
    DWORD polled = start;
    while (GetTickCount() - start < SMP_SAFETY_MS) {
        int64_t at = Smp_Now();
        smp_phase_a(compute_ticks);
        int64_t written = Smp_Now();
        smp_phase_write(file, once ? 1 : PHASE_WRITES, !once);
        int64_t flushed = Smp_Now();
        smp_phase_b(compute_ticks);
        int64_t end = Smp_Now();
        spent[0] += written - at;
        spent[1] += flushed - written;
        spent[2] += end - flushed;
        if (GetTickCount() - polled >= PHASES_POLL_MS) {
            polled = GetTickCount();
            if (Smp_LogHas(SMP_RESULTS_LINE))
                break;
        }
    }
    CloseHandle(file);
    DeleteFileA("phases.bin");
    Smp_WriteShares("phases.txt", PHASE_NAMES, spent, PHASES_MAX);
    return 0;
}
