// quellbrook-report: reads a log.txt that quellbrook.exe wrote and writes one of its reports (the
// last by default) as a self-contained HTML page, as CSV files and as a JSON document, with the
// callers, callees and flame graph of the stacks.txt beside the log (or the one -stacks names), and
// as the files of pprof and speedscope; or, with -diff, what changed from one run to another.
//
//   quellbrook-report LOG [-o REPORT.html] [-csv FOLDER] [-json FILE] [-report N|list] [-stacks FILE]
//                     [-pprof FILE] [-speedscope FILE]
//   quellbrook-report -diff BASE NEW [-o DIFF.html] [-csv FOLDER] [-json FILE]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "tools/report/report_csv.h"
#include "tools/report/report_diff.h"
#include "tools/report/report_figures.h"
#include "tools/report/report_files.h"
#include "tools/report/report_html.h"
#include "tools/report/report_json.h"
#include "tools/report/report_log.h"
#include "tools/report/report_pprof.h"
#include "tools/report/report_profiles.h"
#include "tools/report/report_speedscope.h"
#include "tools/report/report_stacks.h"

// Reports are numbered from 1; no log holds more than this many.
static const unsigned long REPORT_NUMBER_MAX = 1000000;

static const char REPORT_USAGE[] =
    "usage: quellbrook-report LOG [-o REPORT.html] [-csv FOLDER] [-json FILE] [-report N|list] [-stacks FILE]\n"
    "                         [-pprof FILE] [-speedscope FILE]\n"
    "       quellbrook-report -diff BASE NEW [-o DIFF.html] [-csv FOLDER] [-json FILE]\n";

struct ReportArguments {
    std::string log;
    std::string html;  // empty: no page unless nothing else is asked
    std::string csv_folder;
    std::string json;
    std::string stacks;  // empty: stacks.txt beside the log, when it is there
    std::string pprof;
    std::string speedscope;
    std::string base;  // with -diff: the base run's log; `log` is the new run's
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
    } else if (_stricmp(name, "-stacks") == 0) {
        arguments->stacks = value;
    } else if (_stricmp(name, "-pprof") == 0) {
        arguments->pprof = value;
    } else if (_stricmp(name, "-speedscope") == 0) {
        arguments->speedscope = value;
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
    bool diff = false;
    for (int i = 1; i < argc; i++) {
        if (_stricmp(argv[i], "-diff") == 0) {
            if (diff || !arguments->log.empty() || i + 2 >= argc || !argv[i + 1][0] || !argv[i + 2][0])
                return false;
            diff = true;
            arguments->base = argv[i + 1];
            arguments->log = argv[i + 2];
            i += 2;
        } else if (argv[i][0] == '-' && argv[i][1]) {
            if (!Report_Switch(argv[i], i + 1 < argc ? argv[i + 1] : nullptr, arguments))
                return false;
            i++;
        } else if (arguments->log.empty() && argv[i][0]) {
            arguments->log = argv[i];
        } else {
            return false;
        }
    }
    // A comparison is of two whole runs: it has no list of reports, no other stacks and no profile.
    if (diff && (arguments->list || !arguments->stacks.empty() || !arguments->pprof.empty() ||
                 !arguments->speedscope.empty()))
        return false;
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

// The files of pprof and speedscope; false with the message when the profile cannot be compressed.
static bool Report_ProfileOutputs(const ReportArguments& arguments, const ReportLogRun& run, size_t index,
                                  const ReportStacksSource& stacks, std::vector<ReportOutput>* outputs)
{
    if (arguments.pprof.empty() && arguments.speedscope.empty())
        return true;
    ReportProfile profile = ReportProfiles_Make(run, index, &stacks);
    if (!arguments.speedscope.empty())
        outputs->push_back({arguments.speedscope, ReportSpeedscope_Document(profile)});
    if (arguments.pprof.empty())
        return true;
    std::string file, error;
    if (!ReportPprof_File(profile, &file, &error)) {
        Report_Message("cannot write " + Report_Quoted(arguments.pprof) + ": " + error);
        return false;
    }
    outputs->push_back({arguments.pprof, file});
    return true;
}

static bool Report_Outputs(const ReportArguments& arguments, const ReportLogRun& run, size_t index,
                           const ReportStacksSource& stacks, std::vector<ReportOutput>* list)
{
    std::vector<ReportOutput>& outputs = *list;
    bool page = !arguments.html.empty() || (arguments.csv_folder.empty() && arguments.json.empty() &&
                                            arguments.pprof.empty() && arguments.speedscope.empty());
    if (page)
        outputs.push_back({arguments.html.empty() ? Report_DefaultPage(arguments.log) : arguments.html,
                           ReportHtml_Page(run, index, &stacks)});
    if (!arguments.json.empty())
        outputs.push_back({arguments.json, ReportJson_Document(run, index, &stacks)});
    if (!arguments.csv_folder.empty())
        for (ReportCsvFile& file : ReportCsv_Files(run.reports[index], &stacks))
            outputs.push_back({Report_InFolder(arguments.csv_folder, file.name), file.content});
    return Report_ProfileOutputs(arguments, run, index, stacks, &outputs);
}

// A file that a document is made from, with what the message calls it when an output would
// replace it.
struct ReportInput {
    std::string path;  // empty: none
    const char* what;
};

// No output may overwrite a file it is made from (a log, the stacks it read), nor another output.
static bool Report_CheckPlaces(const std::vector<ReportInput>& inputs, const std::vector<ReportOutput>& outputs)
{
    std::vector<std::string> places;
    std::vector<const char*> whats;
    for (const ReportInput& input : inputs) {
        if (input.path.empty())
            continue;
        places.push_back(ReportFiles_FullPath(input.path));
        whats.push_back(input.what);
    }
    for (const ReportOutput& output : outputs) {
        std::string place = ReportFiles_FullPath(output.path);
        for (size_t i = 0; i < places.size(); i++) {
            if (places[i] != place)
                continue;
            Report_Message(Report_Quoted(output.path) + (i < whats.size() ? whats[i] : " is named for two outputs"));
            return false;
        }
        places.push_back(place);
    }
    return true;
}

// ---- the stacks

// stacks.txt in the log's folder, where the profiler writes it beside log.txt.
static std::string Report_StacksBesideLog(const std::string& log)
{
    size_t slash = log.find_last_of("/\\:");
    return (slash == std::string::npos ? "" : log.substr(0, slash + 1)) + "stacks.txt";
}

static bool Report_IsFile(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static std::string Report_StacksSummary(const ReportStacksSource& stacks)
{
    return std::to_string(stacks.file.stacks.size()) + " distinct stacks, " + std::to_string(stacks.file.samples) +
           " samples" + (stacks.file.dropped ? ", " + std::to_string(stacks.file.dropped) + " dropped" : "");
}

// Stacks that are not the last report's: named ones are an error, since the user asked for them;
// a stacks.txt that merely lies beside the log is left out with a message.
static bool Report_StacksOfAnother(const ReportArguments& arguments, const std::string& why, ReportStacksSource* stacks)
{
    std::string text = "they are not the stacks of report " + std::to_string(stacks->report_index + 1) +
                       ", the last of " + Report_Quoted(arguments.log) + ": " + why;
    stacks->file = ReportStacksFile();
    if (!stacks->beside_log) {
        Report_Message(Report_Quoted(stacks->path) + ": " + text);
        return false;
    }
    stacks->left_out = text;
    Report_Message(Report_Quoted(stacks->path) + " beside the log is left out: " + text);
    return true;
}

// The stacks that -stacks names, or else the stacks.txt beside the log when it is there: false
// with the message when they cannot be read or are damaged, as for the log itself. They belong to
// the log's last report, the one the profiler wrote them with.
static bool Report_Stacks(const ReportArguments& arguments, const ReportLogRun& run, ReportStacksSource* stacks)
{
    stacks->beside_log = arguments.stacks.empty();
    stacks->path = stacks->beside_log ? Report_StacksBesideLog(arguments.log) : arguments.stacks;
    if (stacks->beside_log && !Report_IsFile(stacks->path)) {
        stacks->path.clear();
        return true;
    }
    ReportFilesText text;
    std::string error;
    if (!ReportFiles_Read(stacks->path, "a stacks file", &text, &error)) {
        Report_Message(error);
        return false;
    }
    if (!ReportStacks_Read(text.data.get(), text.size, &stacks->file, &error)) {
        Report_Message(Report_Quoted(stacks->path) + " is damaged: " + error);
        return false;
    }
    stacks->report_index = run.reports.size() - 1;
    std::string why;
    if (!ReportStacks_Belong(stacks->file, run.reports.back(), &why))
        return Report_StacksOfAnother(arguments, why, stacks);
    stacks->read = true;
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

// The log, whose text is let go once it is read: the stacks may need as much room again.
static bool Report_ReadLog(const ReportArguments& arguments, ReportLogRun* run)
{
    ReportFilesText text;
    std::string error;
    if (!ReportFiles_Read(arguments.log, "a log", &text, &error)) {
        Report_Message(error);
        return false;
    }
    ReportLog_Read(text.data.get(), text.size, run);
    return Report_CheckLog(arguments, *run);
}

static bool Report_AsksForHelp(int argc, char** argv)
{
    static const char* const HELP[] = {"--help", "-help", "-h", "/h", "/?", "-?"};
    for (const char* help : HELP)
        if (argc == 2 && _stricmp(argv[1], help) == 0)
            return true;
    return false;
}

static void Report_Wrote(const std::vector<ReportOutput>& outputs, const std::string& what)
{
    for (const ReportOutput& output : outputs) {
        std::string line = "wrote " + Report_Quoted(output.path) + " (" + what + ")\n";
        fputs(line.c_str(), stdout);
    }
}

static int Report_One(const ReportArguments& arguments)
{
    ReportLogRun run;
    if (!Report_ReadLog(arguments, &run))
        return 1;
    if (arguments.list)
        return Report_List(arguments, run);
    size_t index = 0;
    ReportStacksSource stacks;
    std::vector<ReportOutput> outputs;
    if (!Report_Choose(arguments, run, &index) || !Report_Stacks(arguments, run, &stacks) ||
        !Report_Outputs(arguments, run, index, stacks, &outputs))
        return 1;
    if (!Report_CheckPlaces({{arguments.log, " is the log itself"}, {stacks.path, " is the stacks file itself"}},
                            outputs) ||
        !Report_Write(arguments, outputs))
        return 1;
    if (stacks.read) {
        std::string line = "read the stacks of report " + std::to_string(stacks.report_index + 1) + " from " +
                           Report_Quoted(stacks.path) + (stacks.beside_log ? " beside the log" : "") + " (" +
                           Report_StacksSummary(stacks) + ")\n";
        fputs(line.c_str(), stdout);
    }
    Report_Wrote(outputs, "report " + std::to_string(index + 1) + " of " + std::to_string(run.reports.size()));
    return 0;
}

// ---- two runs

// One run of a comparison: its log's chosen report and the stacks.txt beside it, if they are that
// report's.
struct ReportSide {
    ReportArguments arguments;
    ReportLogRun run;
    size_t index = 0;
    ReportStacksSource stacks;
};

static bool Report_ReadSide(const ReportArguments& arguments, const std::string& log, ReportSide* side)
{
    side->arguments = arguments;
    side->arguments.base.clear();
    side->arguments.log = log;
    return Report_ReadLog(side->arguments, &side->run) && Report_Choose(side->arguments, side->run, &side->index) &&
           Report_Stacks(side->arguments, side->run, &side->stacks);
}

static std::vector<ReportOutput> Report_DiffOutputs(const ReportArguments& arguments, const ReportDiffSide& base,
                                                    const ReportDiffSide& next)
{
    std::vector<ReportOutput> outputs;
    if (!arguments.html.empty() || (arguments.csv_folder.empty() && arguments.json.empty())) {
        std::string beside = Report_DefaultPage(arguments.log);
        outputs.push_back({arguments.html.empty() ? beside.substr(0, beside.size() - 5) + "-diff.html" : arguments.html,
                           ReportDiff_Page(base, next)});
    }
    if (!arguments.json.empty())
        outputs.push_back({arguments.json, ReportDiff_Json(base, next)});
    if (!arguments.csv_folder.empty())
        for (const ReportTablesTable& table : ReportDiff_Tables(base, next))
            if (table.present)
                outputs.push_back({Report_InFolder(arguments.csv_folder, std::string(table.key) + ".csv"),
                                   ReportCsv_Table(table)});
    return outputs;
}

static int Report_Diff(const ReportArguments& arguments)
{
    ReportSide base, next;
    if (!Report_ReadSide(arguments, arguments.base, &base) || !Report_ReadSide(arguments, arguments.log, &next))
        return 1;
    ReportDiffSide base_side = {arguments.base, &base.run, base.index, &base.stacks};
    ReportDiffSide next_side = {arguments.log, &next.run, next.index, &next.stacks};
    std::string why;
    if (!ReportDiff_SameModules(base_side, next_side, &why)) {
        Report_Message(why);
        return 1;
    }
    std::vector<ReportOutput> outputs = Report_DiffOutputs(arguments, base_side, next_side);
    if (!Report_CheckPlaces({{arguments.base, " is the base log itself"}, {arguments.log, " is the log itself"},
                             {base.stacks.path, " is a stacks file itself"},
                             {next.stacks.path, " is a stacks file itself"}},
                            outputs) ||
        !Report_Write(arguments, outputs))
        return 1;
    Report_Wrote(outputs, "report " + std::to_string(base.index + 1) + " of the base, report " +
                              std::to_string(next.index + 1) + " of the new run");
    return 0;
}

int main(int argc, char** argv)
{
    if (Report_AsksForHelp(argc, argv)) {
        fputs(REPORT_USAGE, stdout);
        return 0;
    }
    ReportArguments arguments;
    if (!Report_Arguments(argc, argv, &arguments)) {
        fputs(REPORT_USAGE, stderr);
        return 2;
    }
    return arguments.base.empty() ? Report_One(arguments) : Report_Diff(arguments);
}
