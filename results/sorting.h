// The ranking tables of a report: modules, most hit points, most hit blocks of nearby hit
// addresses and most hit map functions, each kept sorted by hits under one insertion rule, with
// the scans that fill them from the modules' counters: the points and blocks scans over whole
// images, and the attribution of hits to the functions of loaded maps, section by section. Every
// scan reads only the runs of counter lines that hits have touched; the counters elsewhere are 0.
#pragma once

#include <stdint.h>

#include "sampling/reg_zira.h"

const int32_t SORTING_MODULES_MAX = IMAGES_MAX;
const int32_t SORTING_POINTS_MAX = 10000;
const int32_t SORTING_BLOCKS_MAX = 1000;
const int32_t SORTING_FUNCTIONS_MAX = 1000;

// Every offset below is counted from the image base of the entry's module record.
struct SortingModule {
    int32_t image_ix;  // index in regdrag_images; negative in an empty entry
    int64_t hits;
};

struct SortingPoint {
    int32_t image_ix;
    uint32_t offset;
    uint32_t count;  // 0 in an empty entry
};

struct SortingBlock {
    int32_t image_ix;
    uint32_t block_begin;
    uint32_t offset_top;
    uint32_t block_end;  // the last hit address, inclusive
    int64_t hits;        // 0 in an empty entry
    uint32_t count_top;
};

struct SortingFunction {
    CWatchImage* image;
    int32_t function_index;  // in the section's map list; -1 before the first function is entered
    const MapFileFunctionInfo* function_entry;
    uint32_t offset_top;     // from the function's start
    int64_t hits;            // 0 in an empty entry
    uint32_t count_top;
};

// The empty mark of each table's entries; every empty slot lies behind the entries in use.
inline bool Sorting_IsEmpty(const SortingModule& entry) { return entry.image_ix < 0; }
inline bool Sorting_IsEmpty(const SortingPoint& entry) { return entry.count == 0; }
inline bool Sorting_IsEmpty(const SortingBlock& entry) { return entry.hits == 0; }
inline bool Sorting_IsEmpty(const SortingFunction& entry) { return entry.hits == 0; }

extern SortingModule sorting_modules[SORTING_MODULES_MAX];
extern SortingPoint* sorting_points;
extern int32_t sorting_points_num;
extern SortingBlock* sorting_blocks;
extern int32_t sorting_blocks_num;
extern SortingFunction* sorting_functions;
extern int32_t sorting_functions_num;

void Sorting_ByModules();
void Sorting_ByModules_Insert(const SortingModule* entry);

// The three larger tables exist only while a report is written: sized from the settings, cut to
// their maxima, zero-filled. A table that cannot be had gets 0 entries and a log line.
void Sorting_AllocateTables();
void Sorting_FreeTables();

void Sorting_ByPoints();
void Sorting_ByPoints_Image(int32_t image_ix);
void Sorting_ByPoints_Insert(const SortingPoint* entry);

void Sorting_ByBlocks();
void Sorting_ByBlocks_Image(int32_t image_ix);
void Sorting_ByBlocks_Insert(const SortingBlock* entry);

void Sorting_ByFunctions();
void Sorting_ByFunctions_Image(int32_t image_ix);
void Sorting_ByFunctions_Section(CWatchImage* image, int32_t section_index, const SectionInfo* section);
void Sorting_ByFunctions_Insert(const SortingFunction* entry);
