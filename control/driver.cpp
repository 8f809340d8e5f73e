// The start-up and run driver (driver.h).
#include "control/driver.h"

#include <stdio.h>
#include <string.h>

#include "base/bounded_copy.h"
#include "base/log_file.h"
#include "base/settings.h"
#include "control/cmd_line.h"
#include "control/reg_zira_loop.h"
#include "sampling/image.h"
#include "sampling/reg_zira.h"
#include "symbols/nt_file.h"
#include "ui/IWThread.h"

// dir_proc_exe as given, kept for one question: whether it names a drive (holds a colon).
static char driver_executable_directory[TARGET_PATH_MAX];

// The basic version structure, not the extended one; a failed query leaves it zeroed and the flag
// at 0.
static_assert(sizeof(OSVERSIONINFOA) == 148, "the basic version structure is 148 bytes");

static void Driver_TestVersion()
{
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5)
        os_nt5_or_later = 1;
}

// The folder of the program's own file becomes the current directory, so that log.txt lies there.
static void Driver_EnterProgramDirectory()
{
    DWORD length = GetModuleFileNameA(NULL, program_directory, TARGET_PATH_MAX);
    program_directory[length < TARGET_PATH_MAX ? length : TARGET_PATH_MAX - 1] = 0;
    char* last_backslash = strrchr(program_directory, '\\');
    if (last_backslash)
        *last_backslash = 0;
    SetCurrentDirectoryA(program_directory);
}

static bool Driver_Append(char* path, const char* tail)
{
    size_t length = strlen(path);
    return StrCopyBounded(path + length, tail, TARGET_PATH_MAX - (int)length);
}

bool Driver_ComposePaths()
{
    const char* watcher = settings_dir_watcher_working ? settings_dir_watcher_working : program_directory;
    StrCopyBounded(watcher_working_directory, watcher, TARGET_PATH_MAX);
    const char* executable_directory = settings_dir_proc_exe ? settings_dir_proc_exe : "";
    StrCopyBounded(regdrag_process_executable_path, executable_directory, TARGET_PATH_MAX);
    StrCopyBounded(driver_executable_directory, executable_directory, TARGET_PATH_MAX);
    // Without dir_proc_exe the path begins with the backslash: the root of the current drive.
    if (!Driver_Append(regdrag_process_executable_path, "\\") ||
        !Driver_Append(regdrag_process_executable_path, regdrag_process_file_name)) {
        LogFile_Print("\n----- 'regdrag_process_executable_path' buffer overflow. -----\n\n");
        return false;
    }
    const char* working = settings_dir_proc_working ? settings_dir_proc_working
                          : strchr(driver_executable_directory, ':') ? driver_executable_directory
                                                                     : watcher_working_directory;
    StrCopyBounded(regdrag_process_working_directory, working, TARGET_PATH_MAX);
    return true;
}

// Without arguments the command line is the file name alone, as typed. With them, a file name
// that holds a blank is quoted, or the target would take its parts for arguments.
void Driver_ComposeCommandLine()
{
    const char* name = regdrag_process_file_name;
    if (!cmdline_has_target_arguments || !cmdline_target_arguments[0]) {
        StrCopyBounded(regdrag_process_command_line, name, TARGET_COMMAND_LINE_MAX);
        return;
    }
    const char* quote = strpbrk(name, " \t") ? "\"" : "";
    snprintf(regdrag_process_command_line, TARGET_COMMAND_LINE_MAX, "%s%s%s %s", quote, name, quote,
             cmdline_target_arguments);
}

// The system's own words for why the target could not be created (Windows refuses a 64-bit
// debuggee to a 32-bit debugger here), without the line end its messages carry.
static void Driver_LogCreateError(DWORD error)
{
    char text[TARGET_PATH_MAX] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, text,
                                  sizeof text, NULL);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        text[--length] = 0;
    LogFile_Printf("----- The system's reason :  error %lu, \"%s\". -----\n", error, text);
}

// DEBUG_PROCESS alone: the debug events of the target and of every process it starts come to
// this thread, which must therefore be the one that runs the registering loop.
static bool Driver_CreateTarget()
{
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    GetStartupInfoA(&startup);
    PROCESS_INFORMATION created;
    memset(&created, 0, sizeof created);
    if (!CreateProcessA(regdrag_process_executable_path, regdrag_process_command_line, NULL, NULL, FALSE,
                        DEBUG_PROCESS, NULL, regdrag_process_working_directory, &startup, &created)) {
        DWORD error = GetLastError();
        LogFile_Printf("Can't create process for :  \"%s\".\n", regdrag_process_executable_path);
        Driver_LogCreateError(error);
        return false;
    }
    LogFile_Printf("Process \"%s\" created successfully.\n", regdrag_process_executable_path);
    regdrag_process_handle = created.hProcess;
    regdrag_main_thread_handle = created.hThread;
    regdrag_process_id = created.dwProcessId;
    return true;
}

// A failed query counts as not active: the run cannot follow a thread it cannot ask about.
static bool Driver_IsMainThreadActive()
{
    DWORD exit_code = 0;
    GetExitCodeThread(regdrag_main_thread_handle, &exit_code);
    if (exit_code == STILL_ACTIVE)
        return true;
    LogFile_Print("\n----- The main thread isn't active. -----\n\n");
    return false;
}

static void Driver_RunLoop()
{
    LogFile_Print("\n");
    RegZira_Loop();
    LogFile_Print("\n");
    // The count stays; the emptied entries keep anything that runs later from a released record.
    int images_num = regdrag_images_num < IMAGES_MAX ? regdrag_images_num : IMAGES_MAX;
    for (int i = 0; i < images_num; i++) {
        delete regdrag_images[i];
        regdrag_images[i] = NULL;
    }
}

// Termination is tried also after a target that ended by itself; its handles are closed after it.
// The processes the target started are not the run's to end: when this program ends, the system
// lets them go on instead of ending them with their debugger.
static void Driver_EndPhase()
{
    if (regdrag_process_handle) {
        if (!TerminateProcess(regdrag_process_handle, 0))
            LogFile_Printf("----- The process (%08x) has not been terminated. -----\n",
                           (unsigned)(uintptr_t)regdrag_process_handle);
        DebugSetProcessKillOnExit(FALSE);
        CloseHandle(regdrag_main_thread_handle);
        CloseHandle(regdrag_process_handle);
        regdrag_main_thread_handle = NULL;
        regdrag_process_handle = NULL;
    }
    LogFile_Print("\nFinished.\n");
    iwthread.Stop();
}

int Driver_Run(HINSTANCE instance, const char* command_line)
{
    Driver_TestVersion();
    NtQuery_Init();
    NtFile_Init();
    RegZira_InitHotKeys();
    CmdLine_Parse(command_line);
    iwthread.Start(instance);
    iwthread.SetText("The World, Hello !!!!!");
    Driver_EnterProgramDirectory();
    LogFile_Open();
    LogFile_Printf("Current directory  : \"%s\".\n", program_directory);
    LogFile_Printf("Command line  : \"%s\".\n", command_line);
    Driver_ComposeCommandLine();
    if (cmdline_has_target_arguments)
        LogFile_Printf("Target command line  : \"%s\".\n", regdrag_process_command_line);
    if (Driver_ComposePaths()) {
        if (!Driver_CreateTarget())
            return DRIVER_EXIT_NOT_PROFILED;
        if (Driver_IsMainThreadActive())
            Driver_RunLoop();
    }
    Driver_EndPhase();
    // A target that started but cannot be profiled (not a 32-bit x86 program) was not profiled
    // either, as one the system refuses to create.
    return regdrag_target_refused ? DRIVER_EXIT_NOT_PROFILED : 0;
}
