// The profile in speedscope's file format (report_speedscope.h).
#include "tools/report/report_speedscope.h"

#include <map>

#include "tools/report/report_json.h"
#include "tools/report/report_threads.h"

// Appends the samples of one thread. The text must already end in "[" or in an earlier profile, as
// its last character decides whether a comma goes first.
static void ReportSpeedscope_Profile(const ReportProfile& profile, const std::string& thread, std::string* out)
{
    std::string samples, weights;
    uint64_t total = 0;
    for (const ReportProfilesSample& sample : profile.samples) {
        if (sample.thread != thread)
            continue;
        // Samples and weights grow together, since they are matched by position: stacks [0,2] and
        // [0,3] with weights 5 and 7 give an endValue of 12.
        samples += samples.empty() ? "[" : ",[";
        for (size_t i = 0; i < sample.frames.size(); i++)
            samples += (i ? "," : "") + std::to_string(sample.frames[i]);
        samples += "]";
        weights += (weights.empty() ? "" : ",") + std::to_string(sample.count);
        total += sample.count;
    }
    std::string name = thread.empty() ? profile.name : profile.name + " " + thread;
    *out += std::string(out->back() == '[' ? "\n" : ",\n") + "{\"type\":\"sampled\",\"name\":" +
            ReportJson_String(name) + ",\"unit\":\"none\",\"startValue\":0,\"endValue\":" + std::to_string(total) +
            ",\"samples\":[" + samples + "],\"weights\":[" + weights + "]}";
}

std::string ReportSpeedscope_Document(const ReportProfile& profile)
{
    std::string out = "{\"$schema\":\"https://www.speedscope.app/file-format-schema.json\",\"exporter\":"
                      "\"quellbrook-report\",\"name\":" + ReportJson_String(profile.name) +
                      ",\"activeProfileIndex\":0,\"shared\":{\"frames\":[";
    // Written in the profile's own order, because the samples refer to frames by their index in
    // this array.
    for (size_t i = 0; i < profile.frames.size(); i++)
        out += std::string(i ? ",\n" : "\n") + "{\"name\":" + ReportJson_String(profile.frames[i].name) + "}";
    out += "]},\"profiles\":[";
    // The samples of no thread first, then each thread's in the order of their numbers.
    std::map<uint64_t, std::string> threads;
    // Collects each thread number once. The map sorts by number and not by text, so thread 9 comes
    // before thread 10. A profile without samples leaves the list of profiles empty.
    for (const ReportProfilesSample& sample : profile.samples) {
        ReportThreadsThread thread = {};
        bool is_thread = ReportThreads_Frame(sample.thread, &thread);
        threads.emplace(is_thread ? thread.number : 0, sample.thread);
    }
    for (auto& [number, thread] : threads)
        ReportSpeedscope_Profile(profile, thread, &out);
    return out + "]}\n";
}
