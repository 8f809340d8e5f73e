// The report as one self-contained HTML page: the run, bar charts of the top functions and of the
// modules (inline SVG), the callers and callees with the stacks' flame graph, and the four
// tables, sortable by a click on a column heading. Inline CSS and script only; the page loads
// nothing and its policy forbids loading anything.
#pragma once

#include <stddef.h>
#include <string>
#include <string_view>

#include "tools/report/report_log.h"
#include "tools/report/report_stacks.h"
#include "tools/report/report_tables.h"

// The page of report `report_index` (from 0) of the run, with the stacks when they were read.
std::string ReportHtml_Page(const ReportLogRun& run, size_t report_index, const ReportStacksSource* stacks = nullptr);

// The page's head with its title and its style, and the opening of its body.
std::string ReportHtml_Open(const std::string& title_html);
// The script that sorts the tables of class "sortable" by a click on a heading.
const char* ReportHtml_SortScript();

// A UTF-8 text escaped for HTML text and attribute values (and so for SVG): & < > " '.
std::string ReportHtml_Escape(std::string_view text);
// A text from the log or from the stacks, made UTF-8 and escaped.
std::string ReportHtml_Log(std::string_view log_text);

// A table with its headings, sortable by them; `ranked_by` is the key of the column that the rows
// are in the order of, if any.
// `rest`: rows without rank that follow the table's own (a module's hits in no listed function).
void ReportHtml_Grid(const ReportTablesTable& table, std::string* out,
                     const std::vector<std::vector<ReportTablesCell>>* rest = nullptr);
void ReportHtml_Heading(const ReportTablesColumn& column, const char* ranked_by, std::string* out);
