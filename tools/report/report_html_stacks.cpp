// The page's callers and callees, with the flame graph of the stacks (report_html_stacks.h).
#include "tools/report/report_html_stacks.h"

#include "tools/report/report_calls.h"
#include "tools/report/report_figures.h"
#include "tools/report/report_flame.h"
#include "tools/report/report_html.h"
#include "tools/report/report_json.h"
#include "tools/report/report_names.h"
#include "tools/report/report_tables.h"
#include "tools/report/report_threads.h"

// The height of a row of frames in the graph, in pixels.
static const uint32_t REPORTHTMLSTACKS_ROW = 17;

// The script sets "selected" on the picked row and looks for .flame-box, #flame and
// #stack_functions-table, so a name changed here must change there and in the markup too. The box
// is limited in height and scrolls; the script moves it to its end, where the outermost frames
// are.
const char REPORTHTMLSTACKS_STYLE[] = R"(h3 { font-size: 15px; margin: 16px 0 6px; }
.warn { color: #8a4b00; }
.flame-head { display: flex; align-items: baseline; gap: 16px; }
.flame-box { max-height: 440px; overflow: auto; background: #fff; border: 1px solid #e3e6ea; }
#flame { display: block; }
#flame g { cursor: pointer; }
#flame rect { stroke: #fff; stroke-width: 0.5; }
#flame text { pointer-events: none; }
#stack_functions-table tbody tr { cursor: pointer; }
tr.selected td { background: #dbe8f7; }
.calls { display: grid; grid-template-columns: 1fr 1fr; gap: 20px; }
)";

// Draws the flame graph from the page's data and zooms it, and fills the callers and callees of
// the function picked in the stacks' table. The data holds each name once; frames and calls refer
// to them by number. A label is the name as far as it fits its frame, and none where not even
// three characters fit. The colours are warm ones made from the name, so that a function keeps
// its colour wherever it is drawn. A zoomed frame fills the width with the frames above it, and
// the frames below it stay as its path. The calls come most samples first, as the data has them,
// and those beyond CALLS_SHOWN in one row. The page holds no address of anything, not even the
// namespace of its SVG elements, which the graph's own element gives.
const char REPORTHTMLSTACKS_SCRIPT[] = R"SCRIPT(<script>
"use strict";
const stacks = JSON.parse(document.getElementById("stacks-data").textContent);
const SVG_NS = document.getElementById("flame").namespaceURI;
const FRAME_HEIGHT = 17, CHAR_WIDTH = 7, CALLS_SHOWN = 200;
const frames = [];
for (let i = 0; i < stacks.flame.length; i += 4) {
  frames.push({name: stacks.names[stacks.flame[i]], depth: stacks.flame[i + 1], x: stacks.flame[i + 2],
               count: stacks.flame[i + 3]});
}
function share(samples) {
  return (samples * 100 / stacks.total).toFixed(2);
}
function svgElement(tag, attributes) {
  const element = document.createElementNS(SVG_NS, tag);
  for (const name in attributes) element.setAttribute(name, attributes[name]);
  return element;
}
function frameLabel(name, width) {
  const fits = Math.floor((width - 6) / CHAR_WIDTH);
  if (fits < 3) return "";
  return name.length <= fits ? name : name.slice(0, fits - 1) + "\u2026";
}
function frameColour(frame) {
  if (frame.depth === 0) return "#c4cad1";
  let hash = 0;
  for (let i = 0; i < frame.name.length; i++) hash = (hash * 31 + frame.name.charCodeAt(i)) >>> 0;
  return "hsl(" + (hash % 55) + ", 80%, " + (58 + (hash >>> 8) % 14) + "%)";
}
function drawFrame(svg, frame, x, width) {
  const y = (stacks.depth - frame.depth) * FRAME_HEIGHT;
  const group = svgElement("g", {"data-name": frame.name});
  const title = svgElement("title", {});
  title.textContent = frame.name + ": " + frame.count + " samples, " + share(frame.count) + " %";
  group.append(title, svgElement("rect", {x: x, y: y, width: width, height: FRAME_HEIGHT - 1,
                                          fill: frameColour(frame)}));
  const label = frameLabel(frame.name, width);
  if (label) {
    const text = svgElement("text", {x: x + 3, y: y + 12});
    text.textContent = label;
    group.append(text);
  }
  group.addEventListener("click", () => zoomFlame(frame));
  svg.append(group);
}
function zoomFlame(zoom) {
  const svg = document.getElementById("flame");
  const scale = stacks.width / zoom.count, end = zoom.x + zoom.count;
  svg.replaceChildren();
  for (const frame of frames) {
    if (frame.depth >= zoom.depth && frame.x >= zoom.x && frame.x + frame.count <= end) {
      drawFrame(svg, frame, (frame.x - zoom.x) * scale, frame.count * scale);
    } else if (frame.depth < zoom.depth && frame.x <= zoom.x && frame.x + frame.count >= end) {
      drawFrame(svg, frame, 0, stacks.width);
    }
  }
  svg.dataset.zoom = zoom.name;
  document.getElementById("flame-reset").disabled = zoom.depth === 0;
  svg.dispatchEvent(new Event("drawn"));
}
function callRow(cells) {
  const row = document.createElement("tr");
  for (const [text, kind] of cells) {
    const cell = document.createElement("td");
    cell.className = kind;
    cell.textContent = text;
    row.append(cell);
  }
  return row;
}
function showCalls(kind, name, calls) {
  document.getElementById(kind + "-of").textContent = name;
  const table = document.getElementById(kind + "-table");
  for (const heading of table.tHead.rows[0].cells) {
    if (heading.dataset.key === "samples") heading.setAttribute("aria-sort", "descending");
    else heading.removeAttribute("aria-sort");
  }
  const rows = calls.slice(0, CALLS_SHOWN).map(([other, samples]) =>
    callRow([[other, "t"], [String(samples), "n"], [share(samples), "n"]]));
  if (calls.length > CALLS_SHOWN) {
    const rest = calls.slice(CALLS_SHOWN).reduce((sum, call) => sum + call[1], 0);
    rows.push(callRow([[(calls.length - CALLS_SHOWN) + " more", "t"], [String(rest), "n"], [share(rest), "n"]]));
  }
  if (!calls.length) {
    const where = kind === "stack-callers" ? "outermost" : "innermost";
    rows.push(callRow([["none: it is the " + where + " frame of its stacks", "t"], ["", "n"], ["", "n"]]));
  }
  table.tBodies[0].replaceChildren(...rows);
}
const nameIndex = new Map(stacks.names.map((name, index) => [name, index]));
const functionsTable = document.getElementById("stack_functions-table");
const functionColumn = Array.from(functionsTable.tHead.rows[0].cells).findIndex(th => th.dataset.key === "function");
function selectFunction(row) {
  for (const other of row.parentElement.rows) other.classList.remove("selected");
  row.classList.add("selected");
  const name = row.cells[functionColumn].textContent, index = nameIndex.get(name);
  const callers = [], callees = [];
  for (let i = 0; i < stacks.calls.length; i += 3) {
    if (stacks.calls[i + 1] === index) callers.push([stacks.names[stacks.calls[i]], stacks.calls[i + 2]]);
    if (stacks.calls[i] === index) callees.push([stacks.names[stacks.calls[i + 1]], stacks.calls[i + 2]]);
  }
  showCalls("stack-callers", name, callers);
  showCalls("stack-callees", name, callees);
}
for (const row of functionsTable.tBodies[0].rows) row.addEventListener("click", () => selectFunction(row));
if (functionsTable.tBodies[0].rows.length) selectFunction(functionsTable.tBodies[0].rows[0]);
document.getElementById("flame-reset").addEventListener("click", () => zoomFlame(frames[0]));
zoomFlame(frames[0]);
const flameBox = document.querySelector(".flame-box");
flameBox.scrollTop = flameBox.scrollHeight;
</script>
)SCRIPT";

// The names that the page's data refers to, each once, numbered in the order they are first needed.
class CReportHtmlStacksNames {
public:
    // Keeps a reference to the file, which must outlive this object. `numbers` gets one slot for
    // each name of the file, all of them still without a number.
    explicit CReportHtmlStacksNames(const ReportStacksFile& file) : file(file), numbers(file.names.size(), NONE) {}
    // Turns a name's number in the file into its number on the page and adds the name at its first
    // use. Names that are never asked for stay out of the page's data.
    uint32_t Of(uint32_t name)
    {
        // The two markers stand for frames that have no name in the file, so they are handled
        // before `numbers` is indexed and keep their numbers in members of their own.
        if (name == REPORTFLAME_ROOT || name == REPORTFLAME_DROPPED)
            return Special(name == REPORTFLAME_ROOT ? &root : &dropped, name == REPORTFLAME_ROOT ? "all" : "[dropped]");
        // If names 7, 3 and 7 are asked for in turn, they get 0, 1 and again 0. The demangling is
        // thus done once for each name used.
        if (numbers[name] == NONE)
            numbers[name] = Add(ReportNames_DemangleFrame(file.names[name]));
        return numbers[name];
    }
    // A JSON array of the names, made fit to stand inside the page's script element: no "<" in
    // it can end the element, since each one is written as an escape.
    std::string Json() const
    {
        std::string out = "[";
        for (size_t i = 0; i < texts.size(); i++)
            out += (i ? "," : "") + ReportJson_String(ReportFigures_Utf8(texts[i]));
        out += "]";
        std::string safe;
        for (char c : out) {
            if (c == '<')
                safe += "\\u003c";
            else
                safe += c;
        }
        return safe;
    }

private:
    // Marks a name without a number yet. It is the largest value of the type, far above any number
    // that Add hands out in practice.
    static constexpr uint32_t NONE = 0xFFFFFFFFu;
    // The number returned is the position in `texts`, so entries may only be added at the end:
    // numbers already written into the data would otherwise point to other names.
    uint32_t Add(const std::string& text)
    {
        texts.push_back(text);
        return (uint32_t)texts.size() - 1;
    }
    // Takes the address of `root` or `dropped`, so that the number given at the first call is
    // still there at the next.
    uint32_t Special(uint32_t* number, const char* text)
    {
        if (*number == NONE)
            *number = Add(text);
        return *number;
    }
    const ReportStacksFile& file;
    // Indexed by the file's number of a name, and holds the page's number or NONE.
    std::vector<uint32_t> numbers;
    // Indexed by the page's number; this is the order in which Json writes the names.
    std::vector<std::string> texts;
    uint32_t root = NONE;
    uint32_t dropped = NONE;
};

// Appends to an array that is open but not closed: `out` must already hold its "[", since back()
// needs a character to look at.
static void ReportHtmlStacks_Numbers(std::initializer_list<uint64_t> numbers, std::string* out)
{
    for (uint64_t number : numbers) {
        // Only the first number after the bracket goes without a comma. From "[", the groups
        // 0,0,0,9 and 1,1,0,5 give "[0,0,0,9,1,1,0,5": one flat list that the script cuts up again
        // by steps of four for frames and three for calls.
        if (out->back() != '[')
            *out += ',';
        *out += std::to_string(number);
    }
}

// The frames drawn as name, depth, x and samples; the calls that a function of the page's table
// takes part in as caller, callee and samples.
static std::string ReportHtmlStacks_Data(const ReportStacksFile& file, const ReportFlame& flame,
                                         const ReportCalls& calls, size_t functions_shown)
{
    // One object numbers the names of both the frames and the calls, so that a function has the
    // same number in the two lists.
    CReportHtmlStacksNames names(file);
    std::string frames = "[";
    // Keeps the order of the nodes. The script takes the first frame as the whole graph and zooms
    // out to it, so the root must come first. A change to the four values needs the same change in
    // the script's loop.
    for (const ReportFlameNode& node : flame.nodes)
        ReportHtmlStacks_Numbers({names.Of(node.name), node.depth, node.x, node.count}, &frames);
    // One flag for each name of the file, set for the functions that have a row in the page's
    // table. `functions_shown` must not exceed the number of functions.
    std::vector<bool> shown(file.names.size(), false);
    for (size_t i = 0; i < functions_shown; i++)
        shown[calls.functions[i].name] = true;
    std::string pairs = "[";
    // One shown end is enough. If A has a row and B has none, the call from A to B stays, since
    // A's callees must list B; a call between two functions without rows could never be looked up
    // and is left out.
    for (const ReportCallsPair& pair : calls.pairs)
        if (shown[pair.caller] || shown[pair.callee])
            ReportHtmlStacks_Numbers({names.Of(pair.caller), names.Of(pair.callee), pair.samples}, &pairs);
    // The names are written here, after both loops, because Json holds only what Of has been asked
    // for so far. The script scales by width and samples: at a width of 1200, zooming into a frame
    // of 300 samples gives 4 pixels a sample, so a callee with 75 of them is 300 wide.
    return "{\"total\":" + std::to_string(flame.total) + ",\"width\":" + std::to_string(REPORTHTMLSTACKS_WIDTH) +
           ",\"depth\":" + std::to_string(flame.depth_max) + ",\"names\":" + names.Json() + ",\"flame\":" + frames +
           "],\"calls\":" + pairs + "]}";
}

// The singular is for exactly 1; 0 takes the plural.
static std::string ReportHtmlStacks_Samples(uint64_t samples)
{
    return ReportFigures_Decimal(samples) + (samples == 1 ? " sample" : " samples");
}

// A thread's frame of the graph's first row, which the selector zooms into.
static void ReportHtmlStacks_ThreadSelector(const ReportStacksFile& file, const ReportFlame& flame, std::string* out)
{
    // Collected first, so that the label and the select are written only if there is a thread to
    // choose.
    std::string options;
    for (const ReportFlameNode& node : flame.nodes) {
        ReportThreadsThread thread;
        // The test against the number of names comes before the index and keeps out nodes whose
        // name is a marker, such as the dropped samples. `thread` is only there for the call to
        // fill; its return value is what decides here.
        if (node.depth == 1 && node.name < file.names.size() && ReportThreads_Frame(file.names[node.name], &thread)) {
            // Serves as both value and label. The page's script compares the value with the names
            // of the frames at depth 1, so the two must be the same text once the browser has
            // undone the escapes.
            std::string name = ReportHtml_Log(file.names[node.name]);
            options += "<option value=\"" + name + "\">" + name + "</option>";
        }
    }
    // Without the selector the page's script skips its part for threads, as it tests for this id.
    if (!options.empty())
        *out += "<label>Thread <select id=\"flame-thread\"><option value=\"\">all threads</option>" + options +
                "</select></label>";
}

// Writes an empty svg that the script fills. The viewBox has a row for each depth from 0 on: a
// deepest frame at 3 gives 4 rows of 17, so 68. The script has the row height as a number of its
// own, which must stay equal to this one. The button starts disabled because the first drawing is
// already zoomed out.
static void ReportHtmlStacks_Flame(const ReportStacksFile& file, const ReportFlame& flame, std::string* out)
{
    *out += "<div class=\"flame-head\"><h3>Flame graph</h3><button type=\"button\" id=\"flame-reset\" disabled>"
            "Zoom out</button>";
    ReportHtmlStacks_ThreadSelector(file, flame, out);
    *out += "</div>\n<div class=\"flame-box\"><svg id=\"flame\" viewBox=\"0 0 " +
            std::to_string(REPORTHTMLSTACKS_WIDTH) + " " + std::to_string((flame.depth_max + 1) * REPORTHTMLSTACKS_ROW) +
            "\" width=\"100%\" role=\"img\" aria-label=\"Flame graph of the stacks\"></svg></div>\n"
            "<p class=\"note\" id=\"flame-note\">Each frame is as wide as its samples, the outermost at the bottom and "
            "its callees above it. Click a frame to zoom into it, the bottom one to zoom out.";
    // The sentence appears only if frames were left out, so that the reader can tell why the
    // widths above a frame may not add up to it.
    if (flame.left_out_frames)
        *out += " " + ReportFigures_Decimal(flame.left_out_frames) + " frames narrower than a pixel's share (" +
                ReportHtmlStacks_Samples(flame.left_out_samples) + " in all) are not drawn.";
    *out += "</p>\n";
}

// `kind` becomes the start of two ids, one for the picked function's name and one for the table.
// The script builds the same ids from the same word and fills the empty body at each pick.
static void ReportHtmlStacks_CallsTable(const char* kind, const char* title, std::string* out)
{
    *out += std::string("<div>\n<h3>") + title + " <span id=\"" + kind + "-of\"></span></h3>\n<div class=\"scroll\">"
            "<table class=\"sortable\" id=\"" + kind + "-table\"><thead><tr>";
    // The three columns must match the three cells that the script puts into each row. It also
    // finds the samples heading by its key, to mark it as the sorted one again after each pick.
    for (const ReportTablesColumn& column : {ReportTablesColumn{"function", "Function", REPORTTABLES_TEXT},
                                             ReportTablesColumn{"samples", "Samples", REPORTTABLES_NUMBER},
                                             ReportTablesColumn{"percent_of_samples", "% of samples",
                                                                REPORTTABLES_PERCENT}})
        ReportHtml_Heading(column, "samples", out);
    *out += "</tr></thead>\n<tbody></tbody></table></div>\n</div>\n";
}

static void ReportHtmlStacks_Functions(const ReportStacksFile& file, const ReportCalls& calls, std::string* out)
{
    // The first of the stacks' tables is the one of the functions. It is a copy, so cutting it
    // below affects nothing but the page.
    ReportTablesTable table = ReportTables_Stacks(file, calls)[0];
    // Taken before the cut, since the note further down needs the full number.
    size_t all = table.rows.size();
    // Keeps the first rows. The note calls them those with the most inclusive samples, which holds
    // only while the table arrives in that order.
    if (all > REPORTHTMLSTACKS_FUNCTIONS_MAX)
        table.rows.resize(REPORTHTMLSTACKS_FUNCTIONS_MAX);
    *out += std::string("<h3>") + table.title + "</h3>\n";
    ReportHtml_Grid(table, out);
    *out += "<p class=\"note\">Self: the samples in which the function was the innermost frame; inclusive: those "
            "in which it was anywhere in the stack, once however often it recurs. Click a row for its callers and "
            "callees. A name+0xOFFSET is a frame of a module named from its export table, OFFSET bytes past the "
            "export of that name: the code there need not be the export's.";
    // True only after a cut. With 2500 functions the note says that 1000 of 2,500 are shown, and
    // with 1000 or fewer it says nothing.
    if (all > table.rows.size())
        *out += " The page shows the " + ReportFigures_Decimal(table.rows.size()) + " with the most inclusive "
                "samples of " + ReportFigures_Decimal(all) + "; the CSV files and the JSON document hold them all.";
    *out += "</p>\n<div class=\"calls\">\n";
    // The script knows both tables by these exact words, and uses the first to choose between
    // "outermost" and "innermost" when a list is empty.
    ReportHtmlStacks_CallsTable("stack-callers", "Callers of", out);
    ReportHtmlStacks_CallsTable("stack-callees", "Callees of", out);
    *out += "</div>\n";
}

static void ReportHtmlStacks_FromStacks(const ReportStacksFile& file, std::string* out)
{
    // Leaves before the graph, the tables and the data are written. With a total of 0 there would
    // be nothing to take percentages of, and ReportHtmlStacks_Part reports the same case as false,
    // so that the script is not added.
    if (file.Total() == 0) {
        *out += "<p class=\"note\">The stacks hold no samples.</p>\n";
        return;
    }
    ReportCalls calls = ReportCalls_Make(file);
    // Made for the same width that goes into the viewBox and the data, so that what counts as
    // narrower than a pixel agrees with what the script draws.
    ReportFlame flame = ReportFlame_Make(file, REPORTHTMLSTACKS_WIDTH);
    ReportHtmlStacks_Flame(file, flame, out);
    ReportHtmlStacks_Functions(file, calls, out);
    // The same limit as the table's: 300 functions give 300, 2500 give 1000. The data marks the
    // first `shown` entries of calls.functions, so these must be the functions of the table's
    // rows; otherwise a row could lack some of its calls.
    size_t shown = std::min(calls.functions.size(), REPORTHTMLSTACKS_FUNCTIONS_MAX);
    *out += "<script type=\"application/json\" id=\"stacks-data\">" +
            ReportHtmlStacks_Data(file, flame, calls, shown) + "</script>\n";
}

// Tells where the stacks come from. Indexes count from 0 and the text from 1, so index 2 is
// written as report 3. Callers must have made sure that the stacks were read.
static void ReportHtmlStacks_Read(const ReportLogRun& run, size_t report_index, const ReportStacksSource& stacks,
                                  std::string* out)
{
    const ReportStacksFile& file = stacks.file;
    *out += "<p class=\"note\" id=\"stacks-source\">The stacks of <span class=\"path\">" +
            ReportHtml_Log(stacks.path) + "</span>" + (stacks.beside_log ? ", beside the log" : "") + ": " +
            ReportFigures_Decimal(file.stacks.size()) + " distinct, " + ReportHtmlStacks_Samples(file.samples) +
            (file.dropped ? " and " + ReportHtmlStacks_Samples(file.dropped) + " whose stacks a full table dropped"
                          : "") +
            ", written with report " + std::to_string(stacks.report_index + 1) + " of " +
            std::to_string(run.reports.size()) + ". Every percentage of the stacks is of their " +
            ReportHtmlStacks_Samples(file.Total()) + ".</p>\n";
    // The page can show an earlier report than the one the stacks belong to. With report 1 of 3 on
    // the page and stacks of the third, the warning names both, since their figures cover
    // different spans of the run.
    if (stacks.report_index != report_index)
        *out += "<p class=\"note warn\" id=\"stacks-other-report\">This page shows report " +
                std::to_string(report_index + 1) + ", but the stacks are those of the last report, " +
                std::to_string(stacks.report_index + 1) +
                ": the profiler writes stacks.txt anew each time it writes results.</p>\n";
}

// Writes exactly one of three notes. Stacks that were read come first, then the reason why a file
// was left out; a null `stacks` ends in the last case, as does one without a reason.
static void ReportHtmlStacks_Source(const ReportLogRun& run, size_t report_index, const ReportStacksSource* stacks,
                                    std::string* out)
{
    if (stacks && stacks->read)
        ReportHtmlStacks_Read(run, report_index, *stacks, out);
    else if (stacks && !stacks->left_out.empty())
        *out += "<p class=\"note warn\" id=\"stacks-left-out\">The stacks.txt beside the log is left out: " +
                ReportHtml_Log(stacks->left_out) + ".</p>\n";
    else
        *out += "<p class=\"note\" id=\"stacks-none\">No stacks.txt is beside the log, so there is no flame graph "
                "(-stacks FILE names one that is elsewhere).</p>\n";
}

static void ReportHtmlStacks_ReportCallers(const ReportLogResults& report, std::string* out)
{
    const ReportLogCallers& callers = report.callers;
    // The share is 0 when the section has no samples, which avoids a division by zero. Otherwise
    // 45 stacks followed to their base out of 60 give 75. The cast comes before the division, so
    // the fraction is kept.
    double share = callers.samples ? 100.0 * (double)callers.reached_base / (double)callers.samples : 0;
    *out += "<h3>Callers in the report</h3>\n<p class=\"note\">The callers of the report's most dragging functions, "
            "as the log lists them. Stacks followed to their base: " +
            std::to_string(callers.reached_base) + " of " + std::to_string(callers.samples) + " (" +
            ReportFigures_Fixed(share, 1) + " %).</p>\n";
    ReportHtml_Grid(ReportTables_Callers(report), out);
}

// The index must be that of an existing report. `stacks` may be null, which counts as neither read
// nor left out.
bool ReportHtmlStacks_Part(const ReportLogRun& run, size_t report_index, const ReportStacksSource* stacks,
                           std::string* out)
{
    const ReportLogResults& report = run.reports[report_index];
    bool read = stacks && stacks->read;
    bool left_out = stacks && !stacks->left_out.empty();
    // Returns before anything is written. A file that was left out is enough for the section to
    // appear, so that the reader learns the reason.
    if (!read && !left_out && !report.callers.present)
        return false;
    *out += "<section id=\"stacks\">\n<h2>Callers and callees</h2>\n";
    ReportHtmlStacks_Source(run, report_index, stacks, out);
    // The graph depends on the stacks and the table after it on the log, so either can appear
    // without the other.
    if (read)
        ReportHtmlStacks_FromStacks(stacks->file, out);
    if (report.callers.present)
        ReportHtmlStacks_ReportCallers(report, out);
    *out += "</section>\n";
    // False also for stacks that were read but hold no samples, though the section has been
    // written by then. The script parses the data block as soon as it starts and would stop with
    // an error on a page without it.
    return read && stacks->file.Total() > 0;
}
