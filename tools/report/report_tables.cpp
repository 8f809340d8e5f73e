// The report's lists as tables of cells for the page, the CSV files and the JSON document.
#include "tools/report/report_tables.h"

#include "tools/report/report_figures.h"

static const ReportTablesColumn REPORTTABLES_RANK = {"rank", "#", REPORTTABLES_NUMBER};
static const ReportTablesColumn REPORTTABLES_MODULE = {"module", "Module", REPORTTABLES_TEXT};
static const ReportTablesColumn REPORTTABLES_HITS = {"hits", "Hits", REPORTTABLES_NUMBER};
static const ReportTablesColumn REPORTTABLES_SHARE = {"percent_of_samples", "% of samples", REPORTTABLES_PERCENT};

// The cells of one row, in the order of its table's columns.
class CReportTablesRow {
public:
    CReportTablesRow(size_t rank, int64_t samples) : samples(samples) { Number(rank); }
    CReportTablesRow& Text(const std::string& text)
    {
        cells.push_back({ReportFigures_Utf8(text), 0});
        return *this;
    }
    CReportTablesRow& Number(uint64_t value)
    {
        cells.push_back({ReportFigures_Decimal(value), value});
        return *this;
    }
    CReportTablesRow& Hits(uint64_t hits)
    {
        Number(hits);
        cells.push_back({ReportFigures_Percent(hits, samples), hits});
        return *this;
    }
    CReportTablesRow& Offset(uint32_t offset)
    {
        cells.push_back({"0x" + ReportFigures_Hex(offset), offset});
        return *this;
    }
    CReportTablesRow& Flag(bool set)
    {
        cells.push_back({set ? "1" : "0", set ? 1u : 0u});
        return *this;
    }
    std::vector<ReportTablesCell> cells;

private:
    int64_t samples;
};

static void ReportTables_Row(const ReportLogModule& module, CReportTablesRow* row)
{
    row->Text(module.name).Hits(module.hits);
}

static void ReportTables_Row(const ReportLogFunction& function, CReportTablesRow* row)
{
    row->Text(function.name).Text(function.module).Text(function.object).Text(function.type)
        .Flag(ReportFigures_IsExported(function)).Offset(function.offset).Hits(function.hits)
        .Offset(function.top).Number(function.top_count);
}

static void ReportTables_Row(const ReportLogBlock& block, CReportTablesRow* row)
{
    row->Text(block.module).Offset(block.begin).Offset(block.end).Hits(block.hits).Offset(block.top)
        .Number(block.top_count);
}

static void ReportTables_Row(const ReportLogPoint& point, CReportTablesRow* row)
{
    row->Text(point.module).Offset(point.address).Hits(point.count);
}

template <typename Entry>
static ReportTablesTable ReportTables_Table(const char* key, const char* title, const ReportLogList<Entry>& list,
                                            int64_t samples, std::vector<ReportTablesColumn> columns)
{
    ReportTablesTable table = {key, title, list.present, list.nothing, columns, {}};
    for (size_t i = 0; i < list.entries.size(); i++) {
        CReportTablesRow row(i + 1, samples);
        ReportTables_Row(list.entries[i], &row);
        table.rows.push_back(row.cells);
    }
    return table;
}

std::vector<ReportTablesTable> ReportTables_Make(const ReportLogResults& report)
{
    int64_t samples = ReportFigures_Samples(report);
    const ReportTablesColumn top = {"top_hits", "Top hits", REPORTTABLES_NUMBER};
    return {
        ReportTables_Table("modules", "Modules", report.modules, samples,
                           {REPORTTABLES_RANK, REPORTTABLES_MODULE, REPORTTABLES_HITS, REPORTTABLES_SHARE}),
        ReportTables_Table("functions", "Functions", report.functions, samples,
                           {REPORTTABLES_RANK, {"function", "Function", REPORTTABLES_TEXT}, REPORTTABLES_MODULE,
                            {"object", "Object", REPORTTABLES_TEXT}, {"type", "Type", REPORTTABLES_TEXT},
                            {"exported", "Export", REPORTTABLES_FLAG}, {"offset", "Offset", REPORTTABLES_OFFSET},
                            REPORTTABLES_HITS, REPORTTABLES_SHARE,
                            {"top_offset", "Top point (+)", REPORTTABLES_OFFSET}, top}),
        ReportTables_Table("blocks", "Blocks", report.blocks, samples,
                           {REPORTTABLES_RANK, REPORTTABLES_MODULE, {"begin", "Begins", REPORTTABLES_OFFSET},
                            {"end", "Ends", REPORTTABLES_OFFSET}, REPORTTABLES_HITS, REPORTTABLES_SHARE,
                            {"top", "Top point", REPORTTABLES_OFFSET}, top}),
        ReportTables_Table("points", "Points", report.points, samples,
                           {REPORTTABLES_RANK, REPORTTABLES_MODULE, {"address", "Address", REPORTTABLES_OFFSET},
                            REPORTTABLES_HITS, REPORTTABLES_SHARE}),
    };
}
