// Sample target: busy for the milliseconds of its first argument, writing a debug string every so
// many milliseconds when a third argument gives them, then ends with the exit code of its second,
// so that a run sees a target of a known length, chatter and end.
#include <windows.h>
#include <stdlib.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    DWORD busy_ms = __argc > 1 ? (DWORD)atoi(__argv[1]) : 0;
    int exit_code = __argc > 2 ? atoi(__argv[2]) : 0;
    DWORD chatter_ms = __argc > 3 ? (DWORD)atoi(__argv[3]) : 0;
    volatile unsigned sum = 0;
    DWORD start = GetTickCount();
    DWORD said = start;
    while (GetTickCount() - start < busy_ms) {
        for (int i = 0; i < 10000; i++)
            sum = sum + (unsigned)i;
        if (chatter_ms && GetTickCount() - said >= chatter_ms) {
            OutputDebugStringA("qb_code is busy\n");
            said = GetTickCount();
        }
    }
    return exit_code;
}
