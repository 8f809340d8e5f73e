// What the symbols tests share: native paths of test files, map objects prepared as a module
// record prepares them, and the lines of a text.
#include "tests/unit/symbols/symbols_test_support.h"

#include <windows.h>

std::wstring SymTest_NativePath(const std::string& path)
{
    wchar_t full[MAX_PATH];
    GetFullPathNameW(std::wstring(path.begin(), path.end()).c_str(), MAX_PATH, full, NULL);
    return std::wstring(L"\\??\\") + full;
}

void SymTest_InitModule(CMapFile* map, const std::string& image_path, const char* module_name,
                        const SectionInfo* sections, uint32_t sections_num)
{
    map->Init(SymTest_NativePath(image_path).c_str(), module_name, sections, sections_num);
    for (uint32_t s = 0; s < sections_num; s++)
        map->StoreFunction(s, sections[s].size, FUNCTION_TYPE__SECTION_END, "--- end of section ---", "--- invalid ---");
}

int SymTest_StoredFunctions(const CMapFile* map)
{
    int count = 0;
    for (const MapFileSectionList& list : map->lists)
        for (int i = 0; i < list.infos_num; i++)
            count += list.map_file_function_infos[i].function_type != FUNCTION_TYPE__SECTION_END;
    return count;
}

std::vector<std::string> SymTest_Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}
