// Reading a log.txt as quellbrook.exe writes it: the run's own lines (its folder, command line and
// target), the modules its debug events announce, and every results report with its totals and
// its four lists, checked line by line against the shape the profiler writes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

struct ReportLogModule {
    std::string name;
    uint64_t hits;
};

struct ReportLogPoint {
    uint32_t index;
    uint32_t count;
    std::string module;
    uint32_t address;  // an offset from the module's image base
};

struct ReportLogBlock {
    uint32_t index;
    std::string module;
    uint32_t begin;
    uint32_t end;  // inclusive
    uint64_t hits;
    uint32_t top;
    uint32_t top_count;
};

struct ReportLogFunction {
    uint32_t index;
    std::string module;
    std::string name;
    std::string type;  // "(C)", "(C++)" or "(?)"
    std::string object;  // "<exports>" for a name from a DLL's export table
    uint32_t offset;  // of the function, from the image base
    uint64_t hits;
    uint32_t top;  // from the function's start
    uint32_t top_count;
};

// The object text of the functions that are named from a DLL's export table instead of a map.
extern const char REPORTLOG_EXPORTS_OBJECT[];

// One list of a report: whether its heading was there at all, whether it said it had nothing to
// show, and whether it ended with its "- No more ... -" line.
template <typename Entry>
struct ReportLogList {
    bool present = false;
    bool nothing = false;
    bool no_more = false;
    std::vector<Entry> entries;
};

// One results report, from its "Writing results." to its "End of results.".
struct ReportLogResults {
    size_t first_line = 0;  // the line number (from 1) of "Writing results."
    bool all_threads_notice = false;
    int64_t hits_inside = 0;
    int64_t hits_outside = 0;
    int64_t total_hits = 0;
    int32_t registering_time_ms = 0;
    double average_sleep_ms = 0;
    double sleep_time_setting = 0;  // seconds
    ReportLogList<ReportLogModule> modules;
    ReportLogList<ReportLogPoint> points;
    ReportLogList<ReportLogBlock> blocks;
    ReportLogList<ReportLogFunction> functions;
    // Lines of the report that belong to none of its lists, kept as they stand: notices between
    // the lists, and sections behind the functions that this reader does not know.
    std::vector<std::string> other_lines;
};

// A module as its debug event announced it: the file name line and the image line after it.
struct ReportLogImage {
    std::string path;         // as logged, e.g. "\??\Z:\tmp\qb1\app.exe"
    std::string module_name;  // the file name without folder and extension
    uint32_t base;
    uint32_t size;
};

// Everything read from one log. The texts are empty when their line is not in the log.
struct ReportLogRun {
    bool has_log_start = false;  // the log begins as every log does, with its current directory
    std::string current_directory;
    std::string command_line;         // the profiler's, as it received it
    std::string target;               // the target's executable path
    std::string target_command_line;  // the target's own, with its arguments
    std::vector<ReportLogImage> images;
    std::vector<ReportLogResults> reports;  // the whole reports, in order
    // The first report that breaks the report's shape: no later report is read. `cut_off` tells a
    // report that the log ends in (the profiler stopped while writing it) from a damaged one.
    bool broken = false;
    bool cut_off = false;
    size_t broken_first_line = 0;
    std::string error;  // "line N: expected ..." or "line N: not an entry of ..."
    size_t line_count = 0;  // of the whole log
};

// Reads the whole log text (LF or CR LF lines, an optional UTF-8 byte order mark). False when a
// report breaks its shape; the run then holds the reports before it and the error.
bool ReportLog_Read(const char* text, size_t size, ReportLogRun* run);
