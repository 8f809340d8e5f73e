// What the reliability runs of misbehaving targets share.
#include "tests/reliability/targets/rel_run.h"

#include "tests/support/qb_text.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <tlhelp32.h>

const char RELRUN_NO_MAPS[] = " -read_map_main_exe 0 -read_map_loaded_dlls 0";
const char RELRUN_RESULTS_LINE[] = "Total memory allocated for registering :  ";
// Logged at the first debug event that comes while the run is registering.
const char RELRUN_REGISTERING_EVENT[] = "Warning (once) :  got debug event, at the registering time.\r\n";
const char RELRUN_FINISHED[] = "\r\nFinished.\r\n";
static const DWORD RELRUN_POLL_MS = 50;

bool RelRun_Start(CQbRun* run, const std::string& target, const std::string& name, const std::string& switches)
{
    std::string file = name.empty() ? target : name;
    return run->CopyIn(target, file) && run->Start("\"" + file + "\" -dir_proc_exe " + run->dir + switches);
}

std::string RelRun_Profile(CQbRun* run, const std::string& target, const std::string& name,
                           const std::string& switches)
{
    EXPECT_TRUE(RelRun_Start(run, target, name, switches));
    DWORD start = GetTickCount();
    run->AnswerBoxes(RELRUN_TIMEOUT_MS, {}, "Yes to All");
    run->WaitRest(start, RELRUN_TIMEOUT_MS);
    return run->ReadLog();
}

bool RelRun_WaitForLog(CQbRun* run, const std::string& text, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (run->ReadLog().find(text) == std::string::npos) {
        if (GetTickCount() - start > timeout_ms || WaitForSingleObject(run->process.hProcess, 0) == WAIT_OBJECT_0)
            return false;
        Sleep(RELRUN_POLL_MS);
    }
    return true;
}

std::vector<DWORD> RelRun_Children(DWORD parent_id, const char* file_name)
{
    std::vector<DWORD> children;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == parent_id && _stricmp(entry.szExeFile, file_name) == 0)
            children.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return children;
}

DWORD RelRun_Target(const CQbRun& run, const char* file_name)
{
    std::vector<DWORD> targets = RelRun_Children(run.process.dwProcessId, file_name);
    return targets.empty() ? 0 : targets[0];
}

bool RelRun_IsRunning(DWORD process_id)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
    if (!process)
        return false;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

void RelRun_ExpectWholeLines(const std::string& log)
{
    EXPECT_EQ(std::string::npos, log.find('\0')) << "a NUL byte at " << log.find('\0');
    for (size_t at = 0; at < log.size(); at++) {
        bool cr_alone = log[at] == '\r' && (at + 1 == log.size() || log[at + 1] != '\n');
        bool lf_alone = log[at] == '\n' && (at == 0 || log[at - 1] != '\r');
        if (cr_alone || lf_alone) {
            ADD_FAILURE() << "a line end without its pair at byte " << at << " of " << log.size();
            return;
        }
    }
    EXPECT_TRUE(log.empty() || QbText_EndsWith(log, "\r\n"))
        << "the last line is cut: \"" << log.substr(log.size() > 80 ? log.size() - 80 : 0) << "\"";
}

std::vector<QbReport> RelRun_Reports(const std::string& log)
{
    std::vector<QbReport> reports;
    std::string error;
    EXPECT_TRUE(QbReport_Parse(log, &reports, &error)) << error;
    for (const QbReport& report : reports)
        RelRun_ExpectConsistent(report);
    return reports;
}

void RelRun_ExpectConsistent(const QbReport& report)
{
    uint64_t modules_sum = 0;
    for (const QbReportModule& module : report.modules.entries)
        modules_sum += module.hits;
    EXPECT_EQ((uint64_t)report.hits_inside, modules_sum);
    EXPECT_GE(report.hits_inside, 0);
    EXPECT_GE(report.hits_outside, 0);
    if (!report.all_threads_notice) {
        EXPECT_LE(report.hits_inside + report.hits_outside, report.total_hits);
    }
}

// The exit code that the log's end stands for: -2 after a run without a sample, the target's own
// after a run that saw it end, 0 otherwise.
static DWORD RelRun_ExitCodeOfLog(const std::string& log)
{
    static const char EXITED[] = "\r\n----- The target exited with exit code ";
    if (log.find("\r\n----- No samples :  ") != std::string::npos)
        return 0xFFFFFFFE;
    size_t exited = log.find(EXITED);
    unsigned int code = 0;
    if (exited == std::string::npos || sscanf(log.c_str() + exited + sizeof EXITED - 1, "%*d (0x%x)", &code) != 1)
        return 0;
    return code;
}

void RelRun_ExpectCleanEnd(const CQbRun& run, const std::string& log)
{
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(RelRun_ExitCodeOfLog(log), run.exit_code);
    RelRun_ExpectWholeLines(log);
    EXPECT_TRUE(QbText_EndsWith(log, RELRUN_FINISHED)) << log.substr(log.size() > 400 ? log.size() - 400 : 0);
}
