// The flame graph's tree of frames (report_flame.h).
#include "tools/report/report_flame.h"

#include <algorithm>
#include <numeric>

// The stacks sorted frame by frame, by the frames' names (a stack before those it is the start of),
// follow the tree depth first: each stack shares with the one before it the frames of their common
// start, and opens the rest. Frames as ranks of their names, so that they compare as numbers.
static std::vector<uint32_t> ReportFlame_NameRanks(const ReportStacksFile& file)
{
    std::vector<uint32_t> order(file.names.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return file.names[a] < file.names[b]; });
    std::vector<uint32_t> ranks(file.names.size());
    for (uint32_t rank = 0; rank < order.size(); rank++)
        ranks[order[rank]] = rank;
    return ranks;
}

static std::vector<size_t> ReportFlame_StackOrder(const ReportStacksFile& file)
{
    std::vector<uint32_t> ranks = ReportFlame_NameRanks(file);
    std::vector<size_t> order(file.stacks.size());
    std::iota(order.begin(), order.end(), (size_t)0);
    auto frames_of = [&](size_t s) { return &file.frames[file.stacks[s].first]; };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const uint32_t *left = frames_of(a), *right = frames_of(b);
        uint32_t left_num = file.stacks[a].frames_num, right_num = file.stacks[b].frames_num;
        for (uint32_t i = 0; i < left_num && i < right_num; i++)
            if (left[i] != right[i])
                return ranks[left[i]] < ranks[right[i]];
        return left_num < right_num;
    });
    return order;
}

// The tree as it grows: the path of open frames from the root, and the samples of each open
// frame's children that are closed already, which place its next child.
class CReportFlameBuilder {
public:
    explicit CReportFlameBuilder(std::vector<ReportFlameNode>* nodes) : nodes(nodes)
    {
        nodes->push_back({REPORTFLAME_ROOT, 0, 0, 0});
        path.push_back(0);
        placed.push_back(0);
    }
    void Add(const uint32_t* frames, uint32_t frames_num, uint64_t count)
    {
        uint32_t shared = 0;
        while (shared < frames_num && shared + 1 < path.size() && (*nodes)[path[shared + 1]].name == frames[shared])
            shared++;
        CloseTo(shared);
        for (uint32_t i = shared; i < frames_num; i++)
            Open(frames[i]);
        for (size_t at : path)
            (*nodes)[at].count += count;
    }
    void CloseTo(uint32_t depth)
    {
        while (path.size() > depth + 1) {
            placed[path.size() - 2] += (*nodes)[path.back()].count;
            path.pop_back();
            placed.pop_back();
        }
    }

private:
    void Open(uint32_t name)
    {
        const ReportFlameNode& parent = (*nodes)[path.back()];
        nodes->push_back({name, (uint32_t)path.size(), parent.x + placed.back(), 0});
        path.push_back(nodes->size() - 1);
        placed.push_back(0);
    }
    std::vector<ReportFlameNode>* nodes;
    std::vector<size_t> path;
    std::vector<uint64_t> placed;
};

// Leaves out, depth first, every frame narrower than a pixel and the frames above it.
static void ReportFlame_Cut(const std::vector<ReportFlameNode>& all, uint32_t width, ReportFlame* flame)
{
    // count * width < total, for counts that the product would overflow: the total is at most
    // INT64_MAX, as the stacks' reader takes it.
    const uint64_t narrowest = (flame->total + width - 1) / width;
    uint32_t cut_depth = UINT32_MAX;  // of the lowest frame left out, while its frames above it pass
    for (const ReportFlameNode& node : all) {
        if (node.depth > cut_depth) {
            flame->left_out_frames++;
            continue;
        }
        cut_depth = UINT32_MAX;
        if (node.depth > 0 && node.count < narrowest) {
            cut_depth = node.depth;
            flame->left_out_frames++;
            flame->left_out_samples += node.count;
            continue;
        }
        flame->nodes.push_back(node);
        flame->depth_max = std::max(flame->depth_max, node.depth);
    }
}

ReportFlame ReportFlame_Make(const ReportStacksFile& file, uint32_t width)
{
    width = std::max(width, 1u);
    std::vector<ReportFlameNode> all;
    CReportFlameBuilder builder(&all);
    for (size_t s : ReportFlame_StackOrder(file))
        builder.Add(&file.frames[file.stacks[s].first], file.stacks[s].frames_num, file.stacks[s].count);
    const uint32_t dropped = REPORTFLAME_DROPPED;
    if (file.dropped)
        builder.Add(&dropped, 1, file.dropped);
    builder.CloseTo(0);
    ReportFlame flame;
    flame.total = all[0].count;
    ReportFlame_Cut(all, width, &flame);
    return flame;
}
