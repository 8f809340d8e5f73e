// The report program on the lines and names of debug information: the source lines behind points,
// blocks and functions read from the log (and a damaged one refused), names demangled for GCC,
// Clang and MSVC with the raw one kept, long template arguments folded, and both forms and the
// lines in the CSV files, the JSON document and the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/tools/report_logs.h"
#include "tools/report/report_csv.h"
#include "tools/report/report_html.h"
#include "tools/report/report_html_lines.h"
#include "tools/report/report_json.h"
#include "tools/report/report_log.h"
#include "tools/report/report_names.h"

static const char SOURCE_A[] = "     source \"Z:\\src\\app.cpp\", line 42\r\n";
static const char SOURCE_B[] = "     source \"Z:\\src\\app.cpp\", line 7\r\n";

// The test logs' report with the lines a run with debug information adds, and GCC's mangled name
// for its first function.
static std::string DebugReport()
{
    std::string report = ReportLogs_Report(false);
    // Inserts behind the line that holds the first match: the search for CRLF starts at the match
    // and the 2 steps over it, so the added text must bring its own CRLF.
    auto after = [&](const std::string& line, const std::string& added) {
        size_t at = report.find(line);
        EXPECT_NE(std::string::npos, at) << line;
        report.insert(report.find("\r\n", at) + 2, added);
    };
    after("point 00, 00000400 times", SOURCE_A);
    after("point 02, 00000003 times", SOURCE_B);
    after("     mostly dragging point of block is 00001670", SOURCE_A);
    // A function's point is relative to its offset: 0x1640 + 0x30 is point 00 at 0x1670, and
    // 0x1000 + 0x85 is point 02 at 0x1085. Points and functions therefore get matching source
    // lines.
    after("     mostly dragging point of function is at + 00000030", SOURCE_A);
    after("     mostly dragging point of function is at + 00000085", SOURCE_B);
    // The first match lies in the functions list, because points and blocks carry no names. The
    // type changes together with the name, since both are handed to the demangler.
    std::string name = "name \"App_Work\" (C)";
    report.replace(report.find(name), name.size(), "name \"_ZN2ns6WorkerIiE4WorkEv\" (C++)");
    return report;
}

// `expect_whole` is the value ReportLog_Read has to return, so a test with a damaged log passes
// false and still gets the run to look at.
static ReportLogRun Read(const std::string& report, bool expect_whole = true)
{
    std::string log = ReportLogs_Start() + report + ReportLogs_Finish();
    ReportLogRun run;
    EXPECT_EQ(expect_whole, ReportLog_Read(log.data(), log.size(), &run)) << run.error;
    return run;
}

TEST(ReportDebug, ReadsTheSourceLinesBehindPointsBlocksAndFunctions)
{
    ReportLogRun run = Read(DebugReport());
    ASSERT_EQ(1u, run.reports.size());
    const ReportLogResults& r = run.reports[0];
    EXPECT_EQ("Z:\\src\\app.cpp", r.points.entries[0].source.file);
    EXPECT_EQ(42u, r.points.entries[0].source.line);
    EXPECT_EQ("", r.points.entries[1].source.file) << "a point without a line";
    EXPECT_EQ(7u, r.points.entries[2].source.line);
    EXPECT_EQ(42u, r.blocks.entries[0].source.line);
    EXPECT_EQ("", r.blocks.entries[1].source.file);
    EXPECT_EQ(42u, r.functions.entries[0].source.line);
    EXPECT_EQ("", r.functions.entries[1].source.file);
    EXPECT_EQ(7u, r.functions.entries[2].source.line);
    // A source line belongs to the entry above it: it neither counts as an entry nor lands among
    // the lines the reader does not know.
    EXPECT_EQ(3u, r.functions.entries.size());
    EXPECT_TRUE(r.other_lines.empty());

    // Three ways to break the line: no number, a number with a letter behind it, and a file name
    // whose quote never closes.
    for (const char* damaged : {"     source \"Z:\\src\\app.cpp\", line\r\n", "     source \"Z:\\src\\app.cpp\", line 4x\r\n",
                                "     source \"no end\r\n"}) {
        SCOPED_TRACE(damaged);
        std::string report = DebugReport();
        // The first match is the line behind point 02, so the damage sits in the points list.
        report.replace(report.find(SOURCE_B), strlen(SOURCE_B), damaged);
        EXPECT_TRUE(Read(report, false).broken);
    }
}

TEST(ReportDebug, DemanglesEachToolchainsNamesAndLeavesOthersAsTheyAre)
{
    // A row sets either `demangled`, for an exact match, or `part`, because an undecorated MSVC
    // name can carry more text around it, such as the calling convention.
    struct Case {
        const char* raw;
        const char* type;
        const char* demangled;  // null: contains `part`
        const char* part;
    } cases[] = {
        {"_Z12SymSpinShortj", "(C)", "SymSpinShort(unsigned int)", nullptr},
        {"__ZN4pdbw6WorkerIiE4SpinEj", "(C)", "pdbw::Worker<int>::Spin(unsigned int)", nullptr},
        {"_ZN2ns6WorkerIiE4WorkEv", "(C++)", "ns::Worker<int>::Work()", nullptr},
        {"?Run@CApp@@QAEXXZ", "(C++)", nullptr, "CApp::Run"},
        {"Run@CApp@@QAEXXZ", "(C++)", nullptr, "CApp::Run"},  // as a map's C++ name reaches the log
        {"pdbw::Worker<int>::Spin", "(C++)", "pdbw::Worker<int>::Spin", nullptr},
        {"sym_spin_long", "(C)", "sym_spin_long", nullptr},
        {"_Znot a name", "(C)", "_Znot a name", nullptr},
        {"user@domain", "(C)", "user@domain", nullptr},
    };
    for (const Case& c : cases) {
        std::string demangled = ReportNames_Demangle(c.raw, c.type);
        if (c.demangled)
            EXPECT_EQ(c.demangled, demangled) << c.raw;
        else
            EXPECT_NE(std::string::npos, demangled.find(c.part)) << c.raw << " gave " << demangled;
    }
}

TEST(ReportDebug, DemanglesTheNameOfAStacksFrameAndKeepsItsModule)
{
    // The module up to the `!` stays and the name behind it is demangled; a bare offset, or a
    // frame without `!`, comes back unchanged.
    EXPECT_EQ("app!SymSpinShort(unsigned int)", ReportNames_DemangleFrame("app!_Z12SymSpinShortj"));
    EXPECT_EQ("app!+0x1f0", ReportNames_DemangleFrame("app!+0x1f0"));
    EXPECT_EQ("?!+0xf7c54711", ReportNames_DemangleFrame("?!+0xf7c54711"));
    EXPECT_EQ("all", ReportNames_DemangleFrame("all"));
}

TEST(ReportDebug, FoldsLongTemplateArgumentsFromTheLastListOn)
{
    // `max` is a goal, not a hard limit. In the second row, folding the last list leaves 15
    // characters, counting the ellipsis as one, and the first list stays. In the third both lists
    // fold and 13 characters remain, although the maximum is 10.
    struct Case {
        const char* name;
        size_t max;
        const char* shortened;
    } cases[] = {
        {"pdbw::Worker<pdbw::Pair<pdbw::Lane<unsigned int,4>,pdbw::Lane<char,8> > >::Spin", 30,
         "pdbw::Worker<\xE2\x80\xA6>::Spin"},
        {"a<int>::b<long long>::c", 16, "a<int>::b<\xE2\x80\xA6>::c"},
        {"a<long long>::b<long long>::c", 10, "a<\xE2\x80\xA6>::b<\xE2\x80\xA6>::c"},
        {"short<int>", 60, "short<int>"},
        {"operator<(int, int)", 5, "operator<(int, int)"},  // brackets that do not pair up
        {"f<ab>", 2, "f<ab>"},                                // too short to fold
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shortened, ReportNames_Short(c.name, c.max)) << c.name;
}

TEST(ReportDebug, TheCsvFilesAndTheJsonDocumentHoldBothNamesAndTheLines)
{
    ReportLogRun run = Read(DebugReport());
    const ReportLogResults& report = run.reports[0];
    std::string functions, points;
    // A file absent from the set would leave its string empty, and the ASSERT on the number of
    // lines then ends the test before a row is indexed.
    for (const ReportCsvFile& file : ReportCsv_Files(report)) {
        if (file.name == "functions.csv")
            functions = file.content;
        if (file.name == "points.csv")
            points = file.content;
    }
    std::vector<std::string> lines = ReportLogs_Lines(functions);
    ASSERT_LE(2u, lines.size());
    // Position 0 means that the line starts with this text, not merely that it holds it.
    EXPECT_EQ(0u, lines[0].find("rank,function,module,")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find(",top_hits,source,function_raw\r\n")) << lines[0];
    EXPECT_EQ(0u, lines[1].find("1,ns::Worker<int>::Work(),app,app.o,(C++),")) << lines[1];
    EXPECT_NE(std::string::npos, lines[1].find(",1024,Z:\\src\\app.cpp:42,_ZN2ns6WorkerIiE4WorkEv\r\n")) << lines[1];
    lines = ReportLogs_Lines(points);
    ASSERT_LE(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(",source\r\n")) << lines[0];
    // The point's address 0x1670 less the function's offset 0x1640 gives the +0x30 behind the
    // name.
    EXPECT_EQ(0u, lines[1].find("1,app,0x00001670,ns::Worker<int>::Work()+0x30,1024,")) << lines[1];
    EXPECT_NE(std::string::npos, lines[1].find(",Z:\\src\\app.cpp:42\r\n")) << lines[1];
    EXPECT_EQ(0u, lines[2].find("2,kernel32,0x0002a010,")) << lines[2];
    // The row has to end in a comma and CRLF, three bytes: the source column is there but empty.
    EXPECT_EQ(lines[2].size() - 3, lines[2].rfind(",\r\n")) << "no source line: " << lines[2];
    std::string json = ReportJson_Document(run, 0);
    EXPECT_NE(std::string::npos, json.find("\"function\": \"ns::Worker<int>::Work()\"")) << json;
    EXPECT_NE(std::string::npos, json.find("\"function_raw\": \"_ZN2ns6WorkerIiE4WorkEv\"")) << json;
    // JSON escapes a backslash, so one in the path is two in the document and four in this
    // literal.
    EXPECT_NE(std::string::npos, json.find("\"source\": \"Z:\\\\src\\\\app.cpp:42\"")) << json;
}

TEST(ReportDebug, ThePageShowsDemangledNamesTheLinesAndTheHotLinesOfEachFunction)
{
    ReportLogRun run = Read(DebugReport());
    std::string page = ReportHtml_Page(run, 0);
    EXPECT_NE(std::string::npos, page.find(">ns::Worker&lt;int&gt;::Work()</td>")) << "the demangled name";
    EXPECT_EQ(std::string::npos, page.find("_ZN2ns6WorkerIiE4WorkEv")) << "the raw name is not on the page";
    // The cell shows the bare file name to stay narrow; the full path is kept in the title.
    EXPECT_NE(std::string::npos, page.find("<td class=\"t src\" title=\"Z:\\src\\app.cpp:42\">app.cpp:42</td>"));
    EXPECT_NE(std::string::npos, page.find("<section id=\"hot-lines\">"));
    // App_Work at 00001640 holds the point at 00001670; the one at 00001085 is Run's, at 00001000.
    const std::vector<ReportLogFunction>& functions = run.reports[0].functions.entries;
    std::vector<ReportHtmlLinesLine> lines = ReportHtmlLines_Of(run.reports[0], functions[0]);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(42u, lines[0].line);
    // This is the count of the point, 0x400, not the function's total of 0x5d9.
    EXPECT_EQ(1024u, lines[0].hits);
    lines = ReportHtmlLines_Of(run.reports[0], functions[2]);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(7u, lines[0].line);
    EXPECT_EQ(3u, lines[0].hits);

    ReportLogRun plain = Read(ReportLogs_Report(false));
    std::string plain_page = ReportHtml_Page(plain, 0);
    EXPECT_EQ(std::string::npos, plain_page.find("data-key=\"source\"")) << "no source column without lines";
    EXPECT_EQ(std::string::npos, plain_page.find("hot-lines"));
}
