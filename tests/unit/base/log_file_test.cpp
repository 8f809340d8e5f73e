// The log and the fatal paths, each in a probe of its own: a fresh folder, log.txt written there,
// the exit code and the message box read from outside.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "base/log_file.h"
#include "base/settings.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_run.h"

static void Probe_Prints(const char*)
{
    LogFile_Open();
    LogFile_Print("a\nb");
    LogFile_Print("");
    LogFile_Print("|c\r\nd\n\n|");
    LogFile_Printf("%d %s %I64d %016I64x %S\n", -5, "e", (long long)-1234567890123LL, 0xABCDEF0123ULL, L"wide");
    LogFile_Warning("x\n");
    LogFile_Warning("%s=%d", "k", 3);
}
static CQbProbe probe_prints("log_prints", Probe_Prints);

static void Probe_OnlyEmpty(const char*)
{
    LogFile_Open();
    LogFile_Print("");
    LogFile_Printf("%s", "");
}
static CQbProbe probe_only_empty("log_only_empty", Probe_OnlyEmpty);

// The folder already holds a longer log of an earlier start.
static void Probe_SecondStart(const char*)
{
    QbRun_WriteFile("log.txt", "text of the first start\r\nthat is longer than the second\r\n");
    LogFile_Open();
    LogFile_Print("second\n");
}
static CQbProbe probe_second_start("log_second_start", Probe_SecondStart);

// Texts printed before the log exists (the command line's warning) arrive right after the opening.
static void Probe_HeldBeforeOpen(const char*)
{
    QbRun_WriteFile("log.txt", "old\r\n");
    LogFile_Warning("argument #%d / \"%s\" in command line - curently not supported.\n", 2, "-notype");
    LogFile_Print("then\n");
    LogFile_Open();
    LogFile_Print("after\n");
}
static CQbProbe probe_held("log_held_before_open", Probe_HeldBeforeOpen);

// Texts longer than the print and warning buffers arrive whole, their line feeds as CR LF.
static void Probe_LongTexts(const char*)
{
    LogFile_Open();
    std::string long_text(3000, 'p');
    LogFile_Printf("%s", long_text.c_str());
    LogFile_Print("|");
    LogFile_Warning("%s", long_text.c_str());
    LogFile_Print("|");
    LogFile_Print(long_text.c_str());
    std::string lines;
    for (int i = 0; i < 1500; i++)
        lines += "x\n";
    LogFile_Printf("%s%d", lines.c_str(), 7);
}
static CQbProbe probe_long("log_long_texts", Probe_LongTexts);

struct LogCase {
    const char* probe;
    std::string log;
};

TEST(LogFile, EachProbeLeavesExactlyItsText)
{
    const LogCase cases[] = {
        {"log_prints", "a\r\nb|c\r\r\nd\r\n\r\n|-5 e -1234567890123 000000abcdef0123 wide\r\n"
                       "warning :  x\r\nwarning :  k=3"},
        {"log_only_empty", ""},
        {"log_second_start", "second\r\n"},
        {"log_held_before_open",
         "warning :  argument #2 / \"-notype\" in command line - curently not supported.\r\nthen\r\nafter\r\n"},
        {"log_long_texts", std::string(3000, 'p') + "|warning :  " + std::string(3000, 'p') + "|" +
                               std::string(3000, 'p') + [] {
                                   std::string lines;
                                   for (int i = 0; i < 1500; i++)
                                       lines += "x\r\n";
                                   return lines + "7";
                               }()},
    };
    for (const LogCase& c : cases) {
        QbProbeResult result = QbProbe_Run(c.probe);
        EXPECT_EQ(0u, result.exit_code) << c.probe;
        EXPECT_TRUE(result.boxes.empty()) << c.probe;
        EXPECT_EQ(c.log, result.log) << c.probe;
    }
}

static void Probe_ErrorExit(const char*)
{
    LogFile_Open();
    atexit([] { LogFile_Print("exit handler\n"); });
    LogFile_ErrorExit("*** out of memory\n");
}
static CQbProbe probe_error_exit("log_error_exit", Probe_ErrorExit);

TEST(LogFile, ErrorExitLogsItsTextAndExitsWithOneWithoutABox)
{
    QbProbeResult result = QbProbe_Run("log_error_exit");
    EXPECT_EQ(1u, result.exit_code);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ("*** out of memory\r\nexit handler\r\n", result.log);
}

// The fatal text, in the box with its one button and on the output.
static void ExpectFatal(const QbProbeResult& result, const std::string& text)
{
    QbProbe_ExpectFatalResult(result, text);
    ASSERT_EQ(1u, result.boxes.size());
    EXPECT_EQ(std::vector<std::string>{"OK"}, result.boxes[0].buttons);
    EXPECT_EQ(text, result.std_out);
}

// The fatal text goes to the box and to the output, never to the log; exit handlers still run.
static void Probe_Fatal(const char* argument)
{
    LogFile_Open();
    atexit([] { LogFile_Print("exit handler\n"); });
    FatalError("'Unit_Function ()' :  %s fails\n", argument);
}
static CQbProbe probe_fatal("log_fatal", Probe_Fatal);

TEST(FatalError, ShowsItsTextAndRunsTheExitHandlers)
{
    QbProbeResult result = QbProbe_Run("log_fatal", "%s%n");
    ExpectFatal(result, "\nError: 'Unit_Function ()' :  %s%n fails\n");
    EXPECT_EQ("exit handler\r\n", result.log);
}

TEST(FatalError, ALongTextIsCutToTheFatalBuffer)
{
    QbProbeResult result = QbProbe_Run("log_fatal", std::string(2100, 'm'));
    ExpectFatal(result, "\nError: 'Unit_Function ()' :  " + std::string(2047 - 30, 'm'));
}

// An unattended run: no box; the text (without its first line feed) on standard error, which the
// driver reads with the output, and in the log.
static void Probe_FatalUnattended(const char*)
{
    settings_unattended = 1;
    LogFile_Open();
    LogFile_Print("before\n");
    FatalError("'Unit_Function ()' :  %s fails", "it");
}
static CQbProbe probe_fatal_unattended("log_fatal_unattended", Probe_FatalUnattended);

TEST(FatalError, AnUnattendedRunWritesItToStandardErrorAndTheLogWithoutABox)
{
    QbProbeResult result = QbProbe_Run("log_fatal_unattended");
    EXPECT_EQ(1u, result.exit_code);
    EXPECT_TRUE(result.boxes.empty());
    EXPECT_EQ("Error: 'Unit_Function ()' :  it fails\r\n", result.std_out);
    EXPECT_EQ("before\r\n\r\nError: 'Unit_Function ()' :  it fails\r\n", result.log);
}

// A fatal error before the log is opened (a command-line error), with the log and the stacks of an
// earlier run in the folder; the argument says whether the run is unattended.
static void Probe_FatalBeforeTheLog(const char* argument)
{
    QbRun_WriteFile("log.txt", "an earlier run's log\r\n");
    QbRun_WriteFile("stacks.txt", "app!main 5\r\n");
    char path[MAX_PATH];
    GetFullPathNameA("log.txt", MAX_PATH, path, NULL);
    LogFile_SetPath(path);
    settings_unattended = strcmp(argument, "unattended") == 0;
    atexit([] {
        const char* stacks = GetFileAttributesA("stacks.txt") == INVALID_FILE_ATTRIBUTES ? "|no stacks" : "|stacks";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), stacks, (DWORD)strlen(stacks), &written, NULL);
    });
    FatalError("No arguments.");
}
static CQbProbe probe_fatal_before_log("log_fatal_before_log", Probe_FatalBeforeTheLog);

TEST(FatalError, BeforeTheLogLeavesNoLogOfAnEarlierRun)
{
    QbProbeResult attended = QbProbe_Run("log_fatal_before_log", "attended");
    QbProbe_ExpectFatalResult(attended, "\nError: No arguments.");
    EXPECT_EQ("\nError: No arguments.|no stacks", attended.std_out);
    EXPECT_EQ("", attended.log);
    QbProbeResult unattended = QbProbe_Run("log_fatal_before_log", "unattended");
    EXPECT_EQ(1u, unattended.exit_code);
    EXPECT_TRUE(unattended.boxes.empty());
    EXPECT_EQ("Error: No arguments.\r\n|no stacks", unattended.std_out);
    EXPECT_EQ("\r\nError: No arguments.\r\n", unattended.log);
}

static void Probe_Assert(const char* argument)
{
    AssertCheck(true, "true", "log_file", __LINE__);
    AssertCheck(strcmp(argument, "fail") != 0, "lock_external_count < 5", "IWThread", 136);
}
static CQbProbe probe_assert("log_assert", Probe_Assert);

TEST(AssertCheck, AFalseConditionEndsTheProgramWithItsTextUnitAndLine)
{
    ExpectFatal(QbProbe_Run("log_assert", "fail"),
                "\nError: Assertion failed: lock_external_count < 5, file IWThread, line 136");
    QbProbeResult held = QbProbe_Run("log_assert", "hold");
    EXPECT_EQ(0u, held.exit_code);
    EXPECT_TRUE(held.boxes.empty());
}
