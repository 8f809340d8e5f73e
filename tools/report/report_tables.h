// The four lists of a report, its callers and the stacks' functions and calls as tables of cells,
// the one shape from which the page, the CSV files and the JSON document are all written: the
// same columns, the same figures in each.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "tools/report/report_calls.h"
#include "tools/report/report_log.h"
#include "tools/report/report_stacks.h"

enum ReportTablesKind {
    REPORTTABLES_TEXT,     // a name or object, as UTF-8
    REPORTTABLES_NUMBER,   // a decimal count or rank
    REPORTTABLES_PERCENT,  // a share of the samples, "12.34"
    REPORTTABLES_OFFSET,   // an offset from the image base, "0x00001085"
    REPORTTABLES_FLAG,     // a function named from an export table: value 1
    REPORTTABLES_CHANGE,   // a change of a share in percentage points, "+1.25" or "-0.50"
    REPORTTABLES_NAME,     // a function's name as a person reads it (demangled), as UTF-8
    REPORTTABLES_RAW,      // the name as the log gives it, beside the demangled one (not on the page)
    REPORTTABLES_SOURCE,   // "FILE:LINE" from the debug information, or empty
};

// The kinds whose cells are texts of the log, as the CSV files guard them and JSON quotes them.
inline bool ReportTables_IsText(ReportTablesKind kind)
{
    return kind == REPORTTABLES_TEXT || kind == REPORTTABLES_NAME || kind == REPORTTABLES_RAW ||
           kind == REPORTTABLES_SOURCE;
}

struct ReportTablesColumn {
    const char* key;      // the CSV heading and the JSON member name
    const char* heading;  // the page's heading
    ReportTablesKind kind;
    const char* mark = nullptr;  // a flag's mark on the page: its class, its text the heading's
};

struct ReportTablesCell {
    std::string text;  // as every document shows it
    uint64_t value;    // the number behind a number, an offset or a flag
};

struct ReportTablesTable {
    const char* key;    // "modules", "functions", "blocks", "points", "callers", ...
    const char* title;  // "Modules", ...
    bool present;         // false when the report has no such list (its setting was 0)
    bool nothing;         // the list said it had nothing to show
    std::vector<ReportTablesColumn> columns;
    std::vector<std::vector<ReportTablesCell>> rows;
    const char* ranked_by = "hits";  // the key of the column whose order the rows come in, if any
};

// The modules, functions, blocks and points of a report, in that order, ranked as the report
// ranks them.
std::vector<ReportTablesTable> ReportTables_Make(const ReportLogResults& report);

// The rows that the functions table gets on the page for each module's hits that lie in none of
// its listed functions: one a module, with the functions table's columns and no rank. The modules
// are named as `module_names` names the modules list's entries, in their order.
std::vector<std::vector<ReportTablesCell>> ReportTables_RestRows(const ReportLogResults& report,
                                                                 const std::vector<std::string>& module_names);

// The report's callers section, a row per line of a caller with its share of the function's
// samples (those of all its caller lines); not present when the report has no such section.
ReportTablesTable ReportTables_Callers(const ReportLogResults& report);
// The stacks' functions, most inclusive samples first, and their calls, most samples first; the
// shares are of every sample of the stacks, the dropped ones included.
std::vector<ReportTablesTable> ReportTables_Stacks(const ReportStacksFile& file, const ReportCalls& calls);
// The tables beyond the four lists, as the CSV files and the JSON document hold them: the
// report's callers, the stacks' functions and their calls (not present without stacks).
std::vector<ReportTablesTable> ReportTables_More(const ReportLogResults& report, const ReportStacksSource* stacks);
