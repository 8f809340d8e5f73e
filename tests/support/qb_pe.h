// PE images of the build patched into odd shapes, for the tests of the image reader and of the
// module records: where the headers lie in an image's bytes, a copy that holds more section
// headers, and a value put at an offset.
#pragma once

#include <windows.h>
#include <stdint.h>
#include <string.h>
#include <string>

// Where the headers of a PE image lie in its bytes.
struct QbPe {
    uint32_t nt_offset;        // the "PE\0\0" signature
    uint32_t optional_offset;  // the optional header
    uint32_t table_offset;     // the section table
    uint32_t sections_num;
};
QbPe QbPe_Locate(const std::string& image);

// The image with a copy of its headers appended at its end, holding `count` section headers
// (its own, then made-up ones that follow the last in memory, one page each, every other one
// executable), and the DOS header pointing at that copy.
std::string QbPe_WithSections(const std::string& image, uint32_t count);

template <typename T>
void QbPe_Put(std::string* bytes, size_t offset, T value)
{
    bytes->replace(offset, sizeof value, reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T QbPe_Get(const std::string& bytes, size_t offset)
{
    T value;
    memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}
