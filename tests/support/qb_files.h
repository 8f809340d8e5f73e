// What the unit tests of the profiler's units share: fresh folders and files, real handles of files
// and threads, copies of the build's DLLs loaded into the test program, and a log that the tests
// of one program append to.
#pragma once

#include <windows.h>
#include <stdint.h>
#include <string>
#include <vector>

// A fresh folder under the temporary folder, without a trailing backslash.
std::string QbFiles_TempDir();
// The names in a folder (not "." and ".."), sorted.
std::vector<std::string> QbFiles_Names(const std::string& dir);
// A program or DLL of the build, by its file name.
std::string QbFiles_BinPath(const std::string& name);
// A file opened for reading as a debugger would be given it; INVALID_HANDLE_VALUE on failure.
HANDLE QbFiles_Open(const std::string& path);
// Writes the bytes into a file of the test program's own folder and returns its path.
std::string QbFiles_WriteTemp(const std::string& name, const std::string& bytes);

// A copy of a DLL of the build, loaded into the test program from a fresh folder under a name of
// its own, so that the file-name query finds it there.
struct QbModule {
    std::string dir;
    std::string path;
    HMODULE module = NULL;
    uint32_t base() const { return (uint32_t)(uintptr_t)module; }
    const IMAGE_NT_HEADERS32* headers() const;
};
QbModule QbFiles_LoadCopy(const std::string& dll, const std::string& name);

// The log of the test program: opened once in a fresh folder, then appended to by every test.
// A test takes a mark before it acts and reads what was logged since.
size_t QbLog_Mark();
std::string QbLog_Since(size_t mark);

// A thread of the test program that spins in QbThread_Spin, or sleeps in the system, until
// it is stopped. The constructor returns once it spins or sleeps.
class CQbThread {
public:
    HANDLE handle = NULL;
    DWORD id = 0;
    bool spins;
    volatile LONG started = 0;
    volatile LONG stop = 0;
    explicit CQbThread(bool spins = true);
    ~CQbThread();
};
extern "C" void QbThread_Spin(volatile LONG* started, volatile LONG* stop);
