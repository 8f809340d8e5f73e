// What the tests that load maps share: native paths of test files, map objects prepared as a
// module record prepares them, the functions they stored, and the folder of the real linker maps.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "symbols/map_file.h"

// "\??\" and the full path of a file, as the native file functions name it.
std::wstring QbMaps_NativePath(const std::string& path);

// Init with the image's native path and the end-of-section entries, as a module record does
// before its map is read.
void QbMaps_InitModule(CMapFile* map, const std::string& image_path, const char* module_name,
                       const SectionInfo* sections, uint32_t sections_num);

// The functions stored, the end-of-section entries left out.
int QbMaps_StoredFunctions(const CMapFile* map);

// The folder of the real linker maps: QB_TEST_MAPS, or shared\testdata\maps beside an ancestor of
// `start` (the repository's checkout lies beside the shared folder); empty when there is none.
std::string QbMaps_RealMapsFolder(const std::string& start);
