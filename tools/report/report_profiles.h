// The profile as the samples of stacks, the one shape from which the files of other profilers'
// tools are written (pprof's protocol buffers, speedscope's JSON): with stacks, each stack of
// stacks.txt with its thread apart; without them, each function of the report as a stack of its
// own, with the hits of a module in none of its listed functions and those outside of every
// module as stacks too, so that the samples add up to the report's.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

#include "tools/report/report_log.h"
#include "tools/report/report_stacks.h"

struct ReportProfilesFrame {
    std::string name;    // "module!function", as stacks.txt names it, in UTF-8
    std::string module;  // "" outside of every module
    std::string function;  // the name behind the "!"
    uint32_t address;    // in the target's memory where the log tells it, else 0
};

struct ReportProfilesSample {
    std::vector<uint32_t> frames;  // indices of the frames, from the outermost to the innermost
    std::string thread;            // the thread's frame, "" where the stacks tell no thread
    uint64_t count;
};

struct ReportProfilesModule {
    std::string name;
    std::string path;  // of its image, as logged
    uint32_t base;
    uint32_t size;
};

struct ReportProfile {
    std::string name;  // the target's file name
    std::vector<ReportProfilesFrame> frames;
    std::vector<ReportProfilesSample> samples;
    std::vector<ReportProfilesModule> modules;  // those the frames lie in that the log announced
    uint64_t total = 0;
    int64_t duration_ms = 0;
    bool from_stacks = false;
};

ReportProfile ReportProfiles_Make(const ReportLogRun& run, size_t report_index, const ReportStacksSource* stacks);
