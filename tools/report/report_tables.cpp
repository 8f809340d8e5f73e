// The report's lists, its callers and the stacks as tables of cells (report_tables.h).
#include "tools/report/report_tables.h"

#include "tools/report/report_figures.h"
#include "tools/report/report_names.h"
#include "tools/report/report_places.h"

// Columns that several tables share: a key, a heading and the kind of cell. Cells are matched to
// columns by position alone, so a column added to or moved in a table needs the same change where
// its rows are written.
static const ReportTablesColumn REPORTTABLES_RANK = {"rank", "#", REPORTTABLES_NUMBER};
static const ReportTablesColumn REPORTTABLES_MODULE = {"module", "Module", REPORTTABLES_TEXT};
static const ReportTablesColumn REPORTTABLES_HITS = {"hits", "Hits", REPORTTABLES_NUMBER};
static const ReportTablesColumn REPORTTABLES_SHARE = {"percent_of_samples", "% of samples", REPORTTABLES_PERCENT};
static const ReportTablesColumn REPORTTABLES_MODULE_SHARE = {"percent_of_module", "% of module", REPORTTABLES_PERCENT};
static const ReportTablesColumn REPORTTABLES_IN_FUNCTION = {"in_function", "In function", REPORTTABLES_TEXT};

// The cells of one row, in the order of its table's columns.
class CReportTablesRow {
public:
    // Writes the rank at once, so the first cell belongs to the rank column in every table. The
    // samples are what Hits takes its shares of.
    CReportTablesRow(size_t rank, int64_t samples) : samples(samples) { Number(rank); }
    CReportTablesRow& Text(const std::string& text)
    {
        // A cell is its text and the number behind it; plain text has 0 there.
        cells.push_back({ReportFigures_Utf8(text), 0});
        return *this;
    }
    CReportTablesRow& Number(uint64_t value)
    {
        cells.push_back({ReportFigures_Decimal(value), value});
        return *this;
    }
    // Fills two columns, the count and its share, so a table needs both next to each other. Both
    // cells carry the count as their number.
    CReportTablesRow& Hits(uint64_t hits)
    {
        Number(hits);
        cells.push_back({ReportFigures_Percent(hits, samples), hits});
        return *this;
    }
    // A share of the module's own hits, beside the share of all samples.
    CReportTablesRow& OfModule(uint64_t hits, uint64_t module_hits)
    {
        // One cell, unlike Hits. With 1000 samples, 50 hits in a module of 200 are 5 percent in
        // Hits and 25 percent here.
        cells.push_back({ReportFigures_Percent(hits, (int64_t)module_hits), hits});
        return *this;
    }
    CReportTablesRow& Offset(uint32_t offset)
    {
        // The text is hexadecimal, while the number behind it is the plain offset.
        cells.push_back({"0x" + ReportFigures_Hex(offset), offset});
        return *this;
    }
    CReportTablesRow& Flag(bool set)
    {
        cells.push_back({set ? "1" : "0", set ? 1u : 0u});
        return *this;
    }
    // A cell that this row has nothing for.
    CReportTablesRow& Empty()
    {
        // Holds the column's place; without it the later cells of the row would move under the
        // wrong headings.
        cells.push_back({"", 0});
        return *this;
    }
    // Public because ReportTables_RestRows replaces the rank cell and the table builders copy the
    // finished cells out.
    std::vector<ReportTablesCell> cells;

private:
    // Not always the report's samples: the callers table passes a function's hits, to get shares
    // of that function.
    int64_t samples;
};

// One overload for each kind of list entry, picked by type in ReportTables_Table. Modules need no
// places and take them only so that the call is the same for all four.
static void ReportTables_Row(const ReportLogModule& module, const CReportPlaces&, CReportTablesRow* row)
{
    row->Text(module.name).Hits(module.hits);
}

// Writes the 14 cells after the rank, Hits counting for two. The first is the demangled name and
// the last the name as logged, so a reader can still find it in the log. ReportTables_RestRows
// writes rows of the same layout and must change with this one.
static void ReportTables_Row(const ReportLogFunction& function, const CReportPlaces& places, CReportTablesRow* row)
{
    row->Text(ReportNames_Demangle(function.name, function.type)).Text(function.module).Text(function.object)
        .Text(function.type).Flag(ReportFigures_IsExported(function)).Flag(ReportFigures_IsSystemCall(function))
        .Offset(function.offset).Hits(function.hits).OfModule(function.hits, places.ModuleHits(function.module))
        .Offset(function.top).Number(function.top_count)
        .Text(ReportNames_SourceText(function.source.file, function.source.line)).Text(function.name);
}

// The function shown is the one at the block's beginning; the end offset plays no part in that
// lookup.
static void ReportTables_Row(const ReportLogBlock& block, const CReportPlaces& places, CReportTablesRow* row)
{
    row->Text(block.module).Offset(block.begin).Offset(block.end).Text(places.Where(block.module, block.begin))
        .Hits(block.hits).OfModule(block.hits, places.ModuleHits(block.module)).Offset(block.top)
        .Number(block.top_count).Text(ReportNames_SourceText(block.source.file, block.source.line));
}

// A point is a single address, so it has no top point of its own and fewer columns than a block.
static void ReportTables_Row(const ReportLogPoint& point, const CReportPlaces& places, CReportTablesRow* row)
{
    row->Text(point.module).Offset(point.address).Text(places.Where(point.module, point.address))
        .Hits(point.count).OfModule(point.count, places.ModuleHits(point.module))
        .Text(ReportNames_SourceText(point.source.file, point.source.line));
}

// A row an item, ranked from 1 in their order, the shares of the samples; `fill` writes the cells.
template <typename Item, typename Fill>
static ReportTablesTable ReportTables_Rows(ReportTablesTable table, const std::vector<Item>& items, int64_t samples,
                                           Fill fill)
{
    // The items keep the order they came in and the rank is just the position, so they must arrive
    // already sorted as they are to be ranked.
    for (size_t i = 0; i < items.size(); i++) {
        CReportTablesRow row(i + 1, samples);
        fill(items[i], &row);
        table.rows.push_back(row.cells);
    }
    return table;
}

// Joins a list of the report to its columns. The list's present and nothing marks are passed on as
// they are, apart from the rows, and the type Entry selects the ReportTables_Row that fills the
// cells.
template <typename Entry>
static ReportTablesTable ReportTables_Table(const char* key, const char* title, const ReportLogList<Entry>& list,
                                            const CReportPlaces& places, int64_t samples,
                                            std::vector<ReportTablesColumn> columns)
{
    return ReportTables_Rows(ReportTablesTable{key, title, list.present, list.nothing, columns, {}}, list.entries,
                             samples,
                             [&](const Entry& entry, CReportTablesRow* row) { ReportTables_Row(entry, places, row); });
}

std::vector<ReportTablesTable> ReportTables_Make(const ReportLogResults& report)
{
    // One number of samples and one set of places serve all four tables, so their shares can be
    // compared with each other.
    int64_t samples = ReportFigures_Samples(report);
    CReportPlaces places(report);
    // Used by more than one table below: the top hits by functions and blocks, the source line by
    // points as well.
    const ReportTablesColumn top = {"top_hits", "Top hits", REPORTTABLES_NUMBER};
    const ReportTablesColumn source = {"source", "Source line", REPORTTABLES_SOURCE};
    return {
        ReportTables_Table("modules", "Modules", report.modules, places, samples,
                           {REPORTTABLES_RANK, REPORTTABLES_MODULE, REPORTTABLES_HITS, REPORTTABLES_SHARE}),
        ReportTables_Table("functions", "Functions", report.functions, places, samples,
                           {REPORTTABLES_RANK, {"function", "Function", REPORTTABLES_NAME}, REPORTTABLES_MODULE,
                            {"object", "Object", REPORTTABLES_TEXT}, {"type", "Type", REPORTTABLES_TEXT},
                            {"exported", "Export", REPORTTABLES_FLAG, "export"},
                            {"system_call", "System call", REPORTTABLES_FLAG, "syscall"},
                            {"offset", "Offset", REPORTTABLES_OFFSET},
                            REPORTTABLES_HITS, REPORTTABLES_SHARE, REPORTTABLES_MODULE_SHARE,
                            {"top_offset", "Top point (+)", REPORTTABLES_OFFSET}, top, source,
                            {"function_raw", "Name in the log", REPORTTABLES_RAW}}),
        ReportTables_Table("blocks", "Blocks", report.blocks, places, samples,
                           {REPORTTABLES_RANK, REPORTTABLES_MODULE, {"begin", "Begins", REPORTTABLES_OFFSET},
                            {"end", "Ends", REPORTTABLES_OFFSET}, REPORTTABLES_IN_FUNCTION, REPORTTABLES_HITS,
                            REPORTTABLES_SHARE, REPORTTABLES_MODULE_SHARE, {"top", "Top point", REPORTTABLES_OFFSET},
                            top, source}),
        ReportTables_Table("points", "Points", report.points, places, samples,
                           {REPORTTABLES_RANK, REPORTTABLES_MODULE, {"address", "Address", REPORTTABLES_OFFSET},
                            REPORTTABLES_IN_FUNCTION, REPORTTABLES_HITS, REPORTTABLES_SHARE,
                            REPORTTABLES_MODULE_SHARE, source}),
    };
}

// Rows in the layout of the functions table for the hits of each module that no function there
// accounts for. module_names must cover every module_index, as at() throws for an index past the
// end.
std::vector<std::vector<ReportTablesCell>> ReportTables_RestRows(const ReportLogResults& report,
                                                                 const std::vector<std::string>& module_names)
{
    CReportPlaces places(report);
    const char* name = places.FunctionsWhole() ? "(in no named function)" : "(in no listed function)";
    std::vector<std::vector<ReportTablesCell>> rows;
    for (const ReportPlacesRest& rest : places.Rests()) {
        CReportTablesRow row(0, ReportFigures_Samples(report));
        // The constructor has written rank 0; it is blanked, since these rows are no functions and
        // take no place in the ranking.
        row.cells[0] = {"", 0};
        // Must come to the same 15 cells as a function's row. The empty ones stand for object,
        // type and offset, then for top point, top hits, source line and logged name.
        row.Text(name).Text(module_names.at(rest.module_index)).Empty().Empty().Flag(false).Flag(false).Empty()
            .Hits(rest.rest).OfModule(rest.rest, rest.module_hits).Empty().Empty().Empty().Empty();
        rows.push_back(row.cells);
    }
    return rows;
}

// ---- the report's callers and the stacks

static const char* ReportTables_CallerKind(ReportLogCallerKind kind)
{
    switch (kind) {
    case REPORTLOG_CALLER_FUNCTION: return "function";
    case REPORTLOG_CALLER_ADDRESS: return "address";
    case REPORTLOG_CALLER_OUTSIDE: return "outside of modules";
    case REPORTLOG_CALLER_NONE: return "no caller";
    case REPORTLOG_CALLER_UNFOLLOWED: return "no caller found";
    default: return "other callers";
    }
}

// The name and the module of a caller where it has them, and its offset (the address itself
// outside of modules).
static void ReportTables_CallerCells(const ReportLogCaller& caller, CReportTablesRow* row)
{
    // Only these two kinds lie in a module; for the others the module cell is left blank.
    bool in_module = caller.kind == REPORTLOG_CALLER_FUNCTION || caller.kind == REPORTLOG_CALLER_ADDRESS;
    row->Text(ReportTables_CallerKind(caller.kind)).Text(ReportNames_Demangle(caller.name, caller.type))
        .Text(in_module ? caller.module : "");
    // For an outside caller the offset is a whole address. The kinds without a place still get an
    // empty cell, so that the counts stay in their column.
    if (in_module || caller.kind == REPORTLOG_CALLER_OUTSIDE)
        row->Offset(caller.offset);
    else
        row->Empty();
    // The share here is of the samples given to the row's constructor, which are the called
    // function's hits.
    row->Hits(caller.count);
}

// One row for each caller, not for each function, so the function's name and module are repeated
// on every row of its callers.
ReportTablesTable ReportTables_Callers(const ReportLogResults& report)
{
    ReportTablesTable table = {"callers", "Callers in the report", report.callers.present, false,
                               {REPORTTABLES_RANK, {"function", "Function", REPORTTABLES_NAME}, REPORTTABLES_MODULE,
                                {"kind", "Caller kind", REPORTTABLES_TEXT}, {"caller", "Caller", REPORTTABLES_NAME},
                                {"caller_module", "Caller's module", REPORTTABLES_TEXT},
                                {"caller_offset", "Caller's offset", REPORTTABLES_OFFSET},
                                {"samples", "Samples", REPORTTABLES_NUMBER},
                                {"percent_of_function", "% of the function's", REPORTTABLES_PERCENT},
                                {"function_raw", "Name in the log", REPORTTABLES_RAW},
                                {"caller_raw", "Caller's name in the log", REPORTTABLES_RAW}},
                               {}, nullptr};
    // Every share is of the function's hits: the callers of a log that does not say how many
    // samples found none add up to less.
    for (size_t f = 0; f < report.callers.functions.size(); f++) {
        const ReportLogCallersOf& of = report.callers.functions[f];
        for (const ReportLogCaller& caller : of.callers) {
            // The rank is the function's: both callers of the second function have rank 2. With 40
            // hits of the function, a caller with 10 shows 25 percent.
            CReportTablesRow row(f + 1, (int64_t)of.function.hits);
            row.Text(ReportNames_Demangle(of.function.name, of.function.type)).Text(of.function.module);
            ReportTables_CallerCells(caller, &row);
            // The logged names of both sides close the row, as the cells before them show
            // demangled ones.
            row.Text(of.function.name).Text(caller.name);
            table.rows.push_back(row.cells);
        }
    }
    return table;
}

// The calls must have been made from this same file, because they name functions by their index in
// file.names.
std::vector<ReportTablesTable> ReportTables_Stacks(const ReportStacksFile& file, const ReportCalls& calls)
{
    // Includes the dropped samples, so the shares are of everything sampled: with 900 samples in
    // stacks and 100 dropped, a function in 450 of them has 45 percent, not 50.
    const int64_t samples = (int64_t)file.Total();
    ReportTablesTable functions = {"stack_functions", "Functions in the stacks", true, calls.functions.empty(),
                                   {REPORTTABLES_RANK, {"function", "Function", REPORTTABLES_NAME},
                                    {"self", "Self", REPORTTABLES_NUMBER},
                                    {"self_percent", "Self %", REPORTTABLES_PERCENT},
                                    {"inclusive", "Inclusive", REPORTTABLES_NUMBER},
                                    {"inclusive_percent", "Inclusive %", REPORTTABLES_PERCENT},
                                    {"function_raw", "Name in the stacks", REPORTTABLES_RAW}},
                                   {}, "inclusive"};
    ReportTablesTable pairs = {"stack_calls", "Calls in the stacks", true, calls.pairs.empty(),
                               {REPORTTABLES_RANK, {"caller", "Caller", REPORTTABLES_NAME},
                                {"callee", "Callee", REPORTTABLES_NAME}, {"samples", "Samples", REPORTTABLES_NUMBER},
                                {"percent_of_samples", "% of samples", REPORTTABLES_PERCENT},
                                {"caller_raw", "Caller in the stacks", REPORTTABLES_RAW},
                                {"callee_raw", "Callee in the stacks", REPORTTABLES_RAW}},
                               {}, "samples"};
    return {ReportTables_Rows(functions, calls.functions, samples,
                              [&](const ReportCallsFunction& function, CReportTablesRow* row) {
                                  const std::string& name = file.names[function.name];
                                  // Two calls of Hits fill four columns: self with its share, then
                                  // inclusive with its share.
                                  row->Text(ReportNames_DemangleFrame(name)).Hits(function.self)
                                      .Hits(function.inclusive).Text(name);
                              }),
            ReportTables_Rows(pairs, calls.pairs, samples, [&](const ReportCallsPair& pair, CReportTablesRow* row) {
                const std::string& caller = file.names[pair.caller];
                const std::string& callee = file.names[pair.callee];
                // Caller before callee, in the demangled cells and again in the raw ones at the
                // end, as the columns have them.
                row->Text(ReportNames_DemangleFrame(caller)).Text(ReportNames_DemangleFrame(callee))
                    .Hits(pair.samples).Text(caller).Text(callee);
            })};
}

// The callers table comes first, then the two of the stacks. All three are returned even without
// stacks, so a caller has to look at present before it shows one.
std::vector<ReportTablesTable> ReportTables_More(const ReportLogResults& report, const ReportStacksSource* stacks)
{
    std::vector<ReportTablesTable> tables = {ReportTables_Callers(report)};
    // Stands in for the file when there are no stacks. It is a named local so that the reference
    // below stays valid to the end of the function.
    ReportStacksFile none;
    bool read = stacks && stacks->read;
    const ReportStacksFile& file = read ? stacks->file : none;
    for (ReportTablesTable& table : ReportTables_Stacks(file, ReportCalls_Make(file))) {
        // ReportTables_Stacks marks its tables as present whatever the file holds, so the mark is
        // set here from whether a file was read.
        table.present = read;
        tables.push_back(table);
    }
    return tables;
}
