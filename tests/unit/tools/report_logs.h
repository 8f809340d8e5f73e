// Logs as quellbrook.exe writes them, built as text for the report program's tests: a run's first
// lines and reports of both modes, with the lines that other parts of the log may hold.
#pragma once

#include <string>
#include <vector>

// The first lines of a run, with the target's own command line.
std::string ReportLogs_Start();
// A whole report; with all threads sampled it carries the notice line. Its figures:
// inside 1990 + outside 10 = 2000 samples, 1000 ticks, 2.005 s at a setting of 0.002 s, modules
// app 1500 / kernel32 490 / "" 0, three points, two blocks, three functions (the second one named
// from an export table), and `extra` lines kept before "End of results.".
std::string ReportLogs_Report(bool all_threads, const std::string& extra = "");
// The callers section of that report, as `extra` for ReportLogs_Report: App_Work called from a
// function (0x400), an address of app (0x100), outside of modules (0x50), other callers (0x39)
// and samples with no caller found (0x50), which add up to its 0x5d9 hits; Sleep at the base of
// its stacks (0x1ea); 1800 of 2000 stacks followed to their base.
std::string ReportLogs_Callers();
// The debug event lines of one module, as they stand between reports.
std::string ReportLogs_Events();
// The end of a run.
std::string ReportLogs_Finish();
// The lines of a text, CR LF ended, each with its end.
std::vector<std::string> ReportLogs_Lines(const std::string& text);
