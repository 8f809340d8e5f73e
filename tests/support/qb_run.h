// Whole-program test driver: runs quellbrook.exe (or any program) in a fresh temporary folder with
// a command line and a time limit, finds and answers its message boxes, presses hot keys on its
// indicator, and reads its exit code, standard output and log.txt.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

// Folder of the running test program: the build puts every program and sample target there.
std::string QbRun_BinDir();
// Whole content of a file, or an empty text when it cannot be read.
std::string QbRun_ReadFile(const std::string& path);
bool QbRun_WriteFile(const std::string& path, const std::string& content);

// A visible top-level window of the process with this class name, or null.
HWND QbRun_FindTopWindow(DWORD process_id, const char* class_name);

// The answer that closes a box with its close command instead of pressing a button.
extern const char QBRUN_CLOSE[];

struct QbMessageBox {
    HWND h_wnd;
    std::string text;                  // the question or message, line ends as the box holds them
    std::vector<std::string> buttons;  // button texts, "&" removed
};

class CQbRun {
public:
    std::string dir;       // the fresh folder, no trailing backslash (a short Windows path)
    std::string std_out;   // what the program wrote to its standard output, after Wait
    DWORD exit_code = 0;
    bool timed_out = false;
    PROCESS_INFORMATION process = {};

    // Makes the folder and, unless told otherwise, copies quellbrook.exe into it.
    explicit CQbRun(bool with_profiler = true);
    ~CQbRun();  // ends the process if it still runs and removes the folder

    // Copies a file from the bin folder (or an absolute path) into the folder, under its own name
    // or the given one.
    bool CopyIn(const std::string& source, const std::string& name = "");
    // Starts dir\quellbrook.exe (or dir\program, or a program given with its full path) with the
    // command line (without the program's name), its current directory being the folder.
    bool Start(const std::string& command_line, const std::string& program = "quellbrook.exe");
    // Waits for a message box of the process; false on time-out or when the process ended.
    bool WaitBox(QbMessageBox* box, DWORD timeout_ms);
    // Presses the box's button with this text ("OK", "Yes", "Yes to All", "No"), or closes the box
    // for QBRUN_CLOSE.
    bool PressButton(const QbMessageBox& box, const std::string& button_text);
    // Answers the process's boxes until it ends or the time is up: in turn with the buttons named in
    // `answers`, later ones with `otherwise` (their first button when it is empty). Returns the
    // boxes it answered, in order; stops at a box it cannot answer.
    std::vector<QbMessageBox> AnswerBoxes(DWORD timeout_ms, const std::vector<std::string>& answers = {},
                                          const std::string& otherwise = "");
    // Waits for a top-level window of the process with this class name.
    HWND WaitWindow(const char* class_name, DWORD timeout_ms);
    // Brings the window to the foreground and presses Windows key + letter with SendInput.
    void PressHotKey(HWND window, char letter);
    // Waits for the end of the process; on time-out it is killed and timed_out set. Returns the
    // exit code and fills std_out.
    DWORD Wait(DWORD timeout_ms);
    std::string ReadLog() const;

    // The common case: start, answer every box with its first button (recording it), wait; returns
    // the exit code.
    DWORD Run(const std::string& command_line, DWORD timeout_ms, std::vector<QbMessageBox>* boxes = nullptr);
    // A profiling run as the whole-program tests make it: the target and its files copied in, the
    // profiler started on the target (in quotes, with -dir_proc_exe the folder, then the switches),
    // the map questions answered "Yes to All" (so that modules without maps are skipped), and its
    // end awaited; expects that exit code and no time-out, and returns the log.
    std::string Profile(const std::string& target, const std::vector<std::string>& files,
                        const std::string& switches, DWORD timeout_ms, DWORD expected_exit_code = 0);
    // Waits for the end with what is left of a time limit that began at `start` (GetTickCount).
    DWORD WaitRest(DWORD start, DWORD timeout_ms);

private:
    HANDLE out_read = nullptr;
    std::string out_collected;
    void CollectOutput();
};
