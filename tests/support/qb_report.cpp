// The tests' view of a log, read by the report program's log reader.
#include "tests/support/qb_report.h"

bool QbReport_Parse(const std::string& log, std::vector<QbReport>* reports, std::string* error)
{
    ReportLogRun run;
    bool whole = ReportLog_Read(log.data(), log.size(), &run);
    reports->insert(reports->end(), run.reports.begin(), run.reports.end());
    if (!whole)
        *error = run.error;
    return whole;
}

std::vector<QbLogImage> QbReport_ParseImages(const std::string& log)
{
    ReportLogRun run;
    ReportLog_Read(log.data(), log.size(), &run);
    return run.images;
}

bool QbReport_ParseStacks(const std::string& text, QbStacks* stacks, std::string* error)
{
    return ReportStacks_Read(text.data(), text.size(), stacks, error);
}

std::vector<std::string> QbReport_StackFrames(const QbStacks& stacks, const ReportStacksStack& stack)
{
    std::vector<std::string> frames;
    for (uint32_t i = 0; i < stack.frames_num; i++)
        frames.push_back(stacks.names[stacks.frames[stack.first + i]]);
    return frames;
}
