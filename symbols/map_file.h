// The functions of one module, from its linker map (the publics and the static functions):
// per-section lists sorted by offset, the pool that holds their names, the lookup of the function
// at an offset, and the map loader with its questions for missing, foreign and broken maps.
#pragma once

#include <stdint.h>

#include "base/section_info.h"

// Closes the range of the function before it: the end of a section, or of a function whose extent
// the debug information gives. No hit at or past it is that function's.
const int FUNCTION_TYPE__SECTION_END = 0;
const int FUNCTION_TYPE__OTHER = 1;
const int FUNCTION_TYPE__C = 2;
const int FUNCTION_TYPE__CPP = 3;

const int MAPFILE_PATH_MAX = 512;          // wide characters of map_path, terminator included
const int MAPFILE_MODULE_NAME_MAX = 256;   // narrow characters of module_name, terminator included
const int MAPFILE_NAME_MAX = 1000;         // a function name with its terminator stays below this
const int MAPFILE_OBJ_NAME_MAX = 100;      // an object name with its terminator stays below this
const int MAPFILE_SCAN_NAME_MAX = 1024;    // a public name as a map line gives it, terminator included
// The lists and the pool grow in whole steps, by half their size at least.
const int MAPFILE_LIST_STEP = 1024;        // entries of a section list's step
const int MAPFILE_POOL_INITIAL = 16384;    // bytes of the first name pool
const int MAPFILE_POOL_STEP = 1024;        // bytes of the name pool's step
const uint32_t MAPFILE_FREE_SLOT = 0xFFFFFFFF;

struct MapFileFunctionInfo {
    uint32_t offset_begin;   // from the start of its section; MAPFILE_FREE_SLOT in an unused slot
    int32_t function_type;
    // Positions in names_pool rather than pointers, so that they survive the pool's moves.
    int32_t function_name;
    int32_t obj_name;
    int32_t section_index;
    uint32_t image_offset;   // sections[section_index].start + offset_begin
};

struct MapFileSectionList {
    MapFileFunctionInfo* map_file_function_infos;
    int32_t infos_max;
    int32_t infos_num;
};

// Set by the Yes-to-All answer, one per kind of failed map, for the rest of the program.
extern bool skip_all_not_found;
extern bool skip_all_not_suitable;
extern bool skip_all_broken;

// Shows a map question and returns its answer: the XMessageBox with Yes, Yes to All and No. Tests
// that load many maps put an answer of their own here instead of a window.
typedef int (*MapFileQuestionBox)(const char* question);
extern MapFileQuestionBox mapfile_question_box;

class CMapFile {
public:
    wchar_t map_path[MAPFILE_PATH_MAX];
    char module_name[MAPFILE_MODULE_NAME_MAX];
    uint32_t map_time_stamp;
    MapFileSectionList lists[SECTIONS_MAX];
    const SectionInfo* sections;
    uint32_t sections_num;
    char* names_pool;
    int32_t names_pool_size;
    int32_t names_pool_used;

    CMapFile();

    bool Init(const wchar_t* image_path, const char* module_name, const SectionInfo* sections,
              uint32_t sections_num);
    bool StoreFunction(int section_index, uint32_t offset, int function_type, const char* name,
                       const char* obj_name);
    bool StoreFunctionParameters(int section_index, const MapFileFunctionInfo* entry);
    static int GetFunctionType(char* name);
    bool FindFunction(MapFileFunctionInfo** entry, int section_index, uint32_t section_offset);
    static void GetFunctionTypeString(char* string_type, int function_type);
    void Free();
    const char* PoolText(int32_t position) const { return names_pool + position; }

    bool LoadFile(uint32_t image_time_stamp, bool* abort_flag);
    // No file at map_path: the loader would ask its "not found" question.
    bool IsMissing() const;
    static int AskSkip(const char* question, bool* skip_flag, bool* abort_flag);
};
