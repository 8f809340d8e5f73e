// The page's "Callers and callees" part: the flame graph of the stacks, their functions with self
// and inclusive samples and, for the function picked in that table, its callers and callees; then
// the callers section of the report itself. The graph and the calls come to the page as one
// compact block of data, from which its script draws them.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>

#include "tools/report/report_log.h"
#include "tools/report/report_stacks.h"

// The graph's width in the page's pixels: the width of the page's content at 1280 x 800.
const uint32_t REPORTHTMLSTACKS_WIDTH = 1200;
// The rows of the stacks' functions on the page; the CSV files and the JSON document hold them all.
const size_t REPORTHTMLSTACKS_FUNCTIONS_MAX = 1000;

// Writes the part, unless the report has no callers and no stacks were read or left out; true when
// it holds the stacks, whose script must then follow the page's own.
bool ReportHtmlStacks_Part(const ReportLogRun& run, size_t report_index, const ReportStacksSource* stacks,
                           std::string* out);

extern const char REPORTHTMLSTACKS_STYLE[];
extern const char REPORTHTMLSTACKS_SCRIPT[];
