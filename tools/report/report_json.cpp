// The report as one JSON document (report_json.h).
#include "tools/report/report_json.h"

#include <stdio.h>

#include "tools/report/report_figures.h"
#include "tools/report/report_tables.h"

// Builds the whole report as one JSON document in a string. ReportJson_Document opens the outer
// object and has each part append its members: the run first, then the tables, the stacks and the
// lines left over. The run is written without a comma before it and each later part starts with
// one, so the run must stay first. A small object writer places the commas within a row or
// section, and figures the log does not give are written as null instead of 0.
std::string ReportJson_String(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if ((unsigned char)c < 0x20) {
            // Room for the six characters of an escape and the closing zero.
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", (unsigned)(unsigned char)c);
            out += escape;
        } else {
            // Bytes from 0x80 up pass unchanged, so the text must already be UTF-8 for the
            // document to be valid.
            out += c;
        }
    }
    return out + "\"";
}

// Members of one object, written in order with their separators.
class CReportJsonObject {
public:
    // The brace is written at once, so nothing else may go to `out` between this and Close except
    // the members' own values.
    explicit CReportJsonObject(std::string* out) : out(out) { *out += "{"; }
    // `value` goes in as it stands and must already be JSON: a number, true, false, null or a
    // quoted string. The count is tested before it is raised, so only the first member has no
    // comma. Returning the object lets calls be chained.
    CReportJsonObject& Raw(const char* key, const std::string& value)
    {
        *out += (members++ ? ", " : "") + ReportJson_String(key) + ": " + value;
        return *this;
    }
    // For text from the log, which is converted to UTF-8 before it is quoted.
    CReportJsonObject& Text(const char* key, const std::string& log_text)
    {
        return Raw(key, ReportJson_String(ReportFigures_Utf8(log_text)));
    }
    CReportJsonObject& Number(const char* key, int64_t value) { return Raw(key, std::to_string(value)); }
    // A rate of 0 is one the log gives nothing to compute from.
    CReportJsonObject& Rate(const char* key, double value)
    {
        // Values below 0 give null as well, and so does a NaN, for which the comparison is false.
        return Raw(key, value > 0 ? ReportFigures_Rate(value) : "null");
    }
    // Must be called by hand, as no destructor does it. It returns nothing and so ends a chain.
    void Close() { *out += "}"; }

private:
    std::string* out;
    int members = 0;
};

// Picks the JSON form by the column's kind, not by what the text looks like: a function named
// "123" stays a string.
static std::string ReportJson_Cell(const ReportTablesCell& cell, ReportTablesKind kind)
{
    switch (kind) {
    case REPORTTABLES_TEXT:
    case REPORTTABLES_NAME:
    case REPORTTABLES_RAW:
    case REPORTTABLES_SOURCE:
    case REPORTTABLES_OFFSET:
        return ReportJson_String(cell.text);
    case REPORTTABLES_FLAG:
        // The only kind that goes by the cell's value and not by its text.
        return cell.value ? "true" : "false";
    case REPORTTABLES_CHANGE:
        // JSON allows no plus sign before a number, so "+12" becomes 12 while "-3" stays.
        return cell.text[0] == '+' ? cell.text.substr(1) : cell.text;
    default:
        // The remaining kinds are written without quotes, so their text must already be a valid
        // JSON number. A new kind that holds words needs a case above.
        return cell.text;
    }
}

// Starts with a comma and so must follow another member of the outer object. A table without rows
// becomes [] on one line.
void ReportJson_Table(const ReportTablesTable& table, std::string* out)
{
    *out += ",\n  " + ReportJson_String(table.key) + ": [";
    for (size_t r = 0; r < table.rows.size(); r++) {
        *out += r ? ",\n    " : "\n    ";
        // A new writer for each row starts its count of members at 0. Rows must have a cell for
        // each column, as the loop goes by the columns.
        CReportJsonObject row(out);
        for (size_t i = 0; i < table.columns.size(); i++)
            row.Raw(table.columns[i].key, ReportJson_Cell(table.rows[r][i], table.columns[i].kind));
        row.Close();
    }
    *out += table.rows.empty() ? "]" : "\n  ]";
}

// A figure of the report's callers section, null when the report has none.
static std::string ReportJson_CallersFigure(const ReportLogResults& report, int64_t value)
{
    // Null tells a reader that there was nothing to count, which a 0 would hide.
    return report.callers.present ? std::to_string(value) : "null";
}

// The reads of a log that has them; null for an earlier profiler's.
static std::string ReportJson_ReadsFigure(const ReportLogResults& report, int64_t value)
{
    return report.has_reads ? std::to_string(value) : "null";
}

static void ReportJson_Run(const ReportLogRun& run, size_t report_index, std::string* out)
{
    const ReportLogResults& report = run.reports[report_index];
    *out += "  \"run\": ";
    // The temporary writer lives to the end of the whole chained statement, so Close still has it.
    // The exit code is null unless the target has exited, and the report's number counts from 1,
    // as on the page.
    CReportJsonObject(out)
        .Text("target", run.target).Text("target_command_line", run.target_command_line)
        .Text("command_line", run.command_line).Text("current_directory", run.current_directory)
        .Text("target_working_directory", run.target_working_directory)
        .Raw("target_exit_code", run.target_exited ? std::to_string(run.target_exit_code) : "null")
        .Text("no_samples", run.no_samples)
        .Number("report", (int64_t)report_index + 1).Number("reports", (int64_t)run.reports.size())
        .Number("first_line", (int64_t)report.first_line)
        .Number("registering_time_ms", report.registering_time_ms).Number("total_hits", report.total_hits)
        .Number("hits_inside", report.hits_inside).Number("hits_outside", report.hits_outside)
        .Number("samples", ReportFigures_Samples(report))
        .Rate("ticks_per_second", ReportFigures_TicksPerSecond(report))
        .Rate("asked_ticks_per_second", ReportFigures_AskedPerSecond(report))
        .Raw("reads_taken", ReportJson_ReadsFigure(report, report.reads_taken))
        .Raw("reads_late", ReportJson_ReadsFigure(report, report.reads_late))
        .Raw("reads_late_intervals", ReportJson_ReadsFigure(report, report.reads_late_intervals))
        .Raw("rate_low", report.rate_low ? "true" : "false")
        .Text("threads", ReportFigures_ThreadsMode(report))
        .Text("percentages_of", "samples: the hits inside and outside of the process")
        .Raw("stacks_followed_to_base", ReportJson_CallersFigure(report, report.callers.reached_base))
        .Raw("stacks_sampled", ReportJson_CallersFigure(report, report.callers.samples))
        .Close();
}

// Where the stacks came from and what they hold; null when none were read.
static void ReportJson_Stacks(const ReportStacksSource* stacks, std::string* out)
{
    *out += ",\n  \"stacks\": ";
    // The member is written in either case, so that readers of the document can count on its key.
    if (!stacks || !stacks->read) {
        *out += "null";
        return;
    }
    CReportJsonObject(out)
        .Text("file", stacks->path).Raw("beside_log", stacks->beside_log ? "true" : "false")
        .Number("report", (int64_t)stacks->report_index + 1).Number("stacks", (int64_t)stacks->file.stacks.size())
        .Number("samples", (int64_t)stacks->file.samples).Number("dropped", (int64_t)stacks->file.dropped)
        .Text("percentages_of", "every sample of the stacks, the dropped ones included")
        .Close();
}

static void ReportJson_OtherLines(const ReportLogResults& report, std::string* out)
{
    *out += ",\n  \"other_lines\": [";
    // An empty list gives []. The lines come straight from the log and are therefore converted to
    // UTF-8 first.
    for (size_t i = 0; i < report.other_lines.size(); i++)
        *out += (i ? ", " : "") + ReportJson_String(ReportFigures_Utf8(report.other_lines[i]));
    *out += "]";
}

// The index must be that of an existing report; `stacks` may be null and is then written as null.
std::string ReportJson_Document(const ReportLogRun& run, size_t report_index, const ReportStacksSource* stacks)
{
    const ReportLogResults& report = run.reports[report_index];
    std::string out = "{\n";
    ReportJson_Run(run, report_index, &out);
    for (const ReportTablesTable& table : ReportTables_Make(report))
        ReportJson_Table(table, &out);
    ReportJson_Stacks(stacks, &out);
    // These tables come after the "stacks" member but stand beside it in the outer object, not
    // inside it.
    for (const ReportTablesTable& table : ReportTables_More(report, stacks))
        ReportJson_Table(table, &out);
    ReportJson_OtherLines(report, &out);
    return out + "\n}\n";
}
