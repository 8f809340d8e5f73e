// Texts as the tests look at them: the lines of a log or a file, how often a part stands in a
// text, and the tail a text ends with.
#pragma once

#include <stddef.h>
#include <string>
#include <vector>

// The lines of a text, each ended by LF or CR LF (the last one may have no end), without their ends.
std::vector<std::string> QbText_Lines(const std::string& text);
// How many times the part stands in the text, overlapping ones counted.
size_t QbText_Count(const std::string& text, const std::string& part);
bool QbText_EndsWith(const std::string& text, const std::string& tail);
// As QbText_EndsWith, with the letters' case ignored: for paths.
bool QbText_EndsWithNoCase(const std::string& text, const std::string& tail);
