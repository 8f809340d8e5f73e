// The target of the run as every floor sees it: where the profiler and the target live, the
// target's file name, paths and command line, and its process and main thread once created. The
// start-up driver fills them; the debug event handler, the sampler and the indicator read them.
#pragma once

#include <windows.h>
#include <stdint.h>

const int TARGET_PATH_MAX = 1024;
// A command line of the system holds at most 32767 characters.
const int TARGET_ARGUMENTS_MAX = 32768;
// The target's own command line: its file name (quoted, with a blank), a blank and its arguments.
const int TARGET_COMMAND_LINE_MAX = TARGET_PATH_MAX + 2 + TARGET_ARGUMENTS_MAX;

extern uint8_t os_nt5_or_later;
extern char program_directory[TARGET_PATH_MAX];
extern char watcher_working_directory[TARGET_PATH_MAX];
extern char regdrag_process_file_name[TARGET_PATH_MAX];
extern char regdrag_process_executable_path[TARGET_PATH_MAX];
extern char regdrag_process_working_directory[TARGET_PATH_MAX];
extern char regdrag_process_command_line[TARGET_COMMAND_LINE_MAX];
extern HANDLE regdrag_process_handle;
extern HANDLE regdrag_main_thread_handle;
extern DWORD regdrag_process_id;  // the target's own id: events of other processes are its children's
