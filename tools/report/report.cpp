// quellbrook-report: reads a log.txt that quellbrook.exe wrote and writes one of its reports (the
// last by default) as a self-contained HTML page, as CSV files and as a JSON document.
//
//   quellbrook-report LOG [-o REPORT.html] [-csv FOLDER] [-json FILE] [-report N|list]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "tools/report/report_csv.h"
#include "tools/report/report_figures.h"
#include "tools/report/report_html.h"
#include "tools/report/report_json.h"
#include "tools/report/report_log.h"
#include "tools/report/report_files.h"

// Reports are numbered from 1; no log holds more than this many.
static const unsigned long REPORT_NUMBER_MAX = 1000000;

static const char REPORT_USAGE[] =
    "usage: quellbrook-report LOG [-o REPORT.html] [-csv FOLDER] [-json FILE] [-report N|list]\n";

struct ReportArguments {
    std::string log;
    std::string html;  // empty: no page unless nothing else is asked
    std::string csv_folder;
    std::string json;
    bool list = false;
    unsigned long number = 0;  // 0: the last report
};

static void Report_Message(const std::string& text)
{
    fputs("quellbrook-report: ", stderr);
    fputs(text.c_str(), stderr);
    fputs("\n", stderr);
}

static std::string Report_Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

static bool Report_Number(const char* text, unsigned long* number)
{
    char* end = nullptr;
    unsigned long value = strtoul(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end || value < 1 || value > REPORT_NUMBER_MAX)
        return false;
    *number = value;
    return true;
}

// A switch and its value; false for an unknown switch, a missing or empty value or a wrong number.
// As in the profiler's own command line, a switch is read in any letter case and the last one wins.
static bool Report_Switch(const char* name, const char* value, ReportArguments* arguments)
{
    if (!value || !value[0])
        return false;
    if (_stricmp(name, "-o") == 0) {
        arguments->html = value;
    } else if (_stricmp(name, "-csv") == 0) {
        arguments->csv_folder = value;
    } else if (_stricmp(name, "-json") == 0) {
        arguments->json = value;
    } else if (_stricmp(name, "-report") == 0) {
        arguments->list = _stricmp(value, "list") == 0;
        return arguments->list || Report_Number(value, &arguments->number);
    } else {
        return false;
    }
    return true;
}

static bool Report_Arguments(int argc, char** argv, ReportArguments* arguments)
{
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] == '-' && argv[i][1]) {
            if (!Report_Switch(argv[i], i + 1 < argc ? argv[i + 1] : nullptr, arguments))
                return false;
            i++;
        } else if (arguments->log.empty() && argv[i][0]) {
            arguments->log = argv[i];
        } else {
            return false;
        }
    }
    return !arguments->log.empty();
}


// A broken report with what it means for the user.
static std::string Report_BrokenText(const ReportArguments& arguments, const ReportLogRun& run)
{
    std::string text = "report " + std::to_string(run.reports.size() + 1) + " of " + Report_Quoted(arguments.log) +
                       " (from line " + std::to_string(run.broken_first_line) + ")";
    if (run.cut_off)
        text += " is cut off: the log ends inside it, at line " + std::to_string(run.line_count) +
                " (the profiler was stopped while writing it)";
    else
        text += " is damaged: " + run.error;
    if (!run.reports.empty())
        text += "; -report " + std::to_string(run.reports.size()) + " takes the last whole one";
    return text;
}

// The log as a whole: false with the message when it is no log or holds no report at all.
static bool Report_CheckLog(const ReportArguments& arguments, const ReportLogRun& run)
{
    if (!run.reports.empty())
        return true;
    if (run.broken)
        Report_Message(Report_BrokenText(arguments, run));
    else if (!run.has_log_start)
        Report_Message(Report_Quoted(arguments.log) + " is not a log of quellbrook.exe: it neither begins with "
                       "\"Current directory  : \" nor holds a report");
    else
        Report_Message(Report_Quoted(arguments.log) + " holds no report: the run wrote no results into it");
    return false;
}

static int Report_List(const ReportArguments& arguments, const ReportLogRun& run)
{
    for (size_t i = 0; i < run.reports.size(); i++) {
        const ReportLogResults& report = run.reports[i];
        std::string line = "report " + std::to_string(i + 1) + ": registering time " +
                           ReportFigures_Seconds(report.registering_time_ms) + " s, total hits " +
                           std::to_string(report.total_hits) + "\n";
        fputs(line.c_str(), stdout);
    }
    if (run.broken)
        Report_Message(Report_BrokenText(arguments, run));
    return 0;
}

// The index of the asked report; false with the message when the log has no such whole report.
static bool Report_Choose(const ReportArguments& arguments, const ReportLogRun& run, size_t* index)
{
    size_t whole = run.reports.size();
    bool last = arguments.number == 0;
    if ((last && run.broken) || (run.broken && arguments.number == whole + 1)) {
        Report_Message(Report_BrokenText(arguments, run));
        return false;
    }
    if (!last && arguments.number > whole) {
        Report_Message(Report_Quoted(arguments.log) + " holds " + std::to_string(whole) + " report" +
                       (whole == 1 ? "" : "s") + ", so there is no report " + std::to_string(arguments.number));
        return false;
    }
    *index = last ? whole - 1 : arguments.number - 1;
    return true;
}

struct ReportOutput {
    std::string path;
    std::string content;
};

// LOG with the extension .html: the page's place when no output is asked for.
static std::string Report_DefaultPage(const std::string& log)
{
    size_t slash = log.find_last_of("/\\:");
    size_t dot = log.find_last_of('.');
    bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_extension ? log.substr(0, dot) : log) + ".html";
}

static std::string Report_InFolder(const std::string& folder, const std::string& name)
{
    bool ends_in_separator = !folder.empty() && strchr("/\\:", folder.back());
    return folder + (ends_in_separator ? "" : "\\") + name;
}

static std::vector<ReportOutput> Report_Outputs(const ReportArguments& arguments, const ReportLogRun& run, size_t index)
{
    std::vector<ReportOutput> outputs;
    bool page = !arguments.html.empty() || (arguments.csv_folder.empty() && arguments.json.empty());
    if (page)
        outputs.push_back({arguments.html.empty() ? Report_DefaultPage(arguments.log) : arguments.html,
                           ReportHtml_Page(run, index)});
    if (!arguments.json.empty())
        outputs.push_back({arguments.json, ReportJson_Document(run, index)});
    if (!arguments.csv_folder.empty())
        for (ReportCsvFile& file : ReportCsv_Files(run.reports[index]))
            outputs.push_back({Report_InFolder(arguments.csv_folder, file.name), file.content});
    return outputs;
}

// No output may overwrite the log it is made from, nor another output.
static bool Report_CheckPlaces(const ReportArguments& arguments, const std::vector<ReportOutput>& outputs)
{
    std::vector<std::string> places = {ReportFiles_FullPath(arguments.log)};
    for (const ReportOutput& output : outputs) {
        std::string place = ReportFiles_FullPath(output.path);
        for (size_t i = 0; i < places.size(); i++) {
            if (places[i] != place)
                continue;
            Report_Message(Report_Quoted(output.path) + (i == 0 ? " is the log itself" : " is named for two outputs"));
            return false;
        }
        places.push_back(place);
    }
    return true;
}

static bool Report_Write(const ReportArguments& arguments, const std::vector<ReportOutput>& outputs)
{
    CReportOut out;
    std::string error;
    bool ok = arguments.csv_folder.empty() || out.MakeFolder(arguments.csv_folder, &error);
    for (size_t i = 0; ok && i < outputs.size(); i++)
        ok = out.Add(outputs[i].path, outputs[i].content, &error);
    ok = ok && out.Commit(&error);
    if (!ok)
        Report_Message(error);
    return ok;
}

int main(int argc, char** argv)
{
    ReportArguments arguments;
    if (!Report_Arguments(argc, argv, &arguments)) {
        fputs(REPORT_USAGE, stderr);
        return 2;
    }
    ReportFilesText text;
    std::string error;
    if (!ReportFiles_ReadLog(arguments.log, &text, &error)) {
        Report_Message(error);
        return 1;
    }
    ReportLogRun run;
    ReportLog_Read(text.data.get(), text.size, &run);
    if (!Report_CheckLog(arguments, run))
        return 1;
    if (arguments.list)
        return Report_List(arguments, run);
    size_t index = 0;
    if (!Report_Choose(arguments, run, &index))
        return 1;
    std::vector<ReportOutput> outputs = Report_Outputs(arguments, run, index);
    if (!Report_CheckPlaces(arguments, outputs) || !Report_Write(arguments, outputs))
        return 1;
    for (const ReportOutput& output : outputs) {
        std::string line = "wrote " + Report_Quoted(output.path) + " (report " + std::to_string(index + 1) + " of " +
                           std::to_string(run.reports.size()) + ")\n";
        fputs(line.c_str(), stdout);
    }
    return 0;
}
