// Hostile image files made from a program and a DLL of the build: every case is one damage done
// to the headers of one seed image, with whether the image reader must give information for it.
#pragma once

#include <windows.h>
#include <stdint.h>
#include <string>
#include <vector>

// What the reader gives for a readable image, as its headers hold it.
struct ImageHeaders {
    uint32_t image_base;
    uint32_t size_of_image;
    uint32_t time_date_stamp;
    uint32_t number_of_sections;
    std::vector<IMAGE_SECTION_HEADER> sections;  // the first 256 at most
};

struct ImageCase {
    int seed;
    int family;
    uint32_t value;  // the family's number: a size, an offset, a count, a field's value
};

struct ImageCaseFile {
    std::string description;
    std::string bytes;
    bool readable = false;
    ImageHeaders headers = {};
};

std::vector<ImageCase> ImageCorpus_Cases(bool is_long);
ImageCaseFile ImageCorpus_Make(const ImageCase& c, int index);
