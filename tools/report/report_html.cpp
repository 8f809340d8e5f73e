// The report as one self-contained HTML page (report_html.h).
#include "tools/report/report_html.h"

#include <ctype.h>
#include <stdio.h>
#include <algorithm>

#include "tools/report/report_figures.h"
#include "tools/report/report_html_lines.h"
#include "tools/report/report_html_page.h"
#include "tools/report/report_places.h"
#include "tools/report/report_html_stacks.h"
#include "tools/report/report_names.h"
#include "tools/report/report_tables.h"

// The longest label of a bar, in characters; the full text is the bar's tooltip.
static const size_t REPORTHTML_LABEL_MAX = 34;
// The bars of one chart at most.
static const size_t REPORTHTML_BARS_MAX = 15;

// Nothing but the page itself: its inline style and script. Anything else it might try to load,
// from a name in a map that got past the escaping or from a later change, the browser refuses.
static const char REPORTHTML_HEAD[] =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
    "script-src 'unsafe-inline'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";

// The style element is left open here: ReportHtml_Open appends REPORTHTMLSTACKS_STYLE and
// REPORTHTMLPAGE_STYLE and only then closes it, so this text must end in complete CSS rules. Rules
// of equal weight in those two win over these, because they come later.
static const char REPORTHTML_STYLE[] = R"(<style>
:root { font: 14px/1.4 system-ui, sans-serif; color: #1d232a; background: #f6f7f9; }
body { max-width: 1240px; margin: 0 auto; padding: 16px 20px 40px; }
h1 { font-size: 22px; margin: 0 0 2px; }
h2 { font-size: 17px; margin: 22px 0 8px; }
.path, td.o, pre { font-family: ui-monospace, Consolas, monospace; }
.path { word-break: break-all; color: #3d4652; margin: 0; }
.note { color: #55606d; margin: 6px 0; }
.warning { color: #8a4b00; background: #fff4e0; border-left: 4px solid #e39b2d; padding: 6px 10px; margin: 6px 0; }
table { border-collapse: collapse; background: #fff; width: 100%; }
th[data-type=number] { text-align: right; }
th, td { padding: 3px 8px; border-bottom: 1px solid #e3e6ea; text-align: left; vertical-align: top; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.t { overflow-wrap: anywhere; }
table.facts { width: auto; }
table.facts th { font-weight: 600; padding-right: 24px; white-space: nowrap; }
table.facts td { word-break: break-all; }
.scroll { overflow-x: auto; border: 1px solid #e3e6ea; }
thead th { position: sticky; top: 0; background: #eef1f4; white-space: nowrap; }
th button { font: inherit; font-weight: 600; color: inherit; border: 0; background: none; padding: 0; cursor: pointer; }
th[aria-sort=ascending] button::after { content: " \25B2"; }
th[aria-sort=descending] button::after { content: " \25BC"; }
.charts { display: grid; grid-template-columns: 1fr 1fr; gap: 20px; }
.chart { background: #fff; padding: 4px 12px 8px; border: 1px solid #e3e6ea; }
.chart h2 { margin-top: 6px; }
svg text { font-size: 12px; fill: #1d232a; }
rect.bar { fill: #3b78c4; }
rect.bar.exported, .export { background: #e0a030; fill: #e0a030; }
rect.bar.syscall, .syscall { background: #8c6bc8; fill: #8c6bc8; }
.export, .syscall { color: #1d232a; border-radius: 3px; padding: 0 4px; font-size: 12px; }
.syscall { color: #fff; }
pre { background: #fff; border: 1px solid #e3e6ea; padding: 8px; overflow: auto; }
)";

// Sorting a table by a click on its heading: numbers as numbers (a cell's data-v when it has one),
// texts in the reader's collation. The first click on a number column puts the largest first.
static const char REPORTHTML_SCRIPT[] = R"(<script>
"use strict";
function cellValue(row, column, numeric) {
  const cell = row.cells[column];
  const text = cell.dataset.v !== undefined ? cell.dataset.v : cell.textContent;
  return numeric ? Number(text) : text;
}
function sortRows(table, column, numeric, ascending) {
  const body = table.tBodies[0];
  const rows = Array.from(body.rows);
  rows.sort((a, b) => {
    const x = cellValue(a, column, numeric), y = cellValue(b, column, numeric);
    const order = numeric ? x - y : x.localeCompare(y);
    return ascending ? order : -order;
  });
  body.append(...rows);
}
function nextOrder(heading, numeric) {
  const now = heading.getAttribute("aria-sort");
  if (now === "ascending") return "descending";
  if (now === "descending") return "ascending";
  return numeric ? "descending" : "ascending";
}
function sortByHeading(event) {
  const heading = event.currentTarget;
  const table = heading.closest("table");
  const numeric = heading.dataset.type === "number";
  const order = nextOrder(heading, numeric);
  for (const other of heading.parentElement.cells) other.removeAttribute("aria-sort");
  heading.setAttribute("aria-sort", order);
  sortRows(table, heading.cellIndex, numeric, order === "ascending");
}
for (const heading of document.querySelectorAll("table.sortable th")) {
  heading.addEventListener("click", sortByHeading);
}
</script>
)";

// Works byte by byte, which suits UTF-8: the five characters replaced are ASCII, and the bytes of
// longer sequences are all 0x80 or above, so they pass through whole. "a<b&c" becomes
// "a&lt;b&amp;c". Apply it once to a text: a second pass would turn "&lt;" into "&amp;lt;" and the
// reader would see the entity itself.
std::string ReportHtml_Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The page declares UTF-8, so text from the log goes through the conversion before the escaping.
// The result is finished HTML and must not be escaped again.
std::string ReportHtml_Log(std::string_view log_text)
{
    return ReportHtml_Escape(ReportFigures_Utf8(log_text));
}

// The value goes in as ready HTML, so a caller escapes text from the log first, as ReportHtml_Path
// and ReportHtml_Log do. The name is a literal of this code and goes in as it is.
static void ReportHtml_Fact(const char* name, const std::string& html, std::string* out)
{
    *out += std::string("<tr><th>") + name + "</th><td>" + html + "</td></tr>\n";
}

// Sets the rate reached beside the rate asked for, so that the reader can compare them even when
// ReportHtml_RateWarning stays silent.
static std::string ReportHtml_Rates(const ReportLogResults& report)
{
    return ReportFigures_Rate(ReportFigures_TicksPerSecond(report)) + " ticks per second, asked " +
           ReportFigures_Rate(ReportFigures_AskedPerSecond(report)) + " (a sleep of " +
           ReportFigures_Fixed(report.sleep_time_setting, 3) + " s is in the settings); average sleep " +
           ReportFigures_Fixed(report.average_sleep_ms, 3) + " ms";
}

// A read that came late (a thread in a blocking call holds it under Wine) stands for the intervals
// it missed: the reader should know how much of the profile such reads carry.
static std::string ReportHtml_Reads(const ReportLogResults& report)
{
    return ReportFigures_Decimal((uint64_t)report.reads_taken) + " reads of threads in " +
           ReportFigures_Decimal((uint64_t)report.ticks_taken) + " ticks; " +
           ReportFigures_Decimal((uint64_t)report.reads_late) + " came late and stand for " +
           ReportFigures_Decimal((uint64_t)report.reads_late_intervals) +
           " sampling intervals, each counted where the read found its thread";
}

// Too few reads for their time: the shares hold, but they rest on fewer samples than asked.
static void ReportHtml_RateWarning(const ReportLogResults& report, std::string* out)
{
    // The flag alone decides: no threshold is applied here, so fewer ticks than asked bring no
    // warning by themselves.
    if (!report.rate_low)
        return;
    *out += "<p class=\"warning\" id=\"rate-low\">The sampling fell behind: " +
            ReportFigures_Decimal((uint64_t)report.ticks_taken) + " ticks were taken of the " +
            ReportFigures_Decimal((uint64_t)report.ticks_asked) + " that the registering time asked for (" +
            ReportFigures_Fixed(report.rate_share, 2) +
            " of the asked rate). Each late read stands for the intervals it missed, so the shares still add up, "
            "but they rest on fewer samples: sample less often (-sleep_time__register) or fewer threads.</p>\n";
}

// The class gives the text the monospaced font and lets it break at any character, so that a long
// path or command line wraps inside its cell.
static std::string ReportHtml_Path(const std::string& log_text)
{
    return "<span class=\"path\">" + ReportHtml_Log(log_text) + "</span>";
}

// Writes the rows in a fixed order and leaves out the optional ones that have no value. The
// target's row is written even when the target is empty.
static void ReportHtml_Facts(const ReportLogRun& run, size_t report_index, std::string* out)
{
    // The index counts from 0 and is not checked here: it must be below run.reports.size().
    const ReportLogResults& report = run.reports[report_index];
    std::string samples = ReportFigures_Decimal((uint64_t)ReportFigures_Samples(report));
    ReportHtml_Fact("Target", ReportHtml_Path(run.target), out);
    if (!run.target_command_line.empty())
        ReportHtml_Fact("Target command line", ReportHtml_Path(run.target_command_line), out);
    if (!run.target_working_directory.empty())
        ReportHtml_Fact("Target working directory", ReportHtml_Path(run.target_working_directory), out);
    // An exit code of 0 is a value like any other, so a flag of its own tells whether there is a
    // code to show.
    if (run.target_exited)
        ReportHtml_Fact("Target's exit code", ReportFigures_ExitCode(run.target_exit_code), out);
    if (!run.no_samples.empty())
        ReportHtml_Fact("No samples", ReportHtml_Log(run.no_samples), out);
    ReportHtml_Fact("Profiler command line", ReportHtml_Path(run.command_line), out);
    // People count from 1: index 0 of three reports reads "1 of 3".
    ReportHtml_Fact("Report", std::to_string(report_index + 1) + " of " + std::to_string(run.reports.size()) +
                                  " (from line " + std::to_string(report.first_line) + " of the log)", out);
    ReportHtml_Fact("Registering time", ReportFigures_Seconds(report.registering_time_ms) + " s", out);
    // The unit depends on the log. With reads, a late one stands for several sampling intervals,
    // so the hits count intervals; without them they count ticks.
    ReportHtml_Fact("Total hits", ReportFigures_Decimal((uint64_t)report.total_hits) +
                                      (report.has_reads ? " sampling intervals" : " sampling ticks"), out);
    if (report.has_reads)
        ReportHtml_Fact("Reads", ReportHtml_Reads(report), out);
    ReportHtml_Fact("Samples", samples + " (" + std::to_string(report.hits_inside) + " inside and " +
                                   std::to_string(report.hits_outside) + " outside of the process)", out);
    ReportHtml_Fact("Sampling rate", ReportHtml_Rates(report), out);
    ReportHtml_Fact("Threads", ReportFigures_ThreadsMode(report), out);
    // The share is of the same samples as the other percentages of the page. With no such hits the
    // row is left out, instead of explaining a share of zero.
    uint64_t system_calls = ReportFigures_SystemCallHits(report);
    if (system_calls)
        ReportHtml_Fact("System calls", ReportFigures_Percent(system_calls, ReportFigures_Samples(report)) +
                                            " % of the samples lie in the system call stubs of ntdll among the "
                                            "listed functions: time in the kernel, mostly waiting (for a write, a "
                                            "lock, an event)", out);
}

// The warning stands before the table of facts, so that it is read ahead of the figures it
// qualifies. The closing note names the base of the percentages; when all threads are sampled at
// each tick, 100 ticks of 4 threads make 400 samples, which is why that case gets its extra words.
static void ReportHtml_Run(const ReportLogRun& run, size_t report_index, std::string* out)
{
    const ReportLogResults& report = run.reports[report_index];
    *out += "<section id=\"run\">\n<h2>Run</h2>\n";
    ReportHtml_RateWarning(report, out);
    *out += "<table class=\"facts\">\n";
    ReportHtml_Facts(run, report_index, out);
    *out += "</table>\n<p class=\"note\" id=\"shares\">Every percentage is of the report's " +
            ReportFigures_Decimal((uint64_t)ReportFigures_Samples(report)) +
            " samples: the hits inside and outside of the process" +
            (report.all_threads_notice ? ", which count a sample of every thread at each tick" : "") +
            ".</p>\n</section>\n";
}

// At most REPORTHTML_LABEL_MAX characters of a UTF-8 text, cut with an ellipsis.
static std::string ReportHtml_Label(const std::string& text)
{
    // Counts code points, not bytes, so that a name in another script is not cut earlier than an
    // ASCII one.
    size_t characters = 0;
    for (size_t at = 0; at < text.size(); at++) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. Of the two bytes of
        // "é", C3 A9, the first gives C0 under the mask and counts, the second gives 80 and is
        // skipped.
        if (((unsigned char)text[at] & 0xC0) == 0x80)
            continue;
        // Reached at the first byte of character 35, so the cut falls between characters and never
        // inside a sequence. The 34 characters before it stay and the ellipsis (U+2026, three
        // bytes) follows them; a text of exactly 34 is returned whole.
        if (++characters > REPORTHTML_LABEL_MAX)
            return text.substr(0, at) + "\xE2\x80\xA6";
    }
    return text;
}

// One row of a chart. The label is the whole name, neither shortened nor escaped: ReportHtml_Bar
// does both. The two flags only choose the colour, through CSS classes; bars of modules have
// neither.
struct ReportHtmlBar {
    std::string label;  // UTF-8
    uint64_t hits;
    bool exported;
    bool system_call;
};

// The geometry of a chart, in the units of its view box: a row per bar, the labels left of the bars.
static const int REPORTHTML_ROW = 22;
// The labels start at 0, so this is also the room they have before they would run into the bars.
static const int REPORTHTML_BARS_X = 236;
// The longest bar ends at 236 + 290 = 526 of the view box's 600 units, and its share starts 6
// further on at 532, which leaves 68 units for that text. Widening the bars takes room from it.
static const int REPORTHTML_BARS_WIDTH = 290;

// One bar with its label and its share; its tooltip holds the full label.
static void ReportHtml_Bar(size_t row, const ReportHtmlBar& bar, uint64_t largest, int64_t samples, std::string* out)
{
    // The share is of all samples, while the width below is relative to the largest bar: the top
    // bar fills the chart even when its share is small.
    std::string share = ReportFigures_Percent(bar.hits, samples);
    // Computed in double so that the product cannot overflow 64 bits, then truncated: 50 hits with
    // a largest of 200 give 72.5, drawn as 72. The caller passes a largest of at least 1 and not
    // below bar.hits, which keeps the width within 0 to REPORTHTML_BARS_WIDTH.
    int width = (int)((double)bar.hits * REPORTHTML_BARS_WIDTH / (double)largest);
    // Row 2 starts at 44: its bar covers 47 to 63, its texts stand on the baseline 59, and the
    // next row starts at 66.
    int top = (int)row * REPORTHTML_ROW;
    char rect[160];
    // The piece begins with the quote that closes the class attribute written below, and ends
    // inside an open text element that the share completes. Five integers of at most 11 characters
    // and the fixed text fit the buffer. A bar is drawn at least 1 unit wide, so that a function
    // with few hits is still visible.
    snprintf(rect, sizeof rect, "\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"16\"/><text x=\"%d\" y=\"%d\">",
             REPORTHTML_BARS_X, top + 3, std::max(width, 1), REPORTHTML_BARS_X + 6 + width, top + 15);
    // Used both as an attribute and as the content of the title element, so quotes have to be
    // escaped as well as angle brackets. The visible label is cut first and escaped afterwards;
    // the other way round, the cut could fall inside an entity such as "&amp;".
    std::string full = ReportHtml_Escape(bar.label) + ": " + ReportFigures_Decimal(bar.hits) + " hits, " + share + " %";
    *out += "<g data-full=\"" + full + "\"><title>" + full + "</title><text x=\"0\" y=\"" +
            std::to_string(top + 15) + "\">" + ReportHtml_Escape(ReportHtml_Label(bar.label)) + "</text>" +
            "<rect class=\"bar" + (bar.exported ? " exported" : "") + (bar.system_call ? " syscall" : "") + rect +
            share + " %</text></g>\n";
}

// A horizontal bar chart, the bars scaled to the largest.
static void ReportHtml_Chart(const char* id, const char* title, const std::vector<ReportHtmlBar>& bars,
                             int64_t samples, std::string* out)
{
    *out += std::string("<div class=\"chart\" id=\"") + id + "\">\n<h2>" + title + "</h2>\n";
    // A chart without bars keeps its frame and heading, and the div is closed here because the
    // return skips the end of the function.
    if (bars.empty()) {
        *out += "<p class=\"note\">No hits to show.</p>\n</div>\n";
        return;
    }
    *out += "<svg viewBox=\"0 0 600 " + std::to_string(bars.size() * REPORTHTML_ROW + 4) +
            "\" width=\"100%\" role=\"img\" aria-label=\"" + title + "\">\n";
    // The bars are scaled to the largest, wherever it stands: in an edited log it need not come
    // first, and no bar may then be drawn longer than the chart.
    uint64_t largest = 1;
    bool over_all = false;
    for (const ReportHtmlBar& bar : bars) {
        // The start at 1 keeps the division in ReportHtml_Bar from dividing by zero when no bar
        // has hits.
        largest = std::max(largest, bar.hits);
        // A negative count of samples is raised to 0 before the cast; cast directly, it would
        // become a huge number that no bar exceeds, and the note below would not appear.
        over_all = over_all || bar.hits > (uint64_t)std::max<int64_t>(samples, 0);
    }
    // The index is the row, so the bars stand from top to bottom in the order of the list.
    for (size_t i = 0; i < bars.size(); i++)
        ReportHtml_Bar(i, bars[i], largest, samples, out);
    *out += std::string("</svg>\n<p class=\"details\" id=\"") + id +
            "-details\">Point at a bar for its whole name.</p>\n";
    if (over_all)
        *out += "<p class=\"note\">Some shares are above 100 %: the log's counts do not add up (an edited or "
                "damaged log), and the bars are drawn to the largest.</p>\n";
    *out += "</div>\n";
}

// Takes the functions in the order of the report's list without sorting them. The names run
// parallel to report.modules.entries, one for each module at the same index, and must not be more
// than the entries.
static void ReportHtml_Charts(const ReportLogResults& report, const std::vector<std::string>& names, std::string* out)
{
    std::vector<ReportHtmlBar> functions, modules;
    bool any_exported = false, any_system_call = false;
    for (const ReportLogFunction& function : report.functions.entries) {
        // The loop stops at the limit, so the two flags below tell of drawn bars only: an exported
        // function in place 20 does not bring a legend for a colour that the chart lacks.
        if (functions.size() == REPORTHTML_BARS_MAX)
            break;
        bool exported = ReportFigures_IsExported(function), system_call = ReportFigures_IsSystemCall(function);
        any_exported = any_exported || exported;
        any_system_call = any_system_call || system_call;
        // The label is made UTF-8 but left unescaped, since ReportHtml_Label has to count its real
        // characters.
        functions.push_back({ReportFigures_Utf8(ReportNames_Demangle(function.name, function.type)), function.hits,
                             exported, system_call});
    }
    for (size_t i = 0; i < names.size(); i++) {
        const ReportLogModule& module = report.modules.entries[i];
        // A module without hits is passed over and takes none of the places, so one with hits
        // further down still gets its bar.
        if (module.hits > 0 && modules.size() < REPORTHTML_BARS_MAX)
            modules.push_back({ReportFigures_Utf8(names[i]), module.hits, false, false});
    }
    // Both charts use one base, so a function's share can be compared with its module's.
    int64_t samples = ReportFigures_Samples(report);
    *out += "<section id=\"charts\" class=\"charts\">\n";
    ReportHtml_Chart("functions-chart", "Top functions", functions, samples, out);
    ReportHtml_Chart("modules-chart", "Modules", modules, samples, out);
    *out += "</section>\n";
    if (any_exported)
        *out += "<p class=\"note\"><span class=\"export\">export</span> A function named from its DLL's export table, "
                "instead of a map.</p>\n";
    if (any_system_call)
        *out += "<p class=\"note\" id=\"syscall-note\"><span class=\"syscall\">system call</span> A system call stub "
                "of ntdll (Nt..., Zw...): a thread sampled there was in the kernel, mostly waiting for a write, a "
                "lock or an event, and its time is the wait's.</p>\n";
}

// Sets data-type on the heading, which aligns it to the right and makes the script compare the
// column through Number(). A cell of such a column therefore needs a text or a data-v that
// Number() can read; NaN would upset the order.
static bool ReportHtml_IsNumeric(ReportTablesKind kind)
{
    return !ReportTables_IsText(kind);
}

// The aria-sort mark tells the script how the rows already stand: nextOrder turns "descending"
// round, so the first click on the ranked column sorts it ascending instead of repeating the
// present order. A click on the inner button bubbles up to the heading, where the script listens.
void ReportHtml_Heading(const ReportTablesColumn& column, const char* ranked_by, std::string* out)
{
    // ranked_by may be null for a table without a rank, so it is tested before the comparison. The
    // std::string makes this a comparison of the texts and not of the pointers.
    bool ranked = ranked_by && std::string(column.key) == ranked_by;
    *out += std::string("<th data-key=\"") + column.key + "\"" +
            (ReportHtml_IsNumeric(column.kind) ? " data-type=\"number\"" : "") +
            (ranked ? " aria-sort=\"descending\"" : "") + "><button type=\"button\">" +
            ReportHtml_Escape(column.heading) + "</button></th>";
}

// A set flag shows its column's mark, with the column's heading in small letters.
static std::string ReportHtml_Mark(const ReportTablesColumn& column)
{
    std::string text = column.heading;
    // tolower is undefined for negative values other than EOF, hence the cast of each char to
    // unsigned.
    for (char& c : text)
        c = (char)tolower((unsigned char)c);
    // The column's mark is the CSS class that colours the flag; a column without one falls back to
    // the class "mark".
    return std::string("<span class=\"") + (column.mark ? column.mark : "mark") + "\">" + ReportHtml_Escape(text) +
           "</span>";
}

// Offsets and flags sort by their value; counts and shares by their text, which is the number.
static void ReportHtml_Cell(const ReportTablesCell& cell, const ReportTablesColumn& column, std::string* out)
{
    switch (column.kind) {
    case REPORTTABLES_TEXT:
        *out += "<td class=\"t\">" + ReportHtml_Escape(cell.text) + "</td>";
        break;
    // Both kinds come back as a complete td, already escaped and with the tooltip where the text
    // was shortened.
    case REPORTTABLES_NAME:
    case REPORTTABLES_SOURCE:
        *out += ReportHtmlLines_Cell(cell.text, column.kind);
        break;
    case REPORTTABLES_OFFSET:
        *out += "<td class=\"n o\" data-v=\"" + std::to_string(cell.value) + "\">" + cell.text + "</td>";
        break;
    // An unset flag leaves the cell blank but still carries data-v="0", so the script has a value
    // to sort by for every row.
    case REPORTTABLES_FLAG:
        *out += "<td data-v=\"" + std::to_string(cell.value) + "\">" + (cell.value ? ReportHtml_Mark(column) : "") +
                "</td>";
        break;
    // The sign chooses the class: "-3" is "down", "+3" is "up", and a text without a sign gets
    // neither. An empty text is fine, since index 0 of an empty std::string reads as the null
    // character.
    case REPORTTABLES_CHANGE:
        *out += std::string("<td class=\"n ") + (cell.text[0] == '-' ? "down" : cell.text[0] == '+' ? "up" : "") +
                "\">" + cell.text + "</td>";
        break;
    // The text goes in unescaped, as suits figures: a new kind that can carry text from the log
    // needs a case of its own above that escapes it. REPORTTABLES_RAW needs none, because
    // ReportHtmlLines_ShownColumns leaves those columns out.
    default:
        *out += "<td class=\"n\">" + cell.text + "</td>";
    }
}

// Cells match the columns by index, in the table's rows and in `rest` alike, so no row may have
// more cells than the table has columns. The element's id comes from the table's key, so a key
// should appear once on a page.
void ReportHtml_Grid(const ReportTablesTable& table, std::string* out, const std::vector<std::vector<ReportTablesCell>>* rest)
{
    *out += std::string("<div class=\"scroll\">\n<table class=\"sortable\" id=\"") + table.key +
            "-table\">\n<thead><tr>";
    // Decided once for the whole table, so that headings and cells skip the same columns. Only the
    // table's own rows are looked at: text in `rest` alone does not bring a source column back.
    std::vector<bool> shown = ReportHtmlLines_ShownColumns(table);
    for (size_t i = 0; i < table.columns.size(); i++)
        if (shown[i])
            ReportHtml_Heading(table.columns[i], table.ranked_by, out);
    *out += "</tr></thead>\n<tbody>\n";
    for (const std::vector<ReportTablesCell>& row : table.rows) {
        *out += "<tr>";
        for (size_t i = 0; i < row.size(); i++)
            if (shown[i])
                ReportHtml_Cell(row[i], table.columns[i], out);
        *out += "</tr>\n";
    }
    // The null test stands in the loop's condition, so a grid without such rows skips the loop.
    // The rows go into the same tbody, and sortRows therefore sorts them in among the others.
    for (size_t r = 0; rest && r < rest->size(); r++) {
        *out += "<tr class=\"rest\">";
        for (size_t i = 0; i < (*rest)[r].size(); i++)
            if (shown[i])
                ReportHtml_Cell((*rest)[r][i], table.columns[i], out);
        *out += "</tr>\n";
    }
    *out += "</tbody>\n</table>\n</div>\n";
}

// `names`: the modules' names, the unnamed ones named (ReportPlaces_ModuleNames).
static void ReportHtml_Table(const ReportLogResults& report, const ReportPlacesNames& names,
                             const ReportTablesTable& table, std::string* out)
{
    *out += std::string("<section id=\"") + table.key + "\">\n<h2>" + table.title + "</h2>\n";
    // Two different messages: a list that the report has but that is empty, and a list that the
    // report does not have at all.
    if (!table.present || table.nothing || table.rows.empty()) {
        *out += std::string("<p class=\"note\">") +
                (table.present ? "Nothing had hits here in this report." : "This report has no such list.") +
                "</p>\n</section>\n";
        return;
    }
    // A std::string, so that the comparisons below are of the text and not of the pointer.
    std::string key = table.key;
    std::vector<std::vector<ReportTablesCell>> rest;
    // Other tables leave `rest` empty, which also keeps the note about the rows in italics away
    // from them.
    if (key == "functions")
        rest = ReportTables_RestRows(report, names.modules);
    if (key == "modules") {
        ReportHtmlPage_Modules(names.modules, table, out);
    } else {
        // The table is const and shared with the caller, so the names of the modules are filled in
        // on a copy. `rest` does not go through this step: it was made from names.modules, where
        // the unnamed ones already have their names.
        ReportTablesTable named = table;
        ReportHtmlPage_NameModules(names.unnamed, named, &named.rows);
        ReportHtml_Grid(named, out, &rest);
    }
    if (!rest.empty())
        *out += "<p class=\"note\">The rows in italics are each module's hits that lie in no function of the list, "
                "beside its share of the module's hits.</p>\n";
    *out += "</section>\n";
}

static void ReportHtml_OtherLines(const ReportLogResults& report, std::string* out)
{
    if (report.other_lines.empty())
        return;
    *out += "<section id=\"other\">\n<h2>Other lines of the report</h2>\n<pre>";
    // Each line is escaped by itself and ends in a newline, which the pre element keeps as a line
    // break.
    for (const std::string& line : report.other_lines)
        *out += ReportHtml_Log(line) + "\n";
    *out += "</pre>\n</section>\n";
}

// The title must already be escaped. The style sheets are joined into one element that
// REPORTHTML_STYLE opens and this closes; the body is left open, and the caller ends it with its
// content and the closing tags.
std::string ReportHtml_Open(const std::string& title_html)
{
    return std::string(REPORTHTML_HEAD) + "<title>" + title_html + "</title>\n" + REPORTHTML_STYLE +
           REPORTHTMLSTACKS_STYLE + REPORTHTMLPAGE_STYLE + "</style>\n</head>\n<body>\n";
}

// The script looks for its headings at the moment it runs, so a page has to place it after its
// tables; a table that follows it would not react to clicks.
const char* ReportHtml_SortScript()
{
    return REPORTHTML_SCRIPT;
}

// Builds the page from top to bottom in one string, to which each part appends its section. The
// index must be a valid one of run.reports, and `stacks` may be null.
std::string ReportHtml_Page(const ReportLogRun& run, size_t report_index, const ReportStacksSource* stacks)
{
    const ReportLogResults& report = run.reports[report_index];
    std::string out = ReportHtml_Open("Quellbrook report: " +
                                      ReportHtml_Log(run.target.empty() ? "unknown target" : run.target));
    out += "<header>\n<h1>Quellbrook report</h1>\n<p class=\"path\">" + ReportHtml_Log(run.target) +
           "</p>\n</header>\n";
    ReportHtmlPage_Search(&out);
    ReportHtml_Run(run, report_index, &out);
    // The stacks name the modules that the report leaves unnamed, where they are the report's own.
    bool own_stacks = stacks && stacks->read && stacks->report_index == report_index;
    // Stacks of another report are not used for the names. The result serves the charts and the
    // tables alike, so a module has one name throughout the page.
    ReportPlacesNames names = ReportPlaces_ModuleNames(run, report, own_stacks ? &stacks->file : nullptr);
    ReportHtml_Charts(report, names.modules, &out);
    ReportHtmlPage_Threads(run, report_index, stacks, &out);
    // The answer decides below whether the script for the stacks is added to the page.
    bool stacks_part = ReportHtmlStacks_Part(run, report_index, stacks, &out);
    for (const ReportTablesTable& table : ReportTables_Make(report))
        ReportHtml_Table(report, names, table, &out);
    ReportHtmlLines_HotLines(report, &out);
    ReportHtml_OtherLines(report, &out);
    // The scripts come last, because the sorting script binds its handlers to the headings that
    // exist when it runs.
    return out + REPORTHTML_SCRIPT + (stacks_part ? REPORTHTMLSTACKS_SCRIPT : "") + REPORTHTMLPAGE_SCRIPT +
           "</body>\n</html>\n";
}
