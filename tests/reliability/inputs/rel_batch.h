// Corpora of hostile inputs, run case by case in child copies of the test program. A child runs
// a range of cases in-process and announces each before it runs it; a case that ends the program
// (a fatal message box, or a crash) ends its child, and the next child goes on with the case
// after it. The parent judges every ending against what the case announced.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

// The fixed seed of every generated corpus: a failure names it with the case's number.
const uint64_t REL_SEED = 20261222;

enum RelEnding {
    REL_ENDING_RUN,          // the case returns: the child goes on
    REL_ENDING_FATAL,        // the case ends the program with exactly this message box text
    REL_ENDING_RUN_OR_FATAL  // either, the box text being one of the documented messages
};

// True when the test program was started with --long: the large corpora instead of their samples.
bool RelBatch_IsLong();
// The build's program folder, in the parent and in its child copies alike.
const std::string& RelBatch_BinDir();

// ---- in the child

// The cases a child runs: FIRST to END - 1 of the quick or the long corpus.
struct RelBatchRange {
    bool is_long = false;
    int first = 0;
    int end = 0;
};

// Reads "MODE FIRST END" from the probe's argument; false when it does not hold them.
bool RelBatch_ChildStart(const char* argument, RelBatchRange* range);
// Announces a case before it runs.
void RelBatch_Case(int index, RelEnding ending, const std::string& fatal_text, const std::string& description);
// A check of the running case that failed.
void RelBatch_Fail(int index, const std::string& message);
// The checks of the running case, each an empty text where it held.
void RelBatch_FailEach(int index, const std::vector<std::string>& checks);
void RelBatch_ChildDone();

// ---- in the parent

typedef bool (*RelBatchDocumented)(const std::string& box_text);

// Runs cases 0 to cases_num - 1 of the probe's corpus in children, several at a time, and
// reports every failure to the running test, with the seed and the case; then prints how many
// cases of `what` returned and how many ended the program. `documented` judges the box of a
// REL_ENDING_RUN_OR_FATAL case (none: no such cases).
void RelBatch_Check(const std::string& probe, int cases_num, const char* what, RelBatchDocumented documented = nullptr);

// The text a fatal error shows for a message: the prefix, and the whole cut to the fatal buffer.
std::string RelBatch_FatalText(const std::string& message);
