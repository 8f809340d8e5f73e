// The threads of a run (report_threads.h).
#include "tools/report/report_threads.h"

#include <stdlib.h>
#include <algorithm>
#include <map>

#include "tools/report/report_figures.h"

bool ReportThreads_Frame(const std::string& name, ReportThreadsThread* thread)
{
    static const char HEAD[] = "[thread ", ID[] = ", id ", START[] = ", started at ";
    if (name.compare(0, sizeof HEAD - 1, HEAD) != 0 || name.back() != ']')
        return false;
    size_t id = name.find(ID), start = name.find(START);
    if (id == std::string::npos || start == std::string::npos || start < id)
        return false;
    std::string number = name.substr(sizeof HEAD - 1, id - (sizeof HEAD - 1));
    char* end = nullptr;
    unsigned long value = strtoul(number.c_str(), &end, 10);
    if (number.empty() || *end || value == 0 || value > 0xFFFFFFFFul)
        return false;
    thread->number = (uint32_t)value;
    thread->id = name.substr(id + sizeof ID - 1, start - id - (sizeof ID - 1));
    thread->start = name.substr(start + sizeof START - 1, name.size() - 1 - start - (sizeof START - 1));
    thread->samples = 0;
    return true;
}

std::vector<ReportThreadsThread> ReportThreads_OfStacks(const ReportStacksFile& file)
{
    std::map<uint32_t, ReportThreadsThread> threads;  // by their frame's name
    for (const ReportStacksStack& stack : file.stacks) {
        uint32_t name = file.frames[stack.first];
        auto found = threads.find(name);
        if (found == threads.end()) {
            ReportThreadsThread thread;
            if (!ReportThreads_Frame(file.names[name], &thread))
                continue;
            thread.name = name;
            found = threads.emplace(name, thread).first;
        }
        found->second.samples += stack.count;
    }
    std::vector<ReportThreadsThread> list;
    for (auto& [name, thread] : threads)
        list.push_back(thread);
    std::sort(list.begin(), list.end(),
              [](const ReportThreadsThread& a, const ReportThreadsThread& b) { return a.number < b.number; });
    return list;
}

ReportTablesTable ReportThreads_Table(const ReportStacksFile& file, const std::vector<ReportThreadsThread>& threads)
{
    ReportTablesTable table = {"threads", "Threads", true, threads.empty(),
                               {{"thread", "Thread", REPORTTABLES_NUMBER}, {"id", "Id", REPORTTABLES_TEXT},
                                {"start", "Started at", REPORTTABLES_TEXT}, {"samples", "Samples", REPORTTABLES_NUMBER},
                                {"percent_of_samples", "% of samples", REPORTTABLES_PERCENT}},
                               {}, "thread"};
    for (const ReportThreadsThread& thread : threads)
        table.rows.push_back({{std::to_string(thread.number), thread.number},
                              {thread.id, 0},
                              {ReportFigures_Utf8(thread.start), 0},
                              {ReportFigures_Decimal(thread.samples), thread.samples},
                              {ReportFigures_Percent(thread.samples, (int64_t)file.Total()), thread.samples}});
    return table;
}

size_t ReportThreads_Ran(const ReportLogRun& run, size_t report_index)
{
    size_t end = run.reports[report_index].last_line;
    return (size_t)std::count_if(run.thread_start_lines.begin(), run.thread_start_lines.end(),
                                 [&](size_t line) { return line < end; });
}
