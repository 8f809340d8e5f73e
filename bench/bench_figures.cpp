// bench_figures: the benchmark's figures from the folders of its runs, printed as a table (each
// figure a ratio against a baseline measured in the same run, beside its goal) and the details of
// where the time goes; and the last report of a log as it stands, for the demo. The reports are
// read through the report program's reader, the one reader of reports.
//
//   bench_figures figures WORK PAIRS SECONDS   WORK: the runs' folder, PAIRS and SECONDS: the
//                                             callers' runs of scripts/bench.sh
//   bench_figures report LOG                  the last whole report of LOG, without its CRs
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tools/report/report_log.h"

// ---- texts and numbers as the figures take them

static std::string Bench_ReadFile(const std::string& path)
{
    std::string content;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return content;
    char block[65536];
    size_t got = 0;
    while ((got = fread(block, 1, sizeof block, file)) > 0)
        content.append(block, got);
    fclose(file);
    return content;
}

static std::vector<std::string> Bench_Lines(const std::string& text)
{
    std::vector<std::string> lines;
    CReportLogLines reader(text.data(), text.size());
    while (!reader.AtEnd())
        lines.emplace_back(reader.Take());
    return lines;
}

static std::vector<std::string> Bench_Fields(const std::string& line)
{
    std::vector<std::string> fields;
    for (size_t at = line.find_first_not_of(" \t"); at != std::string::npos;
         at = line.find_first_not_of(" \t", at)) {
        size_t end = line.find_first_of(" \t", at);
        fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return fields;
}

static std::string Bench_Format(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

static std::string Bench_Format(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A number as a text reads: its leading digits, 0 when it has none.
static double Bench_Number(const std::string& text)
{
    return strtod(text.c_str(), nullptr);
}

// The "key value" lines of a run's values.txt or workload-shares.txt, the value as it was written.
typedef std::map<std::string, std::string> BenchValues;

static BenchValues Bench_Values(const std::string& path)
{
    BenchValues values;
    for (const std::string& line : Bench_Lines(Bench_ReadFile(path))) {
        std::vector<std::string> fields = Bench_Fields(line);
        if (fields.size() >= 2 && !values.count(fields[0]))
            values[fields[0]] = fields[1];
    }
    return values;
}

static std::string Bench_Value(const BenchValues& values, const char* key)
{
    auto found = values.find(key);
    return found == values.end() ? "" : found->second;
}

static double Bench_Number(const BenchValues& values, const char* key)
{
    return Bench_Number(Bench_Value(values, key));
}

// A number as the shell's printf rounds it to three places: from its text read as a long double,
// whose last digit can round otherwise than a double's.
static std::string Bench_ShellThreePlaces(const std::string& text)
{
    return Bench_Format("%.3Lf", strtold(text.c_str(), nullptr));
}

static std::string Bench_Ratio(const std::string& a, const std::string& b)
{
    return Bench_Format("%.4f", Bench_Number(b) > 0 ? Bench_Number(a) / Bench_Number(b) : 0);
}

static std::string Bench_Met(bool met)
{
    return met ? "met" : "not met";
}

static void Bench_Figure(const std::string& name, const std::string& measured, const std::string& baseline,
                         const std::string& ratio, const char* goal, const std::string& result)
{
    printf("%-38s %-22s %-22s %8s  %-14s %s\n", name.c_str(), measured.c_str(), baseline.c_str(),
           Bench_ShellThreePlaces(ratio).c_str(), goal, result.c_str());
}

// ---- what the runs' folders hold

struct BenchWork {
    std::string folder;
    int callers_pairs;
    std::string callers_seconds;
    std::vector<std::string> thread_counts;
    std::string Path(const std::string& name) const { return folder + "\\" + name; }
};

// The last whole report of a run's log.
static ReportLogResults Bench_LastReport(const std::string& log_path)
{
    std::string text = Bench_ReadFile(log_path);
    ReportLogRun run;
    ReportLog_Read(text.data(), text.size(), &run);
    return run.reports.empty() ? ReportLogResults() : run.reports.back();
}

// Where the hits are weighted, "Total hits" counts sampling intervals; the ticks are in the reads line.
static std::string Bench_PerSecond(const std::string& dir, int64_t ReportLogResults::*count)
{
    ReportLogResults report = Bench_LastReport(dir + "\\log.txt");
    double seconds = report.registering_time_ms / 1000.0;
    int64_t value = report.has_reads || count != &ReportLogResults::ticks_taken ? report.*count : report.total_hits;
    return Bench_Format("%.1f", seconds > 0 ? (double)value / seconds : 0);
}

static std::string Bench_TicksPerSecond(const std::string& dir)
{
    return Bench_PerSecond(dir, &ReportLogResults::ticks_taken);
}

static std::string Bench_RegisteringTime(const ReportLogResults& report)
{
    return Bench_Format("%d.%03d", report.registering_time_ms / 1000, report.registering_time_ms % 1000);
}

// Microseconds of the workload's work lost per sample: its rate against the twin's, over the rate
// of the samples.
static std::string Bench_LossPerSample(const std::string& sampled, const std::string& alone, const std::string& rate)
{
    double a = Bench_Number(alone), r = Bench_Number(rate);
    return Bench_Format("%.0f", a > 0 && r > 0 ? (1 - Bench_Number(sampled) / a) / r * 1e6 : 0);
}

// ---- 1 and 2: fidelity, accuracy beside gprof

static void Bench_FidelityFigure(const BenchWork& work, int interval)
{
    std::string rate = Bench_TicksPerSecond(work.Path("qb" + std::to_string(interval)));
    std::string asked = Bench_Format("%.1f", 1000.0 / interval);
    std::string ratio = Bench_Ratio(rate, asked);
    std::string name = "1. fidelity at " + std::to_string(interval) + " ms (ticks/s)";
    // The goal is set for 1 ms only.
    if (interval == 1)
        Bench_Figure(name, rate, asked + " asked", ratio, ">= 0.9", Bench_Met(Bench_Number(ratio) >= 0.9));
    else
        Bench_Figure(name, rate, asked + " asked", ratio, "-", "-");
}

// The workload's functions with their hits in the profiled run's last report.
static BenchValues Bench_FunctionHits(const std::string& dir)
{
    BenchValues hits;
    for (const ReportLogFunction& function : Bench_LastReport(dir + "\\log.txt").functions.entries) {
        bool workload = function.name.rfind("Workload_", 0) == 0 &&
                        function.name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 9) ==
                            std::string::npos;
        if (function.module == "workload" && workload)
            hits[function.name] = std::to_string(function.hits);
    }
    return hits;
}

// gprof's seconds of the workload's functions from its flat profile (gprof/flat.txt), and of every
// function as "total", written as awk's print writes a number.
static BenchValues Bench_GprofSeconds(const std::string& dir)
{
    BenchValues seconds;
    double total = 0;
    for (const std::string& line : Bench_Lines(Bench_ReadFile(dir + "\\flat.txt"))) {
        std::vector<std::string> fields = Bench_Fields(line);
        if (fields.size() < 4 || fields[0].find_first_not_of("0123456789.") != std::string::npos)
            continue;
        total += Bench_Number(fields[2]);
        if (fields.back().rfind("Workload_", 0) == 0)
            seconds[fields.back()] = fields[2];
    }
    seconds["total"] = Bench_Format("%.6g", total);
    return seconds;
}

// The largest difference in percentage points between a function's share by a profiler (in any
// unit) and the share the workload measured itself.
static std::string Bench_LargestError(const std::string& shares_path, const BenchValues& measured)
{
    double sum = 0;
    for (const auto& value : measured)
        if (value.first.rfind("Workload_", 0) == 0)
            sum += Bench_Number(value.second);
    double worst = 0;
    for (const auto& own : Bench_Values(shares_path)) {
        if (own.first.rfind("Workload_", 0) != 0)
            continue;
        double share = sum > 0 ? 100 * Bench_Number(Bench_Value(measured, own.first.c_str())) / sum : 0;
        worst = std::max(worst, share > Bench_Number(own.second) ? share - Bench_Number(own.second)
                                                                 : Bench_Number(own.second) - share);
    }
    return Bench_Format("%.2f", worst);
}

static void Bench_AccuracyFigures(const BenchWork& work)
{
    BenchValues gprof = Bench_GprofSeconds(work.Path("gprof"));
    std::string qb_error = Bench_LargestError(work.Path("qb1\\workload-shares.txt"), Bench_FunctionHits(work.Path("qb1")));
    std::string gprof_error = Bench_LargestError(work.Path("gprof\\workload-shares.txt"), gprof);
    bool error_met = Bench_Number(qb_error) <= 2 && Bench_Number(qb_error) < Bench_Number(gprof_error);
    std::string qb_rate = Bench_TicksPerSecond(work.Path("qb1"));
    // Each of gprof's samples counts as 0.01 seconds.
    double run = Bench_Number(Bench_Values(work.Path("gprof\\workload-shares.txt")), "run_seconds");
    std::string gprof_rate = Bench_Format("%.1f", run > 0 ? Bench_Number(gprof, "total") / 0.01 / run : 0);
    std::string samples_ratio = Bench_Ratio(qb_rate, gprof_rate);
    Bench_Figure("2. largest share error (points)", qb_error + " quellbrook", gprof_error + " gprof",
                 Bench_Ratio(qb_error, gprof_error), "<= 2, < gprof", Bench_Met(error_met));
    Bench_Figure("2. samples per second", qb_rate + " quellbrook", gprof_rate + " gprof", samples_ratio, ">= 5",
                 Bench_Met(Bench_Number(samples_ratio) >= 5));
}

// ---- 3: the cost to the target, the peer's way beside it

static std::string Bench_Rounds(const std::string& dir)
{
    return Bench_Value(Bench_Values(dir + "\\workload-shares.txt"), "rounds_per_second");
}

static void Bench_CostFigures(const BenchWork& work)
{
    std::string profiled = Bench_Rounds(work.Path("qb1")), alone = Bench_Rounds(work.Path("alone"));
    std::string suspended = Bench_Rounds(work.Path("peer"));
    std::string ratio = Bench_Ratio(profiled, alone);
    Bench_Figure("3. cost to the target (rounds/s)", profiled + " profiled", alone + " alone", ratio, ">= 0.97",
                 Bench_Met(Bench_Number(ratio) >= 0.97));
    Bench_Figure("3. cost of suspending (rounds/s)", suspended + " suspended", alone + " alone",
                 Bench_Ratio(suspended, alone), "-", "-");
    std::string ours = Bench_LossPerSample(profiled, alone, Bench_TicksPerSecond(work.Path("qb1")));
    std::string theirs = Bench_LossPerSample(
        suspended, alone, Bench_Value(Bench_Values(work.Path("peer\\values.txt")), "peer_samples_per_second"));
    Bench_Figure("3. loss per sample (us)", ours + " quellbrook", theirs + " suspending", Bench_Ratio(ours, theirs), "-",
                 "-");
}

// ---- 4 and 5: the report's cost and the counters' memory; 6: map loading

static std::string Bench_Milliseconds(const BenchValues& values, const std::string& key)
{
    return Bench_Format("%.1f", Bench_Number(values, key.c_str()) / 1000);
}

static void Bench_ReportFigures(const BenchWork& work)
{
    BenchValues values = Bench_Values(work.Path("report\\values.txt"));
    std::string report_ms = Bench_Milliseconds(values, "report_us"), pass_ms = Bench_Milliseconds(values, "plain_pass_us");
    std::string ratio = Bench_Ratio(report_ms, pass_ms);
    Bench_Figure("4. report cost (ms)", report_ms + " report", pass_ms + " plain pass", ratio, "<= 0.1",
                 Bench_Met(Bench_Number(ratio) <= 0.1));
    std::string naive = Bench_Format("%.0f", Bench_Number(values, "naive_counters_mb"));
    for (const char* when : {"hits", "clear"}) {
        std::string mb = Bench_Format("%.1f", Bench_Number(values, (std::string("counters_after_") + when + "_mb").c_str()));
        ratio = Bench_Ratio(mb, naive);
        std::string name = std::string("5. counter memory after ") + (strcmp(when, "clear") == 0 ? "Clear" : when) + " (MB)";
        Bench_Figure(name, mb + " working set", naive + " image x 4", ratio, "<= 0.1", Bench_Met(Bench_Number(ratio) <= 0.1));
    }
}

static void Bench_MapFigures(const BenchWork& work)
{
    BenchValues values = Bench_Values(work.Path("maps\\values.txt"));
    for (const char* functions : {"30000", "300000"}) {
        std::string key = std::string("maps_") + functions + "_";
        std::string load_ms = Bench_Milliseconds(values, key + "load_us");
        std::string pass_ms = Bench_Milliseconds(values, key + "plain_pass_us");
        std::string ratio = Bench_Ratio(load_ms, pass_ms);
        Bench_Figure(std::string("6. map load, ") + functions + " functions (ms)", load_ms + " load",
                     pass_ms + " plain pass", ratio, "<= 10", Bench_Met(Bench_Number(ratio) <= 10));
    }
}

// ---- 7: the callers' cost; 8: lz4

// One run of a way of the callers' pairs: its work against its twin's, and its ticks per second.
struct BenchCallersRun {
    std::string share;
    std::string rate;
};

static std::vector<BenchCallersRun> Bench_CallersRuns(const BenchWork& work, const char* way)
{
    std::vector<BenchCallersRun> runs;
    for (int pair = 1; pair <= work.callers_pairs; pair++) {
        std::string dir = work.Path(way + std::to_string(pair));
        std::string share = Bench_Ratio(Bench_Rounds(dir), Bench_Rounds(dir + "\\twin"));
        runs.push_back({Bench_ShellThreePlaces(share), Bench_TicksPerSecond(dir)});
    }
    return runs;
}

static std::string Bench_Mean(const std::vector<BenchCallersRun>& runs, std::string BenchCallersRun::*column)
{
    double sum = 0;
    for (const BenchCallersRun& run : runs)
        sum += Bench_Number(run.*column);
    return Bench_Format("%.4f", runs.empty() ? 0 : sum / runs.size());
}

// The share of its twin's work that the workload did with its callers against without them, and
// what each way lost per sample. There is no goal: the figure is the guide's.
static void Bench_CallersFigures(const BenchWork& work)
{
    std::map<std::string, std::string> shares, losses;
    for (const char* way : {"callers", "without"}) {
        std::vector<BenchCallersRun> runs = Bench_CallersRuns(work, way);
        std::string share = Bench_Mean(runs, &BenchCallersRun::share);
        shares[way] = Bench_ShellThreePlaces(share);
        losses[way] = Bench_LossPerSample(share, "1", Bench_Mean(runs, &BenchCallersRun::rate));
    }
    Bench_Figure("7. cost with callers (of twin)", shares["callers"] + " callers", shares["without"] + " without",
                 Bench_Ratio(shares["callers"], shares["without"]), "no goal", "for the guide");
    Bench_Figure("7. loss per sample (us)", losses["callers"] + " callers", losses["without"] + " without",
                 Bench_Ratio(losses["callers"], losses["without"]), "-", "-");
}

// The share of a run's stacks followed to their base.
static void Bench_BaseFigure(const BenchWork& work, const std::string& folder, const std::string& name)
{
    ReportLogCallers callers = Bench_LastReport(work.Path(folder + "\\log.txt")).callers;
    std::string followed = std::to_string(callers.reached_base), total = std::to_string(callers.samples);
    Bench_Figure(name, followed + " followed", total + " stacks", Bench_Ratio(followed, total), "-", "-");
}

static void Bench_Lz4Figure(const BenchWork& work)
{
    Bench_BaseFigure(work, "lz4", "8. lz4 stacks to their base");
}

// ---- 10: the shapes of code that ended chains

// And the unwinder's cost per sample in a function of 70 KB, in-process (bench_unwind): its first
// unwind, which finds the points inside it, against the first unwind of a recursion 24 deep; a
// learnt one against a copy of the stack.
static void Bench_ShapeFigures(const BenchWork& work)
{
    Bench_BaseFigure(work, "shp_big", "10. 70 KB function to base");
    Bench_BaseFigure(work, "shp_stdcall", "10. stdcall loop to base");
    Bench_BaseFigure(work, "shp_threads", "10. std::thread to base");
    BenchValues v = Bench_Values(work.Path("unwind\\values.txt"));
    std::string big_fresh = Bench_Value(v, "big_fresh_us"), fresh = Bench_Value(v, "unwind_fresh_us");
    std::string big_learnt = Bench_Value(v, "big_learnt_us"), copy = Bench_Value(v, "stack_copy_us");
    Bench_Figure("10. 70 KB first unwind (us)", big_fresh + " big", fresh + " recursion", Bench_Ratio(big_fresh, fresh),
                 "-", "-");
    Bench_Figure("10. 70 KB learnt unwind (us)", big_learnt + " big", copy + " copy", Bench_Ratio(big_learnt, copy),
                 "-", "-");
}

// ---- 11: names from debug information

static void Bench_DebugFigure(const BenchWork& work)
{
    BenchValues values = Bench_Values(work.Path("debug\\values.txt"));
    std::string debug_ms = Bench_Milliseconds(values, "debug_load_us");
    std::string map_ms = Bench_Milliseconds(values, "debug_map_load_us");
    Bench_Figure("11. PDB names, 200k functions (ms)", debug_ms + " dbghelp", map_ms + " map loader",
                 Bench_Ratio(debug_ms, map_ms), "-", Bench_Number(values, "debug_whole") == 1 ? "-" : "incomplete");
}

static void Bench_DebugDetails(const BenchWork& work)
{
    BenchValues v = Bench_Values(work.Path("debug\\values.txt"));
    printf("PDB names: %.0f functions; dbghelp's module load and PDB check alone %.1f ms of the %.1f ms.\n",
           Bench_Number(v, "debug_functions"), Bench_Number(v, "debug_library_us") / 1000,
           Bench_Number(v, "debug_load_us") / 1000);
}

// ---- where the time goes

static void Bench_PassDetails(const BenchWork& work, int interval)
{
    BenchValues v = Bench_Values(work.Path("pass" + std::to_string(interval) + "\\values.txt"));
    printf("A registering pass at %d ms took %.0f us (%.1f ticks/s): its wait %.0f us (median %.0f, 90th percentile %.0f), "
           "the rest %.0f us.\n",
           interval, Bench_Number(v, "loop_pass_us"), Bench_Number(v, "loop_ticks_per_second"),
           Bench_Number(v, "loop_wait_us"), Bench_Number(v, "loop_wait_median_us"), Bench_Number(v, "loop_wait_p90_us"),
           Bench_Number(v, "loop_pass_us") - Bench_Number(v, "loop_wait_us"));
}

static void Bench_TickDetails(const BenchWork& work)
{
    BenchValues v = Bench_Values(work.Path("pass1\\values.txt"));
    std::string lost = Bench_LossPerSample(Bench_Rounds(work.Path("qb1")), Bench_Rounds(work.Path("alone")),
                                           Bench_TicksPerSecond(work.Path("qb1")));
    printf("A sampling tick alone takes %.0f us: its context read %.0f us, its module search over %d records %.3f us.\n",
           Bench_Number(v, "tick_us"), Bench_Number(v, "context_read_us"), (int)Bench_Number(v, "modules"),
           Bench_Number(v, "module_search_us"));
    printf("A 1 ms wait for debug events alone takes %.0f us, Sleep (1) %.0f us.\n", Bench_Number(v, "wait_alone_us"),
           Bench_Number(v, "sleep_1ms_us"));
    printf("The profiled workload lost %s us of work per sample.\n", lost.c_str());
    BenchValues peer = Bench_Values(work.Path("peer\\values.txt"));
    printf("Suspending, reading and resuming the thread took %.0f us a sample, %.1f samples a second.\n",
           Bench_Number(peer, "peer_sample_us"), Bench_Number(peer, "peer_samples_per_second"));
}

static void Bench_ReportDetails(const BenchWork& work)
{
    BenchValues v = Bench_Values(work.Path("report\\values.txt"));
    double scans = Bench_Number(v, "points_scan_us") + Bench_Number(v, "blocks_scan_us") + Bench_Number(v, "functions_scan_us");
    double per_byte = Bench_Number(v, "log_lines_us") / Bench_Number(v, "log_lines_bytes");
    printf("A report over %.0f MB of images takes %.1f ms: its points scan %.1f ms, blocks scan %.1f ms, functions scan\n",
           Bench_Number(v, "image_mb"), Bench_Number(v, "report_us") / 1000, Bench_Number(v, "points_scan_us") / 1000,
           Bench_Number(v, "blocks_scan_us") / 1000);
    printf("%.1f ms, the rest %.1f ms. It writes %.0f bytes of log; the log takes %.2f us a byte (%.1f ms for a report).\n",
           Bench_Number(v, "functions_scan_us") / 1000, (Bench_Number(v, "report_us") - scans) / 1000,
           Bench_Number(v, "report_log_bytes"), per_byte, Bench_Number(v, "report_log_bytes") * per_byte / 1000);
    printf("A Clear of those counters takes %.1f ms.\n", Bench_Number(v, "clear_us") / 1000);
}

static void Bench_MapDetails(const BenchWork& work)
{
    BenchValues v = Bench_Values(work.Path("maps\\values.txt"));
    printf("Loading the map of 300000 functions (%.1f MB) takes %.1f ms. On their own: the reader gives its lines in\n",
           Bench_Number(v, "maps_300000_bytes") / 1048576, Bench_Number(v, "maps_300000_load_us") / 1000);
    printf("%.1f ms, the scan of every line takes %.1f ms (sscanf of the C library %.1f ms), the function types %.1f ms,\n",
           Bench_Number(v, "maps_300000_reader_us") / 1000, Bench_Number(v, "maps_300000_scan_us") / 1000,
           Bench_Number(v, "maps_300000_sscanf_us") / 1000, Bench_Number(v, "maps_300000_types_us") / 1000);
    printf("storing the functions %.1f ms (the lists alone %.1f ms).\n", Bench_Number(v, "maps_300000_store_us") / 1000,
           Bench_Number(v, "maps_300000_insert_us") / 1000);
}

static std::string Bench_Joined(const std::vector<BenchCallersRun>& runs)
{
    std::string joined;
    for (const BenchCallersRun& run : runs)
        joined += run.share + " ";
    return joined;
}

// The runs of the callers' figure and the share of their stacks followed to their base.
static void Bench_CallersRunDetails(const BenchWork& work)
{
    std::string followed;
    for (int pair = 1; pair <= work.callers_pairs; pair++) {
        ReportLogCallers callers = Bench_LastReport(work.Path("callers" + std::to_string(pair) + "\\log.txt")).callers;
        double share = callers.samples ? 100.0 * (double)callers.reached_base / (double)callers.samples : 0;
        followed += Bench_Format("%.1f ", share);
    }
    std::string without = Bench_Joined(Bench_CallersRuns(work, "without"));
    printf("Runs of %s s in turns: with its callers the workload did %sof its twin's work,\n", work.callers_seconds.c_str(),
           Bench_Joined(Bench_CallersRuns(work, "callers")).c_str());
    printf("without them %s; the stacks with its callers were followed to their base in\n",
           without.substr(0, without.size() ? without.size() - 1 : 0).c_str());
    printf("%s%% of the samples.\n", followed.c_str());
}

static void Bench_UnwindDetails(const BenchWork& work)
{
    BenchValues v = Bench_Values(work.Path("unwind\\values.txt"));
    printf("In-process, a snapshot of a thread (held, its registers and %.0f bytes of stack read, let go) takes %.0f us, its\n",
           Bench_Number(v, "stack_bytes"), Bench_Number(v, "snapshot_us"));
    printf("registers alone %.0f us; unwinding its %.0f frames takes %.2f us once learnt (%.0f us the first time), adding the\n",
           Bench_Number(v, "context_read_us"), Bench_Number(v, "frames"), Bench_Number(v, "unwind_learnt_us"),
           Bench_Number(v, "unwind_fresh_us"));
    printf("chain to the stacks %.2f us.\n", Bench_Number(v, "stacks_add_us"));
}

// A stacks.txt line's count: its last word.
static long long Bench_StackCount(const std::string& line)
{
    size_t blank = line.rfind(' ');
    return blank == std::string::npos ? 0 : atoll(line.c_str() + blank + 1);
}

// lz4's most sampled stacks, most first (of equal counts the greater line first, as sort -n -r).
static void Bench_Lz4Details(const BenchWork& work)
{
    ReportLogResults report = Bench_LastReport(work.Path("lz4\\log.txt"));
    printf("lz4 -b1 of a 4 MB file, %s s of registering with its callers; its most sampled stacks, of %lld:\n",
           Bench_RegisteringTime(report).c_str(), (long long)report.callers.samples);
    std::vector<std::string> stacks = Bench_Lines(Bench_ReadFile(work.Path("lz4\\stacks.txt")));
    std::stable_sort(stacks.begin(), stacks.end(), [](const std::string& a, const std::string& b) {
        long long ca = Bench_StackCount(a), cb = Bench_StackCount(b);
        return ca != cb ? ca > cb : a > b;
    });
    for (size_t i = 0; i < stacks.size() && i < 4; i++)
        printf("  %s\n", stacks[i].c_str());
}

// ---- 9: many threads

// Ticks and reads per second with every thread of N busy ones sampled, at the usual priority and
// with the profiler and the server reniced; a tick reads every thread, so it takes longer as they
// grow in number, and once they outnumber the processors each read also waits for its thread.
static void Bench_ThreadsFigures(const BenchWork& work)
{
    for (const std::string& n : work.thread_counts) {
        const std::string plain = work.Path("threads" + n), nice = work.Path("threads" + n + "-nice");
        std::string ticks = Bench_TicksPerSecond(plain), reads = Bench_PerSecond(plain, &ReportLogResults::reads_taken);
        std::string nice_ticks = Bench_TicksPerSecond(nice);
        Bench_Figure("9. " + n + " busy threads (ticks/s)", ticks, "1000.0 asked", Bench_Ratio(ticks, "1000.0"), "-", "-");
        Bench_Figure("9. " + n + " busy threads (reads/s)", reads, ticks + " ticks", Bench_Ratio(reads, ticks), "-", "-");
        Bench_Figure("9. " + n + " threads, reniced (ticks/s)", nice_ticks, ticks + " usual", Bench_Ratio(nice_ticks, ticks),
                     "-", "-");
    }
}

static void Bench_Details(const BenchWork& work)
{
    printf("\n");
    for (int interval : {1, 2, 5})
        Bench_PassDetails(work, interval);
    Bench_TickDetails(work);
    Bench_ReportDetails(work);
    Bench_MapDetails(work);
    Bench_CallersRunDetails(work);
    Bench_UnwindDetails(work);
    Bench_Lz4Details(work);
    Bench_DebugDetails(work);
}

static void Bench_Figures(const BenchWork& work)
{
    printf("%-38s %-22s %-22s %8s  %-14s %s\n", "figure", "measured", "baseline", "ratio", "goal", "result");
    for (int interval : {1, 2, 5})
        Bench_FidelityFigure(work, interval);
    Bench_AccuracyFigures(work);
    Bench_CostFigures(work);
    Bench_ReportFigures(work);
    Bench_MapFigures(work);
    Bench_CallersFigures(work);
    Bench_Lz4Figure(work);
    Bench_ThreadsFigures(work);
    Bench_ShapeFigures(work);
    Bench_DebugFigure(work);
    Bench_Details(work);
}

// The last whole report of a log, line by line as it stands; false when the log holds none.
static bool Bench_PrintLastReport(const std::string& log_path)
{
    std::string text = Bench_ReadFile(log_path);
    ReportLogRun run;
    ReportLog_Read(text.data(), text.size(), &run);
    if (run.reports.empty())
        return false;
    const ReportLogResults& report = run.reports.back();
    std::vector<std::string> lines = Bench_Lines(text);
    for (size_t number = report.first_line; number <= report.last_line && number <= lines.size(); number++)
        printf("%s\n", lines[number - 1].c_str());
    return true;
}

int main(int argc, char** argv)
{
    if (argc == 6 && strcmp(argv[1], "figures") == 0) {
        Bench_Figures({argv[2], atoi(argv[3]), argv[4], Bench_Fields(argv[5])});
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "report") == 0)
        return Bench_PrintLastReport(argv[2]) ? 0 : 1;
    fprintf(stderr, "usage: bench_figures figures WORK PAIRS SECONDS \"THREAD COUNTS\" | bench_figures report LOG\n");
    return 2;
}
