// Fuzz target: the report program's log and stacks readers, and its page, JSON document and CSV
// files of what they read. The input is a log, then optionally a line "=====stacks=====" and a
// stacks.txt. The JSON must parse, every CSV record must have its heading's fields, and no text
// of the log may open a tag on the page.
#include <stdint.h>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "tools/report/report_csv.h"
#include "tools/report/report_html.h"
#include "tools/report/report_json.h"
#include "tools/report/report_log.h"
#include "tools/report/report_stacks.h"

static const char REPORTFUZZ_STACKS_MARK[] = "\n=====stacks=====\n";

static void ReportFuzz_Stacks(const std::string& text, const ReportLogRun& run, ReportStacksSource* stacks)
{
    stacks->report_index = run.reports.size() - 1;
    std::string error;
    if (!ReportStacks_Read(text.data(), text.size(), &stacks->file, &error))
        return;
    std::string why;
    stacks->read = ReportStacks_Belong(stacks->file, run.reports[stacks->report_index], &why);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t mark = input.find(REPORTFUZZ_STACKS_MARK);
    std::string log = input.substr(0, mark);
    ReportLogRun run;
    if (!ReportLog_Read(log.data(), log.size(), &run) || run.reports.empty())
        return 0;
    ReportStacksSource stacks;
    if (mark != std::string::npos)
        ReportFuzz_Stacks(input.substr(mark + sizeof REPORTFUZZ_STACKS_MARK - 1), run, &stacks);
    const size_t index = run.reports.size() - 1;
    if (!FuzzChecks_OnlyOwnTags(ReportHtml_Page(run, index, &stacks)))
        __builtin_trap();
    if (!FuzzChecks_IsJson(ReportJson_Document(run, index, &stacks)))
        __builtin_trap();
    for (const ReportCsvFile& file : ReportCsv_Files(run.reports[index], &stacks))
        if (FuzzChecks_CsvFields(file.content) < 1)
            __builtin_trap();
    return 0;
}
