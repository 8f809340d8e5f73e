// Files, folders, loaded copies of the build's programs, the shared log and a thread to sample
// (qb_files.h).
#include "tests/support/qb_files.h"

#include <stdio.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "base/log_file.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_run.h"

std::vector<std::string> QbFiles_Names(const std::string& dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::string QbFiles_TempDir()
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

static std::string QbFiles_BinDir()
{
    char dir[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(SAMPLING_BIN_VARIABLE, dir, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        return dir;
    std::string own = QbRun_BinDir();
    SetEnvironmentVariableA(SAMPLING_BIN_VARIABLE, own.c_str());
    return own;
}
static const std::string sampling_bin_dir = QbFiles_BinDir();

std::string QbFiles_BinPath(const std::string& name)
{
    return sampling_bin_dir + "\\" + name;
}

HANDLE QbFiles_Open(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

// One folder for the whole test program: it also holds the log.
static const std::string& QbFiles_ProgramDir()
{
    static const std::string dir = QbFiles_TempDir();
    return dir;
}

std::string QbFiles_WriteTemp(const std::string& name, const std::string& bytes)
{
    std::string path = QbFiles_ProgramDir() + "\\" + name;
    QbRun_WriteFile(path, bytes);
    return path;
}

const IMAGE_NT_HEADERS32* QbModule::headers() const
{
    const char* image = reinterpret_cast<const char*>(module);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
}

QbModule QbFiles_LoadCopy(const std::string& dll, const std::string& name)
{
    QbModule copy;
    copy.dir = QbFiles_TempDir();
    copy.path = copy.dir + "\\" + name;
    CopyFileA(QbFiles_BinPath(dll).c_str(), copy.path.c_str(), FALSE);
    copy.module = LoadLibraryA(copy.path.c_str());
    return copy;
}

static std::string qbfiles_log_path;

static void QbLog_Open()
{
    if (!qbfiles_log_path.empty())
        return;
    const std::string& dir = QbFiles_ProgramDir();
    SetCurrentDirectoryA(dir.c_str());
    LogFile_Open();
    qbfiles_log_path = dir + "\\log.txt";
}

size_t QbLog_Mark()
{
    QbLog_Open();
    return QbRun_ReadFile(qbfiles_log_path).size();
}

std::string QbLog_Since(size_t mark)
{
    std::string log = QbRun_ReadFile(qbfiles_log_path);
    return mark < log.size() ? log.substr(mark) : std::string();
}

extern "C" __attribute__((noinline)) void QbThread_Spin(volatile LONG* started, volatile LONG* stop)
{
    *started = 1;
    while (!*stop)
        ;
}

static DWORD WINAPI SamplingThread_Main(void* param)
{
    CQbThread* thread = static_cast<CQbThread*>(param);
    if (thread->spins) {
        QbThread_Spin(&thread->started, &thread->stop);
        return 0;
    }
    thread->started = 1;
    while (!thread->stop)
        Sleep(10);
    return 0;
}

CQbThread::CQbThread(bool spins_) : spins(spins_)
{
    handle = CreateThread(NULL, 0, SamplingThread_Main, this, 0, &id);
    while (handle && !started)
        Sleep(1);
    // Let a sleeping thread reach its wait.
    Sleep(spins ? 0 : 50);
}

CQbThread::~CQbThread()
{
    stop = 1;
    WaitForSingleObject(handle, 10000);
    CloseHandle(handle);
}
