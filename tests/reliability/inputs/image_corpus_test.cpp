// Hostile image files: for every case of the image corpus the image reader gives the headers'
// information or none, as the format says; the module record built from the file takes what it
// was given, ends the program for more than 256 sections, and never counts, clears or reports
// outside its registration array.
#include <gtest/gtest.h>

#include <windows.h>
#include <string.h>
#include <string>
#include <vector>

#include "base/log_file.h"
#include "base/target.h"
#include "platform/image_help.h"
#include "results/displaying.h"
#include "sampling/image.h"
#include "sampling/reg_zira.h"
#include "symbols/map_file.h"
#include "symbols/nt_file.h"
#include "tests/reliability/inputs/image_corpus.h"
#include "tests/reliability/inputs/rel_batch.h"
#include "tests/support/qb_probe.h"
#include "tests/support/qb_run.h"

static const char IMAGETEST_MODULE[] = "rimg";
static const int IMAGETEST_ANSWER_YES = 6;

// ---- in the child

static int imagetest_questions = 0;

static int ImageTest_Answer(const char* question)
{
    imagetest_questions++;
    return IMAGETEST_ANSWER_YES;
}

static std::string ImageTest_Hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

static HANDLE ImageTest_Open(const char* path)
{
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

// The reader on the case's file: information exactly when the format says, and then the fields
// and section headers as the headers hold them.
static std::string ImageTest_Reader(const ImageCaseFile& file)
{
    HANDLE handle = ImageTest_Open("case.img");
    ImageHelpDebugInfo* info = ImageHelp_MapDebugInformation(handle, NULL, 0);
    CloseHandle(handle);
    std::string wrong;
    if ((info != nullptr) != file.readable)
        wrong = info ? "the reader gave information for a malformed image" : "the reader gave nothing for a readable image";
    else if (info && (info->image_base != file.headers.image_base || info->size_of_image != file.headers.size_of_image ||
                      info->time_date_stamp != file.headers.time_date_stamp ||
                      info->number_of_sections != file.headers.number_of_sections ||
                      info->sections_stored != file.headers.sections.size() || info->debug_file_path[0]))
        wrong = "the reader gave other fields than the headers hold";
    else if (info && !file.headers.sections.empty() &&
             memcmp(info->sections, file.headers.sections.data(),
                    file.headers.sections.size() * sizeof(IMAGE_SECTION_HEADER)))
        wrong = "the reader gave other section headers than the table holds";
    ImageHelp_UnmapDebugInformation(info);
    return wrong;
}

// The record holds what the reader gave, at the base of the event, or nothing at all.
static std::string ImageTest_Record(const CWatchImage& record, const ImageCaseFile& file, uint32_t base)
{
    const ImageHeaders& h = file.headers;
    if (!file.readable)
        return record.image_size || record.image_end || record.sections_num || record.registration_array
                   ? "a record without information holds an image"
                   : "";
    if (record.image_base != base || record.image_size != h.size_of_image || record.image_end != base + h.size_of_image ||
        record.time_stamp != h.time_date_stamp || record.sections_num != h.number_of_sections)
        return "the record holds other fields than the headers";
    for (uint32_t i = 0; i < record.sections_num; i++) {
        const SectionInfo& s = record.sections[i];
        const IMAGE_SECTION_HEADER& header = h.sections[i];
        if (s.start != header.VirtualAddress || s.size != header.Misc.VirtualSize || s.end != s.start + s.size ||
            s.is_executable != ((header.Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0))
            return "section " + std::to_string(i) + " differs from its header";
    }
    return "";
}

// The counters the record allocated, as the memory manager has them committed.
static uint64_t ImageTest_CommittedBytes(const uint32_t* counters)
{
    MEMORY_BASIC_INFORMATION memory = {};
    if (!counters || !VirtualQuery(counters, &memory, sizeof memory) || memory.State != MEM_COMMIT)
        return 0;
    return (const char*)memory.BaseAddress + memory.RegionSize - (const char*)counters;
}

// Addresses around the image and its sections, each looked up as the sampler looks them up and
// counted where the record takes it: the counter's index must lie inside the array.
static std::string ImageTest_Count(CWatchImage* record, std::vector<uint32_t>* counted)
{
    const uint32_t base = record->image_base, end = record->image_end;
    std::vector<uint32_t> addresses = {0, 1, base - 1, base, base + 1, base + record->image_size / 2, end - 1, end,
                                       end + 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (uint32_t i = 0; i < record->sections_num; i++)
        for (uint32_t offset : {record->sections[i].start, record->sections[i].end - 1, record->sections[i].end})
            addresses.push_back(base + offset);
    const uint64_t committed = ImageTest_CommittedBytes(record->registration_array);
    for (uint32_t address : addresses) {
        if (RegZira_FindImage(address) != 0)
            continue;
        uint32_t index = address - base;
        if (index >= record->image_size)
            return "address " + ImageTest_Hex(address) + " is taken outside the image";
        if (!record->registration_array)
            continue;
        if ((uint64_t)index * 4 + 4 > committed)
            return "the counter of " + ImageTest_Hex(address) + " lies outside the allocated array";
        uint32_t before = record->registration_array[index];
        record->RegisterPoint(address);
        if (record->registration_array[index] != before + 1)
            return "the hit at " + ImageTest_Hex(address) + " was not counted at its own counter";
        counted->push_back(index);
    }
    return "";
}

static std::string ImageTest_Sections(CWatchImage* record)
{
    for (uint32_t offset : {0u, 0x10u, 0x1000u, 0x1010u, record->image_size - 1, record->image_size, 0xFFFFFFFFu}) {
        int section = -1;
        MapFileFunctionInfo* function = nullptr;
        if (record->FindSection(offset, &section) &&
            !(record->sections[section].start <= offset && offset < record->sections[section].end))
            return "offset " + ImageTest_Hex(offset) + " found in a section that does not hold it";
        if (record->FindFunction(&function, offset) && function->image_offset > offset)
            return "offset " + ImageTest_Hex(offset) + " found in a function that begins behind it";
    }
    return "";
}

// The map beside the loaded copy, with the case's time stamp and two functions in section 1.
static void ImageTest_WriteMap(const std::string& folder, uint32_t stamp)
{
    std::string map = std::string(" ") + IMAGETEST_MODULE + "\r\n\r\n Timestamp is " + ImageTest_Hex(stamp) +
                      "\r\n\r\n  Address         Publics by Value              Rva+Base       Lib:Object\r\n\r\n"
                      " 0001:00000010       _first                     00401010 f   a.obj\r\n"
                      " 0001:00000040       _second                    00401040 f   a.obj\r\n"
                      "\r\n entry point at        0001:00000010\r\n";
    QbRun_WriteFile(folder + "\\" + IMAGETEST_MODULE + ".map", map);
}

struct ImageChild {
    std::string folder;
    uint32_t base;  // of the loaded copy that names the record's file and map
};

static void ImageTest_RunCase(const ImageChild& child, const ImageCase& c, int index)
{
    ImageCaseFile file = ImageCorpus_Make(c, index);
    bool ends = file.readable && file.headers.number_of_sections > 256;
    std::string fatal = "CWatchImage::Init () :  the number of sections (" +
                        std::to_string(file.headers.number_of_sections) + ") is too high (256 is max).";
    RelBatch_Case(index, ends ? REL_ENDING_FATAL : REL_ENDING_RUN, ends ? RelBatch_FatalText(fatal) : "", file.description);
    QbRun_WriteFile("case.img", file.bytes);
    ImageTest_WriteMap(child.folder, file.headers.time_date_stamp);
    std::vector<std::string> checks = {ImageTest_Reader(file)};
    CWatchImage* record = new CWatchImage();
    HANDLE handle = ImageTest_Open("case.img");
    imagetest_questions = 0;
    if (!record->Init(false, handle, child.base) || imagetest_questions != 0)
        checks.push_back("the record asked about its map or asked to abort");
    CloseHandle(handle);
    checks.push_back(ImageTest_Record(*record, file, child.base));
    if (file.readable && !record->is_map_loaded)
        checks.push_back("the map beside the image was not loaded");
    regdrag_images[0] = record;
    regdrag_images_num = 1;
    std::vector<uint32_t> counted;
    checks.push_back(ImageTest_Count(record, &counted));
    checks.push_back(ImageTest_Sections(record));
    Displaying_Results();
    record->Clear();
    for (uint32_t i : counted)
        if (record->registration_array[i] != 0 || record->hits_total != 0)
            checks.push_back("a counter survived the clearing");
    regdrag_images_num = 0;
    delete record;
    RelBatch_FailEach(index, checks);
}

// Runs cases FIRST to END - 1 of the quick or the long corpus. The records take their file name,
// and so their map, from a copy of the DLL loaded into the child.
static void Probe_ImageCorpus(const char* argument)
{
    RelBatchRange range;
    if (!RelBatch_ChildStart(argument, &range))
        return;
    LogFile_Open();
    NtQuery_Init();
    NtFile_Init();
    regdrag_process_handle = GetCurrentProcess();
    mapfile_question_box = ImageTest_Answer;
    char folder[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, folder);
    ImageChild child = {folder, 0};
    std::string copy = child.folder + "\\" + IMAGETEST_MODULE + ".dll";
    CopyFileA((RelBatch_BinDir() + "\\smp_lib.dll").c_str(), copy.c_str(), FALSE);
    child.base = (uint32_t)(uintptr_t)LoadLibraryA(copy.c_str());
    std::vector<ImageCase> cases = ImageCorpus_Cases(range.is_long);
    for (int i = range.first; i < range.end && i < (int)cases.size(); i++)
        ImageTest_RunCase(child, cases[i], i);
    RelBatch_ChildDone();
}
static CQbProbe probe_image_corpus("image_corpus", Probe_ImageCorpus);

TEST(ImageCorpus, EveryImageGivesItsHeadersOrNothingAndItsRecordStaysInsideItsCounters)
{
    std::vector<ImageCase> cases = ImageCorpus_Cases(RelBatch_IsLong());
    ASSERT_FALSE(cases.empty()) << "the seed images of the build were not found";
    RelBatch_Check("image_corpus", (int)cases.size(), "Image cases");
}
