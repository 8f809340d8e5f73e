// The figures derived from a report, shared by the page, the CSV files and the JSON document (report_figures.h).
#include "tools/report/report_figures.h"

#include <stdio.h>

int64_t ReportFigures_Samples(const ReportLogResults& report)
{
    return report.hits_inside + report.hits_outside;
}

std::string ReportFigures_Percent(uint64_t hits, int64_t samples)
{
    return ReportFigures_Fixed(samples > 0 ? (double)hits * 100.0 / (double)samples : 0.0, 2);
}

double ReportFigures_TicksPerSecond(const ReportLogResults& report)
{
    if (report.registering_time_ms <= 0)
        return 0;
    // Where the hits are weighted, the total counts intervals rather than ticks.
    int64_t ticks = report.has_reads ? report.ticks_taken : report.total_hits;
    return (double)ticks * 1000.0 / (double)report.registering_time_ms;
}

double ReportFigures_AskedPerSecond(const ReportLogResults& report)
{
    return report.sleep_time_setting > 0 ? 1.0 / report.sleep_time_setting : 0;
}

std::string ReportFigures_Rate(double per_second)
{
    return per_second > 0 ? ReportFigures_Fixed(per_second, 1) : "-";
}

std::string ReportFigures_Fixed(double value, int decimals)
{
    char text[512];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string ReportFigures_Seconds(int32_t milliseconds)
{
    char text[32];
    snprintf(text, sizeof text, "%d.%03d", milliseconds / 1000, milliseconds % 1000);
    return text;
}

std::string ReportFigures_Hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string ReportFigures_ExitCode(uint32_t code)
{
    return std::to_string((int32_t)code) + " (0x" + ReportFigures_Hex(code) + ")";
}

std::string ReportFigures_Decimal(uint64_t value)
{
    return std::to_string(value);
}

bool ReportFigures_IsExported(const ReportLogFunction& function)
{
    return function.object == REPORTLOG_EXPORTS_OBJECT;
}

// The stubs are named Nt or Zw and a capital letter; ntdll's other exports of those letters
// (NtdllDefWindowProc_W) are not.
bool ReportFigures_IsSystemCall(const ReportLogFunction& function)
{
    const std::string& name = function.name;
    bool stub_name = name.size() > 2 && (name.compare(0, 2, "Nt") == 0 || name.compare(0, 2, "Zw") == 0) &&
                     name[2] >= 'A' && name[2] <= 'Z';
    const std::string& module = function.module;
    static const char NTDLL[] = "ntdll";
    bool in_ntdll = module.size() == sizeof NTDLL - 1;
    for (size_t i = 0; in_ntdll && i < module.size(); i++)
        in_ntdll = (module[i] | 0x20) == NTDLL[i];
    return stub_name && in_ntdll;
}

uint64_t ReportFigures_SystemCallHits(const ReportLogResults& report)
{
    uint64_t hits = 0;
    for (const ReportLogFunction& function : report.functions.entries)
        if (ReportFigures_IsSystemCall(function))
            hits += function.hits;
    return hits;
}

const char* ReportFigures_ThreadsMode(const ReportLogResults& report)
{
    return report.all_threads_notice ? "all threads" : "one thread";
}

// The length of the valid UTF-8 sequence at `at`, or 0: no overlong forms, no surrogates, nothing
// above U+10FFFF.
static size_t ReportFigures_SequenceLength(std::string_view text, size_t at)
{
    unsigned char lead = (unsigned char)text[at];
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    static const uint32_t LOWEST[] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
        unsigned char next = (unsigned char)text[at + i];
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    bool valid = code >= LOWEST[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    return valid ? length : 0;
}

static void ReportFigures_Append(uint32_t code, std::string* out)
{
    if (code < 0x80) {
        *out += (char)code;
    } else if (code < 0x800) {
        *out += (char)(0xC0 | code >> 6);
        *out += (char)(0x80 | (code & 0x3F));
    } else {
        *out += (char)(0xE0 | code >> 12);
        *out += (char)(0x80 | (code >> 6 & 0x3F));
        *out += (char)(0x80 | (code & 0x3F));
    }
}

// Windows-1252, the ANSI code page of western systems: bytes 0x80 to 0x9F are printable there
// (five have no character), the rest are Latin-1.
static uint32_t ReportFigures_AnsiCode(unsigned char byte)
{
    static const uint16_t HIGH[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    return byte >= 0x80 && byte <= 0x9F ? HIGH[byte - 0x80] : byte;
}

std::string ReportFigures_Utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        unsigned char byte = (unsigned char)text[at];
        size_t length = byte >= 0x80 ? ReportFigures_SequenceLength(text, at) : 1;
        if (length > 1) {
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        bool control = (byte < 0x20 && byte != '\t') || byte == 0x7F;
        ReportFigures_Append(control ? 0xFFFD : ReportFigures_AnsiCode(byte), &out);
        at++;
    }
    return out;
}
