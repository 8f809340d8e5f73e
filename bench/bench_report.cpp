// What a report costs for big modules with sparse hits, and what their counters take of the
// physical memory. Module records of 328 MB of image in all are initialised the way the profiler
// initialises them, from image headers written to files here, and given maps of functions over
// their code: four of 64 MB with a function every 2 KB of their 40 MB of code, and a big
// program's of 72 MB with a map of 300,000 functions over its 64 MB of code. A million hits
// spread over 4000 addresses of the four and over 10,000 functions of the big one are counted
// through the records' own counting. The report is then timed against one plain pass that reads
// every counter once, and the working set of the process is read before the records exist, after
// the hits, after the reports and after the counters are cleared.
//
// Usage: bench_report, in a folder of its own (it writes its image file and log.txt there).
// Prints "key value" lines.
#include <windows.h>
#include <psapi.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "base/log_file.h"
#include "bench/bench_out.h"
#include "results/displaying.h"
#include "results/sorting.h"
#include "sampling/reg_zira.h"

static const uint32_t BENCH_IMAGE_SPACING = 0x08000000;
static const uint32_t BENCH_CODE_START = 0x1000;
static const int BENCH_SAMPLES_NUM = 1000000;
static const int BENCH_REPEATS = 5;
static const double BENCH_MB = 1048576.0;
// Lines of log text about as long as the report's, to time the log's writing on its own.
static const char BENCH_LOG_LINE[] =
    "point 00, 00000100 times, module \"unknown\", address 00001000 - a line of about a report line's length\n";
static const int BENCH_LOG_LINES = 100;

// The kinds of module: so many records of an image file, the functions of their maps spread
// evenly over the code, and the addresses hit in them, each anywhere in the code or each in a
// function of its own.
struct BenchImage {
    const char* file;
    int records;
    uint32_t image_size;
    uint32_t code_size;
    uint32_t functions;
    int addresses;
    bool one_per_function;
};

static const BenchImage BENCH_IMAGES[] = {
    {"big.dll", 4, 64u << 20, 40u << 20, 20480, 4000, false},
    {"huge.dll", 1, 72u << 20, 64u << 20, 300000, 10000, true},
};
static const int BENCH_KINDS_NUM = sizeof BENCH_IMAGES / sizeof BENCH_IMAGES[0];
static const int BENCH_ADDRESSES_MAX = 14000;

// The headers of an image as the module record reads them: nothing but headers, since the record
// reads no more of the file.
struct BenchImageHeaders {
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS32 nt;
    IMAGE_SECTION_HEADER sections[2];
};

static void Bench_FillSection(IMAGE_SECTION_HEADER* section, const char* name, uint32_t start, uint32_t size,
                              DWORD characteristics)
{
    memcpy(section->Name, name, strlen(name));
    section->VirtualAddress = start;
    section->Misc.VirtualSize = size;
    section->Characteristics = characteristics;
}

static bool Bench_WriteImageFile(const BenchImage& image)
{
    BenchImageHeaders headers = {};
    headers.dos.e_magic = IMAGE_DOS_SIGNATURE;
    headers.dos.e_lfanew = offsetof(BenchImageHeaders, nt);
    headers.nt.Signature = IMAGE_NT_SIGNATURE;
    headers.nt.FileHeader.Machine = IMAGE_FILE_MACHINE_I386;
    headers.nt.FileHeader.NumberOfSections = 2;
    headers.nt.FileHeader.SizeOfOptionalHeader = sizeof headers.nt.OptionalHeader;
    headers.nt.FileHeader.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_DLL;
    headers.nt.OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
    headers.nt.OptionalHeader.SizeOfImage = image.image_size;
    Bench_FillSection(&headers.sections[0], ".text", BENCH_CODE_START, image.code_size,
                      IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ);
    Bench_FillSection(&headers.sections[1], ".data", BENCH_CODE_START + image.code_size,
                      image.image_size - BENCH_CODE_START - image.code_size,
                      IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE);
    FILE* file = fopen(image.file, "wb");
    bool written = file && fwrite(&headers, sizeof headers, 1, file) == 1;
    return file && fclose(file) == 0 && written;
}

// The records of one kind, placed after the ones before them.
static bool Bench_InitRecords(const BenchImage& image)
{
    HANDLE file = CreateFileA(image.file, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool allocated = true;
    for (int m = 0; m < image.records; m++) {
        CWatchImage* record = new CWatchImage();
        record->Init(false, file, BENCH_IMAGE_SPACING * (uint32_t)(regdrag_images_num + 1));
        regdrag_images[regdrag_images_num++] = record;
        allocated = allocated && record->registration_array != nullptr;
    }
    CloseHandle(file);
    return allocated;
}

static uint32_t Bench_FunctionOffset(const BenchImage& image, uint32_t k)
{
    return (uint32_t)((uint64_t)k * image.code_size / image.functions);
}

// A map as the loader leaves it: the end of every section, then the functions over the code.
static void Bench_LoadMap(CWatchImage* record, const BenchImage& image)
{
    record->map_file.Init(L"\\??\\Z:\\bench\\big.dll", record->module_name, record->sections,
                          record->sections_num);
    for (uint32_t s = 0; s < record->sections_num; s++)
        record->map_file.StoreFunction(s, record->sections[s].size, FUNCTION_TYPE__SECTION_END,
                                       "--- end of section ---", "--- invalid ---");
    char name[32];
    for (uint32_t k = 0; k < image.functions; k++) {
        uint32_t offset = Bench_FunctionOffset(image, k);
        snprintf(name, sizeof name, "Big_%08x", offset);
        record->map_file.StoreFunction(0, offset, FUNCTION_TYPE__C, name, "big.obj");
    }
    record->is_map_loaded = true;
}

static uint64_t bench_random = 0x2545F4914F6CDD1Dull;

static uint32_t Bench_Random()
{
    bench_random = bench_random * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(bench_random >> 33);
}

// A hot address and the record it lies in.
struct BenchAddress {
    CWatchImage* record;
    uint32_t address;
};

static BenchAddress bench_addresses[BENCH_ADDRESSES_MAX];
static int bench_addresses_num;

// The kind's hot addresses: anywhere in the code of its records in turn, or one in each of as
// many functions, taken every so many functions with a random start, so that no two are alike.
static void Bench_HotAddresses(const BenchImage& image, int first_record)
{
    uint32_t stride = image.functions / (uint32_t)image.addresses;
    for (int a = 0; a < image.addresses && bench_addresses_num < BENCH_ADDRESSES_MAX; a++) {
        CWatchImage* record = regdrag_images[first_record + a % image.records];
        uint32_t offset = Bench_Random() % image.code_size;
        if (image.one_per_function) {
            uint32_t k = (uint32_t)a * stride + Bench_Random() % stride;
            uint32_t begin = Bench_FunctionOffset(image, k);
            offset = begin + Bench_Random() % (Bench_FunctionOffset(image, k + 1) - begin);
        }
        bench_addresses[bench_addresses_num++] = {record, record->image_base + BENCH_CODE_START + offset};
    }
}

// The samples fall on the hot addresses at random.
static void Bench_CountHits()
{
    for (int i = 0; i < BENCH_SAMPLES_NUM; i++) {
        const BenchAddress& hot = bench_addresses[Bench_Random() % (uint32_t)bench_addresses_num];
        hot.record->RegisterPoint(hot.address);
    }
    regdrag_total_hits = regdrag_hits_inside = BENCH_SAMPLES_NUM;
    regdrag_registering_time_ms = BENCH_SAMPLES_NUM;
}

static double Bench_WorkingSetMb()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return (double)counters.WorkingSetSize / BENCH_MB;
}

static volatile uint64_t bench_sum;

static void Bench_PlainPass()
{
    uint64_t sum = 0;
    for (int m = 0; m < regdrag_images_num; m++) {
        const uint32_t* counters = regdrag_images[m]->registration_array;
        for (uint32_t i = 0; i < regdrag_images[m]->image_size; i++)
            sum += counters[i];
    }
    bench_sum = sum;
}

static void Bench_Points()
{
    Sorting_AllocateTables();
    Sorting_ByPoints();
    Sorting_FreeTables();
}

static void Bench_Blocks()
{
    Sorting_AllocateTables();
    Sorting_ByBlocks();
    Sorting_FreeTables();
}

static void Bench_Functions()
{
    Sorting_AllocateTables();
    Sorting_ByFunctions();
    Sorting_FreeTables();
}

static void Bench_Clear()
{
    for (int m = 0; m < regdrag_images_num; m++)
        regdrag_images[m]->Clear();
}

static double Bench_LogBytes()
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA("log.txt", GetFileExInfoStandard, &data))
        return 0;
    return (double)data.nFileSizeHigh * 4294967296.0 + (double)data.nFileSizeLow;
}

static void Bench_LogLines()
{
    for (int i = 0; i < BENCH_LOG_LINES; i++)
        LogFile_Print(BENCH_LOG_LINE);
}

// A step that writes to the log: its fastest run, and the bytes of log each run wrote.
static void Bench_TimeLogging(const char* time_key, const char* bytes_key, void (*step)())
{
    double before = Bench_LogBytes();
    Bench_Print(time_key, Bench_Fastest(BENCH_REPEATS, step));
    Bench_Print(bytes_key, (Bench_LogBytes() - before) / BENCH_REPEATS);
}

// The first pass maps every page of the counters for reading; the timed ones find them mapped.
static void Bench_TimeReport()
{
    Bench_PlainPass();
    Bench_Print("plain_pass_us", Bench_Fastest(BENCH_REPEATS, Bench_PlainPass));
    Bench_TimeLogging("report_us", "report_log_bytes", Displaying_Results);
    Bench_TimeLogging("log_lines_us", "log_lines_bytes", Bench_LogLines);
    Bench_Print("points_scan_us", Bench_Fastest(BENCH_REPEATS, Bench_Points));
    Bench_Print("blocks_scan_us", Bench_Fastest(BENCH_REPEATS, Bench_Blocks));
    Bench_Print("functions_scan_us", Bench_Fastest(BENCH_REPEATS, Bench_Functions));
}

static double Bench_ImageMb()
{
    double bytes = 0;
    for (int m = 0; m < regdrag_images_num; m++)
        bytes += regdrag_images[m]->image_size;
    return bytes / BENCH_MB;
}

int main()
{
    LogFile_Open();
    for (const BenchImage& image : BENCH_IMAGES) {
        if (!Bench_WriteImageFile(image)) {
            Bench_Print("image_file_not_written", 1);
            return 1;
        }
    }
    double base_mb = Bench_WorkingSetMb();
    for (const BenchImage& image : BENCH_IMAGES) {
        if (!Bench_InitRecords(image)) {
            Bench_Print("counters_not_allocated", 1);
            return 1;
        }
    }
    double allocated_mb = Bench_WorkingSetMb() - base_mb;
    for (int k = 0, first = 0; k < BENCH_KINDS_NUM; first += BENCH_IMAGES[k].records, k++) {
        for (int m = first; m < first + BENCH_IMAGES[k].records; m++)
            Bench_LoadMap(regdrag_images[m], BENCH_IMAGES[k]);
        Bench_HotAddresses(BENCH_IMAGES[k], first);
    }
    // The maps' memory is left out: only what the counters add is theirs.
    double maps_mb = Bench_WorkingSetMb();
    Bench_CountHits();
    Bench_Print("image_mb", Bench_ImageMb());
    Bench_Print("naive_counters_mb", (double)image_memory_total / BENCH_MB);
    Bench_Print("counters_after_hits_mb", allocated_mb + Bench_WorkingSetMb() - maps_mb);
    Bench_TimeReport();
    Bench_Print("counters_after_report_mb", allocated_mb + Bench_WorkingSetMb() - maps_mb);
    Bench_Print("clear_us", Bench_Fastest(1, Bench_Clear));
    Bench_Print("counters_after_clear_mb", allocated_mb + Bench_WorkingSetMb() - maps_mb);
    return 0;
}
