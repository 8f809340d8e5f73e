// The bitmap of hit lines of a module record: the runs of counter lines that hits touched, the
// clearing that writes only those lines (and so no page without one), and a record without the
// bitmap, which counts and clears as well and offers every counter. The records are initialised from real image files whose headers give
// the size wanted.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>
#include <stddef.h>
#include <stdio.h>
#include <memory>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/target.h"
#include "sampling/image.h"
#include "tests/support/qb_pe.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_files.h"

// No module lies this high in a program without large addresses, so the record gets no file name
// and looks for no map.
static const uint32_t PAGES_BASE = 0x90000000;
// The image bytes whose counters fill a 4 KB page.
static const uint32_t PAGES_COUNTERS = 4096 / sizeof(uint32_t);

// A record of an image whose headers say it spans `size` bytes.
static std::unique_ptr<CWatchImage> Pages_Record(uint32_t size)
{
    QbLog_Mark();
    NtQuery_Init();
    regdrag_process_handle = GetCurrentProcess();
    std::string image = QbRun_ReadFile(QbFiles_BinPath("smp_lib.dll"));
    QbPe_Put(&image, QbPe_Locate(image).optional_offset + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage),
                   size);
    char name[32];
    snprintf(name, sizeof name, "pages_%x.dll", size);
    HANDLE file = QbFiles_Open(QbFiles_WriteTemp(name, image));
    std::unique_ptr<CWatchImage> record(new CWatchImage());
    record->Init(false, file, PAGES_BASE);
    CloseHandle(file);
    return record;
}

static std::vector<ImageRun> Pages_Runs(const CWatchImage* record, uint32_t from, uint32_t limit)
{
    std::vector<ImageRun> runs;
    ImageRun run = {from, from};
    while (record->NextHitRun(run.end, limit, &run))
        runs.push_back(run);
    return runs;
}

static std::string Pages_Text(const std::vector<ImageRun>& runs)
{
    std::string text;
    for (const ImageRun& run : runs) {
        char one[32];
        snprintf(one, sizeof one, "[%x,%x) ", run.begin, run.end);
        text += one;
    }
    return text;
}

// Takes the bitmap away for the life of the object, as if it could not be had, and gives it back.
class CPagesWithout {
public:
    CWatchImage* record;
    uint32_t* kept;
    explicit CPagesWithout(CWatchImage* record_) : record(record_), kept(record_->hit_lines) { record->hit_lines = nullptr; }
    ~CPagesWithout() { record->hit_lines = kept; }
};

// 0x12345 bytes: 0x1235 lines of counters, the last one partly used, the bitmap 146 words long.
TEST(HitLines, RunsAreTheStretchesOfHitLinesCutToTheAskedRange)
{
    const uint32_t size = 0x12345;
    const struct {
        const char* name;
        std::vector<uint32_t> hits;
        uint32_t from, limit;
        const char* runs;
    } cases[] = {
        {"no hit", {}, 0, size, ""},
        {"first byte", {0}, 0, size, "[0,10) "},
        {"last byte", {size - 1}, 0, size, "[12340,12345) "},
        {"both sides of a border", {0xF, 0x10}, 0, size, "[0,20) "},
        {"lines apart", {0x1, 0x30, 0x40, 0x4F}, 0, size, "[0,10) [30,50) "},
        {"across a bitmap word", {0x1FF, 0x200}, 0, size, "[1f0,210) "},
        {"a long run", {0x500, 0x510, 0x520, 0x530, 0x540, 0x550, 0x560, 0x570, 0x580, 0x590, 0x5A0, 0x5B0, 0x5C0,
                        0x5D0, 0x5E0, 0x5F0, 0x600, 0x610, 0x620, 0x630, 0x640, 0x650, 0x660, 0x670, 0x680, 0x690,
                        0x6A0, 0x6B0, 0x6C0, 0x6D0, 0x6E0, 0x6F0, 0x700, 0x710},
         0, size, "[500,720) "},
        {"cut inside lines", {0x1, 0x30, 0x40}, 0x8, 0x34, "[8,10) [30,34) "},
        {"limit on a border", {0x10}, 0, 0x10, ""},
        {"from past every hit", {0x1, 0x10}, 0x20, size, ""},
        {"a section of the last line", {0x12344, 0x12330}, 0x12342, 0x12344, "[12342,12344) "},
        {"far apart, many words between", {0x10, 0x11FF0}, 0, size, "[10,20) [11ff0,12000) "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CWatchImage> record = Pages_Record(size);
        ASSERT_NE(nullptr, record->hit_lines);
        EXPECT_EQ(0x1235u, record->hit_lines_num);
        for (uint32_t offset : c.hits)
            record->RegisterPoint(PAGES_BASE + offset);
        EXPECT_EQ(c.runs, Pages_Text(Pages_Runs(record.get(), c.from, c.limit)));
        CPagesWithout without(record.get());
        char whole[32];
        snprintf(whole, sizeof whole, "[%x,%x) ", c.from, c.limit);
        EXPECT_EQ(whole, Pages_Text(Pages_Runs(record.get(), c.from, c.limit)));
    }
}

// Whether each page of the counters is in the working set: a page never written nor read is not.
static std::vector<bool> Pages_Resident(const CWatchImage* record)
{
    const uint32_t pages_num = (record->image_size + PAGES_COUNTERS - 1) / PAGES_COUNTERS;
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> pages(pages_num);
    for (uint32_t p = 0; p < pages_num; p++)
        pages[p].VirtualAddress = (char*)record->registration_array + p * 4096;
    EXPECT_TRUE(QueryWorkingSetEx(GetCurrentProcess(), pages.data(), (DWORD)(pages.size() * sizeof pages[0])));
    std::vector<bool> resident;
    for (const PSAPI_WORKING_SET_EX_INFORMATION& page : pages)
        resident.push_back(page.VirtualAttributes.Valid != 0);
    return resident;
}

TEST(HitLines, ClearEmptiesTheHitLinesAndLeavesThePagesWithoutOneUntouched)
{
    const uint32_t size = 0x40000;
    std::unique_ptr<CWatchImage> record = Pages_Record(size);
    const uint32_t offsets[] = {0, 0x3FF, 0x400, 0x12345, size - 1};
    for (uint32_t offset : offsets)
        record->RegisterPoint(PAGES_BASE + offset);
    record->RegisterPoint(PAGES_BASE + 0x12345);
    record->Clear();

    // Before any counter is read: reading would bring the page in.
    std::vector<bool> resident = Pages_Resident(record.get());
    std::vector<bool> hit(resident.size(), false);
    for (uint32_t offset : offsets)
        hit[offset / PAGES_COUNTERS] = true;
    for (uint32_t p = 0; p < resident.size(); p++)
        EXPECT_TRUE(hit[p] || !resident[p]) << "page " << p;
    for (uint32_t offset : offsets)
        EXPECT_EQ(0u, record->registration_array[offset]) << offset;
    EXPECT_EQ(0u, record->hits_total);
    EXPECT_EQ("", Pages_Text(Pages_Runs(record.get(), 0, size)));

    record->RegisterPoint(PAGES_BASE + 0x20000);
    EXPECT_EQ(1u, record->registration_array[0x20000]);
    EXPECT_EQ("[20000,20010) ", Pages_Text(Pages_Runs(record.get(), 0, size)));
}

// The state a failed allocation of the bitmap leaves: hits are counted as ever, and clearing
// reaches every counter, even one that no hit wrote.
TEST(HitLines, WithoutTheBitmapARecordCountsAndClearsEveryCounter)
{
    const uint32_t size = 0x8000;
    std::unique_ptr<CWatchImage> record = Pages_Record(size);
    CPagesWithout without(record.get());
    record->RegisterPoint(PAGES_BASE + 0x10);
    record->RegisterPoint(PAGES_BASE + 0x10);
    record->RegisterPoint(PAGES_BASE + size - 1);
    EXPECT_EQ(2u, record->registration_array[0x10]);
    EXPECT_EQ(1u, record->registration_array[size - 1]);
    EXPECT_EQ(3u, record->hits_total);
    record->registration_array[0x4000] = 7;
    record->Clear();
    const uint32_t offsets[] = {0x10, 0x4000, size - 1};
    for (uint32_t offset : offsets)
        EXPECT_EQ(0u, record->registration_array[offset]) << offset;
    EXPECT_EQ(0u, record->hits_total);
}
