// The report program's files: the log and the stacks, read whole, and the outputs, which appear whole or not at
// all. Each output is first written under a temporary name beside its place, and all of them are
// moved into place only once every one is complete. A failure removes the temporary files (and a
// folder made for them), and an existing file is replaced only on success.
#pragma once

#include <stddef.h>
#include <memory>
#include <string>
#include <vector>

// The largest log or stacks file read: a run's log with its reports, and the stacks of 65,536
// distinct chains, are far smaller, and a 32-bit program must keep the whole text and what it
// reads from it in its address space.
static const unsigned long long REPORTFILES_TEXT_SIZE_MAX = 256ull * 1024 * 1024;

struct ReportFilesText {
    std::unique_ptr<char[]> data;
    size_t size = 0;
};

// Reads a whole file, shared for writing, since the profiler may still be writing it. False with
// the reason when it cannot be read or is larger than REPORTFILES_TEXT_SIZE_MAX for what it is
// meant to be ("a log").
bool ReportFiles_Read(const std::string& path, const char* what, ReportFilesText* text, std::string* error);

class CReportOut {
public:
    ~CReportOut();  // discards what was not committed
    // Makes the folder unless it exists; a folder made here is removed again on a failure.
    bool MakeFolder(const std::string& path, std::string* error);
    // Writes the content under the temporary name of `path`; false with the reason when it cannot.
    bool Add(const std::string& path, const std::string& content, std::string* error);
    // Moves every written file into place: all of them, or on a failure none, the files already
    // there then left as they were.
    bool Commit(std::string* error);
    // Removes the temporary files and the folders made; safe to call twice.
    void Discard();

private:
    struct Pending {
        std::string temporary;
        std::string path;
    };
    std::vector<Pending> pending;
    std::vector<std::string> folders_made;
};

// The full path of a file, to tell whether two names are the same file; the name itself when the
// system cannot say.
std::string ReportFiles_FullPath(const std::string& path);
