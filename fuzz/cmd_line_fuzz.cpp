// Fuzz target: the command line parser on any line. An error ends the program through FatalError,
// which throws here; a line it takes must leave arguments within their bounds, the target's file
// name as argument #1, and the target's own arguments as the text after the separator.
#include <stdint.h>
#include <string.h>
#include <string>

#include "base/settings.h"
#include "base/target.h"
#include "control/cmd_line.h"
#include "fuzz_platform.h"

// The parser keeps every text value to the end of the process, as the program lives one parse
// long: the copies of a line's repeated switches are no leaks.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

static void CmdLineFuzz_Check(const std::string& line)
{
    if (cmdline_arguments_num < 2 || cmdline_arguments_num > CMDLINE_ARGUMENTS_MAX)
        __builtin_trap();
    for (int i = 0; i < CMDLINE_ARGUMENTS_MAX; i++)
        if (strnlen(cmdline_arguments[i], CMDLINE_ARGUMENT_MAX) >= (size_t)CMDLINE_ARGUMENT_MAX)
            __builtin_trap();
    if (strcmp(regdrag_process_file_name, cmdline_arguments[1]) != 0)
        __builtin_trap();
    if (cmdline_has_target_arguments) {
        std::string rest = cmdline_target_arguments;
        if (rest.size() > line.size() || line.compare(line.size() - rest.size(), rest.size(), rest) != 0)
            __builtin_trap();
    } else if (cmdline_target_arguments[0]) {
        __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, line.find('\0'));
    // The target's arguments are kept up to their buffer: a longer line is cut there.
    if (line.size() >= (size_t)CMDLINE_LINE_MAX)
        return 0;
    try {
        CmdLine_Parse(line.c_str());
    } catch (const FuzzFatal&) {
        return 0;
    }
    CmdLineFuzz_Check(line);
    return 0;
}
