// Two runs side by side (report_diff.h).
#include "tools/report/report_diff.h"

#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <map>
#include <set>

#include "tools/report/report_figures.h"
#include "tools/report/report_html.h"
#include "tools/report/report_html_page.h"
#include "tools/report/report_json.h"
#include "tools/report/report_threads.h"

// The graph's width and a row's height, as those of the report's own flame graph.
static const uint32_t REPORTDIFF_WIDTH = 1200;
// ReportDiff_Frame draws a rectangle one unit lower than the row, which leaves a gap between rows,
// and puts the text's baseline 12 units down; both must fit a changed height.
static const uint32_t REPORTDIFF_ROW = 17;

static const ReportLogResults& ReportDiff_Report(const ReportDiffSide& side)
{
    // The index counts from 0 and isn't checked here, so a side must name a report that its run
    // holds.
    return side.run->reports[side.report_index];
}

static bool ReportDiff_HasStacks(const ReportDiffSide& side)
{
    // Stacks belong to one report of a log. Those read for another report count as none, or their
    // shares would be set against the wrong run. A true result also means that side.stacks may be
    // dereferenced.
    return side.stacks && side.stacks->read && side.stacks->report_index == side.report_index;
}

static std::set<std::string> ReportDiff_Modules(const ReportDiffSide& side)
{
    std::set<std::string> names;
    for (const ReportLogModule& module : ReportDiff_Report(side).modules.entries)
        names.insert(module.name);
    return names;
}

static std::string ReportDiff_List(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + (name.empty() ? std::string("(no name)") : name);
    return text;
}

// Only the names count, not their order or how often one recurs. With modules a and b in the base
// and b and c in the new run, the message lists a for the base and c for the new run. When the
// names agree, why is left untouched.
bool ReportDiff_SameModules(const ReportDiffSide& base, const ReportDiffSide& next, std::string* why)
{
    std::set<std::string> in_base = ReportDiff_Modules(base), in_next = ReportDiff_Modules(next);
    std::set<std::string> only_base, only_next;
    // std::set_difference needs both ranges sorted, which the sets' own order provides.
    std::set_difference(in_base.begin(), in_base.end(), in_next.begin(), in_next.end(),
                        std::inserter(only_base, only_base.end()));
    std::set_difference(in_next.begin(), in_next.end(), in_base.begin(), in_base.end(),
                        std::inserter(only_next, only_next.end()));
    if (only_base.empty() && only_next.empty())
        return true;
    *why = "\"" + base.log + "\" and \"" + next.log + "\" are not runs of the same program: their modules differ";
    if (!only_base.empty())
        *why += "; only the base has " + ReportDiff_List(only_base);
    if (!only_next.empty())
        *why += "; only the new run has " + ReportDiff_List(only_next);
    return false;
}

// ---- the changes

struct ReportDiffItem {
    // It is the key under which the two runs are matched, and it settles the order of equal
    // changes.
    std::string name;    // "module!function", or a stack's frames joined by ";"
    std::string module;  // of a function
    std::string function;
    uint64_t base;
    uint64_t next;
    // Stays 0 until ReportDiff_Sort fills it in, since it needs the totals of both runs.
    double change;  // of the share, in percentage points
};

static double ReportDiff_Share(uint64_t count, uint64_t total)
{
    // An empty run gives a share of 0. A division by zero could give NaN, which would break the
    // ordering that std::sort relies on.
    return total ? 100.0 * (double)count / (double)total : 0;
}

// Largest change first, either way; equal ones by name.
static void ReportDiff_Sort(std::vector<ReportDiffItem>* items, uint64_t base_total, uint64_t next_total)
{
    // Shares, not counts, are compared, so runs of different lengths can be set side by side: 30
    // of 200 samples is 15 %, 50 of 250 is 20 %, and the change is +5 points.
    for (ReportDiffItem& item : *items)
        item.change = ReportDiff_Share(item.next, next_total) - ReportDiff_Share(item.base, base_total);
    std::sort(items->begin(), items->end(), [](const ReportDiffItem& a, const ReportDiffItem& b) {
        // Sizes are compared without their sign, so a fall of 5 points comes before a rise of 3.
        double left = a.change < 0 ? -a.change : a.change, right = b.change < 0 ? -b.change : b.change;
        return left != right ? left > right : a.name < b.name;
    });
}

// Matches the functions of both runs by module and name. One that only a single run has keeps 0 on
// the other side, so it still gets a row and its whole share counts as the change.
static std::vector<ReportDiffItem> ReportDiff_Functions(const ReportDiffSide& base, const ReportDiffSide& next)
{
    std::map<std::string, ReportDiffItem> items;
    for (const ReportDiffSide* side : {&base, &next})
        for (const ReportLogFunction& function : ReportDiff_Report(*side).functions.entries) {
            // emplace leaves an item that is already there alone and returns it, so the second run
            // adds to the first one's item, and entries of the same name within a run are summed.
            ReportDiffItem& item = items.emplace(function.module + "!" + function.name,
                                                 ReportDiffItem{function.module + "!" + function.name,
                                                                function.module, function.name, 0, 0, 0})
                                       .first->second;
            (side == &base ? item.base : item.next) += function.hits;
        }
    std::vector<ReportDiffItem> list;
    for (auto& [name, item] : items)
        list.push_back(item);
    // The totals are the runs' samples, not the sum of the hits listed above, so the shares are of
    // the whole run.
    ReportDiff_Sort(&list, (uint64_t)ReportFigures_Samples(ReportDiff_Report(base)),
                    (uint64_t)ReportFigures_Samples(ReportDiff_Report(next)));
    return list;
}

// A stack's frames without its thread's, whose number is the run's own.
static std::vector<std::string> ReportDiff_Frames(const ReportStacksFile& file, const ReportStacksStack& stack)
{
    std::vector<std::string> frames;
    for (uint32_t i = 0; i < stack.frames_num; i++) {
        const std::string& name = file.names[file.frames[stack.first + i]];
        ReportThreadsThread thread;
        // Only the outermost frame is tested; a later one stays whatever its name. A stack that
        // holds nothing but its thread's frame gives an empty list.
        if (i > 0 || !ReportThreads_Frame(name, &thread))
            frames.push_back(name);
    }
    return frames;
}

static std::string ReportDiff_Joined(const std::vector<std::string>& frames)
{
    std::string joined;
    for (const std::string& frame : frames)
        joined += (joined.empty() ? "" : ";") + frame;
    return joined;
}

// Call it only when ReportDiff_HasStacks holds for both sides, as it dereferences their stacks.
// Since the thread's frame is dropped, equal stacks of different threads become one item: main;f
// with 3 samples in one thread and 4 in another counts 7.
static std::vector<ReportDiffItem> ReportDiff_Stacks(const ReportDiffSide& base, const ReportDiffSide& next)
{
    std::map<std::string, ReportDiffItem> items;
    for (const ReportDiffSide* side : {&base, &next}) {
        const ReportStacksFile& file = side->stacks->file;
        for (const ReportStacksStack& stack : file.stacks) {
            std::string name = ReportDiff_Joined(ReportDiff_Frames(file, stack));
            ReportDiffItem& item = items.emplace(name, ReportDiffItem{name, "", "", 0, 0, 0}).first->second;
            (side == &base ? item.base : item.next) += stack.count;
        }
    }
    std::vector<ReportDiffItem> list;
    for (auto& [name, item] : items)
        list.push_back(item);
    ReportDiff_Sort(&list, base.stacks->file.Total(), next.stacks->file.Total());
    return list;
}

static std::string ReportDiff_Change(double change)
{
    char text[32];
    snprintf(text, sizeof text, "%+.2f", change);
    // A small change rounds to a signed zero, as -0.004 does to -0.00; it is shown without a sign,
    // so that it doesn't look like a fall.
    return strcmp(text, "-0.00") == 0 || strcmp(text, "+0.00") == 0 ? "0.00" : text;
}

static ReportTablesTable ReportDiff_Table(const char* key, const char* title, bool present, bool functions,
                                          const std::vector<ReportDiffItem>& items, uint64_t base_total,
                                          uint64_t next_total)
{
    ReportTablesTable table = {key, title, present, items.empty(), {{"rank", "#", REPORTTABLES_NUMBER}}, {}, nullptr};
    // The columns chosen here and the cells added to each row below must keep the same order and
    // number, because they are matched by position.
    if (functions)
        table.columns.insert(table.columns.end(), {{"function", "Function", REPORTTABLES_TEXT},
                                                   {"module", "Module", REPORTTABLES_TEXT}});
    else
        table.columns.push_back({"stack", "Stack", REPORTTABLES_TEXT});
    table.columns.insert(table.columns.end(), {{"base", "Base", REPORTTABLES_NUMBER},
                                               {"base_percent", "Base %", REPORTTABLES_PERCENT},
                                               {"new", "New", REPORTTABLES_NUMBER},
                                               {"new_percent", "New %", REPORTTABLES_PERCENT},
                                               {"change", "Change (points)", REPORTTABLES_CHANGE}});
    for (size_t i = 0; i < items.size(); i++) {
        const ReportDiffItem& item = items[i];
        // The rank is the item's place in the sorted list, counted from 1, so items must have been
        // through ReportDiff_Sort already.
        std::vector<ReportTablesCell> row = {{std::to_string(i + 1), i + 1}};
        if (functions)
            row.insert(row.end(), {{ReportFigures_Utf8(item.function), 0}, {ReportFigures_Utf8(item.module), 0}});
        else
            row.push_back({ReportFigures_Utf8(item.name), 0});
        // The percentages carry the sample count as their number, while the change has its figure
        // in the text alone.
        row.insert(row.end(), {{ReportFigures_Decimal(item.base), item.base},
                               {ReportFigures_Percent(item.base, (int64_t)base_total), item.base},
                               {ReportFigures_Decimal(item.next), item.next},
                               {ReportFigures_Percent(item.next, (int64_t)next_total), item.next},
                               {ReportDiff_Change(item.change), 0}});
        table.rows.push_back(row);
    }
    return table;
}

std::vector<ReportTablesTable> ReportDiff_Tables(const ReportDiffSide& base, const ReportDiffSide& next)
{
    // One side without stacks is enough to leave the stacks out: every stack of the other run
    // would otherwise seem new or gone.
    bool stacks = ReportDiff_HasStacks(base) && ReportDiff_HasStacks(next);
    std::vector<ReportDiffItem> no_stacks;
    // Both tables are returned in this order even when the stacks are absent, and ReportDiff_Page
    // counts on the second being the stacks'. The conditions keep a null stacks pointer from being
    // dereferenced.
    return {ReportDiff_Table("diff_functions", "Functions", true, true, ReportDiff_Functions(base, next),
                             (uint64_t)ReportFigures_Samples(ReportDiff_Report(base)),
                             (uint64_t)ReportFigures_Samples(ReportDiff_Report(next))),
            ReportDiff_Table("diff_stacks", "Stacks", stacks, false, stacks ? ReportDiff_Stacks(base, next) : no_stacks,
                             stacks ? base.stacks->file.Total() : 0, stacks ? next.stacks->file.Total() : 0)};
}

// ---- the differential flame graph

struct ReportDiffNode {
    // The counts include the samples of all frames above, so a node is at least as wide as its
    // children together.
    uint64_t base = 0;
    uint64_t next = 0;
    std::map<std::string, ReportDiffNode> above;
};

// Run once for each side on the same root, which merges both runs into one tree. A stack a;b with
// 3 samples adds 3 to the root, to a and to b.
static void ReportDiff_AddStacks(const ReportStacksFile& file, bool is_base, ReportDiffNode* root)
{
    for (const ReportStacksStack& stack : file.stacks) {
        ReportDiffNode* node = root;
        (is_base ? node->base : node->next) += stack.count;
        for (const std::string& frame : ReportDiff_Frames(file, stack)) {
            // A frame not met before is created with both counts at 0, so one that only the other
            // run has needs no special case.
            node = &node->above[frame];
            (is_base ? node->base : node->next) += stack.count;
        }
    }
}

// Red where the frame's share grew, blue where it shrank, the stronger the more; grey where it
// stayed.
static std::string ReportDiff_Colour(double change)
{
    // The strength reaches 1 at 10 points and stays there. A change of 5 points gives 0.5, hence a
    // lightness of 92 - 21 = 71 %; the deepest is 50 %.
    double strength = std::min(1.0, (change < 0 ? -change : change) / 10.0);
    int light = 92 - (int)(strength * 42);
    // The limit is half of the last decimal shown, so a frame whose change reads 0.00 is grey.
    if (change > 0.005)
        return "hsl(4, 75%, " + std::to_string(light) + "%)";
    if (change < -0.005)
        return "hsl(214, 70%, " + std::to_string(light) + "%)";
    return "hsl(0, 0%, 86%)";
}

struct ReportDiffGraph {
    uint64_t base_total;
    uint64_t next_total;
    uint32_t depth_max;
    std::string svg;
};

// Draws a frame, then those above it, from the left edge x. The graph's next_total must not be 0,
// which ReportDiff_Flame makes sure of before the first call.
static void ReportDiff_Frame(const std::string& name, const ReportDiffNode& node, uint32_t depth, double x,
                             ReportDiffGraph* graph)
{
    // Only the new run sets the width: 50 of 200 samples take 300 of the 1200 units. A frame that
    // only the base has gets width 0 and isn't drawn. Leaving early also skips the frames above,
    // none of which can be wider.
    double width = (double)node.next * REPORTDIFF_WIDTH / (double)graph->next_total;
    if (width < 1)
        return;
    double base = ReportDiff_Share(node.base, graph->base_total), next = ReportDiff_Share(node.next, graph->next_total);
    std::string label = ReportFigures_Utf8(name);
    char geometry[160];
    // SVG's y grows downwards, so the root lies at the bottom: with a depth_max of 5 it is at y
    // 85, and the deepest frame at 0.
    snprintf(geometry, sizeof geometry, "<rect x=\"%.2f\" y=\"%u\" width=\"%.2f\" height=\"%u\" fill=\"", x,
             (graph->depth_max - depth) * REPORTDIFF_ROW, width, REPORTDIFF_ROW - 1);
    graph->svg += "<g data-name=\"" + ReportHtml_Escape(label) + "\" data-change=\"" + ReportDiff_Change(next - base) +
                  "\"><title>" + ReportHtml_Escape(label) + ": base " + ReportFigures_Fixed(base, 2) + " %, new " +
                  ReportFigures_Fixed(next, 2) + " %, change " + ReportDiff_Change(next - base) + " points</title>" +
                  geometry + ReportDiff_Colour(next - base) + "\"/>";
    // Reckons 7 units a character and a margin of 3 on either side: a width of 100 fits 13. Below
    // 3 the frame has no text, and its name is left to the title.
    size_t fits = width > 6 ? (size_t)((width - 6) / 7) : 0;
    if (fits >= 3) {
        std::string shown = label;
        if (label.size() > fits) {
            // Cut before a character, never inside one.
            size_t cut = fits - 1;
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the
            // byte that begins one. One place of those that fit was kept for the ellipsis.
            while (cut > 0 && ((unsigned char)label[cut] & 0xC0) == 0x80)
                cut--;
            shown = label.substr(0, cut) + "\xE2\x80\xA6";
        }
        snprintf(geometry, sizeof geometry, "<text x=\"%.2f\" y=\"%u\">", x + 3,
                 (graph->depth_max - depth) * REPORTDIFF_ROW + 12);
        graph->svg += geometry + ReportHtml_Escape(shown) + "</text>";
    }
    graph->svg += "</g>\n";
    for (auto& [above_name, above] : node.above) {
        ReportDiff_Frame(above_name, above, depth + 1, x, graph);
        // Moves on by the child's full width even if it was too narrow to draw, so its siblings
        // keep their true places. What remains at the right of the parent is the samples that
        // ended in it.
        x += (double)above.next * REPORTDIFF_WIDTH / (double)graph->next_total;
    }
}

static uint32_t ReportDiff_Depth(const ReportDiffNode& node)
{
    // A node with nothing above it has depth 0, so the result counts the levels above the node:
    // root, a and b in a chain give 2.
    uint32_t depth = 0;
    for (auto& [name, above] : node.above)
        depth = std::max(depth, 1 + ReportDiff_Depth(above));
    return depth;
}

static void ReportDiff_Flame(const ReportDiffSide& base, const ReportDiffSide& next, std::string* out)
{
    ReportDiffNode root;
    ReportDiff_AddStacks(base.stacks->file, true, &root);
    ReportDiff_AddStacks(next.stacks->file, false, &root);
    // Without samples in the new run no frame has a width, and the division by its total would be
    // one by zero; the section is left out.
    if (!root.next)
        return;
    // The depth must be known before drawing starts, since each frame's y is reckoned from it.
    ReportDiffGraph graph = {base.stacks->file.Total(), next.stacks->file.Total(), ReportDiff_Depth(root), ""};
    ReportDiff_Frame("all", root, 0, 0, &graph);
    *out += "<section id=\"diff-flame\">\n<h2>Differential flame graph</h2>\n<div class=\"flame-box\"><svg id=\"flame\" "
            "viewBox=\"0 0 " + std::to_string(REPORTDIFF_WIDTH) + " " +
            std::to_string((graph.depth_max + 1) * REPORTDIFF_ROW) + "\" width=\"100%\" role=\"img\" "
            "aria-label=\"Differential flame graph\">\n" + graph.svg + "</svg></div>\n<p class=\"note\">The new run's "
            "stacks, each frame as wide as its samples in the new run, red where its share of the stacks grew from the "
            "base run, blue where it shrank, the deeper the colour the larger the change (10 points or more at the "
            "deepest).</p>\n</section>\n";
}

// ---- the documents

static std::string ReportDiff_Totals(const ReportDiffSide& side)
{
    // The samples come from the report and the stack samples from the stacks' file; they are
    // separate totals, and each is the base of its own table's shares.
    const ReportLogResults& report = ReportDiff_Report(side);
    return ReportFigures_Decimal((uint64_t)ReportFigures_Samples(report)) + " samples in " +
           ReportFigures_Seconds(report.registering_time_ms) + " s of registering, " +
           ReportFigures_Rate(ReportFigures_TicksPerSecond(report)) + " ticks per second (asked " +
           ReportFigures_Rate(ReportFigures_AskedPerSecond(report)) + "), " + ReportFigures_ThreadsMode(report) +
           (ReportDiff_HasStacks(side) ? ", " + ReportFigures_Decimal(side.stacks->file.Total()) + " stack samples"
                                       : ", no stacks");
}

static void ReportDiff_Run(const char* what, const ReportDiffSide& side, std::string* out)
{
    *out += std::string("<tr><th>") + what + "</th><td><span class=\"path\">" + ReportHtml_Log(side.log) +
            "</span> (report " + std::to_string(side.report_index + 1) + " of " +
            std::to_string(side.run->reports.size()) + "): " + ReportDiff_Totals(side) + "</td></tr>\n";
}

std::string ReportDiff_Page(const ReportDiffSide& base, const ReportDiffSide& next)
{
    std::string out = ReportHtml_Open("Quellbrook: what changed from " + ReportHtml_Log(base.log) + " to " +
                                      ReportHtml_Log(next.log));
    out += "<header>\n<h1>What changed between two runs</h1>\n<p class=\"path\">" + ReportHtml_Log(next.run->target) +
           "</p>\n</header>\n";
    ReportHtmlPage_Search(&out);
    out += "<section id=\"runs\">\n<h2>Runs</h2>\n<table class=\"facts\">\n";
    ReportDiff_Run("Base", base, &out);
    ReportDiff_Run("New", next, &out);
    out += "</table>\n<p class=\"note\">A function's share is of its run's samples, a stack's of its run's stack "
           "samples; the change is the new share less the base's, in percentage points, the largest change either "
           "way first.</p>\n</section>\n";
    std::vector<ReportTablesTable> tables = ReportDiff_Tables(base, next);
    // A present stacks table means that both sides have stacks, which ReportDiff_Flame needs, as
    // it dereferences them unchecked.
    if (tables[1].present)
        ReportDiff_Flame(base, next, &out);
    for (const ReportTablesTable& table : tables) {
        out += std::string("<section id=\"") + table.key + "\">\n<h2>" + table.title + "</h2>\n";
        // Two cases are told apart: stacks missing from a run, and tables that could be made but
        // have no rows.
        if (!table.present)
            out += "<p class=\"note\">Both runs need stacks (-callers 1) for the change of each stack.</p>\n";
        else if (table.rows.empty())
            out += "<p class=\"note\">Nothing to compare.</p>\n";
        else
            ReportHtml_Grid(table, &out);
        out += "</section>\n";
    }
    return out + ReportHtml_SortScript() + REPORTHTMLPAGE_SCRIPT + "</body>\n</html>\n";
}

static void ReportDiff_JsonRun(const char* key, const ReportDiffSide& side, std::string* out)
{
    const ReportLogResults& report = ReportDiff_Report(side);
    // A rate that isn't above 0 is written as null, as are the stack samples of a side without
    // stacks, so a reader can tell a missing figure from a measured one.
    double rate = ReportFigures_TicksPerSecond(report), asked = ReportFigures_AskedPerSecond(report);
    *out += std::string(",\n  \"") + key + "\": {\"log\": " + ReportJson_String(ReportFigures_Utf8(side.log)) +
            ", \"report\": " + std::to_string(side.report_index + 1) + ", \"samples\": " +
            std::to_string(ReportFigures_Samples(report)) + ", \"registering_time_ms\": " +
            std::to_string(report.registering_time_ms) + ", \"ticks_per_second\": " +
            (rate > 0 ? ReportFigures_Rate(rate) : "null") + ", \"asked_ticks_per_second\": " +
            (asked > 0 ? ReportFigures_Rate(asked) : "null") + ", \"stack_samples\": " +
            (ReportDiff_HasStacks(side) ? std::to_string(side.stacks->file.Total()) : "null") + "}";
}

std::string ReportDiff_Json(const ReportDiffSide& base, const ReportDiffSide& next)
{
    // The first member ends without a comma because ReportDiff_JsonRun begins its own text with
    // one; a member put between them must do the same.
    std::string out = "{\n  \"change_of\": \"the share in percentage points, new less base\"";
    ReportDiff_JsonRun("base", base, &out);
    ReportDiff_JsonRun("new", next, &out);
    for (const ReportTablesTable& table : ReportDiff_Tables(base, next))
        ReportJson_Table(table, &out);
    return out + "\n}\n";
}
