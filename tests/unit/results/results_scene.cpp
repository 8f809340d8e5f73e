// Module records for the results tests, built by hand or adopted.
#include "tests/unit/results/results_scene.h"

#include "base/bounded_copy.h"
#include "base/settings.h"
#include "sampling/reg_zira.h"
#include "results/sorting.h"

// Builds module records by hand, or takes over ready ones, and puts them into the global module
// table that the results code reads. A CTestImage wraps one CWatchImage, and its setters return
// the object so that a record can be described in one chained expression. CTestScene owns these
// objects and lists their records in regdrag_images in the order of adding. Its destructor frees
// the ranking tables, empties the module table and puts back the totals saved at construction.
// Sections have to be added before LoadMap, which hands them to the map and walks them.
static void Scene_Name(CWatchImage* record, const char* module_name)
{
    record->has_file_name = module_name != nullptr;
    StrCopyBounded(record->module_name, module_name ? module_name : "", IMAGE_MODULE_NAME_MAX);
}

CTestImage::CTestImage(uint32_t image_size, const char* module_name)
    : record(new CWatchImage()), counters(image_size ? image_size : 1, 0)
{
    record->file_name_info.length = 0;
    record->file_name_info.buffer = record->file_name_info.storage;
    record->file_name_info.storage[0] = 0;
    Scene_Name(record, module_name);
    record->is_main_exe = false;
    record->time_stamp = 0;
    record->image_base = 0x10000000;
    record->image_size = image_size;
    record->image_end = record->image_base + image_size;
    record->registration_array_size = image_size * 4;
    record->registration_array = counters.data();
    record->is_map_loaded = false;
    record->hits_total = 0;
    record->sections_num = 0;
}

CTestImage::CTestImage(CWatchImage* initialised, const char* module_name) : record(initialised), counters()
{
    Scene_Name(record, module_name);
}

// The counters of a record made by hand belong to this object; an adopted record frees its own.
CTestImage::~CTestImage()
{
    // A hand-made record has at least one counter even for an image size of 0, so an empty vector
    // marks an adopted record, whose pointer has to stay for its own destructor.
    if (!counters.empty())
        record->registration_array = nullptr;
    delete record;
}

CTestImage& CTestImage::Hit(uint32_t offset, uint32_t count)
{
    // Only the difference goes into the total: raising a counter from 2 to 7 adds 5. at() throws
    // for an offset past the vector, and so for any offset of an adopted record.
    record->hits_total += count - counters.at(offset);
    counters.at(offset) = count;
    return *this;
}

CTestImage& CTestImage::Count(uint32_t offset, uint32_t times)
{
    for (uint32_t i = 0; i < times; i++)
        record->RegisterPoint(record->image_base + offset);
    return *this;
}

CTestImage& CTestImage::AddSection(uint32_t start, uint32_t size, bool is_executable)
{
    SectionInfo* section = &record->sections[record->sections_num++];
    *section = {start, size, start + size, (uint8_t)is_executable};
    return *this;
}

CTestImage& CTestImage::LoadMap(const std::vector<TestFunction>& functions)
{
    record->map_file.Init(L"\\??\\C:\\t\\module.dll", record->module_name, record->sections,
                          record->sections_num);
    // The end entry lies at the section's size, one past its last byte: offset 0x100 for a section
    // of 0x100 bytes.
    for (uint32_t s = 0; s < record->sections_num; s++)
        record->map_file.StoreFunction(s, record->sections[s].size, FUNCTION_TYPE__SECTION_END,
                                       "--- end of section ---", "--- invalid ---");
    for (const TestFunction& function : functions)
        record->map_file.StoreFunction(function.section_index, function.offset, function.function_type,
                                       function.name, function.obj_name);
    record->is_map_loaded = true;
    return *this;
}

// The sampling totals a scene may change, kept to be put back; the settings keep themselves.
struct SceneSaved {
    int64_t hits_inside, hits_outside, total_hits;
    int32_t registering_time_ms;
};
// One copy serves the whole program, so only one scene may live at a time.
static SceneSaved scene_saved;

CTestScene::CTestScene()
{
    scene_saved = {regdrag_hits_inside, regdrag_hits_outside, regdrag_total_hits, regdrag_registering_time_ms};
    regdrag_images_num = 0;
}

CTestScene::~CTestScene()
{
    Sorting_FreeTables();
    regdrag_images_num = 0;
    for (int i = 0; i < IMAGES_MAX; i++)
        regdrag_images[i] = nullptr;
    regdrag_hits_inside = scene_saved.hits_inside;
    regdrag_hits_outside = scene_saved.hits_outside;
    regdrag_total_hits = scene_saved.total_hits;
    regdrag_registering_time_ms = scene_saved.registering_time_ms;
}

CTestImage& CTestScene::Add(uint32_t image_size, const char* module_name)
{
    return Place(std::make_unique<CTestImage>(image_size, module_name));
}

CTestImage& CTestScene::Adopt(CWatchImage* initialised, const char* module_name)
{
    return Place(std::make_unique<CTestImage>(initialised, module_name));
}

CTestImage& CTestScene::Place(std::unique_ptr<CTestImage> image)
{
    // The vector holds pointers, so references handed out earlier stay valid when it grows.
    images.push_back(std::move(image));
    regdrag_images[regdrag_images_num++] = images.back()->record;
    return *images.back();
}
