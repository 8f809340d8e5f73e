// Sample target: writes where.txt into its current directory, holding that directory and its own
// command line one per line, so that a test sees where and how the profiler started it.
#include <windows.h>

static void QbWhere_WriteLine(HANDLE file, const char* text)
{
    DWORD written = 0;
    WriteFile(file, text, lstrlenA(text), &written, NULL);
    WriteFile(file, "\n", 1, &written, NULL);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char directory[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, directory);
    HANDLE file = CreateFileA("where.txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    QbWhere_WriteLine(file, directory);
    QbWhere_WriteLine(file, GetCommandLineA());
    CloseHandle(file);
    return 0;
}
