// The start-up and run driver: the program's entry, the composition of the target's paths and
// command line (base/target.h holds them), and the end phase of a run.
#pragma once

#include <windows.h>

#include "base/target.h"

// The exit code of a run whose target could not be created, or is not a program it can profile.
const int DRIVER_EXIT_NOT_PROFILED = -1;

// The whole run; the result is the program's exit code (0, or DRIVER_EXIT_NOT_PROFILED).
int Driver_Run(HINSTANCE instance, const char* command_line);

// Composes regdrag_process_executable_path and regdrag_process_working_directory from the settings;
// false when the executable path does not fit.
bool Driver_ComposePaths();
// Composes regdrag_process_command_line from the file name and the target's arguments.
void Driver_ComposeCommandLine();
