// STUB: replaced by the debug event handling and thread sampling.
#include "sampling/reg_zira.h"

#include "control/log_file.h"

CWatchImage* regdrag_images[IMAGES_MAX];
int32_t regdrag_images_num = 0;
uint32_t regdrag_thread_ids[THREADS_MAX];
HANDLE regdrag_thread_handles[THREADS_MAX];
uint8_t regdrag_is_thread_cell_in_use[THREADS_MAX];
int32_t regdrag_threads_num = 0;
int32_t regdrag_processes_num = 0;
uint32_t regdrag_exception_address = 0;
int32_t regdrag_exception_repetitions = 0;
int32_t regdrag_exception_events = 0;
int64_t regdrag_hits_inside = 0;
int64_t regdrag_hits_outside = 0;
int64_t regdrag_total_hits = 0;
bool regdrag_context_warning_shown = false;

bool RegZira_DebugEvent(const DEBUG_EVENT* event)
{
    if (event->dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
        return false;
    return ContinueDebugEvent(event->dwProcessId, event->dwThreadId, DBG_CONTINUE);
}
int RegZira_FindImage(uint32_t) { return -1; }
void RegZira_PrintExceptionRepetitions() {}
void RegZira_RegisterPoint() {}
bool RegZira_RegisterPoint_InThread(int) { return false; }
bool RegZira_WriteResults() { return true; }
