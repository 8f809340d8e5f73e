// The record of one module of the target: where it lies, its sections and file name, and its
// per-byte hit counters (the registration array), plus its map of functions.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "base/section_info.h"
#include "platform/image_exports.h"
#include "platform/image_help.h"
#include "symbols/debug_names.h"
#include "symbols/map_file.h"

const int IMAGE_FILE_NAME_INFO_BYTES = 2048;
const int IMAGE_MODULE_NAME_MAX = 256;
// A function's name with its distance from an export ("+0x" and 8 digits), terminator included.
const int IMAGE_FRAME_NAME_MAX = MAPFILE_NAME_MAX + 11;
// The object that the functions named from the export table show in the report.
const char IMAGE_EXPORTS_OBJECT[] = "<exports>";
const uint32_t IMAGE_COUNTER_LIMIT = 0xFFFFFFFF;
// A line of 16 bytes of image, whose 16 counters fill one 64-byte cache line of the registration
// array: an offset shifted by this much is the number of its line. 64 lines make a 4 KB page of
// counters.
const uint32_t IMAGE_LINE_SHIFT = 4;

// A stretch [begin, end) of image offsets.
struct ImageRun {
    uint32_t begin;
    uint32_t end;
};

// The counted wide string that the virtual-memory query returns, with its characters behind it.
typedef ImageHelpMappedName ImageFileNameInfo;
static_assert(sizeof(ImageFileNameInfo) == IMAGE_FILE_NAME_INFO_BYTES, "the file name takes 2048 bytes");

class CWatchImage {
public:
    ImageFileNameInfo file_name_info;
    bool has_file_name;
    char module_name[IMAGE_MODULE_NAME_MAX];
    bool is_main_exe;
    uint32_t time_stamp;
    uint32_t image_base;
    uint32_t image_size;
    uint32_t image_end;
    uint32_t registration_array_size;
    uint32_t* registration_array;
    bool is_map_loaded;
    uint64_t hits_total;
    SectionInfo sections[SECTIONS_MAX];
    uint32_t sections_num;
    CMapFile map_file;
    // One bit for each line of the registration array that any hit has touched, so that the
    // report and the clearing visit only those. Null when it could not be had (or for a record
    // built without one): then every counter is taken as possibly hit.
    uint32_t* hit_lines;
    uint32_t hit_lines_num;
    // The DLL has been unloaded: the record keeps its counts for the report and takes no more hits.
    bool is_unloaded;
    // The functions come from the image's export table, read because its map was not (the
    // switch names_without_maps).
    bool is_exports_loaded;
    // With the switch debug_info: the module has a PDB of its own build; its functions come from
    // it (its map was not read); dbghelp holds the module now, whose source lines the report asks for.
    bool has_pdb;
    bool is_debug_names_loaded;
    bool is_debug_loaded;

    CWatchImage();
    ~CWatchImage();
    // The file name points into the record itself: a record is never copied.
    CWatchImage(const CWatchImage&) = delete;
    CWatchImage& operator=(const CWatchImage&) = delete;

    bool Init(bool is_main_exe, HANDLE file, uint32_t base);
    void Clear();
    bool IsInside(uint32_t address) const { return image_base <= address && address < image_end; }
    // Counts a hit of the given weight (the sampling intervals it stands for) at the address.
    void RegisterPoint(uint32_t address, uint32_t weight = 1);
    // The next run at or after from and below limit of offsets whose counters may hold hits: a
    // stretch of consecutive hit lines, cut to [from, limit); without the bitmap all of it.
    bool NextHitRun(uint32_t from, uint32_t limit, ImageRun* run) const;
    bool FindSection(uint32_t offset, int* section_index) const;
    bool FindFunction(MapFileFunctionInfo** map_file_function_info, uint32_t offset);
    // Whether the function of the lists is an export of the image's table (names_without_maps),
    // which is only the nearest export before the code it stands for.
    bool IsExport(const MapFileFunctionInfo* info) const;
    // The name of an offset in the function that holds it: the function's name, and past the start
    // of an export the distance from it ("name+0x1c"), since the code there need not be the
    // export's.
    void FrameName(const MapFileFunctionInfo* info, uint32_t offset, char* name, int32_t capacity) const;
    // The lists hold the functions of a map or of the export table.
    bool HasFunctions() const { return is_map_loaded || is_exports_loaded || is_debug_names_loaded; }
    void Exception(uint32_t address);
    bool ReadMapFile();
    const wchar_t* FileName() const { return file_name_info.buffer; }
    // Whether the module a debug event announces at `base` with this image file is this record's:
    // the same file (path), image size and time stamp.
    bool IsSameModule(HANDLE file, uint32_t base) const;
    // dbghelp lets go of the module at its unload and takes it again when it is loaded again.
    void UnloadDebugInformation();
    void ReloadDebugInformation(HANDLE file);

private:
    void ForgetFileName();
    void TakeModuleName();
    void StoreSectionEnds();
    void ReadExportNames(HANDLE file);
    void LoadDebugInformation(HANDLE file, DebugNamesModule* debug);
    bool ReadNames(HANDLE file, bool read_map);
    void StoreDebugNames(const DebugNamesModule* debug);
    void LogNamesSource();
    void StoreExports(const ImageExports* exports);
    void TakeDebugInformation(ImageHelpDebugInfo* info);
    void FillSection(int index, const IMAGE_SECTION_HEADER* header);
    void AllocateCounters();
    void AllocateHitLines();
    uint32_t FindLine(uint32_t line, bool hit) const;
    uint32_t HitLinesBytes() const { return (hit_lines_num + 31) / 32 * 4; }
};

// The bytes of every registration array allocated in the run; a 32-bit process cannot hold more.
extern uint32_t image_memory_total;

// The file name of a path without its folder and extension (at most IMAGE_MODULE_NAME_MAX
// characters with the terminator): the name of a module.
void Image_FileStem(const wchar_t* path, char* stem);

void NtQuery_Init();
bool Image_QueryMappedFileName(HANDLE process, uint32_t base, CWatchImage* record);
void Image_PrintMemoryTotal();
