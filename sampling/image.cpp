// The record of one module of the target (image.h).
#include "sampling/image.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <bit>

#include "base/bounded_copy.h"
#include "base/log_file.h"
#include "base/settings.h"
#include "base/target.h"
#include "platform/image_help.h"

// The query is given less than the field holds, so a terminator always fits behind its answer.
static const uint32_t IMAGE_FILE_NAME_QUERY_BYTES = 512;
// A larger image would need more counter bytes than 32 bits can count.
static const uint32_t IMAGE_SIZE_COUNTABLE_MAX = 0x3FFFFFFF;

typedef LONG(NTAPI* NtQueryFunction)(void);

uint32_t image_memory_total = 0;

static NtQueryFunction image_nt_query_information_file = NULL;
static NtQueryFunction image_nt_query_directory_file = NULL;
static ImageHelpQueryVirtualMemory image_nt_query_virtual_memory = NULL;

void NtQuery_Init()
{
    HMODULE h_ntdll = GetModuleHandleA("NTDLL");
    image_nt_query_information_file = (NtQueryFunction)(void*)GetProcAddress(h_ntdll, "NtQueryInformationFile");
    image_nt_query_directory_file = (NtQueryFunction)(void*)GetProcAddress(h_ntdll, "NtQueryDirectoryFile");
    image_nt_query_virtual_memory =
        (ImageHelpQueryVirtualMemory)(void*)GetProcAddress(h_ntdll, "NtQueryVirtualMemory");
    if (!image_nt_query_information_file)
        FatalError("'GetProcAddress (h_ntdll, \"NtQueryInformationFile\")' failed");
    if (!image_nt_query_directory_file)
        FatalError("'GetProcAddress (h_ntdll, \"NtQueryDirectoryFile\")' failed");
    if (!image_nt_query_virtual_memory)
        FatalError("'GetProcAddress (h_ntdll, \"NtQueryVirtualMemory\")' failed");
}

bool Image_QueryMappedFileName(HANDLE process, uint32_t base, CWatchImage* record)
{
    return ImageHelp_QueryMappedName(image_nt_query_virtual_memory, process, base, &record->file_name_info,
                                     IMAGE_FILE_NAME_QUERY_BYTES);
}

void Image_PrintMemoryTotal()
{
    LogFile_Printf("Total memory allocated for registering :  %08x bytes (%u MB)\n\n", image_memory_total,
                   image_memory_total / 1048576u);
}

CWatchImage::CWatchImage()
    : file_name_info{}, has_file_name(false), module_name{}, is_main_exe(false), time_stamp(0), image_base(0),
      image_size(0), image_end(0), registration_array_size(0), registration_array(nullptr), is_map_loaded(false),
      hits_total(0), sections{}, sections_num(0), map_file(), hit_lines(nullptr), hit_lines_num(0),
      is_unloaded(false), is_exports_loaded(false), has_pdb(false), is_debug_names_loaded(false), is_debug_loaded(false)
{
    ForgetFileName();
}

CWatchImage::~CWatchImage()
{
    map_file.Free();
    if (registration_array)
        VirtualFree(registration_array, 0, MEM_RELEASE);
    free(hit_lines);
}

// A record without a file name still holds an empty, terminated one.
void CWatchImage::ForgetFileName()
{
    file_name_info.length = 0;
    file_name_info.maximum_length = 0;
    file_name_info.buffer = file_name_info.storage;
    file_name_info.storage[0] = 0;
}

bool CWatchImage::Init(bool is_main_exe_, HANDLE file, uint32_t base)
{
    is_main_exe = is_main_exe_;
    const char* kind = is_main_exe ? "exe" : "dll";
    has_file_name = Image_QueryMappedFileName(regdrag_process_handle, base, this);
    if (has_file_name) {
        LogFile_Printf("%s filename is \"%S\"\n", kind, file_name_info.buffer);
    } else {
        LogFile_Printf("%s filename is not given\n", kind);
        ForgetFileName();
    }
    // The base the module was loaded at, not the one its headers prefer: a relocated module lies
    // where the loader put it.
    ImageHelpDebugInfo* info = ImageHelp_MapDebugInformation(file, regdrag_process_handle, base);
    if (info)
        TakeDebugInformation(info);
    else
        LogFile_Printf("----- Can't get \"image debug information\" -----\n");
    AllocateCounters();
    LogFile_Printf("Image base %08x, size %08x, time stamp %08x\n", image_base, image_size, time_stamp);
    bool read_map = is_main_exe ? settings_read_map_main_exe : settings_read_map_loaded_dlls;
    return ReadNames(file, read_map);
}

// A map that was read wins; then the debug information, then (with names_without_maps) the
// exports. Without the switch debug_info the debug information is not looked at.
bool CWatchImage::ReadNames(HANDLE file, bool read_map)
{
    DebugNamesModule debug = {};
    if (settings_debug_info)
        LoadDebugInformation(file, &debug);
    // A user with a PDB and no map is not asked about the map.
    bool go_on = read_map && !(is_debug_loaded && map_file.IsMissing()) ? ReadMapFile() : true;
    if (go_on && !is_map_loaded && is_debug_loaded)
        StoreDebugNames(&debug);
    if (go_on && settings_names_without_maps && !HasFunctions())
        ReadExportNames(file);
    if (go_on && settings_debug_info)
        LogNamesSource();
    return go_on;
}

void CWatchImage::TakeDebugInformation(ImageHelpDebugInfo* info)
{
    image_base = info->image_base;
    image_size = info->size_of_image;
    image_end = image_base + image_size;
    sections_num = info->number_of_sections;
    if (sections_num > (uint32_t)SECTIONS_MAX)
        FatalError("CWatchImage::Init () :  the number of sections (%d) is too high (%d is max).", (int)sections_num,
                   SECTIONS_MAX);
    // Without a file name there is no path to look for the map beside.
    bool with_map = has_file_name && map_file.Init(file_name_info.buffer, module_name, sections, sections_num);
    for (uint32_t i = 0; i < sections_num; i++)
        FillSection(i, &info->sections[i]);
    if (with_map)
        StoreSectionEnds();
    time_stamp = info->time_date_stamp;
    ImageHelp_UnmapDebugInformation(info);
}

// The entry that closes the range of each section's last function.
void CWatchImage::StoreSectionEnds()
{
    for (uint32_t i = 0; i < sections_num; i++)
        map_file.StoreFunction(i, sections[i].size, FUNCTION_TYPE__SECTION_END, "--- end of section ---",
                               "--- invalid ---");
}

void CWatchImage::FillSection(int index, const IMAGE_SECTION_HEADER* header)
{
    SectionInfo* section = &sections[index];
    section->start = header->VirtualAddress;
    section->size = header->Misc.VirtualSize;
    section->end = section->start + section->size;
    section->is_executable = (header->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
}

// Fresh pages come zero-filled and take no physical memory until a hit touches them, so the
// counters of a big module cost only what its hot parts use. A module too large for them (in
// this 32-bit process, or for a 32-bit count of their bytes) costs its per-byte counts only: its
// hits are still counted in its total.
void CWatchImage::AllocateCounters()
{
    hits_total = 0;
    registration_array_size = image_size <= IMAGE_SIZE_COUNTABLE_MAX ? image_size * 4 : 0;
    if (registration_array_size)
        registration_array =
            (uint32_t*)VirtualAlloc(NULL, registration_array_size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!registration_array) {
        if (image_size)
            LogFile_Printf("----- No per-byte counters for an image of %08x bytes: only its hits in all are "
                           "counted. -----\n",
                           image_size);
        registration_array_size = 0;
        return;
    }
    AllocateHitLines();
    image_memory_total += registration_array_size;
}

// Lines rather than pages: the hits of a big program fall on many pages but few lines of each,
// and the scans then read only those lines. Without the bitmap the counting goes on the same;
// only the report and the clearing read every counter.
void CWatchImage::AllocateHitLines()
{
    hit_lines_num = (image_size + (1u << IMAGE_LINE_SHIFT) - 1) >> IMAGE_LINE_SHIFT;
    hit_lines = (uint32_t*)calloc(HitLinesBytes() / 4, 4);
    if (!hit_lines)
        hit_lines_num = 0;
}

// The first line from `line` on that was hit (with hit false: that was not); hit_lines_num when
// there is none. The bits past the last line stay clear, so an answer among them is cut to
// hit_lines_num.
uint32_t CWatchImage::FindLine(uint32_t line, bool hit) const
{
    const uint32_t flip = hit ? 0 : 0xFFFFFFFF;
    while (line < hit_lines_num) {
        uint32_t word = (hit_lines[line / 32] ^ flip) >> (line % 32);
        if (word)
            return std::min(hit_lines_num, line + (uint32_t)std::countr_zero(word));
        line = (line | 31) + 1;
    }
    return hit_lines_num;
}

bool CWatchImage::NextHitRun(uint32_t from, uint32_t limit, ImageRun* run) const
{
    if (from >= limit)
        return false;
    if (!hit_lines) {
        *run = {from, limit};
        return true;
    }
    const uint32_t first = FindLine(from >> IMAGE_LINE_SHIFT, true);
    if (first == hit_lines_num || (first << IMAGE_LINE_SHIFT) >= limit)
        return false;
    const uint32_t after = FindLine(first + 1, false);
    run->begin = std::max(from, first << IMAGE_LINE_SHIFT);
    run->end = std::min(limit, after << IMAGE_LINE_SHIFT);
    return true;
}

// Only hit lines hold anything but zeros. The others are never written, so the pages that hold
// none of them still take no physical memory after a clear.
void CWatchImage::Clear()
{
    if (hit_lines) {
        ImageRun run = {0, 0};
        while (NextHitRun(run.end, image_size, &run))
            memset(&registration_array[run.begin], 0, (run.end - run.begin) * sizeof(uint32_t));
        memset(hit_lines, 0, HitLinesBytes());
    } else if (registration_array) {
        memset(registration_array, 0, registration_array_size);
    }
    hits_total = 0;
}

void CWatchImage::RegisterPoint(uint32_t address, uint32_t weight)
{
    hits_total += weight;
    if (!registration_array)
        return;
    const uint32_t offset = address - image_base;
    if (hit_lines) {
        const uint32_t line = offset >> IMAGE_LINE_SHIFT;
        hit_lines[line / 32] |= 1u << (line % 32);
    }
    uint32_t* counter = &registration_array[offset];
    if (*counter == IMAGE_COUNTER_LIMIT)
        return;
    // A counter stops at its limit instead of wrapping round to a few hits.
    *counter = weight >= IMAGE_COUNTER_LIMIT - *counter ? IMAGE_COUNTER_LIMIT : *counter + weight;
    if (*counter == IMAGE_COUNTER_LIMIT)
        LogFile_Printf("--- Counter limit is hit in %s ---\n", module_name);
}

bool CWatchImage::FindSection(uint32_t offset, int* section_index) const
{
    for (uint32_t i = 0; i < sections_num; i++) {
        if (sections[i].start <= offset && offset < sections[i].end) {
            *section_index = (int)i;
            return true;
        }
    }
    return false;
}

bool CWatchImage::FindFunction(MapFileFunctionInfo** map_file_function_info, uint32_t offset)
{
    AssertCheck(!!map_file_function_info, "!! map_file_function_info", "image", 301);
    int section_index = 0;
    if (!HasFunctions() || !FindSection(offset, &section_index))
        return false;
    return map_file.FindFunction(map_file_function_info, section_index, offset - sections[section_index].start);
}

bool CWatchImage::IsExport(const MapFileFunctionInfo* info) const
{
    return is_exports_loaded && strcmp(map_file.PoolText(info->obj_name), IMAGE_EXPORTS_OBJECT) == 0;
}

void CWatchImage::FrameName(const MapFileFunctionInfo* info, uint32_t offset, char* name, int32_t capacity) const
{
    const char* function = map_file.PoolText(info->function_name);
    if (offset != info->image_offset && IsExport(info))
        snprintf(name, capacity, "%s+0x%x", function, offset - info->image_offset);
    else
        snprintf(name, capacity, "%s", function);
}

void CWatchImage::Exception(uint32_t address)
{
    ImageHelpDebugInfo* info = ImageHelp_MapDebugInformation(NULL, regdrag_process_handle, address);
    if (!info) {
        LogFile_Printf("----- CWatchImage::Exception () :  Can't get \"image debug information\" for getting "
                       "\"module name\" -----\n");
        return;
    }
    LogFile_Printf("module name is \"%s\"\n\n", info->debug_file_path);
    ImageHelp_UnmapDebugInformation(info);
}

bool CWatchImage::IsSameModule(HANDLE file, uint32_t base) const
{
    ImageHelpDebugInfo* info = ImageHelp_MapDebugInformation(file, regdrag_process_handle, base);
    if (!info)
        return false;
    bool same_image = info->size_of_image == image_size && info->time_date_stamp == time_stamp;
    ImageHelp_UnmapDebugInformation(info);
    if (!same_image || !has_file_name)
        return false;
    ImageFileNameInfo name;
    return ImageHelp_QueryMappedName(image_nt_query_virtual_memory, regdrag_process_handle, base, &name,
                                     IMAGE_FILE_NAME_QUERY_BYTES) &&
           _wcsicmp(name.buffer, file_name_info.buffer) == 0;
}

void Image_FileStem(const wchar_t* path, char* stem)
{
    const wchar_t* slash = wcsrchr(path, L'\\');
    char narrow[IMAGE_FILE_NAME_INFO_BYTES];
    if (!WideCharToMultiByte(CP_ACP, 0, slash ? slash + 1 : path, -1, narrow, sizeof narrow, NULL, NULL))
        narrow[0] = 0;
    StrCopyBounded(stem, narrow, IMAGE_MODULE_NAME_MAX);
    char* dot = strrchr(stem, '.');
    if (dot)
        *dot = 0;
}

// The module name is the file name without its folder and extension, as a map's first line
// names the module.
void CWatchImage::TakeModuleName()
{
    if (!wcsrchr(file_name_info.buffer, L'\\'))
        FatalError("CWatchImage::ReadMapFile () :  path without '\\'");
    Image_FileStem(file_name_info.buffer, module_name);
}

// The map lies beside the image.
bool CWatchImage::ReadMapFile()
{
    if (!has_file_name || !map_file.map_path[0])
        return true;
    TakeModuleName();
    StrCopyBounded(map_file.module_name, module_name, MAPFILE_MODULE_NAME_MAX);
    bool abort_flag = false;
    is_map_loaded = map_file.LoadFile(time_stamp, &abort_flag);
    return !abort_flag;
}

// The lists start again from their section ends: a map that failed part of the way leaves
// nothing of itself among the exported names.
void CWatchImage::StoreExports(const ImageExports* exports)
{
    map_file.Free();
    StoreSectionEnds();
    for (int32_t i = 0; i < exports->count; i++) {
        int section_index = 0;
        const ImageExport* entry = &exports->entries[i];
        if (!FindSection(entry->rva, &section_index))
            continue;
        char name[MAPFILE_SCAN_NAME_MAX];
        StrCopyBounded(name, entry->name, sizeof name);
        int type = CMapFile::GetFunctionType(name);
        map_file.StoreFunction(section_index, entry->rva - sections[section_index].start, type, name,
                               IMAGE_EXPORTS_OBJECT);
    }
}

// A module with neither a map nor exported functions keeps the empty name it had.
void CWatchImage::ReadExportNames(HANDLE file)
{
    if (!has_file_name || !map_file.map_path[0])
        return;
    ImageExports* exports = ImageExports_Read(file);
    if (!exports)
        return;
    if (!module_name[0])
        TakeModuleName();
    StoreExports(exports);
    is_exports_loaded = true;
    LogFile_Printf("----- Names of %d exported functions read from the image. -----\n", exports->count);
    ImageExports_Free(exports);
}

// ---- names and lines from debug information (the switch debug_info)

// A PDB of another build would name hits after code that is not there: it is refused, aloud.
void CWatchImage::LoadDebugInformation(HANDLE file, DebugNamesModule* debug)
{
    if (!has_file_name || !map_file.map_path[0])
        return;
    DebugNames_LoadModule(file, FileName(), image_base, image_size, debug);
    has_pdb = is_debug_loaded = debug->state == DEBUGNAMES_LOADED;
    if (debug->state == DEBUGNAMES_REFUSED)
        LogFile_Printf("----- Debug information \"%s\" does not match the image (%s; the image asks for signature "
                       "%s, age %u): not used. -----\n",
                       debug->pdb_path, debug->found, debug->image_signature, debug->image_age);
}

// The lists start again from their section ends, as for the exports.
void CWatchImage::StoreDebugNames(const DebugNamesModule* debug)
{
    if (!module_name[0])
        TakeModuleName();
    map_file.Free();
    StoreSectionEnds();
    int32_t stored = DebugNames_StoreFunctions(image_base, &map_file);
    is_debug_names_loaded = true;
    LogFile_Printf("----- Names of %d functions read from the debug information \"%s\". -----\n", stored,
                   debug->pdb_path);
}

static int32_t Image_CountFunctions(const CMapFile* map)
{
    int32_t count = 0;
    for (uint32_t s = 0; s < map->sections_num; s++) {
        const MapFileSectionList* list = &map->lists[s];
        for (int32_t i = 0; i < list->infos_num; i++)
            count += list->map_file_function_infos[i].function_type != FUNCTION_TYPE__SECTION_END;
    }
    return count;
}

// One line a module on where its names came from; the debug information's and the exports' own
// lines already say it.
void CWatchImage::LogNamesSource()
{
    if (is_map_loaded)
        LogFile_Printf("----- Names of %d functions read from the map file. -----\n", Image_CountFunctions(&map_file));
    else if (!is_debug_names_loaded && !is_exports_loaded)
        LogFile_Printf("----- No names for the module: no map, no debug information%s. -----\n",
                       settings_names_without_maps ? ", no exports" : "");
}

void CWatchImage::UnloadDebugInformation()
{
    if (is_debug_loaded)
        DebugNames_UnloadModule(image_base);
    is_debug_loaded = false;
}

void CWatchImage::ReloadDebugInformation(HANDLE file)
{
    if (!has_pdb || is_debug_loaded)
        return;
    DebugNamesModule debug;
    DebugNames_LoadModule(file, FileName(), image_base, image_size, &debug);
    is_debug_loaded = debug.state == DEBUGNAMES_LOADED;
}
