// The figures that the report program derives from a report, the same for its page, its CSV files
// and its JSON document: the samples that the shares are of, the shares, the sampling rate, and
// the log's texts made fit for UTF-8 documents.
#pragma once

#include <stdint.h>
#include <string>
#include <string_view>

#include "tools/report/report_log.h"

// The samples of a report: the hits inside and outside of the process. With all threads sampled
// these count every thread's samples, which the shares must be of.
int64_t ReportFigures_Samples(const ReportLogResults& report);
// A share of the samples in percent, with two decimals ("12.34"); "0.00" when there were none.
std::string ReportFigures_Percent(uint64_t hits, int64_t samples);
// Sampling ticks per second of registering time, and the rate the setting asked for; 0 where the
// log gives nothing to divide by.
double ReportFigures_TicksPerSecond(const ReportLogResults& report);
double ReportFigures_AskedPerSecond(const ReportLogResults& report);
// "%.1f" of a rate, or "-" for 0.
std::string ReportFigures_Rate(double per_second);
// A number with this many decimals, as "%.*f" writes it.
std::string ReportFigures_Fixed(double value, int decimals);
// A registering time as the log shows it, "2.005".
std::string ReportFigures_Seconds(int32_t milliseconds);
// An offset as eight lower-case hexadecimal digits, as the log and the maps write them.
std::string ReportFigures_Hex(uint32_t value);
// An exit code as the log gives it: signed decimal, then the system's hexadecimal form.
std::string ReportFigures_ExitCode(uint32_t code);
std::string ReportFigures_Decimal(uint64_t value);
bool ReportFigures_IsExported(const ReportLogFunction& function);
// A system call stub of ntdll (NtWriteFile, ZwWaitForSingleObject): a thread sampled there was in
// the kernel, mostly waiting.
bool ReportFigures_IsSystemCall(const ReportLogFunction& function);
// The hits of the report's listed functions that are system calls.
uint64_t ReportFigures_SystemCallHits(const ReportLogResults& report);
// "one thread" or "all threads".
const char* ReportFigures_ThreadsMode(const ReportLogResults& report);

// The log's bytes as valid UTF-8: what already is UTF-8 stays, any other byte is read as Latin-1
// (names from maps and paths are in the system's code page), and control characters other than
// the tab become U+FFFD, so that no document that quotes them is broken by them.
std::string ReportFigures_Utf8(std::string_view text);
