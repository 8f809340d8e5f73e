// Corpora of hostile inputs run case by case in child copies of the test program, with the ending
// of every case judged against what it announced.
#include "tests/reliability/inputs/rel_batch.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <atomic>
#include <thread>

#include "tests/support/qb_probe.h"
#include "tests/support/qb_run.h"

// The fatal text's buffer holds 2048 characters with the terminator.
static const size_t RELBATCH_FATAL_MAX = 2047;
// Safety nets only: a child of the long corpora may run for many minutes.
static const DWORD RELBATCH_QUICK_TIMEOUT_MS = 600000;
static const DWORD RELBATCH_LONG_TIMEOUT_MS = 3000000;
// A child is given a share of the cases; one that ends early hands the rest of its share to the
// next one. Shares small enough keep every thread busy, large enough to spare child starts.
static const int RELBATCH_SHARES_PER_THREAD = 4;
static const int RELBATCH_SHARE_MIN = 20;
static const char RELBATCH_BIN_VARIABLE[] = "QB_REL_BIN_DIR";
// Children at a time. Under Wine in the virtual display a message box returns about two seconds
// after its button is pressed, a wait that the boxes of several children spend side by side; the
// quick sample leaves room for the rest of the test run.
static const int RELBATCH_QUICK_THREADS = 4;
static const int RELBATCH_LONG_THREADS = 12;

bool RelBatch_IsLong()
{
    static const bool is_long = strstr(GetCommandLineA(), " --long") != nullptr;
    return is_long;
}

// Child copies run from a folder of their own: the build's folder reaches them through the
// environment, which they inherit.
const std::string& RelBatch_BinDir()
{
    static const std::string dir = [] {
        char found[MAX_PATH];
        DWORD length = GetEnvironmentVariableA(RELBATCH_BIN_VARIABLE, found, MAX_PATH);
        if (length > 0 && length < MAX_PATH)
            return std::string(found);
        std::string own = QbRun_BinDir();
        SetEnvironmentVariableA(RELBATCH_BIN_VARIABLE, own.c_str());
        return own;
    }();
    return dir;
}

std::string RelBatch_FatalText(const std::string& message)
{
    return ("\nError: " + message).substr(0, RELBATCH_FATAL_MAX);
}

// One field of a protocol line: tabs, line ends, zero bytes and backslashes are escaped.
static std::string RelBatch_Escape(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\0': escaped += "\\0"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

static std::string RelBatch_Unescape(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        char c = text[++i];
        plain += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c == '0' ? '\0' : c;
    }
    return plain;
}

// ---- in the child

// Unbuffered, so that every line has left the child before the case that may end it runs.
static void RelBatch_WriteLine(const std::string& line)
{
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), (DWORD)text.size(), &written, NULL);
}

static LONG WINAPI RelBatch_Crash(EXCEPTION_POINTERS* exception)
{
    char line[96];
    snprintf(line, sizeof line, "crash\texception %08lx at %p", exception->ExceptionRecord->ExceptionCode,
             exception->ExceptionRecord->ExceptionAddress);
    RelBatch_WriteLine(line);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool RelBatch_ChildStart(const char* argument, RelBatchRange* range)
{
    // A crash ends the child at once with its code, without a dialog that would wait for a user.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(RelBatch_Crash);
    char mode[16];
    if (sscanf(argument, "%15s %d %d", mode, &range->first, &range->end) != 3)
        return false;
    range->is_long = strcmp(mode, "long") == 0;
    return true;
}

void RelBatch_Case(int index, RelEnding ending, const std::string& fatal_text, const std::string& description)
{
    RelBatch_WriteLine("case\t" + std::to_string(index) + "\t" + std::to_string((int)ending) + "\t" +
                       RelBatch_Escape(fatal_text) + "\t" + RelBatch_Escape(description));
}

void RelBatch_Fail(int index, const std::string& message)
{
    RelBatch_WriteLine("fail\t" + std::to_string(index) + "\t" + RelBatch_Escape(message));
}

void RelBatch_FailEach(int index, const std::vector<std::string>& checks)
{
    for (const std::string& check : checks)
        if (!check.empty())
            RelBatch_Fail(index, check);
}

void RelBatch_ChildDone()
{
    RelBatch_WriteLine("done");
}

// ---- in the parent

struct RelBatchResult {
    int cases_run = 0;    // cases that returned
    int cases_ended = 0;  // cases that ended their child
    std::vector<std::string> failures;
};

struct RelBatchCase {
    int index;
    RelEnding ending;
    std::string fatal_text;
    std::string description;
};

struct RelBatchChild {
    std::vector<RelBatchCase> cases;  // announced, in order
    std::vector<std::pair<int, std::string>> fails;
    std::string crash;
    bool done = false;
};

static std::vector<std::string> RelBatch_Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(RelBatch_Unescape(line.substr(start, tab - start)));
        start = tab + 1;
    }
    fields.push_back(RelBatch_Unescape(line.substr(start)));
    return fields;
}

// Lines of other writers (the fatal error copies its text to the output) are passed over.
static RelBatchChild RelBatch_ParseOutput(const std::string& output)
{
    RelBatchChild child;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? output.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> f = RelBatch_Fields(line);
        if (f[0] == "case" && f.size() == 5)
            child.cases.push_back({atoi(f[1].c_str()), (RelEnding)atoi(f[2].c_str()), f[3], f[4]});
        else if (f[0] == "fail" && f.size() == 3)
            child.fails.push_back({atoi(f[1].c_str()), f[2]});
        else if (f[0] == "crash" && f.size() == 2)
            child.crash = f[1];
        else if (f[0] == "done")
            child.done = true;
    }
    return child;
}

static std::string RelBatch_Name(const RelBatchCase& c)
{
    return "seed " + std::to_string(REL_SEED) + ", case " + std::to_string(c.index) + " (" + c.description + ")";
}

static std::string RelBatch_Boxes(const QbProbeResult& result)
{
    std::string texts;
    for (const QbMessageBox& box : result.boxes)
        texts += " \"" + RelBatch_Escape(box.text) + "\"";
    return "exit code " + std::to_string(result.exit_code) + ", " + std::to_string(result.boxes.size()) +
           " box(es)" + texts;
}

// Empty when the child ended inside case c as c announced.
static std::string RelBatch_JudgeEnding(const RelBatchCase& c, const RelBatchChild& child,
                                        const QbProbeResult& result, RelBatchDocumented documented)
{
    if (!child.crash.empty())
        return "crashed: " + child.crash;
    if (result.timed_out)
        return "did not end in time";
    if (c.ending == REL_ENDING_RUN)
        return "ended the program: " + RelBatch_Boxes(result);
    if (result.exit_code != 1 || result.boxes.size() != 1)
        return "ended with " + RelBatch_Boxes(result);
    const std::string& text = result.boxes[0].text;
    if (c.ending == REL_ENDING_FATAL && text != c.fatal_text)
        return "showed \"" + RelBatch_Escape(text) + "\" instead of \"" + RelBatch_Escape(c.fatal_text) + "\"";
    if (c.ending == REL_ENDING_RUN_OR_FATAL && !(documented && documented(text)))
        return "showed a message that is none of the documented ones: \"" + RelBatch_Escape(text) + "\"";
    return "";
}

static void RelBatch_TakeChild(const RelBatchChild& child, bool ended, RelBatchResult* result)
{
    for (size_t i = 0; i < child.cases.size(); i++) {
        const RelBatchCase& c = child.cases[i];
        if (ended && i + 1 == child.cases.size())
            break;
        result->cases_run++;
        if (c.ending == REL_ENDING_FATAL)
            result->failures.push_back(RelBatch_Name(c) + ": returned instead of showing \"" +
                                       RelBatch_Escape(c.fatal_text) + "\"");
    }
    for (const auto& fail : child.fails) {
        for (const RelBatchCase& c : child.cases)
            if (c.index == fail.first)
                result->failures.push_back(RelBatch_Name(c) + ": " + fail.second);
    }
}

static void RelBatch_RunShare(const std::string& probe, int first, int end, RelBatchDocumented documented,
                              RelBatchResult* result)
{
    const char* mode = RelBatch_IsLong() ? "long" : "quick";
    DWORD timeout = RelBatch_IsLong() ? RELBATCH_LONG_TIMEOUT_MS : RELBATCH_QUICK_TIMEOUT_MS;
    for (int next = first; next < end;) {
        std::string range = std::string(mode) + " " + std::to_string(next) + " " + std::to_string(end);
        QbProbeResult run = QbProbe_Run(probe, range, {}, timeout);
        RelBatchChild child = RelBatch_ParseOutput(run.std_out);
        bool finished = child.done && run.exit_code == 0 && child.crash.empty();
        RelBatch_TakeChild(child, !finished, result);
        if (finished)
            return;
        if (child.cases.empty()) {
            result->failures.push_back("the child for cases " + range + " ran none: " + RelBatch_Boxes(run));
            return;
        }
        const RelBatchCase& last = child.cases.back();
        std::string judged = RelBatch_JudgeEnding(last, child, run, documented);
        if (!judged.empty())
            result->failures.push_back(RelBatch_Name(last) + ": " + judged);
        result->cases_ended++;
        next = last.index + 1;
    }
}

static RelBatchResult RelBatch_Run(const std::string& probe, int cases_num, int threads, RelBatchDocumented documented)
{
    const int share = std::max(RELBATCH_SHARE_MIN, cases_num / (threads * RELBATCH_SHARES_PER_THREAD) + 1);
    std::atomic<int> next_share(0);
    std::vector<RelBatchResult> results(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&, t] {
            for (int first; (first = next_share.fetch_add(share)) < cases_num;)
                RelBatch_RunShare(probe, first, std::min(first + share, cases_num), documented, &results[t]);
        });
    }
    RelBatchResult total;
    for (int t = 0; t < threads; t++) {
        workers[t].join();
        total.cases_run += results[t].cases_run;
        total.cases_ended += results[t].cases_ended;
        total.failures.insert(total.failures.end(), results[t].failures.begin(), results[t].failures.end());
    }
    return total;
}

void RelBatch_Check(const std::string& probe, int cases_num, const char* what, RelBatchDocumented documented)
{
    RelBatch_BinDir();
    const int threads = RelBatch_IsLong() ? RELBATCH_LONG_THREADS : RELBATCH_QUICK_THREADS;
    RelBatchResult result = RelBatch_Run(probe, cases_num, threads, documented);
    for (const std::string& failure : result.failures)
        ADD_FAILURE() << failure;
    EXPECT_EQ(cases_num, result.cases_run + result.cases_ended) << "cases that no child reached";
    printf("%s: %d returned, %d ended the program.\n", what, result.cases_run, result.cases_ended);
}
