// The native line reader on real files: line ends, empty and unterminated lines, the longest line,
// the capacity limit and the end of the file; and its read-ahead window against the answers of a
// read a line where lines cross the window's end.
#include <gtest/gtest.h>

#include <windows.h>
#include <algorithm>
#include <random>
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

// ---- the read-ahead window against the answers of one read a line

// One answer of a walk through a file as the map loader walks it: every line, a refused one passed
// over with SkipLine, to the end of the file; with the position after the answer.
struct WalkStep {
    uint32_t status;
    std::string line;
    uint8_t end_of_file;
    uint64_t position;
};

static bool operator==(const WalkStep& a, const WalkStep& b)
{
    return a.status == b.status && a.line == b.line && a.end_of_file == b.end_of_file && a.position == b.position;
}

static void PrintTo(const WalkStep& step, std::ostream* out)
{
    char status[16];
    snprintf(status, sizeof status, "%08x", step.status);
    *out << "{" << status << ", \"" << step.line.substr(0, 20) << "\" (" << step.line.size() << "), "
         << (int)step.end_of_file << ", at " << step.position << "}";
}

static const char WALK_SKIPPED[] = "(passed over)";

static std::vector<WalkStep> WalkReader(const std::string& content, int capacity)
{
    CTempReader temp(content);
    std::vector<WalkStep> steps;
    char line[NTFILE_LINE_MAX];
    for (size_t guard = 0; guard <= 2 * content.size() + 2; guard++) {
        uint32_t status = temp.reader.GetS(line, capacity, &temp.end_of_file);
        steps.push_back({status, status == NTFILE_STATUS_SUCCESS ? line : "", temp.end_of_file, temp.reader.position});
        if (status == NTFILE_STATUS_BUFFER_OVERFLOW) {
            status = temp.reader.SkipLine(&temp.end_of_file);
            steps.push_back({status, WALK_SKIPPED, temp.end_of_file, temp.reader.position});
        }
        if (status != NTFILE_STATUS_SUCCESS)
            break;
    }
    return steps;
}

static const std::string WALK_LINE_ENDS("\r\n\0", 3);

static size_t LineEndLength(const std::string& text, size_t end)
{
    if (end >= text.size())
        return 0;
    return text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
}

// The answers of a reader that reads each line with a read of its own, of the longest line and its
// CR LF, at the line's position: the reader before its window.
static std::vector<WalkStep> WalkOneReadALine(const std::string& content, int capacity)
{
    std::vector<WalkStep> steps;
    size_t position = 0;
    while (position < content.size()) {
        std::string block = content.substr(position, NTFILE_BUFFER_MAX);
        size_t length = std::min(block.find_first_of(WALK_LINE_ENDS), block.size());
        if (length >= (size_t)capacity) {
            steps.push_back({NTFILE_STATUS_BUFFER_OVERFLOW, "", 0, position});
            size_t end = std::min(content.find_first_of(WALK_LINE_ENDS, position), content.size());
            position = end + LineEndLength(content, end);
            steps.push_back({NTFILE_STATUS_SUCCESS, WALK_SKIPPED, 0, position});
            continue;
        }
        position += length + LineEndLength(block, length);
        steps.push_back({NTFILE_STATUS_SUCCESS, block.substr(0, length), 0, position});
    }
    steps.push_back({NTFILE_STATUS_END_OF_FILE, "", 1, position});
    return steps;
}

// Lines of up to 100 bytes with LF ends, `bytes` of them in all.
static std::string Filler(size_t bytes)
{
    std::string text;
    while (text.size() < bytes) {
        size_t line = std::min<size_t>(100, bytes - text.size());
        text += std::string(line - 1, 'f') + "\n";
    }
    return text;
}

// Empty when the walks agree, else their first difference.
static std::string FirstDifference(const std::vector<WalkStep>& due, const std::vector<WalkStep>& got)
{
    for (size_t i = 0; i < due.size() || i < got.size(); i++) {
        if (i < due.size() && i < got.size() && due[i] == got[i])
            continue;
        std::string text = "answer " + std::to_string(i) + ": " +
                           (i < got.size() ? testing::PrintToString(got[i]) : std::string("none")) + " where " +
                           (i < due.size() ? testing::PrintToString(due[i]) : std::string("none")) + " was due";
        return text;
    }
    return "";
}

static void ExpectOldAnswers(const std::string& content, const std::string& what)
{
    for (int capacity : {NTFILE_LINE_MAX, 10})
        ASSERT_EQ("", FirstDifference(WalkOneReadALine(content, capacity), WalkReader(content, capacity)))
            << what << ", capacity " << capacity;
}

// A line that begins `before` bytes ahead of the end of the first or the second window: the line,
// its end or both on either side of it.
TEST(NtFileWindow, AnswersAsOneReadALineWhereALineCrossesTheWindowsEnd)
{
    for (uint64_t window_end : {(uint64_t)NTFILE_WINDOW_MAX, 2 * (uint64_t)NTFILE_WINDOW_MAX}) {
        for (size_t length : {0, 1, 1022, 1023, 1024, 1025, 2000}) {
            for (const std::string& end : {std::string("\r\n"), std::string("\n"), std::string("\r"), std::string(1, '\0')}) {
                for (size_t before : {(size_t)0, (size_t)1, (size_t)2, length / 2, length, length + 1, length + 2}) {
                    if (before > window_end || (window_end > NTFILE_WINDOW_MAX && length != 1023 && length != 1024))
                        continue;
                    std::string content =
                        Filler(window_end - before) + std::string(length, 'x') + end + "after\r\n" + Filler(3000);
                    ExpectOldAnswers(content, "a line of " + std::to_string(length) + " " + std::to_string(before) +
                                                  " bytes before " + std::to_string(window_end));
                }
            }
        }
    }
}

// Files of one kind of line end throughout, of lines of every length up to past the limit.
TEST(NtFileWindow, AnswersAsOneReadALineWithCrOnlyLfOnlyAndZeroByteEnds)
{
    std::mt19937 random(20261223);
    for (const std::string& end : {std::string("\r"), std::string("\n"), std::string(1, '\0'), std::string("\r\n")}) {
        std::string content;
        while (content.size() < 3 * NTFILE_WINDOW_MAX) {
            size_t length = random() % 8 == 0 ? 1020 + random() % 10 : random() % 200;
            content += std::string(length, (char)('a' + random() % 26)) + end;
        }
        ExpectOldAnswers(content, "line end " + std::to_string((int)end[0]));
    }
}

// The file ends inside its last line, at the end of a window, before it or after it.
TEST(NtFileWindow, AnswersAsOneReadALineWhenTheFileEndsInsideALine)
{
    for (size_t length : {1, 1023, 1024, 1100}) {
        for (size_t before : {(size_t)0, (size_t)1, length / 2, length, length + 1}) {
            std::string content = Filler(NTFILE_WINDOW_MAX - before) + std::string(length, 'c');
            ExpectOldAnswers(content, "a last line of " + std::to_string(length) + " from " + std::to_string(before) +
                                          " bytes before the window's end");
        }
    }
    ExpectOldAnswers(Filler(NTFILE_WINDOW_MAX), "a file of one window");
    ExpectOldAnswers(Filler(NTFILE_WINDOW_MAX - 1) + "\r", "a CR as the window's last byte and the file's");
}

// A reader opened with a smaller window, down to the longest line with its end, meets a window's
// end every few lines and answers as the whole window does.
TEST(NtFileWindow, AnswersAsOneReadALineWithTheSmallestWindows)
{
    std::mt19937 random(20270102);
    std::string content;
    while (content.size() < 40000) {
        size_t length = random() % 6 == 0 ? 1020 + random() % 10 : random() % 300;
        static const char* const ends[] = {"\r\n", "\n", "\r"};
        content += std::string(length, (char)('a' + random() % 26)) + ends[random() % 3];
    }
    struct CWindowBack {
        ~CWindowBack() { ntfile_window_bytes = NTFILE_WINDOW_MAX; }
    } window_back;
    // A window below the longest line is that line's.
    for (uint32_t window : {(uint32_t)NTFILE_BUFFER_MAX, (uint32_t)NTFILE_BUFFER_MAX + 1, 4099u, 1u}) {
        ntfile_window_bytes = window;
        ExpectOldAnswers(content, "a window of " + std::to_string(window) + " bytes");
    }
}
