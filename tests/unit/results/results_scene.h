// Module records for the results tests: built by hand with counters, sections and map functions
// set directly, or adopted from a real initialisation and counted into as the sampler does;
// placed in the module table in the order they are added.
#pragma once

#include <stdint.h>
#include <memory>
#include <vector>

#include "sampling/reg_zira.h"
#include "tests/support/qb_settings.h"

struct TestFunction {
    int32_t section_index;
    uint32_t offset;  // from the start of the section
    const char* name;
    const char* obj_name;
    int32_t function_type;
};

class CTestImage {
public:
    CWatchImage* record;
    std::vector<uint32_t> counters;

    // A null name makes a record without a file name; an empty one a named module whose map was
    // not looked for.
    CTestImage(uint32_t image_size, const char* module_name);
    // Adopts a record that CWatchImage::Init built: its counters and their page bitmap are its
    // own, counted into with Count, and the name is given as above.
    CTestImage(CWatchImage* initialised, const char* module_name);
    ~CTestImage();
    CTestImage(const CTestImage&) = delete;
    CTestImage& operator=(const CTestImage&) = delete;

    // Sets the counter at an offset and counts its hits into the module's total.
    CTestImage& Hit(uint32_t offset, uint32_t count);
    // Counts hits at an offset of an adopted record as the sampler does.
    CTestImage& Count(uint32_t offset, uint32_t times);
    CTestImage& AddSection(uint32_t start, uint32_t size, bool is_executable);
    // Fills the map as a module record and the map loader do: end-of-section entries first, then
    // the functions, and marks the map loaded.
    CTestImage& LoadMap(const std::vector<TestFunction>& functions);
};

// The module table for one test: records added here are regdrag_images[0], [1], ... and the table
// is empty again when the scene ends. The settings the results read are put back too.
class CTestScene {
public:
    CQbSettings settings;
    std::vector<std::unique_ptr<CTestImage>> images;

    CTestScene();
    ~CTestScene();
    CTestImage& Add(uint32_t image_size, const char* module_name);
    CTestImage& Adopt(CWatchImage* initialised, const char* module_name);

private:
    CTestImage& Place(std::unique_ptr<CTestImage> image);
};
