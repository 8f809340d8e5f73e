// Two runs side by side: the change of each function's share of the samples from a base run to a
// new one (and of each stack's share of the stacks, where both have stacks), largest change
// first, with both runs' totals and rates, as a page with a differential flame graph, CSV files
// and a JSON document. Runs whose modules differ are not compared.
#pragma once

#include <stddef.h>
#include <string>
#include <vector>

#include "tools/report/report_log.h"
#include "tools/report/report_stacks.h"
#include "tools/report/report_tables.h"

struct ReportDiffSide {
    std::string log;  // as named on the command line
    const ReportLogRun* run;
    size_t report_index;
    const ReportStacksSource* stacks;  // read, or not
};

// Whether the two reports list the same modules; false with the modules only one of them has.
bool ReportDiff_SameModules(const ReportDiffSide& base, const ReportDiffSide& next, std::string* why);

// "diff_functions", and "diff_stacks" (present only when both runs have stacks).
std::vector<ReportTablesTable> ReportDiff_Tables(const ReportDiffSide& base, const ReportDiffSide& next);
std::string ReportDiff_Page(const ReportDiffSide& base, const ReportDiffSide& next);
std::string ReportDiff_Json(const ReportDiffSide& base, const ReportDiffSide& next);
