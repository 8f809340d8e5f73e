// Whole runs of the real program: the log's head and tail around a target that runs and ends, a
// target that cannot be created, where and how the target is started, and the log's own failure.
// The middle of the log belongs to the debug events and the report, so it is not looked at here.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/qb_run.h"
#include "tests/support/qb_text.h"

static const DWORD RUN_TIMEOUT_MS = 60000;
// No map questions: the sample targets come without map files.
static const std::string NO_MAPS = " -read_map_main_exe 0 -read_map_loaded_dlls 0";

static std::string LogHead(const CQbRun& run, const std::string& command_line)
{
    return "Current directory  : \"" + run.dir + "\".\r\nCommand line  : \"" + command_line + "\".\r\n";
}

static std::string WorkingLine(const std::string& directory)
{
    return "Target working directory  : \"" + directory + "\".\r\n";
}

// A target that ends before anyone starts Registering was never sampled.
static const DWORD NO_SAMPLES = 0xFFFFFFFE;

// The run of a target that ends by itself: the loop's line feeds around the middle, the end phase
// and the last line.
static const std::string RUN_TAIL = "\r\n\r\nFinished.\r\n";

TEST(Run, ATargetThatRunsAndEndsGivesTheWholeFrameOfTheLog)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("qb_short.exe"));
    std::string command_line = "\"qb_short.exe\" -dir_proc_exe " + run.dir + NO_MAPS;
    std::vector<QbMessageBox> boxes;
    EXPECT_EQ(NO_SAMPLES, run.Run(command_line, RUN_TIMEOUT_MS, &boxes));
    EXPECT_TRUE(boxes.empty());
    std::string log = run.ReadLog();
    std::string head = LogHead(run, command_line) + WorkingLine(run.dir) + "Process \"" + run.dir +
                       "\\qb_short.exe\" created successfully.\r\n\r\n";
    EXPECT_EQ(head, log.substr(0, head.size()));
    EXPECT_EQ(1u, QbText_Count(log, "\r\n----- The target exited with exit code 7 (0x00000007). -----\r\n")) << log;
    EXPECT_TRUE(QbText_EndsWith(log, "\r\n----- No samples :  the target ended before Registering began (exit code 7); with "
                                     "use_timers 0 only a key starts it. -----\r\n" + RUN_TAIL)) << log;
}

struct NotCreatedCase {
    std::string file_name;     // argument #1
    std::string dir_proc_exe;  // empty: no switch
    std::string executable_path;
    const char* reason;        // the system's, as its error and message
};

// A full path is started as it stands, with or without dir_proc_exe. The line after the failure
// gives the system's reason.
TEST(Run, ATargetThatCannotBeCreatedEndsTheRunWithMinusOne)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("qb_short.exe"));
    const NotCreatedCase cases[] = {
        {"missing.exe", run.dir, run.dir + "\\missing.exe", "error 2, \"File not found.\""},
        {run.dir + "\\missing.exe", "C:\\elsewhere", run.dir + "\\missing.exe", "error 2, \"File not found.\""},
        {run.dir + "\\no\\missing.exe", "", run.dir + "\\no\\missing.exe", "error 267, \"Directory name invalid.\""},
    };
    for (const NotCreatedCase& c : cases) {
        std::string command_line = "\"" + c.file_name + "\"" + NO_MAPS;
        if (!c.dir_proc_exe.empty())
            command_line += " -dir_proc_exe " + c.dir_proc_exe;
        EXPECT_EQ(0xFFFFFFFFu, run.Run(command_line, RUN_TIMEOUT_MS)) << command_line;
        std::string folder = c.executable_path.substr(0, c.executable_path.find_last_of('\\'));
        EXPECT_EQ(LogHead(run, command_line) + WorkingLine(folder) +
                      "Can't create process for :  \"" + c.executable_path + "\".\r\n" +
                      "----- The system's reason :  " + c.reason + ". -----\r\n",
                  run.ReadLog());
    }
}

// The warning of -notype is printed while the command line is read, before the log exists: it
// comes first, and nothing of the log of an earlier start is left.
TEST(Run, TheNotypeWarningOpensTheLogOfASecondStart)
{
    CQbRun run;
    ASSERT_TRUE(QbRun_WriteFile(run.dir + "\\log.txt", std::string(5000, 'o') + "\r\nFinished.\r\n"));
    std::string command_line = "\"missing.exe\" -notype -dir_proc_exe " + run.dir;
    EXPECT_EQ(0xFFFFFFFFu, run.Run(command_line, RUN_TIMEOUT_MS));
    EXPECT_EQ("warning :  argument #2 / \"-notype\" in command line - curently not supported.\r\n" +
                  LogHead(run, command_line) + WorkingLine(run.dir) + "Can't create process for :  \"" + run.dir +
                  "\\missing.exe\".\r\n" +
                  "----- The system's reason :  error 2, \"File not found.\". -----\r\n",
              run.ReadLog());
}

TEST(Run, ALogHeldOpenWithoutWriteSharingEndsTheStart)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("qb_short.exe"));
    HANDLE held = CreateFileA((run.dir + "\\log.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    std::vector<QbMessageBox> boxes;
    DWORD exit_code = run.Run("\"qb_short.exe\" -dir_proc_exe " + run.dir + NO_MAPS, RUN_TIMEOUT_MS, &boxes);
    CloseHandle(held);
    EXPECT_EQ(1u, exit_code);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("\nError: Can't open log file.\n\"" + run.dir + "\\log.txt\" :  error 32, \"Sharing violation.\".", boxes[0].text);
    EXPECT_EQ("", run.ReadLog());
}

struct WhereCase {
    std::string file_name;  // argument #1
    std::string switches;
    std::string executable_path;
    std::string working_directory;
    std::string logged_working_directory = "";  // as composed, when it differs from the folder it names
};

// qb_where.exe writes where.txt into its current directory: that directory and its command line.
TEST(Run, TheTargetStartsFromItsComposedPathInItsWorkingDirectory)
{
    CQbRun run;
    ASSERT_TRUE(CreateDirectoryA((run.dir + "\\sub").c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA((run.dir + "\\w").c_str(), NULL));
    ASSERT_TRUE(run.CopyIn("qb_where.exe"));
    ASSERT_TRUE(run.CopyIn("qb_where.exe", "sub\\qb_where.exe"));
    std::string from_root = run.dir.substr(3) + "\\qb_where.exe";  // the folder without its drive and first backslash
    const WhereCase cases[] = {
        {"qb_where.exe", "-dir_proc_exe " + run.dir, run.dir + "\\qb_where.exe", run.dir},
        {"qb_where.exe", "-dir_proc_exe " + run.dir + "\\", run.dir + "\\\\qb_where.exe", run.dir, run.dir + "\\"},
        {"qb_where.exe", "-dir_proc_exe sub", "sub\\qb_where.exe", run.dir},
        {"qb_where.exe", "-dir_proc_exe sub -dir_watcher_working " + run.dir + "\\w", "sub\\qb_where.exe",
         run.dir + "\\w"},
        {"qb_where.exe", "-dir_proc_exe " + run.dir + " -dir_proc_working w", run.dir + "\\qb_where.exe",
         run.dir + "\\w", "w"},
        {from_root, "", "\\" + from_root, run.dir},
        {run.dir + "\\sub\\qb_where.exe", "-dir_proc_exe " + run.dir, run.dir + "\\sub\\qb_where.exe", run.dir + "\\sub"},
    };
    for (const WhereCase& c : cases) {
        std::string command_line = "\"" + c.file_name + "\" " + c.switches + NO_MAPS;
        DeleteFileA((c.working_directory + "\\where.txt").c_str());
        EXPECT_EQ(NO_SAMPLES, run.Run(command_line, RUN_TIMEOUT_MS)) << command_line;
        std::string log = run.ReadLog();
        std::string head = LogHead(run, command_line) + WorkingLine(c.logged_working_directory.empty() ? c.working_directory : c.logged_working_directory) + "Process \"" +
                           c.executable_path + "\" created successfully.\r\n";
        EXPECT_EQ(head, log.substr(0, head.size()));
        EXPECT_TRUE(QbText_EndsWith(log, RUN_TAIL)) << command_line;
        EXPECT_EQ(c.working_directory + "\n" + c.file_name + "\n",
                  QbRun_ReadFile(c.working_directory + "\\where.txt")) << command_line;
    }
}

// The arguments after "--" reach the target as typed: quoted ones whole, long ones too; the log
// shows the whole command line and the target's own.
TEST(Run, TheArgumentsAfterTwoDashesReachTheTarget)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("qb_argv.exe"));
    const std::string long_argument(300, 'L');
    const struct {
        std::string arguments;
        std::string argv;  // one per line
    } cases[] = {
        {"a \"b c\" d", "a\nb c\nd\n"},
        {long_argument + " \"" + long_argument + " x\"", long_argument + "\n" + long_argument + " x\n"},
        {"-points 7 --", "-points\n7\n--\n"},
    };
    for (const auto& c : cases) {
        std::string command_line = "\"qb_argv.exe\" -dir_proc_exe " + run.dir + NO_MAPS + " -- " + c.arguments;
        DeleteFileA((run.dir + "\\argv.txt").c_str());
        EXPECT_EQ(NO_SAMPLES, run.Run(command_line, RUN_TIMEOUT_MS)) << command_line;
        EXPECT_EQ(c.argv, QbRun_ReadFile(run.dir + "\\argv.txt")) << command_line;
        std::string log = run.ReadLog();
        std::string head = LogHead(run, command_line) + "Target command line  : \"qb_argv.exe " + c.arguments +
                           "\".\r\n" + WorkingLine(run.dir) + "Process \"" + run.dir + "\\qb_argv.exe\" created successfully.\r\n";
        EXPECT_EQ(head, log.substr(0, head.size())) << command_line;
        EXPECT_TRUE(QbText_EndsWith(log, RUN_TAIL)) << command_line;
    }
}
