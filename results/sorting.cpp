// The ranking tables and the scans that fill them (sorting.h).
#include "results/sorting.h"

#include <stdlib.h>
#include <string.h>
#include <utility>

#include "base/log_file.h"
#include "base/settings.h"

SortingModule sorting_modules[SORTING_MODULES_MAX];
SortingPoint* sorting_points = nullptr;
int32_t sorting_points_num = 0;
SortingBlock* sorting_blocks = nullptr;
int32_t sorting_blocks_num = 0;
SortingFunction* sorting_functions = nullptr;
int32_t sorting_functions_num = 0;

// What the insertion rule ranks an entry by, beside its empty mark.
static int64_t Sorting_Rank(const SortingModule& entry) { return entry.hits; }
static int64_t Sorting_Rank(const SortingPoint& entry) { return entry.count; }
static int64_t Sorting_Rank(const SortingBlock& entry) { return entry.hits; }
static int64_t Sorting_Rank(const SortingFunction& entry) { return entry.hits; }

// The entry goes before the first slot that is empty or ranks strictly lower, so equal ranks keep
// the order in which they came; the slots behind move down and the last one falls off. The walk
// stops once an empty slot has been taken, since only empty slots lie behind it.
template <typename Entry>
static void Sorting_Insert(Entry* table, int32_t table_num, const Entry* entry)
{
    Entry carried = *entry;
    int32_t i = 0;
    while (i < table_num && !Sorting_IsEmpty(table[i]) && Sorting_Rank(table[i]) >= Sorting_Rank(carried))
        i++;
    for (; i < table_num && !Sorting_IsEmpty(carried); i++)
        std::swap(table[i], carried);
}

void Sorting_ByModules_Insert(const SortingModule* entry) { Sorting_Insert(sorting_modules, SORTING_MODULES_MAX, entry); }
void Sorting_ByPoints_Insert(const SortingPoint* entry) { Sorting_Insert(sorting_points, sorting_points_num, entry); }
void Sorting_ByBlocks_Insert(const SortingBlock* entry) { Sorting_Insert(sorting_blocks, sorting_blocks_num, entry); }
void Sorting_ByFunctions_Insert(const SortingFunction* entry) { Sorting_Insert(sorting_functions, sorting_functions_num, entry); }

void Sorting_ByModules()
{
    // All bytes 0xFF: every image_ix is -1, so every slot is empty.
    memset(sorting_modules, 0xFF, sizeof sorting_modules);
    for (int32_t m = 0; m < regdrag_images_num; m++) {
        SortingModule entry = {m, (int64_t)regdrag_images[m]->hits_total};
        Sorting_ByModules_Insert(&entry);
    }
}

// A negative count is taken as none; a count above the table's maximum as the maximum.
static int32_t Sorting_TableSize(int32_t setting, int32_t max)
{
    if (setting < 0)
        return 0;
    return setting > max ? max : setting;
}

template <typename Entry>
static Entry* Sorting_AllocateTable(int32_t* table_num, int32_t setting, int32_t max, const char* what)
{
    *table_num = Sorting_TableSize(setting, max);
    if (*table_num == 0)
        return nullptr;
    Entry* table = (Entry*)calloc(*table_num, sizeof(Entry));
    if (!table) {
        LogFile_Printf("----- Can't allocate the table of %d %s, it is left out of these results -----\n",
                       *table_num, what);
        *table_num = 0;
    }
    return table;
}

void Sorting_AllocateTables()
{
    sorting_points = Sorting_AllocateTable<SortingPoint>(&sorting_points_num, settings_points,
                                                         SORTING_POINTS_MAX, "points");
    sorting_blocks = Sorting_AllocateTable<SortingBlock>(&sorting_blocks_num, settings_blocks,
                                                         SORTING_BLOCKS_MAX, "blocks");
    sorting_functions = Sorting_AllocateTable<SortingFunction>(&sorting_functions_num, settings_functions,
                                                               SORTING_FUNCTIONS_MAX, "functions");
}

void Sorting_FreeTables()
{
    free(sorting_points);
    free(sorting_blocks);
    free(sorting_functions);
    sorting_points = nullptr;
    sorting_blocks = nullptr;
    sorting_functions = nullptr;
    sorting_points_num = sorting_blocks_num = sorting_functions_num = 0;
}

// The first offset from offset on, below end, whose counter is not 0; end when there is none. Most
// counters even of a hit line are 0, so four at a time are passed over.
static uint32_t Sorting_SkipZeros(const uint32_t* counters, uint32_t offset, uint32_t end)
{
    while (end - offset >= 4 &&
           (counters[offset] | counters[offset + 1] | counters[offset + 2] | counters[offset + 3]) == 0)
        offset += 4;
    while (offset < end && counters[offset] == 0)
        offset++;
    return offset;
}

// The counters that are not 0 in a stretch [begin, limit) of a record, in ascending order of their
// offsets, read only in the runs of lines that hits have touched.
struct SortingWalk {
    const CWatchImage* image;
    uint32_t limit;
    ImageRun run;
    uint32_t next;
};

static SortingWalk Sorting_StartWalk(const CWatchImage* image, uint32_t begin, uint32_t limit)
{
    return {image, limit, {begin, begin}, begin};
}

static bool Sorting_NextHit(SortingWalk* walk, uint32_t* offset)
{
    const uint32_t* counters = walk->image->registration_array;
    for (;;) {
        uint32_t found = Sorting_SkipZeros(counters, walk->next, walk->run.end);
        if (found < walk->run.end) {
            *offset = found;
            walk->next = found + 1;
            return true;
        }
        if (!walk->image->NextHitRun(walk->run.end, walk->limit, &walk->run))
            return false;
        walk->next = walk->run.begin;
    }
}

// Points are offered in ascending record and offset order, which settles the ties. A counter that
// does not beat the last entry cannot enter; while the table has room that entry is empty and 0.
void Sorting_ByPoints_Image(int32_t image_ix)
{
    const CWatchImage* image = regdrag_images[image_ix];
    const uint32_t* counters = image->registration_array;
    if (!counters || sorting_points_num == 0)
        return;
    const SortingPoint* last = &sorting_points[sorting_points_num - 1];
    SortingWalk walk = Sorting_StartWalk(image, 0, image->image_size);
    uint32_t offset = 0;
    while (Sorting_NextHit(&walk, &offset)) {
        if (counters[offset] <= last->count)
            continue;
        SortingPoint entry = {image_ix, offset, counters[offset]};
        Sorting_ByPoints_Insert(&entry);
    }
}

void Sorting_ByPoints()
{
    for (int32_t m = 0; m < regdrag_images_num; m++)
        Sorting_ByPoints_Image(m);
}

static void Sorting_OpenBlock(SortingBlock* block, int32_t image_ix, uint32_t offset, uint32_t count)
{
    *block = {image_ix, offset, offset, offset, count, count};
}

// On equal maxima the lower offset stays the block's top.
static void Sorting_ExtendBlock(SortingBlock* block, uint32_t offset, uint32_t count)
{
    block->hits += count;
    if (count > block->count_top) {
        block->offset_top = offset;
        block->count_top = count;
    }
    block->block_end = offset;
}

// Hit addresses no further apart than distance_unite make one block. The open block lives across
// the runs of hit lines: the counters between them are 0 and would only have been passed over.
void Sorting_ByBlocks_Image(int32_t image_ix)
{
    const CWatchImage* image = regdrag_images[image_ix];
    const uint32_t* counters = image->registration_array;
    if (!counters || sorting_blocks_num == 0)
        return;
    const uint32_t distance = (uint32_t)settings_distance_unite;
    SortingBlock block = {};
    SortingWalk walk = Sorting_StartWalk(image, 0, image->image_size);
    uint32_t offset = 0;
    while (Sorting_NextHit(&walk, &offset)) {
        uint32_t count = counters[offset];
        if (block.hits != 0 && offset - block.block_end <= distance) {
            Sorting_ExtendBlock(&block, offset, count);
            continue;
        }
        if (block.hits != 0)
            Sorting_ByBlocks_Insert(&block);
        Sorting_OpenBlock(&block, image_ix, offset, count);
    }
    if (block.hits != 0)
        Sorting_ByBlocks_Insert(&block);
}

void Sorting_ByBlocks()
{
    for (int32_t m = 0; m < regdrag_images_num; m++)
        Sorting_ByBlocks_Image(m);
}

// The section must lie inside the image's counters. The end is compared as size against the room
// left behind start, so that a huge size cannot wrap the sum past the check.
static bool Sorting_IsSectionInside(const CWatchImage* image, int32_t section_index, const SectionInfo* section)
{
    if (section->start > image->image_size) {
        LogFile_Printf("Sorting :  module \"%s\", section %d offset %08x is beyond image end %08x\n",
                       image->module_name, section_index, section->start, image->image_size);
        return false;
    }
    if (section->size > image->image_size - section->start) {
        LogFile_Printf("Sorting :  module \"%s\", section %d end %08x is beyond image end %08x\n",
                       image->module_name, section_index, section->start + section->size,
                       image->image_size);
        return false;
    }
    return true;
}

// A hit at or past the start of the next list entry: the running function is finished and offered,
// and the function that contains the offset is entered with this hit.
static void Sorting_EnterFunction(SortingFunction* running, const MapFileSectionList* list,
                                  int32_t section_index, uint32_t i, uint32_t count)
{
    if (running->function_index != -1 && running->hits != 0)
        Sorting_ByFunctions_Insert(running);
    const MapFileFunctionInfo* infos = list->map_file_function_infos;
    int32_t k = running->function_index + 1;
    while (k < list->infos_num && infos[k].offset_begin <= i)
        k++;
    if (k == list->infos_num)
        FatalError("Sorting_ByFunctions_Section () :  module \"%s\", section %d, functions list (%d entries), "
                   "no entry for offset %08x\n",
                   running->image->module_name, section_index, list->infos_num - 1, i);
    *running = {running->image, k - 1, &infos[k - 1], i - infos[k - 1].offset_begin, count, count};
    if (infos[k - 1].function_type == FUNCTION_TYPE__SECTION_END)
        running->hits = running->count_top = 0;
}

// One hit at section offset i. The list ends with the end-of-section entry, so the entry behind
// the running function always exists while the check below holds.
static void Sorting_AttributeHit(SortingFunction* running, const MapFileSectionList* list,
                                 int32_t section_index, uint32_t i, uint32_t count)
{
    const int32_t functions_num = list->infos_num - 1;
    if (running->function_index >= functions_num)
        FatalError("Sorting_ByFunctions_Section () :  module \"%s\", section %d, functions list (%d entries) "
                   "unexpectedly finished\n",
                   running->image->module_name, section_index, functions_num);
    const MapFileFunctionInfo* infos = list->map_file_function_infos;
    if (i >= infos[running->function_index + 1].offset_begin) {
        Sorting_EnterFunction(running, list, section_index, i, count);
        return;
    }
    // Before the section's first function, and past a function's end, nothing is attributed.
    if (running->function_index == -1 || running->function_entry->function_type == FUNCTION_TYPE__SECTION_END)
        return;
    running->hits += count;
    if (count > running->count_top) {
        AssertCheck(i >= infos[running->function_index].offset_begin,
                    "i >= map_file_function_infos[function_info.function_index].offset_begin", "sorting",
                    __LINE__);
        running->offset_top = i - running->function_entry->offset_begin;
        running->count_top = count;
    }
}

// A run may begin many functions past the last hit: entering a function walks the list forward to
// the one that holds the hit, as the zero counters between would have left it.
void Sorting_ByFunctions_Section(CWatchImage* image, int32_t section_index, const SectionInfo* section)
{
    if (!Sorting_IsSectionInside(image, section_index, section))
        return;
    const uint32_t* counters = image->registration_array;
    const MapFileSectionList* list = &image->map_file.lists[section_index];
    const uint32_t start = section->start;
    SortingFunction running = {image, -1, nullptr, 0, 0, 0};
    SortingWalk walk = Sorting_StartWalk(image, start, start + section->size);
    uint32_t offset = 0;
    while (Sorting_NextHit(&walk, &offset))
        Sorting_AttributeHit(&running, list, section_index, offset - start, counters[offset]);
    if (running.function_index != -1 && running.hits != 0)
        Sorting_ByFunctions_Insert(&running);
}

void Sorting_ByFunctions_Image(int32_t image_ix)
{
    CWatchImage* image = regdrag_images[image_ix];
    if (!image->HasFunctions() || !image->registration_array || sorting_functions_num == 0)
        return;
    for (uint32_t s = 0; s < image->sections_num && s < (uint32_t)SECTIONS_MAX; s++) {
        if (image->sections[s].is_executable)
            Sorting_ByFunctions_Section(image, (int32_t)s, &image->sections[s]);
    }
}

void Sorting_ByFunctions()
{
    for (int32_t m = 0; m < regdrag_images_num; m++)
        Sorting_ByFunctions_Image(m);
}
