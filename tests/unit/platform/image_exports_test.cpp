// The export table read from real DLLs of the tree and of the system, and from copies of a DLL
// whose table is broken in the ways a file can be broken.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>
#include <string>
#include <vector>

#include "platform/image_exports.h"
#include "platform/image_help.h"
#include "tests/support/qb_pe.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_files.h"

// Tests the export reader in two ways: against what the Windows loader reports for the same DLL,
// and against copies of a DLL patched on disk. ReadExports is the common path: it opens a file,
// runs the reader and copies the result into a list of these pairs, which the tests compare. For
// the damaged copies, CopyOfExports first finds where the directory lies in the file's bytes, then
// one case at a time overwrites a field there and the bytes go through a temporary file back into
// ReadExports.
struct NamedRva {
    std::string name;
    uint32_t rva;
};

static std::vector<NamedRva> ReadExports(const std::string& path)
{
    HANDLE file = QbFiles_Open(path);
    ImageExports* exports = ImageExports_Read(file);
    CloseHandle(file);
    std::vector<NamedRva> read;
    // A null result gives an empty list, so the tests can't tell a refused table from one without
    // functions. The names are copied into strings because the list outlives the table freed
    // below.
    for (int32_t i = 0; exports && i < exports->count; i++)
        read.push_back({exports->entries[i].name, exports->entries[i].rva});
    ImageExports_Free(exports);
    return read;
}

static uint32_t LoadedRva(HMODULE module, const char* name)
{
    // The loader's address less the module's base is the RVA. This holds only for names the module
    // implements itself: a forwarded name resolves to an address in another module.
    return (uint32_t)((uintptr_t)GetProcAddress(module, name) - (uintptr_t)module);
}

// The functions only, by address: the exported variable and the forwarded export are passed over.
TEST(ImageExports, ReadsTheNamedFunctionsOfADllByAddress)
{
    const std::string path = QbFiles_BinPath("smp_exports.dll");
    HMODULE module = LoadLibraryA(path.c_str());
    ASSERT_TRUE(module);
    std::vector<NamedRva> read = ReadExports(path);
    ASSERT_EQ(2u, read.size());
    EXPECT_EQ("SmpExports_First", read[0].name);
    EXPECT_EQ(LoadedRva(module, "SmpExports_First"), read[0].rva);
    EXPECT_EQ("SmpExports_Second", read[1].name);
    EXPECT_EQ(LoadedRva(module, "SmpExports_Second"), read[1].rva);
    // Both names do resolve, so their absence from the list above comes from the reader's choice
    // and not from a DLL lacking them.
    EXPECT_TRUE(GetProcAddress(module, "SmpExports_Data"));
    EXPECT_TRUE(GetProcAddress(module, "SmpExports_Forward"));
}

// The system's kernel32 forwards many of its exports: none of those, and the others in order.
TEST(ImageExports, ReadsASystemDllWithoutItsForwardedExports)
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string path = std::string(system) + "\\kernel32.dll";
    HMODULE module = GetModuleHandleA("kernel32.dll");
    std::vector<NamedRva> read = ReadExports(path);
    ASSERT_GT(read.size(), 100u);
    // A loaded module starts with its DOS header, and e_lfanew is the offset from there to the NT
    // headers.
    const IMAGE_NT_HEADERS32* nt = (const IMAGE_NT_HEADERS32*)((const char*)module + ((const IMAGE_DOS_HEADER*)module)->e_lfanew);
    const IMAGE_DATA_DIRECTORY table = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    for (size_t i = 0; i < read.size(); i++) {
        SCOPED_TRACE(read[i].name);
        // A forwarded export is recognised by its RVA: it lies within the export directory's own
        // range, where the forwarder text is, instead of in code.
        EXPECT_FALSE(read[i].rva >= table.VirtualAddress && read[i].rva < table.VirtualAddress + table.Size);
        if (i > 0) {
            // Equal neighbours are allowed, since several names may share one address.
            EXPECT_LE(read[i - 1].rva, read[i].rva);
        }
    }
    EXPECT_EQ(LoadedRva(module, read[0].name.c_str()), read[0].rva);
}

// Where the directory of a copy of smp_exports.dll lies, and its fields by their offsets.
struct ExportsCopy {
    std::string bytes;
    size_t directory = 0;  // file offset of the export directory
    size_t data_directory = 0;  // file offset of the optional header's export entry
};

static ExportsCopy CopyOfExports()
{
    ExportsCopy copy;
    copy.bytes = QbRun_ReadFile(QbFiles_BinPath("smp_exports.dll"));
    QbPe pe = QbPe_Locate(copy.bytes);
    // The export entry is the first in DataDirectory, so the array's offset is also the entry's:
    // the RVA comes first, the size 4 bytes later.
    copy.data_directory = pe.optional_offset + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    uint32_t rva = QbPe_Get<uint32_t>(copy.bytes, copy.data_directory);
    for (uint32_t i = 0; i < pe.sections_num; i++) {
        IMAGE_SECTION_HEADER section = QbPe_Get<IMAGE_SECTION_HEADER>(copy.bytes, pe.table_offset + i * sizeof section);
        // Turns the RVA into a file offset. With a section at RVA 0x2000 stored at 0x800, RVA
        // 0x2140 gives 0x800 + 0x140 = 0x940. If no section's stored bytes hold the RVA, directory
        // stays 0.
        if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData)
            copy.directory = section.PointerToRawData + (rva - section.VirtualAddress);
    }
    return copy;
}

static void PutField(ExportsCopy* copy, size_t field, uint32_t value)
{
    QbPe_Put<uint32_t>(&copy->bytes, copy->directory + field, value);
}

static uint32_t GetField(const ExportsCopy& copy, size_t field)
{
    return QbPe_Get<uint32_t>(copy.bytes, copy.directory + field);
}

// Damage to the table's place, size, counts or arrays costs the whole list; damage to one name or
// ordinal costs just that entry.
TEST(ImageExports, PassesOverWhatABrokenTableGetsWrong)
{
    const size_t NAMES = offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames);
    const size_t ORDINALS = offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNameOrdinals);
    const size_t NAMES_NUM = offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames);
    const size_t FUNCTIONS_NUM = offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfFunctions);
    const struct {
        const char* what;
        void (*damage)(ExportsCopy* copy, size_t names, size_t ordinals, size_t names_num, size_t functions_num);
        std::vector<std::string> names;
    } cases[] = {
        {"unchanged", [](ExportsCopy*, size_t, size_t, size_t, size_t) {}, {"SmpExports_First", "SmpExports_Second"}},
        {"no export table", [](ExportsCopy* c, size_t, size_t, size_t, size_t) { QbPe_Put<uint64_t>(&c->bytes, c->data_directory, 0); }, {}},
        {"table outside the file",
         [](ExportsCopy* c, size_t, size_t, size_t, size_t) { QbPe_Put<uint32_t>(&c->bytes, c->data_directory, 0x7FFF0000); }, {}},
        {"table larger than the file",
         [](ExportsCopy* c, size_t, size_t, size_t, size_t) { QbPe_Put<uint32_t>(&c->bytes, c->data_directory + 4, 0x7FFFFFF0); }, {}},
        {"names counted past the table",
         [](ExportsCopy* c, size_t, size_t, size_t names_num, size_t) { PutField(c, names_num, 0x7FFFFFFF); }, {}},
        {"functions counted past the table",
         [](ExportsCopy* c, size_t, size_t, size_t, size_t functions_num) { PutField(c, functions_num, 0x40000000); }, {}},
        {"names array outside the table",
         [](ExportsCopy* c, size_t names, size_t, size_t, size_t) { PutField(c, names, 0x10); }, {}},
        {"a name outside the table",
         [](ExportsCopy* c, size_t names, size_t, size_t, size_t) {
             // The field holds an RVA; less the table's RVA it becomes an offset from the
             // directory. Names are sorted, so 4 bytes on is the second of Data, First, Forward,
             // Second: First is lost.
             uint32_t array = GetField(*c, names) - QbPe_Get<uint32_t>(c->bytes, c->data_directory);
             QbPe_Put<uint32_t>(&c->bytes, c->directory + array + 4, 0xFFFFFF00);
         },
         {"SmpExports_Second"}},
        {"an ordinal past the functions",
         [](ExportsCopy* c, size_t, size_t ordinals, size_t, size_t) {
             // Ordinals are 16 bits wide and run parallel to the names, so index 3 belongs to
             // Second.
             uint32_t array = GetField(*c, ordinals) - QbPe_Get<uint32_t>(c->bytes, c->data_directory);
             QbPe_Put<uint16_t>(&c->bytes, c->directory + array + 2 * 3, 0xFFFF);
         },
         {"SmpExports_First"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps one damage from adding to the next.
        ExportsCopy copy = CopyOfExports();
        // With a directory of 0 the patches would land at the start of the file instead of in the
        // table.
        ASSERT_NE(0u, copy.directory);
        c.damage(&copy, NAMES, ORDINALS, NAMES_NUM, FUNCTIONS_NUM);
        std::vector<std::string> names;
        for (const NamedRva& entry : ReadExports(QbFiles_WriteTemp("smp_exports_broken.dll", copy.bytes)))
            names.push_back(entry.name);
        EXPECT_EQ(c.names, names);
    }
    EXPECT_TRUE(ReadExports(QbFiles_BinPath("smp_busy.exe")).empty());
}
