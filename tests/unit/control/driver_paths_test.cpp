// The target's executable path and working directory, composed from the settings, the program's
// directory and argument #1; the runs that really start a target are in tests/e2e/control.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "base/log_file.h"
#include "base/settings.h"
#include "control/driver.h"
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
        {"C:\\x\\app.exe", "C:\\tools", NULL, NULL, "C:\\tools\\C:\\x\\app.exe", "C:\\tools"},
        {"C:\\x\\app.exe", NULL, NULL, NULL, "\\C:\\x\\app.exe", "C:\\prog"},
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
