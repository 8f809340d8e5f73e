// The flame graph of the stacks as a tree of frames: the stacks merged from their outermost frame
// on, every frame as wide as its samples, in the order of its name among its siblings, and the
// frames too narrow to be seen left out. The page draws it from this compact form.
#pragma once

#include <stdint.h>
#include <vector>

#include "tools/report/report_stacks.h"

// The two frames that are no name of the file: the root, which holds every sample, and the
// samples whose stacks a full table dropped, which sit on the root as a frame of their own.
const uint32_t REPORTFLAME_ROOT = 0xFFFFFFFFu;
const uint32_t REPORTFLAME_DROPPED = 0xFFFFFFFEu;

struct ReportFlameNode {
    uint32_t name;   // an index of the file's names, or one of the two above
    uint32_t depth;  // 0 for the root, 1 for the outermost frames
    uint64_t x;      // samples left of it: its parent's x and the samples of its earlier siblings
    uint64_t count;  // its samples, those of the frames above it included
};

struct ReportFlame {
    std::vector<ReportFlameNode> nodes;  // the frames drawn, depth first, each before the frames above it
    uint64_t total = 0;                  // the root's samples
    uint32_t depth_max = 0;              // of the frames drawn
    uint64_t left_out_frames = 0;        // narrower than a pixel, with the frames above them
    uint64_t left_out_samples = 0;       // of the lowest of them
};

// The tree for a graph `width` pixels wide: a frame narrower than one pixel at that width (fewer
// than total / width samples) is left out with everything above it.
ReportFlame ReportFlame_Make(const ReportStacksFile& file, uint32_t width);
