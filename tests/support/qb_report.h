// Reading a log.txt back into numbers: every results report with its totals and lists, and the
// modules the debug event lines announce, so that tests can check what a real run reported.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

struct QbReportModule {
    std::string name;
    uint64_t hits;
};

struct QbReportPoint {
    uint32_t index;
    uint32_t count;
    std::string module;
    uint32_t address;  // an offset from the module's image base
};

struct QbReportBlock {
    uint32_t index;
    std::string module;
    uint32_t begin;
    uint32_t end;  // inclusive
    uint64_t hits;
    uint32_t top;
    uint32_t top_count;
};

struct QbReportFunction {
    uint32_t index;
    std::string module;
    std::string name;
    std::string type;  // "(C)", "(C++)" or "(?)"
    std::string object;
    uint32_t offset;  // of the function, from the image base
    uint64_t hits;
    uint32_t top;  // from the function's start
    uint32_t top_count;
};

// One list of a report: whether its heading was there at all, whether it said it had nothing to
// show, and whether it ended with its "- No more ... -" line.
template <typename Entry>
struct QbReportList {
    bool present = false;
    bool nothing = false;
    bool no_more = false;
    std::vector<Entry> entries;
};

struct QbReport {
    bool all_threads_notice = false;
    int64_t hits_inside = 0;
    int64_t hits_outside = 0;
    int64_t total_hits = 0;
    int32_t registering_time_ms = 0;
    double average_sleep_ms = 0;
    double sleep_time_setting = 0;  // seconds
    QbReportList<QbReportModule> modules;
    QbReportList<QbReportPoint> points;
    QbReportList<QbReportBlock> blocks;
    QbReportList<QbReportFunction> functions;
};

// A module as its debug event announced it: the file name line and the image line after it.
struct QbLogImage {
    std::string path;         // as logged, e.g. "\??\Z:\tmp\qb1\app.exe"
    std::string module_name;  // the file name without folder and extension
    uint32_t base;
    uint32_t size;
};

// Every report of the log, in order. False when a report breaks the report's shape; the error then
// names the line and what was expected there, and the reports before it are kept.
bool QbReport_Parse(const std::string& log, std::vector<QbReport>* reports, std::string* error);

// Every module whose file name line is followed by its image line, in the order of the log.
std::vector<QbLogImage> QbReport_ParseImages(const std::string& log);
