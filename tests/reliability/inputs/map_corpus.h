// Hostile map files made from real linker maps and from the map writer's maps: every case is one
// mutation of one seed map, together with the outcome that loading it must have.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

#include "base/section_info.h"

enum MapOutcome {
    MAPOUT_LOADED,
    MAPOUT_NOT_FOUND,
    MAPOUT_NOT_SUITABLE,
    MAPOUT_BROKEN,
    MAPOUT_LOADED_OR_BROKEN  // random bytes among the symbol lines may also read as a malformed one
};

// The functions a load must store, measured against the due ones: those of the unchanged seed
// less the case's `missing`.
enum MapEntries {
    MAPENTRIES_ANY,       // only the invariants of the lists
    MAPENTRIES_NONE,
    MAPENTRIES_SEED,      // exactly the due ones
    MAPENTRIES_WITHIN,    // some of the due ones, the object name of one perhaps cut short
    MAPENTRIES_PLUS,      // the due ones and `extra`
    MAPENTRIES_AT_LEAST   // when loaded, the due ones and perhaps others
};

// How the map file is there besides its content.
enum MapHold {
    MAPHOLD_NONE,
    MAPHOLD_EXCLUSIVE,  // held open by another handle that shares nothing
    MAPHOLD_FOLDER,     // a folder of the map's name
};

// One stored function as the lists hold it.
struct MapFunction {
    int32_t section_index;
    uint32_t offset;
    int32_t type;
    std::string name;
    std::string obj;
};

struct MapSeed {
    std::string file;
    std::string module;
    uint32_t stamp;
    std::vector<std::string> lines;
    std::string line_end;
    int stamp_column;  // where the time stamp's digits begin in line 3
    int heading;       // the line of the publics heading
    int heading_word;  // where its word "Address" begins
    int entry;         // the entry-point line
    int statics;       // the line of the static symbols heading after it; the line count without one
    int statics_word;  // where its word "Static" begins
    std::vector<SectionInfo> sections;
};

// A case is named by its seed, its family and the family's parameters; random families draw
// from the corpus seed and the case's number.
struct MapCase {
    int seed;
    int family;
    int line;
    int position;
    int variant;
};

struct MapCaseFile {
    std::string description;
    bool exists = true;
    MapHold hold = MAPHOLD_NONE;
    std::string content;
    MapOutcome outcome = MAPOUT_LOADED;
    bool reason_known = false;
    std::string reason;
    bool stamp_differs = false;  // the time-stamp line is logged with this map stamp
    uint32_t map_stamp = 0;
    int long_lines = 0;          // lines too long to read that the load passes over and logs
    MapEntries entries = MAPENTRIES_ANY;
    std::vector<MapFunction> missing;  // the seed's functions that are not due
    int lost_max = -1;                 // MAPENTRIES_WITHIN: how many due ones may be lost; -1 any
    MapFunction extra = {};
};

// The seeds that are present: the map writer's maps of the build, and the real linker maps
// when their folder is found.
const std::vector<MapSeed>& MapCorpus_Seeds();
// The unchanged seed, as its file holds it.
std::string MapCorpus_SeedText(const MapSeed& seed);
// The functions that the symbol lines FIRST to END - 1 of the seed give, read from their columns
// as the linker writes them.
std::vector<MapFunction> MapCorpus_LineFunctions(const MapSeed& seed, int first, int end);
std::vector<MapCase> MapCorpus_Cases(bool is_long);
MapCaseFile MapCorpus_Make(const MapCase& c, int index);
