// Whole-program test driver: runs a program in a fresh temporary folder, answers its message
// boxes, presses hot keys on its windows, and collects its exit code, output and log.
#include "tests/support/qb_run.h"

#include <gtest/gtest.h>

#include <stdio.h>

static const DWORD QBRUN_POLL_MS = 20;
static const DWORD QBRUN_CLOSE_MS = 10000;

const char QBRUN_CLOSE[] = "(close)";

std::string QbRun_BinDir()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string dir(path, length);
    return dir.substr(0, dir.find_last_of('\\'));
}

std::string QbRun_ReadFile(const std::string& path)
{
    std::string content;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return content;
    char block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0)
        content.append(block, got);
    fclose(file);
    return content;
}

bool QbRun_WriteFile(const std::string& path, const std::string& content)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(content.data(), 1, content.size(), file) == content.size();
    return fclose(file) == 0 && ok;
}

// A short folder under the system's temporary folder: the profiler takes arguments of at most 99
// characters, and the tests pass this folder on its command line.
static std::string QbRun_MakeFolder()
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    static LONG counter = 0;
    for (int attempt = 0; attempt < 1000; attempt++) {
        char name[MAX_PATH];
        snprintf(name, sizeof name, "%sqb%lx_%ld", temp, GetCurrentProcessId(),
                 InterlockedIncrement(&counter));
        if (CreateDirectoryA(name, NULL))
            return name;
    }
    return std::string(temp) + "qb";
}

static void QbRun_RemoveFolder(const std::string& dir)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string path = dir + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                QbRun_RemoveFolder(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(dir.c_str());
}

CQbRun::CQbRun(bool with_profiler) : dir(QbRun_MakeFolder())
{
    if (with_profiler)
        CopyIn("quellbrook.exe");
}

CQbRun::~CQbRun()
{
    if (process.hProcess) {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process.hProcess, 999);
            WaitForSingleObject(process.hProcess, 10000);
        }
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    if (out_read)
        CloseHandle(out_read);
    // The profiler's target may still hold its files for a moment after the profiler ended.
    for (int attempt = 0; attempt < 50 && GetFileAttributesA(dir.c_str()) != INVALID_FILE_ATTRIBUTES; attempt++) {
        QbRun_RemoveFolder(dir);
        if (GetFileAttributesA(dir.c_str()) != INVALID_FILE_ATTRIBUTES)
            Sleep(100);
    }
}

bool CQbRun::CopyIn(const std::string& source, const std::string& name)
{
    bool absolute = source.size() > 1 && (source[1] == ':' || source[0] == '\\');
    std::string from = absolute ? source : QbRun_BinDir() + "\\" + source;
    std::string base = name.empty() ? from.substr(from.find_last_of('\\') + 1) : name;
    return CopyFileA(from.c_str(), (dir + "\\" + base).c_str(), FALSE) != 0;
}

bool CQbRun::Start(const std::string& command_line, const std::string& program)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE out_write = NULL;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0))
        return false;
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_write;
    startup.hStdError = out_write;
    bool absolute = program.size() > 1 && program[1] == ':';
    std::string path = absolute ? program : dir + "\\" + program;
    std::string line = "\"" + path + "\" " + command_line;
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back(0);
    BOOL created = CreateProcessA(path.c_str(), writable.data(), NULL, NULL, TRUE, 0, NULL,
                                  dir.c_str(), &startup, &process);
    CloseHandle(out_write);
    return created != 0;
}

void CQbRun::CollectOutput()
{
    DWORD available = 0;
    while (out_read && PeekNamedPipe(out_read, NULL, 0, NULL, &available, NULL) && available) {
        char block[4096];
        DWORD got = 0;
        if (!ReadFile(out_read, block, sizeof block, &got, NULL) || !got)
            break;
        out_collected.append(block, got);
    }
}

struct QbRunFind {
    DWORD process_id;
    const char* class_name;
    HWND found;
};

static BOOL CALLBACK QbRun_FindWindow(HWND window, LPARAM param)
{
    QbRunFind* find = reinterpret_cast<QbRunFind*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != find->process_id || !IsWindowVisible(window))
        return TRUE;
    char class_name[256];
    GetClassNameA(window, class_name, sizeof class_name);
    if (strcmp(class_name, find->class_name) != 0)
        return TRUE;
    find->found = window;
    return FALSE;
}

HWND QbRun_FindTopWindow(DWORD process_id, const char* class_name)
{
    QbRunFind find = {process_id, class_name, NULL};
    EnumWindows(QbRun_FindWindow, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

static std::string QbRun_WindowText(HWND window)
{
    int length = GetWindowTextLengthA(window);
    std::string text(length + 1, '\0');
    GetWindowTextA(window, &text[0], length + 1);
    text.resize(strlen(text.c_str()));
    return text;
}

static std::string QbRun_WithoutAmpersand(const std::string& text)
{
    std::string plain;
    for (char c : text)
        if (c != '&')
            plain += c;
    return plain;
}

static BOOL CALLBACK QbRun_ReadChild(HWND child, LPARAM param)
{
    QbMessageBox* box = reinterpret_cast<QbMessageBox*>(param);
    char class_name[64];
    GetClassNameA(child, class_name, sizeof class_name);
    std::string text = QbRun_WindowText(child);
    if (_stricmp(class_name, "Button") == 0)
        box->buttons.push_back(QbRun_WithoutAmpersand(text));
    else if (_stricmp(class_name, "Static") == 0 && !text.empty())
        box->text += text;
    return TRUE;
}

// A box is any visible dialog of the process: the system's message boxes and the question box of
// the map loader are both of the dialog class.
bool CQbRun::WaitBox(QbMessageBox* box, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeout_ms) {
        CollectOutput();
        HWND found = QbRun_FindTopWindow(process.dwProcessId, "#32770");
        if (found) {
            Sleep(100);  // let the box finish laying out its children
            *box = QbMessageBox();
            box->h_wnd = found;
            EnumChildWindows(found, QbRun_ReadChild, reinterpret_cast<LPARAM>(box));
            return true;
        }
        if (WaitForSingleObject(process.hProcess, QBRUN_POLL_MS) == WAIT_OBJECT_0)
            return false;
    }
    return false;
}

struct QbRunButton {
    const std::string* text;
    HWND found;
};

static BOOL CALLBACK QbRun_FindButton(HWND child, LPARAM param)
{
    QbRunButton* button = reinterpret_cast<QbRunButton*>(param);
    char class_name[64];
    GetClassNameA(child, class_name, sizeof class_name);
    if (_stricmp(class_name, "Button") != 0 || QbRun_WithoutAmpersand(QbRun_WindowText(child)) != *button->text)
        return TRUE;
    button->found = child;
    return FALSE;
}

static bool QbRun_WaitGone(HWND box)
{
    DWORD start = GetTickCount();
    while (IsWindow(box) && GetTickCount() - start < QBRUN_CLOSE_MS)
        Sleep(QBRUN_POLL_MS);
    return !IsWindow(box);
}

bool CQbRun::PressButton(const QbMessageBox& box, const std::string& button_text)
{
    if (button_text == QBRUN_CLOSE) {
        PostMessageA(box.h_wnd, WM_CLOSE, 0, 0);
        return QbRun_WaitGone(box.h_wnd);
    }
    QbRunButton button = {&button_text, NULL};
    EnumChildWindows(box.h_wnd, QbRun_FindButton, reinterpret_cast<LPARAM>(&button));
    if (!button.found)
        return false;
    // BM_CLICK through the box's own message loop; posted so that this driver never blocks on it.
    PostMessageA(button.found, BM_CLICK, 0, 0);
    return QbRun_WaitGone(box.h_wnd);
}

std::vector<QbMessageBox> CQbRun::AnswerBoxes(DWORD timeout_ms, const std::vector<std::string>& answers,
                                              const std::string& otherwise)
{
    std::vector<QbMessageBox> boxes;
    DWORD start = GetTickCount();
    QbMessageBox box;
    while (GetTickCount() - start < timeout_ms && WaitBox(&box, timeout_ms - (GetTickCount() - start))) {
        size_t turn = boxes.size();
        boxes.push_back(box);
        std::string answer = turn < answers.size() ? answers[turn] : otherwise;
        if (answer.empty() && !box.buttons.empty())
            answer = box.buttons[0];
        if (!PressButton(box, answer))
            break;
    }
    return boxes;
}

HWND CQbRun::WaitWindow(const char* class_name, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeout_ms) {
        CollectOutput();
        HWND found = QbRun_FindTopWindow(process.dwProcessId, class_name);
        if (found)
            return found;
        if (WaitForSingleObject(process.hProcess, QBRUN_POLL_MS) == WAIT_OBJECT_0)
            return NULL;
    }
    return NULL;
}

static void QbRun_Key(INPUT* input, WORD key, bool up)
{
    *input = INPUT();
    input->type = INPUT_KEYBOARD;
    input->ki.wVk = key;
    input->ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
}

// Under Wine a hot key reaches its program only while one of Wine's windows has the focus.
void CQbRun::PressHotKey(HWND window, char letter)
{
    SetForegroundWindow(window);
    Sleep(200);
    INPUT keys[4];
    QbRun_Key(&keys[0], VK_LWIN, false);
    QbRun_Key(&keys[1], (WORD)letter, false);
    QbRun_Key(&keys[2], (WORD)letter, true);
    QbRun_Key(&keys[3], VK_LWIN, true);
    SendInput(4, keys, sizeof(INPUT));
}

DWORD CQbRun::Wait(DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (WaitForSingleObject(process.hProcess, QBRUN_POLL_MS) == WAIT_TIMEOUT) {
        CollectOutput();
        if (GetTickCount() - start >= timeout_ms) {
            timed_out = true;
            TerminateProcess(process.hProcess, 999);
            WaitForSingleObject(process.hProcess, 10000);
            break;
        }
    }
    CollectOutput();
    GetExitCodeProcess(process.hProcess, &exit_code);
    std_out = out_collected;
    return exit_code;
}

std::string CQbRun::ReadLog() const
{
    return QbRun_ReadFile(dir + "\\log.txt");
}

DWORD CQbRun::WaitRest(DWORD start, DWORD timeout_ms)
{
    DWORD spent = GetTickCount() - start;
    return Wait(spent < timeout_ms ? timeout_ms - spent : 0);
}

std::string CQbRun::Profile(const std::string& target, const std::vector<std::string>& files,
                            const std::string& switches, DWORD timeout_ms, DWORD expected_exit_code)
{
    EXPECT_TRUE(CopyIn(target));
    for (const std::string& file : files)
        EXPECT_TRUE(CopyIn(file)) << file;
    EXPECT_TRUE(Start("\"" + target + "\" -dir_proc_exe " + dir + switches));
    DWORD start = GetTickCount();
    AnswerBoxes(timeout_ms, {}, "Yes to All");
    EXPECT_EQ(expected_exit_code, WaitRest(start, timeout_ms)) << target;
    EXPECT_FALSE(timed_out);
    return ReadLog();
}

DWORD CQbRun::Run(const std::string& command_line, DWORD timeout_ms, std::vector<QbMessageBox>* boxes)
{
    if (!Start(command_line))
        return exit_code = 0xFFFFFFFE;
    DWORD start = GetTickCount();
    std::vector<QbMessageBox> answered = AnswerBoxes(timeout_ms);
    if (boxes)
        *boxes = answered;
    return WaitRest(start, timeout_ms);
}
