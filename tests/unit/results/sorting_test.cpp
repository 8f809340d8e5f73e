// The ranking tables: the insertion rule each of the four tables follows, and the points and
// blocks scans over hand-made module records.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <vector>

#include "base/settings.h"
#include "results/sorting.h"
#include "tests/unit/results/results_scene.h"

// Each table seen the same way: an entry made from a rank and a tag that tells entries apart,
// inserted through the table's own insert and read back.
struct ModulesTable {
    typedef SortingModule Entry;
    // The modules table has one fixed size; a smaller one is had by filling its head with entries
    // that outrank every case, so that the case plays in its last slots.
    static Entry* Prepare(int32_t capacity)
    {
        // With every byte 0xFF both signed fields read -1, which has to count as an empty slot.
        // The array outlives each case, so the entries of the one before must be wiped here.
        memset(sorting_modules, 0xFF, sizeof sorting_modules);
        for (int32_t i = 0; i < SORTING_MODULES_MAX - capacity; i++) {
            // INT64_MAX is above every rank in the cases, so these entries stay in front. With a
            // capacity of 3 they take all slots but the last three, and the returned pointer is
            // the first of those three.
            SortingModule high = {1000 + i, INT64_MAX};
            Sorting_ByModules_Insert(&high);
        }
        return sorting_modules + SORTING_MODULES_MAX - capacity;
    }
    // The arguments come in the order rank, tag, but the record index stands first in the entry.
    static Entry Make(int64_t rank, int32_t tag) { return {tag, rank}; }
    static void Insert(const Entry* entry) { Sorting_ByModules_Insert(entry); }
    static int64_t Rank(const Entry& entry) { return entry.hits; }
    static int32_t Tag(const Entry& entry) { return entry.image_ix; }
};

// The three allocated tables take their capacity from their setting.
template <typename Entry>
static Entry* AllocatedTable(int32_t* setting, int32_t capacity, Entry** table)
{
    *setting = capacity;
    // The allocation reads the setting, so the setting is written first. The table comes in by
    // address because its global pointer gets its value only in this call.
    Sorting_AllocateTables();
    return *table;
}

struct PointsTable {
    typedef SortingPoint Entry;
    static Entry* Prepare(int32_t capacity) { return AllocatedTable(&settings_points, capacity, &sorting_points); }
    // The tag travels in the offset and the rank in the counter, which has 32 bits; the small
    // ranks of the cases fit.
    static Entry Make(int64_t rank, int32_t tag) { return {0, (uint32_t)tag, (uint32_t)rank}; }
    static void Insert(const Entry* entry) { Sorting_ByPoints_Insert(entry); }
    static int64_t Rank(const Entry& entry) { return entry.count; }
    static int32_t Tag(const Entry& entry) { return (int32_t)entry.offset; }
};

struct BlocksTable {
    typedef SortingBlock Entry;
    static Entry* Prepare(int32_t capacity) { return AllocatedTable(&settings_blocks, capacity, &sorting_blocks); }
    // The last field, the top count, is 1 in each entry, so that only the hits can decide the
    // order.
    static Entry Make(int64_t rank, int32_t tag) { return {0, (uint32_t)tag, 0, 0, rank, 1}; }
    static void Insert(const Entry* entry) { Sorting_ByBlocks_Insert(entry); }
    static int64_t Rank(const Entry& entry) { return entry.hits; }
    static int32_t Tag(const Entry& entry) { return (int32_t)entry.block_begin; }
};

struct FunctionsTable {
    typedef SortingFunction Entry;
    static Entry* Prepare(int32_t capacity)
    {
        return AllocatedTable(&settings_functions, capacity, &sorting_functions);
    }
    // The pointers are null, so the insertion may copy them but must not follow them.
    static Entry Make(int64_t rank, int32_t tag) { return {nullptr, tag, nullptr, 0, rank, 1}; }
    static void Insert(const Entry* entry) { Sorting_ByFunctions_Insert(entry); }
    static int64_t Rank(const Entry& entry) { return entry.hits; }
    static int32_t Tag(const Entry& entry) { return entry.function_index; }
};

struct InsertCase {
    const char* what;
    int32_t capacity;
    std::vector<int64_t> ranks;     // offered in this order; the tag of each is its position
    std::vector<int32_t> expected;  // tags of the entries in use, in table order; the rest is empty
};

// In the first case 5, 9 and 5 fill the table as tags 1, 0, 2. The 7 with tag 3 then goes in
// behind the 9 and pushes out tag 2, which leaves 1, 3, 0.
static const InsertCase INSERT_CASES[] = {
    {"the highest stay, the first of equals before the later", 3, {5, 9, 5, 7}, {1, 3, 0}},
    {"a full table drops an entry that ranks no higher than its last", 3, {9, 8, 7, 7, 6}, {0, 1, 2}},
    {"ties keep the order of insertion", 4, {5, 5, 5}, {0, 1, 2}},
    {"a higher entry pushes the last one out", 2, {3, 4, 5}, {2, 1}},
    {"rising ranks end up reversed", 4, {1, 2, 3}, {2, 1, 0}},
    {"a table of one keeps the first of the highest", 1, {4, 6, 6, 2}, {1}},
};

template <typename Table>
class SortingInsert : public testing::Test {
protected:
    // Its destructor frees the tables and its settings member puts back the sizes that Prepare
    // overwrites, even when an assertion leaves the test early.
    CTestScene scene;
};

// The test body is compiled once for each of these types. Another table joins by a struct with the
// same Entry, Prepare, Make, Insert, Rank and Tag.
typedef testing::Types<ModulesTable, PointsTable, BlocksTable, FunctionsTable> SortingTables;
TYPED_TEST_SUITE(SortingInsert, SortingTables);

TYPED_TEST(SortingInsert, KeepsTheHighestInDescendingOrderAndTiesInArrivalOrder)
{
    for (const InsertCase& c : INSERT_CASES) {
        SCOPED_TRACE(c.what);
        typename TypeParam::Entry* table = TypeParam::Prepare(c.capacity);
        ASSERT_NE(nullptr, table);
        for (size_t i = 0; i < c.ranks.size(); i++) {
            typename TypeParam::Entry entry = TypeParam::Make(c.ranks[i], (int32_t)i);
            TypeParam::Insert(&entry);
        }
        for (int32_t slot = 0; slot < c.capacity; slot++) {
            // Slots behind the expected entries must still be empty: three ranks in a table of
            // four leave slot 3 unused.
            if (slot >= (int32_t)c.expected.size()) {
                EXPECT_TRUE(Sorting_IsEmpty(table[slot])) << "slot " << slot;
                continue;
            }
            ASSERT_FALSE(Sorting_IsEmpty(table[slot])) << "slot " << slot;
            EXPECT_EQ(c.expected[slot], TypeParam::Tag(table[slot])) << "slot " << slot;
            // A tag is a position in ranks, so it also gives the rank to expect: tag 3 of the
            // first case stands for 7.
            EXPECT_EQ(c.ranks[c.expected[slot]], TypeParam::Rank(table[slot])) << "slot " << slot;
        }
        // Each case allocates at its own capacity, so the tables of this one are released first.
        Sorting_FreeTables();
    }
}

TEST(SortingModules, ListsEveryRecordWithModulesWithoutHitsLastInRecordOrder)
{
    CTestScene scene;
    scene.Add(16, "a");
    scene.Add(16, "b").Hit(3, 7);
    scene.Add(16, "c");
    scene.Add(16, "d").Hit(1, 2).Hit(2, 1);
    // Nothing is allocated or wiped beforehand, since this table is a fixed array. The check of
    // slot 4 below therefore also shows that the scan clears what earlier tests left.
    Sorting_ByModules();
    // Pairs of record index and total. Record 3 has 2 + 1 = 3 hits from two offsets; records 0 and
    // 2 have none and follow in their own order.
    const int32_t expected[][2] = {{1, 7}, {3, 3}, {0, 0}, {2, 0}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(expected[i][0], sorting_modules[i].image_ix) << i;
        EXPECT_EQ(expected[i][1], sorting_modules[i].hits) << i;
    }
    EXPECT_TRUE(Sorting_IsEmpty(sorting_modules[4]));
}

struct TableSizeCase {
    int32_t setting;
    int32_t points_num, blocks_num, functions_num;
};

TEST(SortingTables, TakeTheirSizesFromTheSettingsWithinTheirMaxima)
{
    // Each size is the setting held between 0 and the table's maximum. A setting of 1001 passes
    // whole for the points but is cut to 1000 for the other two, and -5 counts as 0, which must
    // leave null pointers.
    static const TableSizeCase cases[] = {
        {20000, 10000, 1000, 1000},
        {10000, 10000, 1000, 1000},
        {1001, 1001, 1000, 1000},
        {25, 25, 25, 25},
        {0, 0, 0, 0},
        {-5, 0, 0, 0},
    };
    CTestScene scene;
    for (const TableSizeCase& c : cases) {
        SCOPED_TRACE(c.setting);
        settings_points = settings_blocks = settings_functions = c.setting;
        Sorting_AllocateTables();
        EXPECT_EQ(c.points_num, sorting_points_num);
        EXPECT_EQ(c.blocks_num, sorting_blocks_num);
        EXPECT_EQ(c.functions_num, sorting_functions_num);
        EXPECT_EQ(c.points_num == 0, sorting_points == nullptr);
        EXPECT_EQ(c.blocks_num == 0, sorting_blocks == nullptr);
        EXPECT_EQ(c.functions_num == 0, sorting_functions == nullptr);
        // A new table has to be empty before any scan. ASSERT stops at the first bad slot instead
        // of reporting up to 10000 of them, and the scene still frees the tables.
        for (int32_t i = 0; i < sorting_points_num; i++)
            ASSERT_TRUE(Sorting_IsEmpty(sorting_points[i])) << i;
        Sorting_FreeTables();
    }
}

struct PointExpected {
    int32_t image_ix;
    uint32_t offset;
    uint32_t count;
};

// Walks the table and not the expected list, so that slots behind the expected entries are checked
// for being empty. The list must not be longer than the table, or its surplus would go unchecked.
static void ExpectPoints(const std::vector<PointExpected>& expected)
{
    for (int32_t i = 0; i < sorting_points_num; i++) {
        if (i >= (int32_t)expected.size()) {
            EXPECT_TRUE(Sorting_IsEmpty(sorting_points[i])) << i;
            continue;
        }
        EXPECT_EQ(expected[i].image_ix, sorting_points[i].image_ix) << i;
        EXPECT_EQ(expected[i].offset, sorting_points[i].offset) << i;
        EXPECT_EQ(expected[i].count, sorting_points[i].count) << i;
    }
}

TEST(SortingPoints, TiesGoByRecordIndexThenOffset)
{
    CTestScene scene;
    // Offset 50 is set before 20, so the expected order can only come from the scan and not from
    // the order of the calls. Five counters go into six slots, which leaves the last one empty.
    scene.Add(64, "a").Hit(50, 3).Hit(20, 3).Hit(60, 1);
    scene.Add(64, "b").Hit(10, 3).Hit(0, 4);
    settings_points = 6;
    Sorting_AllocateTables();
    Sorting_ByPoints();
    ExpectPoints({{1, 0, 4}, {0, 20, 3}, {0, 50, 3}, {1, 10, 3}, {0, 60, 1}});
}

// Once the table is full, a counter equal to the last entry does not displace it; a greater one
// does, and the order behind the new entry is kept.
TEST(SortingPoints, AFullTableTakesOnlyCountersAboveItsLastEntry)
{
    CTestScene scene;
    // In offset order 7 and 4 fill the two slots. The 4 at 30 is refused, the 5 at 40 replaces the
    // first 4, the 5 at 50 is refused, and the 6 at 63, the last byte of the image, replaces the
    // 5.
    scene.Add(64, "a").Hit(10, 7).Hit(20, 4).Hit(30, 4).Hit(40, 5).Hit(50, 5).Hit(63, 6);
    settings_points = 2;
    Sorting_AllocateTables();
    Sorting_ByPoints();
    ExpectPoints({{0, 10, 7}, {0, 63, 6}});
}

// A record whose counters could not be allocated has none to read, whatever its size says.
TEST(SortingScans, FindNothingInRecordsWithoutHitsOrWithoutCounters)
{
    CTestScene scene;
    scene.Add(0, "empty image");
    scene.Add(64, "no hits");
    CTestImage& no_counters = scene.Add(0x2000, "no counters");
    // Offset 0x1005 lies in the section and inside the function f, so all three scans would list
    // this hit if they read the counters.
    no_counters.AddSection(0x1000, 0x100, true).LoadMap({{0, 0, "f", "f.o", FUNCTION_TYPE__C}}).Hit(0x1005, 9);
    // Cleared only after Hit, so the total stays at 9: a scan cannot tell from the total that
    // there is nothing to read. The vector still owns the memory.
    no_counters.record->registration_array = nullptr;
    settings_points = settings_blocks = settings_functions = 3;
    Sorting_AllocateTables();
    Sorting_ByPoints();
    Sorting_ByBlocks();
    Sorting_ByFunctions();
    EXPECT_TRUE(Sorting_IsEmpty(sorting_points[0]));
    EXPECT_TRUE(Sorting_IsEmpty(sorting_blocks[0]));
    EXPECT_TRUE(Sorting_IsEmpty(sorting_functions[0]));
}

struct BlockHit {
    uint32_t offset;
    uint32_t count;
};

// block_end is the offset of the last hit itself, not one past it, so a block of one hit has the
// same value in all three offsets.
struct BlockExpected {
    int32_t image_ix;
    uint32_t block_begin, offset_top, block_end;
    int64_t hits;
    uint32_t count_top;
};

struct BlocksCase {
    const char* what;
    int32_t distance_unite;
    std::vector<BlockHit> hits;
    std::vector<BlockExpected> expected;
};

// The distance is the difference of two neighbouring hit offsets. With 2, the hits at 20, 22 and
// 23 join to 1 + 2 + 1 = 4 with the top at 22, and rank behind the single 5 at 10. With 0, even
// the neighbours 398 and 399 stay apart.
static const BlocksCase BLOCKS_CASES[] = {
    {"hits 48 apart are one block", 48, {{100, 1}, {148, 1}}, {{0, 100, 100, 148, 2, 1}}},
    {"hits 49 apart are two blocks", 48, {{100, 1}, {149, 1}}, {{0, 100, 100, 100, 1, 1}, {0, 149, 149, 149, 1, 1}}},
    {"one hit address is a block of its own", 48, {{77, 3}}, {{0, 77, 77, 77, 3, 3}}},
    {"the first of equal maxima is the top", 48, {{10, 4}, {11, 9}, {12, 9}}, {{0, 10, 11, 12, 22, 9}}},
    {"blocks rank by their sums", 2, {{0, 1}, {1, 1}, {10, 5}, {20, 1}, {22, 2}, {23, 1}},
     {{0, 10, 10, 10, 5, 5}, {0, 20, 22, 23, 4, 2}, {0, 0, 0, 1, 2, 1}}},
    {"the last hit of the image closes its block", 0, {{398, 1}, {399, 2}},
     {{0, 399, 399, 399, 2, 2}, {0, 398, 398, 398, 1, 1}}},
};

TEST(SortingBlocks, JoinHitsNoFurtherApartThanTheUnitingDistance)
{
    for (const BlocksCase& c : BLOCKS_CASES) {
        SCOPED_TRACE(c.what);
        // A scene for each case: its end frees the tables and empties the module table, so the
        // next case starts with a single record at index 0.
        CTestScene scene;
        // The last offset is 399, where the final case leaves a block open that only the end of
        // the scan can close.
        CTestImage& image = scene.Add(400, "a");
        for (const BlockHit& hit : c.hits)
            image.Hit(hit.offset, hit.count);
        settings_distance_unite = c.distance_unite;
        settings_blocks = 5;
        Sorting_AllocateTables();
        Sorting_ByBlocks();
        for (int32_t i = 0; i < sorting_blocks_num; i++) {
            const SortingBlock& block = sorting_blocks[i];
            if (i >= (int32_t)c.expected.size()) {
                EXPECT_TRUE(Sorting_IsEmpty(block)) << i;
                continue;
            }
            const BlockExpected& e = c.expected[i];
            EXPECT_EQ(e.image_ix, block.image_ix) << i;
            EXPECT_EQ(e.block_begin, block.block_begin) << i;
            EXPECT_EQ(e.offset_top, block.offset_top) << i;
            EXPECT_EQ(e.block_end, block.block_end) << i;
            EXPECT_EQ(e.hits, block.hits) << i;
            EXPECT_EQ(e.count_top, block.count_top) << i;
        }
    }
}

// The end of one record and the start of the next are one address apart in the scan order, but
// they are different modules.
TEST(SortingBlocks, NeverReachAcrossRecords)
{
    CTestScene scene;
    scene.Add(32, "a").Hit(31, 2);
    scene.Add(32, "b").Hit(0, 1);
    settings_distance_unite = 48;
    settings_blocks = 3;
    Sorting_AllocateTables();
    Sorting_ByBlocks();
    // Two separate blocks rank as 2 and 1. A joined one would show 3 hits in slot 0 and leave slot
    // 1 empty.
    EXPECT_EQ(0, sorting_blocks[0].image_ix);
    EXPECT_EQ(31u, sorting_blocks[0].block_begin);
    EXPECT_EQ(31u, sorting_blocks[0].block_end);
    EXPECT_EQ(2, sorting_blocks[0].hits);
    EXPECT_EQ(1, sorting_blocks[1].image_ix);
    EXPECT_EQ(0u, sorting_blocks[1].block_begin);
    EXPECT_EQ(1, sorting_blocks[1].hits);
    EXPECT_TRUE(Sorting_IsEmpty(sorting_blocks[2]));
}
