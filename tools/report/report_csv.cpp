// The report's tables as CSV files (report_csv.h).
#include "tools/report/report_csv.h"

#include <string.h>

#include "tools/report/report_tables.h"

std::string ReportCsv_Field(const std::string& text, bool is_text)
{
    bool formula = is_text && !text.empty() && strchr("=+-@\t\r", text[0]);
    std::string field = formula ? "'" + text : text;
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field)
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    return quoted + "\"";
}

static void ReportCsv_Row(const std::vector<std::string>& fields, std::string* out)
{
    for (size_t i = 0; i < fields.size(); i++)
        *out += (i ? "," : "") + fields[i];
    *out += "\r\n";
}

std::string ReportCsv_Table(const ReportTablesTable& table)
{
    std::string out;
    std::vector<std::string> fields;
    for (const ReportTablesColumn& column : table.columns)
        fields.push_back(column.key);
    ReportCsv_Row(fields, &out);
    for (const std::vector<ReportTablesCell>& row : table.rows) {
        fields.clear();
        for (size_t i = 0; i < row.size(); i++)
            fields.push_back(ReportCsv_Field(row[i].text, ReportTables_IsText(table.columns[i].kind)));
        ReportCsv_Row(fields, &out);
    }
    return out;
}

std::vector<ReportCsvFile> ReportCsv_Files(const ReportLogResults& report, const ReportStacksSource* stacks)
{
    std::vector<ReportCsvFile> files;
    for (const ReportTablesTable& table : ReportTables_Make(report))
        files.push_back({std::string(table.key) + ".csv", ReportCsv_Table(table)});
    for (const ReportTablesTable& table : ReportTables_More(report, stacks))
        if (table.present)
            files.push_back({std::string(table.key) + ".csv", ReportCsv_Table(table)});
    return files;
}
