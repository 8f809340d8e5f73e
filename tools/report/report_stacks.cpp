// Reading stacks.txt, and whether it belongs to a report (report_stacks.h).
#include "tools/report/report_stacks.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "sampling/stacks.h"
#include "sampling/unwind.h"

// The message of a stack deeper than any chain the unwinder gives names its bound.
static_assert(UNWIND_FRAMES_MAX == 256, "the message of a deep stack gives the unwinder's bound");

static const char REPORTSTACKS_DROPPED[] = "[dropped]";
// The digits of the largest signed 64-bit number.
static const size_t REPORTSTACKS_DIGITS_MAX = 19;

// The count behind a line's last blank: decimal digits only, at least 1, at most INT64_MAX.
static bool ReportStacks_Count(std::string_view digits, uint64_t* count)
{
    if (digits.empty() || digits.size() > REPORTSTACKS_DIGITS_MAX)
        return false;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (uint64_t)(c - '0');
    }
    *count = value;
    return value >= 1 && value <= (uint64_t)INT64_MAX;
}

// The profiler makes every control character of a name a "?", and every name holds the "!"
// between its module and its function or offset.
static const char* ReportStacks_FrameFault(std::string_view frame)
{
    if (frame.empty())
        return "an empty frame";
    for (char c : frame)
        if ((unsigned char)c < 0x20)
            return "a control character in a frame";
    size_t bang = frame.find('!');
    return bang == std::string_view::npos || bang + 1 == frame.size() ? "a frame that is no module!function" : nullptr;
}

// Frame names interned as they come, so that a stack is a run of indices.
class CReportStacksReader {
public:
    explicit CReportStacksReader(ReportStacksFile* file) : file(file) {}
    // One line; the fault, or null when it was read.
    const char* Line(std::string_view line)
    {
        size_t blank = line.rfind(' ');
        uint64_t count = 0;
        if (blank == std::string_view::npos)
            return "no blank before a count";
        if (!ReportStacks_Count(line.substr(blank + 1), &count))
            return "no count of 1 to 9223372036854775807 behind the last blank";
        if (count > (uint64_t)INT64_MAX - file->Total())
            return "the counts add up to more than 9223372036854775807";
        std::string_view frames = line.substr(0, blank);
        if (frames == REPORTSTACKS_DROPPED)
            return Dropped(count);
        return Stack(frames, count);
    }

private:
    const char* Dropped(uint64_t count)
    {
        if (dropped_seen)
            return "a second \"[dropped]\" line";
        dropped_seen = true;
        file->dropped = count;
        return nullptr;
    }
    // No more stacks and frames than the profiler keeps: a file that holds more is not its, and
    // they bound what the report program holds of the file and draws of it.
    const char* Stack(std::string_view frames, uint64_t count)
    {
        if (file->stacks.size() == (size_t)STACKS_MAX)
            return "more stacks than the profiler keeps (65536)";
        ReportStacksStack stack = {(uint32_t)file->frames.size(), 0, count};
        for (size_t begin = 0; begin <= frames.size(); stack.frames_num++) {
            if (stack.frames_num == (uint32_t)UNWIND_FRAMES_MAX)
                return "a stack of more frames than the profiler follows (256)";
            size_t end = std::min(frames.find(';', begin), frames.size());
            std::string_view frame = frames.substr(begin, end - begin);
            if (const char* fault = ReportStacks_FrameFault(frame))
                return fault;
            if (file->frames.size() == (size_t)STACKS_FRAMES_MAX)
                return "more frames than the profiler keeps (1048576 in all)";
            file->frames.push_back(Intern(frame));
            begin = end + 1;
        }
        file->stacks.push_back(stack);
        file->samples += count;
        return nullptr;
    }
    uint32_t Intern(std::string_view name)
    {
        auto found = index.try_emplace(std::string(name), (uint32_t)file->names.size());
        if (found.second)
            file->names.emplace_back(name);
        return found.first->second;
    }
    ReportStacksFile* file;
    std::unordered_map<std::string, uint32_t> index;
    bool dropped_seen = false;
};

bool ReportStacks_Read(const char* text, size_t size, ReportStacksFile* file, std::string* error)
{
    *file = ReportStacksFile();
    CReportStacksReader reader(file);
    CReportLogLines lines(text, size);
    while (!lines.AtEnd()) {
        std::string_view line = lines.Take();
        if (const char* fault = line.empty() ? "an empty line" : reader.Line(line)) {
            *error = "line " + std::to_string(lines.Number()) + ": " + fault;
            return false;
        }
    }
    return true;
}

// The frame name the profiler writes for a function of the report: "module!name", cut to the
// names' capacity, with the characters that would break a line or a stack made harmless.
static std::string ReportStacks_FrameName(const ReportLogFunction& function)
{
    std::string name = function.module + "!" + function.name;
    if (name.size() > (size_t)STACKS_NAME_MAX - 1)
        name.resize(STACKS_NAME_MAX - 1);
    for (char& c : name) {
        if (c == ';')
            c = ':';
        else if ((unsigned char)c < 0x20)
            c = '?';
    }
    return name;
}

// The samples at the top of a stack, per frame name.
static std::unordered_map<std::string_view, uint64_t> ReportStacks_TopCounts(const ReportStacksFile& file)
{
    std::unordered_map<std::string_view, uint64_t> counts;
    for (const ReportStacksStack& stack : file.stacks)
        counts[file.names[file.frames[stack.first + stack.frames_num - 1]]] += stack.count;
    return counts;
}

// A function whose name the stacks do not hold is passed over: a module without a map is named
// from its file in the stacks and may be unnamed in the report.
static bool ReportStacks_FunctionsFit(const ReportStacksFile& file, const ReportLogCallers& callers, std::string* why)
{
    std::unordered_map<std::string_view, uint64_t> tops = ReportStacks_TopCounts(file);
    for (const ReportLogCallersOf& of : callers.functions) {
        uint64_t samples = 0;
        for (const ReportLogCaller& caller : of.callers)
            samples += caller.count;
        std::string name = ReportStacks_FrameName(of.function);
        auto found = tops.find(name);
        if (found != tops.end() && found->second < samples) {
            *why = "they hold " + std::to_string(found->second) + " samples at the top of a stack for \"" + name +
                   "\", its callers section " + std::to_string(samples);
            return false;
        }
    }
    return true;
}

bool ReportStacks_Belong(const ReportStacksFile& file, const ReportLogResults& report, std::string* why)
{
    if (!report.callers.present) {
        *why = "the report has no callers section, so its run was not made with -callers 1";
        return false;
    }
    if ((int64_t)file.Total() != report.callers.samples) {
        *why = "they hold " + std::to_string(file.Total()) + " samples, the report's callers section counts " +
               std::to_string(report.callers.samples) + " stacks";
        return false;
    }
    return ReportStacks_FunctionsFit(file, report.callers, why);
}
