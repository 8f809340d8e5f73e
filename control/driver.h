// The start-up and run driver: the program's entry, the target's paths and handles, and the end
// phase of a run.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "control/cmd_line.h"

const int DRIVER_PATH_MAX = 1024;
// The exit code of a run whose target could not be created, or is not a program it can profile.
const int DRIVER_EXIT_NOT_PROFILED = -1;

extern uint8_t os_nt5_or_later;
extern char program_directory[DRIVER_PATH_MAX];
extern char watcher_working_directory[DRIVER_PATH_MAX];
extern char regdrag_process_file_name[DRIVER_PATH_MAX];
extern char regdrag_process_executable_path[DRIVER_PATH_MAX];
extern char regdrag_process_working_directory[DRIVER_PATH_MAX];
// The target's own command line: its file name, and the arguments given after "--".
const int DRIVER_COMMAND_LINE_MAX = DRIVER_PATH_MAX + 2 + CMDLINE_LINE_MAX;
extern char regdrag_process_command_line[DRIVER_COMMAND_LINE_MAX];
extern HANDLE regdrag_process_handle;
extern HANDLE regdrag_main_thread_handle;
extern DWORD regdrag_process_id;  // the target's own id: events of other processes are its children's

// The whole run; the result is the program's exit code (0, or DRIVER_EXIT_NOT_PROFILED).
int Driver_Run(HINSTANCE instance, const char* command_line);

// Composes regdrag_process_executable_path and regdrag_process_working_directory from the settings;
// false when the executable path does not fit.
bool Driver_ComposePaths();
// Composes regdrag_process_command_line from the file name and the target's arguments.
void Driver_ComposeCommandLine();
