// The page's names and source lines (report_html_lines.h).
#include "tools/report/report_html_lines.h"

#include <algorithm>

#include "tools/report/report_figures.h"
#include "tools/report/report_html.h"
#include "tools/report/report_names.h"

// The file's own name of a path of either kind of slash.
static std::string ReportHtmlLines_FileName(const std::string& text)
{
    // Cuts after the last slash of either kind, so "C:\src/a.cpp:12" gives "a.cpp:12": what
    // follows the name stays. A text without a slash is returned whole.
    size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The tooltip is added only when the shown text differs from the whole one, so that hovering never
// just repeats the cell. Both texts are escaped here and must arrive unescaped.
static std::string ReportHtmlLines_Titled(const std::string& whole, const std::string& shown, const char* cls)
{
    std::string title = shown == whole ? "" : " title=\"" + ReportHtml_Escape(whole) + "\"";
    return std::string("<td class=\"t ") + cls + "\"" + title + ">" + ReportHtml_Escape(shown) + "</td>";
}

std::string ReportHtmlLines_Cell(const std::string& text, ReportTablesKind kind)
{
    // Any kind but a name is treated as a source line, so callers must pass no other.
    if (kind == REPORTTABLES_NAME)
        return ReportHtmlLines_Titled(text, ReportNames_Short(text, REPORTHTMLLINES_NAME_MAX), "fn");
    return ReportHtmlLines_Titled(text, ReportHtmlLines_FileName(text), "src");
}

std::vector<bool> ReportHtmlLines_ShownColumns(const ReportTablesTable& table)
{
    std::vector<bool> shown;
    for (size_t i = 0; i < table.columns.size(); i++) {
        // Columns of other kinds start as true and skip the search. A source column is searched
        // until its first text; in a table without rows it finds none and is hidden.
        bool any = table.columns[i].kind != REPORTTABLES_SOURCE;
        for (size_t r = 0; r < table.rows.size() && !any; r++)
            any = !table.rows[r][i].text.empty();
        // One entry for each column, in order, so the result can be indexed like table.columns.
        shown.push_back(any && table.columns[i].kind != REPORTTABLES_RAW);
    }
    return shown;
}

// Where the function ends as far as the report can tell: the next listed function of its module.
static uint64_t ReportHtmlLines_End(const ReportLogResults& report, const ReportLogFunction& function)
{
    // Stays at the maximum for the last listed function of a module, which then reaches to the
    // module's end.
    uint64_t end = UINT64_MAX;
    // The whole list is searched, since it need not be in the order of offsets. With functions at
    // 0x100, 0x180 and 0x240, the one at 0x100 ends at 0x180. The comparison is strict, so an
    // entry with the same offset does not make the range empty.
    for (const ReportLogFunction& other : report.functions.entries)
        if (other.module == function.module && other.offset > function.offset)
            end = std::min<uint64_t>(end, other.offset);
    return end;
}

// Several points can lie on one source line: points of 5 and 3 hits on it become one entry of 8.
// New lines go to the end, which keeps the order of the points.
static void ReportHtmlLines_Add(std::vector<ReportHtmlLinesLine>* lines, const ReportLogSource& source, uint64_t hits)
{
    for (ReportHtmlLinesLine& line : *lines)
        if (line.file == source.file && line.line == source.line) {
            line.hits += hits;
            return;
        }
    lines->push_back({source.file, source.line, hits});
}

std::vector<ReportHtmlLinesLine> ReportHtmlLines_Of(const ReportLogResults& report, const ReportLogFunction& function)
{
    std::vector<ReportHtmlLinesLine> lines;
    const uint64_t end = ReportHtmlLines_End(report, function);
    // Points on lines of another file, such as code inlined from a header, are left out, so the
    // entries all carry the function's own file.
    for (const ReportLogPoint& point : report.points.entries)
        if (point.module == function.module && point.address >= function.offset && point.address < end &&
            point.source.file == function.source.file)
            ReportHtmlLines_Add(&lines, point.source, point.count);
    bool top_listed = false;
    // Comparing the line number is enough, because the file is the same for all entries.
    for (const ReportHtmlLinesLine& line : lines)
        top_listed = top_listed || line.line == function.source.line;
    // Guarantees at least one entry, so the function's table is never empty.
    if (!top_listed)
        lines.push_back({function.source.file, function.source.line, function.top_count});
    // Stable, so lines with equal hits keep the order in which they were found. The sort has to
    // come before the cut below, or the hottest lines could be dropped.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const ReportHtmlLinesLine& a, const ReportHtmlLinesLine& b) { return a.hits > b.hits; });
    if (lines.size() > REPORTHTMLLINES_LINES_MAX)
        lines.resize(REPORTHTMLLINES_LINES_MAX);
    return lines;
}

// The shares of the function and of its lines have the same base, the report's samples, so a
// line's share can be read as a part of its function's.
static void ReportHtmlLines_Function(const ReportLogResults& report, const ReportLogFunction& function,
                                     std::string* out)
{
    std::string name = ReportFigures_Utf8(ReportNames_Demangle(function.name, function.type));
    std::string shown = ReportNames_Short(name, REPORTHTMLLINES_NAME_MAX);
    *out += "<li><span class=\"fn\" title=\"" + ReportHtml_Escape(name) + "\">" + ReportHtml_Escape(shown) +
            "</span> <span class=\"note\">(" + ReportHtml_Log(function.module) + ", " +
            ReportFigures_Percent(function.hits, ReportFigures_Samples(report)) + " %)</span>\n<table class=\"lines\">";
    for (const ReportHtmlLinesLine& line : ReportHtmlLines_Of(report, function)) {
        std::string source = ReportFigures_Utf8(ReportNames_SourceText(line.file, line.line));
        *out += "<tr><td class=\"t src\" title=\"" + ReportHtml_Escape(source) + "\">" +
                ReportHtml_Escape(ReportHtmlLines_FileName(source)) + "</td><td class=\"n\">" +
                ReportFigures_Decimal(line.hits) + "</td><td class=\"n\">" +
                ReportFigures_Percent(line.hits, ReportFigures_Samples(report)) + " %</td></tr>";
    }
    *out += "</table></li>\n";
}

void ReportHtmlLines_HotLines(const ReportLogResults& report, std::string* out)
{
    // Pointers into the report's own list, which stays unchanged while the section is written.
    std::vector<const ReportLogFunction*> functions;
    // Functions without a source file are passed over and take none of the places, so the section
    // may reach further down the list than its first ten entries.
    for (const ReportLogFunction& function : report.functions.entries)
        if (!function.source.file.empty() && functions.size() < REPORTHTMLLINES_FUNCTIONS_MAX)
            functions.push_back(&function);
    if (functions.empty())
        return;
    *out += "<section id=\"hot-lines\">\n<h2>Hot lines</h2>\n<p class=\"note\">The source lines of the hottest "
            "functions, from the debug information: the hits of the report's points on each line.</p>\n<ol>\n";
    for (const ReportLogFunction* function : functions)
        ReportHtmlLines_Function(report, *function, out);
    *out += "</ol>\n</section>\n";
}
