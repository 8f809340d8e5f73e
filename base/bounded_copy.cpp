// Bounded copies of zero-terminated strings (bounded_copy.h).
#include "base/bounded_copy.h"

template <typename Char>
static bool BoundedCopy_Characters(Char* destination, const Char* source, int capacity)
{
    if (capacity < 1)
        return false;
    int i = 0;
    for (; i < capacity - 1 && source[i]; i++)
        destination[i] = source[i];
    destination[i] = 0;
    return source[i] == 0;
}

bool StrCopyBounded(char* destination, const char* source, int capacity)
{
    return BoundedCopy_Characters(destination, source, capacity);
}

bool WStrCopyBounded(wchar_t* destination, const wchar_t* source, int capacity_bytes)
{
    return BoundedCopy_Characters(destination, source, capacity_bytes / (int)sizeof(wchar_t));
}
