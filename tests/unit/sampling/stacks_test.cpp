// The aggregation of unwound stacks: counts per distinct chain, the callers of a function, the
// share that reached the stack's base, the collapsed file with names that hold blanks and ";",
// and the bounds of the tables with their one log line.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <map>
#include <string>
#include <vector>

#include "sampling/stacks.h"
#include "tests/support/qb_maps.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_files.h"
#include "tests/support/qb_text.h"

// Chains are written innermost first, as the unwinder gives them.
static void Stacks_AddChain(const std::vector<uint32_t>& chain, int times = 1, bool reached_base = true)
{
    for (int i = 0; i < times; i++)
        Stacks_Add(chain.data(), (int32_t)chain.size(), reached_base);
}

// Names of a made-up program, with the blanks of C++ names and a ";" that must not split a frame.
static const std::map<uint32_t, std::string> STACKS_NAMES = {
    {0x1000, "app!main"},
    {0x2000, "app!Parser::Run(char const*, int)"},
    {0x3000, "app!odd;name"},
    {0x4000, "lib!+0x4a0"},
    {0x5000, "app!operator new(unsigned int)"},
};

static bool Stacks_TestName(void* context, int32_t module, uint32_t address, char* name, int32_t capacity)
{
    auto found = STACKS_NAMES.find(address);
    if (found == STACKS_NAMES.end())
        return false;
    snprintf(name, capacity, "%s", found->second.c_str());
    return true;
}

static std::string Stacks_WriteAndRead()
{
    std::string path = QbFiles_TempDir() + "\\stacks.txt";
    EXPECT_TRUE(Stacks_WriteCollapsed(path.c_str(), Stacks_TestName, nullptr));
    return QbRun_ReadFile(path);
}

TEST(Stacks, EqualChainsAreCountedTogetherAndAClearStartsAnew)
{
    Stacks_Clear();
    Stacks_AddChain({0x2000, 0x1000}, 3);
    Stacks_AddChain({0x2000, 0x3000, 0x1000}, 2, false);
    Stacks_AddChain({0x1000}, 1);
    EXPECT_EQ(3, stacks_num);
    EXPECT_EQ(6, stacks_samples);
    EXPECT_EQ(4, stacks_reached_base);
    EXPECT_EQ(0, stacks_dropped);
    // A late read's chain counts with its weight.
    Stacks_Add(std::vector<uint32_t>{0x2000, 0x1000}.data(), 2, false, 30);
    EXPECT_EQ(3, stacks_num);
    EXPECT_EQ(36, stacks_samples);
    EXPECT_EQ(4, stacks_reached_base);
    EXPECT_NE(std::string::npos, Stacks_WriteAndRead().find("app!main;app!Parser::Run(char const*, int) 33\n"));
    Stacks_Clear();
    EXPECT_EQ(0, stacks_num);
    EXPECT_EQ(0, stacks_samples);
    EXPECT_EQ(0, stacks_reached_base);
    EXPECT_EQ("", Stacks_WriteAndRead());
}

// The immediate callers of the sampled function, most samples first; 0 stands for chains that end
// at it. Chains in which the function is a caller only do not count.
TEST(Stacks, TheCallersOfAFunctionComeWithTheirCounts)
{
    Stacks_Clear();
    Stacks_AddChain({0x5000, 0x2000, 0x1000}, 4);
    Stacks_AddChain({0x5000, 0x2000, 0x3000, 0x1000}, 2);
    Stacks_AddChain({0x5000, 0x3000, 0x1000}, 5);
    Stacks_AddChain({0x5000}, 1, false);
    Stacks_AddChain({0x2000, 0x5000, 0x1000}, 9);
    StacksCaller callers[8];
    int64_t samples = 0;
    ASSERT_EQ(3, Stacks_CallersOf(0x5000, 0x5000 + 1, -1, callers, 8, &samples));
    EXPECT_EQ(12, samples);
    EXPECT_EQ(0x2000u, callers[0].caller);
    EXPECT_EQ(6, callers[0].count);
    EXPECT_EQ(0x3000u, callers[1].caller);
    EXPECT_EQ(5, callers[1].count);
    EXPECT_EQ(0u, callers[2].caller);
    EXPECT_EQ(1, callers[2].count);
    // Fewer places than callers: the first ones, and the samples of all of them.
    ASSERT_EQ(1, Stacks_CallersOf(0x5000, 0x5000 + 1, -1, callers, 1, &samples));
    EXPECT_EQ(0x2000u, callers[0].caller);
    EXPECT_EQ(12, samples);
    EXPECT_EQ(0, Stacks_CallersOf(0x4000, 0x4000 + 1, -1, callers, 8, &samples));
    EXPECT_EQ(0, samples);
    EXPECT_EQ(20, stacks_reached_base);
    EXPECT_EQ(21, stacks_samples);
}

// The callers of a function whose innermost frames are addresses inside it (an export's, which
// keep their addresses), each counted once for the module record of the function: a chain of
// another record at the same addresses (a DLL loaded where a freed one lay) is not its.
TEST(Stacks, TheCallersOfAFunctionTakeTheAddressesInsideItOfItsModuleRecord)
{
    Stacks_Clear();
    const int32_t own[] = {3, 1}, other[] = {4, 1};
    const uint32_t at_start[] = {0x5000, 0x1000}, inside[] = {0x5040, 0x1000}, past[] = {0x5100, 0x1000};
    Stacks_Add(at_start, 2, true, 2, 0, own);
    Stacks_Add(inside, 2, true, 3, 0, own);
    Stacks_Add(past, 2, true, 7, 0, own);
    Stacks_Add(inside, 2, true, 11, 0, other);
    StacksCaller callers[8];
    int64_t samples = 0;
    ASSERT_EQ(1, Stacks_CallersOf(0x5000, 0x5100, 3, callers, 8, &samples));
    EXPECT_EQ(5, samples);
    EXPECT_EQ(0x1000u, callers[0].caller);
    EXPECT_EQ(1, callers[0].module);
    EXPECT_EQ(5, callers[0].count);
    ASSERT_EQ(1, Stacks_CallersOf(0x5000, 0x5100, 4, callers, 8, &samples));
    EXPECT_EQ(11, samples);
}

// flamegraph.pl and speedscope take the count after a line's last blank and split the rest at ";".
static void Stacks_ExpectSplits(const std::string& line, const std::vector<std::string>& frames, int64_t count)
{
    size_t blank = line.rfind(' ');
    ASSERT_NE(std::string::npos, blank) << line;
    EXPECT_EQ(std::to_string(count), line.substr(blank + 1));
    std::vector<std::string> split;
    std::string stack = line.substr(0, blank);
    for (size_t from = 0;;) {
        size_t semicolon = stack.find(';', from);
        split.push_back(stack.substr(from, semicolon - from));
        if (semicolon == std::string::npos)
            break;
        from = semicolon + 1;
    }
    EXPECT_EQ(frames, split);
}

TEST(Stacks, TheCollapsedFileHasAnExactLinePerStackThatSplitsAsToolsSplitIt)
{
    Stacks_Clear();
    Stacks_AddChain({0x5000, 0x2000, 0x1000}, 2);
    Stacks_AddChain({0x4000, 0x3000, 0x1000}, 7);
    Stacks_AddChain({0x9000, 0x1000}, 2);
    Stacks_AddChain({0x1000}, 1);
    std::string text = Stacks_WriteAndRead();
    EXPECT_EQ("app!main;app!odd:name;lib!+0x4a0 7\n"
              "app!main;app!Parser::Run(char const*, int);app!operator new(unsigned int) 2\n"
              "app!main;?!+0x9000 2\n"
              "app!main 1\n",
              text);
    std::vector<std::string> lines = QbText_Lines(text);
    ASSERT_EQ(4u, lines.size());
    Stacks_ExpectSplits(lines[0], {"app!main", "app!odd:name", "lib!+0x4a0"}, 7);
    Stacks_ExpectSplits(lines[1], {"app!main", "app!Parser::Run(char const*, int)", "app!operator new(unsigned int)"}, 2);
}

static bool Stacks_TestThreadName(void* context, uint32_t thread, char* name, int32_t capacity)
{
    snprintf(name, capacity, "[thread %u; of the test]", thread);
    return true;
}

// The same chain in two threads is two stacks, each opening with its thread's frame (whose ";"
// must not split it either); a chain of no thread has no such frame. The callers of a function
// are those of all its threads.
TEST(Stacks, EachThreadHasItsOwnStacksUnderAFrameThatNamesIt)
{
    Stacks_Clear();
    const uint32_t chain[] = {0x2000, 0x1000};
    for (int i = 0; i < 3; i++)
        Stacks_Add(chain, 2, true, 1, 1);
    Stacks_Add(chain, 2, true, 1, 2);
    Stacks_Add(chain, 2, true);
    EXPECT_EQ(3, stacks_num);
    StacksCaller callers[4];
    int64_t samples = 0;
    ASSERT_EQ(1, Stacks_CallersOf(0x2000, 0x2000 + 1, -1, callers, 4, &samples));
    EXPECT_EQ(5, callers[0].count);
    std::string path = QbFiles_TempDir() + "\\stacks.txt";
    ASSERT_TRUE(Stacks_WriteCollapsed(path.c_str(), Stacks_TestName, nullptr, Stacks_TestThreadName));
    EXPECT_EQ("[thread 1: of the test];app!main;app!Parser::Run(char const*, int) 3\n"
              "[thread 2: of the test];app!main;app!Parser::Run(char const*, int) 1\n"
              "app!main;app!Parser::Run(char const*, int) 1\n",
              QbRun_ReadFile(path));
}

// The file is replaced whole at every write; its temporary twin does not stay behind.
TEST(Stacks, EachWriteReplacesTheFileWhole)
{
    std::string path = QbFiles_TempDir() + "\\stacks.txt";
    Stacks_Clear();
    Stacks_AddChain({0x2000, 0x1000}, 5);
    ASSERT_TRUE(Stacks_WriteCollapsed(path.c_str(), Stacks_TestName, nullptr));
    Stacks_Clear();
    Stacks_AddChain({0x1000}, 3);
    ASSERT_TRUE(Stacks_WriteCollapsed(path.c_str(), Stacks_TestName, nullptr));
    EXPECT_EQ("app!main 3\n", QbRun_ReadFile(path));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((path + ".tmp").c_str()));
}

TEST(Stacks, AFileThatCannotBeWrittenCostsALineInTheLog)
{
    std::string path = QbFiles_TempDir() + "\\no such folder\\stacks.txt";
    size_t mark = QbLog_Mark();
    EXPECT_FALSE(Stacks_WriteCollapsed(path.c_str(), Stacks_TestName, nullptr));
    EXPECT_EQ("\r\n----- Stacks_WriteCollapsed () :  can't write \"" + path + "\" -----\r\n\r\n", QbLog_Since(mark));
}

// A full table keeps what it has and counts the rest, with one line in the log until it is
// cleared; chains already kept go on being counted.
TEST(Stacks, ChainsBeyondTheBoundsAreCountedAsDroppedWithOneLogLine)
{
    struct BoundCase {
        const char* title;
        int32_t frames_num;  // of each chain
        int32_t kept;        // chains that fill the bound
    };
    const BoundCase cases[] = {
        {"distinct stacks", 1, STACKS_MAX},
        {"frames", 256, STACKS_FRAMES_MAX / 256},
    };
    for (const BoundCase& bound : cases) {
        SCOPED_TRACE(bound.title);
        Stacks_Clear();
        std::vector<uint32_t> chain(bound.frames_num, 0x1000);
        for (int32_t i = 0; i < bound.kept; i++) {
            chain[0] = 0x100000 + i;
            Stacks_AddChain(chain);
        }
        size_t mark = QbLog_Mark();
        for (int32_t i = 0; i < 3; i++) {
            chain[0] = 0x900000 + i;
            Stacks_AddChain(chain);
        }
        chain[0] = 0x100000;
        Stacks_AddChain(chain, 2);
        char line[300];
        snprintf(line, sizeof line,
                 "\r\n----- Warning (only once showing) in 'Stacks_Add ()' :  the table of stacks is full (%d stacks, "
                 "%d frames); stacks not seen before are counted as dropped -----\r\n\r\n",
                 bound.kept, bound.kept * bound.frames_num);
        EXPECT_EQ(line, QbLog_Since(mark));
        EXPECT_EQ(bound.kept, stacks_num);
        EXPECT_EQ(3, stacks_dropped);
        EXPECT_EQ(bound.kept + 5, stacks_samples);
        StacksCaller callers[2];
        int64_t samples = 0;
        Stacks_CallersOf(0x100000, 0x100000 + 1, -1, callers, 2, &samples);
        EXPECT_EQ(3, samples);
    }
    std::string text = Stacks_WriteAndRead();
    EXPECT_EQ("[dropped] 3\n", text.substr(text.size() - 12));
    Stacks_Clear();
}
