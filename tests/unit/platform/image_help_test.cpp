// The image headers read from real images of the tree, and from copies of them broken in the ways
// a file can be broken; and the name of the file mapped at an address of a process.
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "platform/image_help.h"
#include "tests/support/qb_pe.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_files.h"
#include "tests/support/qb_text.h"

// Checks ImageHelp against sources that do not depend on it: the headers as Windows mapped them,
// temporary copies edited byte by byte, and addresses inside this very process. ReadHeaders fills
// a record the caller owns, while the other tests get their record from
// ImageHelp_MapDebugInformation and hand it to ImageHelp_UnmapDebugInformation. Wherever a file is
// read, its handle is closed before the record is looked at, so a record has to stand without its
// file. The broken copies all start from smp_lib.dll, whose offsets are located once, before
// anything is spoiled.
static std::string OwnPath()
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, MAX_PATH);
    return path;
}

static bool ReadHeaders(const std::string& path, ImageHelpDebugInfo* info)
{
    HANDLE file = QbFiles_Open(path);
    bool read = ImageHelp_ReadHeaders(file, info);
    CloseHandle(file);
    return read;
}

// A module handle is the address the image is mapped at, and e_lfanew is the distance from there
// to the NT headers.
static const IMAGE_NT_HEADERS32* LoadedHeaders(HMODULE module)
{
    const char* base = reinterpret_cast<const char*>(module);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

// The loader mapped the same images: its copy of the headers and its section layout are the
// measure of what the file reader must find.
TEST(ImageHelp, ReadsRealImagesAsTheLoaderMappedThem)
{
    const std::string images[] = {OwnPath(), QbFiles_BinPath("smp_lib.dll"), QbFiles_BinPath("smp_plug.dll")};
    for (const std::string& path : images) {
        SCOPED_TRACE(path);
        HMODULE module = path == OwnPath() ? GetModuleHandleA(NULL) : LoadLibraryA(path.c_str());
        ASSERT_TRUE(module);
        const IMAGE_NT_HEADERS32* loaded = LoadedHeaders(module);
        // The record holds at least 256 section headers of 40 bytes, over 10 KB; static keeps it
        // off the stack, and each pass fills it anew.
        static ImageHelpDebugInfo info;
        ASSERT_TRUE(ReadHeaders(path, &info));
        EXPECT_EQ(loaded->OptionalHeader.SizeOfImage, info.size_of_image);
        EXPECT_EQ(loaded->FileHeader.TimeDateStamp, info.time_date_stamp);
        // Stops the test on a wrong count, since the loop below could otherwise run past the end
        // of the loader's section table.
        ASSERT_EQ(loaded->FileHeader.NumberOfSections, info.number_of_sections);
        EXPECT_EQ(info.number_of_sections, info.sections_stored);
        const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(loaded);
        for (uint32_t i = 0; i < info.sections_stored; i++) {
            EXPECT_EQ(0, memcmp(&sections[i], &info.sections[i], sizeof sections[i])) << "section " << i;
        }
        // Six bytes take in the terminating zero, so a longer name that merely begins with .text
        // does not match.
        EXPECT_EQ(0, memcmp(".text", info.sections[0].Name, 6));
        EXPECT_TRUE(info.sections[0].Characteristics & IMAGE_SCN_MEM_EXECUTE);
        // Image bases are multiples of 64 KB. The value is not compared with the mapped header,
        // where Windows may have put the address it moved the image to.
        EXPECT_EQ(0u, info.image_base & 0xFFFF);
        EXPECT_EQ(0, info.debug_file_path[0]);
    }
}

TEST(ImageHelp, GivesTheBaseOfAProgramAsItsLinkerSetIt)
{
    ImageHelpDebugInfo* info = NULL;
    HANDLE file = QbFiles_Open(QbFiles_BinPath("smp_busy.exe"));
    // A base of 0 leaves the one from the header in place; the file is only read here, so no
    // relocation can change it.
    info = ImageHelp_MapDebugInformation(file, NULL, 0);
    CloseHandle(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(0x00400000u, info->image_base);
    ImageHelp_UnmapDebugInformation(info);
}

TEST(ImageHelp, ReportsTheBaseItIsGivenAsTheImageBase)
{
    HANDLE file = QbFiles_Open(QbFiles_BinPath("smp_lib.dll"));
    ImageHelpDebugInfo* info = ImageHelp_MapDebugInformation(file, NULL, 0x12340000);
    CloseHandle(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(0x12340000u, info->image_base);
    ImageHelp_UnmapDebugInformation(info);
}

// The offsets in pe are those of the untouched image; they hold because every case edits a fresh
// copy.
struct BrokenCase {
    const char* name;
    void (*spoil)(std::string* image, const QbPe& pe);
};

static void Spoil_Empty(std::string* image, const QbPe&) { image->clear(); }
static void Spoil_DosHeaderOnly(std::string* image, const QbPe&) { image->resize(sizeof(IMAGE_DOS_HEADER)); }
// Leaves the 4-byte signature and 6 of the 20 bytes of the file header.
static void Spoil_CutInFileHeader(std::string* image, const QbPe& pe) { image->resize(pe.nt_offset + 10); }
static void Spoil_CutInOptionalHeader(std::string* image, const QbPe& pe) { image->resize(pe.optional_offset + 40); }
// A section header takes 40 bytes, so the first one stays whole and the second is cut after 20.
static void Spoil_CutInSectionTable(std::string* image, const QbPe& pe) { image->resize(pe.table_offset + 60); }
static void Spoil_NoMz(std::string* image, const QbPe&) { (*image)[1] = 'X'; }
static void Spoil_NewHeaderPastTheEnd(std::string* image, const QbPe&)
{
    QbPe_Put<int32_t>(image, offsetof(IMAGE_DOS_HEADER, e_lfanew), (int32_t)image->size() + 16);
}
static void Spoil_NewHeaderAtTheLastBytes(std::string* image, const QbPe&)
{
    // The offset itself lies inside the file, but the 8 bytes left cannot hold the 24 of the
    // signature and file header. Comparing the offset with the file size alone would let it
    // through.
    QbPe_Put<int32_t>(image, offsetof(IMAGE_DOS_HEADER, e_lfanew), (int32_t)image->size() - 8);
}
static void Spoil_NewHeaderNegative(std::string* image, const QbPe&)
{
    // e_lfanew is signed: this value is -2147483632, and read as unsigned it lies beyond 2 GB.
    QbPe_Put<int32_t>(image, offsetof(IMAGE_DOS_HEADER, e_lfanew), (int32_t)0x80000010);
}
static void Spoil_Signature(std::string* image, const QbPe& pe) { (*image)[pe.nt_offset + 1] = 'X'; }
static void Spoil_Machine(std::string* image, const QbPe& pe)
{
    QbPe_Put<uint16_t>(image, pe.nt_offset + 4, IMAGE_FILE_MACHINE_AMD64);
}
static void Spoil_Pe32Plus(std::string* image, const QbPe& pe)
{
    // The magic is the first field of the optional header. The machine stays as it was, so this
    // case does not lean on the machine check.
    QbPe_Put<uint16_t>(image, pe.optional_offset, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
}
static void Spoil_OptionalHeaderTooShort(std::string* image, const QbPe& pe)
{
    // 0x20 bytes end just after ImageBase (offset 28, 4 bytes) and before SizeOfImage at offset
    // 56, which the reader has to report.
    QbPe_Put<uint16_t>(image, pe.nt_offset + 4 + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), 0x20);
}
static void Spoil_MoreSectionsThanTheFileHolds(std::string* image, const QbPe& pe)
{
    // 65535 headers would take 2,621,400 bytes. The refusal must come from this count and not from
    // the 256 entries kept, which need only 10,240 bytes.
    QbPe_Put<uint16_t>(image, pe.nt_offset + 4 + offsetof(IMAGE_FILE_HEADER, NumberOfSections), 0xFFFF);
}

// Its address also serves as the mark by which the test knows the one case that must read.
static void Spoil_Nothing(std::string*, const QbPe&) {}

// The first case is the untouched copy, which must read.
static const BrokenCase BROKEN_CASES[] = {
    {"untouched", Spoil_Nothing},
    {"empty file", Spoil_Empty},
    {"DOS header only", Spoil_DosHeaderOnly},
    {"cut in the file header", Spoil_CutInFileHeader},
    {"cut in the optional header", Spoil_CutInOptionalHeader},
    {"cut in the section table", Spoil_CutInSectionTable},
    {"no MZ", Spoil_NoMz},
    {"e_lfanew past the end", Spoil_NewHeaderPastTheEnd},
    {"e_lfanew at the last bytes", Spoil_NewHeaderAtTheLastBytes},
    {"e_lfanew negative", Spoil_NewHeaderNegative},
    {"wrong signature", Spoil_Signature},
    {"x64 machine", Spoil_Machine},
    {"PE32+ optional header", Spoil_Pe32Plus},
    {"optional header too short", Spoil_OptionalHeaderTooShort},
    {"more sections than the file holds", Spoil_MoreSectionsThanTheFileHolds},
};

TEST(ImageHelp, GivesNothingForAFileThatIsNotAWellFormedPe32Image)
{
    const std::string image = QbRun_ReadFile(QbFiles_BinPath("smp_lib.dll"));
    const QbPe pe = QbPe_Locate(image);
    for (const BrokenCase& c : BROKEN_CASES) {
        SCOPED_TRACE(c.name);
        std::string broken = image;
        c.spoil(&broken, pe);
        HANDLE file = QbFiles_Open(QbFiles_WriteTemp("broken.dll", broken));
        // Without this check a copy that failed to open would also give no record, and a broken
        // case would pass for the wrong reason.
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        ImageHelpDebugInfo* info = ImageHelp_MapDebugInformation(file, NULL, 0);
        CloseHandle(file);
        EXPECT_EQ(c.spoil == Spoil_Nothing, info != nullptr);
        ImageHelp_UnmapDebugInformation(info);
    }
}

TEST(ImageHelp, KeepsAtMost256SectionsAndTellsHowManyTheHeaderHas)
{
    const std::string image = QbRun_ReadFile(QbFiles_BinPath("smp_lib.dll"));
    const uint32_t own = QbPe_Locate(image).sections_num;
    // The last count that fits and the first that does not: with 257 the header's number is still
    // reported, but 256 are stored.
    const uint32_t counts[] = {256, 257};
    for (uint32_t count : counts) {
        SCOPED_TRACE(count);
        static ImageHelpDebugInfo info;
        ASSERT_TRUE(ReadHeaders(QbFiles_WriteTemp("many.dll", QbPe_WithSections(image, count)), &info));
        EXPECT_EQ(count, info.number_of_sections);
        EXPECT_EQ(256u, info.sections_stored);
        EXPECT_EQ(0, memcmp(".text", info.sections[0].Name, 6));
        EXPECT_EQ(0x1000u, info.sections[255].Misc.VirtualSize);
        // The added sections start at index own and lie 0x1000 apart: with 5 of its own, section
        // 255 is 250 * 0x1000 = 0xFA000 above section 5.
        EXPECT_EQ(info.sections[own].VirtualAddress + (255 - own) * 0x1000, info.sections[255].VirtualAddress);
        EXPECT_EQ(0, memcmp(".s255", info.sections[255].Name, 6));
    }
}

TEST(ImageHelp, NamesTheFileMappedAtAnAddressOfAProcess)
{
    HMODULE lib = LoadLibraryA(QbFiles_BinPath("smp_lib.dll").c_str());
    ASSERT_TRUE(lib);
    // Committed memory with no file behind it: the address is valid, yet there is no name to give.
    void* private_memory = VirtualAlloc(NULL, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    struct {
        uint32_t address;
        const char* file;  // the tail of the path, or nullptr for no information
    } cases[] = {
        {(uint32_t)(uintptr_t)&OwnPath, "\\test_platform.exe"},
        {(uint32_t)(uintptr_t)lib, "\\smp_lib.dll"},
        {(uint32_t)(uintptr_t)GetProcAddress(lib, "SmpLib_Work"), "\\smp_lib.dll"},
        {(uint32_t)(uintptr_t)private_memory, nullptr},
        {0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Without a file, the last argument is an address to look up in the process and not a base
        // to report.
        ImageHelpDebugInfo* info = ImageHelp_MapDebugInformation(NULL, GetCurrentProcess(), c.address);
        if (!c.file) {
            EXPECT_EQ(nullptr, info);
            continue;
        }
        ASSERT_TRUE(info);
        EXPECT_TRUE(QbText_EndsWithNoCase(info->debug_file_path, c.file)) << info->debug_file_path;
        ImageHelp_UnmapDebugInformation(info);
    }
    // Released only after the loop, so that nothing else can be mapped at the address while it is
    // being asked for.
    VirtualFree(private_memory, 0, MEM_RELEASE);
}
