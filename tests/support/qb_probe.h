// Probes: code that is expected to end its process (a fatal error, an assertion, an exit) runs in
// a child copy of the test program, so that the test can read the message box it shows, press its
// button and check the exit code. The support library's main() runs a probe when the program is
// started with "--probe NAME [ARGUMENT]", and GoogleTest otherwise.
#pragma once

#include <string>
#include <vector>

#include "tests/support/qb_run.h"

typedef void (*QbProbeFunction)(const char* argument);

// A static object of this class registers one probe of the test program by name.
class CQbProbe {
public:
    CQbProbe(const char* name, QbProbeFunction function);
};

struct QbProbeResult {
    DWORD exit_code = 0;
    bool timed_out = false;
    std::vector<QbMessageBox> boxes;  // every box the probe showed, in order
    std::string std_out;
    std::string log;                  // log.txt of the probe's folder, if it wrote one
};

// Runs the probe in a child process whose current directory is a fresh temporary folder. Its boxes
// are answered as CQbRun::AnswerBoxes does: in turn with `answers`, then with their first button.
QbProbeResult QbProbe_Run(const std::string& name, const std::string& argument = "",
                          const std::vector<std::string>& answers = {}, DWORD timeout_ms = 60000);

// Checks that the probe ended the program with one box of this text and exit code 1.
void QbProbe_ExpectFatalResult(const QbProbeResult& result, const std::string& box_text);
// Runs the probe and checks it as above; returns what it gave, for further checks.
QbProbeResult QbProbe_ExpectFatal(const std::string& probe, const std::string& argument, const std::string& box_text);
