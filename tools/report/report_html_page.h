// The page's parts for its readers beyond the report's lists: the search box that filters every
// table and marks the flame graph's frames, the details line of the charts, the modules table
// with the modules without hits folded away and the unnamed ones named, and the threads.
#pragma once

#include <stddef.h>
#include <string>

#include "tools/report/report_log.h"
#include "tools/report/report_stacks.h"
#include "tools/report/report_tables.h"

// The box, with the line that says how many rows match.
void ReportHtmlPage_Search(std::string* out);

// A module of the report that has no name is named from the file of an image that the log
// announced and the report names no module after, in their orders (the unnamed_index-th such
// image), or else "(unnamed image)". Named modules keep their names.
std::string ReportHtmlPage_ModuleName(const ReportLogRun& run, const ReportLogResults& report,
                                      const std::string& name, size_t unnamed_index);

// The modules table: the modules with hits, then those without behind a fold.
void ReportHtmlPage_Modules(const ReportLogRun& run, const ReportLogResults& report, ReportTablesTable table,
                            std::string* out);

// The part "Threads": with stacks of threads, a row a thread with its samples and where it
// started; without, how many threads ran and how many of them were sampled.
void ReportHtmlPage_Threads(const ReportLogRun& run, size_t report_index, const ReportStacksSource* stacks,
                            std::string* out);

extern const char REPORTHTMLPAGE_STYLE[];
extern const char REPORTHTMLPAGE_SCRIPT[];
