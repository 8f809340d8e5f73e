// The profile as samples of stacks (report_profiles.h).
#include "tools/report/report_profiles.h"

#include <stdlib.h>
#include <map>

#include "tools/report/report_figures.h"
#include "tools/report/report_places.h"
#include "tools/report/report_threads.h"

// The frames of a profile, each name once, with where it lies.
class CReportProfilesFrames {
public:
    // Fills the lookups before a name is asked for. The images are kept as pointers into the run,
    // so the run must outlive this object and its images must not move.
    CReportProfilesFrames(const ReportLogRun& run, const ReportLogResults& report, ReportProfile* profile)
        : profile(profile)
    {
        // emplace leaves an existing entry alone, so of two images with one module name the first
        // logged counts, here and in AddModules.
        for (const ReportLogImage& image : run.images)
            images.emplace(image.module_name, &image);
        // The listed functions go in before the callers, so their offset wins where a name is in
        // both.
        for (const ReportLogFunction& function : report.functions.entries)
            offsets.emplace(function.module + "!" + function.name, function.offset);
        for (const ReportLogCallersOf& of : report.callers.functions)
            for (const ReportLogCaller& caller : of.callers)
                if (caller.kind == REPORTLOG_CALLER_FUNCTION)
                    offsets.emplace(caller.module + "!" + caller.name, caller.offset);
    }
    // Returns the frame's index in the profile and adds the frame on its first use: the first name
    // gets 0, the next new one 1, and a repeated name its old index. The lookup goes by the raw
    // name, not its UTF-8 form.
    uint32_t Of(const std::string& name)
    {
        auto found = numbers.find(name);
        if (found != numbers.end())
            return found->second;
        // The form of a name without a module, such as "[dropped]": the whole text is the
        // function, and the address stays 0.
        ReportProfilesFrame frame = {ReportFigures_Utf8(name), "", ReportFigures_Utf8(name), 0};
        size_t bang = name.find('!');
        // Split at the first "!", so "a.dll!b!c" is function "b!c" in "a.dll". A name that starts
        // with "[" stays whole even if it holds a "!".
        if (bang != std::string::npos && name[0] != '[') {
            frame.function = ReportFigures_Utf8(name.substr(bang + 1));
            frame.module = name.substr(0, bang) == "?" ? "" : ReportFigures_Utf8(name.substr(0, bang));
            // Address gets the raw pieces, as its maps are keyed by the names as logged.
            frame.address = Address(name, name.substr(0, bang), name.substr(bang + 1));
        }
        profile->frames.push_back(frame);
        return numbers[name] = (uint32_t)profile->frames.size() - 1;
    }
    // The modules that the frames lie in, in the order the log announced them: the program first.
    void AddModules(const ReportLogRun& run)
    {
        // Keyed by the UTF-8 names that the frames hold, while images is searched by the raw name.
        // That search finds an entry only because the constructor got the same run.
        std::map<std::string, bool> used;
        for (const ReportProfilesFrame& frame : profile->frames)
            used[frame.module] = true;
        for (const ReportLogImage& image : run.images) {
            std::string name = ReportFigures_Utf8(image.module_name);
            if (used.count(name) && images.find(image.module_name)->second == &image)
                profile->modules.push_back({name, ReportFigures_Utf8(image.path), image.base, image.size});
        }
    }

private:
    // With an image based at 0x400000, "+0x1a2b" gives 0x401a2b. Behind the module "?" the number
    // is the address itself. A name without a known offset, or a module without an image, gives 0.
    uint32_t Address(const std::string& name, const std::string& module, const std::string& function) const
    {
        uint32_t offset = 0;
        if (function.compare(0, 3, "+0x") == 0) {
            offset = (uint32_t)strtoul(function.c_str() + 3, nullptr, 16);
            if (module == "?")
                return offset;
        } else {
            auto known = offsets.find(name);
            if (known == offsets.end())
                return 0;
            offset = known->second;
        }
        auto image = images.find(module);
        return image == images.end() ? 0 : image->second->base + offset;
    }
    ReportProfile* profile;
    std::map<std::string, const ReportLogImage*> images;
    std::map<std::string, uint32_t> offsets;
    std::map<std::string, uint32_t> numbers;
};

static void ReportProfiles_FromStacks(const ReportStacksFile& file, CReportProfilesFrames* frames,
                                      ReportProfile* profile)
{
    for (const ReportStacksStack& stack : file.stacks) {
        ReportProfilesSample sample = {{}, "", stack.count};
        for (uint32_t i = 0; i < stack.frames_num; i++) {
            const std::string& name = file.names[file.frames[stack.first + i]];
            ReportThreadsThread thread;
            // Only the outermost frame can be the thread. It goes to the sample's label and not
            // into the frames.
            if (i == 0 && ReportThreads_Frame(name, &thread))
                sample.thread = ReportFigures_Utf8(name);
            else
                sample.frames.push_back(frames->Of(name));
        }
        // A stack of nothing but its thread frame would leave a sample without frames; the
        // placeholder keeps its count in the profile.
        if (sample.frames.empty())
            sample.frames.push_back(frames->Of("[no frame]"));
        profile->samples.push_back(sample);
    }
    // The dropped stacks become a sample too, so that the samples add up to Total(), which
    // includes them.
    if (file.dropped)
        profile->samples.push_back({{frames->Of("[dropped]")}, "", file.dropped});
    profile->total = file.Total();
}

// Every function of the report as a stack of one frame, each module's hits in no listed function
// and the hits outside of every module as frames of their own.
static void ReportProfiles_FromFunctions(const ReportLogRun& run, const ReportLogResults& report,
                                         CReportProfilesFrames* frames, ReportProfile* profile)
{
    for (const ReportLogFunction& function : report.functions.entries)
        if (function.hits)
            profile->samples.push_back({{frames->Of(function.module + "!" + function.name)}, "", function.hits});
    CReportPlaces places(report);
    // Both texts begin with "!", so that joined to a module's name they split in Of like a
    // function's name.
    const char* rest = places.FunctionsWhole() ? "!(in no named function)" : "!(in no listed function)";
    std::vector<std::string> names = ReportPlaces_ModuleNames(run, report).modules;
    for (const ReportPlacesRest& module : places.Rests())
        profile->samples.push_back({{frames->Of(names[module.module_index] + rest)}, "", module.rest});
    // The count is signed, so it is tested before the cast. The "?" gives this frame an empty
    // module.
    if (report.hits_outside > 0)
        profile->samples.push_back({{frames->Of("?!(outside of every module)")}, "", (uint64_t)report.hits_outside});
    profile->total = 0;
    for (const ReportProfilesSample& sample : profile->samples)
        profile->total += sample.count;
}

ReportProfile ReportProfiles_Make(const ReportLogRun& run, size_t report_index, const ReportStacksSource* stacks)
{
    const ReportLogResults& report = run.reports[report_index];
    ReportProfile profile;
    // Without a separator find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
    // text. "C:\games\app.exe" gives "app.exe"; a path that ends in a separator gives the
    // fallback.
    std::string target = run.target.substr(run.target.find_last_of("\\/") + 1);
    profile.name = ReportFigures_Utf8(target.empty() ? "target" : target);
    profile.duration_ms = report.registering_time_ms;
    CReportProfilesFrames frames(run, report, &profile);
    // The stacks were written with one report only; for another index, or a null pointer, the
    // report's functions are used.
    profile.from_stacks = stacks && stacks->read && report_index == stacks->report_index;
    if (profile.from_stacks)
        ReportProfiles_FromStacks(stacks->file, &frames, &profile);
    else
        ReportProfiles_FromFunctions(run, report, &frames, &profile);
    // Comes last, since it picks the modules from the frames that the samples above have added.
    frames.AddModules(run);
    return profile;
}
