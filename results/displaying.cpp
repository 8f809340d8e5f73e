// The results report and the function line (displaying.h).
#include "results/displaying.h"

#include "base/log_file.h"
#include "base/settings.h"
#include "results/sorting.h"
#include "sampling/reg_zira.h"
#include "sampling/stacks.h"

// Big enough for every type text, "(-error-)" included.
static const int DISPLAYING_TYPE_TEXT_MAX = 16;
// The callers shown for each of the most dragging functions; the others are summed in one line.
static const int32_t DISPLAYING_CALLERS_MAX = 10;

// module_name is filled only when the map is looked for, so a named module whose map was not
// looked for shows an empty name.
static const char* Displaying_ImageName(const CWatchImage* image)
{
    return image->has_file_name ? image->module_name : "unknown";
}

static const char* Displaying_ImageName(int32_t image_ix)
{
    return Displaying_ImageName(regdrag_images[image_ix]);
}

// Below nine tenths of the asked rate the reads are too few for the time they covered, whatever
// their weights: the report says so. Whole numbers compare exactly where x87 doubles would not.
static const int64_t DISPLAYING_RATE_LOW_TENTHS = 9;

static void Displaying_Rate()
{
    if (regdrag_registering_time_ms <= 0)
        return;
    const uint32_t interval_ms = Settings_WaitMilliseconds(settings_sleep_time__register);
    const int64_t asked = ((int64_t)regdrag_registering_time_ms + interval_ms / 2) / interval_ms;
    if (regdrag_ticks_taken * 10 >= asked * DISPLAYING_RATE_LOW_TENTHS)
        return;
    LogFile_Printf("----- Sampling fell behind :  %I64d ticks taken of %I64d asked (%.2f of the asked rate); each late "
                   "read stands for the intervals it missed. -----\n",
                   regdrag_ticks_taken, asked, asked ? (double)regdrag_ticks_taken / (double)asked : 0.0);
}

static void Displaying_Totals()
{
    double average = 0;
    if (regdrag_total_hits != 0)
        average = (double)regdrag_registering_time_ms / (double)regdrag_total_hits;
    if (settings_register_from_all_threads)
        LogFile_Printf("Notice :  since 'register_from_all_threads' is set, the first two values are "
                       "representing hits for all threads\n");
    LogFile_Printf("Breaking inside of process :  %I64d\n", regdrag_hits_inside);
    LogFile_Printf("Breaking outside of process :  %I64d\n", regdrag_hits_outside);
    LogFile_Printf("Total hits :  %I64d\n", regdrag_total_hits);
    LogFile_Printf("Registering time :  %d.%03d\n", regdrag_registering_time_ms / 1000,
                   regdrag_registering_time_ms % 1000);
    LogFile_Printf("Reads :  %I64d taken in %I64d ticks, %I64d late, standing for %I64d intervals\n",
                   regdrag_reads_taken, regdrag_ticks_taken, regdrag_reads_late, regdrag_reads_late_intervals);
    Displaying_Rate();
    LogFile_Printf("Average sleep time :  %.3fms (%.3fs is in settings)\n", average,
                   settings_sleep_time__register);
    LogFile_Printf("\n");
}

// The texts of one list: its heading, the line for a list with no entry at all (none for the
// modules, which list every record) and the line that ends a list shorter than its table.
struct DisplayingListTexts {
    const char* heading;
    const char* nothing;
    const char* no_more;
};

template <typename Entry>
static void Displaying_List(const DisplayingListTexts* texts, const Entry* table, int32_t table_num,
                            void (*print)(int32_t i, const Entry* entry))
{
    LogFile_Print(texts->heading);
    if (texts->nothing && Sorting_IsEmpty(table[0])) {
        LogFile_Print(texts->nothing);
        LogFile_Print("\n");
        return;
    }
    for (int32_t i = 0; i < table_num; i++) {
        if (Sorting_IsEmpty(table[i])) {
            LogFile_Print(texts->no_more);
            break;
        }
        print(i, &table[i]);
    }
    LogFile_Print("\n");
}

static void Displaying_Module(int32_t i, const SortingModule* module)
{
    const CWatchImage* image = regdrag_images[module->image_ix];
    LogFile_Printf("module \"%s\", %016I64x times\n", Displaying_ImageName(image), image->hits_total);
}

// With the switch debug_info: the source line of a point, a line of its own behind the entry's.
static void Displaying_SourceLine(const CWatchImage* image, uint32_t offset)
{
    static char file[DBGHELP_PATH_MAX];
    uint32_t line = 0;
    if (settings_debug_info && image->is_debug_loaded && DebugNames_LineAt(image->image_base + offset, file, sizeof file, &line))
        LogFile_Printf("     source \"%s\", line %u\n", file, line);
}

static void Displaying_Point(int32_t i, const SortingPoint* point)
{
    LogFile_Printf("point %02x, %08x times, module \"%s\", address %08x\n", i, point->count,
                   Displaying_ImageName(point->image_ix), point->offset);
    Displaying_SourceLine(regdrag_images[point->image_ix], point->offset);
}

static void Displaying_Block(int32_t i, const SortingBlock* block)
{
    LogFile_Printf("block %02x, module \"%s\", begins %08x, ends %08x  -  %016I64x times\n", i,
                   Displaying_ImageName(block->image_ix), block->block_begin, block->block_end, block->hits);
    LogFile_Printf("     mostly dragging point of block is %08x, %08x times\n", block->offset_top,
                   block->count_top);
    Displaying_SourceLine(regdrag_images[block->image_ix], block->offset_top);
}

// A named function with its count: a function of the list, or one of its callers, named at an
// offset inside it (CWatchImage::FrameName).
static void Displaying_NamedFunction(const char* kind, int32_t i, const CWatchImage* image,
                                     const MapFileFunctionInfo* entry, uint32_t offset, int64_t count)
{
    const CMapFile* map = &image->map_file;
    char type_text[DISPLAYING_TYPE_TEXT_MAX];
    CMapFile::GetFunctionTypeString(type_text, entry->function_type);
    char name[IMAGE_FRAME_NAME_MAX];
    image->FrameName(entry, offset, name, sizeof name);
    LogFile_Printf("%s %02x, module \"%s\", name \"%s\" %s, object \"%s\", offset %08x  -  %016I64x times\n", kind,
                   i, Displaying_ImageName(image), name, type_text, map->PoolText(entry->obj_name), offset, count);
}

static void Displaying_FunctionHead(int32_t i, const SortingFunction* function)
{
    const MapFileFunctionInfo* entry = function->function_entry;
    Displaying_NamedFunction("function", i, function->image, entry, entry->image_offset, function->hits);
}

static void Displaying_Function(int32_t i, const SortingFunction* function)
{
    Displaying_FunctionHead(i, function);
    LogFile_Printf("     mostly dragging point of function is at + %08x, %08x times\n", function->offset_top,
                   function->count_top);
    Displaying_SourceLine(function->image, function->function_entry->image_offset + function->offset_top);
}

// ---- the callers of the most dragging functions, from the stacks of the samples

// A caller is the start of a known function, or a return address where no function is known or
// where its function is only an export (named with its distance from it). It is named from the
// module record it was sampled in, which an unloaded DLL keeps.
static void Displaying_Caller(int32_t i, const StacksCaller* caller)
{
    if (caller->caller == 0) {
        LogFile_Printf("     no caller (the stack ends here)  -  %016I64x times\n", caller->count);
        return;
    }
    int image_ix = caller->module >= 0 ? caller->module : RegZira_FindImage(caller->caller);
    if (image_ix < 0) {
        LogFile_Printf("     caller %02x outside of modules, address %08x  -  %016I64x times\n", i, caller->caller,
                       caller->count);
        return;
    }
    CWatchImage* image = regdrag_images[image_ix];
    MapFileFunctionInfo* entry = nullptr;
    const uint32_t offset = caller->caller - image->image_base;
    if (!image->FindFunction(&entry, offset) || (entry->image_offset != offset && !image->IsExport(entry))) {
        LogFile_Printf("     caller %02x, module \"%s\", address %08x  -  %016I64x times\n", i,
                       Displaying_ImageName(image), offset, caller->count);
        return;
    }
    Displaying_NamedFunction("     caller", i, image, entry, offset, caller->count);
}

// The number of the record, as the stacks know it.
static int32_t Displaying_ImageIndex(const CWatchImage* image)
{
    for (int32_t i = 0; i < regdrag_images_num; i++)
        if (regdrag_images[i] == image)
            return i;
    return -1;
}

static void Displaying_CallersOf(int32_t i, const SortingFunction* function)
{
    static StacksCaller callers[DISPLAYING_CALLERS_MAX];
    int64_t samples = 0;
    const uint32_t start = function->image->image_base + function->function_entry->image_offset;
    // The list ends with the end-of-section entry: an entry always follows a function's.
    const uint32_t end = function->image->image_base + function->function_entry[1].image_offset;
    int32_t callers_num = Stacks_CallersOf(start, end, Displaying_ImageIndex(function->image), callers,
                                           DISPLAYING_CALLERS_MAX, &samples);
    Displaying_FunctionHead(i, function);
    int64_t shown = 0;
    for (int32_t c = 0; c < callers_num; c++) {
        Displaying_Caller(c, &callers[c]);
        shown += callers[c].count;
    }
    if (shown < samples)
        LogFile_Printf("     other callers  -  %016I64x times\n", samples - shown);
    // The function's hits whose chain did not begin at its start (the unwinder knew no function
    // there) or was dropped from a full table: their callers are not known, and the lines of a
    // function still add up to its hits.
    if ((uint64_t)samples < function->hits)
        LogFile_Printf("     no caller found  -  %016I64x times\n", function->hits - (uint64_t)samples);
}

// Only with callers asked for; the functions are those of the list above, in its order.
static void Displaying_Callers()
{
    LogFile_Printf("Callers of the most dragging functions :\n");
    for (int32_t i = 0; i < sorting_functions_num && !Sorting_IsEmpty(sorting_functions[i]); i++)
        Displaying_CallersOf(i, &sorting_functions[i]);
    double share = stacks_samples ? 100.0 * (double)stacks_reached_base / (double)stacks_samples : 0;
    LogFile_Printf("Stacks followed to their base :  %I64d of %I64d (%.1f %%)\n", stacks_reached_base, stacks_samples,
                   share);
    LogFile_Printf("\n");
}

static const DisplayingListTexts DISPLAYING_MODULES = {
    "Breaking inside of modules :\n", nullptr, "- No more modules -\n"};
static const DisplayingListTexts DISPLAYING_POINTS = {
    "Mostly dragging points :\n", "Here were no points, that can be displayed.\n", "- No more points -\n"};
static const DisplayingListTexts DISPLAYING_BLOCKS = {
    "Mostly dragging blocks :\n", "Here were no points in blocks, that can be displayed.\n",
    "- No more blocks -\n"};
static const DisplayingListTexts DISPLAYING_FUNCTIONS = {
    "Mostly dragging functions :\n", "Here were no points in functions, that can be displayed.\n",
    "- No more functions -\n"};

// The modules table always exists; the other three only when their settings ask for entries and
// their memory could be had.
static void Displaying_Lists()
{
    Sorting_ByModules();
    Displaying_List(&DISPLAYING_MODULES, sorting_modules, SORTING_MODULES_MAX, Displaying_Module);
    Sorting_AllocateTables();
    if (sorting_points_num != 0) {
        Sorting_ByPoints();
        Displaying_List(&DISPLAYING_POINTS, sorting_points, sorting_points_num, Displaying_Point);
    }
    if (sorting_blocks_num != 0) {
        Sorting_ByBlocks();
        Displaying_List(&DISPLAYING_BLOCKS, sorting_blocks, sorting_blocks_num, Displaying_Block);
    }
    if (sorting_functions_num != 0) {
        Sorting_ByFunctions();
        Displaying_List(&DISPLAYING_FUNCTIONS, sorting_functions, sorting_functions_num, Displaying_Function);
        if (settings_callers)
            Displaying_Callers();
    }
    Sorting_FreeTables();
}

void Displaying_Results()
{
    LogFile_Printf("Writing results.\n\n");
    Displaying_Totals();
    Displaying_Lists();
    LogFile_Printf("\nEnd of results.\n\n");
}

void Displaying_FunctionLine(CWatchImage* record, uint32_t offset)
{
    AssertCheck(offset < 0x80000000, "offset < 0x80000000", "displaying", 56);
    MapFileFunctionInfo* entry = nullptr;
    if (!record->FindFunction(&entry, offset)) {
        LogFile_Printf("No known function at offset %08x\n", offset);
        return;
    }
    char type_text[DISPLAYING_TYPE_TEXT_MAX];
    CMapFile::GetFunctionTypeString(type_text, entry->function_type);
    LogFile_Printf("Function \"%s\" %s %08x +%08x (%s)\n", record->map_file.PoolText(entry->function_name),
                   type_text, entry->image_offset, offset - entry->image_offset,
                   record->map_file.PoolText(entry->obj_name));
}
