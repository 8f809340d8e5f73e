// Hostile map files: every case of the map corpus is loaded, in a child, for a module record
// with the seed's sections. It must end in success or in the question of the right kind with its
// reason, log exactly its due lines (a differing time stamp, the lines too long to read, the
// success), store the due functions, and keep every entry inside its own section's list and every
// name inside the pool.
#include <gtest/gtest.h>

#include <windows.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/log_file.h"
#include "symbols/map_file.h"
#include "symbols/nt_file.h"
#include "tests/reliability/inputs/map_corpus.h"
#include "tests/reliability/inputs/rel_batch.h"
#include "tests/support/qb_maps.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_text.h"

static const int MAPTEST_ANSWER_YES = 6;
static const char* const MAPTEST_KIND_WORDS[] = {"", "not found", "not suitable", "broken"};
// The module's image in the child's folder; its map is m.map beside it.
static const char MAPTEST_IMAGE[] = "m.exe";
static const char MAPTEST_MAP[] = "m.map";

// ---- in the child

static std::vector<std::string> maptest_questions;

static int MapTest_Answer(const char* question)
{
    maptest_questions.push_back(question);
    return MAPTEST_ANSWER_YES;
}

// What the log gained since the last call: the test reads log.txt beside the log's own handle.
static std::string MapTest_LogSince()
{
    static HANDLE log = CreateFileA("log.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    std::string text;
    char block[4096];
    DWORD got = 0;
    while (ReadFile(log, block, sizeof block, &got, NULL) && got)
        text.append(block, got);
    return text;
}

static std::string MapTest_Key(const MapFunction& f)
{
    char head[64];
    snprintf(head, sizeof head, "%d:%08x:%d:", f.section_index, f.offset, f.type);
    return head + f.name + "\t" + f.obj;
}

static std::vector<std::string> MapTest_Functions(const CMapFile& map)
{
    std::vector<std::string> keys;
    for (int s = 0; s < SECTIONS_MAX; s++) {
        const MapFileSectionList& list = map.lists[s];
        for (int i = 0; i < list.infos_num; i++) {
            const MapFileFunctionInfo& e = list.map_file_function_infos[i];
            if (e.function_type != FUNCTION_TYPE__SECTION_END)
                keys.push_back(MapTest_Key({e.section_index, e.offset_begin, e.function_type,
                                            map.PoolText(e.function_name), map.PoolText(e.obj_name)}));
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A name lies inside the pool and ends there, within its length limit.
static bool MapTest_NameInPool(const CMapFile& map, int32_t position, size_t length_max)
{
    if (position < 0 || position >= map.names_pool_used || map.names_pool_used > map.names_pool_size)
        return false;
    const char* end = (const char*)memchr(map.names_pool + position, 0, map.names_pool_used - position);
    return end && (size_t)(end - (map.names_pool + position)) <= length_max;
}

static std::string MapTest_Entry(const CMapFile& map, int s, int i, const SectionInfo& section)
{
    const MapFileFunctionInfo& e = map.lists[s].map_file_function_infos[i];
    std::string where = "entry " + std::to_string(i) + " of list " + std::to_string(s);
    if (e.section_index != s)
        return where + " names section " + std::to_string(e.section_index);
    if (e.offset_begin == MAPFILE_FREE_SLOT)
        return where + " has the offset of a free slot";
    if (i > 0 && map.lists[s].map_file_function_infos[i - 1].offset_begin > e.offset_begin)
        return where + " is out of order";
    if (e.image_offset != section.start + e.offset_begin)
        return where + " has a wrong image offset";
    if (e.function_type < FUNCTION_TYPE__SECTION_END || e.function_type > FUNCTION_TYPE__CPP)
        return where + " has type " + std::to_string(e.function_type);
    if (!MapTest_NameInPool(map, e.function_name, MAPFILE_NAME_MAX - 2) ||
        !MapTest_NameInPool(map, e.obj_name, MAPFILE_OBJ_NAME_MAX - 2))
        return where + " has a name outside the pool or too long";
    if (e.function_type == FUNCTION_TYPE__SECTION_END && e.offset_begin != section.size)
        return where + " ends the section at a wrong offset";
    return "";
}

// Empty when every list keeps its invariants: entries in their own section's list, sorted, one
// end-of-section entry each, names in the pool, free slots marked; no list past the sections.
static std::string MapTest_Invariants(const CMapFile& map, const std::vector<SectionInfo>& sections)
{
    for (int s = 0; s < SECTIONS_MAX; s++) {
        const MapFileSectionList& list = map.lists[s];
        if (s >= (int)sections.size()) {
            if (list.infos_num != 0 || list.map_file_function_infos)
                return "list " + std::to_string(s) + " past the sections holds entries";
            continue;
        }
        if (!list.map_file_function_infos || list.infos_num >= list.infos_max)
            return "list " + std::to_string(s) + " has no array or no free slot";
        int ends = 0;
        for (int i = 0; i < list.infos_num; i++) {
            std::string broken = MapTest_Entry(map, s, i, sections[s]);
            if (!broken.empty())
                return broken;
            ends += list.map_file_function_infos[i].function_type == FUNCTION_TYPE__SECTION_END;
        }
        for (int i = list.infos_num; i < list.infos_max; i++)
            if (list.map_file_function_infos[i].offset_begin != MAPFILE_FREE_SLOT)
                return "a free slot of list " + std::to_string(s) + " is not marked";
        if (ends != 1)
            return "list " + std::to_string(s) + " has " + std::to_string(ends) + " end-of-section entries";
    }
    return "";
}

static std::string MapTest_Count(const char* what, size_t got, size_t wanted)
{
    return std::string(what) + ": " + std::to_string(got) + " functions instead of " + std::to_string(wanted);
}

// Every function is one of the due ones, with the same name and an object name that is the due
// one's or the start of it; at most `lost_max` of them are not stored (-1: any number).
static std::string MapTest_Within(const std::vector<std::string>& functions, const std::vector<std::string>& due,
                                  int lost_max)
{
    for (const std::string& f : functions) {
        std::string head = f.substr(0, f.find('\t') + 1);
        auto candidate = std::lower_bound(due.begin(), due.end(), head);
        bool found = false;
        for (; candidate != due.end() && candidate->compare(0, head.size(), head) == 0 && !found; ++candidate)
            found = candidate->compare(0, f.size(), f) == 0;
        if (!found)
            return "stored a function that is not due: " + f;
    }
    if (lost_max >= 0 && functions.size() + lost_max < due.size())
        return MapTest_Count("lost too many", functions.size(), due.size());
    return "";
}

// The seed's functions less the case's missing ones; empty with a note when one of those was
// never the seed's.
static std::vector<std::string> MapTest_Due(const MapCaseFile& file, const std::vector<std::string>& seed,
                                            std::string* note)
{
    std::vector<std::string> due = seed;
    for (const MapFunction& f : file.missing) {
        auto found = std::lower_bound(due.begin(), due.end(), MapTest_Key(f));
        if (found == due.end() || *found != MapTest_Key(f)) {
            *note = "the seed does not have the missing function " + MapTest_Key(f);
            return {};
        }
        due.erase(found);
    }
    return due;
}

static std::string MapTest_Differ(const std::vector<std::string>& functions, const std::vector<std::string>& wanted)
{
    if (functions == wanted)
        return "";
    std::string differ = MapTest_Count("differ", functions.size(), wanted.size());
    auto first = std::mismatch(functions.begin(), functions.end(), wanted.begin(), wanted.end());
    if (first.first != functions.end() && first.second != wanted.end())
        differ += "; first " + *first.first + " where " + *first.second + " was due";
    return differ;
}

static std::string MapTest_Entries(const MapCaseFile& file, bool loaded, const std::vector<std::string>& functions,
                                   const std::vector<std::string>& seed)
{
    std::string note;
    const std::vector<std::string> due = MapTest_Due(file, seed, &note);
    if (!note.empty())
        return note;
    std::vector<std::string> with_extra = due;
    switch (file.entries) {
    case MAPENTRIES_ANY:
        return "";
    case MAPENTRIES_NONE:
        return functions.empty() ? "" : MapTest_Count("none wanted", functions.size(), 0);
    case MAPENTRIES_WITHIN:
        return MapTest_Within(functions, due, file.lost_max);
    case MAPENTRIES_AT_LEAST:
        return !loaded || std::includes(functions.begin(), functions.end(), due.begin(), due.end())
                   ? ""
                   : MapTest_Count("lost some of the due ones", functions.size(), due.size());
    case MAPENTRIES_SEED:
        return MapTest_Differ(functions, due);
    case MAPENTRIES_PLUS:
        with_extra.push_back(MapTest_Key(file.extra));
        std::sort(with_extra.begin(), with_extra.end());
        return MapTest_Differ(functions, with_extra);
    }
    return "";
}

// The map's path as the log shows it: the native path, narrow.
static std::string MapTest_NarrowPath(const CMapFile& map)
{
    char path[4 * MAPFILE_PATH_MAX];
    if (!WideCharToMultiByte(CP_ACP, 0, map.map_path, -1, path, sizeof path, NULL, NULL))
        path[0] = 0;
    return path;
}

// The question names the map by its drive path, without the native prefix.
static std::string MapTest_UserPath(const std::string& path)
{
    return path.rfind("\\??\\", 0) == 0 ? path.substr(4) : path;
}

// The question of the case's kind; with an unknown reason only its frame is compared.
static bool MapTest_IsQuestion(const std::string& question, const std::string& path, MapOutcome kind,
                               const MapCaseFile& file)
{
    const std::string head = "\"" + MapTest_UserPath(path) + "\"\n";
    const std::string tail = std::string("\nSkip ") + MAPTEST_KIND_WORDS[kind] + " .map file ?";
    if (file.reason_known)
        return question == head + file.reason + tail;
    return question.size() >= head.size() + tail.size() && question.rfind(head, 0) == 0 &&
           QbText_EndsWith(question, tail);
}

// Success without a question, or one question of the right kind.
static std::string MapTest_Outcome(const MapCaseFile& file, bool loaded, bool aborted, const std::string& path)
{
    const bool either = file.outcome == MAPOUT_LOADED_OR_BROKEN;
    if (aborted)
        return "asked to abort the run";
    if (loaded)
        return (file.outcome == MAPOUT_LOADED || either) && maptest_questions.empty() ? "" : "loaded";
    if (maptest_questions.size() != 1)
        return "failed with " + std::to_string(maptest_questions.size()) + " questions";
    const MapOutcome kind = either ? MAPOUT_BROKEN : file.outcome;
    if (file.outcome != MAPOUT_LOADED && MapTest_IsQuestion(maptest_questions[0], path, kind, file))
        return "";
    std::string due = file.outcome == MAPOUT_LOADED ? std::string("no question")
                                                    : std::string("the ") + MAPTEST_KIND_WORDS[kind] + " question";
    if (file.reason_known)
        due += " with the reason \"" + file.reason + "\"";
    return "asked \"" + maptest_questions[0] + "\" where " + due + " was due";
}

// A differing time stamp is logged as it is read, the lines too long to read once the map has been
// read, then its success.
static std::string MapTest_DueLog(const MapCaseFile& file, bool loaded, uint32_t image_stamp, const std::string& path)
{
    char line[4 * MAPFILE_PATH_MAX + 128];
    std::string log;
    if (file.stamp_differs) {
        snprintf(line, sizeof line,
                 "----- Time stamp value not equal (%08x(.map) != %08x(image)) in map file \"%s\". -----\r\n",
                 file.map_stamp, image_stamp, path.c_str());
        log += line;
    }
    if (file.long_lines) {
        snprintf(line, sizeof line, "----- %d line(s) longer than 1023 characters read in part in map file \"%s\". -----\r\n",
                 file.long_lines, path.c_str());
        log += line;
    }
    return loaded ? log + "Map file read ok.\r\n" : log;
}

// The seeds' own functions, the measure of every case.
struct MapChild {
    std::vector<std::vector<std::string>> seed_functions;
};

// Puts the case's map in place: its content, also held open without sharing, or a folder of its
// name. Returns the holding handle, or none.
static HANDLE MapTest_PlaceMap(const MapCaseFile& file)
{
    DeleteFileA(MAPTEST_MAP);
    RemoveDirectoryA(MAPTEST_MAP);
    if (!file.exists)
        return INVALID_HANDLE_VALUE;
    if (file.hold == MAPHOLD_FOLDER) {
        CreateDirectoryA(MAPTEST_MAP, NULL);
        return INVALID_HANDLE_VALUE;
    }
    QbRun_WriteFile(MAPTEST_MAP, file.content);
    if (file.hold != MAPHOLD_EXCLUSIVE)
        return INVALID_HANDLE_VALUE;
    return CreateFileA(MAPTEST_MAP, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

// Loads the map of one case and reports every check that fails.
static void MapTest_RunCase(MapChild* child, const MapCase& c, int index)
{
    const MapSeed& seed = MapCorpus_Seeds()[c.seed];
    MapCaseFile file = MapCorpus_Make(c, index);
    RelBatch_Case(index, REL_ENDING_RUN, "", file.description);
    HANDLE held = MapTest_PlaceMap(file);
    CMapFile* map = new CMapFile();
    QbMaps_InitModule(map, MAPTEST_IMAGE, seed.module.c_str(), seed.sections.data(), (uint32_t)seed.sections.size());
    maptest_questions.clear();
    bool aborted = false;
    bool loaded = map->LoadFile(seed.stamp, &aborted);
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    std::string path = MapTest_NarrowPath(*map);
    std::string log = MapTest_LogSince();
    std::vector<std::string> checks = {
        MapTest_Outcome(file, loaded, aborted, path),
        MapTest_Invariants(*map, seed.sections),
        MapTest_Entries(file, loaded, MapTest_Functions(*map), child->seed_functions[c.seed]),
    };
    std::string due_log = MapTest_DueLog(file, loaded, seed.stamp, path);
    if (log != due_log)
        checks.push_back("logged \"" + log + "\" where \"" + due_log + "\" was due");
    RelBatch_FailEach(index, checks);
    map->Free();
    delete map;
}

static std::vector<std::string> MapTest_Keys(const std::vector<MapFunction>& functions)
{
    std::vector<std::string> keys;
    for (const MapFunction& f : functions)
        keys.push_back(MapTest_Key(f));
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The seed's own functions, from a load of the unchanged seed: the measure of every case. They
// must be those that its symbol lines give when their columns are read.
static std::vector<std::string> MapTest_SeedFunctions(const MapSeed& seed, int first)
{
    QbRun_WriteFile(MAPTEST_MAP, MapCorpus_SeedText(seed));
    CMapFile map;
    QbMaps_InitModule(&map, MAPTEST_IMAGE, seed.module.c_str(), seed.sections.data(), (uint32_t)seed.sections.size());
    maptest_questions.clear();
    bool aborted = false;
    if (!map.LoadFile(seed.stamp, &aborted) || QbMaps_StoredFunctions(&map) == 0)
        RelBatch_Fail(first, "the seed " + seed.file + " itself does not load with functions");
    MapTest_LogSince();
    std::vector<std::string> functions = MapTest_Functions(map);
    std::string differ = MapTest_Differ(functions, MapTest_Keys(MapCorpus_LineFunctions(seed, 0, (int)seed.lines.size())));
    if (!differ.empty())
        RelBatch_Fail(first, "the seed " + seed.file + " does not load the functions of its lines: " + differ);
    map.Free();
    return functions;
}

// Runs cases FIRST to END - 1 of the quick or the long corpus.
static void Probe_MapCorpus(const char* argument)
{
    RelBatchRange range;
    if (!RelBatch_ChildStart(argument, &range))
        return;
    LogFile_Open();
    NtFile_Init();
    MapTest_LogSince();
    mapfile_question_box = MapTest_Answer;
    std::vector<MapCase> cases = MapCorpus_Cases(range.is_long);
    MapChild child;
    for (const MapSeed& seed : MapCorpus_Seeds())
        child.seed_functions.push_back(MapTest_SeedFunctions(seed, range.first));
    for (int i = range.first; i < range.end && i < (int)cases.size(); i++)
        MapTest_RunCase(&child, cases[i], i);
    RelBatch_ChildDone();
}
static CQbProbe probe_map_corpus("map_corpus", Probe_MapCorpus);

TEST(MapCorpus, EveryMapLoadsOrAsksItsQuestionLogsItsDueLinesStoresItsDueFunctionsAndKeepsItsListsWhole)
{
    std::vector<MapCase> cases = MapCorpus_Cases(RelBatch_IsLong());
    ASSERT_FALSE(cases.empty()) << "none of the map writer's maps was found";
    if (MapCorpus_Seeds().size() < 6)
        printf("The real linker maps were not found: only the map writer's maps are mutated.\n");
    RelBatch_Check("map_corpus", (int)cases.size(), "Map cases");
}
