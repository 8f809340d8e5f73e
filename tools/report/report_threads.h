// The threads of a run: with callers, each stack of stacks.txt opens with a frame that names its
// thread ("[thread 2, id 0x000004d2, started at app!worker]"), from which the threads' samples
// are added up; without them, the log's thread events tell how many threads ran and the report
// how many of them were sampled.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

#include "tools/report/report_log.h"
#include "tools/report/report_stacks.h"
#include "tools/report/report_tables.h"

struct ReportThreadsThread {
    uint32_t number;    // in the run, from 1
    std::string id;     // "0x000004d2"
    std::string start;  // the frame name of where it started, "app!worker"
    uint32_t name;      // its frame, an index of the file's names
    uint64_t samples;
};

// Whether a frame name is a thread's frame, and what it says.
bool ReportThreads_Frame(const std::string& name, ReportThreadsThread* thread);
// The threads whose frames open the stacks, by their number; empty for stacks of no threads.
std::vector<ReportThreadsThread> ReportThreads_OfStacks(const ReportStacksFile& file);
// The threads as a table: number, id, start, samples and their share of the stacks' samples.
ReportTablesTable ReportThreads_Table(const ReportStacksFile& file, const std::vector<ReportThreadsThread>& threads);

// The threads that had started by the end of the report, the main thread included.
size_t ReportThreads_Ran(const ReportLogRun& run, size_t report_index);
