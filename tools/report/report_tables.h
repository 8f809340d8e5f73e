// The four lists of a report as tables of cells, the one shape from which the page, the CSV files
// and the JSON document are all written: the same columns, the same figures in each.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "tools/report/report_log.h"

enum ReportTablesKind {
    REPORTTABLES_TEXT,     // a name or object, as UTF-8
    REPORTTABLES_NUMBER,   // a decimal count or rank
    REPORTTABLES_PERCENT,  // a share of the samples, "12.34"
    REPORTTABLES_OFFSET,   // an offset from the image base, "0x00001085"
    REPORTTABLES_FLAG,     // a function named from an export table: value 1
};

struct ReportTablesColumn {
    const char* key;      // the CSV heading and the JSON member name
    const char* heading;  // the page's heading
    ReportTablesKind kind;
};

struct ReportTablesCell {
    std::string text;  // as every document shows it
    uint64_t value;    // the number behind a number, an offset or a flag
};

struct ReportTablesTable {
    const char* key;    // "modules", "functions", "blocks", "points"
    const char* title;  // "Modules", ...
    bool present;         // false when the report has no such list (its setting was 0)
    bool nothing;         // the list said it had nothing to show
    std::vector<ReportTablesColumn> columns;
    std::vector<std::vector<ReportTablesCell>> rows;
};

// The modules, functions, blocks and points of a report, in that order, ranked as the report
// ranks them.
std::vector<ReportTablesTable> ReportTables_Make(const ReportLogResults& report);
