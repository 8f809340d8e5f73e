// The page's parts for names and source lines: a function's name demangled and shortened with the
// whole name on hover, a source line as its file's name and line with the whole path on hover,
// the columns a page shows, and the hottest source lines of the hottest functions, grouped.
#pragma once

#include <string>
#include <vector>

#include "tools/report/report_log.h"
#include "tools/report/report_tables.h"

// A function's name shown in at most about this many characters.
const size_t REPORTHTMLLINES_NAME_MAX = 60;
// The functions whose lines are grouped, and the lines shown for each.
const size_t REPORTHTMLLINES_FUNCTIONS_MAX = 10;
const size_t REPORTHTMLLINES_LINES_MAX = 5;

// One cell of a name (REPORTTABLES_NAME) or a source line (REPORTTABLES_SOURCE).
std::string ReportHtmlLines_Cell(const std::string& text, ReportTablesKind kind);
// The page leaves out the raw names and a source column with no line in it.
std::vector<bool> ReportHtmlLines_ShownColumns(const ReportTablesTable& table);

// One source line of a function with the hits of the points on it.
struct ReportHtmlLinesLine {
    std::string file;
    uint32_t line;
    uint64_t hits;
};

// The lines of a function, most hit first: those of the report's points that lie in the function
// (its module, from its offset up to the next listed function of the module, in its top point's
// file), and its top point's line where no point gives it.
std::vector<ReportHtmlLinesLine> ReportHtmlLines_Of(const ReportLogResults& report, const ReportLogFunction& function);
// The section "Hot lines", only when the report has source lines.
void ReportHtmlLines_HotLines(const ReportLogResults& report, std::string* out);
