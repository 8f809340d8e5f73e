// What the tests that load maps share: native paths, map objects prepared as a module record
// prepares them, the functions stored, the lines of a text, and the folder of the real maps.
#include "tests/support/qb_maps.h"

#include "tests/support/qb_run.h"
#include "tests/support/qb_text.h"

#include <windows.h>

std::wstring QbMaps_NativePath(const std::string& path)
{
    wchar_t full[MAX_PATH];
    GetFullPathNameW(std::wstring(path.begin(), path.end()).c_str(), MAX_PATH, full, NULL);
    return std::wstring(L"\\??\\") + full;
}

void QbMaps_InitModule(CMapFile* map, const std::string& image_path, const char* module_name,
                       const SectionInfo* sections, uint32_t sections_num)
{
    map->Init(QbMaps_NativePath(image_path).c_str(), module_name, sections, sections_num);
    for (uint32_t s = 0; s < sections_num; s++)
        map->StoreFunction(s, sections[s].size, FUNCTION_TYPE__SECTION_END, "--- end of section ---", "--- invalid ---");
}

int QbMaps_StoredFunctions(const CMapFile* map)
{
    int count = 0;
    for (const MapFileSectionList& list : map->lists)
        for (int i = 0; i < list.infos_num; i++)
            count += list.map_file_function_infos[i].function_type != FUNCTION_TYPE__SECTION_END;
    return count;
}

std::string QbMaps_RealMapsFolder(const std::string& start)
{
    char configured[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("QB_TEST_MAPS", configured, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        return configured;
    std::string folder = start;
    for (size_t cut = folder.find_last_of('\\'); cut != std::string::npos; cut = folder.find_last_of('\\')) {
        folder.resize(cut);
        std::string candidate = folder + "\\shared\\testdata\\maps";
        if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
            return candidate;
    }
    return "";
}
