// The programs that a release ships, read from the folder of this test program: each carries the
// product's version resource and manifest, and the map writer, the profiler and the report program
// from that folder work together. The release archive test runs a copy of this program inside the unpacked archive.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "tests/support/qb_report.h"
#include "tests/support/qb_run.h"

static const DWORD RUN_TIMEOUT_MS = 120000;

struct ShippedProgram {
    const char* file;
    const char* description_word;  // what the program is, as its description says
};

static const ShippedProgram SHIPPED_PROGRAMS[] = {
    {"quellbrook.exe", "profiler"},
    {"quellbrook-mapgen.exe", "map"},
    {"quellbrook-report.exe", "report"},
};

static std::string ShippedPath(const ShippedProgram& program)
{
    return QbRun_BinDir() + "\\" + program.file;
}

static bool ReadVersionInfo(const std::string& path, std::vector<char>* data)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0)
        return false;
    data->resize(size);
    return GetFileVersionInfoA(path.c_str(), 0, size, data->data()) != 0;
}

// A text of the version resource's first string table, in the language its translation names.
static std::string VersionText(std::vector<char>& data, const char* name)
{
    struct Translation {
        WORD language;
        WORD code_page;
    };
    Translation* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof *translation)
        return "";
    char key[128];
    snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->code_page, name);
    char* value = nullptr;
    if (!VerQueryValueA(data.data(), key, reinterpret_cast<void**>(&value), &length) || !value)
        return "";
    return std::string(value, strnlen(value, length));
}

TEST(Release, EachProgramCarriesTheProductNameTheBuildsVersionAndADescription)
{
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(3, sscanf(QB_EXPECTED_VERSION, "%u.%u.%u", &major, &minor, &patch));
    for (const ShippedProgram& program : SHIPPED_PROGRAMS) {
        SCOPED_TRACE(program.file);
        std::vector<char> data;
        ASSERT_TRUE(ReadVersionInfo(ShippedPath(program), &data));
        EXPECT_EQ("Quellbrook", VersionText(data, "ProductName"));
        EXPECT_EQ(QB_EXPECTED_VERSION, VersionText(data, "ProductVersion"));
        EXPECT_EQ(QB_EXPECTED_VERSION, VersionText(data, "FileVersion"));
        EXPECT_EQ(program.file, VersionText(data, "OriginalFilename"));
        EXPECT_NE(std::string::npos, VersionText(data, "FileDescription").find(program.description_word));
        // Explorer's file properties show the numbers of the fixed part, not the texts.
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
        ASSERT_LE(sizeof *fixed, length);
        EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
        EXPECT_EQ(major << 16 | minor, fixed->dwProductVersionMS);
        EXPECT_EQ(patch << 16, fixed->dwProductVersionLS);
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
        EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    }
}

// The manifest that the loader reads: resource 1 of the type RT_MANIFEST.
static std::string ManifestText(const std::string& path)
{
    HMODULE module = LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return "";
    std::string text;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    HGLOBAL loaded = found ? LoadResource(module, found) : NULL;
    const char* content = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (content)
        text.assign(content, SizeofResource(module, found));
    FreeLibrary(module);
    return text;
}

// The opening tag of the first element named `tag` that holds `needle`, or an empty text.
static std::string Element(const std::string& xml, const std::string& tag, const std::string& needle = "")
{
    for (size_t at = xml.find("<" + tag); at != std::string::npos; at = xml.find("<" + tag, at + 1)) {
        size_t end = xml.find('>', at);
        if (end == std::string::npos)
            return "";
        std::string element = xml.substr(at, end + 1 - at);
        if (element.find(needle) != std::string::npos)
            return element;
    }
    return "";
}

// The value of an attribute of an opening tag; attributes stand after white space.
static std::string Attribute(const std::string& element, const std::string& name)
{
    std::string key = name + "=\"";
    for (size_t at = element.find(key); at != std::string::npos; at = element.find(key, at + 1)) {
        if (at == 0 || !isspace(static_cast<unsigned char>(element[at - 1])))
            continue;
        size_t start = at + key.size();
        size_t end = element.find('"', start);
        return end == std::string::npos ? "" : element.substr(start, end - start);
    }
    return "";
}

// The text between an element's opening and closing tags.
static std::string ElementContent(const std::string& xml, const std::string& tag)
{
    std::string opening = Element(xml, tag);
    size_t start = xml.find(opening);
    size_t end = xml.find("</" + tag + ">");
    if (opening.empty() || end == std::string::npos || end < start + opening.size())
        return "";
    return xml.substr(start + opening.size(), end - start - opening.size());
}

TEST(Release, EachProgramCarriesAManifestThatRunsAsInvokerDpiAwareWithTheCommonControlsOfVersion6)
{
    for (const ShippedProgram& program : SHIPPED_PROGRAMS) {
        SCOPED_TRACE(program.file);
        std::string manifest = ManifestText(ShippedPath(program));
        ASSERT_FALSE(manifest.empty());
        EXPECT_EQ("asInvoker", Attribute(Element(manifest, "requestedExecutionLevel"), "level"));
        EXPECT_EQ("true", ElementContent(manifest, "dpiAware"));
        std::string controls = Element(manifest, "assemblyIdentity", "\"Microsoft.Windows.Common-Controls\"");
        ASSERT_FALSE(controls.empty()) << manifest;
        EXPECT_EQ("win32", Attribute(controls, "type"));
        EXPECT_EQ("6.0.0.0", Attribute(controls, "version"));
        EXPECT_EQ("6595b64144ccf1df", Attribute(controls, "publicKeyToken"));
    }
}

// The map writer writes the map beside a sample target; the profiler, both from this folder,
// reads it and names the target's hot functions.
TEST(Release, TheMapWriterAndTheProfilerOfOneFolderNameTheHotFunctionsOfATarget)
{
    CQbRun writer(false);
    ASSERT_TRUE(writer.CopyIn("quellbrook-mapgen.exe"));
    ASSERT_TRUE(writer.CopyIn("sym_hot.exe"));
    ASSERT_TRUE(writer.Start("sym_hot.exe", "quellbrook-mapgen.exe"));
    EXPECT_EQ(0u, writer.Wait(RUN_TIMEOUT_MS)) << writer.std_out;

    CQbRun run;
    ASSERT_TRUE(run.CopyIn("sym_hot.exe"));
    ASSERT_TRUE(run.CopyIn(writer.dir + "\\sym_hot.map"));
    std::vector<QbMessageBox> boxes;
    DWORD exit_code = run.Run("\"sym_hot.exe\" -dir_proc_exe " + run.dir +
                                  " -use_timers 1 -delay 0.2 -working 1 -time_period__finishing 10"
                                  " -read_map_loaded_dlls 0",
                              RUN_TIMEOUT_MS, &boxes);
    std::string log = run.ReadLog();
    EXPECT_EQ(0u, exit_code) << log;
    EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    EXPECT_NE(std::string::npos, log.find("Map file read ok.\r\n")) << log;
    std::vector<QbReport> reports;
    std::string error;
    ASSERT_TRUE(QbReport_Parse(log, &reports, &error)) << error;
    ASSERT_FALSE(reports.empty());
    ASSERT_FALSE(reports[0].functions.entries.empty()) << log;
    EXPECT_EQ("sym_spin_long", reports[0].functions.entries[0].name);
    EXPECT_EQ("sym_hot", reports[0].functions.entries[0].module);
}

// The report program from this folder writes the page of the profiler's log.
TEST(Release, TheReportProgramOfTheFolderWritesThePageOfTheProfilersLog)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("sym_hot.exe"));
    ASSERT_TRUE(run.CopyIn("quellbrook-report.exe"));
    DWORD exit_code = run.Run("\"sym_hot.exe\" -dir_proc_exe " + run.dir +
                                  " -use_timers 1 -delay 0.2 -working 1 -time_period__finishing 10"
                                  " -read_map_main_exe 0 -read_map_loaded_dlls 0",
                              RUN_TIMEOUT_MS);
    EXPECT_EQ(0u, exit_code) << run.ReadLog();
    CQbRun report(false);
    ASSERT_TRUE(report.CopyIn(run.dir + "\\quellbrook-report.exe"));
    ASSERT_TRUE(report.CopyIn(run.dir + "\\log.txt"));
    ASSERT_TRUE(report.Start("log.txt", "quellbrook-report.exe"));
    EXPECT_EQ(0u, report.Wait(RUN_TIMEOUT_MS)) << report.std_out;
    std::string page = QbRun_ReadFile(report.dir + "\\log.html");
    EXPECT_NE(std::string::npos, page.find("<h1>Quellbrook report</h1>")) << report.std_out;
    EXPECT_NE(std::string::npos, page.find("sym_hot.exe"));
}
