// The profile in speedscope's file format (report_speedscope.h).
#include "tools/report/report_speedscope.h"

#include <map>

#include "tools/report/report_json.h"

static void ReportSpeedscope_Profile(const ReportProfile& profile, const std::string& thread, std::string* out)
{
    std::string samples, weights;
    uint64_t total = 0;
    for (const ReportProfilesSample& sample : profile.samples) {
        if (sample.thread != thread)
            continue;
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
    for (size_t i = 0; i < profile.frames.size(); i++)
        out += std::string(i ? ",\n" : "\n") + "{\"name\":" + ReportJson_String(profile.frames[i].name) + "}";
    out += "]},\"profiles\":[";
    std::map<std::string, bool> threads;  // "" first, then the threads' frames in their order
    for (const ReportProfilesSample& sample : profile.samples)
        threads[sample.thread] = true;
    for (auto& [thread, present] : threads)
        ReportSpeedscope_Profile(profile, thread, &out);
    return out + "]}\n";
}
