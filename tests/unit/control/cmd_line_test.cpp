// The command line in-process: how it splits into arguments and what the switches set. Every
// error ends the process, so those are checked by running the real program (tests/e2e/control)
// and, for the one that no command line can reach, by a probe here.
#include <gtest/gtest.h>
#include <string>

#include "base/settings.h"
#include "control/cmd_line.h"
#include "control/driver.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_settings.h"

static void Parse(const std::string& line)
{
    CmdLine_Parse(line.c_str());
}

// Every test leaves the settings as it found them, whatever it parsed.
class CmdLine : public testing::Test {
protected:
    CQbSettings settings;
};

TEST_F(CmdLine, SplitsAtBlanksAndQuotesWithoutEscapes)
{
    Parse("  \"my app.exe\"-dir_proc_exe ab\"-dir_proc_working\" \"c d\"   -dir_watcher_working a\tb   ");
    ASSERT_EQ(8, cmdline_arguments_num);
    const char* expected[] = {"quellbrook.exe", "my app.exe", "-dir_proc_exe", "ab", "-dir_proc_working",
                              "c d", "-dir_watcher_working", "a\tb"};
    for (int i = 0; i < 8; i++)
        EXPECT_STREQ(expected[i], cmdline_arguments[i]) << i;
    EXPECT_STREQ("my app.exe", regdrag_process_file_name);
    EXPECT_STREQ("ab", settings_dir_proc_exe);
    EXPECT_STREQ("c d", settings_dir_proc_working);
    EXPECT_STREQ("a\tb", settings_dir_watcher_working);
}

TEST_F(CmdLine, EmptyQuotesGiveAnEmptyArgumentAndEntriesLeftOverAreEmpty)
{
    Parse("\"t.exe\" -dir_proc_exe a -dir_proc_working b -dir_watcher_working c");
    Parse("\"t.exe\" -dir_proc_exe \"\"");
    EXPECT_EQ(4, cmdline_arguments_num);
    EXPECT_STREQ("", cmdline_arguments[3]);
    EXPECT_STREQ("", settings_dir_proc_exe);
    EXPECT_STREQ("", cmdline_arguments[4]);
    EXPECT_STREQ("", cmdline_arguments[5]);
}

// The first "--" after the file name, outside quotes, hands the rest of the line to the target as
// typed; the profiler's part before it is parsed alone, with its limits.
TEST_F(CmdLine, ArgumentsAfterTwoDashesAreTheTargetsAsTyped)
{
    const std::string many_arguments = [] {
        std::string line;
        for (int i = 0; i < 150; i++)
            line += " a" + std::to_string(i);
        return line.substr(1);
    }();
    const std::string long_argument(300, 'L');
    const struct {
        std::string line;
        bool has_arguments;
        std::string target_arguments;
        int own_arguments_num;
        const char* dir_proc_exe;
    } cases[] = {
        {"\"t.exe\" -dir_proc_exe d -- a \"b c\" d", true, "a \"b c\" d", 4, "d"},
        {"\"t.exe\" --", true, "", 2, nullptr},
        {"\"t.exe\" --   a  \"\" b  ", true, "a  \"\" b  ", 2, nullptr},
        {"\"t.exe\" -dir_proc_exe \"--\" -- x", true, "x", 4, "--"},
        {"\"t.exe\" -- -dir_proc_exe e", true, "-dir_proc_exe e", 2, nullptr},
        {"\"t.exe\" -- " + many_arguments, true, many_arguments, 2, nullptr},
        {"\"t.exe\" -- " + long_argument + " \"" + long_argument + "\"", true,
         long_argument + " \"" + long_argument + "\"", 2, nullptr},
        {"\"t.exe\"--", true, "", 2, nullptr},
        {"\"t.exe\" -dir_proc_exe d", false, "", 4, "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 60));
        settings_dir_proc_exe = nullptr;
        Parse(c.line);
        EXPECT_EQ(c.has_arguments, cmdline_has_target_arguments);
        EXPECT_EQ(c.target_arguments, cmdline_target_arguments);
        EXPECT_EQ(c.own_arguments_num, cmdline_arguments_num);
        EXPECT_STREQ("t.exe", regdrag_process_file_name);
        EXPECT_EQ(c.dir_proc_exe ? std::string(c.dir_proc_exe) : "(none)",
                  settings_dir_proc_exe ? std::string(settings_dir_proc_exe) : "(none)");
    }
}

// The target's command line: its file name as typed, and its arguments after one blank; a file
// name with a blank is quoted only when arguments follow it.
TEST_F(CmdLine, TheTargetsCommandLineIsItsFileNameAndItsArguments)
{
    const struct {
        const char* line;
        const char* target_command_line;
    } cases[] = {
        {"\"t.exe\" -- a \"b c\"", "t.exe a \"b c\""},
        {"\"t.exe\" --", "t.exe"},
        {"\"t.exe\"", "t.exe"},
        {"\"my app.exe\" -- x", "\"my app.exe\" x"},
        {"\"my app.exe\"", "my app.exe"},
    };
    for (const auto& c : cases) {
        Parse(c.line);
        Driver_ComposeCommandLine();
        EXPECT_STREQ(c.target_command_line, regdrag_process_command_line) << c.line;
    }
}

struct NumberCase {
    const char* value;
    int32_t points;
};

TEST_F(CmdLine, IntegersReadLikePercentI)
{
    const NumberCase cases[] = {
        {"010", 8}, {"0x10", 16}, {"0X1f", 31}, {"12abc", 12}, {"-3", -3}, {"+5", 5}, {"0", 0}, {"2147483647", 2147483647},
    };
    for (const NumberCase& c : cases) {
        settings_points = 25;
        Parse(std::string("\"t.exe\" -points ") + c.value);
        EXPECT_EQ(c.points, settings_points) << c.value;
    }
}

TEST_F(CmdLine, FlagsBecomeOneForAnyNonzeroNumber)
{
    Parse("\"t.exe\" -use_timers 2 -write_pauses 0 -register_from_all_threads -1 -read_map_main_exe 0x0");
    EXPECT_EQ(1, settings_use_timers);
    EXPECT_EQ(0, settings_write_pauses);
    EXPECT_EQ(1, settings_register_from_all_threads);
    EXPECT_EQ(0, settings_read_map_main_exe);
    Parse("\"t.exe\" -use_timers 0 -write_pauses 7 -read_map_main_exe 1");
    EXPECT_EQ(0, settings_use_timers);
    EXPECT_EQ(1, settings_write_pauses);
    EXPECT_EQ(1, settings_read_map_main_exe);
}

TEST_F(CmdLine, FloatingPointReadLikePercentLf)
{
    Parse("\"t.exe\" /DELAY 1.5 -working 7 -sleep 2e-3 -time_period__finishing .25 -sleep_time__wait 3x");
    EXPECT_DOUBLE_EQ(1.5, settings_time_period__initializing);
    EXPECT_DOUBLE_EQ(7.0, settings_time_period__registering);
    EXPECT_DOUBLE_EQ(0.002, settings_sleep_time__register);
    EXPECT_DOUBLE_EQ(0.25, settings_time_period__finishing);
    EXPECT_DOUBLE_EQ(3.0, settings_sleep_time__wait);
}

TEST_F(CmdLine, KeysIgnoreLetterCaseAndSlashEqualsHyphen)
{
    const char* switches[] = {"-points", "-POINTS", "/Points", "/pOiNtS"};
    int32_t value = 40;
    for (const char* name : switches) {
        Parse(std::string("\"t.exe\" ") + name + " " + std::to_string(value));
        EXPECT_EQ(value, settings_points) << name;
        value++;
    }
}

TEST_F(CmdLine, TheLastValueWinsAlsoThroughAliases)
{
    Parse("\"t.exe\" -delay 1 -time_period__initializing 2 /Delay 3 -time_period__registering 4 -working 5");
    EXPECT_DOUBLE_EQ(3.0, settings_time_period__initializing);
    EXPECT_DOUBLE_EQ(5.0, settings_time_period__registering);
    Parse("\"t.exe\" -sleep 0.5 -sleep_time__register 0.25 -points 1 -points 2");
    EXPECT_DOUBLE_EQ(0.25, settings_sleep_time__register);
    EXPECT_EQ(2, settings_points);
}

TEST_F(CmdLine, NstiTakesNoValueAndTurnsTheTrayIconOff)
{
    settings_nsti = 1;
    settings_blocks = 25;
    Parse("\"t.exe\" -nsti -blocks 9 /NSTI");
    EXPECT_EQ(0, settings_nsti);
    EXPECT_EQ(9, settings_blocks);
}

TEST_F(CmdLine, TheValueIsTheNextArgumentWhateverItLooksLike)
{
    settings_points = 25;
    Parse("\"t.exe\" -dir_proc_exe -points -dir_proc_working /blocks");
    EXPECT_STREQ("-points", settings_dir_proc_exe);
    EXPECT_STREQ("/blocks", settings_dir_proc_working);
    EXPECT_EQ(25, settings_points);
    Parse("\"t.exe\" -dir_proc_exe");
    EXPECT_STREQ("", settings_dir_proc_exe);
}

TEST_F(CmdLine, EveryKeyOfTheTableIsAccepted)
{
    for (const SettingsRow& row : settings_table) {
        std::string line = std::string("\"t.exe\" -") + row.key;
        if (row.type != SETTINGS_TYPE_NOTYPE && row.type != SETTINGS_TYPE_ZERO)
            line += " 1";
        Parse(line);
        EXPECT_EQ(row.type == SETTINGS_TYPE_NOTYPE || row.type == SETTINGS_TYPE_ZERO ? 3 : 4, cmdline_arguments_num)
            << row.key;
    }
}

TEST_F(CmdLine, NinetyNineCharactersAndNinetyNineArgumentsAreAccepted)
{
    std::string longest(99, 'd');
    Parse("\"t.exe\" -dir_proc_exe " + longest);
    EXPECT_EQ(longest, settings_dir_proc_exe);
    std::string line = "\"" + std::string(99, 'f') + "\"";
    for (int i = 0; i < 49; i++)
        line += " -points " + std::to_string(i);
    Parse(line + "     ");
    EXPECT_EQ(100, cmdline_arguments_num);
    EXPECT_EQ(std::string(99, 'f'), regdrag_process_file_name);
    EXPECT_STREQ("48", cmdline_arguments[99]);
    EXPECT_EQ(48, settings_points);
}

// No command line reaches a type code outside the table's, so the probe breaks the table itself;
// it adds the quoted file name, which the probe's own command line cannot carry.
static void Probe_WrongTypeCode(const char* argument)
{
    settings_table[18].type = 9;
    Parse(std::string("\"t.exe\" ") + argument);
}
static CQbProbe probe_wrong_type("cmdline_wrong_type", Probe_WrongTypeCode);

TEST_F(CmdLine, ATypeCodeOutsideTheTableEndsTheProgram)
{
    QbProbeResult result = QbProbe_Run("cmdline_wrong_type", "-blocks 1 /Points 5");
    EXPECT_EQ(1u, result.exit_code);
    ASSERT_EQ(1u, result.boxes.size());
    EXPECT_EQ("\nError: Program error - wrong argument #4 in command line \"/Points\" type :  9.\n",
              result.boxes[0].text);
    EXPECT_EQ("", result.log);
}

// The commands stand alone as the first argument, unquoted; a quoted first argument is always a
// target, whatever it is called.
TEST_F(CmdLine, TheCommandsAreTheFirstArgumentUnquoted)
{
    const struct {
        const char* line;
        CmdLineCommand command;
    } cases[] = {
        {"--help", CMDLINE_COMMAND_HELP},      {"  -h", CMDLINE_COMMAND_HELP},
        {"/?", CMDLINE_COMMAND_HELP},          {"/HELP extra", CMDLINE_COMMAND_HELP},
        {"--version", CMDLINE_COMMAND_VERSION}, {"-Version", CMDLINE_COMMAND_VERSION},
        {"-stop", CMDLINE_COMMAND_STOP},       {"/stop -log C:\\ci\\a.txt", CMDLINE_COMMAND_STOP},
        {"\"--help\"", CMDLINE_COMMAND_RUN},   {"\"t.exe\" --help", CMDLINE_COMMAND_RUN},
        {"", CMDLINE_COMMAND_RUN},             {"-helpme", CMDLINE_COMMAND_RUN},
        {"\"t.exe\" -stop", CMDLINE_COMMAND_RUN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.command, CmdLine_Command(c.line)) << c.line;
}

// The two switches that decide how errors are told are read from any line, also one that the
// parse refuses later; the last one wins, and what follows "--" is the target's.
TEST_F(CmdLine, ThePreScanFindsUnattendedAndTheLogWithoutEndingOnErrors)
{
    const struct {
        const char* line;
        bool unattended;
        const char* log;
    } cases[] = {
        {"\"t.exe\" -unattended 1 -log C:\\ci\\run.txt", true, "C:\\ci\\run.txt"},
        {"t.exe -bogus -UNATTENDED 5 /log \"C:\\my logs\\a.txt\"", true, "C:\\my logs\\a.txt"},
        {"\"t.exe\" -unattended 1 -unattended 0", false, nullptr},
        {"\"t.exe\" -unattended x", false, nullptr},
        {"\"t.exe\" -log", false, ""},
        {"\"t.exe\" -points 5 -- -unattended 1 -log x", false, nullptr},
        {"\"t.exe\" -dir_proc_exe \"C:\\no end -unattended 1", false, nullptr},
    };
    for (const auto& c : cases) {
        settings_unattended = 0;
        const char* log = CmdLine_PreScan(c.line);
        EXPECT_EQ(c.unattended, settings_unattended != 0) << c.line;
        if (c.log)
            EXPECT_STREQ(c.log, log) << c.line;
        else
            EXPECT_EQ(nullptr, log) << c.line;
    }
}

TEST_F(CmdLine, AnUnknownNameIsMatchedToTheClosestKey)
{
    const struct {
        const char* name;
        const char* key;
    } cases[] = {
        {"pionts", "points"},     {"point", "points"},           {"USE_TIMER", "use_timers"},
        {"unatended", "unattended"}, {"callers", "callers"},     {"read_map_dlls", "read_map_loaded_dlls"},
        {"events_reset_timer", "events_resets_timer"}, {"", "log"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.key, CmdLine_ClosestKey(c.name)) << c.name;
}
