// What the reliability runs of misbehaving targets share: a run of the profiler on a target copied
// into its folder, waiting for a line of its log, the target's processes seen from outside, and
// the checks that every run must pass whatever its target did: a log of whole lines that ends
// with "Finished.", and reports that agree with themselves.
#pragma once

#include <windows.h>
#include <stdint.h>
#include <string>
#include <vector>

#include "tests/support/qb_report.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_text.h"

// A generous safety net for one run; no run is meant to come near it.
const DWORD RELRUN_TIMEOUT_MS = 120000;
// No map questions: most targets come without map files.
extern const char RELRUN_NO_MAPS[];
extern const char RELRUN_RESULTS_LINE[];
extern const char RELRUN_REGISTERING_EVENT[];
extern const char RELRUN_FINISHED[];


// Copies the target into the run's folder (under `name` when given), starts the profiler on it
// with the switches, answers every map question with "Yes to All", and returns without waiting.
bool RelRun_Start(CQbRun* run, const std::string& target, const std::string& name, const std::string& switches);
// The same, then waits for the profiler's end and returns its log.
std::string RelRun_Profile(CQbRun* run, const std::string& target, const std::string& name,
                           const std::string& switches);
// Waits until the log holds the text; false when the profiler ended or the time ran out first.
bool RelRun_WaitForLog(CQbRun* run, const std::string& text, DWORD timeout_ms);

// The processes of this file name whose parent is the given process.
std::vector<DWORD> RelRun_Children(DWORD parent_id, const char* file_name);
// The target of a run: the process of this file name that the profiler started.
DWORD RelRun_Target(const CQbRun& run, const char* file_name);
bool RelRun_IsRunning(DWORD process_id);

// Every line ends with CR LF, nothing stands outside a line, and no NUL byte is in the file.
void RelRun_ExpectWholeLines(const std::string& log);
// The reports of the log, each of which must agree with itself: the modules' hits add up to the
// hits inside, and (one thread sampled) inside and outside hits fit in the ticks.
std::vector<QbReport> RelRun_Reports(const std::string& log);
void RelRun_ExpectConsistent(const QbReport& report);
// A run that came to its own end: exit code 0 and a log of whole lines that ends with "Finished.".
void RelRun_ExpectCleanEnd(const CQbRun& run, const std::string& log);
