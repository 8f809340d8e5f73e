// Reading a log.txt back into numbers for the tests, through the report program's log reader: every
// results report with its totals, lists and callers, and the modules the debug event lines
// announce; and stacks.txt, through its stacks reader.
#pragma once

#include <string>
#include <vector>

#include "tools/report/report_log.h"
#include "tools/report/report_stacks.h"

using QbReportModule = ReportLogModule;
using QbReportPoint = ReportLogPoint;
using QbReportBlock = ReportLogBlock;
using QbReportFunction = ReportLogFunction;
template <typename Entry>
using QbReportList = ReportLogList<Entry>;
using QbReport = ReportLogResults;
using QbLogImage = ReportLogImage;
using QbReportCaller = ReportLogCaller;
using QbStacks = ReportStacksFile;

// Every report of the log, in order. False when a report breaks the report's shape; the error then
// names the line and what was expected there, and the reports before it are kept.
bool QbReport_Parse(const std::string& log, std::vector<QbReport>* reports, std::string* error);

// Every module whose file name line is followed by its image line, in the order of the log.
std::vector<QbLogImage> QbReport_ParseImages(const std::string& log);

// The stacks of a stacks.txt; false with the damaged line in error.
bool QbReport_ParseStacks(const std::string& text, QbStacks* stacks, std::string* error);

// A stack's frames as stacks.txt names them, outermost first.
std::vector<std::string> QbReport_StackFrames(const QbStacks& stacks, const ReportStacksStack& stack);
