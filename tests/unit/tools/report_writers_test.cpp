// The report program's writers: the CSV files and the JSON document read back to the report's own
// numbers and to the stacks' (callers, functions, calls), texts made valid UTF-8 and escaped
// wherever they are quoted, a page that loads nothing, and output files that appear whole or not
// at all.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/qb_files.h"
#include "tests/support/qb_run.h"
#include "tests/unit/tools/report_logs.h"
#include "tools/report/report_calls.h"
#include "tools/report/report_csv.h"
#include "tools/report/report_figures.h"
#include "tools/report/report_files.h"
#include "tools/report/report_html.h"
#include "tools/report/report_json.h"
#include "tools/report/report_log.h"
#include "tools/report/report_names.h"
#include "tools/report/report_stacks.h"
#include "tools/report/report_threads.h"

// The report of the test logs, with names that documents must quote with care.
static ReportLogRun TrickyRun()
{
    std::string report = ReportLogs_Report(true);
    std::string line = "name \"App_Work\" (C), object \"app.o\"";
    report.replace(report.find(line), line.size(),
                   "name \"=cmd|' /c calc'!A1, \"x\" <b>&amp;\" (C), object \"caf\xE9\tlib\x01.o\"");
    ReportLogRun run;
    std::string log = ReportLogs_Start() + report;
    EXPECT_TRUE(ReportLog_Read(log.data(), log.size(), &run)) << run.error;
    return run;
}

// RFC 4180 records: quoted fields with doubled quotes, CR LF ends.
static std::vector<std::vector<std::string>> ReadCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row(1);
    bool quoted = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        bool doubled = quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"';
        if (doubled) {
            row.back() += '"';
            i++;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            row.emplace_back();
        } else if (!quoted && text.compare(i, 2, "\r\n") == 0) {
            rows.push_back(row);
            row.assign(1, "");
            i++;
        } else {
            row.back() += c;
        }
    }
    EXPECT_FALSE(quoted);
    EXPECT_TRUE(row.size() == 1 && row[0].empty()) << "the last record ends with CR LF";
    return rows;
}

// A text field as a spreadsheet shows it: without the apostrophe that keeps a formula from being
// computed.
static std::string CsvText(const std::string& field)
{
    return field.size() > 1 && field[0] == '\'' && strchr("=+-@\t\r", field[1]) ? field.substr(1) : field;
}

static std::map<std::string, std::string> CsvRecord(const std::vector<std::vector<std::string>>& rows, size_t row)
{
    std::map<std::string, std::string> record;
    EXPECT_EQ(rows[0].size(), rows[row].size());
    for (size_t i = 0; i < rows[0].size() && i < rows[row].size(); i++)
        record[rows[0][i]] = rows[row][i];
    return record;
}

static std::string Percent(uint64_t hits, int64_t samples)
{
    char text[32];
    snprintf(text, sizeof text, "%.2f", hits * 100.0 / samples);
    return text;
}

TEST(ReportCsv, ReadsBackToTheReportsNumbersAndNames)
{
    ReportLogRun run = TrickyRun();
    const ReportLogResults& report = run.reports[0];
    std::map<std::string, std::vector<std::vector<std::string>>> files;
    for (const ReportCsvFile& file : ReportCsv_Files(report))
        files[file.name] = ReadCsv(file.content);
    ASSERT_EQ(4u, files.size());

    const auto& functions = files["functions.csv"];
    ASSERT_EQ(1 + report.functions.entries.size(), functions.size());
    for (size_t i = 0; i < report.functions.entries.size(); i++) {
        const ReportLogFunction& f = report.functions.entries[i];
        std::map<std::string, std::string> r = CsvRecord(functions, i + 1);
        EXPECT_EQ(std::to_string(i + 1), r["rank"]);
        EXPECT_EQ(ReportFigures_Utf8(ReportNames_Demangle(f.name, f.type)), CsvText(r["function"]));
        EXPECT_EQ(ReportFigures_Utf8(f.name), CsvText(r["function_raw"]));
        EXPECT_EQ(ReportFigures_Utf8(f.object), CsvText(r["object"]));
        EXPECT_EQ(std::to_string(f.hits), r["hits"]);
        EXPECT_EQ(Percent(f.hits, 2000), r["percent_of_samples"]);
        EXPECT_EQ(std::to_string(f.top_count), r["top_hits"]);
        EXPECT_EQ(strtoul(r["offset"].c_str(), nullptr, 16), f.offset);
        EXPECT_EQ(ReportFigures_IsExported(f) ? "1" : "0", r["exported"]);
    }
    EXPECT_EQ("'=cmd|' /c calc'!A1, \"x\" <b>&amp;", functions[1][1]) << "a formula is kept from being computed";
    EXPECT_EQ("caf\xC3\xA9\tlib\xEF\xBF\xBD.o", functions[1][3]);

    const auto& modules = files["modules.csv"];
    ASSERT_EQ(4u, modules.size());
    EXPECT_EQ((std::vector<std::string>{"rank", "module", "hits", "percent_of_samples"}), modules[0]);
    EXPECT_EQ((std::vector<std::string>{"2", "kernel32", "490", "24.50"}), modules[2]);
    const auto& blocks = files["blocks.csv"];
    EXPECT_EQ("1497", CsvRecord(blocks, 1)["hits"]);
    EXPECT_EQ("0x00001689", CsvRecord(blocks, 1)["end"]);
    const auto& points = files["points.csv"];
    EXPECT_EQ("1024", CsvRecord(points, 1)["hits"]);
    EXPECT_EQ("51.20", CsvRecord(points, 1)["percent_of_samples"]);
    EXPECT_EQ("0x0002a010", CsvRecord(points, 2)["address"]);
    EXPECT_EQ("Sleep+0x10", CsvRecord(points, 2)["in_function"]) << "the listed function that starts last before it";
    EXPECT_EQ(Percent(0x100, 490), CsvRecord(points, 2)["percent_of_module"]);
    EXPECT_EQ(Percent(0x1ea, 490), CsvRecord(functions, 2)["percent_of_module"]);
}

// The frame that opens a thread's stacks, and names that only look like one.
TEST(ReportThreads, ReadsTheFrameOfAThreadAndNoOtherFrame)
{
    struct FrameCase {
        const char* name;
        bool is_thread;
        uint32_t number;
        const char* id;
        const char* start;
    };
    const FrameCase cases[] = {
        {"[thread 2, id 0x000004d2, started at app!worker]", true, 2, "0x000004d2", "app!worker"},
        {"[thread 17, id 0x00000010, started at ?!+0x0]", true, 17, "0x00000010", "?!+0x0"},
        {"[thread 1, id 0x1, started at app!operator, id (int)]", true, 1, "0x1", "app!operator, id (int)"},
        {"[thread 0, id 0x1, started at app!main]", false, 0, "", ""},
        {"[thread x, id 0x1, started at app!main]", false, 0, "", ""},
        {"[thread 2, id 0x1, started at app!main", false, 0, "", ""},
        {"app![thread 2, id 0x1, started at app!main]", false, 0, "", ""},
        {"[dropped]", false, 0, "", ""},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReportThreadsThread thread;
        ASSERT_EQ(c.is_thread, ReportThreads_Frame(c.name, &thread));
        if (!c.is_thread)
            continue;
        EXPECT_EQ(c.number, thread.number);
        EXPECT_EQ(c.id, thread.id);
        EXPECT_EQ(c.start, thread.start);
    }
}

// A JSON value read back: objects, arrays, strings (with their escapes), numbers as their text,
// true, false and null.
struct JsonValue {
    char kind = 0;  // '{', '[', '"', '0', 't', 'f', 'n'
    std::string text;
    std::map<std::string, JsonValue> members;
    std::vector<JsonValue> items;
    const JsonValue& operator[](const std::string& key) const { return members.at(key); }
    const JsonValue& operator[](size_t i) const { return items.at(i); }
};

class CJsonReader {
public:
    explicit CJsonReader(const std::string& text) : text(text) {}
    bool Document(JsonValue* value)
    {
        bool ok = Value(value);
        Blanks();
        return ok && at == text.size();
    }

private:
    void Blanks()
    {
        while (at < text.size() && strchr(" \t\r\n", text[at]))
            at++;
    }
    bool Value(JsonValue* value)
    {
        Blanks();
        if (at >= text.size())
            return false;
        char c = text[at];
        value->kind = c == '{' || c == '[' || c == '"' ? c : (c == '-' || isdigit((unsigned char)c)) ? '0' : c;
        if (c == '{')
            return Object(value);
        if (c == '[')
            return Array(value);
        if (c == '"')
            return String(&value->text);
        for (const char* word : {"true", "false", "null"})
            if (text.compare(at, strlen(word), word) == 0)
                return (at += strlen(word)) > 0;
        size_t start = at;
        while (at < text.size() && strchr("+-.0123456789eE", text[at]))
            at++;
        value->text = text.substr(start, at - start);
        return at > start;
    }
    bool Object(JsonValue* value)
    {
        at++;
        Blanks();
        if (text[at] == '}')
            return ++at > 0;
        for (;;) {
            std::string key;
            Blanks();
            if (!String(&key) || (Blanks(), text[at++] != ':') || !Value(&value->members[key]))
                return false;
            Blanks();
            char next = text[at++];
            if (next == '}')
                return true;
            if (next != ',')
                return false;
        }
    }
    bool Array(JsonValue* value)
    {
        at++;
        Blanks();
        if (text[at] == ']')
            return ++at > 0;
        for (;;) {
            value->items.emplace_back();
            if (!Value(&value->items.back()))
                return false;
            Blanks();
            char next = text[at++];
            if (next == ']')
                return true;
            if (next != ',')
                return false;
        }
    }
    // Only the escapes the writer uses: quotes, backslashes and \u00XX control characters.
    bool String(std::string* out)
    {
        if (text[at++] != '"')
            return false;
        while (at < text.size() && text[at] != '"') {
            unsigned char c = (unsigned char)text[at++];
            if (c < 0x20)
                return false;
            if (c != '\\') {
                *out += (char)c;
            } else if (text[at] == 'u') {
                *out += (char)strtoul(text.substr(at + 1, 4).c_str(), nullptr, 16);
                at += 5;
            } else {
                *out += text[at++];
            }
        }
        return at++ < text.size();
    }
    const std::string& text;
    size_t at = 0;
};

TEST(ReportJson, ReadsBackToTheRunAndTheReportsNumbersAndNames)
{
    ReportLogRun run = TrickyRun();
    const ReportLogResults& report = run.reports[0];
    std::string document = ReportJson_Document(run, 0);
    JsonValue json;
    ASSERT_TRUE(CJsonReader(document).Document(&json)) << document;

    const JsonValue& r = json["run"];
    EXPECT_EQ(run.target, r["target"].text);
    EXPECT_EQ(run.target_command_line, r["target_command_line"].text);
    EXPECT_EQ(run.command_line, r["command_line"].text);
    EXPECT_EQ("2005", r["registering_time_ms"].text);
    EXPECT_EQ("1000", r["total_hits"].text);
    EXPECT_EQ("2000", r["samples"].text);
    EXPECT_EQ("498.8", r["ticks_per_second"].text);
    EXPECT_EQ("500.0", r["asked_ticks_per_second"].text);
    EXPECT_EQ("all threads", r["threads"].text);
    EXPECT_EQ("1", r["report"].text);

    const JsonValue& functions = json["functions"];
    ASSERT_EQ(report.functions.entries.size(), functions.items.size());
    for (size_t i = 0; i < functions.items.size(); i++) {
        const ReportLogFunction& f = report.functions.entries[i];
        EXPECT_EQ(ReportFigures_Utf8(ReportNames_Demangle(f.name, f.type)), functions[i]["function"].text);
        EXPECT_EQ(ReportFigures_Utf8(f.name), functions[i]["function_raw"].text);
        EXPECT_EQ(ReportFigures_Utf8(f.object), functions[i]["object"].text);
        EXPECT_EQ(std::to_string(f.hits), functions[i]["hits"].text);
        EXPECT_EQ(Percent(f.hits, 2000), functions[i]["percent_of_samples"].text);
        EXPECT_EQ(ReportFigures_IsExported(f) ? 't' : 'f', functions[i]["exported"].kind);
        EXPECT_EQ(f.offset, strtoul(functions[i]["offset"].text.c_str(), nullptr, 16));
    }
    EXPECT_EQ("=cmd|' /c calc'!A1, \"x\" <b>&amp;", functions[0]["function"].text);
    ASSERT_EQ(3u, json["modules"].items.size());
    EXPECT_EQ("kernel32", json["modules"][1]["module"].text);
    EXPECT_EQ("24.50", json["modules"][1]["percent_of_samples"].text);
    EXPECT_EQ(report.blocks.entries.size(), json["blocks"].items.size());
    EXPECT_EQ("0x00001670", json["blocks"][0]["top"].text);
    EXPECT_EQ(report.points.entries.size(), json["points"].items.size());
    EXPECT_EQ("3", json["points"][2]["hits"].text);
}

// The test log's report with its callers section, and stacks whose names documents must quote
// with care: 10 samples and 2 dropped.
static ReportLogRun CallersRun()
{
    std::string log = ReportLogs_Start() + ReportLogs_Report(false, ReportLogs_Callers());
    ReportLogRun run;
    EXPECT_TRUE(ReportLog_Read(log.data(), log.size(), &run)) << run.error;
    return run;
}

static ReportStacksSource TrickyStacks()
{
    static const char TEXT[] = "app!main;app!operator<(\"a\", b);=cmd!run 6\n"
                               "app!main;app!operator<(\"a\", b) 3\n"
                               "app!main;app!</script>caf\xE9 1\n"
                               "[dropped] 2\n";
    ReportStacksSource stacks;
    std::string error;
    EXPECT_TRUE(ReportStacks_Read(TEXT, strlen(TEXT), &stacks.file, &error)) << error;
    stacks.read = true;
    stacks.path = "Z:\\run\\stacks.txt";
    stacks.beside_log = true;
    return stacks;
}

TEST(ReportCsv, ReadsBackToTheCallersAndToTheStacksFunctionsAndCalls)
{
    ReportLogRun run = CallersRun();
    ReportStacksSource stacks = TrickyStacks();
    std::map<std::string, std::vector<std::vector<std::string>>> files;
    for (const ReportCsvFile& file : ReportCsv_Files(run.reports[0], &stacks))
        files[file.name] = ReadCsv(file.content);
    ASSERT_EQ(7u, files.size());

    const auto& callers = files["callers.csv"];
    ASSERT_EQ(1 + 6u, callers.size());
    std::map<std::string, std::string> main = CsvRecord(callers, 1);
    EXPECT_EQ("1", main["rank"]);
    EXPECT_EQ("App_Work", main["function"]);
    EXPECT_EQ("function", main["kind"]);
    EXPECT_EQ("main", main["caller"]);
    EXPECT_EQ("0x00001000", main["caller_offset"]);
    EXPECT_EQ("1024", main["samples"]);
    EXPECT_EQ(Percent(1024, 1497), main["percent_of_function"]);
    EXPECT_EQ("0x7f000000", CsvRecord(callers, 3)["caller_offset"]) << "the address outside of modules";
    EXPECT_EQ("", CsvRecord(callers, 4)["caller_offset"]) << "the other callers";
    EXPECT_EQ("no caller found", CsvRecord(callers, 5)["kind"]);
    EXPECT_EQ(Percent(80, 1497), CsvRecord(callers, 5)["percent_of_function"]);
    EXPECT_EQ("no caller", CsvRecord(callers, 6)["kind"]);
    EXPECT_EQ("100.00", CsvRecord(callers, 6)["percent_of_function"]);
    double app_work = 0;
    for (size_t row = 1; row <= 5; row++)
        app_work += atof(CsvRecord(callers, row)["percent_of_function"].c_str());
    EXPECT_NEAR(100.0, app_work, 0.03) << "a function's callers add up to its hits";

    ReportCalls calls = ReportCalls_Make(stacks.file);
    const auto& functions = files["stack_functions.csv"];
    ASSERT_EQ(1 + calls.functions.size(), functions.size());
    for (size_t i = 0; i < calls.functions.size(); i++) {
        std::map<std::string, std::string> r = CsvRecord(functions, i + 1);
        EXPECT_EQ(ReportFigures_Utf8(stacks.file.names[calls.functions[i].name]), CsvText(r["function"]));
        EXPECT_EQ(std::to_string(calls.functions[i].self), r["self"]);
        EXPECT_EQ(std::to_string(calls.functions[i].inclusive), r["inclusive"]);
        EXPECT_EQ(Percent(calls.functions[i].inclusive, 12), r["inclusive_percent"]) << "of the dropped ones too";
    }
    EXPECT_EQ("'=cmd!run", functions[3][1]) << "a formula is kept from being computed";
    const auto& pairs = files["stack_calls.csv"];
    ASSERT_EQ(1 + calls.pairs.size(), pairs.size());
    EXPECT_EQ((std::vector<std::string>{"1", "app!main", "app!operator<(\"a\", b)", "9", "75.00", "app!main",
                                        "app!operator<(\"a\", b)"}),
              pairs[1]);
    EXPECT_EQ((std::vector<std::string>{"rank", "caller", "callee", "samples", "percent_of_samples", "caller_raw",
                                        "callee_raw"}),
              pairs[0]);

    ReportStacksSource none;
    EXPECT_EQ(5u, ReportCsv_Files(run.reports[0], &none).size()) << "no stacks, no files of theirs";
    EXPECT_EQ(4u, ReportCsv_Files(TrickyRun().reports[0], nullptr).size()) << "no callers, no file of theirs";
}

TEST(ReportJson, ReadsBackToTheCallersAndToTheStacks)
{
    ReportLogRun run = CallersRun();
    ReportStacksSource stacks = TrickyStacks();
    JsonValue json;
    std::string document = ReportJson_Document(run, 0, &stacks);
    ASSERT_TRUE(CJsonReader(document).Document(&json)) << document;
    EXPECT_EQ("1800", json["run"]["stacks_followed_to_base"].text);
    EXPECT_EQ("2000", json["run"]["stacks_sampled"].text);
    const JsonValue& source = json["stacks"];
    EXPECT_EQ("Z:\\run\\stacks.txt", source["file"].text);
    EXPECT_EQ('t', source["beside_log"].kind);
    EXPECT_EQ("3", source["stacks"].text);
    EXPECT_EQ("10", source["samples"].text);
    EXPECT_EQ("2", source["dropped"].text);
    ASSERT_EQ(6u, json["callers"].items.size());
    EXPECT_EQ("address", json["callers"][1]["kind"].text);
    EXPECT_EQ("0x000010f5", json["callers"][1]["caller_offset"].text);
    EXPECT_EQ("256", json["callers"][1]["samples"].text);

    ReportCalls calls = ReportCalls_Make(stacks.file);
    const JsonValue& functions = json["stack_functions"];
    ASSERT_EQ(calls.functions.size(), functions.items.size());
    for (size_t i = 0; i < functions.items.size(); i++) {
        EXPECT_EQ(ReportFigures_Utf8(stacks.file.names[calls.functions[i].name]), functions[i]["function"].text);
        EXPECT_EQ(std::to_string(calls.functions[i].self), functions[i]["self"].text);
        EXPECT_EQ(Percent(calls.functions[i].self, 12), functions[i]["self_percent"].text);
        EXPECT_EQ(std::to_string(calls.functions[i].inclusive), functions[i]["inclusive"].text);
    }
    EXPECT_EQ("app!</script>caf\xC3\xA9", functions[3]["function"].text);
    const JsonValue& pairs = json["stack_calls"];
    ASSERT_EQ(calls.pairs.size(), pairs.items.size());
    for (size_t i = 0; i < pairs.items.size(); i++) {
        EXPECT_EQ(stacks.file.names[calls.pairs[i].caller], pairs[i]["caller"].text);
        EXPECT_EQ(std::to_string(calls.pairs[i].samples), pairs[i]["samples"].text);
    }

    JsonValue plain;
    ASSERT_TRUE(CJsonReader(ReportJson_Document(TrickyRun(), 0)).Document(&plain));
    EXPECT_EQ('n', plain["stacks"].kind);
    EXPECT_EQ('n', plain["run"]["stacks_sampled"].kind);
    EXPECT_TRUE(plain["callers"].items.empty());
    EXPECT_TRUE(plain["stack_functions"].items.empty());
}

// The page's data of the stacks is JSON inside a script element: no name can end the element.
TEST(ReportHtml, GivesTheStacksToThePageAsDataThatNoNameCanBreak)
{
    ReportLogRun run = CallersRun();
    ReportStacksSource stacks = TrickyStacks();
    std::string page = ReportHtml_Page(run, 0, &stacks);
    size_t data = page.find("<script type=\"application/json\" id=\"stacks-data\">");
    ASSERT_NE(std::string::npos, data);
    size_t end = page.find("</script>", data);
    std::string json_text = page.substr(data + page.substr(data).find('>') + 1);
    json_text = json_text.substr(0, json_text.find("</script>"));
    EXPECT_EQ(std::string::npos, json_text.find('<'));
    JsonValue json;
    ASSERT_TRUE(CJsonReader(json_text).Document(&json)) << json_text;
    EXPECT_EQ("12", json["total"].text);
    EXPECT_EQ("1200", json["width"].text);
    bool named = false;
    for (const JsonValue& name : json["names"].items)
        named = named || name.text == "app!</script>caf\xC3\xA9";
    EXPECT_TRUE(named) << "a name with \"<\" comes back whole through its escapes";
    EXPECT_EQ(0u, json["flame"].items.size() % 4);
    EXPECT_EQ(0u, json["calls"].items.size() % 3);
    EXPECT_NE(std::string::npos, end);
    EXPECT_NE(std::string::npos, page.find("id=\"flame\""));
    EXPECT_NE(std::string::npos, page.find("app!operator&lt;(&quot;a&quot;, b)")) << "the stacks' table";
    EXPECT_NE(std::string::npos, page.find("Stacks followed to their base: 1800 of 2000 (90.0 %)"));
    for (const char* reference : {"src=", "href=", "url(", "@import", "http:", "https:", "//"})
        EXPECT_EQ(std::string::npos, page.find(reference)) << reference;
}

struct Utf8Case {
    std::string log;
    std::string utf8;
};

TEST(ReportFigures, MakesEveryLogTextValidUtf8)
{
    static const Utf8Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"caf\xE9", "caf\xC3\xA9"},                          // the system's code page
        {"\x80\x81", "\xE2\x82\xAC\xEF\xBF\xBD"},               // a euro sign and a byte without a character
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                      // an overlong slash
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},        // a surrogate
        {"\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},                  // a sequence cut short
        {std::string("a\0b\x1B\x7F\tc", 7), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\tc"},
    };
    for (const Utf8Case& c : cases)
        EXPECT_EQ(c.utf8, ReportFigures_Utf8(c.log)) << c.log;
}

// Every text of the page is escaped, and the page refers to nothing outside itself.
TEST(ReportHtml, EscapesTheLogsTextsAndLoadsNothing)
{
    ReportLogRun run = TrickyRun();
    std::string page = ReportHtml_Page(run, 0);
    EXPECT_NE(std::string::npos, page.find("=cmd|&#39; /c calc&#39;!A1, &quot;x&quot; &lt;b&gt;&amp;amp;"));
    EXPECT_EQ(std::string::npos, page.find("<b>"));
    EXPECT_NE(std::string::npos, page.find("caf\xC3\xA9"));
    for (const char* reference : {"src=", "href=", "url(", "@import", "http:", "https:", "//"})
        EXPECT_EQ(std::string::npos, page.find(reference)) << reference;
    EXPECT_NE(std::string::npos, page.find("default-src 'none'"));
    EXPECT_NE(std::string::npos, page.find("<span class=\"export\">export</span>"));
    EXPECT_NE(std::string::npos, page.find("app.exe --level 3 &quot;a b&quot;")) << "the target's command line";
    EXPECT_NE(std::string::npos, page.find("498.8 ticks per second, asked 500.0"));
}

// An output that could not be written leaves nothing behind; the file it would replace stays.
TEST(ReportFiles, OutputsAppearWholeOrNotAtAll)
{
    CQbRun folder(false);
    std::string page = folder.dir + "\\report.html";
    ASSERT_TRUE(QbRun_WriteFile(page, "old"));
    std::string error;
    {
        CReportOut out;
        EXPECT_TRUE(out.Add(page, "new", &error)) << error;
        EXPECT_TRUE(out.MakeFolder(folder.dir + "\\csv", &error)) << error;
        EXPECT_TRUE(out.Add(folder.dir + "\\csv\\modules.csv", "rank\r\n", &error)) << error;
        EXPECT_FALSE(out.Add(folder.dir + "\\missing\\r.json", "{}", &error));
        EXPECT_EQ(0u, error.find("cannot write \"" + folder.dir + "\\missing\\r.json\": ")) << error;
    }
    EXPECT_EQ("old", QbRun_ReadFile(page));
    EXPECT_EQ(std::vector<std::string>{"report.html"}, QbFiles_Names(folder.dir));

    CReportOut out;
    EXPECT_TRUE(out.Add(page, "new", &error) && out.Commit(&error)) << error;
    EXPECT_EQ("new", QbRun_ReadFile(page));

    // An output that cannot take its place, after one that could and before one that could: none
    // replaces its file, and nothing is left beside them.
    const std::string json = folder.dir + "\\report.json", csv = folder.dir + "\\modules.csv";
    ASSERT_TRUE(CreateDirectoryA(json.c_str(), NULL));
    ASSERT_TRUE(QbRun_WriteFile(csv, "old csv"));
    CReportOut failing;
    EXPECT_TRUE(failing.Add(page, "newer", &error) && failing.Add(json, "{}", &error) &&
                failing.Add(csv, "new csv", &error))
        << error;
    EXPECT_FALSE(failing.Commit(&error));
    EXPECT_EQ(0u, error.find("cannot write \"" + json + "\": ")) << error;
    EXPECT_EQ("new", QbRun_ReadFile(page));
    EXPECT_EQ("old csv", QbRun_ReadFile(csv));
    EXPECT_EQ((std::vector<std::string>{"modules.csv", "report.html", "report.json"}), QbFiles_Names(folder.dir));
}

// An edited log may give a function more hits than the report has samples, behind a smaller one:
// no bar is drawn outside the chart, and the page says that the shares do not add up.
TEST(ReportHtml, DrawsSharesAbove100PercentInsideTheChartAndSaysSo)
{
    ReportLogRun run = TrickyRun();
    std::vector<ReportLogFunction>& functions = run.reports[0].functions.entries;
    ASSERT_GE(functions.size(), 2u);
    functions[1].hits = 0x7fffffffffffull;
    std::string page = ReportHtml_Page(run, 0);
    size_t widths = 0;
    for (size_t at = page.find(" width=\""); at != std::string::npos; at = page.find(" width=\"", at + 1)) {
        std::string value = page.substr(at + 8, page.find('"', at + 8) - at - 8);
        if (value == "100%")
            continue;
        widths++;
        EXPECT_LE(std::stoll(value), 290) << value;
        EXPECT_GE(std::stoll(value), 1) << value;
    }
    EXPECT_GE(widths, 2u);
    for (size_t at = page.find("<text x=\""); at != std::string::npos; at = page.find("<text x=\"", at + 1))
        EXPECT_NE('-', page[at + 9]) << page.substr(at, 40);
    EXPECT_NE(std::string::npos, page.find("Some shares are above 100 %"));
    EXPECT_EQ(std::string::npos, ReportHtml_Page(TrickyRun(), 0).find("Some shares are above 100 %"));
}

// The log of a run that waited in ntdll's system calls and whose reads came late: the report with
// Sleep's line turned into one of ntdll's stubs, the reads line and the warning of a low rate.
static ReportLogRun WaitingRun()
{
    std::string report = ReportLogs_Report(false);
    const std::string sleep = "module \"kernel32\", name \"Sleep\"";
    report.replace(report.find(sleep), sleep.size(), "module \"ntdll\", name \"ZwWriteFile\"");
    const std::string time = "Registering time :  2.005\r\n";
    report.replace(report.find(time), time.size(),
                   time + "Reads :  1000 taken in 1000 ticks, 7 late, standing for 63 intervals\r\n"
                          "----- Sampling fell behind :  1000 ticks taken of 1003 asked (0.89 of the asked rate); each late "
                          "read stands for the intervals it missed. -----\r\n");
    std::string log = ReportLogs_Start() + report;
    ReportLogRun run;
    EXPECT_TRUE(ReportLog_Read(log.data(), log.size(), &run)) << run.error;
    return run;
}

TEST(ReportFigures, TellsNtdllsSystemCallStubsFromItsOtherFunctions)
{
    const struct {
        const char* module;
        const char* name;
        bool system_call;
    } cases[] = {
        {"ntdll", "ZwWriteFile", true},   {"NTDLL", "NtWaitForSingleObject", true},
        {"ntdll", "NtdllDefWindowProc_W", false}, {"ntdll", "RtlAllocateHeap", false},
        {"app", "NtWriteFile", false},    {"ntdll", "Nt", false},
        {"ntdll32", "ZwClose", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.module) + "!" + c.name);
        ReportLogFunction function = {};
        function.module = c.module;
        function.name = c.name;
        EXPECT_EQ(c.system_call, ReportFigures_IsSystemCall(function));
    }
}

// The CSV and the JSON tag the stub; the page gives the system calls' share and explains the tag,
// gives the reads with their late ones, and warns of the low rate, whose ticks per second are
// those of the reads line and not of the weighted total.
TEST(ReportWriters, TagSystemCallsAndTellTheLateReads)
{
    ReportLogRun run = WaitingRun();
    const ReportLogResults& report = run.reports[0];
    std::map<std::string, std::vector<std::vector<std::string>>> files;
    for (const ReportCsvFile& file : ReportCsv_Files(report, nullptr))
        files[file.name] = ReadCsv(file.content);
    const auto& functions = files["functions.csv"];
    ASSERT_EQ(1 + 3u, functions.size());
    EXPECT_EQ("ZwWriteFile", CsvRecord(functions, 2)["function"]);
    EXPECT_EQ("1", CsvRecord(functions, 2)["system_call"]);
    EXPECT_EQ("0", CsvRecord(functions, 1)["system_call"]);

    std::string document = ReportJson_Document(run, 0);
    JsonValue json;
    ASSERT_TRUE(CJsonReader(document).Document(&json)) << document;
    EXPECT_EQ('t', json["functions"][1]["system_call"].kind);
    EXPECT_EQ('f', json["functions"][0]["system_call"].kind);
    EXPECT_EQ("1000", json["run"]["reads_taken"].text);
    EXPECT_EQ("7", json["run"]["reads_late"].text);
    EXPECT_EQ("63", json["run"]["reads_late_intervals"].text);
    EXPECT_EQ('t', json["run"]["rate_low"].kind);

    std::string page = ReportHtml_Page(run, 0);
    EXPECT_NE(std::string::npos, page.find("<tr><th>System calls</th><td>" + Percent(0x1ea, 2000) + " % of the samples"));
    EXPECT_NE(std::string::npos, page.find("id=\"syscall-note\""));
    EXPECT_NE(std::string::npos, page.find("<td data-v=\"1\"><span class=\"syscall\">system call</span></td>"));
    EXPECT_NE(std::string::npos, page.find("<td data-v=\"1\"><span class=\"export\">export</span></td>"));
    EXPECT_NE(std::string::npos, page.find("1000 reads of threads in 1000 ticks; 7 came late and stand for 63 sampling intervals"));
    EXPECT_NE(std::string::npos, page.find("<p class=\"warning\" id=\"rate-low\">The sampling fell behind: 1000 ticks were taken of the 1003"));
    EXPECT_NE(std::string::npos, page.find("498.8 ticks per second"));
    EXPECT_EQ(std::string::npos, ReportHtml_Page(TrickyRun(), 0).find("rate-low")) << "a log without the warning";
}
