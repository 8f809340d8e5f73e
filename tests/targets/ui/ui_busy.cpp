// Sample target: busy work on its main thread until a file "stop.txt" appears in its current
// directory, so that a run can be steered by its hot keys for as long as a test needs. A minute
// at most, should a test never write the file.
#include <windows.h>

static const DWORD UI_BUSY_LIMIT_MS = 60000;

// Kept out of line so that the samples land in one known function.
__attribute__((noinline)) static unsigned UiBusy_Work(unsigned seed)
{
    volatile unsigned sum = seed;
    for (int i = 0; i < 100000; i++)
        sum = sum * 31u + (unsigned)i;
    return sum;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    unsigned seed = 1;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < UI_BUSY_LIMIT_MS &&
           GetFileAttributesA("stop.txt") == INVALID_FILE_ATTRIBUTES)
        seed = UiBusy_Work(seed);
    return 0;
}
