// The page's parts for its readers beyond the report's lists: the search box that filters every
// table and marks the flame graph's frames, the details line of the charts, the modules table
// with the modules without hits folded away and the unnamed ones named, and the threads.
#pragma once

#include <stddef.h>
#include <string>
#include <vector>

#include "tools/report/report_log.h"
#include "tools/report/report_stacks.h"
#include "tools/report/report_tables.h"

// The box, with the line that says how many rows match.
void ReportHtmlPage_Search(std::string* out);

// Gives the rows' module cells that are empty the name of a row of an unnamed module
// (ReportPlaces_ModuleNames).
void ReportHtmlPage_NameModules(const std::string& unnamed, const ReportTablesTable& table,
                                std::vector<std::vector<ReportTablesCell>>* rows);

// The modules table: the modules with hits, then those without behind a fold, named as `names`
// names the modules list's entries.
void ReportHtmlPage_Modules(const std::vector<std::string>& names, ReportTablesTable table, std::string* out);

// The part "Threads": with stacks of threads, a row a thread with its samples and where it
// started; without, how many threads ran and how many of them were sampled.
void ReportHtmlPage_Threads(const ReportLogRun& run, size_t report_index, const ReportStacksSource* stacks,
                            std::string* out);

extern const char REPORTHTMLPAGE_STYLE[];
extern const char REPORTHTMLPAGE_SCRIPT[];
