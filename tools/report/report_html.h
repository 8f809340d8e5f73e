// The report as one self-contained HTML page: the run, bar charts of the top functions and of the
// modules (inline SVG), and the four tables, sortable by a click on a column heading. Inline CSS
// and script only; the page loads nothing and its policy forbids loading anything.
#pragma once

#include <stddef.h>
#include <string>
#include <string_view>

#include "tools/report/report_log.h"

// The page of report `report_index` (from 0) of the run.
std::string ReportHtml_Page(const ReportLogRun& run, size_t report_index);

// A UTF-8 text escaped for HTML text and attribute values (and so for SVG): & < > " '.
std::string ReportHtml_Escape(std::string_view text);
