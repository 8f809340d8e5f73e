// Function names as a person reads them (report_names.h).
#include "tools/report/report_names.h"

#include <stdint.h>
#include <stdlib.h>
#include <cxxabi.h>
#include <vector>

#include "platform/dbg_help.h"

static const char REPORTNAMES_ELLIPSIS[] = "\xE2\x80\xA6";
// More than the longest name a map or the debug information gives the log.
static const int REPORTNAMES_UNDECORATED_MAX = 4096;

// A 32-bit C++ name may still carry the platform's leading underscore ("__Z...").
static std::string ReportNames_Itanium(const std::string& raw)
{
    const char* mangled = raw.compare(0, 3, "__Z") == 0 ? raw.c_str() + 1 : raw.c_str();
    int status = 0;
    char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string demangled = status == 0 && text ? text : raw;
    free(text);
    return demangled;
}

static std::string ReportNames_Msvc(const std::string& decorated)
{
    static char text[REPORTNAMES_UNDECORATED_MAX];
    if (!DbgHelp_Undecorate(decorated.c_str(), text, sizeof text) || decorated == text)
        return "";
    return text;
}

std::string ReportNames_Demangle(const std::string& raw, const std::string& type)
{
    if (raw.compare(0, 2, "_Z") == 0 || raw.compare(0, 3, "__Z") == 0)
        return ReportNames_Itanium(raw);
    if (raw.compare(0, 1, "?") == 0 || (type == "(C++)" && raw.find('@') != std::string::npos)) {
        std::string undecorated = ReportNames_Msvc(raw[0] == '?' ? raw : "?" + raw);
        return undecorated.empty() ? raw : undecorated;
    }
    return raw;
}

std::string ReportNames_DemangleFrame(const std::string& frame)
{
    size_t bang = frame.find('!');
    if (bang == std::string::npos)
        return frame;
    return frame.substr(0, bang + 1) + ReportNames_Demangle(frame.substr(bang + 1), "");
}

// The [open, close] places of the outermost balanced template argument lists; none when the
// brackets do not balance (an "operator<" and the like).
static std::vector<std::pair<size_t, size_t>> ReportNames_Lists(const std::string& name)
{
    std::vector<std::pair<size_t, size_t>> lists;
    size_t depth = 0, open = 0;
    for (size_t at = 0; at < name.size(); at++) {
        if (name[at] == '<' && depth++ == 0)
            open = at;
        else if (name[at] == '>') {
            if (depth == 0)
                return {};
            if (--depth == 0)
                lists.push_back({open, at});
        }
    }
    return depth == 0 ? lists : std::vector<std::pair<size_t, size_t>>();
}

std::string ReportNames_Short(const std::string& name, size_t max)
{
    std::string shortened = name;
    std::vector<std::pair<size_t, size_t>> lists = ReportNames_Lists(name);
    for (size_t i = lists.size(); i-- > 0 && shortened.size() > max;) {
        size_t open = lists[i].first, close = lists[i].second;
        if (close - open > 1 + sizeof REPORTNAMES_ELLIPSIS - 1)
            shortened.replace(open + 1, close - open - 1, REPORTNAMES_ELLIPSIS);
    }
    return shortened;
}

std::string ReportNames_SourceText(const std::string& file, uint32_t line)
{
    return file.empty() ? "" : file + ":" + std::to_string(line);
}
