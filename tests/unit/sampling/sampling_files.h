// What the sampling tests share: fresh folders and files, real handles of files and threads, and a
// log that the tests of one program append to.
#pragma once

#include <windows.h>
#include <stdint.h>
#include <string>

// A fresh folder under the temporary folder, without a trailing backslash.
std::string SamplingFiles_TempDir();
// A program or DLL of the build, by its file name.
std::string SamplingFiles_BinPath(const std::string& name);
// A file opened for reading as a debugger would be given it; INVALID_HANDLE_VALUE on failure.
HANDLE SamplingFiles_Open(const std::string& path);
// Writes the bytes into a file of the test program's own folder and returns its path.
std::string SamplingFiles_WriteTemp(const std::string& name, const std::string& bytes);

// A copy of a DLL of the build, loaded into the test program from a fresh folder under a name of
// its own, so that the file-name query finds it there.
struct SamplingModule {
    std::string dir;
    std::string path;
    HMODULE module = NULL;
    uint32_t base() const { return (uint32_t)(uintptr_t)module; }
    const IMAGE_NT_HEADERS32* headers() const;
};
SamplingModule SamplingFiles_LoadCopy(const std::string& dll, const std::string& name);

// Runs the probe and checks that it ended the program with one box of this text and exit code 1.
void SamplingProbe_ExpectFatal(const char* probe, const char* argument, const char* box_text);

// The log of the test program: opened once in a fresh folder, then appended to by every test.
// A test takes a mark before it acts and reads what was logged since.
size_t SamplingLog_Mark();
std::string SamplingLog_Since(size_t mark);

// A thread of the test program that spins in SamplingThread_Spin, or sleeps in the system, until
// it is stopped. The constructor returns once it spins or sleeps.
class CSamplingThread {
public:
    HANDLE handle = NULL;
    DWORD id = 0;
    bool spins;
    volatile LONG started = 0;
    volatile LONG stop = 0;
    explicit CSamplingThread(bool spins = true);
    ~CSamplingThread();
};
extern "C" void SamplingThread_Spin(volatile LONG* started, volatile LONG* stop);
