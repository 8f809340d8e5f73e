// The page's search, chart details, modules and threads (report_html_page.h).
#include "tools/report/report_html_page.h"

#include "tools/report/report_figures.h"
#include "tools/report/report_html.h"
#include "tools/report/report_places.h"
#include "tools/report/report_threads.h"

// Writes the parts of the HTML page for search, modules and threads, and holds their style and
// script as text. The functions append to the caller's string and keep no state between calls. The
// script finds elements by id and adds its listeners to the search box without testing for it, so
// the box must stand before the script in the page. The flame graph and its thread selector are
// optional and are tested for. The selector's handlers use `frames` and `zoomFlame` from the
// stacks' script, which must run after this one so that its first "drawn" event finds the
// listeners in place.
const char REPORTHTMLPAGE_STYLE[] = R"(.search { padding: 6px 0; display: flex; gap: 12px; align-items: baseline; }
.search input { font: inherit; width: 360px; padding: 3px 6px; }
.details { font-size: 13px; color: #3d4652; margin: 2px 0 0; min-height: 1.4em; word-break: break-all; }
td.up { color: #b3261e; }
td.down { color: #1f5fa8; }
tr.rest td { color: #55606d; font-style: italic; }
details.fold summary { cursor: pointer; margin: 8px 0; color: #3d4652; }
#flame.searching g:not(.match) rect { opacity: 0.35; }
#flame g.match rect { stroke: #1d232a; stroke-width: 1.5; }
)";

// The search: a row shows while any of its cells holds the text (in any letter case), and the
// flame graph's frames whose names hold it are marked, again after each zoom. The charts' bars
// tell their whole name and share in the details line below them while the pointer is on them.
// The thread selector zooms the flame graph into one thread's frame, or back out to all.
const char REPORTHTMLPAGE_SCRIPT[] = R"SCRIPT(<script>
"use strict";
(function () {
  const search = document.getElementById("search");
  const flame = document.getElementById("flame");
  function markFlame(text) {
    if (!flame) return;
    flame.classList.toggle("searching", text !== "");
    for (const group of flame.querySelectorAll("g")) {
      group.classList.toggle("match", text !== "" && group.dataset.name.toLowerCase().includes(text));
    }
  }
  function applySearch() {
    const text = search.value.trim().toLowerCase();
    let shown = 0, all = 0;
    for (const table of document.querySelectorAll("table.sortable")) {
      for (const row of table.tBodies[0].rows) {
        const match = text === "" || row.textContent.toLowerCase().includes(text);
        row.hidden = !match;
        all++;
        if (match) shown++;
      }
    }
    markFlame(text);
    document.getElementById("search-note").textContent =
      text === "" ? "" : shown + " of " + all + " rows hold \u201c" + search.value.trim() + "\u201d";
  }
  search.addEventListener("input", applySearch);
  search.addEventListener("change", applySearch);
  if (flame) flame.addEventListener("drawn", () => markFlame(search.value.trim().toLowerCase()));
  for (const chart of document.querySelectorAll(".chart")) {
    const details = chart.querySelector(".details");
    for (const bar of chart.querySelectorAll("g[data-full]")) {
      bar.addEventListener("mouseenter", () => { details.textContent = bar.dataset.full; });
    }
  }
  const threads = document.getElementById("flame-thread");
  if (threads) {
    threads.addEventListener("change", () => {
      const frame = frames.find(f => f.depth === 1 && f.name === threads.value);
      zoomFlame(frame || frames[0]);
    });
    flame.addEventListener("drawn", () => {
      const zoomed = frames.find(f => f.depth === 1 && f.name === flame.dataset.zoom);
      threads.value = zoomed && zoomed.name.startsWith("[thread ") ? zoomed.name : "";
    });
  }
})();
</script>
)SCRIPT";

// The note span starts empty. The script fills it with a count such as "3 of 40 rows hold", and
// empties it again when the box is cleared.
void ReportHtmlPage_Search(std::string* out)
{
    *out += "<div class=\"search\"><label for=\"search\">Search</label><input type=\"search\" id=\"search\" "
            "placeholder=\"a part of a name\" autocomplete=\"off\">"
            "<span class=\"note\" id=\"search-note\"></span></div>\n";
}

// Changes the rows in place. `table` serves only to find the column, so its columns must describe
// the cells of `rows`.
void ReportHtmlPage_NameModules(const std::string& unnamed, const ReportTablesTable& table,
                                std::vector<std::vector<ReportTablesCell>>* rows)
{
    // Ends as the index of the column whose key is "module", or as the number of columns when
    // there is none. The std::string makes the comparison one of characters and not of pointers.
    size_t column = 0;
    while (column < table.columns.size() && std::string(table.columns[column].key) != "module")
        column++;
    // A table without a module column keeps its rows as they are; going on would index past the
    // end of each row.
    if (column == table.columns.size())
        return;
    // Cells that already have a name are left alone, so a second call with the same name changes
    // nothing more.
    for (std::vector<ReportTablesCell>& row : *rows)
        if (row[column].text.empty())
            row[column].text = ReportFigures_Utf8(unnamed);
}

// Row i of the table takes entry i of `names`, so both must be in the same order. The table comes
// by value because its rows are taken apart here.
void ReportHtmlPage_Modules(const std::vector<std::string>& names, ReportTablesTable table, std::string* out)
{
    // Positions of the cells in a row of the modules table. They must follow any change to the
    // order of its columns.
    const size_t NAME = 1, HITS = 2;
    // The copy brings the columns along, so both grids have the same headings; only the key and
    // the rows differ.
    ReportTablesTable without = table;
    without.key = "modules-without-hits";
    without.rows.clear();
    std::vector<std::vector<ReportTablesCell>> rows;
    // Moves the rows out and leaves table.rows empty, ready to take back just those with hits.
    rows.swap(table.rows);
    for (size_t i = 0; i < rows.size(); i++) {
        // The name is set before the split, while i still counts the whole list. With hits of 5, 0
        // and 3, rows 0 and 2 go back to `table` and row 1 to `without`, each in its former order.
        // at() throws when there are fewer names than rows.
        rows[i][NAME].text = ReportFigures_Utf8(names.at(i));
        (rows[i][HITS].value ? table.rows : without.rows).push_back(rows[i]);
    }
    ReportHtml_Grid(table, out);
    // With hits in each module there is no fold at all, not one that says 0.
    if (without.rows.empty())
        return;
    *out += "<details class=\"fold\" id=\"modules-without-hits\"><summary>" +
            ReportFigures_Decimal(without.rows.size()) + (without.rows.size() == 1 ? " module" : " modules") +
            " without hits</summary>\n";
    ReportHtml_Grid(without, out);
    *out += "</details>\n";
}

// A log cut down to its reports has no thread events: then the page says nothing of them.
static void ReportHtmlPage_ThreadEvents(const ReportLogRun& run, size_t report_index, std::string* out)
{
    // The index is not checked here: it must be below the number of the run's reports.
    const ReportLogResults& report = run.reports[report_index];
    size_t ran = ReportThreads_Ran(run, report_index);
    if (ran == 0)
        return;
    std::string threads = ReportFigures_Decimal(ran) + (ran == 1 ? " thread" : " threads");
    *out += "<p class=\"note\" id=\"threads-events\">By the end of this report " + threads +
            " of the target had started, the main thread included (the log's thread events). ";
    // Three cases remain once 0 is ruled out. With 4 threads and the notice, all were sampled;
    // with 4 and no notice, the text speaks of the other 3; with 1 thread the notice makes no
    // difference.
    if (ran > 1 && report.all_threads_notice)
        *out += "All of them were sampled at each tick.</p>\n";
    else if (ran > 1)
        *out += "One of them was sampled: the time of the other " + ReportFigures_Decimal(ran - 1) +
                " is not in this report. The switch <code>-register_from_all_threads 1</code> samples them all.</p>\n";
    else
        *out += "It was sampled.</p>\n";
}

// `stacks` may be null or not read. The section then rests on the log's thread events alone.
void ReportHtmlPage_Threads(const ReportLogRun& run, size_t report_index, const ReportStacksSource* stacks,
                            std::string* out)
{
    std::vector<ReportThreadsThread> threads;
    if (stacks && stacks->read)
        threads = ReportThreads_OfStacks(stacks->file);
    // Nothing has been written yet at this point, so a report without threads from either source
    // leaves no empty heading behind.
    if (threads.empty() && ReportThreads_Ran(run, report_index) == 0)
        return;
    *out += "<section id=\"threads\">\n<h2>Threads</h2>\n";
    // A filled list also means that `stacks` is not null, since only the branch above fills it.
    // The use of stacks->file below depends on that.
    if (!threads.empty()) {
        *out += "<p class=\"note\">The threads of the stacks, each with the samples of its stacks and the function it "
                "started at. The flame graph shows one of them or all.</p>\n";
        ReportHtml_Grid(ReportThreads_Table(stacks->file, threads), out);
    }
    // Adds nothing when the log has no thread events, so the section can consist of the table
    // alone.
    ReportHtmlPage_ThreadEvents(run, report_index, out);
    *out += "</section>\n";
}
