// Probes whose message boxes are answered with chosen buttons rather than the first one.
#include "tests/support/qb_symbols.h"

const char QBSYMBOLS_CLOSE[] = "(close)";

static bool QbSymbols_Answer(CQbRun* run, const QbMessageBox& box, const std::string& answer)
{
    if (answer != QBSYMBOLS_CLOSE)
        return run->PressButton(box, answer);
    PostMessageA(box.h_wnd, WM_CLOSE, 0, 0);
    DWORD start = GetTickCount();
    while (IsWindow(box.h_wnd) && GetTickCount() - start < 10000)
        Sleep(20);
    return !IsWindow(box.h_wnd);
}

QbProbeResult QbSymbols_RunProbe(const std::string& name, const std::string& argument,
                                 const std::vector<std::string>& answers, DWORD timeout_ms)
{
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    std::string self_path = self;
    QbProbeResult result;
    CQbRun run(false);
    run.CopyIn(self_path);
    if (!run.Start("--probe " + name + " \"" + argument + "\"", self_path.substr(self_path.find_last_of('\\') + 1))) {
        result.exit_code = 0xFFFFFFFE;
        return result;
    }
    DWORD start = GetTickCount();
    QbMessageBox box;
    while (GetTickCount() - start < timeout_ms && run.WaitBox(&box, timeout_ms - (GetTickCount() - start))) {
        size_t turn = result.boxes.size();
        result.boxes.push_back(box);
        std::string answer = turn < answers.size() ? answers[turn] : box.buttons.empty() ? "" : box.buttons[0];
        if (!QbSymbols_Answer(&run, box, answer))
            break;
    }
    DWORD spent = GetTickCount() - start;
    result.exit_code = run.Wait(spent < timeout_ms ? timeout_ms - spent : 0);
    result.timed_out = run.timed_out;
    result.std_out = run.std_out;
    result.log = run.ReadLog();
    return result;
}
