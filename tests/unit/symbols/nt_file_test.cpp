// The native line reader on real files: line ends, empty and unterminated lines, the longest line,
// the capacity limit and the end of the file.
#include <gtest/gtest.h>

#include <windows.h>
#include <string>
#include <vector>

#include "symbols/nt_file.h"
#include "tests/support/qb_maps.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_run.h"

// A file in the temporary folder, removed with the object, and its native object path.
class CTempFile {
public:
    std::string path;
    std::wstring native_path;

    explicit CTempFile(const std::string& content)
    {
        char folder[MAX_PATH];
        char name[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        GetTempFileNameA(folder, "qbn", 0, name);
        path = name;
        QbRun_WriteFile(path, content);
        native_path = QbMaps_NativePath(path);
    }
    ~CTempFile() { DeleteFileA(path.c_str()); }
};

struct LineRead {
    uint32_t status;
    std::string line;
    uint8_t end_of_file;
};

// Every GetS until the end of the file or a failure, each with its status and flag.
static std::vector<LineRead> ReadAll(const std::string& content, int capacity = NTFILE_LINE_MAX)
{
    NtFile_Init();
    CTempFile file(content);
    CNtFile reader;
    std::vector<LineRead> reads;
    EXPECT_EQ(NTFILE_STATUS_SUCCESS, reader.Open(file.native_path.c_str()));
    uint8_t end_of_file = 0;
    for (int guard = 0; guard < 100; guard++) {
        char line[NTFILE_LINE_MAX] = "(unchanged)";
        uint32_t status = reader.GetS(line, capacity, &end_of_file);
        reads.push_back({status, status == NTFILE_STATUS_SUCCESS ? line : "", end_of_file});
        if (status != NTFILE_STATUS_SUCCESS)
            break;
    }
    EXPECT_TRUE(reader.Close());
    return reads;
}

static std::vector<LineRead> Lines(std::vector<std::string> lines)
{
    std::vector<LineRead> reads;
    for (const std::string& line : lines)
        reads.push_back({NTFILE_STATUS_SUCCESS, line, 0});
    reads.push_back({NTFILE_STATUS_END_OF_FILE, "", 1});
    return reads;
}

static bool operator==(const LineRead& a, const LineRead& b)
{
    return a.status == b.status && a.line == b.line && a.end_of_file == b.end_of_file;
}

static void PrintTo(const LineRead& read, std::ostream* out)
{
    char status[16];
    snprintf(status, sizeof status, "%08x", read.status);
    *out << "{" << status << ", \"" << read.line << "\", " << (int)read.end_of_file << "}";
}

TEST(NtFile, SplitsLinesAtEveryKindOfLineEnd)
{
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF, LF and CR", std::string("a\r\nb\nc\rd"), {"a", "b", "c", "d"}},
        {"an empty file", "", {}},
        {"an empty line", "x\n\ny\n", {"x", "", "y"}},
        {"a last line without its end", "one\ntwo", {"one", "two"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"a zero byte", std::string("ab\0cd\n", 6), {"ab", "cd"}},
        {"a lone CR at the end", "a\r", {"a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.lines), ReadAll(c.content)) << c.what;
}

TEST(NtFile, TakesALineOf1023CharactersAndRefusesOneOf1024)
{
    std::string fits(1023, 'f');
    EXPECT_EQ(Lines({fits, "next"}), ReadAll(fits + "\r\nnext"));

    std::string too_long(1024, 'l');
    std::vector<LineRead> reads = ReadAll(too_long + "\r\n");
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(NTFILE_STATUS_BUFFER_OVERFLOW, reads[0].status);
    EXPECT_EQ(0, reads[0].end_of_file);
}

// A reader opened on a temporary file of the given content.
class CTempReader {
public:
    CTempFile file;
    CNtFile reader;
    uint8_t end_of_file = 0;

    explicit CTempReader(const std::string& content) : file(content)
    {
        NtFile_Init();
        EXPECT_EQ(NTFILE_STATUS_SUCCESS, reader.Open(file.native_path.c_str()));
    }
};

// A refused line leaves the position where it was: the same call refuses it again, and a call
// with room enough reads it.
TEST(NtFile, KeepsItsPlaceAfterRefusingALine)
{
    CTempReader temp("first line\nsecond\n");
    CNtFile& reader = temp.reader;
    uint8_t& end_of_file = temp.end_of_file;
    char line[NTFILE_LINE_MAX];
    EXPECT_EQ(NTFILE_STATUS_BUFFER_OVERFLOW, reader.GetS(line, 10, &end_of_file));
    EXPECT_EQ(NTFILE_STATUS_BUFFER_OVERFLOW, reader.GetS(line, 10, &end_of_file));
    EXPECT_EQ(0u, reader.position);
    EXPECT_EQ(NTFILE_STATUS_SUCCESS, reader.GetS(line, 11, &end_of_file));
    EXPECT_STREQ("first line", line);
    EXPECT_EQ(11u, reader.position);
    EXPECT_EQ(18u, reader.file_size);
}

// A line refused for its length is passed over to where GetS would have ended it, however long it
// is and wherever its end falls among the blocks read.
TEST(NtFile, SkipLineMovesPastALineOfAnyLength)
{
    const std::string block_minus_one(NTFILE_BUFFER_MAX - 1, 's');
    struct Case {
        const char* what;
        std::string content;
        std::vector<LineRead> after;  // what GetS reads after the skip
    } cases[] = {
        {"lf", "long line\nnext\n", Lines({"next"})},
        {"cr", "long line\rnext", Lines({"next"})},
        {"cr lf", "long line\r\nnext\r\n", Lines({"next"})},
        {"zero byte", std::string("long line\0next", 14), Lines({"next"})},
        {"5000 characters", std::string(5000, 'l') + "\r\nnext", Lines({"next"})},
        {"cr ends a block, lf begins the next", block_minus_one + "\r\nnext", Lines({"next"})},
        {"cr ends a block, no lf", block_minus_one + "\rnext", Lines({"next"})},
        {"to the end of the file", std::string(3000, 'l'), Lines({})},
        {"to the end of two whole blocks", std::string(2 * NTFILE_BUFFER_MAX, 'l'), Lines({})},
    };
    for (const Case& c : cases) {
        CTempReader temp(c.content);
        char line[NTFILE_LINE_MAX];
        EXPECT_EQ(NTFILE_STATUS_BUFFER_OVERFLOW, temp.reader.GetS(line, 4, &temp.end_of_file)) << c.what;
        EXPECT_EQ(NTFILE_STATUS_SUCCESS, temp.reader.SkipLine(&temp.end_of_file)) << c.what;
        EXPECT_EQ(0, temp.end_of_file) << c.what;
        std::vector<LineRead> reads;
        for (int guard = 0; guard < 10; guard++) {
            uint32_t status = temp.reader.GetS(line, NTFILE_LINE_MAX, &temp.end_of_file);
            reads.push_back({status, status == NTFILE_STATUS_SUCCESS ? line : "", temp.end_of_file});
            if (status != NTFILE_STATUS_SUCCESS)
                break;
        }
        EXPECT_EQ(c.after, reads) << c.what;
    }
}

TEST(NtFile, RefusesACapacityAbove1024WithoutReading)
{
    CTempReader temp("abc\n");
    CNtFile& reader = temp.reader;
    uint8_t& end_of_file = temp.end_of_file;
    char line[NTFILE_LINE_MAX + 8] = "untouched";
    EXPECT_EQ(NTFILE_STATUS_UNSUCCESSFUL, reader.GetS(line, NTFILE_LINE_MAX + 1, &end_of_file));
    EXPECT_STREQ("untouched", line);
    EXPECT_EQ(0u, reader.position);
    EXPECT_EQ(NTFILE_STATUS_SUCCESS, reader.GetS(line, NTFILE_LINE_MAX, &end_of_file));
    EXPECT_STREQ("abc", line);
}

TEST(NtFile, ReadReportsTheBytesLeftInTheFile)
{
    CTempReader temp("0123456789");
    CNtFile& reader = temp.reader;
    char block[8] = {};
    uint64_t available = 0;
    EXPECT_EQ(NTFILE_STATUS_SUCCESS, reader.Read(6, block, sizeof block, &available));
    EXPECT_EQ(4u, available);
    EXPECT_EQ(0, memcmp("6789", block, 4));
    EXPECT_EQ(NTFILE_STATUS_END_OF_FILE, reader.Read(10, block, sizeof block, &available));
    EXPECT_EQ(0u, available);
}

TEST(NtFile, OpenPassesOnTheNativeStatusOfAMissingFile)
{
    NtFile_Init();
    CTempFile file("");
    std::wstring missing = file.native_path + L".none";
    CNtFile reader;
    EXPECT_EQ(0xC0000034u, reader.Open(missing.c_str()));
    EXPECT_EQ(nullptr, reader.handle);
    EXPECT_TRUE(reader.Close());
    EXPECT_TRUE(reader.Close());
}

// A fresh process that has not looked the native functions up yet.
static void Probe_OpenBeforeInit(const char*)
{
    CNtFile reader;
    printf("%08x", reader.Open(L"\\??\\C:\\windows\\win.ini"));
}
static CQbProbe probe_open_before_init("nt_file_open_before_init", Probe_OpenBeforeInit);

TEST(NtFile, OpenWithoutTheNativeFunctionsFailsAsAProcedureNotFound)
{
    QbProbeResult result = QbProbe_Run("nt_file_open_before_init");
    EXPECT_EQ(0u, result.exit_code);
    EXPECT_EQ("c000007a", result.std_out);
}
