// Probes: code expected to end its process runs in a child copy of the test program, so that the
// test reads its message boxes and exit code from outside.
#include "tests/support/qb_probe.h"

#include <string.h>

#include <gtest/gtest.h>

static const int QBPROBE_PROBES_MAX = 500;

struct QbProbeEntry {
    const char* name;
    QbProbeFunction function;
};

static QbProbeEntry qbprobe_table[QBPROBE_PROBES_MAX];
static int qbprobe_table_num = 0;

CQbProbe::CQbProbe(const char* name, QbProbeFunction function)
{
    if (qbprobe_table_num < QBPROBE_PROBES_MAX)
        qbprobe_table[qbprobe_table_num++] = {name, function};
}

// Called by main() for "--probe NAME [ARGUMENT]"; false when no probe has that name.
bool QbProbe_Dispatch(const char* name, const char* argument)
{
    for (int i = 0; i < qbprobe_table_num; i++) {
        if (strcmp(qbprobe_table[i].name, name) == 0) {
            qbprobe_table[i].function(argument);
            return true;
        }
    }
    return false;
}

QbProbeResult QbProbe_Run(const std::string& name, const std::string& argument,
                          const std::vector<std::string>& answers, DWORD timeout_ms)
{
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    std::string self_path = self;
    std::string program = self_path.substr(self_path.find_last_of('\\') + 1);
    QbProbeResult result;
    CQbRun run(false);
    run.CopyIn(self_path);
    std::string line = "--probe " + name;
    if (!argument.empty())
        line += " \"" + argument + "\"";
    if (!run.Start(line, program)) {
        result.exit_code = 0xFFFFFFFE;
        return result;
    }
    DWORD start = GetTickCount();
    result.boxes = run.AnswerBoxes(timeout_ms, answers);
    result.exit_code = run.WaitRest(start, timeout_ms);
    result.timed_out = run.timed_out;
    result.std_out = run.std_out;
    result.log = run.ReadLog();
    return result;
}

void QbProbe_ExpectFatalResult(const QbProbeResult& result, const std::string& box_text)
{
    EXPECT_EQ(1u, result.exit_code);
    ASSERT_EQ(1u, result.boxes.size());
    EXPECT_EQ(box_text, result.boxes[0].text);
}

QbProbeResult QbProbe_ExpectFatal(const std::string& probe, const std::string& argument, const std::string& box_text)
{
    SCOPED_TRACE(probe + " " + argument);
    QbProbeResult result = QbProbe_Run(probe, argument);
    QbProbe_ExpectFatalResult(result, box_text);
    return result;
}
