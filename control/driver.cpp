// The start-up and run driver (driver.h).
#include "control/driver.h"

#include <stdio.h>
#include <string.h>

#include "base/bounded_copy.h"
#include "base/console.h"
#include "base/log_file.h"
#include "base/settings.h"
#include "control/cmd_line.h"
#include "control/outside_stop.h"
#include "control/reg_zira_loop.h"
#include "resources/version.h"
#include "sampling/image.h"
#include "sampling/reg_zira.h"
#include "symbols/nt_file.h"
#include "ui/IWThread.h"

// dir_proc_exe as given (or the folder of a target given with its full path), kept for one
// question: whether it names a drive (holds a colon).
static char driver_executable_directory[TARGET_PATH_MAX];
// The program attached to the console of the one that started it: the target gets a console of
// its own, as it would have had without that.
static bool driver_console_attached = false;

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

static void Driver_FindProgramDirectory()
{
    DWORD length = GetModuleFileNameA(NULL, program_directory, TARGET_PATH_MAX);
    program_directory[length < TARGET_PATH_MAX ? length : TARGET_PATH_MAX - 1] = 0;
    char* last_backslash = strrchr(program_directory, '\\');
    if (last_backslash)
        *last_backslash = 0;
}

// The folder of the program's own file becomes the current directory, so that log.txt lies there.
static void Driver_EnterProgramDirectory()
{
    SetCurrentDirectoryA(program_directory);
}

// The log's full path: log.txt in the program's folder, or -log's file, taken from the directory
// that was current when the program started (a script's own), before the program leaves it.
static const char* Driver_LogPath(const char* log_switch)
{
    static char path[LOGFILE_PATH_MAX];
    if (!log_switch) {
        snprintf(path, sizeof path, "%s\\log.txt", program_directory);
        return path;
    }
    DWORD length = GetFullPathNameA(log_switch, sizeof path, path, NULL);
    if (length == 0 || length >= sizeof path)
        StrCopyBounded(path, log_switch, sizeof path);
    return path;
}

static const char* Driver_FileNameOf(const char* path)
{
    const char* slash = strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

// A log that another run writes is never taken from it; one that another program holds says why
// it cannot be opened.
static void Driver_OpenLog()
{
    const char* path = LogFile_Path();
    if (!OutsideStop_Listen(path))
        FatalError("%s is in use by another run of quellbrook.exe: wait for it to end, end it with "
                   "quellbrook.exe -stop%s%s, or give this run a log of its own with -log FILE.",
                   Driver_FileNameOf(path), settings_log ? " -log " : "", settings_log ? settings_log : "");
    LogFile_Open();
}

static bool Driver_Append(char* path, const char* tail)
{
    size_t length = strlen(path);
    return StrCopyBounded(path + length, tail, TARGET_PATH_MAX - (int)length);
}

// A drive's path (C:\app.exe), a share's (\\host\app.exe) or one from the root (\app.exe).
static bool Driver_IsFullPath(const char* name)
{
    return name[0] == '\\' || (name[0] && name[1] == ':');
}

// A target given with its full path is started from there, whatever dir_proc_exe says, and its
// folder stands for dir_proc_exe in the choice of its working directory.
static bool Driver_ComposeFullPath()
{
    const char* name = regdrag_process_file_name;
    StrCopyBounded(driver_executable_directory, name, TARGET_PATH_MAX);
    char* last_backslash = strrchr(driver_executable_directory, '\\');
    if (last_backslash)
        *last_backslash = 0;
    return StrCopyBounded(regdrag_process_executable_path, name, TARGET_PATH_MAX);
}

// Without dir_proc_exe the path begins with the backslash: the root of the current drive.
static bool Driver_ComposeJoinedPath()
{
    const char* executable_directory = settings_dir_proc_exe ? settings_dir_proc_exe : "";
    StrCopyBounded(regdrag_process_executable_path, executable_directory, TARGET_PATH_MAX);
    StrCopyBounded(driver_executable_directory, executable_directory, TARGET_PATH_MAX);
    return Driver_Append(regdrag_process_executable_path, "\\") &&
           Driver_Append(regdrag_process_executable_path, regdrag_process_file_name);
}

bool Driver_ComposePaths()
{
    const char* watcher = settings_dir_watcher_working ? settings_dir_watcher_working : program_directory;
    StrCopyBounded(watcher_working_directory, watcher, TARGET_PATH_MAX);
    bool composed = Driver_IsFullPath(regdrag_process_file_name) ? Driver_ComposeFullPath() : Driver_ComposeJoinedPath();
    if (!composed) {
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
// debuggee to a 32-bit debugger here).
static void Driver_LogCreateError(DWORD error)
{
    char text[TARGET_PATH_MAX];
    LogFile_SystemText(error, text, sizeof text);
    LogFile_Printf("----- The system's reason :  error %lu, \"%s\". -----\n", error, text);
}

// An unattended run has no one to close a box of the target's either: the target inherits the
// error mode in which the system fails a missing DLL or a crash at once instead of asking.
static DWORD Driver_CreationFlags()
{
    if (settings_unattended)
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    return DEBUG_PROCESS | (driver_console_attached ? CREATE_NEW_CONSOLE : 0);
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
                        Driver_CreationFlags(), NULL, regdrag_process_working_directory, &startup, &created)) {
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

// A status of the system (the 0xC0000000 kind, such as a DLL not found) in the system's words,
// through the error code it stands for.
static void Driver_StatusText(DWORD status, char* text, int capacity)
{
    typedef ULONG(WINAPI * StatusToError)(LONG status);
    StatusToError to_error = (StatusToError)(void*)GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlNtStatusToDosError");
    text[0] = 0;
    if (to_error)
        LogFile_SystemText(to_error((LONG)status), text, capacity);
}

// The reasons in the order in which one hides the next: a target that never ran its own code,
// a run that never registered (by its settings, by its events, by its end), a Registering that
// got nothing.
void Driver_NoSamplesReason(const RegZiraLoopFacts* facts, char* reason, int capacity)
{
    DWORD code = facts->target_exit_code;
    bool counting_down = settings_use_timers != 0;
    DWORD run_ms = facts->end_ms - facts->start_ms;
    if (facts->target_exited && !facts->loader_done) {
        char text[TARGET_PATH_MAX];
        Driver_StatusText(code, text, sizeof text);
        snprintf(reason, capacity, "the target failed to load (exit code 0x%08x, \"%s\")", (unsigned)code, text);
    } else if (facts->registering_entered) {
        snprintf(reason, capacity, "Registering took no sample of the target's thread");
    } else if (counting_down && facts->pause_event_restarts > 0 &&
               run_ms > settings_time_period__initializing * 1000) {
        snprintf(reason, capacity, "the Pause period kept restarting on debug events (%d restarts; -events_resets_timer 0 "
                 "lets it end)", (int)facts->pause_event_restarts);
    } else if (facts->target_exited) {
        snprintf(reason, capacity, "the target ended before Registering began (exit code %d)%s", (int)code,
                 counting_down ? "" : "; with use_timers 0 only a key starts it");
    } else if (!counting_down && !facts->stop_source) {
        snprintf(reason, capacity, "Registering was never entered, because no key was pressed and use_timers is 0");
    } else {
        snprintf(reason, capacity, "the run ended before Registering began");
    }
}

static bool Driver_TookSamples()
{
    return regdrag_hits_inside + regdrag_hits_outside > 0;
}

int Driver_ExitCode(const RegZiraLoopFacts* facts, bool looped)
{
    if (regdrag_target_refused)
        return DRIVER_EXIT_NOT_PROFILED;
    if (!looped || !Driver_TookSamples())
        return DRIVER_EXIT_NO_SAMPLES;
    return facts->target_exited ? (int)facts->target_exit_code : 0;
}

static void Driver_RunLoop()
{
    LogFile_Print("\n");
    RegZira_Loop();
    if (!Driver_TookSamples() && !regdrag_target_refused) {
        char reason[2 * TARGET_PATH_MAX];
        Driver_NoSamplesReason(&regdrag_loop_facts, reason, sizeof reason);
        LogFile_Printf("\n----- No samples :  %s. -----\n", reason);
    }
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
// A run stopped from outside with -detach_on_stop 1 lets its target go on, no longer debugged;
// false when it cannot, and the target is then ended as usual.
static bool Driver_DetachTarget()
{
    if (!regdrag_loop_facts.stop_source || !settings_detach_on_stop)
        return false;
    DebugSetProcessKillOnExit(FALSE);
    if (!DebugActiveProcessStop(regdrag_process_id)) {
        LogFile_Printf("----- The process (%08x) could not be detached :  error %lu. -----\n",
                       (unsigned)(uintptr_t)regdrag_process_handle, GetLastError());
        return false;
    }
    LogFile_Printf("----- The target goes on by itself, detached. -----\n");
    return true;
}

static void Driver_EndPhase()
{
    if (regdrag_process_handle) {
        if (!Driver_DetachTarget() && !TerminateProcess(regdrag_process_handle, 0))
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

// The commands that stand alone answer on the console and end before anything of a run begins.
static bool Driver_Command(const char* command_line, int* exit_code)
{
    *exit_code = 0;
    switch (CmdLine_Command(command_line)) {
    case CMDLINE_COMMAND_HELP:
        CmdLine_PrintUsage();
        return true;
    case CMDLINE_COMMAND_VERSION:
        Console_Write(false, "quellbrook.exe " QB_VERSION_TEXT "\n");
        return true;
    case CMDLINE_COMMAND_STOP:
        *exit_code = OutsideStop_Send(Driver_LogPath(CmdLine_PreScan(command_line)));
        return true;
    case CMDLINE_COMMAND_RUN:
        break;
    }
    return false;
}

// Runs the target from its creation to the end phase; the program's exit code.
static int Driver_Profile()
{
    if (!Driver_ComposePaths()) {
        Driver_EndPhase();
        return DRIVER_EXIT_NOT_PROFILED;
    }
    LogFile_Printf("Target working directory  : \"%s\".\n", regdrag_process_working_directory);
    if (!Driver_CreateTarget())
        return DRIVER_EXIT_NOT_PROFILED;
    bool looped = Driver_IsMainThreadActive();
    if (looped)
        Driver_RunLoop();
    Driver_EndPhase();
    // A target that started but cannot be profiled (not a 32-bit x86 program) was not profiled
    // either, as one the system refuses to create.
    return Driver_ExitCode(&regdrag_loop_facts, looped);
}

int Driver_Run(HINSTANCE instance, const char* command_line)
{
    Driver_TestVersion();
    driver_console_attached = Console_Attach();
    Driver_FindProgramDirectory();
    int exit_code = 0;
    if (Driver_Command(command_line, &exit_code))
        return exit_code;
    // Errors of the command line are told as -unattended asks, and leave no old log behind.
    LogFile_SetPath(Driver_LogPath(CmdLine_PreScan(command_line)));
    NtQuery_Init();
    NtFile_Init();
    RegZira_InitHotKeys();
    CmdLine_Parse(command_line);
    LogFile_SetPath(Driver_LogPath(settings_log));
    iwthread.Start(instance);
    iwthread.SetText("The World, Hello !!!!!");
    Driver_EnterProgramDirectory();
    Driver_OpenLog();
    LogFile_Printf("Current directory  : \"%s\".\n", program_directory);
    LogFile_Printf("Command line  : \"%s\".\n", command_line);
    Driver_ComposeCommandLine();
    if (cmdline_has_target_arguments)
        LogFile_Printf("Target command line  : \"%s\".\n", regdrag_process_command_line);
    return Driver_Profile();
}
