// Hostile image files made from a program and a DLL of the build. A damage of a known field tells
// by itself whether the image stays a well-formed PE32 image of the i386 machine; random damage
// is judged by the format's own rules: the DOS header and its e_lfanew, the signature, the file
// header's machine, the optional header's size and magic, and a section table inside the file.
#include "tests/reliability/inputs/image_corpus.h"

#include <stddef.h>

#include "tests/reliability/inputs/rel_batch.h"
#include "tests/reliability/inputs/rel_random.h"
#include "tests/support/qb_pe.h"
#include "tests/support/qb_run.h"

enum ImageFamily {
    IMG_CUT,             // the file cut to `value` bytes
    IMG_LFANEW,          // e_lfanew set to `value`
    IMG_DOS_MAGIC,       // the "MZ" of row `value`
    IMG_SIGNATURE,       // the "PE\0\0" of row `value`
    IMG_MACHINE,         // the file header's machine
    IMG_MAGIC,           // the optional header's magic (PE32+ among them)
    IMG_OPTIONAL_SIZE,   // SizeOfOptionalHeader, which moves the section table
    IMG_SECTIONS,        // a table of `value` section headers, all in the file
    IMG_SECTIONS_FIELD,  // NumberOfSections alone, the table reaching as far as it says
    IMG_SIZE,            // SizeOfImage
    IMG_SECTION_HEADER,  // the first section's place and size of row `value`
    IMG_STAMP,           // TimeDateStamp
    IMG_RANDOM,          // random bytes of the headers changed
};

static const char* const IMAGE_FAMILY_NAMES[] = {
    "cut to", "e_lfanew", "DOS magic", "signature", "machine", "optional magic", "optional header size",
    "section table of", "NumberOfSections", "SizeOfImage", "first section", "time stamp", "random damage",
};

static const uint32_t IMAGE_OPTIONAL_FIXED = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
static const uint32_t IMAGE_NT_FIXED = offsetof(IMAGE_NT_HEADERS32, OptionalHeader);
static const uint32_t IMAGE_SECTIONS_KEPT = 256;

static const std::vector<std::string>& ImageCorpus_Seeds()
{
    static const std::vector<std::string> seeds = {QbRun_ReadFile(RelBatch_BinDir() + "\\smp_lib.dll"),
                                                   QbRun_ReadFile(RelBatch_BinDir() + "\\smp_busy.exe")};
    return seeds;
}

static const char* const IMAGE_SEED_NAMES[] = {"smp_lib.dll", "smp_busy.exe"};

// The fields the reader gives, read from their places in the headers.
static ImageHeaders ImageCorpus_Fields(const std::string& bytes)
{
    ImageHeaders h;
    uint32_t nt = QbPe_Get<uint32_t>(bytes, offsetof(IMAGE_DOS_HEADER, e_lfanew));
    uint32_t file_header = nt + 4;
    uint32_t optional = nt + IMAGE_NT_FIXED;
    h.number_of_sections = QbPe_Get<uint16_t>(bytes, file_header + offsetof(IMAGE_FILE_HEADER, NumberOfSections));
    h.time_date_stamp = QbPe_Get<uint32_t>(bytes, file_header + offsetof(IMAGE_FILE_HEADER, TimeDateStamp));
    h.image_base = QbPe_Get<uint32_t>(bytes, optional + offsetof(IMAGE_OPTIONAL_HEADER32, ImageBase));
    h.size_of_image = QbPe_Get<uint32_t>(bytes, optional + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage));
    uint32_t table =
        optional + QbPe_Get<uint16_t>(bytes, file_header + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader));
    for (uint32_t i = 0; i < h.number_of_sections && i < IMAGE_SECTIONS_KEPT; i++)
        h.sections.push_back(QbPe_Get<IMAGE_SECTION_HEADER>(bytes, table + i * sizeof(IMAGE_SECTION_HEADER)));
    return h;
}

// The format's rules, each read checked against the size of the file.
static bool ImageCorpus_WellFormed(const std::string& bytes)
{
    const uint64_t size = bytes.size();
    if (size < sizeof(IMAGE_DOS_HEADER) || QbPe_Get<uint16_t>(bytes, 0) != IMAGE_DOS_SIGNATURE)
        return false;
    int32_t lfanew = QbPe_Get<int32_t>(bytes, offsetof(IMAGE_DOS_HEADER, e_lfanew));
    if (lfanew < 0 || (uint64_t)lfanew + IMAGE_NT_FIXED > size)
        return false;
    const uint64_t nt = (uint64_t)lfanew;
    uint16_t optional_size = QbPe_Get<uint16_t>(bytes, nt + 4 + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader));
    uint16_t count = QbPe_Get<uint16_t>(bytes, nt + 4 + offsetof(IMAGE_FILE_HEADER, NumberOfSections));
    if (QbPe_Get<uint32_t>(bytes, nt) != IMAGE_NT_SIGNATURE ||
        QbPe_Get<uint16_t>(bytes, nt + 4) != IMAGE_FILE_MACHINE_I386 || optional_size < IMAGE_OPTIONAL_FIXED ||
        nt + IMAGE_NT_FIXED + IMAGE_OPTIONAL_FIXED > size)
        return false;
    return QbPe_Get<uint16_t>(bytes, nt + IMAGE_NT_FIXED) == IMAGE_NT_OPTIONAL_HDR32_MAGIC &&
           nt + IMAGE_NT_FIXED + optional_size + (uint64_t)count * sizeof(IMAGE_SECTION_HEADER) <= size;
}

static uint64_t ImageCorpus_TableEnd(const std::string& image)
{
    QbPe pe = QbPe_Locate(image);
    return pe.table_offset + (uint64_t)pe.sections_num * sizeof(IMAGE_SECTION_HEADER);
}

static void ImageCorpus_Put16(ImageCaseFile* file, uint32_t offset, uint32_t value)
{
    QbPe_Put<uint16_t>(&file->bytes, offset, (uint16_t)value);
}

static void ImageCorpus_Put32(ImageCaseFile* file, uint32_t offset, uint32_t value)
{
    QbPe_Put<uint32_t>(&file->bytes, offset, value);
}

// The first section's place and size: wrapping past 4 GB, beyond the image, empty, all of memory.
static void ImageCorpus_SectionHeader(ImageCaseFile* file, const QbPe& pe, uint32_t row)
{
    static const struct {
        uint32_t address;  // 0xFFFFFFFF: SizeOfImage
        uint32_t size;
        bool executable;
    } rows[] = {{0xFFFFF000, 0x2000, true}, {0xFFFFFFFF, 0x1000, true}, {0x1000, 0, true},
                {0x1000, 0xFFFFFFFF, true}, {0, 0x7FFFFFFF, true}, {0x80000000, 0x80000000, true},
                {0x1000, 0x1000, false}, {0, 0, true}};
    uint32_t size_of_image =
        QbPe_Get<uint32_t>(file->bytes, pe.optional_offset + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage));
    uint32_t header = pe.table_offset;
    ImageCorpus_Put32(file, header + offsetof(IMAGE_SECTION_HEADER, VirtualAddress),
                      rows[row].address == 0xFFFFFFFF ? size_of_image : rows[row].address);
    ImageCorpus_Put32(file, header + offsetof(IMAGE_SECTION_HEADER, Misc), rows[row].size);
    uint32_t characteristics = QbPe_Get<uint32_t>(file->bytes, header + offsetof(IMAGE_SECTION_HEADER, Characteristics));
    characteristics &= ~IMAGE_SCN_MEM_EXECUTE;
    characteristics |= rows[row].executable ? IMAGE_SCN_MEM_EXECUTE : 0;
    ImageCorpus_Put32(file, header + offsetof(IMAGE_SECTION_HEADER, Characteristics), characteristics);
}

static void ImageCorpus_RandomDamage(ImageCaseFile* file, int index)
{
    CRelRandom random(REL_SEED, index);
    uint64_t end = std::min<uint64_t>(ImageCorpus_TableEnd(file->bytes) + 16, file->bytes.size());
    int changes = 1 + (int)random.Below(8);
    for (int i = 0; i < changes; i++) {
        uint32_t at = random.Below((uint32_t)end);
        file->bytes[at] = (char)(random.OneIn(3) ? 0xFF * random.Below(2) : random.Below(256));
        file->description += " " + std::to_string(at);
    }
}

// Sets the damage; returns whether it leaves a readable image, or -1 to judge by the rules.
static int ImageCorpus_Damage(ImageCaseFile* file, const ImageCase& c, int index)
{
    const QbPe pe = QbPe_Locate(file->bytes);
    const uint64_t size = file->bytes.size();
    static const char* const dos_magics[] = {"ZM", "mz", "\0\0", "M\0"};
    static const char* const signatures[] = {"PE\0\1", "PX\0\0", "NE\0\0", "\0\0\0\0", "pe\0\0"};
    switch (c.family) {
    case IMG_CUT:
        file->bytes.resize(c.value);
        return c.value >= ImageCorpus_TableEnd(ImageCorpus_Seeds()[c.seed]);
    case IMG_LFANEW:
        ImageCorpus_Put32(file, offsetof(IMAGE_DOS_HEADER, e_lfanew), c.value);
        return c.value == pe.nt_offset ? 1 : -1;
    case IMG_DOS_MAGIC:
        file->bytes.replace(0, 2, dos_magics[c.value], 2);
        return 0;
    case IMG_SIGNATURE:
        file->bytes.replace(pe.nt_offset, 4, signatures[c.value], 4);
        return 0;
    case IMG_MACHINE:
        ImageCorpus_Put16(file, pe.nt_offset + 4, c.value);
        return c.value == IMAGE_FILE_MACHINE_I386;
    case IMG_MAGIC:
        ImageCorpus_Put16(file, pe.optional_offset, c.value & 0xFFFF);
        if (c.value >> 16)
            ImageCorpus_Put16(file, pe.nt_offset + 4 + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), c.value >> 16);
        return 0;
    case IMG_OPTIONAL_SIZE:
        ImageCorpus_Put16(file, pe.nt_offset + 4 + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), c.value);
        return c.value >= IMAGE_OPTIONAL_FIXED &&
               pe.optional_offset + c.value + (uint64_t)pe.sections_num * sizeof(IMAGE_SECTION_HEADER) <= size;
    case IMG_SECTIONS:
        file->bytes = QbPe_WithSections(file->bytes, c.value);
        return 1;
    case IMG_SECTIONS_FIELD:
        ImageCorpus_Put16(file, pe.nt_offset + 4 + offsetof(IMAGE_FILE_HEADER, NumberOfSections), c.value);
        return pe.table_offset + (uint64_t)c.value * sizeof(IMAGE_SECTION_HEADER) <= size;
    case IMG_SIZE:
        ImageCorpus_Put32(file, pe.optional_offset + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage), c.value);
        return 1;
    case IMG_SECTION_HEADER:
        ImageCorpus_SectionHeader(file, pe, c.value);
        return 1;
    case IMG_STAMP:
        ImageCorpus_Put32(file, pe.nt_offset + 4 + offsetof(IMAGE_FILE_HEADER, TimeDateStamp), c.value);
        return 1;
    }
    ImageCorpus_RandomDamage(file, index);
    return -1;
}

ImageCaseFile ImageCorpus_Make(const ImageCase& c, int index)
{
    ImageCaseFile file;
    file.bytes = ImageCorpus_Seeds()[c.seed];
    char value[32];
    snprintf(value, sizeof value, " %u (%08x)", c.value, c.value);
    file.description = std::string(IMAGE_SEED_NAMES[c.seed]) + ", " + IMAGE_FAMILY_NAMES[c.family] +
                       (c.family == IMG_RANDOM ? " at" : value);
    int readable = ImageCorpus_Damage(&file, c, index);
    file.readable = readable == -1 ? ImageCorpus_WellFormed(file.bytes) : readable == 1;
    if (file.readable)
        file.headers = ImageCorpus_Fields(file.bytes);
    return file;
}

// ---- which cases

struct ImageCaseList {
    std::vector<ImageCase> cases;
    int seed = 0;
    bool with_endings = true;  // cases that end the program, a child each
    void Add(int family, uint32_t value) { cases.push_back({seed, family, value}); }
};

// Every length across the headers' boundaries; the long corpora cut at every byte of them.
static void ImageCorpus_Cuts(bool is_long, ImageCaseList* list)
{
    const std::string& image = ImageCorpus_Seeds()[list->seed];
    const QbPe pe = QbPe_Locate(image);
    const uint32_t end = (uint32_t)ImageCorpus_TableEnd(image), size = (uint32_t)image.size();
    if (is_long) {
        for (uint32_t length = 0; length <= end + 64; length++)
            list->Add(IMG_CUT, length);
        for (uint32_t length = end + 65; length < size; length += 499)
            list->Add(IMG_CUT, length);
        return;
    }
    for (uint32_t length : {0u, 1u, 2u, 0x3Bu, 0x3Cu, 0x40u, pe.nt_offset, pe.nt_offset + 3, pe.nt_offset + 4,
                            pe.nt_offset + IMAGE_NT_FIXED, pe.optional_offset + IMAGE_OPTIONAL_FIXED - 1,
                            pe.optional_offset + IMAGE_OPTIONAL_FIXED, pe.table_offset, end - 1, end, end + 1,
                            size / 2, size - 1, size})
        list->Add(IMG_CUT, length);
}

static void ImageCorpus_Headers(bool is_long, ImageCaseList* list)
{
    const std::string& image = ImageCorpus_Seeds()[list->seed];
    const QbPe pe = QbPe_Locate(image);
    const uint32_t size = (uint32_t)image.size();
    for (uint32_t lfanew : {0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFCu, 0u, 2u, 0x40u, pe.nt_offset - 4, pe.nt_offset,
                            pe.nt_offset + 4, size - IMAGE_NT_FIXED, size - 4, size, size + 16, 0x7FFFFFFFu})
        list->Add(IMG_LFANEW, lfanew);
    CRelRandom random(REL_SEED, 31 + list->seed);
    for (int i = 0; is_long && i < 300; i++)
        list->Add(IMG_LFANEW, random.Below(size + 64));
    for (uint32_t row = 0; row < 4; row++)
        list->Add(IMG_DOS_MAGIC, row);
    for (uint32_t row = 0; row < 5; row++)
        list->Add(IMG_SIGNATURE, row);
    for (uint32_t machine : {0x8664u, 0u, 0x1C0u, 0x14Du, 0x14Bu, (uint32_t)IMAGE_FILE_MACHINE_I386})
        list->Add(IMG_MACHINE, machine);
    for (uint32_t magic : {0x20Bu, 0x107u, 0u, 0x10Cu, 0x20Bu | (0xF0u << 16)})
        list->Add(IMG_MAGIC, magic);
    for (uint32_t optional : {0u, IMAGE_OPTIONAL_FIXED - 1, IMAGE_OPTIONAL_FIXED, 0xE0u, 0xF0u, 0x1000u, 0xFFFFu})
        list->Add(IMG_OPTIONAL_SIZE, optional);
}

// Counts of 257 and more end the program when the table is in the file.
static void ImageCorpus_Sections(ImageCaseList* list)
{
    const QbPe pe = QbPe_Locate(ImageCorpus_Seeds()[list->seed]);
    for (uint32_t count : {0u, 1u, 255u, 256u, 257u, 65535u})
        if (count <= IMAGE_SECTIONS_KEPT || list->with_endings)
            list->Add(IMG_SECTIONS, count);
    for (uint32_t count : {0u, 1u, pe.sections_num - 1, pe.sections_num + 1, 200u, 256u, 257u, 1000u, 65535u})
        if (count <= IMAGE_SECTIONS_KEPT || list->with_endings)
            list->Add(IMG_SECTIONS_FIELD, count);
}

static void ImageCorpus_FieldCases(ImageCaseList* list)
{
    for (uint32_t size : {0u, 1u, 0xFFFu, 0x1000u, 0x10000u, 0x3FFFFFFFu, 0x40000000u, 0x7FFF0000u, 0x7FFFFFFFu,
                          0x80000000u, 0xFFFFF000u, 0xFFFFFFFFu})
        list->Add(IMG_SIZE, size);
    for (uint32_t row = 0; row < 8; row++)
        list->Add(IMG_SECTION_HEADER, row);
    for (uint32_t stamp : {0u, 0xFFFFFFFFu})
        list->Add(IMG_STAMP, stamp);
}

// The quick sample takes every family from the DLL and leaves out, for the program, the cases
// that end the program.
std::vector<ImageCase> ImageCorpus_Cases(bool is_long)
{
    ImageCaseList list;
    for (list.seed = 0; list.seed < (int)ImageCorpus_Seeds().size(); list.seed++) {
        if (ImageCorpus_Seeds()[list.seed].empty())
            continue;
        list.with_endings = is_long || list.seed == 0;
        ImageCorpus_Cuts(is_long, &list);
        ImageCorpus_Headers(is_long, &list);
        ImageCorpus_Sections(&list);
        ImageCorpus_FieldCases(&list);
        for (int i = 0; i < (is_long ? 5000 : 20); i++)
            list.Add(IMG_RANDOM, i);
    }
    return list.cases;
}
