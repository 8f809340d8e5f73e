// STUB: replaced by the map function lists and the map loader.
#include "symbols/map_file.h"
bool skip_all_not_found = false;
bool skip_all_not_suitable = false;
bool skip_all_broken = false;
CMapFile::CMapFile() : map_path{}, module_name{}, map_time_stamp(0), lists{}, sections(nullptr), sections_num(0),
    names_pool(nullptr), names_pool_size(0), names_pool_used(0) {}
bool CMapFile::Init(const wchar_t*, const char*, const SectionInfo* s, uint32_t n) { sections = s; sections_num = n; return true; }
bool CMapFile::StoreFunction(int, uint32_t, int, const char*, const char*) { return true; }
bool CMapFile::StoreFunctionParameters(int, const MapFileFunctionInfo*) { return true; }
int CMapFile::GetFunctionType(char*) { return FUNCTION_TYPE__OTHER; }
bool CMapFile::FindFunction(MapFileFunctionInfo**, int, uint32_t) { return false; }
void CMapFile::GetFunctionTypeString(char* s, int) { s[0] = 0; }
void CMapFile::Free() {}
bool CMapFile::LoadFile(uint32_t, bool*) { return false; }
int CMapFile::AskSkip(const char*, bool*, bool*) { return 6; }
