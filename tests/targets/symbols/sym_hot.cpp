// Busy in three functions whose shares of the time are about 6 : 3 : 1, until the profiler has
// written its first report (it writes log.txt in this program's working directory) or a safety
// time is over.
#include <windows.h>
#include <string.h>

#include "sym_work.h"

static const char SYM_RESULTS_LINE[] = "Total memory allocated for registering";
static const DWORD SYM_SAFETY_MS = 30000;
static const DWORD SYM_POLL_MS = 50;
static const uint32_t SYM_ROUNDS = 20000;

extern "C" __attribute__((noinline)) uint32_t sym_spin_long(uint32_t rounds)
{
    volatile uint32_t value = 0x0F1E2D3C;
    for (uint32_t i = 0; i < rounds; i++)
        value = value * 1664525u + 1013904223u;
    return value;
}

static bool Sym_ResultsWritten()
{
    HANDLE file = CreateFileA("log.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    static char content[1 << 20];
    DWORD got = 0;
    ReadFile(file, content, sizeof content - 1, &got, NULL);
    CloseHandle(file);
    content[got] = 0;
    return strstr(content, SYM_RESULTS_LINE) != NULL;
}

int main()
{
    DWORD start = GetTickCount();
    DWORD polled = start;
    while (GetTickCount() - start < SYM_SAFETY_MS) {
        sym_spin_long(6 * SYM_ROUNDS);
        sym_spin_mid(3 * SYM_ROUNDS);
        SymSpinShort(SYM_ROUNDS);
        if (GetTickCount() - polled >= SYM_POLL_MS) {
            polled = GetTickCount();
            if (Sym_ResultsWritten())
                return 0;
        }
    }
    return 0;
}
