// Reading a log.txt back into numbers: the results reports line by line against the shape the
// profiler writes, and the modules announced by the debug event lines.
#include "tests/support/qb_report.h"

#include "tests/support/qb_run.h"

#include <stdlib.h>
#include <string.h>

// The log's lines, CR LF or LF ended, read in order.
class CQbLogLines {
public:
    explicit CQbLogLines(const std::string& log) : lines(QbRun_Lines(log)) {}
    bool AtEnd() const { return next >= lines.size(); }
    const std::string& Peek() const { return AtEnd() ? empty : lines[next]; }
    const std::string& Take() { return AtEnd() ? empty : lines[next++]; }
    size_t Number() const { return next; }

private:
    std::vector<std::string> lines;
    size_t next = 0;
    std::string empty;
};

// One line matched from left to right; every step fails once one step has failed.
class CQbLineMatch {
public:
    explicit CQbLineMatch(const std::string& line) : text(line) {}
    CQbLineMatch& Lit(const char* literal)
    {
        size_t length = strlen(literal);
        ok = ok && text.compare(at, length, literal) == 0;
        if (ok)
            at += length;
        return *this;
    }
    CQbLineMatch& Hex(uint64_t* value) { return Number(value, 16, "0123456789abcdef"); }
    CQbLineMatch& Hex(uint32_t* value)
    {
        uint64_t wide = 0;
        Hex(&wide);
        ok = ok && wide <= 0xFFFFFFFFu;
        *value = (uint32_t)wide;
        return *this;
    }
    CQbLineMatch& Dec(uint64_t* value) { return Number(value, 10, "0123456789"); }
    CQbLineMatch& Dec(int64_t* value)
    {
        bool negative = ok && at < text.size() && text[at] == '-';
        if (negative)
            at++;
        uint64_t magnitude = 0;
        Dec(&magnitude);
        *value = negative ? -(int64_t)magnitude : (int64_t)magnitude;
        return *this;
    }
    CQbLineMatch& Real(double* value)
    {
        const char* start = text.c_str() + at;
        char* end = nullptr;
        *value = ok ? strtod(start, &end) : 0;
        ok = ok && end != start;
        if (ok)
            at += end - start;
        return *this;
    }
    // The text up to the next occurrence of stop, which is then matched too.
    CQbLineMatch& Until(const char* stop, std::string* value)
    {
        size_t found = ok ? text.find(stop, at) : std::string::npos;
        ok = ok && found != std::string::npos;
        if (ok) {
            *value = text.substr(at, found - at);
            at = found;
        }
        return Lit(stop);
    }
    bool End() const { return ok && at == text.size(); }

private:
    CQbLineMatch& Number(uint64_t* value, int base, const char* digits)
    {
        *value = 0;
        size_t start = at;
        while (ok && at < text.size() && text[at] && strchr(digits, text[at]))
            *value = *value * base + (strchr(digits, text[at++]) - digits);
        ok = ok && at > start;
        return *this;
    }
    const std::string& text;
    size_t at = 0;
    bool ok = true;
};

// The texts that frame one list.
struct QbListTexts {
    const char* heading;
    const char* nothing;  // null for the modules list, which has no such line
    const char* no_more;
};

static const QbListTexts QBREPORT_MODULES = {"Breaking inside of modules :", nullptr, "- No more modules -"};
static const QbListTexts QBREPORT_POINTS = {"Mostly dragging points :", "Here were no points, that can be displayed.",
                                            "- No more points -"};
static const QbListTexts QBREPORT_BLOCKS = {"Mostly dragging blocks :",
                                            "Here were no points in blocks, that can be displayed.",
                                            "- No more blocks -"};
static const QbListTexts QBREPORT_FUNCTIONS = {"Mostly dragging functions :",
                                               "Here were no points in functions, that can be displayed.",
                                               "- No more functions -"};

static bool QbReport_Entry(CQbLogLines* lines, QbReportModule* module)
{
    return CQbLineMatch(lines->Take()).Lit("module \"").Until("\", ", &module->name).Hex(&module->hits).Lit(" times").End();
}

static bool QbReport_Entry(CQbLogLines* lines, QbReportPoint* point)
{
    return CQbLineMatch(lines->Take())
        .Lit("point ").Hex(&point->index).Lit(", ").Hex(&point->count).Lit(" times, module \"")
        .Until("\", address ", &point->module).Hex(&point->address).End();
}

static bool QbReport_Entry(CQbLogLines* lines, QbReportBlock* block)
{
    bool head = CQbLineMatch(lines->Take())
                    .Lit("block ").Hex(&block->index).Lit(", module \"").Until("\", begins ", &block->module)
                    .Hex(&block->begin).Lit(", ends ").Hex(&block->end).Lit("  -  ").Hex(&block->hits)
                    .Lit(" times").End();
    return head && CQbLineMatch(lines->Take())
                       .Lit("     mostly dragging point of block is ").Hex(&block->top).Lit(", ")
                       .Hex(&block->top_count).Lit(" times").End();
}

static bool QbReport_Entry(CQbLogLines* lines, QbReportFunction* function)
{
    bool head = CQbLineMatch(lines->Take())
                    .Lit("function ").Hex(&function->index).Lit(", module \"").Until("\", name \"", &function->module)
                    .Until("\" ", &function->name).Until(", object \"", &function->type)
                    .Until("\", offset ", &function->object).Hex(&function->offset).Lit("  -  ")
                    .Hex(&function->hits).Lit(" times").End();
    return head && CQbLineMatch(lines->Take())
                       .Lit("     mostly dragging point of function is at + ").Hex(&function->top).Lit(", ")
                       .Hex(&function->top_count).Lit(" times").End();
}

static bool QbReport_Expect(CQbLogLines* lines, const char* line, std::string* error)
{
    size_t number = lines->Number() + 1;
    if (lines->Take() == line)
        return true;
    *error = "line " + std::to_string(number) + ": expected \"" + line + "\"";
    return false;
}

// A list from its heading to the blank line behind it; absent when the heading is not there.
template <typename Entry>
static bool QbReport_List(CQbLogLines* lines, const QbListTexts* texts, QbReportList<Entry>* list,
                          std::string* error)
{
    if (lines->Peek() != texts->heading)
        return true;
    lines->Take();
    list->present = true;
    list->nothing = texts->nothing && lines->Peek() == texts->nothing;
    if (list->nothing)
        lines->Take();
    while (!list->nothing && !lines->AtEnd() && !lines->Peek().empty()) {
        list->no_more = lines->Peek() == texts->no_more;
        if (list->no_more) {
            lines->Take();
            break;
        }
        size_t number = lines->Number() + 1;
        Entry entry = {};
        if (!QbReport_Entry(lines, &entry)) {
            *error = "line " + std::to_string(number) + ": not an entry of \"" + texts->heading + "\"";
            return false;
        }
        list->entries.push_back(entry);
    }
    return QbReport_Expect(lines, "", error);
}

// One line that must match; the error names it and the text that was expected.
template <typename Match>
static bool QbReport_Line(CQbLogLines* lines, const char* expected, std::string* error, Match match)
{
    size_t number = lines->Number() + 1;
    CQbLineMatch line(lines->Take());
    if (match(line).End())
        return true;
    *error = "line " + std::to_string(number) + ": expected \"" + expected + "\"";
    return false;
}

static bool QbReport_Totals(CQbLogLines* lines, QbReport* report, std::string* error)
{
    report->all_threads_notice = lines->Peek() ==
        "Notice :  since 'register_from_all_threads' is set, the first two values are representing hits for all threads";
    if (report->all_threads_notice)
        lines->Take();
    uint64_t seconds = 0, milliseconds = 0;
    bool ok =
        QbReport_Line(lines, "Breaking inside of process :  %I64d", error,
                      [&](CQbLineMatch& m) -> CQbLineMatch& { return m.Lit("Breaking inside of process :  ").Dec(&report->hits_inside); }) &&
        QbReport_Line(lines, "Breaking outside of process :  %I64d", error,
                      [&](CQbLineMatch& m) -> CQbLineMatch& { return m.Lit("Breaking outside of process :  ").Dec(&report->hits_outside); }) &&
        QbReport_Line(lines, "Total hits :  %I64d", error,
                      [&](CQbLineMatch& m) -> CQbLineMatch& { return m.Lit("Total hits :  ").Dec(&report->total_hits); }) &&
        QbReport_Line(lines, "Registering time :  %d.%03d", error,
                      [&](CQbLineMatch& m) -> CQbLineMatch& { return m.Lit("Registering time :  ").Dec(&seconds).Lit(".").Dec(&milliseconds); }) &&
        QbReport_Line(lines, "Average sleep time :  %.3fms (%.3fs is in settings)", error, [&](CQbLineMatch& m) -> CQbLineMatch& {
            return m.Lit("Average sleep time :  ").Real(&report->average_sleep_ms).Lit("ms (")
                .Real(&report->sleep_time_setting).Lit("s is in settings)");
        });
    report->registering_time_ms = (int32_t)(seconds * 1000 + milliseconds);
    return ok && QbReport_Expect(lines, "", error);
}

static bool QbReport_One(CQbLogLines* lines, QbReport* report, std::string* error)
{
    return QbReport_Expect(lines, "", error) && QbReport_Totals(lines, report, error) &&
           QbReport_List(lines, &QBREPORT_MODULES, &report->modules, error) && report->modules.present &&
           QbReport_List(lines, &QBREPORT_POINTS, &report->points, error) &&
           QbReport_List(lines, &QBREPORT_BLOCKS, &report->blocks, error) &&
           QbReport_List(lines, &QBREPORT_FUNCTIONS, &report->functions, error) &&
           QbReport_Expect(lines, "", error) && QbReport_Expect(lines, "End of results.", error) &&
           QbReport_Expect(lines, "", error);
}

bool QbReport_Parse(const std::string& log, std::vector<QbReport>* reports, std::string* error)
{
    CQbLogLines lines(log);
    while (!lines.AtEnd()) {
        if (lines.Take() != "Writing results.")
            continue;
        QbReport report;
        std::string why;
        if (!QbReport_One(&lines, &report, &why)) {
            *error = why.empty() ? "line " + std::to_string(lines.Number() + 1) + ": no modules list" : why;
            return false;
        }
        reports->push_back(report);
    }
    return true;
}

// "\??\Z:\dir\name.ext" gives "name": the module name the report shows for a module whose map
// was looked for.
static std::string QbReport_ModuleName(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('\\') + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::vector<QbLogImage> QbReport_ParseImages(const std::string& log)
{
    std::vector<QbLogImage> images;
    CQbLogLines lines(log);
    while (!lines.AtEnd()) {
        QbLogImage image = {};
        const std::string& line = lines.Take();
        bool named = CQbLineMatch(line).Lit("exe filename is \"").Until("\"", &image.path).End() ||
                     CQbLineMatch(line).Lit("dll filename is \"").Until("\"", &image.path).End();
        if (!named)
            continue;
        if (lines.Peek() == "----- Can't get \"image debug information\" -----")
            lines.Take();
        uint32_t time_stamp = 0;
        if (CQbLineMatch(lines.Peek()).Lit("Image base ").Hex(&image.base).Lit(", size ").Hex(&image.size)
                .Lit(", time stamp ").Hex(&time_stamp).End()) {
            image.module_name = QbReport_ModuleName(image.path);
            images.push_back(image);
        }
    }
    return images;
}
