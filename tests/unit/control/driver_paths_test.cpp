// The target's executable path and working directory, composed from the settings, the program's
// directory and argument #1; the runs that really start a target are in tests/e2e/control.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "base/log_file.h"
#include "base/settings.h"
#include "control/driver.h"
#include "sampling/reg_zira.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_settings.h"

static char* DriverTest_Setting(const char* text)
{
    return text ? strdup(text) : NULL;
}

static void DriverTest_Set(const char* file_name, const char* exe, const char* watcher, const char* working)
{
    strcpy(program_directory, "C:\\prog");
    strcpy(regdrag_process_file_name, file_name);
    settings_dir_proc_exe = DriverTest_Setting(exe);
    settings_dir_watcher_working = DriverTest_Setting(watcher);
    settings_dir_proc_working = DriverTest_Setting(working);
}

struct PathCase {
    const char* file_name;
    const char* dir_proc_exe;
    const char* dir_watcher_working;
    const char* dir_proc_working;
    const char* executable_path;
    const char* working_directory;
};

// Every test leaves the settings as it found them.
class DriverPaths : public testing::Test {
protected:
    CQbSettings settings;
};

TEST_F(DriverPaths, FromTheSettingsTable)
{
    const PathCase cases[] = {
        {"app.exe", "C:\\tools", NULL, NULL, "C:\\tools\\app.exe", "C:\\tools"},
        {"app.exe", "C:\\tools\\", NULL, NULL, "C:\\tools\\\\app.exe", "C:\\tools\\"},
        {"app.exe", "tools", NULL, NULL, "tools\\app.exe", "C:\\prog"},
        {"app.exe", "tools", "D:\\w", NULL, "tools\\app.exe", "D:\\w"},
        {"app.exe", NULL, NULL, NULL, "\\app.exe", "C:\\prog"},
        {"app.exe", NULL, "D:\\w", NULL, "\\app.exe", "D:\\w"},
        {"app.exe", "", NULL, NULL, "\\app.exe", "C:\\prog"},
        {"app.exe", "C:\\tools", "D:\\w", "E:\\run", "C:\\tools\\app.exe", "E:\\run"},
        {"app.exe", "tools", "D:\\w", "run", "tools\\app.exe", "run"},
        {"app.exe", NULL, NULL, "", "\\app.exe", ""},
        {"sub\\my app.exe", "D:", NULL, NULL, "D:\\sub\\my app.exe", "D:"},
        // A full path is started as it stands, and its folder works as dir_proc_exe's would.
        {"C:\\x\\app.exe", "C:\\tools", NULL, NULL, "C:\\x\\app.exe", "C:\\x"},
        {"C:\\x\\app.exe", NULL, NULL, NULL, "C:\\x\\app.exe", "C:\\x"},
        {"C:\\x\\app.exe", NULL, "D:\\w", "E:\\run", "C:\\x\\app.exe", "E:\\run"},
        {"\\\\host\\share\\app.exe", NULL, NULL, NULL, "\\\\host\\share\\app.exe", "C:\\prog"},
        {"\\x\\app.exe", "C:\\tools", "D:\\w", NULL, "\\x\\app.exe", "D:\\w"},
    };
    for (const PathCase& c : cases) {
        DriverTest_Set(c.file_name, c.dir_proc_exe, c.dir_watcher_working, c.dir_proc_working);
        std::string label = std::string(c.file_name) + " exe=" + (c.dir_proc_exe ? c.dir_proc_exe : "(none)");
        ASSERT_TRUE(Driver_ComposePaths()) << label;
        EXPECT_STREQ(c.executable_path, regdrag_process_executable_path) << label;
        EXPECT_STREQ(c.working_directory, regdrag_process_working_directory) << label;
        EXPECT_STREQ(c.dir_watcher_working ? c.dir_watcher_working : "C:\\prog", watcher_working_directory) << label;
    }
}

// The argument is "exe_length name_length": a dir_proc_exe and a file name of those lengths,
// longer than any command line can give, so that the path reaches the end of its buffer.
static void Probe_ComposeLong(const char* argument)
{
    int exe_length = atoi(argument);
    int name_length = atoi(strchr(argument, ' ') + 1);
    DriverTest_Set(std::string(name_length, 'n').c_str(), exe_length ? std::string(exe_length, 'e').c_str() : NULL,
                   NULL, NULL);
    LogFile_Open();
    bool composed = Driver_ComposePaths();
    LogFile_Printf("%d %d", composed, (int)strlen(regdrag_process_executable_path));
}
static CQbProbe probe_compose_long("driver_compose_long", Probe_ComposeLong);

struct LongCase {
    const char* lengths;
    const char* log;
};

TEST_F(DriverPaths, APathOf1024CharactersDoesNotFit)
{
    const char* overflow = "\r\n----- 'regdrag_process_executable_path' buffer overflow. -----\r\n\r\n";
    const LongCase cases[] = {
        {"4 1018", "1 1023"},
        {"0 1022", "1 1023"},
        {"4 1019", "0 1023"},
        {"0 1023", "0 1023"},
        {"1023 1", "0 1023"},
        {"1022 0", "1 1023"},
    };
    for (const LongCase& c : cases) {
        QbProbeResult result = QbProbe_Run("driver_compose_long", c.lengths);
        EXPECT_EQ(0u, result.exit_code) << c.lengths;
        bool fits = c.log[0] == '1';
        EXPECT_EQ((fits ? std::string() : std::string(overflow)) + c.log, result.log) << c.lengths;
    }
}

// ---- a run without samples: its reason and the program's exit code

struct NoSamplesCase {
    RegZiraLoopFacts facts;
    uint8_t use_timers;
    const char* reason;
};

TEST_F(DriverPaths, ARunWithoutSamplesSaysWhy)
{
    RegZiraLoopFacts exited = {};
    exited.target_exited = true;
    exited.target_exit_code = 3;
    exited.loader_done = true;
    RegZiraLoopFacts not_loaded = exited;
    not_loaded.loader_done = false;
    not_loaded.target_exit_code = 0xC0000135;
    RegZiraLoopFacts registered = exited;
    registered.registering_entered = true;
    RegZiraLoopFacts restarted = {};
    restarted.pause_event_restarts = 40;
    restarted.end_ms = 5000;
    RegZiraLoopFacts restarted_briefly = restarted;
    restarted_briefly.end_ms = 1500;
    RegZiraLoopFacts stopped = {};
    stopped.stop_source = REGDRAG_STOP_CTRL_BREAK;
    const NoSamplesCase cases[] = {
        {not_loaded, 1, "the target failed to load (exit code 0xc0000135, \"Module not found.\")"},
        {registered, 1, "Registering took no sample of the target's thread"},
        {restarted, 1, "the Pause period kept restarting on debug events (40 restarts; -events_resets_timer 0 lets it end)"},
        {restarted_briefly, 1, "the run ended before Registering began"},
        {exited, 1, "the target ended before Registering began (exit code 3)"},
        {exited, 0, "the target ended before Registering began (exit code 3); with use_timers 0 only a key starts it"},
        {RegZiraLoopFacts(), 0, "Registering was never entered, because no key was pressed and use_timers is 0"},
        {stopped, 0, "the run ended before Registering began"},
    };
    for (const NoSamplesCase& c : cases) {
        settings_use_timers = c.use_timers;
        char reason[1000];
        Driver_NoSamplesReason(&c.facts, reason, sizeof reason);
        EXPECT_STREQ(c.reason, reason);
    }
}

// The target's code is passed on only after a run that took samples and saw the target end.
TEST_F(DriverPaths, TheExitCodeIsTheTargetsOnlyAfterItWasProfiledToItsEnd)
{
    RegZiraLoopFacts exited = {};
    exited.target_exited = true;
    exited.target_exit_code = 3;
    RegZiraLoopFacts stopped = {};
    stopped.stop_source = REGDRAG_STOP_COMMAND;
    const struct {
        const RegZiraLoopFacts* facts;
        bool looped;
        int64_t hits;
        bool refused;
        int exit_code;
    } cases[] = {
        {&exited, true, 10, false, 3},
        {&exited, true, 0, false, DRIVER_EXIT_NO_SAMPLES},
        {&stopped, true, 10, false, 0},
        {&exited, false, 0, false, DRIVER_EXIT_NO_SAMPLES},
        {&exited, true, 0, true, DRIVER_EXIT_NOT_PROFILED},
    };
    for (const auto& c : cases) {
        regdrag_hits_inside = c.hits;
        regdrag_hits_outside = 0;
        regdrag_target_refused = c.refused;
        EXPECT_EQ(c.exit_code, Driver_ExitCode(c.facts, c.looped));
    }
    regdrag_hits_inside = 0;
    regdrag_target_refused = false;
}
