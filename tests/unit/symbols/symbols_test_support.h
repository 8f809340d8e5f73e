// What the symbols tests share: native paths of test files, map objects prepared as a module
// record prepares them, and the lines of a text.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "symbols/map_file.h"

// "\??\" and the full path of a file, as the native file functions name it.
std::wstring SymTest_NativePath(const std::string& path);

// Init with the image's native path and the end-of-section entries, as a module record does
// before its map is read.
void SymTest_InitModule(CMapFile* map, const std::string& image_path, const char* module_name,
                        const SectionInfo* sections, uint32_t sections_num);

// The functions stored, the end-of-section entries left out.
int SymTest_StoredFunctions(const CMapFile* map);

// The lines of a text, without their CR LF or LF.
std::vector<std::string> SymTest_Lines(const std::string& text);
