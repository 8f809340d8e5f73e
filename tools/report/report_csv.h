// The report's tables as CSV files, one a table: a heading row of column keys, then a row per
// entry with decimal counts and percentages, comma separated, CR LF ended, in UTF-8. The four
// lists always have their files; the callers only when the report has them, the stacks' tables
// only when stacks were read.
#pragma once

#include <string>
#include <vector>

#include "tools/report/report_log.h"
#include "tools/report/report_stacks.h"
#include "tools/report/report_tables.h"

struct ReportCsvFile {
    std::string name;  // "modules.csv", ...
    std::string content;
};

std::vector<ReportCsvFile> ReportCsv_Files(const ReportLogResults& report, const ReportStacksSource* stacks = nullptr);

// A table's file: its heading row, then its rows.
std::string ReportCsv_Table(const ReportTablesTable& table);

// One field as the files write it: quoted when it holds a comma, a quote or a line end, with its
// quotes doubled; a text that a spreadsheet would take for a formula (it begins with =, +, -, @,
// a tab or a CR) gets a leading apostrophe, so that it is shown and never computed.
std::string ReportCsv_Field(const std::string& text, bool is_text);
