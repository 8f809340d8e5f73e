// Reading stacks.txt, the collapsed stacks that quellbrook.exe writes beside log.txt with the
// switch callers: a line per distinct stack, its frames from the outermost to the innermost
// separated by ";", a blank and its count, and the stacks that a full table dropped as one line
// "[dropped] N". And whether such a file is the one the profiler wrote with a given report.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

#include "tools/report/report_log.h"

struct ReportStacksStack {
    uint32_t first;       // its outermost frame in the file's frames; the inner ones follow
    uint32_t frames_num;  // at least 1
    uint64_t count;
};

struct ReportStacksFile {
    std::vector<std::string> names;  // every distinct frame name, in the order they first came
    std::vector<uint32_t> frames;    // the frames of every stack, as indices of names
    std::vector<ReportStacksStack> stacks;  // in the order of the file
    uint64_t samples = 0;  // the counts of the stacks, added up
    uint64_t dropped = 0;
    // Every sample the file counts, the dropped ones included: what the shares are of.
    uint64_t Total() const { return samples + dropped; }
};

// Reads the whole text. False when a line is damaged, with "line N: " and what is wrong in error;
// counts that together pass a signed 64-bit number, and more stacks or frames than the profiler
// keeps (STACKS_MAX, STACKS_FRAMES_MAX), are damage too.
bool ReportStacks_Read(const char* text, size_t size, ReportStacksFile* file, std::string* error);

// Whether the stacks are those the profiler wrote with this report (it rewrites stacks.txt each
// time it writes results, right after the report): their samples, the dropped ones included, are
// the stacks that the report's callers section counts, and none of that section's functions took
// more samples at the top of a stack than the stacks hold for its name. False with the reason.
bool ReportStacks_Belong(const ReportStacksFile& file, const ReportLogResults& report, std::string* why);

// The stacks that go with the report a document shows, and where they came from.
struct ReportStacksSource {
    bool read = false;         // a file was read and belongs to the report report_index
    std::string path;          // as named with -stacks, or found beside the log
    bool beside_log = false;   // found there rather than named
    std::string left_out;      // why the stacks.txt beside the log was not taken, if it was not
    size_t report_index = 0;   // from 0: the log's last whole report, which they were written with
    ReportStacksFile file;
};
