// What the misbehaving targets share: the busy work and the wait for the profiler's report of the
// sampling targets, and the choice of a variant by the target's own file name. A target gets no
// arguments from the profiler (its command line is its file name alone), so a test copies it
// under a name that says what it is to do.
#pragma once

#include "../../targets/sampling/smp_common.h"

// Whether the target's own file name, without its folder, holds the word.
[[maybe_unused]] static bool Rel_NamedWith(const char* word)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    path[length < MAX_PATH ? length : MAX_PATH - 1] = 0;
    const char* name = strrchr(path, '\\');
    return strstr(name ? name + 1 : path, word) != NULL;
}

// Whether a file of this name lies in the target's working directory: the tests' way of telling
// a running target to move on.
[[maybe_unused]] static bool Rel_FileThere(const char* name)
{
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}
