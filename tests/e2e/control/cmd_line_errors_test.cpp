// Every command-line error of the real program: its exact text in the message box, exit code 1,
// and no log.txt, since the command line is read before the log is opened.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/qb_run.h"

struct ErrorCase {
    std::string command_line;
    std::string message;
};

static std::string Repeat(const std::string& text, int times)
{
    std::string repeated;
    for (int i = 0; i < times; i++)
        repeated += text;
    return repeated;
}

static std::vector<ErrorCase> ErrorCases()
{
    return {
        {"", "No arguments."},
        {"     ", "No arguments."},
        {"notepad.exe -points 5", "Filename argument \"notepad.exe\" goes not in quotes, possible mess.\nPut it in "
                                  "double quotes :  quellbrook.exe \"notepad.exe\" ..."},
        {"\"t.exe\" -dir_proc_exe \"C:\\no end", "Argument #3 do not have closing quote in command line."},
        {"\"t.exe\" -dir_proc_exe " + std::string(100, 'x'), "Too long argument (> 99 symbols) #3 in command line."},
        {"\"" + std::string(100, 'f') + "\"", "Too long argument (> 99 symbols) #1 in command line."},
        {"\"t.exe\"" + Repeat(" -nsti", 98) + " -nsti", "To many arguments (> 100) in command line."},
        {"\"t.exe\" points 5", "not a switch :  \"points\" (argument #2 in command line)\n"},
        {"\"t.exe\" -nsti 5", "not a switch :  \"5\" (argument #3 in command line)\n"},
        {"\"t.exe\" -dir_proc_exe ab\"c d\"", "not a switch :  \"c d\" (argument #4 in command line)\n"},
        {"\"t.exe\" -use_timers 1 -Bogus 1",
         "unknown argument #4 in command line :  \"-Bogus\"\nThe closest known switch is \"-blocks\".\n"},
        {"\"t.exe\" -point 1", "unknown argument #2 in command line :  \"-point\"\nThe closest known switch is \"-points\".\n"},
        {"\"t.exe\" /Use_Timer 1", "unknown argument #2 in command line :  \"/Use_Timer\"\nThe closest known switch is "
                                    "\"/use_timers\".\n"},
        {"\"t.exe\" -points", "can't read value \"\" for argument #2 / \"-points\" in command line.\n"},
        {"\"t.exe\" /Delay x1.5", "can't read value \"x1.5\" for argument #2 / \"/Delay\" in command line.\n"},
        {"\"t.exe\" -use_timers %s%n", "can't read value \"%s%n\" for argument #2 / \"-use_timers\" in command line.\n"},
    };
}

TEST(CommandLineErrors, ShowTheirTextExitWithOneAndLeaveNoLog)
{
    for (const ErrorCase& c : ErrorCases()) {
        CQbRun run;
        std::vector<QbMessageBox> boxes;
        DWORD exit_code = run.Run(c.command_line, 30000, &boxes);
        EXPECT_EQ(1u, exit_code) << c.command_line;
        ASSERT_EQ(1u, boxes.size()) << c.command_line;
        EXPECT_EQ("\nError: " + c.message, boxes[0].text) << c.command_line;
        EXPECT_EQ(std::vector<std::string>{"OK"}, boxes[0].buttons) << c.command_line;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((run.dir + "\\log.txt").c_str())) << c.command_line;
    }
}
