// Following the target under the debugger: every debug event with the thread and module tables,
// the exception watch, one sampling tick over the target's threads, and writing results around
// the held main thread. Writing results calls the report of results/ while the main thread is held:
// the one use of a floor above this one, kept here because holding the target's thread is the
// sampler's business.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "sampling/image.h"

const int IMAGES_MAX = 256;
const int THREADS_MAX = 256;

extern CWatchImage* regdrag_images[IMAGES_MAX];
extern int32_t regdrag_images_num;

extern uint32_t regdrag_thread_ids[THREADS_MAX];
extern HANDLE regdrag_thread_handles[THREADS_MAX];
extern uint8_t regdrag_is_thread_cell_in_use[THREADS_MAX];
extern int32_t regdrag_threads_num;

extern int32_t regdrag_processes_num;
extern uint32_t regdrag_exception_address;
extern int32_t regdrag_exception_repetitions;
extern int32_t regdrag_exception_events;

// The sample counters. A tick, and every read of a thread it took, stands for the sampling
// intervals that passed since the tick before it (its weight, 1 for a tick in time), so the hits
// and the total are weighted counts: "Total hits" sums the weights of the ticks.
extern int64_t regdrag_hits_inside;
extern int64_t regdrag_hits_outside;
extern int64_t regdrag_total_hits;
// The ticks taken, each counted once, and the reads of threads: taken, those of the ticks that came
// late (stood for more than one interval), and the intervals those late ones stood for.
extern int64_t regdrag_ticks_taken;
extern int64_t regdrag_reads_taken;
extern int64_t regdrag_reads_late;
extern int64_t regdrag_reads_late_intervals;
// The clock that the weights of the reads are taken from, in microseconds (the performance
// counter); a test puts in its own.
extern int64_t (*regdrag_read_clock_us)();
// The time of the registering loop's passes that sampled, in milliseconds: cleared with the hit
// counters, printed with them.
extern int32_t regdrag_registering_time_ms;
extern bool regdrag_context_warning_shown;
// The target is not a program that can be profiled (not a 32-bit x86 one): the run ended at its
// process event, and no results are written.
extern bool regdrag_target_refused;

bool RegZira_DebugEvent(const DEBUG_EVENT* event);
// How an exception event goes back to its process: DBG_CONTINUE after a breakpoint's first chance,
// DBG_EXCEPTION_NOT_HANDLED for every other exception.
DWORD RegZira_ContinueStatus(const EXCEPTION_DEBUG_INFO* exception);
int RegZira_FindImage(uint32_t address);
void RegZira_PrintExceptionRepetitions();

// Sets every sample counter above to 0 (at the loop's start and on a clear request).
void RegZira_ClearCounters();
// The reads after this stand for the time from then on: what passed since the reads before was
// no sampling time (a restart, an event handled, a report written).
void RegZira_StopWeights();
// One tick: reads the threads, then counts each read with the tick's weight.
void RegZira_RegisterPoint();
// Reads the thread of a cell for the tick; false when its context cannot be read.
bool RegZira_RegisterPoint_InThread(int cell);
bool RegZira_WriteResults();
