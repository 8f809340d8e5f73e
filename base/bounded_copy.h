// Bounded copies of zero-terminated strings: the one way texts move between fixed buffers.
#pragma once

// Copies at most capacity - 1 characters and always terminates; true when the whole source fit.
bool StrCopyBounded(char* destination, const char* source, int capacity);

// The same for 16-bit wide strings; the capacity is in bytes and is rounded down to an even number.
bool WStrCopyBounded(wchar_t* destination, const wchar_t* source, int capacity_bytes);
