// Reading a log.txt as quellbrook.exe writes it: the run's own lines (its folder, command line and
// target), the modules its debug events announce, and every results report with its totals, its
// four lists and the callers of its functions, checked line by line against the shape the
// profiler writes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include <string_view>
#include <vector>

struct ReportLogModule {
    std::string name;
    uint64_t hits;
};

// The source line the profiler gives (with its switch debug_info) behind a point, a block's or a
// function's most dragging point; an empty file where the log gives none.
struct ReportLogSource {
    std::string file;
    uint32_t line = 0;
};

struct ReportLogPoint {
    uint32_t index;
    uint32_t count;
    std::string module;
    uint32_t address;  // an offset from the module's image base
    ReportLogSource source;
};

struct ReportLogBlock {
    uint32_t index;
    std::string module;
    uint32_t begin;
    uint32_t end;  // inclusive
    uint64_t hits;
    uint32_t top;
    uint32_t top_count;
    ReportLogSource source;  // of the top point
};

struct ReportLogFunction {
    uint32_t index;
    std::string module;
    std::string name;
    std::string type;  // "(C)", "(C++)" or "(?)"
    std::string object;  // "<exports>" for a name from a DLL's export table
    uint32_t offset;  // of the function, from the image base
    uint64_t hits;
    uint32_t top;  // from the function's start
    uint32_t top_count;
    ReportLogSource source;  // of the top point
};

// What a line of the callers section names as the caller of a function.
enum ReportLogCallerKind {
    REPORTLOG_CALLER_FUNCTION,  // the start of a known function: module, name, type, object, offset
    REPORTLOG_CALLER_ADDRESS,   // a return address in a module where no function is known: module, offset
    REPORTLOG_CALLER_OUTSIDE,   // an address outside of every module: offset holds the address
    REPORTLOG_CALLER_NONE,      // the stack ended at the function
    REPORTLOG_CALLER_OTHERS,    // the callers beyond the shown ones, summed
    REPORTLOG_CALLER_UNFOLLOWED,  // the function's samples whose chain was not followed: no caller found
};

struct ReportLogCaller {
    ReportLogCallerKind kind;
    uint32_t index;  // its place in the function's list, for the three kinds that are numbered
    std::string module;
    std::string name;
    std::string type;
    std::string object;
    uint32_t offset;
    uint64_t count;  // samples whose stack had it as the function's caller
};

// One function of the callers section: its line as in the functions list (without its most
// dragging point), then its callers.
struct ReportLogCallersOf {
    ReportLogFunction function;
    std::vector<ReportLogCaller> callers;
};

// "Callers of the most dragging functions :", which the profiler writes with the switch callers.
struct ReportLogCallers {
    bool present = false;
    std::vector<ReportLogCallersOf> functions;
    int64_t reached_base = 0;  // stacks followed to the thread's first frame
    int64_t samples = 0;       // every stack taken, those a full table dropped included
};

// The object text of the functions that are named from a DLL's export table instead of a map.
extern const char REPORTLOG_EXPORTS_OBJECT[];

// One list of a report: whether its heading was there at all, whether it said it had nothing to
// show, and whether it ended with its "- No more ... -" line.
template <typename Entry>
struct ReportLogList {
    bool present = false;
    bool nothing = false;
    bool no_more = false;
    std::vector<Entry> entries;
};

// One results report, from its "Writing results." to its "End of results.".
struct ReportLogResults {
    size_t first_line = 0;  // the line number (from 1) of "Writing results."
    size_t last_line = 0;   // the line number of "End of results."
    bool all_threads_notice = false;
    int64_t hits_inside = 0;
    int64_t hits_outside = 0;
    int64_t total_hits = 0;
    int32_t registering_time_ms = 0;
    // The reads of threads, from the profilers that log them: taken, in how many ticks, late (each
    // stood for more than one sampling interval, its weight), and the intervals those late ones
    // stood for. With them, the hits and the total are weighted counts of sampling intervals.
    bool has_reads = false;
    int64_t reads_taken = 0;
    int64_t ticks_taken = 0;
    int64_t reads_late = 0;
    int64_t reads_late_intervals = 0;
    // The sampling fell below the share of the asked rate that the profiler warns at: the ticks
    // asked for by the registering time, and the share of them taken.
    bool rate_low = false;
    int64_t ticks_asked = 0;
    double rate_share = 0;
    double average_sleep_ms = 0;
    double sleep_time_setting = 0;  // seconds
    ReportLogList<ReportLogModule> modules;
    ReportLogList<ReportLogPoint> points;
    ReportLogList<ReportLogBlock> blocks;
    ReportLogList<ReportLogFunction> functions;
    ReportLogCallers callers;
    // Lines of the report that belong to none of its lists, kept as they stand: notices between
    // the lists, and sections behind the functions that this reader does not know.
    std::vector<std::string> other_lines;
};

// A module as its debug event announced it: the file name line and the image line after it.
struct ReportLogImage {
    std::string path;         // as logged, e.g. "\??\Z:\tmp\qb1\app.exe"
    std::string module_name;  // the file name without folder and extension
    uint32_t base;
    uint32_t size;
};

// Everything read from one log. The texts are empty when their line is not in the log.
struct ReportLogRun {
    bool has_log_start = false;  // the log begins as every log does, with its current directory
    std::string current_directory;
    std::string command_line;         // the profiler's, as it received it
    std::string target;               // the target's executable path
    std::string target_command_line;  // the target's own, with its arguments
    std::string target_working_directory;
    // The target's exit code, when it ended during the run ("----- The target exited with exit
    // code ..."), and why the run took no sample, when it took none ("----- No samples :  ...").
    bool target_exited = false;
    uint32_t target_exit_code = 0;
    std::string no_samples;
    std::vector<ReportLogImage> images;
    // The line numbers of the debug events that started a thread of the target: the process's
    // creation for its main thread, then each thread's creation.
    std::vector<size_t> thread_start_lines;
    std::vector<ReportLogResults> reports;  // the whole reports, in order
    // The first report that breaks the report's shape: no later report is read. `cut_off` tells a
    // report that the log ends in (the profiler stopped while writing it) from a damaged one.
    bool broken = false;
    bool cut_off = false;
    size_t broken_first_line = 0;
    std::string error;  // "line N: expected ..." or "line N: not an entry of ..."
    size_t line_count = 0;  // of the whole log
};

// The lines of a text, LF or CR LF ended (the last one may have no end), read in order without
// copying them; a UTF-8 byte order mark before the first is passed over. Past the end every line
// reads as an empty one. The log's reader and the stacks' reader take their lines from it.
class CReportLogLines {
public:
    CReportLogLines(const char* text, size_t size) : text(text), size(size)
    {
        static const char BOM[] = "\xEF\xBB\xBF";
        if (size >= 3 && memcmp(text, BOM, 3) == 0)
            at = 3;
        Advance();
    }
    bool AtEnd() const { return !has_line; }
    std::string_view Peek() const { return line; }
    std::string_view Take()
    {
        std::string_view taken = line;
        Advance();
        return taken;
    }
    size_t Number() const { return number; }  // of the lines taken so far

private:
    void Advance()
    {
        if (has_line)
            number++;
        has_line = at < size;
        line = std::string_view();
        if (!has_line)
            return;
        const char* start = text + at;
        const char* end = static_cast<const char*>(memchr(start, '\n', size - at));
        size_t length = end ? (size_t)(end - start) : size - at;
        at += end ? length + 1 : length;
        if (length > 0 && start[length - 1] == '\r')
            length--;
        line = std::string_view(start, length);
    }
    const char* text;
    size_t size;
    size_t at = 0;
    bool has_line = false;
    std::string_view line;
    size_t number = 0;
};

// Reads the whole log text (LF or CR LF lines, an optional UTF-8 byte order mark). False when a
// report breaks its shape; the run then holds the reports before it and the error.
bool ReportLog_Read(const char* text, size_t size, ReportLogRun* run);
