// What a report costs for big modules with sparse hits, and what their counters take of the
// physical memory. Module records of 256 MB of image in all are initialised the way the profiler
// initialises them, from image headers written to a file here, and given maps of functions over
// their code; a million hits spread over a few thousand addresses are counted through the records'
// own counting. The report is then timed against one plain pass that reads every counter once,
// and the working set of the process is read before the records exist, after the hits, after the
// reports and after the counters are cleared.
//
// Usage: bench_report, in a folder of its own (it writes its image file and log.txt there).
// Prints "key value" lines.
#include <windows.h>
#include <psapi.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "bench/bench_out.h"
#include "control/log_file.h"
#include "control/reg_zira_loop.h"
#include "results/displaying.h"
#include "results/sorting.h"
#include "sampling/reg_zira.h"

static const int BENCH_IMAGES_NUM = 4;
static const uint32_t BENCH_IMAGE_SIZE = 64u << 20;
static const uint32_t BENCH_IMAGE_SPACING = 0x08000000;
static const uint32_t BENCH_CODE_START = 0x1000;
static const uint32_t BENCH_CODE_SIZE = 40u << 20;
static const uint32_t BENCH_FUNCTION_BYTES = 2048;
static const int BENCH_ADDRESSES_NUM = 4000;
static const int BENCH_SAMPLES_NUM = 1000000;
static const int BENCH_REPEATS = 5;
static const double BENCH_MB = 1048576.0;
// Lines of log text about as long as the report's, to time the log's writing on its own.
static const char BENCH_LOG_LINE[] =
    "point 00, 00000100 times, module \"unknown\", address 00001000 - a line of about a report line's length\n";
static const int BENCH_LOG_LINES = 100;
static const char BENCH_IMAGE_FILE[] = "big.dll";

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

static bool Bench_WriteImageFile()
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
    headers.nt.OptionalHeader.SizeOfImage = BENCH_IMAGE_SIZE;
    Bench_FillSection(&headers.sections[0], ".text", BENCH_CODE_START, BENCH_CODE_SIZE,
                      IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ);
    Bench_FillSection(&headers.sections[1], ".data", BENCH_CODE_START + BENCH_CODE_SIZE,
                      BENCH_IMAGE_SIZE - BENCH_CODE_START - BENCH_CODE_SIZE,
                      IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE);
    FILE* file = fopen(BENCH_IMAGE_FILE, "wb");
    bool written = file && fwrite(&headers, sizeof headers, 1, file) == 1;
    return file && fclose(file) == 0 && written;
}

static bool Bench_InitRecords()
{
    HANDLE file = CreateFileA(BENCH_IMAGE_FILE, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool allocated = true;
    for (int m = 0; m < BENCH_IMAGES_NUM; m++) {
        CWatchImage* record = new CWatchImage();
        record->Init(false, file, BENCH_IMAGE_SPACING * (uint32_t)(m + 1));
        regdrag_images[regdrag_images_num++] = record;
        allocated = allocated && record->registration_array != nullptr;
    }
    CloseHandle(file);
    return allocated;
}

// A map as the loader leaves it: the end of every section, then a function every few kilobytes of
// code.
static void Bench_LoadMap(CWatchImage* record)
{
    record->map_file.Init(L"\\??\\Z:\\bench\\big.dll", record->module_name, record->sections,
                          record->sections_num);
    for (uint32_t s = 0; s < record->sections_num; s++)
        record->map_file.StoreFunction(s, record->sections[s].size, FUNCTION_TYPE__SECTION_END,
                                       "--- end of section ---", "--- invalid ---");
    char name[32];
    for (uint32_t offset = 0; offset < BENCH_CODE_SIZE; offset += BENCH_FUNCTION_BYTES) {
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

// The hot addresses lie anywhere in the code of every record; the samples fall on them at random.
static void Bench_CountHits()
{
    static uint32_t addresses[BENCH_ADDRESSES_NUM];
    for (int a = 0; a < BENCH_ADDRESSES_NUM; a++)
        addresses[a] = BENCH_CODE_START + Bench_Random() % BENCH_CODE_SIZE;
    for (int i = 0; i < BENCH_SAMPLES_NUM; i++) {
        int a = (int)(Bench_Random() % BENCH_ADDRESSES_NUM);
        CWatchImage* record = regdrag_images[a % BENCH_IMAGES_NUM];
        record->RegisterPoint(record->image_base + addresses[a]);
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

int main()
{
    LogFile_Open();
    if (!Bench_WriteImageFile()) {
        Bench_Print("image_file_not_written", 1);
        return 1;
    }
    double base_mb = Bench_WorkingSetMb();
    if (!Bench_InitRecords()) {
        Bench_Print("counters_not_allocated", 1);
        return 1;
    }
    double allocated_mb = Bench_WorkingSetMb() - base_mb;
    for (int m = 0; m < regdrag_images_num; m++)
        Bench_LoadMap(regdrag_images[m]);
    // The maps' memory is left out: only what the counters add is theirs.
    double maps_mb = Bench_WorkingSetMb();
    Bench_CountHits();
    Bench_Print("image_mb", (double)BENCH_IMAGES_NUM * BENCH_IMAGE_SIZE / BENCH_MB);
    Bench_Print("naive_counters_mb", (double)image_memory_total / BENCH_MB);
    Bench_Print("counters_after_hits_mb", allocated_mb + Bench_WorkingSetMb() - maps_mb);
    Bench_TimeReport();
    Bench_Print("counters_after_report_mb", allocated_mb + Bench_WorkingSetMb() - maps_mb);
    Bench_Print("clear_us", Bench_Fastest(1, Bench_Clear));
    Bench_Print("counters_after_clear_mb", allocated_mb + Bench_WorkingSetMb() - maps_mb);
    return 0;
}
