// What the stacks say of each function: its samples at the top of a stack (self) and anywhere in
// it (inclusive), and which function called which in how many samples. A stack counts once for a
// function however often it recurs in it, and once for a caller and callee however often the one
// calls the other in it, so that no figure counts a sample twice.
#pragma once

#include <stdint.h>
#include <vector>

#include "tools/report/report_stacks.h"

struct ReportCallsFunction {
    uint32_t name;  // an index of the file's names
    uint64_t self;
    uint64_t inclusive;
};

// The samples in which `caller` called `callee` directly: the one is the other's outer neighbour.
struct ReportCallsPair {
    uint32_t caller;
    uint32_t callee;
    uint64_t samples;
};

struct ReportCalls {
    std::vector<ReportCallsFunction> functions;  // most inclusive samples first, then most self, then by name
    std::vector<ReportCallsPair> pairs;          // most samples first, then by the caller's and the callee's names
};

ReportCalls ReportCalls_Make(const ReportStacksFile& file);
