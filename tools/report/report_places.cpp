// Where a report's hits lie (report_places.h).
#include "tools/report/report_places.h"

#include <stdio.h>
#include <algorithm>

#include "tools/report/report_figures.h"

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
    return function->name + distance;
}

std::vector<ReportPlacesRest> CReportPlaces::Rests() const
{
    std::map<std::string, uint64_t> in_functions;
    for (const ReportLogFunction& function : report.functions.entries)
        in_functions[function.module] += function.hits;
    std::vector<ReportPlacesRest> rests;
    for (const ReportLogModule& module : report.modules.entries) {
        uint64_t named = in_functions[module.name];
        if (module.hits > named)
            rests.push_back({module.name, module.hits, module.hits - named});
    }
    return rests;
}
