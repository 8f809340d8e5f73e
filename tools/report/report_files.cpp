// The report program's files: the log and the stacks read whole, the outputs whole or not at all (report_files.h).
#include "tools/report/report_files.h"

#include <windows.h>

#include <stdio.h>
#include <algorithm>
#include <new>

// The system's text for an error code, without its line end.
static std::string ReportFiles_Reason(DWORD code)
{
    char text[512] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code, 0, text,
                                  sizeof text, NULL);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ' ||
                          text[length - 1] == '.'))
        text[--length] = 0;
    char number[32];
    snprintf(number, sizeof number, "error %lu", (unsigned long)code);
    return length ? std::string(text) + " (" + number + ")" : number;
}

static std::string ReportFiles_Failure(const char* what, const std::string& path, DWORD code)
{
    return std::string(what) + " \"" + path + "\": " + ReportFiles_Reason(code);
}

static bool ReportFiles_ReadOpen(HANDLE file, const std::string& path, const char* what, ReportFilesText* text,
                                 std::string* error)
{
    LARGE_INTEGER length = {};
    if (!GetFileSizeEx(file, &length)) {
        *error = ReportFiles_Failure("cannot read", path, GetLastError());
        return false;
    }
    if ((unsigned long long)length.QuadPart > REPORTFILES_TEXT_SIZE_MAX) {
        *error = "\"" + path + "\" is too large for " + what + ": " + std::to_string(length.QuadPart) +
                 " bytes, at most " + std::to_string(REPORTFILES_TEXT_SIZE_MAX);
        return false;
    }
    text->data.reset(new (std::nothrow) char[(size_t)length.QuadPart + 1]);
    if (!text->data) {
        *error = "no memory for the " + std::to_string(length.QuadPart) + " bytes of \"" + path + "\"";
        return false;
    }
    // What the profiler writes after the size was taken is left for a later reading.
    DWORD got = 0;
    if (!ReadFile(file, text->data.get(), (DWORD)length.QuadPart, &got, NULL)) {
        *error = ReportFiles_Failure("cannot read", path, GetLastError());
        return false;
    }
    text->size = got;
    return true;
}

bool ReportFiles_Read(const std::string& path, const char* what, ReportFilesText* text, std::string* error)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        *error = ReportFiles_Failure("cannot read", path, GetLastError());
        return false;
    }
    bool ok = ReportFiles_ReadOpen(file, path, what, text, error);
    CloseHandle(file);
    return ok;
}

CReportOut::~CReportOut()
{
    Discard();
}

bool CReportOut::MakeFolder(const std::string& path, std::string* error)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    if (!CreateDirectoryA(path.c_str(), NULL)) {
        *error = ReportFiles_Failure("cannot make the folder", path, GetLastError());
        return false;
    }
    folders_made.push_back(path);
    return true;
}

// The file is written in one go and closed before it is counted as written: a short write or a
// failed close (a full disk) is a failure.
bool CReportOut::Add(const std::string& path, const std::string& content, std::string* error)
{
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%lu.tmp", (unsigned long)GetCurrentProcessId());
    std::string temporary = path + suffix;
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        *error = ReportFiles_Failure("cannot write", path, GetLastError());
        return false;
    }
    pending.push_back({temporary, path});
    DWORD written = 0;
    BOOL ok = content.size() <= MAXDWORD && WriteFile(file, content.data(), (DWORD)content.size(), &written, NULL) &&
              written == content.size();
    DWORD code = ok ? 0 : GetLastError();
    if (!CloseHandle(file) && ok) {
        ok = FALSE;
        code = GetLastError();
    }
    if (!ok)
        *error = ReportFiles_Failure("cannot write", path, code);
    return ok;
}

// The files already there step aside before any output takes its place, so that a failure at any
// output puts every one of them back: all outputs replace their files, or none does.
bool CReportOut::Commit(std::string* error)
{
    std::vector<std::string> aside, placed;
    bool ok = true;
    for (const Pending& next : pending) {
        DWORD attributes = GetFileAttributesA(next.path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            !MoveFileExA(next.path.c_str(), (next.temporary + ".old").c_str(), MOVEFILE_REPLACE_EXISTING)) {
            *error = ReportFiles_Failure("cannot write", next.path,
                                         attributes & FILE_ATTRIBUTE_DIRECTORY ? ERROR_ACCESS_DENIED : GetLastError());
            ok = false;
            break;
        }
        aside.push_back(next.path);
    }
    for (size_t i = 0; ok && i < pending.size(); i++) {
        if (!MoveFileExA(pending[i].temporary.c_str(), pending[i].path.c_str(), 0)) {
            *error = ReportFiles_Failure("cannot write", pending[i].path, GetLastError());
            ok = false;
            break;
        }
        placed.push_back(pending[i].path);
    }
    for (const Pending& next : pending) {
        bool was_aside = std::find(aside.begin(), aside.end(), next.path) != aside.end();
        if (!ok && std::find(placed.begin(), placed.end(), next.path) != placed.end())
            DeleteFileA(next.path.c_str());
        if (was_aside && !ok)
            MoveFileExA((next.temporary + ".old").c_str(), next.path.c_str(), MOVEFILE_REPLACE_EXISTING);
        else if (was_aside)
            DeleteFileA((next.temporary + ".old").c_str());
    }
    if (!ok) {
        Discard();
        return false;
    }
    pending.clear();
    folders_made.clear();
    return true;
}

void CReportOut::Discard()
{
    for (const Pending& file : pending)
        DeleteFileA(file.temporary.c_str());
    pending.clear();
    for (auto folder = folders_made.rbegin(); folder != folders_made.rend(); ++folder)
        RemoveDirectoryA(folder->c_str());
    folders_made.clear();
}

std::string ReportFiles_FullPath(const std::string& path)
{
    char full[MAX_PATH * 4];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, NULL);
    if (length == 0 || length >= sizeof full)
        return path;
    CharLowerBuffA(full, length);
    return std::string(full, length);
}
