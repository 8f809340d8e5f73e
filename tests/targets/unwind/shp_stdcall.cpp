// A loop that calls stdcall imports: shp_write writes and flushes a small file again and again
// between rounds of busy work of its own, until the profiler has written its first report.
#include "../sampling/smp_common.h"

static HANDLE shp_file = INVALID_HANDLE_VALUE;
static char shp_block[4096];

extern "C" __attribute__((noinline)) uint32_t shp_write(uint32_t rounds)
{
    uint32_t sum = 0;
    for (int i = 0; i < 8; i++) {
        DWORD written = 0;
        SetFilePointer(shp_file, 0, NULL, FILE_BEGIN);
        WriteFile(shp_file, shp_block, sizeof shp_block, &written, NULL);
        FlushFileBuffers(shp_file);
        sum += written + Smp_Spin(sum, rounds / 8);
    }
    return sum;
}

int main()
{
    shp_file = CreateFileA("shp-stdcall.tmp", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (shp_file == INVALID_HANDLE_VALUE)
        return 1;
    Smp_WorkUntilResults(shp_write);
    CloseHandle(shp_file);
    return 0;
}
