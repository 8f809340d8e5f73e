// The self and inclusive samples of the stacks' functions, and their callers and callees (report_calls.h).
#include "tools/report/report_calls.h"

#include <algorithm>
#include <unordered_map>

#include "tools/report/report_threads.h"

// The stack that counted a function or a pair last: a recurring one is counted once a stack.
static const size_t REPORTCALLS_NONE = (size_t)-1;

// The standard hash of a 64-bit key is the key itself cut to size_t, which is 32 bits here: it
// would keep only the callee. Both halves are mixed in (the final mix of MurmurHash3).
struct ReportCallsPairHash {
    size_t operator()(uint64_t key) const
    {
        key ^= key >> 33;
        key *= 0xFF51AFD7ED558CCDull;
        key ^= key >> 33;
        return (size_t)key;
    }
};

// The pairs of neighbouring frames, each with the last stack that counted it.
class CReportCallsPairs {
public:
    void Count(uint32_t caller, uint32_t callee, size_t stack, uint64_t count)
    {
        uint64_t key = (uint64_t)caller << 32 | callee;
        auto found = index.try_emplace(key, pairs.size());
        if (found.second) {
            pairs.push_back({caller, callee, 0});
            counted_in.push_back(REPORTCALLS_NONE);
        }
        size_t at = found.first->second;
        if (counted_in[at] == stack)
            return;
        counted_in[at] = stack;
        pairs[at].samples += count;
    }
    std::vector<ReportCallsPair> pairs;

private:
    std::unordered_map<uint64_t, size_t, ReportCallsPairHash> index;
    std::vector<size_t> counted_in;
};

static void ReportCalls_Sort(const ReportStacksFile& file, ReportCalls* calls)
{
    const std::vector<std::string>& names = file.names;
    std::sort(calls->functions.begin(), calls->functions.end(),
              [&](const ReportCallsFunction& a, const ReportCallsFunction& b) {
                  if (a.inclusive != b.inclusive)
                      return a.inclusive > b.inclusive;
                  if (a.self != b.self)
                      return a.self > b.self;
                  return names[a.name] < names[b.name];
              });
    std::sort(calls->pairs.begin(), calls->pairs.end(), [&](const ReportCallsPair& a, const ReportCallsPair& b) {
        if (a.samples != b.samples)
            return a.samples > b.samples;
        if (a.caller != b.caller)
            return names[a.caller] < names[b.caller];
        return names[a.callee] < names[b.callee];
    });
}

// A thread's frame, which opens the stacks of its thread, is no function: it calls none and is
// called by none, so that the outermost function of a stack has no caller, as in the report.
static std::vector<bool> ReportCalls_ThreadFrames(const ReportStacksFile& file)
{
    std::vector<bool> threads(file.names.size(), false);
    ReportThreadsThread thread;
    for (size_t name = 0; name < file.names.size(); name++)
        threads[name] = ReportThreads_Frame(file.names[name], &thread);
    return threads;
}

ReportCalls ReportCalls_Make(const ReportStacksFile& file)
{
    ReportCalls calls;
    std::vector<bool> threads = ReportCalls_ThreadFrames(file);
    std::vector<size_t> counted_in(file.names.size(), REPORTCALLS_NONE);
    CReportCallsPairs pairs;
    std::vector<ReportCallsFunction> functions;
    for (uint32_t name = 0; name < file.names.size(); name++)
        functions.push_back({name, 0, 0});
    for (size_t s = 0; s < file.stacks.size(); s++) {
        const ReportStacksStack& stack = file.stacks[s];
        const uint32_t* frames = &file.frames[stack.first];
        functions[frames[stack.frames_num - 1]].self += stack.count;
        for (uint32_t i = threads[frames[0]] ? 1 : 0; i < stack.frames_num; i++) {
            if (counted_in[frames[i]] != s)
                functions[frames[i]].inclusive += stack.count;
            counted_in[frames[i]] = s;
            if (i > 0 && !threads[frames[i - 1]])
                pairs.Count(frames[i - 1], frames[i], s, stack.count);
        }
    }
    for (const ReportCallsFunction& function : functions)
        if (!threads[function.name])
            calls.functions.push_back(function);
    calls.pairs = std::move(pairs.pairs);
    ReportCalls_Sort(file, &calls);
    return calls;
}
