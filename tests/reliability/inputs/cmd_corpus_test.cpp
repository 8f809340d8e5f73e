// Hostile command lines: every case of the command-line corpus is parsed in a child. A parse that
// returns must leave the arguments and settings the case names, or at least well-formed argument
// entries; one that ends the program must show exactly one box, with the case's message or one
// of the documented messages, and exit with code 1.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/target.h"
#include "control/cmd_line.h"
#include "tests/reliability/inputs/cmd_corpus.h"
#include "tests/reliability/inputs/rel_batch.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_text.h"

// A safety net only: a whole run of the short target takes a few seconds.
static const DWORD CMDTEST_RUN_TIMEOUT_MS = 60000;

// ---- in the child

// Entries that hold at most 99 characters, entry 0 the program's name, the file name copied,
// unused entries empty, and the arguments found in the line in their order.
static std::string CmdTest_Entries(const std::string& line, int returned)
{
    if (returned != cmdline_arguments_num || returned < 2 || returned > CMDLINE_ARGUMENTS_MAX)
        return "returned " + std::to_string(returned) + " with " + std::to_string(cmdline_arguments_num) + " arguments";
    if (strcmp(cmdline_arguments[0], "quellbrook.exe") != 0 || strcmp(regdrag_process_file_name, cmdline_arguments[1]) != 0)
        return "entry 0 or the file name is wrong";
    size_t from = 0;
    for (int i = 0; i < CMDLINE_ARGUMENTS_MAX; i++) {
        size_t length = strnlen(cmdline_arguments[i], CMDLINE_ARGUMENT_MAX);
        if (length == CMDLINE_ARGUMENT_MAX || (i >= cmdline_arguments_num && length != 0))
            return "entry " + std::to_string(i) + " is not a terminated argument in its place";
        size_t found = i == 0 ? from : line.find(cmdline_arguments[i], from);
        if (found == std::string::npos)
            return "argument #" + std::to_string(i) + " is not in the line";
        from = i == 0 ? from : found + length;
    }
    return "";
}

static std::string CmdTest_Arguments(const CmdCaseLine& c)
{
    if (!c.arguments_known)
        return "";
    if ((int)c.arguments.size() + 1 != cmdline_arguments_num)
        return std::to_string(cmdline_arguments_num - 1) + " arguments instead of " + std::to_string(c.arguments.size());
    for (size_t i = 0; i < c.arguments.size(); i++)
        if (c.arguments[i] != cmdline_arguments[i + 1])
            return "argument #" + std::to_string(i + 1) + " is \"" + cmdline_arguments[i + 1] + "\" instead of \"" +
                   c.arguments[i] + "\"";
    return "";
}

// Whether the variable holds the value; its kind follows from the row's type.
static bool CmdTest_Holds(const CmdSetting& s)
{
    void* variable = settings_table[s.row].variable;
    switch (settings_table[s.row].type) {
    case SETTINGS_TYPE_FLAG: return *(uint8_t*)variable == s.integer;
    case SETTINGS_TYPE_DOUBLE: return fabs(*(double*)variable - s.real) <= 1e-12 * (1 + fabs(s.real));
    case SETTINGS_TYPE_TEXT: return *(char**)variable && s.text == *(char**)variable;
    }
    return *(int32_t*)variable == s.integer;
}

static std::string CmdTest_Settings(const CmdCaseLine& c)
{
    for (size_t i = 0; i < c.settings.size(); i++) {
        bool later = false;
        for (size_t j = i + 1; j < c.settings.size(); j++)
            later = later || settings_table[c.settings[j].row].variable == settings_table[c.settings[i].row].variable;
        if (!later && !CmdTest_Holds(c.settings[i]))
            return std::string("the setting ") + settings_table[c.settings[i].row].key + " holds another value";
    }
    return "";
}

static void CmdTest_RunCase(const CmdCase& c, int index)
{
    CmdCaseLine line = CmdCorpus_Make(c, index);
    RelBatch_Case(index, line.ending, line.ending == REL_ENDING_FATAL ? RelBatch_FatalText(line.message) : "",
                  line.description);
    int returned = CmdLine_Parse(line.line.c_str());
    RelBatch_FailEach(index, {CmdTest_Entries(line.line, returned), CmdTest_Arguments(line), CmdTest_Settings(line)});
}

// Runs cases FIRST to END - 1 of the quick or the long corpus.
static void Probe_CmdCorpus(const char* argument)
{
    RelBatchRange range;
    if (!RelBatch_ChildStart(argument, &range))
        return;
    // The cases are judged by their boxes: -unattended sets a stand-in here, so that a line that
    // turns it on still shows its error in a box. The unattended runs have tests of their own
    // (tests/e2e/control/scripted_test.cpp).
    static uint8_t unattended_stand_in = 0;
    for (SettingsRow& row : settings_table)
        if (row.variable == &settings_unattended)
            row.variable = &unattended_stand_in;
    std::vector<CmdCase> cases = CmdCorpus_Cases(range.is_long);
    for (int i = range.first; i < range.end && i < (int)cases.size(); i++)
        CmdTest_RunCase(cases[i], i);
    RelBatch_ChildDone();
}
static CQbProbe probe_cmd_corpus("cmd_corpus", Probe_CmdCorpus);

TEST(CmdCorpus, EveryLineRunsOrEndsWithOneDocumentedMessage)
{
    std::vector<CmdCase> cases = CmdCorpus_Cases(RelBatch_IsLong());
    RelBatch_Check("cmd_corpus", (int)cases.size(), "Command lines", CmdCorpus_IsDocumented);
}

// Boxes a whole run may show: the questions about maps, which a line that turns the reading of
// maps on brings for the sample target and the system DLLs, none of which has one.
static bool CmdTest_OnlyMapQuestions(const std::vector<QbMessageBox>& boxes)
{
    for (const QbMessageBox& box : boxes)
        if (!QbText_EndsWith(box.text, "\nSkip not found .map file ?"))
            return false;
    return true;
}

// The values a parse accepts must also give a whole run: a short target profiled to its end with
// the timers on, no box but the map questions, the target's exit code (7) or, where the values
// leave no sample (a thread cell that holds no thread), -2, and the last line of the log; a
// directory that does not exist may leave the target uncreated, which ends the run with -1.
TEST(CmdCorpus, ExtremeValuesOfEveryKeyGiveAWholeRun)
{
    for (const CmdExtremeRun& extreme : CmdCorpus_ExtremeRuns(RelBatch_IsLong())) {
        CQbRun run;
        ASSERT_TRUE(run.CopyIn("qb_short.exe"));
        std::string line = "\"qb_short.exe\" -dir_proc_exe " + run.dir +
                           " -read_map_main_exe 0 -read_map_loaded_dlls 0 -use_timers 1 -delay 0.2 -working 0.5 "
                           "-time_period__finishing 1 " +
                           extreme.switches;
        std::vector<QbMessageBox> boxes;
        DWORD exit_code = run.Run(line, CMDTEST_RUN_TIMEOUT_MS, &boxes);
        std::string log = run.ReadLog();
        bool uncreated = extreme.paths && exit_code == 0xFFFFFFFF && log.find("Can't create process for :  ") != std::string::npos;
        EXPECT_TRUE(CmdTest_OnlyMapQuestions(boxes)) << line << ": " << boxes[0].text;
        bool whole = exit_code == 7 || (exit_code == 0xFFFFFFFE && log.find("\r\n----- No samples :  ") != std::string::npos);
        EXPECT_TRUE(uncreated || (whole && QbText_EndsWith(log, "\r\n\r\nFinished.\r\n")))
            << line << ": exit code " << exit_code << ", log ending \"" << log.substr(log.size() > 200 ? log.size() - 200 : 0)
            << "\"";
    }
}

// The matcher that judges the random lines' boxes, on texts of each kind.
TEST(CmdCorpus, KnowsTheDocumentedMessagesAndNothingElse)
{
    const struct {
        std::string text;
        bool documented;
    } cases[] = {
        {"\nError: No arguments.", true},
        {"\nError: not a switch :  \"5\" (argument #3 in command line)\n", true},
        {"\nError: can't read value \"x\" for argument #2 / \"-points\" in command line.\n", true},
        {"\nError: Too long argument (> 99 symbols) #7 in command line.", true},
        {RelBatch_FatalText("Filename argument \"" + std::string(3000, 'f') + "\" goes not in quotes, possible mess."), true},
        {"\nError: unknown argument #2 in command line :  \"-pionts\"\nThe closest known switch is \"-points\".\n", true},
        {"\nError: No arguments", false},
        {"No arguments.", false},
        {"\nError: Too long argument (> 98 symbols) #7 in command line.", false},
        {"\nError: not a switch :  \"5\" (argument #x in command line)\n", false},
        {"\nError: Assertion failed: x, file cmd_line, line 1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.documented, CmdCorpus_IsDocumented(c.text)) << c.text;
}
