// What the fuzz targets put in place of the platform: one map file in memory behind the native
// file calls, a log kept in memory, a console that takes nothing, and an internal error that
// throws where the program would end.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>

// FatalError, AssertCheck and LogFile_ErrorExit end the program; under the fuzzer they throw this,
// so that a target can tell an orderly end from a crash.
struct FuzzFatal {
    std::string text;
};

// The file every native open finds from now on; none makes every open answer "not found".
void FuzzFile_Set(const uint8_t* data, size_t size);
void FuzzFile_Clear();

// What the program logged since the last clearing, at most FUZZLOG_TEXT_MAX characters of it.
const size_t FUZZLOG_TEXT_MAX = 1 << 20;
extern std::string fuzzlog_text;
