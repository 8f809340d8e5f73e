// The report as one JSON document: the run (target, command lines, registering time, hits, rates,
// threads mode, what the shares are of), the four tables, where the stacks came from, the
// report's callers and the stacks' functions and calls as arrays of objects, in UTF-8.
#pragma once

#include <stddef.h>
#include <string>
#include <string_view>

#include "tools/report/report_log.h"
#include "tools/report/report_stacks.h"

// The document of report `report_index` (from 0) of the run, with the stacks when they were read.
std::string ReportJson_Document(const ReportLogRun& run, size_t report_index,
                                const ReportStacksSource* stacks = nullptr);

// A JSON string of a text that is already UTF-8: quoted, with quotes, backslashes and control
// characters escaped.
std::string ReportJson_String(std::string_view text);
