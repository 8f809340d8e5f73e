// The start-up and run driver: the program's entry, which prepares the native functions, the hot
// keys, the settings, the indicator and the log, launches the target under the debugger, hands the
// run to the registering loop and closes it (module records released, target terminated,
// indicator stopped); and the composition of the target's paths and command line, which
// base/target.h holds.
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
