// What the sampling tests share: fresh folders and files, real handles of files and threads, and a
// log that the tests of one program append to.
#include "tests/unit/sampling/sampling_files.h"

#include <stdio.h>

#include <gtest/gtest.h>

#include "control/log_file.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_run.h"

std::string SamplingFiles_TempDir()
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    static LONG counter = 0;
    for (;;) {
        char name[MAX_PATH];
        snprintf(name, sizeof name, "%ssmp%lx_%ld", temp, GetCurrentProcessId(), InterlockedIncrement(&counter));
        if (CreateDirectoryA(name, NULL))
            return name;
    }
}

// Probes run from a copy of the test program in a folder of their own: the folder of the build
// reaches them through the environment, which they inherit.
static const char SAMPLING_BIN_VARIABLE[] = "QB_SAMPLING_BIN_DIR";

static std::string SamplingFiles_BinDir()
{
    char dir[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(SAMPLING_BIN_VARIABLE, dir, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        return dir;
    std::string own = QbRun_BinDir();
    SetEnvironmentVariableA(SAMPLING_BIN_VARIABLE, own.c_str());
    return own;
}
static const std::string sampling_bin_dir = SamplingFiles_BinDir();

std::string SamplingFiles_BinPath(const std::string& name)
{
    return sampling_bin_dir + "\\" + name;
}

HANDLE SamplingFiles_Open(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

// One folder for the whole test program: it also holds the log.
static const std::string& SamplingFiles_ProgramDir()
{
    static const std::string dir = SamplingFiles_TempDir();
    return dir;
}

std::string SamplingFiles_WriteTemp(const std::string& name, const std::string& bytes)
{
    std::string path = SamplingFiles_ProgramDir() + "\\" + name;
    QbRun_WriteFile(path, bytes);
    return path;
}

const IMAGE_NT_HEADERS32* SamplingModule::headers() const
{
    const char* image = reinterpret_cast<const char*>(module);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
}

SamplingModule SamplingFiles_LoadCopy(const std::string& dll, const std::string& name)
{
    SamplingModule copy;
    copy.dir = SamplingFiles_TempDir();
    copy.path = copy.dir + "\\" + name;
    CopyFileA(SamplingFiles_BinPath(dll).c_str(), copy.path.c_str(), FALSE);
    copy.module = LoadLibraryA(copy.path.c_str());
    return copy;
}

void SamplingProbe_ExpectFatal(const char* probe, const char* argument, const char* box_text)
{
    SCOPED_TRACE(std::string(probe) + " " + argument);
    QbProbeResult result = QbProbe_Run(probe, argument);
    EXPECT_EQ(1u, result.exit_code);
    ASSERT_EQ(1u, result.boxes.size());
    EXPECT_EQ(box_text, result.boxes[0].text);
}

static std::string sampling_log_path;

static void SamplingLog_Open()
{
    if (!sampling_log_path.empty())
        return;
    const std::string& dir = SamplingFiles_ProgramDir();
    SetCurrentDirectoryA(dir.c_str());
    LogFile_Open();
    sampling_log_path = dir + "\\log.txt";
}

size_t SamplingLog_Mark()
{
    SamplingLog_Open();
    return QbRun_ReadFile(sampling_log_path).size();
}

std::string SamplingLog_Since(size_t mark)
{
    std::string log = QbRun_ReadFile(sampling_log_path);
    return mark < log.size() ? log.substr(mark) : std::string();
}

extern "C" __attribute__((noinline)) void SamplingThread_Spin(volatile LONG* started, volatile LONG* stop)
{
    *started = 1;
    while (!*stop)
        ;
}

static DWORD WINAPI SamplingThread_Main(void* param)
{
    CSamplingThread* thread = static_cast<CSamplingThread*>(param);
    if (thread->spins) {
        SamplingThread_Spin(&thread->started, &thread->stop);
        return 0;
    }
    thread->started = 1;
    while (!thread->stop)
        Sleep(10);
    return 0;
}

CSamplingThread::CSamplingThread(bool spins_) : spins(spins_)
{
    handle = CreateThread(NULL, 0, SamplingThread_Main, this, 0, &id);
    while (handle && !started)
        Sleep(1);
    // Let a sleeping thread reach its wait.
    Sleep(spins ? 0 : 50);
}

CSamplingThread::~CSamplingThread()
{
    stop = 1;
    WaitForSingleObject(handle, 10000);
    CloseHandle(handle);
}
