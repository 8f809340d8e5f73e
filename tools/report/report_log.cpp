// Reading a log.txt: the run's lines, the modules and the reports (report_log.h).
#include "tools/report/report_log.h"

#include <stdlib.h>
#include <string.h>
#include <string_view>

const char REPORTLOG_EXPORTS_OBJECT[] = "<exports>";

// One line matched from left to right; every step fails once one step has failed.
class CReportLogMatch {
public:
    explicit CReportLogMatch(std::string_view line) : text(line) {}
    CReportLogMatch& Lit(std::string_view literal)
    {
        ok = ok && text.substr(at, literal.size()) == literal;
        if (ok)
            at += literal.size();
        return *this;
    }
    CReportLogMatch& Hex(uint64_t* value) { return Number(value, 16); }
    CReportLogMatch& Hex(uint32_t* value)
    {
        uint64_t wide = 0;
        Hex(&wide);
        ok = ok && wide <= 0xFFFFFFFFu;
        *value = (uint32_t)wide;
        return *this;
    }
    CReportLogMatch& Dec(uint64_t* value) { return Number(value, 10); }
    CReportLogMatch& Dec(int64_t* value)
    {
        bool negative = ok && at < text.size() && text[at] == '-';
        if (negative)
            at++;
        uint64_t magnitude = 0;
        Dec(&magnitude);
        ok = ok && magnitude <= (uint64_t)INT64_MAX;
        *value = negative ? -(int64_t)magnitude : (int64_t)magnitude;
        return *this;
    }
    // A number as "%.3f" writes it: digits, a point and digits, perhaps with a sign.
    CReportLogMatch& Real(double* value)
    {
        size_t start = at;
        if (ok && at < text.size() && text[at] == '-')
            at++;
        uint64_t whole = 0, fraction = 0;
        Dec(&whole).Lit(".").Dec(&fraction);
        *value = ok ? strtod(std::string(text.substr(start, at - start)).c_str(), nullptr) : 0;
        return *this;
    }
    // The text up to the next occurrence of stop, which is then matched too.
    CReportLogMatch& Until(std::string_view stop, std::string* value)
    {
        size_t found = ok ? text.find(stop, at) : std::string_view::npos;
        ok = ok && found != std::string_view::npos;
        if (ok) {
            value->assign(text.substr(at, found - at));
            at = found;
        }
        return Lit(stop);
    }
    CReportLogMatch& Check(bool condition)
    {
        ok = ok && condition;
        return *this;
    }
    // The rest of the line.
    CReportLogMatch& Rest(std::string* value)
    {
        if (ok)
            value->assign(text.substr(at));
        at = text.size();
        return *this;
    }
    bool End() const { return ok && at == text.size(); }

private:
    // At most the digits that fit 64 bits, so that no value from the log overflows.
    CReportLogMatch& Number(uint64_t* value, unsigned base)
    {
        *value = 0;
        size_t start = at;
        while (ok && at < text.size()) {
            unsigned digit = Digit(text[at], base);
            if (digit >= base)
                break;
            ok = *value <= (UINT64_MAX - digit) / base;
            *value = *value * base + digit;
            at++;
        }
        ok = ok && at > start;
        return *this;
    }
    static unsigned Digit(char c, unsigned base)
    {
        if (c >= '0' && c <= '9')
            return (unsigned)(c - '0');
        if (base == 16 && c >= 'a' && c <= 'f')
            return (unsigned)(c - 'a' + 10);
        return 99;
    }
    std::string_view text;
    size_t at = 0;
    bool ok = true;
};

// The texts that frame one list.
struct ReportLogListTexts {
    const char* heading;
    const char* nothing;  // null for the modules list, which has no such line
    const char* no_more;
};

static const ReportLogListTexts REPORTLOG_MODULES = {"Breaking inside of modules :", nullptr,
                                                     "- No more modules -"};
static const ReportLogListTexts REPORTLOG_POINTS = {"Mostly dragging points :",
                                                    "Here were no points, that can be displayed.",
                                                    "- No more points -"};
static const ReportLogListTexts REPORTLOG_BLOCKS = {"Mostly dragging blocks :",
                                                    "Here were no points in blocks, that can be displayed.",
                                                    "- No more blocks -"};
static const ReportLogListTexts REPORTLOG_FUNCTIONS = {"Mostly dragging functions :",
                                                       "Here were no points in functions, that can be displayed.",
                                                       "- No more functions -"};

static const char REPORTLOG_ALL_THREADS_NOTICE[] =
    "Notice :  since 'register_from_all_threads' is set, the first two values are representing hits for all threads";

// Module names are file names, which hold no double quote; so the first quote ends them.
static bool ReportLog_Entry(CReportLogLines* lines, ReportLogModule* module)
{
    return CReportLogMatch(lines->Take()).Lit("module \"").Until("\", ", &module->name).Hex(&module->hits)
        .Lit(" times").End();
}

// `     source "FILE", line N`, the line a run with debug information adds behind an entry. A file
// name holds no double quote, but the last one of the line ends it all the same.
static bool ReportLog_Source(CReportLogLines* lines, ReportLogSource* source)
{
    static const char PREFIX[] = "     source \"";
    if (lines->AtEnd() || lines->Peek().substr(0, strlen(PREFIX)) != PREFIX)
        return true;
    std::string_view line = lines->Take();
    size_t tail = line.rfind("\", line ");
    uint64_t number = 0;
    if (tail == std::string_view::npos || tail < strlen(PREFIX) ||
        !CReportLogMatch(line.substr(tail)).Lit("\", line ").Dec(&number).Check(number <= 0xFFFFFFFFu).End())
        return false;
    source->file.assign(line.substr(strlen(PREFIX), tail - strlen(PREFIX)));
    source->line = (uint32_t)number;
    return true;
}

static bool ReportLog_Entry(CReportLogLines* lines, ReportLogPoint* point)
{
    return CReportLogMatch(lines->Take())
               .Lit("point ").Hex(&point->index).Lit(", ").Hex(&point->count).Lit(" times, module \"")
               .Until("\", address ", &point->module).Hex(&point->address).End() &&
           ReportLog_Source(lines, &point->source);
}

static bool ReportLog_Entry(CReportLogLines* lines, ReportLogBlock* block)
{
    bool head = CReportLogMatch(lines->Take())
                    .Lit("block ").Hex(&block->index).Lit(", module \"").Until("\", begins ", &block->module)
                    .Hex(&block->begin).Lit(", ends ").Hex(&block->end).Lit("  -  ").Hex(&block->hits)
                    .Lit(" times").End();
    return head && CReportLogMatch(lines->Take())
                       .Lit("     mostly dragging point of block is ").Hex(&block->top).Lit(", ")
                       .Hex(&block->top_count).Lit(" times").End() &&
           ReportLog_Source(lines, &block->source);
}

// The middle of a function line, `NAME" TYPE, object "OBJECT`: names come from map files and
// export tables and may hold anything, quotes, commas and that very pattern included; the type is
// one parenthesised word, and an object holds no blank (a map's is one word, an export's
// "<exports>"). So the middle is read from its end: the last place where a quote, a blank, such a
// word and ", object \"" follow one another divides them.
static bool ReportLog_SplitFunctionMiddle(const std::string& middle, ReportLogFunction* function)
{
    static const char OBJECT[] = ", object \"";
    for (size_t at = middle.rfind(OBJECT); at != std::string::npos && at > 0; at = middle.rfind(OBJECT, at - 1)) {
        size_t open = middle.rfind("\" (", at);
        if (open == std::string::npos || at == 0 || middle[at - 1] != ')')
            continue;
        std::string type = middle.substr(open + 2, at - open - 2);
        if (type.find_first_of("\" ") != std::string::npos)
            continue;
        function->name = middle.substr(0, open);
        function->type = type;
        function->object = middle.substr(at + strlen(OBJECT));
        return true;
    }
    return false;
}

// A function line: `function I, module "M", name "MIDDLE", offset O  -  H times`, or a caller's
// line of the same shape behind its own prefix. The object at the end of the middle may hold
// anything, so the tail is the line's last ", offset ".
static bool ReportLog_FunctionHead(std::string_view line, const char* prefix, ReportLogFunction* function)
{
    size_t tail = line.rfind("\", offset ");
    if (tail == std::string_view::npos)
        return false;
    std::string middle;
    return CReportLogMatch(line.substr(0, tail))
               .Lit(prefix).Hex(&function->index).Lit(", module \"").Until("\", name \"", &function->module)
               .Rest(&middle).End() &&
           CReportLogMatch(line.substr(tail))
               .Lit("\", offset ").Hex(&function->offset).Lit("  -  ").Hex(&function->hits).Lit(" times").End() &&
           ReportLog_SplitFunctionMiddle(middle, function);
}

static bool ReportLog_Entry(CReportLogLines* lines, ReportLogFunction* function)
{
    bool head = ReportLog_FunctionHead(lines->Take(), "function ", function);
    return head && CReportLogMatch(lines->Take())
                       .Lit("     mostly dragging point of function is at + ").Hex(&function->top).Lit(", ")
                       .Hex(&function->top_count).Lit(" times").End() &&
           ReportLog_Source(lines, &function->source);
}

// ---- the callers of the most dragging functions

static const char REPORTLOG_CALLERS_HEADING[] = "Callers of the most dragging functions :";
static const char REPORTLOG_STACKS_LINE[] = "Stacks followed to their base :  ";
static const char REPORTLOG_READS_LITERAL[] = "Reads :  ";
static const size_t REPORTLOG_READS_LITERAL_LENGTH = sizeof REPORTLOG_READS_LITERAL - 1;
static const char REPORTLOG_RATE_LITERAL[] = "----- Sampling fell behind :  ";
static const size_t REPORTLOG_RATE_LITERAL_LENGTH = sizeof REPORTLOG_RATE_LITERAL - 1;

static bool ReportLog_FunctionCaller(std::string_view line, ReportLogCaller* caller)
{
    ReportLogFunction function = {};
    if (!ReportLog_FunctionHead(line, "     caller ", &function))
        return false;
    *caller = {REPORTLOG_CALLER_FUNCTION, function.index, function.module, function.name, function.type,
               function.object, function.offset, function.hits};
    return true;
}

// A module name is a file name, which holds no quote: a line of a named caller never reads as one
// of an address.
static bool ReportLog_AddressCaller(std::string_view line, ReportLogCaller* caller)
{
    caller->kind = REPORTLOG_CALLER_ADDRESS;
    return CReportLogMatch(line).Lit("     caller ").Hex(&caller->index).Lit(", module \"")
               .Until("\", address ", &caller->module).Hex(&caller->offset).Lit("  -  ").Hex(&caller->count)
               .Lit(" times").End() &&
           caller->module.find('"') == std::string::npos;
}

static bool ReportLog_OutsideCaller(std::string_view line, ReportLogCaller* caller)
{
    caller->kind = REPORTLOG_CALLER_OUTSIDE;
    return CReportLogMatch(line).Lit("     caller ").Hex(&caller->index).Lit(" outside of modules, address ")
        .Hex(&caller->offset).Lit("  -  ").Hex(&caller->count).Lit(" times").End();
}

// The three lines that name no caller: a stack that ended at the function, the callers beyond the
// shown ones, and the samples whose chain was not followed.
static bool ReportLog_UnnamedCaller(std::string_view line, ReportLogCaller* caller)
{
    static const struct {
        const char* text;
        ReportLogCallerKind kind;
    } UNNAMED[] = {{"     no caller (the stack ends here)", REPORTLOG_CALLER_NONE},
                   {"     other callers", REPORTLOG_CALLER_OTHERS},
                   {"     no caller found", REPORTLOG_CALLER_UNFOLLOWED}};
    for (const auto& unnamed : UNNAMED) {
        caller->kind = unnamed.kind;
        if (CReportLogMatch(line).Lit(unnamed.text).Lit("  -  ").Hex(&caller->count).Lit(" times").End())
            return true;
    }
    return false;
}

static bool ReportLog_Caller(std::string_view line, ReportLogCaller* caller)
{
    *caller = {};
    if (ReportLog_OutsideCaller(line, caller) || ReportLog_AddressCaller(line, caller))
        return true;
    *caller = {};
    return ReportLog_FunctionCaller(line, caller) || ReportLog_UnnamedCaller(line, caller);
}

// A function's line opens its callers; a caller's line before any function belongs to none.
static bool ReportLog_CallersEntry(std::string_view line, ReportLogCallers* callers)
{
    ReportLogCallersOf of = {};
    if (ReportLog_FunctionHead(line, "function ", &of.function)) {
        callers->functions.push_back(of);
        return true;
    }
    ReportLogCaller caller = {};
    if (callers->functions.empty() || !ReportLog_Caller(line, &caller))
        return false;
    callers->functions.back().callers.push_back(caller);
    return true;
}

static bool ReportLog_IsStacksLine(std::string_view line)
{
    return line.substr(0, strlen(REPORTLOG_STACKS_LINE)) == REPORTLOG_STACKS_LINE;
}

static std::string ReportLog_LineError(size_t number, const char* what, const char* text)
{
    return "line " + std::to_string(number) + ": " + what + " \"" + text + "\"";
}

static bool ReportLog_Expect(CReportLogLines* lines, const char* line, std::string* error)
{
    size_t number = lines->Number() + 1;
    if (lines->Take() == line)
        return true;
    *error = ReportLog_LineError(number, "expected", line);
    return false;
}

// A list from its heading to the blank line behind it; absent when the heading is not there.
template <typename Entry>
static bool ReportLog_List(CReportLogLines* lines, const ReportLogListTexts* texts, ReportLogList<Entry>* list,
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
        if (!ReportLog_Entry(lines, &entry)) {
            *error = ReportLog_LineError(number, "not an entry of", texts->heading);
            return false;
        }
        list->entries.push_back(entry);
    }
    return ReportLog_Expect(lines, "", error);
}

// What the profiler may log between two lists: a section of a module that lies beyond its image
// ("Sorting :  module ...") and a table that could not be had ("----- Can't allocate ... -----").
static bool ReportLog_IsNotice(std::string_view line)
{
    return line.substr(0, 11) == "Sorting :  " ||
           (line.size() >= 12 && line.substr(0, 6) == "----- " && line.substr(line.size() - 6) == " -----");
}

static void ReportLog_Notices(CReportLogLines* lines, ReportLogResults* report)
{
    while (ReportLog_IsNotice(lines->Peek()))
        report->other_lines.emplace_back(lines->Take());
}

// One line that must match; the error names it and the text that was expected.
template <typename Match>
static bool ReportLog_Line(CReportLogLines* lines, const char* expected, std::string* error, Match match)
{
    size_t number = lines->Number() + 1;
    CReportLogMatch line(lines->Take());
    if (match(line).End())
        return true;
    *error = ReportLog_LineError(number, "expected", expected);
    return false;
}

// A line of a literal and a signed 64-bit decimal, as "%I64d" writes it.
static bool ReportLog_CountLine(CReportLogLines* lines, const char* literal, int64_t* value, std::string* error)
{
    return ReportLog_Line(lines, (std::string(literal) + "%I64d").c_str(), error,
                          [&](CReportLogMatch& m) -> CReportLogMatch& { return m.Lit(literal).Dec(value); });
}

// The registering time, a signed 32-bit count of milliseconds as the profiler keeps it.
static bool ReportLog_TimeLine(CReportLogLines* lines, int32_t* milliseconds_total, std::string* error)
{
    uint64_t seconds = 0, milliseconds = 0;
    bool ok = ReportLog_Line(lines, "Registering time :  %d.%03d", error, [&](CReportLogMatch& m) -> CReportLogMatch& {
        m.Lit("Registering time :  ").Dec(&seconds).Lit(".").Dec(&milliseconds);
        return m.Check(seconds <= INT32_MAX / 1000 && milliseconds < 1000 &&
                       seconds * 1000 + milliseconds <= INT32_MAX);
    });
    *milliseconds_total = ok ? (int32_t)(seconds * 1000 + milliseconds) : 0;
    return ok;
}

// The reads line and the warning of a low rate, which logs of earlier profilers do not have.
static bool ReportLog_ReadsLines(CReportLogLines* lines, ReportLogResults* report, std::string* error)
{
    report->has_reads = lines->Peek().substr(0, REPORTLOG_READS_LITERAL_LENGTH) == REPORTLOG_READS_LITERAL;
    if (report->has_reads &&
        !ReportLog_Line(lines, "Reads :  %I64d taken in %I64d ticks, %I64d late, standing for %I64d intervals", error,
                        [&](CReportLogMatch& m) -> CReportLogMatch& {
                            return m.Lit(REPORTLOG_READS_LITERAL).Dec(&report->reads_taken).Lit(" taken in ")
                                .Dec(&report->ticks_taken).Lit(" ticks, ")
                                .Dec(&report->reads_late).Lit(" late, standing for ")
                                .Dec(&report->reads_late_intervals).Lit(" intervals");
                        }))
        return false;
    report->rate_low = lines->Peek().substr(0, REPORTLOG_RATE_LITERAL_LENGTH) == REPORTLOG_RATE_LITERAL;
    if (!report->rate_low)
        return true;
    return ReportLog_Line(lines, "----- Sampling fell behind :  %I64d ticks taken of %I64d asked (%.2f of the asked rate); ...",
                          error, [&](CReportLogMatch& m) -> CReportLogMatch& {
                              return m.Lit(REPORTLOG_RATE_LITERAL).Dec(&report->ticks_taken).Lit(" ticks taken of ")
                                  .Dec(&report->ticks_asked).Lit(" asked (").Real(&report->rate_share)
                                  .Lit(" of the asked rate); each late read stands for the intervals it missed. -----");
                          });
}

static bool ReportLog_Totals(CReportLogLines* lines, ReportLogResults* report, std::string* error)
{
    report->all_threads_notice = lines->Peek() == REPORTLOG_ALL_THREADS_NOTICE;
    if (report->all_threads_notice)
        lines->Take();
    return ReportLog_CountLine(lines, "Breaking inside of process :  ", &report->hits_inside, error) &&
           ReportLog_CountLine(lines, "Breaking outside of process :  ", &report->hits_outside, error) &&
           ReportLog_CountLine(lines, "Total hits :  ", &report->total_hits, error) &&
           ReportLog_TimeLine(lines, &report->registering_time_ms, error) &&
           ReportLog_ReadsLines(lines, report, error) &&
           ReportLog_Line(lines, "Average sleep time :  %.3fms (%.3fs is in settings)", error,
                          [&](CReportLogMatch& m) -> CReportLogMatch& {
                              return m.Lit("Average sleep time :  ").Real(&report->average_sleep_ms).Lit("ms (")
                                  .Real(&report->sleep_time_setting).Lit("s is in settings)");
                          }) &&
           ReportLog_Expect(lines, "", error);
}

// The callers section behind the functions list: its functions with their callers, then the
// stacks followed to their base and a blank line. Absent when its heading is not there.
static bool ReportLog_Callers(CReportLogLines* lines, ReportLogCallers* callers, std::string* error)
{
    if (lines->Peek() != REPORTLOG_CALLERS_HEADING)
        return true;
    lines->Take();
    callers->present = true;
    while (!lines->AtEnd() && !lines->Peek().empty() && !ReportLog_IsStacksLine(lines->Peek())) {
        size_t number = lines->Number() + 1;
        if (!ReportLog_CallersEntry(lines->Take(), callers)) {
            *error = ReportLog_LineError(number, "not an entry of", REPORTLOG_CALLERS_HEADING);
            return false;
        }
    }
    double share = 0;
    return ReportLog_Line(lines, "Stacks followed to their base :  %I64d of %I64d (%.1f %%)", error,
                          [&](CReportLogMatch& m) -> CReportLogMatch& {
                              return m.Lit(REPORTLOG_STACKS_LINE).Dec(&callers->reached_base).Lit(" of ")
                                  .Dec(&callers->samples).Lit(" (").Real(&share).Lit(" %)");
                          }) &&
           ReportLog_Expect(lines, "", error);
}

static bool ReportLog_IsHeading(std::string_view line)
{
    static const ReportLogListTexts* const LISTS[] = {&REPORTLOG_MODULES, &REPORTLOG_POINTS, &REPORTLOG_BLOCKS,
                                                      &REPORTLOG_FUNCTIONS};
    for (const ReportLogListTexts* texts : LISTS)
        if (line == texts->heading)
            return true;
    return line == REPORTLOG_CALLERS_HEADING || line == "Writing results.";
}

// A section that this reader does not know yet: from its first line to a blank line, kept as it
// stands. Known headings have their places, which lie before it.
static bool ReportLog_OtherSection(CReportLogLines* lines, ReportLogResults* report, std::string* error)
{
    while (!lines->AtEnd() && !lines->Peek().empty()) {
        size_t number = lines->Number() + 1;
        if (ReportLog_IsHeading(lines->Peek())) {
            *error = ReportLog_LineError(number, "out of place:", std::string(lines->Take()).c_str());
            return false;
        }
        report->other_lines.emplace_back(lines->Take());
    }
    return ReportLog_Expect(lines, "", error);
}

// Behind the lists and the callers: the sections this reader does not know, then the report's end.
static bool ReportLog_End(CReportLogLines* lines, ReportLogResults* report, std::string* error)
{
    while (!lines->AtEnd() && !lines->Peek().empty())
        if (!ReportLog_OtherSection(lines, report, error))
            return false;
    return ReportLog_Expect(lines, "", error) && ReportLog_Expect(lines, "End of results.", error) &&
           ReportLog_Expect(lines, "", error);
}

static bool ReportLog_Lists(CReportLogLines* lines, ReportLogResults* report, std::string* error)
{
    size_t number = lines->Number() + 1;
    if (!ReportLog_List(lines, &REPORTLOG_MODULES, &report->modules, error))
        return false;
    if (!report->modules.present) {
        lines->Take();
        *error = ReportLog_LineError(number, "expected", REPORTLOG_MODULES.heading);
        return false;
    }
    ReportLog_Notices(lines, report);
    if (!ReportLog_List(lines, &REPORTLOG_POINTS, &report->points, error))
        return false;
    ReportLog_Notices(lines, report);
    if (!ReportLog_List(lines, &REPORTLOG_BLOCKS, &report->blocks, error))
        return false;
    ReportLog_Notices(lines, report);
    return ReportLog_List(lines, &REPORTLOG_FUNCTIONS, &report->functions, error);
}

// One report, after its "Writing results." line.
static bool ReportLog_Results(CReportLogLines* lines, ReportLogResults* report, std::string* error)
{
    return ReportLog_Expect(lines, "", error) && ReportLog_Totals(lines, report, error) &&
           ReportLog_Lists(lines, report, error) && ReportLog_Callers(lines, &report->callers, error) &&
           ReportLog_End(lines, report, error);
}

// "\??\Z:\dir\name.ext" gives "name": the module name the report shows for a module whose map
// was looked for.
static std::string ReportLog_ModuleName(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('\\') + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A module's file name line with the image line that follows it; the line that says there was no
// image information may stand between them.
static bool ReportLog_Image(std::string_view line, CReportLogLines* lines, ReportLogImage* image)
{
    bool named = CReportLogMatch(line).Lit("exe filename is \"").Until("\"", &image->path).End() ||
                 CReportLogMatch(line).Lit("dll filename is \"").Until("\"", &image->path).End();
    if (!named)
        return false;
    if (lines->Peek() == "----- Can't get \"image debug information\" -----")
        lines->Take();
    uint32_t time_stamp = 0;
    if (!CReportLogMatch(lines->Peek()).Lit("Image base ").Hex(&image->base).Lit(", size ").Hex(&image->size)
             .Lit(", time stamp ").Hex(&time_stamp).End())
        return false;
    image->module_name = ReportLog_ModuleName(image->path);
    return true;
}

// The lines the run driver writes before the run: `PREFIX"TEXT".`, where TEXT may hold quotes.
static bool ReportLog_Quoted(std::string_view line, std::string_view prefix, std::string_view suffix,
                             std::string* value)
{
    if (line.size() < prefix.size() + suffix.size() + 2 || line.substr(0, prefix.size()) != prefix ||
        line.substr(line.size() - suffix.size()) != suffix)
        return false;
    std::string_view quoted = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    if (quoted.front() != '"' || quoted.back() != '"')
        return false;
    value->assign(quoted.substr(1, quoted.size() - 2));
    return true;
}

// "----- The target exited with exit code -3 (0xfffffffd). -----": the hexadecimal form is the
// code as the system keeps it.
static bool ReportLog_ExitCode(std::string_view line, ReportLogRun* run)
{
    static const char PREFIX[] = "----- The target exited with exit code ";
    if (line.substr(0, sizeof PREFIX - 1) != PREFIX)
        return false;
    std::string rest(line.substr(sizeof PREFIX - 1));
    int decimal = 0;
    unsigned int code = 0;
    char end[8] = "";
    if (sscanf(rest.c_str(), "%d (0x%8x). -----%7s", &decimal, &code, end) != 2)
        return false;
    run->target_exited = true;
    run->target_exit_code = code;
    return true;
}

static bool ReportLog_NoSamples(std::string_view line, ReportLogRun* run)
{
    static const char PREFIX[] = "----- No samples :  ";
    static const char SUFFIX[] = ". -----";
    if (line.size() < sizeof PREFIX + sizeof SUFFIX - 2 || line.substr(0, sizeof PREFIX - 1) != PREFIX ||
        line.substr(line.size() - (sizeof SUFFIX - 1)) != SUFFIX)
        return false;
    run->no_samples.assign(line.substr(sizeof PREFIX - 1, line.size() - (sizeof PREFIX - 1) - (sizeof SUFFIX - 1)));
    return true;
}

static void ReportLog_RunLine(std::string_view line, ReportLogRun* run)
{
    if (!ReportLog_Quoted(line, "Command line  : ", ".", &run->command_line) &&
        !ReportLog_Quoted(line, "Target command line  : ", ".", &run->target_command_line) &&
        !ReportLog_Quoted(line, "Target working directory  : ", ".", &run->target_working_directory) &&
        !ReportLog_ExitCode(line, run) && !ReportLog_NoSamples(line, run))
        ReportLog_Quoted(line, "Process ", " created successfully.", &run->target);
}

static void ReportLog_Broken(const CReportLogLines& lines, size_t first_line, const std::string& error,
                             ReportLogRun* run)
{
    run->broken = true;
    run->cut_off = lines.AtEnd();
    run->broken_first_line = first_line;
    run->error = error;
}

bool ReportLog_Read(const char* text, size_t size, ReportLogRun* run)
{
    CReportLogLines lines(text, size);
    run->has_log_start = ReportLog_Quoted(lines.Peek(), "Current directory  : ", ".", &run->current_directory);
    while (!lines.AtEnd()) {
        std::string_view line = lines.Take();
        ReportLogImage image = {};
        if (ReportLog_Image(line, &lines, &image))
            run->images.push_back(image);
        if (line == "Debug event :  \"CREATE_PROCESS_DEBUG_EVENT\"" || line == "Debug event :  \"CREATE_THREAD_DEBUG_EVENT\"")
            run->thread_start_lines.push_back(lines.Number());
        if (line != "Writing results.") {
            ReportLog_RunLine(line, run);
            continue;
        }
        if (run->broken)
            continue;
        ReportLogResults report;
        report.first_line = lines.Number();
        std::string error;
        if (ReportLog_Results(&lines, &report, &error)) {
            // The blank line that ends the report follows its "End of results.".
            report.last_line = lines.Number() - 1;
            run->reports.push_back(report);
        }
        else
            ReportLog_Broken(lines, report.first_line, error, run);
    }
    run->line_count = lines.Number();
    return !run->broken;
}
