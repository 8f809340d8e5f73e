// The target of the run as every floor sees it (target.h).
#include "base/target.h"

uint8_t os_nt5_or_later = 0;
char program_directory[TARGET_PATH_MAX];
char watcher_working_directory[TARGET_PATH_MAX];
char regdrag_process_file_name[TARGET_PATH_MAX];
char regdrag_process_executable_path[TARGET_PATH_MAX];
char regdrag_process_working_directory[TARGET_PATH_MAX];
char regdrag_process_command_line[TARGET_COMMAND_LINE_MAX];
HANDLE regdrag_process_handle = NULL;
HANDLE regdrag_main_thread_handle = NULL;
DWORD regdrag_process_id = 0;
