// Logs built as text for the report program's tests.
#include "tests/unit/tools/report_logs.h"

// Builds the pieces of a profiler log that the tests join into whole logs: start, events, report,
// callers and finish, in that order, plus a splitter that turns a text back into lines. Nothing is
// shared between calls, so a test may repeat, cut or change a piece freely. The pieces end in CRLF
// and can be joined without a separator. Their numbers agree with each other, and tests rely on
// both these numbers and the count of lines, so a change here has to be carried into the expected
// values.
std::string ReportLogs_Start()
{
    return "Current directory  : \"Z:\\tmp\\qb1\".\r\n"
           "Command line  : \"\"app.exe\" -dir_proc_exe Z:\\tmp\\qb1 -use_timers 1\".\r\n"
           "Process \"Z:\\tmp\\qb1\\app.exe\" created successfully.\r\n"
           "Target command line  : \"app.exe --level 3 \"a b\"\".\r\n"
           "\r\n";
}

std::string ReportLogs_Events()
{
    return "Debug event :  \"LOAD_DLL_DEBUG_EVENT\"\r\n"
           "\"base of image\" is 7b600000\r\n"
           "dll filename is \"\\??\\C:\\windows\\syswow64\\kernel32.dll\"\r\n"
           "Image base 7b600000, size 00156000, time stamp 63f14e2b\r\n"
           "Continue debug event.\r\n"
           "\r\n";
}

// `extra` goes between the functions list and the end, and has to bring its own closing blank
// line.
std::string ReportLogs_Report(bool all_threads, const std::string& extra)
{
    // The notice is a line of its own ahead of the first count, so the lines behind it are
    // numbered one higher in the all-threads form.
    std::string notice = all_threads ? "Notice :  since 'register_from_all_threads' is set, the first two values are "
                                       "representing hits for all threads\r\n"
                                     : "";
    // The lists fit together: point 00 at 0x1670 lies in block 00, from 0x1660 to 0x1689, and in
    // App_Work, which starts at 0x1640 and names it as + 0x30. Its count 0x400 is the same in the
    // three places.
    return "Writing results.\r\n"
           "\r\n" +
           notice +
           "Breaking inside of process :  1990\r\n"
           "Breaking outside of process :  10\r\n"
           "Total hits :  1000\r\n"
           "Registering time :  2.005\r\n"
           "Average sleep time :  2.005ms (0.002s is in settings)\r\n"
           "\r\n"
           "Breaking inside of modules :\r\n"
           "module \"app\", 00000000000005dc times\r\n"
           "module \"kernel32\", 00000000000001ea times\r\n"
           "module \"\", 0000000000000000 times\r\n"
           "- No more modules -\r\n"
           "\r\n"
           "Mostly dragging points :\r\n"
           "point 00, 00000400 times, module \"app\", address 00001670\r\n"
           "point 01, 00000100 times, module \"kernel32\", address 0002a010\r\n"
           "point 02, 00000003 times, module \"app\", address 00001085\r\n"
           "- No more points -\r\n"
           "\r\n"
           "Mostly dragging blocks :\r\n"
           "block 00, module \"app\", begins 00001660, ends 00001689  -  00000000000005d9 times\r\n"
           "     mostly dragging point of block is 00001670, 00000400 times\r\n"
           "block 01, module \"kernel32\", begins 0002a000, ends 0002a0f0  -  00000000000001ea times\r\n"
           "     mostly dragging point of block is 0002a010, 00000100 times\r\n"
           "- No more blocks -\r\n"
           "\r\n"
           "Mostly dragging functions :\r\n"
           "function 00, module \"app\", name \"App_Work\" (C), object \"app.o\", offset 00001640  -  "
           "00000000000005d9 times\r\n"
           "     mostly dragging point of function is at + 00000030, 00000400 times\r\n"
           "function 01, module \"kernel32\", name \"Sleep\" (?), object \"<exports>\", offset 0002a000  -  "
           "00000000000001ea times\r\n"
           "     mostly dragging point of function is at + 00000010, 00000100 times\r\n"
           "function 02, module \"app\", name \"?Run@CApp@@QAEXXZ\" (C++), object \"lib.a(run.o)\", "
           "offset 00001000  -  "
           "0000000000000003 times\r\n"
           "     mostly dragging point of function is at + 00000085, 00000003 times\r\n"
           "- No more functions -\r\n"
           "\r\n" +
           extra +
           "\r\n"
           "End of results.\r\n"
           "\r\n";
}

// The functions repeat the first two of the report with the same offsets and hits, and the callers
// of each add up to those hits. The 90.0 % is 1800 of 2000.
std::string ReportLogs_Callers()
{
    return "Callers of the most dragging functions :\r\n"
           "function 00, module \"app\", name \"App_Work\" (C), object \"app.o\", offset 00001640  -  "
           "00000000000005d9 times\r\n"
           "     caller 00, module \"app\", name \"main\" (C), object \"app.o\", offset 00001000  -  "
           "0000000000000400 times\r\n"
           "     caller 01, module \"app\", address 000010f5  -  0000000000000100 times\r\n"
           "     caller 02 outside of modules, address 7f000000  -  0000000000000050 times\r\n"
           "     other callers  -  0000000000000039 times\r\n"
           "     no caller found  -  0000000000000050 times\r\n"
           "function 01, module \"kernel32\", name \"Sleep\" (?), object \"<exports>\", offset 0002a000  -  "
           "00000000000001ea times\r\n"
           "     no caller (the stack ends here)  -  00000000000001ea times\r\n"
           "Stacks followed to their base :  1800 of 2000 (90.0 %)\r\n"
           "\r\n";
}

std::string ReportLogs_Finish()
{
    return "\r\nFinished.\r\n";
}

// Keeps the line ends, so joining the result gives the text back byte for byte, which the tests
// that cut a log count on. An empty text gives no lines.
std::vector<std::string> ReportLogs_Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // Steps past the LF to keep it with its line; without one the rest of the text is the last
        // line. "a\r\nb" gives "a\r\n" and "b", while a text that ends in LF gets no empty line at
        // its end.
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}
