// The start-up and run driver: the program's entry, which prepares the native functions, the hot
// keys, the settings, the indicator and the log, launches the target under the debugger, hands the
// run to the registering loop and closes it (module records released, target terminated,
// indicator stopped); and the composition of the target's paths and command line, which
// base/target.h holds.
#pragma once

#include <windows.h>

#include "base/target.h"
#include "control/reg_zira_loop.h"

// The exit codes of the program's own, beside the target's, which a run that profiled the target
// to its end passes on, and 1 after a fatal error.
const int DRIVER_EXIT_NOT_PROFILED = -1;  // the target could not be created, or cannot be profiled
const int DRIVER_EXIT_NO_SAMPLES = -2;    // the run ended without a sample; the log says why

// The whole run; the result is the program's exit code.
int Driver_Run(HINSTANCE instance, const char* command_line);

// Why a run took no sample, from what the loop saw: one line's text, without its frame.
void Driver_NoSamplesReason(const RegZiraLoopFacts* facts, char* reason, int capacity);
// What the program ends with after a run that went through the loop (or not, `looped` false).
int Driver_ExitCode(const RegZiraLoopFacts* facts, bool looped);

// Composes regdrag_process_executable_path and regdrag_process_working_directory from the settings;
// false when the executable path does not fit.
bool Driver_ComposePaths();
// Composes regdrag_process_command_line from the file name and the target's arguments.
void Driver_ComposeCommandLine();
