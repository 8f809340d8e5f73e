// STUB: replaced by the map function lists and the map loader.
#include "symbols/map_file.h"
bool skip_all_not_found = false;
bool skip_all_not_suitable = false;
bool skip_all_broken = false;
CMapFile::CMapFile() {}
void CMapFile::Free() {}
