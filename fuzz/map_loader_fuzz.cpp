// Fuzz target: the native line reader at two window sizes against a plain reading of the same
// bytes, and the map loader on them, which must give the same functions, in sorted lists, and the
// same log at either size. The first byte chooses the image's time stamp: the map seeds carry
// 5f5e1000, or 0 as images linked without one do.
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

#include "base/section_info.h"
#include "fuzz_platform.h"
#include "symbols/map_file.h"
#include "symbols/nt_file.h"

// What one read of a line gave: a line, a line too long for the buffer, or the end.
struct MapLoaderRead {
    char kind;  // 'l', 'L' or 'e'
    std::string text;
    bool operator==(const MapLoaderRead& other) const { return kind == other.kind && text == other.text; }
};

// The plain reading: a line ends at LF, CR, CR LF or a zero byte, and one of 1024 characters or
// more does not fit the reader's buffer.
static std::vector<MapLoaderRead> MapLoaderFuzz_PlainLines(const uint8_t* data, size_t size)
{
    std::vector<MapLoaderRead> reads;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && data[end] != '\n' && data[end] != '\r' && data[end] != 0)
            end++;
        if (end - at >= (size_t)NTFILE_LINE_MAX)
            reads.push_back({'L', ""});
        else
            reads.push_back({'l', std::string((const char*)data + at, end - at)});
        at = end;
        if (at < size && data[at] == '\r' && at + 1 < size && data[at + 1] == '\n')
            at++;
        if (at < size)
            at++;
    }
    reads.push_back({'e', ""});
    return reads;
}

static std::vector<MapLoaderRead> MapLoaderFuzz_ReaderLines()
{
    std::vector<MapLoaderRead> reads;
    CNtFile file;
    if (file.Open(L"\\??\\Z:\\fuzz\\app.map") != NTFILE_STATUS_SUCCESS)
        __builtin_trap();
    char line[NTFILE_LINE_MAX];
    for (;;) {
        uint8_t end_of_file = 0;
        uint32_t status = file.GetS(line, NTFILE_LINE_MAX, &end_of_file);
        if (status == NTFILE_STATUS_BUFFER_OVERFLOW) {
            if (file.SkipLine(&end_of_file) != NTFILE_STATUS_SUCCESS)
                __builtin_trap();
            reads.push_back({'L', ""});
        } else if (status != NTFILE_STATUS_SUCCESS || end_of_file) {
            reads.push_back({'e', ""});
            return reads;
        } else {
            reads.push_back({'l', line});
        }
    }
}

// The functions the load stored, list by list, and whether every list is sorted.
static std::string MapLoaderFuzz_Load(uint32_t image_time_stamp)
{
    static const SectionInfo SECTIONS[] = {{0x1000, 0x1000, 0x2000, 1}, {0x2000, 0x800, 0x2800, 0},
                                           {0x3000, 0x200, 0x3200, 0}, {0x4000, 0x10000, 0x14000, 1}};
    const uint32_t sections_num = sizeof SECTIONS / sizeof SECTIONS[0];
    CMapFile* map = new CMapFile();
    map->Init(L"\\??\\Z:\\fuzz\\app.exe", "app", SECTIONS, sections_num);
    for (uint32_t s = 0; s < sections_num; s++)
        map->StoreFunction((int)s, SECTIONS[s].size, FUNCTION_TYPE__SECTION_END, "--- end of section ---", "");
    fuzzlog_text.clear();
    bool abort_flag = false;
    bool loaded = map->LoadFile(image_time_stamp, &abort_flag);
    std::string result = (loaded ? "loaded\n" : "not loaded\n") + fuzzlog_text;
    for (uint32_t s = 0; s < sections_num; s++) {
        const MapFileSectionList& list = map->lists[s];
        for (int32_t i = 0; i < list.infos_num; i++) {
            const MapFileFunctionInfo& f = list.map_file_function_infos[i];
            if (i > 0 && list.map_file_function_infos[i - 1].offset_begin > f.offset_begin)
                __builtin_trap();
            result += std::to_string(s) + ":" + std::to_string(f.offset_begin) + " " + map->PoolText(f.function_name) +
                      " " + map->PoolText(f.obj_name) + "\n";
        }
    }
    map->Free();
    delete map;
    return result;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool initialised = NtFile_Init();
    (void)initialised;
    if (size < 1)
        return 0;
    uint32_t image_time_stamp = data[0] & 1 ? 0 : 0x5f5e1000;
    FuzzFile_Set(data + 1, size - 1);
    std::vector<MapLoaderRead> plain = MapLoaderFuzz_PlainLines(data + 1, size - 1);
    std::string loads[2];
    const uint32_t windows[] = {NTFILE_BUFFER_MAX, NTFILE_WINDOW_MAX};
    for (int w = 0; w < 2; w++) {
        ntfile_window_bytes = windows[w];
        try {
            if (!(MapLoaderFuzz_ReaderLines() == plain))
                __builtin_trap();
            loads[w] = MapLoaderFuzz_Load(image_time_stamp);
        } catch (const FuzzFatal&) {
            // No map may end the program.
            __builtin_trap();
        }
    }
    ntfile_window_bytes = NTFILE_WINDOW_MAX;
    if (loads[0] != loads[1])
        __builtin_trap();
    FuzzFile_Clear();
    return 0;
}
