// Runs as a script or a CI job makes them: no one at the screen, the output redirected, the exit
// code read. Every run here is unattended unless it says otherwise, and none may show a window
// that waits: a box would be found, counted and fail the test.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <windows.h>
#include <tlhelp32.h>

#include "tests/support/qb_run.h"
#include "tests/support/qb_text.h"

static const DWORD SCRIPT_TIMEOUT_MS = 60000;
static const DWORD NO_SAMPLES = 0xFFFFFFFE;
// Registering from the start for a second, then the results and up to 5 s for the target.
static const std::string AT_ONCE = " -unattended 1 -use_timers 1 -delay 0 -working 1";

static std::string Target(const CQbRun& run, const std::string& arguments)
{
    return "\"qb_code.exe\" -dir_proc_exe " + run.dir + AT_ONCE + " -- " + arguments;
}

// Runs and answers no box: every box it finds is returned, for the test to expect none.
static DWORD RunScripted(CQbRun* run, const std::string& command_line, std::vector<QbMessageBox>* boxes)
{
    if (!run->Start(command_line))
        return run->exit_code = 0xFFFFFFF0;
    DWORD start = GetTickCount();
    QbMessageBox box;
    while (GetTickCount() - start < SCRIPT_TIMEOUT_MS && run->WaitBox(&box, SCRIPT_TIMEOUT_MS - (GetTickCount() - start))) {
        boxes->push_back(box);
        run->PressButton(box, box.buttons.empty() ? QBRUN_CLOSE : box.buttons[0]);
    }
    return run->WaitRest(start, SCRIPT_TIMEOUT_MS);
}

TEST(Scripted, AWrongSwitchEndsAtOnceOnStandardErrorWithoutAWindow)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("qb_code.exe"));
    std::vector<QbMessageBox> boxes;
    EXPECT_EQ(1u, RunScripted(&run, "\"qb_code.exe\" -unattended 1 -pionts 3", &boxes));
    EXPECT_TRUE(boxes.empty());
    const std::string error = "Error: unknown argument #4 in command line :  \"-pionts\"\r\nThe closest known switch is "
                              "\"-points\".\r\n";
    EXPECT_EQ(error, run.std_out);
    EXPECT_EQ("\r\n" + error, run.ReadLog());
}

// The target's exit code passes through, and the log says it at the target's exit.
TEST(Scripted, TheTargetsExitCodeIsTheProgramsAfterAProfiledRun)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("qb_code.exe"));
    std::vector<QbMessageBox> boxes;
    EXPECT_EQ(3u, RunScripted(&run, Target(run, "1500 3"), &boxes));
    EXPECT_TRUE(boxes.empty());
    std::string log = run.ReadLog();
    EXPECT_EQ(1u, QbText_Count(log, "\r\n----- The target exited with exit code 3 (0x00000003). -----\r\n")) << log;
    EXPECT_EQ(0u, QbText_Count(log, "No samples"));
    EXPECT_TRUE(QbText_EndsWith(log, "\r\nFinished.\r\n"));
}

struct NoSamplesCase {
    std::string what;
    std::string command_line;
    std::string reason;
};

// A run that took no sample says why in its last line before the end, and fails.
TEST(Scripted, ARunWithoutSamplesSaysWhyAndFails)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("qb_code.exe"));
    ASSERT_TRUE(run.CopyIn("smp_busy.exe"));
    const NoSamplesCase cases[] = {
        {"ends before Registering", "\"qb_code.exe\" -dir_proc_exe " + run.dir + " -unattended 1 -use_timers 1 -delay 5 -- 0 3",
         "the target ended before Registering began (exit code 3)"},
        {"no key and no timers", "\"qb_code.exe\" -dir_proc_exe " + run.dir + " -unattended 1 -- 500 0",
         "the target ended before Registering began (exit code 0); with use_timers 0 only a key starts it"},
        // smp_busy.exe without the DLL it links against.
        {"cannot load", "\"smp_busy.exe\" -dir_proc_exe " + run.dir + AT_ONCE,
         "the target failed to load (exit code 0xc0000135, \"Module not found.\")"},
    };
    for (const NoSamplesCase& c : cases) {
        std::vector<QbMessageBox> boxes;
        EXPECT_EQ(NO_SAMPLES, RunScripted(&run, c.command_line, &boxes)) << c.what;
        EXPECT_TRUE(boxes.empty()) << c.what;
        std::string log = run.ReadLog();
        EXPECT_TRUE(QbText_EndsWith(log, "\r\n----- No samples :  " + c.reason + ". -----\r\n\r\n\r\nFinished.\r\n"))
            << c.what << "\n" << log.substr(log.size() > 600 ? log.size() - 600 : 0);
    }
}

// A debug string every 50 ms: no Pause wait of 100 ms ever times out. Without resets the Pause
// period ends all the same and the run is profiled; with them it never ends, and says so.
TEST(Scripted, DebugStringsEvery50msAreProfiledWithoutResets)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("qb_code.exe"));
    const std::string base = "\"qb_code.exe\" -dir_proc_exe " + run.dir +
                             " -unattended 1 -use_timers 1 -delay 0.5 -working 1 -time_period__finishing 10";
    std::vector<QbMessageBox> boxes;
    EXPECT_EQ(5u, RunScripted(&run, base + " -events_resets_timer 0 -- 3000 5 50", &boxes));
    std::string log = run.ReadLog();
    EXPECT_EQ(0u, QbText_Count(log, "No samples")) << log.substr(log.size() > 600 ? log.size() - 600 : 0);
    EXPECT_EQ(NO_SAMPLES, RunScripted(&run, base + " -- 3000 5 50", &boxes));
    EXPECT_EQ(1u, QbText_Count(run.ReadLog(), "\r\n----- No samples :  the Pause period kept restarting on debug events ("));
    EXPECT_TRUE(boxes.empty());
}

// The program's own map is missing, its DLL's is there, the system's DLLs have none: the DLL is
// named and nothing is asked, without -unattended too.
TEST(Scripted, MapsWherePresentAsksNothingForTheModulesWithout)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("smp_busy.exe"));
    ASSERT_TRUE(run.CopyIn("smp_lib.dll"));
    ASSERT_TRUE(run.CopyIn("smp_lib.map"));
    std::vector<QbMessageBox> boxes;
    std::string command_line = "\"smp_busy.exe\" -dir_proc_exe " + run.dir +
                               " -use_timers 1 -delay 0 -working 1 -maps_where_present 1";
    EXPECT_EQ(0u, RunScripted(&run, command_line, &boxes));
    EXPECT_TRUE(boxes.empty());
    std::string log = run.ReadLog();
    EXPECT_EQ(1u, QbText_Count(log, "Map file read ok.")) << log;
    EXPECT_EQ(0u, QbText_Count(log, "Skip"));
    // A report as the run enters Finishing, and another when the target ends in it.
    EXPECT_LE(1u, QbText_Count(log, "module \"smp_lib\", name \"SmpLib_Work\" (C)")) << log;
}

// What a missing map would ask, an unattended run answers in the log.
TEST(Scripted, AnUnattendedRunAnswersTheMapQuestionsInTheLog)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("qb_code.exe"));
    std::vector<QbMessageBox> boxes;
    EXPECT_EQ(0u, RunScripted(&run, Target(run, "1500 0"), &boxes));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(1u, QbText_Count(run.ReadLog(), "----- Unattended, answered Yes :  \"" + run.dir +
                                                  "\\qb_code.map\" File not found. Skip not found .map file ? -----\r\n"));
}

// ---- stopping from outside

// Waits until the run is registering: the log holds the target's first event and the indicator
// is up, then a moment more for samples.
static bool WaitRegistering(CQbRun* run)
{
    if (!run->WaitWindow("IndicatorWndClass", SCRIPT_TIMEOUT_MS))
        return false;
    DWORD start = GetTickCount();
    while (QbText_Count(run->ReadLog(), "CREATE_PROCESS_DEBUG_EVENT") == 0 && GetTickCount() - start < SCRIPT_TIMEOUT_MS)
        Sleep(100);
    Sleep(1500);
    return true;
}

static void ExpectStoppedWithItsReport(CQbRun* run, const std::string& source)
{
    EXPECT_EQ(0u, run->Wait(SCRIPT_TIMEOUT_MS));
    std::string log = run->ReadLog();
    EXPECT_EQ(1u, QbText_Count(log, "\r\n----- Stopped from outside (" + source + "). -----\r\n")) << log;
    EXPECT_EQ(1u, QbText_Count(log, "End of results."));
    EXPECT_EQ(0u, QbText_Count(log, "No samples"));
    EXPECT_TRUE(QbText_EndsWith(log, "\r\nFinished.\r\n"));
}

static const std::string LONG_RUN = " -unattended 1 -use_timers 1 -delay 0 -working 60 -- 40000 0";

// Wine 8 gives no console control event to another process (GenerateConsoleCtrlEvent fails with
// error 6 or 12 here), so the event comes as the console itself sends it on Windows: a thread of
// the program at kernel32's CtrlRoutine, with the event as its argument, which runs the handlers
// the program has set.
TEST(Scripted, CtrlBreakEndsTheRunWithItsReport)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("qb_code.exe"));
    ASSERT_TRUE(run.Start("\"qb_code.exe\" -dir_proc_exe " + run.dir + LONG_RUN));
    ASSERT_TRUE(WaitRegistering(&run));
    FARPROC ctrl_routine = GetProcAddress(GetModuleHandleA("kernel32.dll"), "CtrlRoutine");
    ASSERT_NE(nullptr, ctrl_routine);
    HANDLE thread = CreateRemoteThread(run.process.hProcess, NULL, 0, (LPTHREAD_START_ROUTINE)(void*)ctrl_routine,
                                       (void*)(uintptr_t)CTRL_BREAK_EVENT, 0, NULL);
    ASSERT_NE(nullptr, thread);
    CloseHandle(thread);
    ExpectStoppedWithItsReport(&run, "Ctrl+Break");
}

// The stop comes from another folder, naming the run by its log; a second run in the folder of
// the first finds the log in use.
TEST(Scripted, TheStopCommandEndsTheRunThatWritesTheLog)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("qb_code.exe"));
    ASSERT_TRUE(run.Start("\"qb_code.exe\" -dir_proc_exe " + run.dir + LONG_RUN));
    ASSERT_TRUE(WaitRegistering(&run));

    CQbRun in_use(false);
    ASSERT_TRUE(in_use.Start("\"qb_code.exe\" -dir_proc_exe " + run.dir + LONG_RUN, run.dir + "\\quellbrook.exe"));
    EXPECT_EQ(1u, in_use.Wait(SCRIPT_TIMEOUT_MS));
    EXPECT_EQ("Error: log.txt is in use by another run of quellbrook.exe: wait for it to end, end it with quellbrook.exe "
              "-stop, or give this run a log of its own with -log FILE.\r\n",
              in_use.std_out);

    CQbRun stopper;
    ASSERT_TRUE(stopper.Start("-stop -log " + run.dir + "\\log.txt"));
    EXPECT_EQ(0u, stopper.Wait(SCRIPT_TIMEOUT_MS));
    EXPECT_EQ("The run that writes \"" + run.dir + "\\log.txt\" is told to stop; it writes its report and ends.\r\n",
              stopper.std_out);
    ExpectStoppedWithItsReport(&run, "quellbrook.exe -stop");

    CQbRun late;
    ASSERT_TRUE(late.Start("-stop -log " + run.dir + "\\log.txt"));
    EXPECT_EQ(1u, late.Wait(SCRIPT_TIMEOUT_MS));
    EXPECT_EQ("No run of quellbrook.exe writes \"" + run.dir + "\\log.txt\".\r\n", late.std_out);
}

// The process that the run started under this name, or 0.
static DWORD ChildNamed(const CQbRun& run, const char* name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == run.process.dwProcessId && _stricmp(entry.szExeFile, name) == 0)
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

// With -detach_on_stop 1 the target outlives the stopped run, no longer debugged.
TEST(Scripted, AStoppedRunLeavesItsTargetRunningWhenAskedTo)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("qb_code.exe"));
    ASSERT_TRUE(run.Start("\"qb_code.exe\" -dir_proc_exe " + run.dir + " -detach_on_stop 1" + LONG_RUN));
    ASSERT_TRUE(WaitRegistering(&run));
    DWORD target_id = ChildNamed(run, "qb_code.exe");
    ASSERT_NE(0u, target_id);
    CQbRun stopper;
    ASSERT_TRUE(stopper.Start("-stop -log " + run.dir + "\\log.txt"));
    EXPECT_EQ(0u, stopper.Wait(SCRIPT_TIMEOUT_MS));
    ExpectStoppedWithItsReport(&run, "quellbrook.exe -stop");
    EXPECT_EQ(1u, QbText_Count(run.ReadLog(), "\r\n----- The target goes on by itself, detached. -----\r\n"));
    HANDLE target = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, target_id);
    ASSERT_NE(nullptr, target);
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, WaitForSingleObject(target, 1000));
    TerminateProcess(target, 0);
    WaitForSingleObject(target, SCRIPT_TIMEOUT_MS);
    CloseHandle(target);
}

// ---- where the log goes, and the usual help

TEST(Scripted, TheLogAndTheStacksGoWhereLogSays)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("qb_code.exe"));
    ASSERT_TRUE(CreateDirectoryA((run.dir + "\\logs").c_str(), NULL));
    std::vector<QbMessageBox> boxes;
    std::string command_line = "\"qb_code.exe\" -dir_proc_exe " + run.dir + AT_ONCE + " -log logs\\run1.txt -callers 1 -- 1500 0";
    EXPECT_EQ(0u, RunScripted(&run, command_line, &boxes));
    std::string log = QbRun_ReadFile(run.dir + "\\logs\\run1.txt");
    EXPECT_LE(1u, QbText_Count(log, "End of results."));
    EXPECT_FALSE(QbRun_ReadFile(run.dir + "\\logs\\stacks.txt").empty());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((run.dir + "\\log.txt").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((run.dir + "\\stacks.txt").c_str()));
}

TEST(Scripted, HelpAndVersionGoToTheConsoleAndExitWithZero)
{
    for (const char* help : {"--help", "-h", "/?"}) {
        CQbRun run;
        ASSERT_TRUE(run.Start(help));
        EXPECT_EQ(0u, run.Wait(SCRIPT_TIMEOUT_MS)) << help;
        EXPECT_EQ(0u, run.std_out.find("usage :  quellbrook.exe \"TARGET.exe\"")) << help << run.std_out;
        EXPECT_EQ(1u, QbText_Count(run.std_out, "\r\n  -unattended 0|1\r\n")) << help;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((run.dir + "\\log.txt").c_str()));
    }
    CQbRun version;
    ASSERT_TRUE(version.Start("--version"));
    EXPECT_EQ(0u, version.Wait(SCRIPT_TIMEOUT_MS));
    EXPECT_EQ(0u, version.std_out.find("quellbrook.exe ")) << version.std_out;
    CQbRun report(false);
    ASSERT_TRUE(report.CopyIn("quellbrook-report.exe"));
    ASSERT_TRUE(report.Start("--help", "quellbrook-report.exe"));
    EXPECT_EQ(0u, report.Wait(SCRIPT_TIMEOUT_MS));
    EXPECT_EQ(0u, report.std_out.find("usage: quellbrook-report LOG")) << report.std_out;
}

// The user guide's batch example, run by cmd.exe as a CI job runs it.
TEST(Scripted, TheGuidesBatchFileGetsTheReportAndTheExitCode)
{
    CQbRun run;
    ASSERT_TRUE(run.CopyIn("qb_code.exe"));
    ASSERT_TRUE(QbRun_WriteFile(run.dir + "\\profile.bat",
                                "@echo off\r\n"
                                "quellbrook.exe \"qb_code.exe\" -dir_proc_exe %~dp0 -unattended 1 -use_timers 1 -delay 0 "
                                "-working 1 -log %~dp0run.txt -- 1500 4\r\n"
                                "echo quellbrook.exe ended with %ERRORLEVEL%\r\n"));
    char cmd[MAX_PATH];
    GetSystemDirectoryA(cmd, MAX_PATH);
    ASSERT_TRUE(run.Start("/c " + run.dir + "\\profile.bat", std::string(cmd) + "\\cmd.exe"));
    EXPECT_EQ(4u, run.Wait(SCRIPT_TIMEOUT_MS));
    EXPECT_EQ(1u, QbText_Count(run.std_out, "quellbrook.exe ended with 4")) << "[" << run.std_out << "]";
    EXPECT_LE(1u, QbText_Count(QbRun_ReadFile(run.dir + "\\run.txt"), "End of results."));
}
