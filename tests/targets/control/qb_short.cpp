// Sample target: about half a second of busy work on its main thread, then exit code 7, so that a
// run sees a target that is sampled for a moment and ends by itself.
#include <windows.h>

static const DWORD QB_SHORT_BUSY_MS = 500;
static const int QB_SHORT_EXIT_CODE = 7;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    volatile unsigned sum = 0;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < QB_SHORT_BUSY_MS)
        for (int i = 0; i < 10000; i++)
            sum = sum + (unsigned)i;
    return QB_SHORT_EXIT_CODE;
}
