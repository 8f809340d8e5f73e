// The report as one JSON document: the run (target, command lines, registering time, hits, rates,
// threads mode, what the shares are of), the four tables, where the stacks came from, the
// report's callers and the stacks' functions and calls as arrays of objects, in UTF-8.
#pragma once

#include <stddef.h>
#include <string>
#include <string_view>

#include "tools/report/report_log.h"
#include "tools/report/report_stacks.h"
#include "tools/report/report_tables.h"

// The document of report `report_index` (from 0) of the run, with the stacks when they were read.
std::string ReportJson_Document(const ReportLogRun& run, size_t report_index,
                                const ReportStacksSource* stacks = nullptr);

// A table as the member `table.key` of an object, written after an earlier member: an array of an
// object a row, whose members are the columns' keys.
void ReportJson_Table(const ReportTablesTable& table, std::string* out);

// A JSON string of a text that is already UTF-8: quoted, with quotes, backslashes and control
// characters escaped.
std::string ReportJson_String(std::string_view text);
