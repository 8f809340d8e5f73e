// Where a report's hits lie: the function of the functions list that holds a point or a block,
// each module's hits as what its shares are of, and the hits of a module that lie in none of its
// listed functions. The report names only the functions it lists, so a place is credited to the
// listed function of its module that starts last at or before it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <map>
#include <string>
#include <vector>

#include "tools/report/report_log.h"
#include "tools/report/report_stacks.h"

// A module's hits that lie in none of its listed functions: in no named function when the
// functions list is whole (it ended with its "- No more ... -" line), else in none of those shown.
struct ReportPlacesRest {
    size_t module_index;  // in the modules list
    std::string module;
    uint64_t module_hits;
    uint64_t rest;
};

class CReportPlaces {
public:
    explicit CReportPlaces(const ReportLogResults& report);
    // The module's hits from the modules list; 0 for a module it does not have.
    uint64_t ModuleHits(const std::string& module) const;
    // The listed function of the module that starts last at or before the offset, or none.
    const ReportLogFunction* FunctionAt(const std::string& module, uint32_t offset) const;
    // "name+0x1a" of the function that holds the offset, its name demangled, or "" where none is
    // listed.
    std::string Where(const std::string& module, uint32_t offset) const;
    // The modules with hits outside their listed functions, in the modules list's order.
    std::vector<ReportPlacesRest> Rests() const;
    bool FunctionsWhole() const { return whole; }

private:
    const ReportLogResults& report;
    std::map<std::string, uint64_t> module_hits;
    // Per module, its functions' indices in the list, in the order of their offsets.
    std::map<std::string, std::vector<size_t>> starts;
    bool whole;
};

// The names of the modules list's entries. The report names a module whose map gave it no name
// with an empty text, and ranks the modules by their hits, so which image an unnamed module is
// can be told only when one image of the log is named after no module: its file name. Otherwise
// each unnamed module is "(unnamed: one of a.dll, b.dll)", the images it may be, and an image
// without a path is "(unnamed image at 0x...)" by its base. With the report's stacks, which name
// each module after its file, an unnamed module with hits is the image whose samples at the top
// of the stacks are its hits, where exactly one image's are.
// `unnamed` is the name for a row of an unnamed module (a point, a block, a function), which does
// not tell which of them it is: the one unnamed module's, or the images any of them may be.
struct ReportPlacesNames {
    std::vector<std::string> modules;  // in the modules list's order
    std::string unnamed;
};
ReportPlacesNames ReportPlaces_ModuleNames(const ReportLogRun& run, const ReportLogResults& report,
                                           const ReportStacksFile* stacks = nullptr);
