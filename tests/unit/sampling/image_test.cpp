// Module records built from modules really loaded into the test program: their log lines, their
// sections and counters, the map beside the image, and the fatal ends of broken records.
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <memory>
#include <string>

#include "base/log_file.h"
#include "base/settings.h"
#include "base/target.h"
#include "sampling/image.h"
#include "symbols/nt_file.h"
#include "tests/support/qb_pe.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_files.h"
#include "tests/support/qb_text.h"
#include "tests/support/qb_settings.h"

// Builds CWatchImage records from real DLL files and load addresses and checks what they hold,
// count, name and log. Image_Prepare comes before Image_Record in the fixture's tests, because
// Init works with the looked-up system functions, the process handle and the two map switches set
// here. Log checks take QbLog_Mark before the step and QbLog_Since after it, so earlier output
// does not count. Cases that end the program or ask the user run through the "image_init" probe.
// The tests on exports and debug information use InitRecord instead, which makes its own
// preparations.
static void Image_Prepare(bool read_maps)
{
    static bool looked_up = false;
    if (!looked_up) {
        NtQuery_Init();
        NtFile_Init();
    }
    looked_up = true;
    regdrag_process_handle = GetCurrentProcess();
    settings_read_map_main_exe = read_maps;
    settings_read_map_loaded_dlls = read_maps;
}

// All three values are passed whatever the format asks for; printf functions ignore surplus
// arguments, so a format with one placeholder works too.
static std::string Format(const char* format, uint32_t a, uint32_t b, uint32_t c)
{
    char text[256];
    snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// A record of a loaded module, initialised from a handle of its file and its base.
static std::unique_ptr<CWatchImage> Image_Record(const std::string& path, uint32_t base, bool is_main_exe, bool* result = nullptr)
{
    std::unique_ptr<CWatchImage> record(new CWatchImage());
    HANDLE file = QbFiles_Open(path);
    // Init gets the handle even when the file could not be opened, since one test wants just that
    // case.
    bool initialised = record->Init(is_main_exe, file, base);
    // The file is closed as soon as Init returns, so all later checks on the record run without
    // the handle.
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (result)
        *result = initialised;
    return record;
}

static const QbModule& Image_Module()
{
    // The copy is loaded at the first call and then shared, so its base stays the same for all
    // tests that use it. Tests that put a file beside the DLL load a copy of their own.
    static const QbModule module = QbFiles_LoadCopy("smp_lib.dll", "smp_rec.dll");
    return module;
}

// Every test leaves the settings as it found them.
class WatchImage : public testing::Test {
protected:
    // googletest builds the fixture anew for each test, so this member exists before Image_Prepare
    // changes the switches and goes away after the test body.
    CQbSettings settings;
};

TEST_F(WatchImage, InitOfALoadedDllLogsItsFileAndImageAndTakesItsSections)
{
    Image_Prepare(false);
    const QbModule& dll = Image_Module();
    // The headers read next lie in the loaded module, so going on without it would be pointless.
    ASSERT_TRUE(dll.module);
    const IMAGE_NT_HEADERS32* headers = dll.headers();
    // The memory total is shared by all records of the program, so only its growth can be checked,
    // not its value.
    const int32_t memory_before = image_memory_total;
    size_t mark = QbLog_Mark();
    std::unique_ptr<CWatchImage> record = Image_Record(dll.path, dll.base(), false);
    std::string log = QbLog_Since(mark);

    size_t line_end = log.find("\r\n");
    ASSERT_NE(std::string::npos, line_end);
    EXPECT_EQ(0u, log.find("dll filename is \""));
    // Only the end of the path is compared, without regard to case, because the folder of the copy
    // is not fixed.
    EXPECT_TRUE(QbText_EndsWithNoCase(log.substr(0, line_end), "\\smp_rec.dll\"")) << log;
    EXPECT_EQ(Format("Image base %08x, size %08x, time stamp %08x\r\n", dll.base(), headers->OptionalHeader.SizeOfImage,
                     headers->FileHeader.TimeDateStamp),
              log.substr(line_end + 2));

    EXPECT_TRUE(record->has_file_name);
    EXPECT_FALSE(record->is_main_exe);
    // Each wide character is narrowed to a char, which is enough here because the compared end of
    // the path is plain ASCII.
    EXPECT_TRUE(QbText_EndsWithNoCase(std::string(record->FileName(), record->FileName() + wcslen(record->FileName())).c_str(),
                         "\\smp_rec.dll"));
    EXPECT_EQ(dll.base() + headers->OptionalHeader.SizeOfImage, record->image_end);
    // Every byte of the image has a 32-bit counter: an image of 0x5000 bytes takes 0x14000 bytes
    // of counters.
    EXPECT_EQ(headers->OptionalHeader.SizeOfImage * 4, record->registration_array_size);
    EXPECT_EQ(memory_before + (int32_t)record->registration_array_size, image_memory_total);
    // The loop below indexes the header's section table with the record's count, so the two must
    // agree first.
    ASSERT_EQ(headers->FileHeader.NumberOfSections, record->sections_num);
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(headers);
    for (uint32_t i = 0; i < record->sections_num; i++) {
        EXPECT_EQ(sections[i].VirtualAddress, record->sections[i].start);
        // The size is the section's size in memory, not in the file, and it is not rounded up to a
        // page: a section at 0x1000 with size 0x234 ends at 0x1234.
        EXPECT_EQ(sections[i].Misc.VirtualSize, record->sections[i].size);
        EXPECT_EQ(sections[i].VirtualAddress + sections[i].Misc.VirtualSize, record->sections[i].end);
        EXPECT_EQ((sections[i].Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0, record->sections[i].is_executable);
    }
    EXPECT_TRUE(record->sections[0].is_executable);
    // With the map switches off the record gets no module name either, although its file name is
    // known.
    EXPECT_EQ("", std::string(record->module_name));
    EXPECT_FALSE(record->is_map_loaded);
}

TEST_F(WatchImage, ContainsItsBaseButNotItsEnd)
{
    Image_Prepare(false);
    std::unique_ptr<CWatchImage> record = Image_Record(Image_Module().path, Image_Module().base(), false);
    // The range is half open. With base 0x10000000 and size 0x5000, address 0x10004FFF is inside
    // and 0x10005000 is not.
    EXPECT_TRUE(record->IsInside(record->image_base));
    EXPECT_TRUE(record->IsInside(record->image_end - 1));
    EXPECT_FALSE(record->IsInside(record->image_end));
    EXPECT_FALSE(record->IsInside(record->image_base - 1));
}

TEST_F(WatchImage, CounterStopsAtItsLimitWithOneMessageWhileTheTotalGoesOn)
{
    Image_Prepare(false);
    std::unique_ptr<CWatchImage> record = Image_Record(Image_Module().path, Image_Module().base(), false);
    const uint32_t address = record->image_base + 0x1010;
    // Two below the limit: the first two hits bring the counter to 0xFFFFFFFF, and the last two
    // must leave it there while the total still reaches 4.
    record->registration_array[0x1010] = 0xFFFFFFFD;
    size_t mark = QbLog_Mark();
    for (int i = 0; i < 4; i++)
        record->RegisterPoint(address);
    EXPECT_EQ(0xFFFFFFFFu, record->registration_array[0x1010]);
    EXPECT_EQ(4u, record->hits_total);
    EXPECT_EQ("--- Counter limit is hit in  ---\r\n", QbLog_Since(mark));
    // A weighted hit that would pass the limit stops at it too, rather than wrapping round.
    record->registration_array[0x1020] = 0xFFFFFF00;
    mark = QbLog_Mark();
    // Added plainly, 0xFFFFFF00 + 0x7FFFFFFF would wrap to 0x7FFFFEFF, a plausible but far too
    // small count.
    record->RegisterPoint(record->image_base + 0x1020, 0x7FFFFFFF);
    EXPECT_EQ(0xFFFFFFFFu, record->registration_array[0x1020]);
    // The total takes the full weight even though the counter could not. The unsigned 4u keeps the
    // sum 0x80000003 from overflowing a signed int.
    EXPECT_EQ(4u + 0x7FFFFFFF, record->hits_total);
    // The message comes again, since this is a different counter reaching its limit.
    EXPECT_EQ("--- Counter limit is hit in  ---\r\n", QbLog_Since(mark));
}

// A module too large for per-byte counters (here above the 1 GB whose counters 32 bits can size)
// says so and counts its hits in its total only; the memory total takes nothing for it.
TEST_F(WatchImage, AModuleTooLargeForCountersCountsItsHitsInItsTotal)
{
    Image_Prepare(false);
    std::string image = QbRun_ReadFile(QbFiles_BinPath("smp_lib.dll"));
    // Only the size in the header changes, not the file's length. At four bytes a counter,
    // 0x40000000 bytes would need 0x100000000 bytes, which is zero in 32 bits.
    QbPe_Put<uint32_t>(&image, QbPe_Locate(image).optional_offset + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage),
                       0x40000000);
    const uint32_t memory = image_memory_total;
    size_t mark = QbLog_Mark();
    std::unique_ptr<CWatchImage> record =
        Image_Record(QbFiles_WriteTemp("smp_huge.dll", image), 0x20000000, false);
    // The base is just a number handed to Init and the file is not loaded there, so no file name
    // is expected. The time stamp comes from the record itself, so this comparison fixes its
    // format and place in the line, not its value.
    EXPECT_EQ("dll filename is not given\r\n"
              "----- No per-byte counters for an image of 40000000 bytes: only its hits in all are counted. -----\r\n"
              "Image base 20000000, size 40000000, time stamp " +
                  Format("%08x", record->time_stamp, 0, 0) + "\r\n",
              QbLog_Since(mark));
    EXPECT_EQ(nullptr, record->registration_array);
    EXPECT_EQ(0u, record->registration_array_size);
    EXPECT_EQ(memory, image_memory_total);
    for (int i = 0; i < 3; i++)
        record->RegisterPoint(0x20001000 + i);
    EXPECT_EQ(3u, record->hits_total);
    // Clear has to cope with the null counter array and still reset the total.
    record->Clear();
    EXPECT_EQ(0u, record->hits_total);
}

TEST_F(WatchImage, ClearZeroesTheCountersButNotTheMemoryTotal)
{
    Image_Prepare(false);
    std::unique_ptr<CWatchImage> record = Image_Record(Image_Module().path, Image_Module().base(), false);
    // The first and the last counter are included, so a clearing that stops short at either end is
    // noticed.
    const uint32_t offsets[] = {0, 0x1234, record->image_size - 1};
    for (uint32_t offset : offsets)
        record->RegisterPoint(record->image_base + offset);
    // Taken after Init has added this record's counters. Clear keeps the array allocated, so the
    // total must stay as it is.
    const uint32_t memory = image_memory_total;
    record->Clear();
    for (uint32_t offset : offsets)
        EXPECT_EQ(0u, record->registration_array[offset]);
    EXPECT_EQ(0u, record->hits_total);
    EXPECT_EQ(memory, image_memory_total);
}

TEST_F(WatchImage, MemoryTotalLineGivesBytesInHexAndWholeMegabytes)
{
    // Megabytes are rounded down: 26214400 / 1048576 is exactly 25, while 1048575 gives 0. The
    // last total has its top bit set and must come out as 4095, not as a negative number.
    const struct {
        uint32_t total;
        const char* line;
    } cases[] = {
        {26214400, "Total memory allocated for registering :  01900000 bytes (25 MB)\r\n\r\n"},
        {1048575, "Total memory allocated for registering :  000fffff bytes (0 MB)\r\n\r\n"},
        {1048576, "Total memory allocated for registering :  00100000 bytes (1 MB)\r\n\r\n"},
        {0xFFFFF938, "Total memory allocated for registering :  fffff938 bytes (4095 MB)\r\n\r\n"},
    };
    // The cases overwrite the program-wide total, so it is put back for the records that are still
    // to add to it.
    const uint32_t kept = image_memory_total;
    for (const auto& c : cases) {
        image_memory_total = c.total;
        size_t mark = QbLog_Mark();
        Image_PrintMemoryTotal();
        EXPECT_EQ(c.line, QbLog_Since(mark));
    }
    image_memory_total = kept;
}

// A file that is no image, and no file at all: the record keeps its name but contains nothing.
TEST_F(WatchImage, WithoutDebugInformationHoldsNoAddressAndReadsNoMap)
{
    // Reading maps is switched on, so a missing map here is the result of the missing image
    // information and not of the switch.
    Image_Prepare(true);
    const std::string text_file = QbFiles_WriteTemp("not_an_image.txt", "plain text, not an image\r\n");
    const std::string paths[] = {text_file, ""};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        size_t mark = QbLog_Mark();
        // The base belongs to a DLL that is really loaded, which is why the record has a file name
        // although the handle gives no image.
        std::unique_ptr<CWatchImage> record = Image_Record(path, Image_Module().base(), false);
        std::string log = QbLog_Since(mark);
        EXPECT_NE(std::string::npos, log.find("\r\n----- Can't get \"image debug information\" -----\r\n"
                                              "Image base 00000000, size 00000000, time stamp 00000000\r\n"))
            << log;
        EXPECT_TRUE(record->has_file_name);
        // Base and size are both zero, so the range is empty and not even address 0 is in it.
        EXPECT_FALSE(record->IsInside(0));
        EXPECT_FALSE(record->IsInside(Image_Module().base()));
        EXPECT_EQ(nullptr, record->registration_array);
        EXPECT_EQ(0u, record->sections_num);
        EXPECT_EQ(0, record->map_file.map_path[0]);
        EXPECT_FALSE(record->is_map_loaded);
        EXPECT_EQ("", std::string(record->module_name));
    }
}

TEST_F(WatchImage, WithoutAFileNameHasAnEmptyNameAndLooksForNoMap)
{
    Image_Prepare(true);
    // Memory from VirtualAlloc belongs to no mapped file, so a base inside it has no file name,
    // while the handle passed along is that of a proper DLL.
    void* private_memory = VirtualAlloc(NULL, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    size_t mark = QbLog_Mark();
    bool initialised = false;
    std::unique_ptr<CWatchImage> record =
        Image_Record(Image_Module().path, (uint32_t)(uintptr_t)private_memory, true, &initialised);
    std::string log = QbLog_Since(mark);
    EXPECT_EQ(0u, log.find("exe filename is not given\r\nImage base ")) << log;
    // A missing file name is no failure: Init still answers true.
    EXPECT_TRUE(initialised);
    EXPECT_FALSE(record->has_file_name);
    EXPECT_EQ(0, record->file_name_info.length);
    // FileName must give an empty string here, not a null pointer, since a wstring is built from
    // it.
    EXPECT_EQ(L"", std::wstring(record->FileName()));
    EXPECT_EQ(0, record->map_file.map_path[0]);
    EXPECT_FALSE(record->is_map_loaded);
    // The image lies where the event said it was loaded.
    EXPECT_EQ((uint32_t)(uintptr_t)private_memory, record->image_base);
    VirtualFree(private_memory, 0, MEM_RELEASE);
}

TEST_F(WatchImage, AcceptsExactly256Sections)
{
    Image_Prepare(false);
    const std::string image = QbRun_ReadFile(QbFiles_BinPath("smp_lib.dll"));
    const std::string path = QbFiles_WriteTemp("s256.dll", QbPe_WithSections(image, 256));
    std::unique_ptr<CWatchImage> record = Image_Record(path, 0x20000000, false);
    // The limit itself is accepted; one section more ends the program, as the probe case "257
    // sections" shows.
    ASSERT_EQ(256u, record->sections_num);
    EXPECT_EQ(0x1000u, record->sections[255].size);
    EXPECT_EQ(record->sections[255].start + 0x1000, record->sections[255].end);
    // The last two sections differ in this flag, so a last entry that was skipped or copied from
    // its neighbour would be seen.
    EXPECT_TRUE(record->sections[255].is_executable);
    EXPECT_FALSE(record->sections[254].is_executable);
}

TEST_F(WatchImage, FindsNoFunctionWithoutALoadedMap)
{
    Image_Prepare(false);
    std::unique_ptr<CWatchImage> record = Image_Record(Image_Module().path, Image_Module().base(), false);
    MapFileFunctionInfo* info = nullptr;
    // The offset does lie in a section, as FindSection shows below; it is the function names that
    // are missing.
    EXPECT_FALSE(record->FindFunction(&info, record->sections[0].start + 0x10));
    int section = -1;
    EXPECT_TRUE(record->FindSection(record->sections[0].start, &section));
    EXPECT_EQ(0, section);
    // Sections are looked up by offset from the image base, and image_size is the first offset
    // past the image.
    EXPECT_FALSE(record->FindSection(record->image_size, &section));
}

TEST_F(WatchImage, ExceptionNamesTheModuleAtTheAddress)
{
    Image_Prepare(false);
    std::unique_ptr<CWatchImage> record = Image_Record(Image_Module().path, Image_Module().base(), false);
    void* private_memory = VirtualAlloc(NULL, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);

    size_t mark = QbLog_Mark();
    // The name is that of the module at the address passed in, not the record's own: the same
    // record answers differently for the private memory below.
    record->Exception(Image_Module().base() + 0x1000);
    std::string log = QbLog_Since(mark);
    EXPECT_EQ(0u, log.find("module name is \"")) << log;
    EXPECT_TRUE(QbText_EndsWithNoCase(log, "\\smp_rec.dll\"\r\n\r\n")) << log;

    mark = QbLog_Mark();
    record->Exception((uint32_t)(uintptr_t)private_memory);
    EXPECT_EQ("----- CWatchImage::Exception () :  Can't get \"image debug information\" for getting \"module name\" -----\r\n",
              QbLog_Since(mark));
    VirtualFree(private_memory, 0, MEM_RELEASE);
}

// A map beside the image in the linker's layout: the record takes its module name from the file
// name and the loader stores the map's functions.
TEST_F(WatchImage, ReadsTheMapBesideTheImage)
{
    Image_Prepare(true);
    // This test needs its own copy, because the map is found by the DLL's folder and name and
    // would otherwise lie beside the shared module.
    QbModule dll = QbFiles_LoadCopy("smp_lib.dll", "smp_map.dll");
    ASSERT_TRUE(dll.module);
    char map[1024];
    // Time stamp and addresses are taken from the loaded DLL, since its base is not fixed. With
    // base 0x10000000 the first function's Rva+Base is 10001010, which puts section 1 at offset
    // 0x1000.
    snprintf(map, sizeof map,
             " smp_map\r\n\r\n Timestamp is %08lx (made for the test)\r\n\r\n"
             "  Address         Publics by Value              Rva+Base       Lib:Object\r\n\r\n"
             " 0001:00000010       _SmpLib_Work               %08x f   smp_lib.o\r\n"
             " 0001:00000040       _SmpLib_Other              %08x f   smp_lib.o\r\n"
             "\r\n entry point at        0001:00000000\r\n",
             dll.headers()->FileHeader.TimeDateStamp, dll.base() + 0x1010, dll.base() + 0x1040);
    // The map has to be there before the record is built, because Init is what looks for it.
    QbRun_WriteFile(dll.dir + "\\smp_map.map", map);

    bool initialised = false;
    std::unique_ptr<CWatchImage> record = Image_Record(dll.path, dll.base(), false, &initialised);
    EXPECT_TRUE(initialised);
    EXPECT_EQ("smp_map", std::string(record->module_name));
    EXPECT_EQ("smp_map", std::string(record->map_file.module_name));
    ASSERT_TRUE(record->is_map_loaded);
    MapFileFunctionInfo* info = nullptr;
    // Offset 0x12 is between the starts 0x10 and 0x40, so it belongs to the first function, and
    // the entry found gives the function's start, not the offset asked for.
    ASSERT_TRUE(record->FindFunction(&info, record->sections[0].start + 0x12));
    EXPECT_EQ(record->sections[0].start + 0x10, info->image_offset);
    // The map's "_SmpLib_Work" is stored without its leading underscore, and the entry refers to a
    // text pool that PoolText reads.
    EXPECT_STREQ("SmpLib_Work", record->map_file.PoolText(info->function_name));
}

// ---- the ends of the program, each in a probe of its own

static void Probe_ImageInit(const char* argument)
{
    // The probe repeats the work of Image_Prepare and opens the log itself, because it does not
    // run inside the fixture.
    LogFile_Open();
    NtQuery_Init();
    NtFile_Init();
    regdrag_process_handle = GetCurrentProcess();
    settings_read_map_main_exe = 1;
    settings_read_map_loaded_dlls = 1;
    std::string image = QbRun_ReadFile(QbFiles_BinPath("smp_lib.dll"));
    CWatchImage record;
    if (strcmp(argument, "257 sections") == 0) {
        HANDLE file = QbFiles_Open(QbFiles_WriteTemp("s257.dll", QbPe_WithSections(image, 257)));
        // Nothing is printed after this call, since Init is expected to end the program with a
        // message box.
        record.Init(false, file, 0x20000000);
    } else if (strcmp(argument, "map missing") == 0) {
        QbModule dll = QbFiles_LoadCopy("smp_lib.dll", "smp_nomap.dll");
        HANDLE file = QbFiles_Open(dll.path);
        // The answer of Init goes to standard output, where the calling test compares it as "Init
        // 0" or "Init 1".
        printf("Init %d\n", record.Init(false, file, dll.base()));
    } else if (strcmp(argument, "function without place") == 0) {
        // The null pointer trips the assertion in FindFunction, so an empty record that never saw
        // Init is enough.
        record.FindFunction(nullptr, 0);
    }
}
// This object ties the name "image_init" to the function when the program starts; the tests refer
// to the probe only by that name.
static CQbProbe probe_image_init("image_init", Probe_ImageInit);

TEST_F(WatchImage, EndsTheProgramOnBrokenRecords)
{
    const struct {
        const char* argument;
        const char* box;
    } cases[] = {
        {"257 sections", "\nError: CWatchImage::Init () :  the number of sections (257) is too high (256 is max)."},
        {"function without place", "\nError: Assertion failed: !! map_file_function_info, file image, line 301"},
    };
    // Every case gets its own run, because each one ends its program.
    for (const auto& c : cases)
        QbProbe_ExpectFatal("image_init", c.argument, c.box);
}

// The answer No to the map question is the user's wish to stop the run: the record says so.
TEST_F(WatchImage, InitAnswersFalseWhenTheUserAbortsAtTheMapQuestion)
{
    const struct {
        const char* answer;
        const char* std_out;
    } cases[] = {{"No", "Init 0\r\n"}, {"Yes", "Init 1\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        QbProbeResult result = QbProbe_Run("image_init", "map missing", {c.answer});
        EXPECT_EQ(0u, result.exit_code);
        ASSERT_EQ(1u, result.boxes.size());
        EXPECT_NE(std::string::npos, result.boxes[0].text.find("Skip not found .map file ?"));
        EXPECT_EQ(c.std_out, result.std_out);
    }
}

// ---- names from the export table, for a module whose map is not read

static uint32_t ExportedRva(HMODULE module, const char* name)
{
    // A module handle is its load address, so the difference is the offset in the image:
    // 0x10001020 in a module at 0x10000000 gives 0x1020.
    return (uint32_t)((uintptr_t)GetProcAddress(module, name) - (uintptr_t)module);
}

// Prepares and builds a record in one step for tests without the fixture. The three switches hold
// only while this function runs, so a returned record is examined under the caller's settings.
static std::unique_ptr<CWatchImage> InitRecord(const QbModule& dll, bool names_without_maps, bool read_maps,
                                               bool debug_info = false)
{
    NtQuery_Init();
    NtFile_Init();
    regdrag_process_handle = GetCurrentProcess();
    // Must be constructed before the assignments below, so that it keeps the values from before
    // them and not the changed ones.
    CQbSettings settings;
    settings_read_map_loaded_dlls = read_maps;
    settings_names_without_maps = names_without_maps;
    settings_debug_info = debug_info;
    std::unique_ptr<CWatchImage> record(new CWatchImage());
    HANDLE file = QbFiles_Open(dll.path);
    record->Init(false, file, dll.base());
    CloseHandle(file);
    return record;
}

// With the switch a module without a map takes its name from its file and its functions from its
// exports, whose hits count for the nearest export before them; without it, it has neither.
TEST(ImageExports, ARecordWithoutAMapTakesTheExportedNamesWhenAsked)
{
    QbModule dll = QbFiles_LoadCopy("smp_exports.dll", "smp_named.dll");
    // The offset is asked of the loaded DLL, so the test does not depend on where the linker
    // placed the function.
    const uint32_t second = ExportedRva(dll.module, "SmpExports_Second");
    size_t mark = QbLog_Mark();
    std::unique_ptr<CWatchImage> named = InitRecord(dll, true, false);
    EXPECT_NE(std::string::npos,
              QbLog_Since(mark).find("----- Names of 2 exported functions read from the image. -----\r\n"));
    EXPECT_STREQ("smp_named", named->module_name);
    EXPECT_TRUE(named->HasFunctions());
    EXPECT_FALSE(named->is_map_loaded);
    MapFileFunctionInfo* info = nullptr;
    // An offset 0x10 past the export still finds it, and the entry's image_offset is the export's
    // own start.
    ASSERT_TRUE(named->FindFunction(&info, second + 0x10));
    EXPECT_STREQ("SmpExports_Second", named->map_file.PoolText(info->function_name));
    // Exports come with no object file, so a fixed text stands in its place.
    EXPECT_STREQ("<exports>", named->map_file.PoolText(info->obj_name));
    EXPECT_EQ(second, info->image_offset);
    EXPECT_EQ(FUNCTION_TYPE__OTHER, info->function_type);

    // A second record of the same loaded DLL, so the switch is the only difference between the
    // two.
    std::unique_ptr<CWatchImage> plain = InitRecord(dll, false, false);
    EXPECT_STREQ("", plain->module_name);
    EXPECT_FALSE(plain->HasFunctions());
    EXPECT_FALSE(plain->FindFunction(&info, second + 0x10));
}

// A frame past an export's start is named with its distance from the export, since the code there
// need not be the export's; at the export's own start by its name alone.
TEST(ImageExports, AFramePastAnExportIsNamedWithItsDistanceFromIt)
{
    QbModule dll = QbFiles_LoadCopy("smp_exports.dll", "smp_offsets.dll");
    const uint32_t second = ExportedRva(dll.module, "SmpExports_Second");
    std::unique_ptr<CWatchImage> record = InitRecord(dll, true, false);
    const struct {
        uint32_t offset;
        const char* name;
    } cases[] = {{second, "SmpExports_Second"}, {second + 0x1c, "SmpExports_Second+0x1c"}, {second + 1, "SmpExports_Second+0x1"}};
    for (const auto& frame : cases) {
        MapFileFunctionInfo* info = nullptr;
        ASSERT_TRUE(record->FindFunction(&info, frame.offset));
        EXPECT_TRUE(record->IsExport(info));
        char name[64];
        record->FrameName(info, frame.offset, name, sizeof name);
        EXPECT_STREQ(frame.name, name);
    }
}

// A map that breaks after some of its functions were stored leaves none of them beside the exports.
TEST(ImageExports, AMapThatFailedLeavesNothingAmongTheExportedNames)
{
    QbModule dll = QbFiles_LoadCopy("smp_exports.dll", "smp_halfmap.dll");
    IMAGE_NT_HEADERS32 nt = *dll.headers();
    char stamp[16];
    snprintf(stamp, sizeof stamp, "%08x", (unsigned)nt.FileHeader.TimeDateStamp);
    // The time stamp matches the image, so the map is not turned down for its age, and the text
    // ends right after its first function, without the entry point line that the complete map
    // above has.
    QbRun_WriteFile(dll.dir + "\\smp_halfmap.map",
                    std::string(" smp_halfmap\r\n\r\n Timestamp is ") + stamp + " (a date)\r\n\r\n"
                        "  Address         Publics by Value              Rva+Base       Lib:Object\r\n\r\n"
                        " 0001:00000000       _stale_from_the_map        10001000 f   stale.obj\r\n");
    MapFileQuestionBox kept_box = mapfile_question_box;
    // The question box is replaced only while the record is built, so that no real box waits for
    // an answer during the test.
    mapfile_question_box = [](const char*) { return 6; };
    std::unique_ptr<CWatchImage> record = InitRecord(dll, true, true);
    mapfile_question_box = kept_box;
    // The exports are taken although reading maps was on and a map was found.
    EXPECT_TRUE(record->is_exports_loaded);
    // The name is searched for without its leading underscore, the form in which the loader stores
    // it.
    for (const MapFileSectionList& list : record->map_file.lists)
        for (int32_t i = 0; i < list.infos_num; i++)
            EXPECT_STRNE("stale_from_the_map", record->map_file.PoolText(list.map_file_function_infos[i].function_name));
}

// ---- names from debug information, for a module whose map is not read

static int image_questions = 0;

// With debug_info a DLL with its PDB beside it and no map asks no question and takes its
// functions from the PDB; dbghelp lets go of it at its unload and takes it again when it is loaded
// again. Without the switch the PDB is not looked at.
TEST(ImageDebugInfo, ARecordWithItsPdbAndNoMapIsNamedFromThePdbWithoutAQuestion)
{
    QbModule dll = QbFiles_LoadCopy("pdb_lib.dll", "pdb_named.dll");
    // The PDB keeps its name although the DLL was renamed: an image carries the name of its PDB
    // inside it.
    ASSERT_TRUE(CopyFileA(QbFiles_BinPath("pdb_lib.pdb").c_str(), (dll.dir + "\\pdb_lib.pdb").c_str(), FALSE));
    const uint32_t spin = ExportedRva(dll.module, "pdb_lib_spin");
    MapFileQuestionBox kept_box = mapfile_question_box;
    image_questions = 0;
    // The counter is a file-level variable because a lambda without captures cannot reach a local
    // one.
    mapfile_question_box = [](const char*) { return (image_questions++, 6); };
    size_t mark = QbLog_Mark();
    // Names from exports are switched off here, so any function found must come from the debug
    // information.
    std::unique_ptr<CWatchImage> named = InitRecord(dll, false, true, true);
    std::string log = QbLog_Since(mark);
    EXPECT_EQ(0, image_questions);
    EXPECT_NE(std::string::npos, log.find(" functions read from the debug information \"")) << log;
    EXPECT_NE(std::string::npos, log.find("\\pdb_lib.pdb\". -----\r\n")) << log;
    EXPECT_STREQ("pdb_named", named->module_name);
    EXPECT_TRUE(named->is_debug_names_loaded);
    EXPECT_TRUE(named->is_debug_loaded);
    MapFileFunctionInfo* info = nullptr;
    ASSERT_TRUE(named->FindFunction(&info, spin));
    EXPECT_STREQ("pdb_lib_spin", named->map_file.PoolText(info->function_name));
    EXPECT_STREQ(DEBUGNAMES_OBJECT, named->map_file.PoolText(info->obj_name));
    EXPECT_EQ(spin, info->image_offset);
    // Unloading affects the record's is_debug_loaded, and the reload below has to set it again.
    named->UnloadDebugInformation();
    EXPECT_FALSE(named->is_debug_loaded);
    // InitRecord has closed its handle by now, so the reload needs a newly opened one.
    HANDLE file = QbFiles_Open(dll.path);
    named->ReloadDebugInformation(file);
    CloseHandle(file);
    EXPECT_TRUE(named->is_debug_loaded) << "loaded again, the DLL has its lines again";

    // Counted from zero again, so the single question below belongs to the second record alone.
    image_questions = 0;
    std::unique_ptr<CWatchImage> plain = InitRecord(dll, false, true, false);
    EXPECT_EQ(1, image_questions) << "without the switch the missing map is asked about";
    EXPECT_FALSE(plain->HasFunctions());
    // Put back only now, since both records are built with the replaced box.
    mapfile_question_box = kept_box;
}
