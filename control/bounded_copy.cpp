// Bounded copies of zero-terminated strings: the one way texts move between fixed buffers.
#include "control/bounded_copy.h"

bool StrCopyBounded(char* destination, const char* source, int capacity)
{
    if (capacity < 1)
        return false;
    int i = 0;
    for (; i < capacity - 1 && source[i]; i++)
        destination[i] = source[i];
    destination[i] = 0;
    return source[i] == 0;
}

bool WStrCopyBounded(wchar_t* destination, const wchar_t* source, int capacity_bytes)
{
    int capacity = capacity_bytes / 2;
    if (capacity < 1)
        return false;
    int i = 0;
    for (; i < capacity - 1 && source[i]; i++)
        destination[i] = source[i];
    destination[i] = 0;
    return source[i] == 0;
}
