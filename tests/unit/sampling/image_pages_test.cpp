// The bitmap of hit pages of a module record: the runs of pages that hits touched, the clearing
// that writes only those pages, and a record without the bitmap, which counts and clears as well
// and offers every counter. The records are initialised from real image files whose headers give
// the size wanted.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>
#include <stddef.h>
#include <stdio.h>
#include <memory>
#include <string>
#include <vector>

#include "control/driver.h"
#include "control/settings.h"
#include "sampling/image.h"
#include "tests/support/qb_pe.h"
#include "tests/support/qb_run.h"
#include "tests/unit/sampling/sampling_files.h"

// No module lies this high in a program without large addresses, so the record gets no file name
// and looks for no map.
static const uint32_t PAGES_BASE = 0x90000000;
static const uint32_t PAGES_COUNTERS = 1u << IMAGE_PAGE_SHIFT;

// A record of an image whose headers say it spans `size` bytes.
static std::unique_ptr<CWatchImage> Pages_Record(uint32_t size)
{
    SamplingLog_Mark();
    NtQuery_Init();
    regdrag_process_handle = GetCurrentProcess();
    std::string image = QbRun_ReadFile(SamplingFiles_BinPath("smp_lib.dll"));
    QbPe_Put(&image, QbPe_Locate(image).optional_offset + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage),
                   size);
    char name[32];
    snprintf(name, sizeof name, "pages_%x.dll", size);
    HANDLE file = SamplingFiles_Open(SamplingFiles_WriteTemp(name, image));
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
    explicit CPagesWithout(CWatchImage* record_) : record(record_), kept(record_->hit_pages) { record->hit_pages = nullptr; }
    ~CPagesWithout() { record->hit_pages = kept; }
};

// 0x12345 bytes: 73 pages of counters, the last one partly used, the bitmap three words long.
TEST(HitPages, RunsAreTheStretchesOfHitPagesCutToTheAskedRange)
{
    const uint32_t size = 0x12345;
    const struct {
        const char* name;
        std::vector<uint32_t> hits;
        uint32_t from, limit;
        const char* runs;
    } cases[] = {
        {"no hit", {}, 0, size, ""},
        {"first byte", {0}, 0, size, "[0,400) "},
        {"last byte", {size - 1}, 0, size, "[12000,12345) "},
        {"both sides of a border", {0x3FF, 0x400}, 0, size, "[0,800) "},
        {"pages apart", {0x10, 0xC00, 0x1000, 0x13FF}, 0, size, "[0,400) [c00,1400) "},
        {"across a bitmap word", {0x7FFF, 0x8000}, 0, size, "[7c00,8400) "},
        {"a long run", {0x5000, 0x5400, 0x5800, 0x5C00, 0x6000, 0x6400, 0x6800, 0x6C00, 0x7000, 0x7400, 0x7800,
                        0x7C00, 0x8000, 0x8400, 0x8800},
         0, size, "[5000,8c00) "},
        {"cut inside pages", {0x10, 0xC00, 0x1000}, 0x200, 0xD00, "[200,400) [c00,d00) "},
        {"limit on a border", {0x400}, 0, 0x400, ""},
        {"from past every hit", {0x10, 0x400}, 0x800, size, ""},
        {"a section of the last page", {0x12344, 0x11FFF}, 0x12100, 0x12300, "[12100,12300) "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CWatchImage> record = Pages_Record(size);
        ASSERT_NE(nullptr, record->hit_pages);
        EXPECT_EQ(73u, record->hit_pages_num);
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
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> pages(record->hit_pages_num);
    for (uint32_t p = 0; p < record->hit_pages_num; p++)
        pages[p].VirtualAddress = (char*)record->registration_array + p * 4096;
    EXPECT_TRUE(QueryWorkingSetEx(GetCurrentProcess(), pages.data(), (DWORD)(pages.size() * sizeof pages[0])));
    std::vector<bool> resident;
    for (const PSAPI_WORKING_SET_EX_INFORMATION& page : pages)
        resident.push_back(page.VirtualAttributes.Valid != 0);
    return resident;
}

TEST(HitPages, ClearEmptiesTheHitPagesAndLeavesTheOthersUntouched)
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
    std::vector<bool> hit(record->hit_pages_num, false);
    for (uint32_t offset : offsets)
        hit[offset / PAGES_COUNTERS] = true;
    for (uint32_t p = 0; p < record->hit_pages_num; p++)
        EXPECT_TRUE(hit[p] || !resident[p]) << "page " << p;
    for (uint32_t offset : offsets)
        EXPECT_EQ(0u, record->registration_array[offset]) << offset;
    EXPECT_EQ(0u, record->hits_total);
    EXPECT_EQ("", Pages_Text(Pages_Runs(record.get(), 0, size)));

    record->RegisterPoint(PAGES_BASE + 0x20000);
    EXPECT_EQ(1u, record->registration_array[0x20000]);
    EXPECT_EQ("[20000,20400) ", Pages_Text(Pages_Runs(record.get(), 0, size)));
}

// The state a failed allocation of the bitmap leaves: hits are counted as ever, and clearing
// reaches every counter, even one that no hit wrote.
TEST(HitPages, WithoutTheBitmapARecordCountsAndClearsEveryCounter)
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
