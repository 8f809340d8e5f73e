// Where a report's hits lie (report_places.h).
#include "tools/report/report_places.h"

#include <stdio.h>
#include <algorithm>
#include <set>

#include "tools/report/report_figures.h"
#include "tools/report/report_names.h"

CReportPlaces::CReportPlaces(const ReportLogResults& report)
    : report(report), whole(report.functions.present && report.functions.no_more)
{
    for (const ReportLogModule& module : report.modules.entries)
        module_hits[module.name] += module.hits;
    const std::vector<ReportLogFunction>& functions = report.functions.entries;
    for (size_t i = 0; i < functions.size(); i++)
        starts[functions[i].module].push_back(i);
    for (auto& [module, indices] : starts)
        std::stable_sort(indices.begin(), indices.end(),
                         [&](size_t a, size_t b) { return functions[a].offset < functions[b].offset; });
}

uint64_t CReportPlaces::ModuleHits(const std::string& module) const
{
    auto found = module_hits.find(module);
    return found == module_hits.end() ? 0 : found->second;
}

const ReportLogFunction* CReportPlaces::FunctionAt(const std::string& module, uint32_t offset) const
{
    auto found = starts.find(module);
    if (found == starts.end())
        return nullptr;
    const std::vector<size_t>& indices = found->second;
    auto after = std::upper_bound(indices.begin(), indices.end(), offset, [&](uint32_t at, size_t index) {
        return at < report.functions.entries[index].offset;
    });
    return after == indices.begin() ? nullptr : &report.functions.entries[*(after - 1)];
}

std::string CReportPlaces::Where(const std::string& module, uint32_t offset) const
{
    const ReportLogFunction* function = FunctionAt(module, offset);
    if (!function)
        return "";
    char distance[16];
    snprintf(distance, sizeof distance, "+0x%x", offset - function->offset);
    return ReportNames_Demangle(function->name, function->type) + distance;
}

std::vector<ReportPlacesRest> CReportPlaces::Rests() const
{
    std::map<std::string, uint64_t> in_functions;
    for (const ReportLogFunction& function : report.functions.entries)
        in_functions[function.module] += function.hits;
    std::vector<ReportPlacesRest> rests;
    for (size_t i = 0; i < report.modules.entries.size(); i++) {
        const ReportLogModule& module = report.modules.entries[i];
        uint64_t named = in_functions[module.name];
        if (module.hits > named)
            rests.push_back({i, module.name, module.hits, module.hits - named});
    }
    return rests;
}

// The file name of a logged image path, "\??\Z:\a\b.dll" giving "b.dll".
static std::string ReportPlaces_FileName(const std::string& path)
{
    return path.substr(path.find_last_of("\\/:") + 1);
}

// An image of the log that no module of the report is named after: the unnamed modules are
// among them.
struct ReportPlacesImage {
    std::string stem;  // the module's name in the stacks
    std::string file;  // its name on the page
    bool taken;
};

static std::vector<ReportPlacesImage> ReportPlaces_UnnamedImages(const ReportLogRun& run,
                                                                 const ReportLogResults& report)
{
    std::set<std::string> named;
    for (const ReportLogModule& module : report.modules.entries)
        named.insert(module.name);
    std::vector<ReportPlacesImage> images;
    for (const ReportLogImage& image : run.images) {
        if (named.count(image.module_name))
            continue;
        std::string file = ReportPlaces_FileName(image.path);
        images.push_back({image.module_name,
                          file.empty() ? "(unnamed image at 0x" + ReportFigures_Hex(image.base) + ")" : file, false});
    }
    return images;
}

// The samples of the stacks whose innermost frame lies in each module, by the module's name in
// the stacks, which names every module after its file. With callers every hit has its stack, so
// a module's hits are those samples.
static std::map<std::string, uint64_t> ReportPlaces_InnermostSamples(const ReportStacksFile& file)
{
    std::map<std::string, uint64_t> samples;
    for (const ReportStacksStack& stack : file.stacks) {
        const std::string& name = file.names[file.frames[stack.first + stack.frames_num - 1]];
        samples[name.substr(0, name.find('!'))] += stack.count;
    }
    return samples;
}

// The one image whose samples in the stacks are the module's hits, if exactly one is.
static ReportPlacesImage* ReportPlaces_ImageOfHits(std::vector<ReportPlacesImage>* images,
                                                   const std::map<std::string, uint64_t>& innermost, uint64_t hits)
{
    ReportPlacesImage* found = nullptr;
    for (ReportPlacesImage& image : *images) {
        auto samples = innermost.find(image.stem);
        if (image.taken || samples == innermost.end() || samples->second != hits)
            continue;
        if (found)
            return nullptr;
        found = &image;
    }
    return found;
}

// The name of an unnamed module that could not be told apart from the others: the one image left
// when one is, else the images it may be.
static std::string ReportPlaces_Unknown(const std::vector<ReportPlacesImage>& images, size_t unknown)
{
    std::vector<std::string> left;
    for (const ReportPlacesImage& image : images)
        if (!image.taken)
            left.push_back(image.file);
    if (left.empty() || left.size() < unknown)
        return "(unnamed image)";
    if (left.size() == 1)
        return left[0];
    std::string name = "(unnamed: one of ";
    for (size_t i = 0; i < left.size(); i++)
        name += (i ? ", " : "") + left[i];
    return name + ")";
}

ReportPlacesNames ReportPlaces_ModuleNames(const ReportLogRun& run, const ReportLogResults& report,
                                           const ReportStacksFile* stacks)
{
    std::vector<ReportPlacesImage> images = ReportPlaces_UnnamedImages(run, report);
    std::map<std::string, uint64_t> innermost;
    if (stacks)
        innermost = ReportPlaces_InnermostSamples(*stacks);
    std::vector<std::string> names;
    std::vector<size_t> unknown;  // the entries not told apart
    for (const ReportLogModule& module : report.modules.entries) {
        ReportPlacesImage* image = module.name.empty() && module.hits && stacks
                                       ? ReportPlaces_ImageOfHits(&images, innermost, module.hits)
                                       : nullptr;
        if (image)
            image->taken = true;
        if (module.name.empty() && !image)
            unknown.push_back(names.size());
        names.push_back(!module.name.empty() ? module.name : image ? image->file : "");
    }
    std::string name = ReportPlaces_Unknown(images, unknown.size());
    for (size_t at : unknown)
        names[at] = name;
    // A row of an unnamed module may be of any of them, those told apart included.
    std::vector<size_t> unnamed;
    for (size_t i = 0; i < names.size(); i++)
        if (report.modules.entries[i].name.empty())
            unnamed.push_back(i);
    for (ReportPlacesImage& image : images)
        image.taken = false;
    return {names, unnamed.size() == 1 ? names[unnamed[0]] : ReportPlaces_Unknown(images, unnamed.size())};
}
