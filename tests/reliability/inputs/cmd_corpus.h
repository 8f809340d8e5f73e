// Hostile command lines: every key of the settings table with good and bad values, the splitting
// rules at their limits, and random and mutated lines. A case says how its parse must end: in a
// run with known arguments and settings, in one fatal message, or (random lines) in either.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "tests/reliability/inputs/rel_batch.h"

// A setting as a parse must leave it: the row whose variable it is, and the value.
struct CmdSetting {
    int row;
    int64_t integer;
    double real;
    std::string text;
};

struct CmdCase {
    int family;
    int row;      // a row of the settings table, where the family takes one
    int variant;  // a row of the family's own table, or a count
};

struct CmdCaseLine {
    std::string description;
    std::string line;
    RelEnding ending = REL_ENDING_RUN;
    std::string message;                 // the fatal message, without the fatal error's prefix
    bool arguments_known = false;
    std::vector<std::string> arguments;  // #1 on, for a run
    std::vector<CmdSetting> settings;    // in the order the line sets them; the last of a variable wins
};

std::vector<CmdCase> CmdCorpus_Cases(bool is_long);
CmdCaseLine CmdCorpus_Make(const CmdCase& c, int index);

// Switches with the most hostile values a parse accepts, for whole runs of the program: every
// key with each extreme value of its type in the long corpus, three lines of several keys in the
// quick sample. `paths` tells that a line names directories, which may leave the target uncreated.
struct CmdExtremeRun {
    std::string switches;
    bool paths;
};
std::vector<CmdExtremeRun> CmdCorpus_ExtremeRuns(bool is_long);

// One of the command line's documented messages, as a fatal error shows it (cut to its buffer).
bool CmdCorpus_IsDocumented(const std::string& box_text);
