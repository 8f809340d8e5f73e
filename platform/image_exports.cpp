// The functions a module's file exports by name (image_exports.h).
#include "platform/image_exports.h"

#include <stdlib.h>
#include <string.h>
#include <algorithm>

#include "platform/image_help.h"

// The most bytes of export data read: far more than the largest system DLL has.
static const uint32_t IMAGEEXPORTS_DATA_MAX = 64u << 20;

// The export table's bytes as one block, from the RVA of its directory on: every array and name
// of the table must lie inside it.
struct ImageExportsTable {
    uint32_t rva;
    uint32_t size;
    const uint8_t* bytes;
};

static bool ImageExports_IsCode(const ImageHelpDebugInfo* info, uint32_t rva)
{
    for (uint32_t i = 0; i < info->sections_stored; i++) {
        const IMAGE_SECTION_HEADER* section = &info->sections[i];
        if (rva >= section->VirtualAddress && rva - section->VirtualAddress < section->Misc.VirtualSize)
            return (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
    }
    return false;
}

// A pointer to `count` items of `item` bytes at an RVA of the table; null when they do not all lie
// inside it.
static const uint8_t* ImageExports_At(const ImageExportsTable* table, uint32_t rva, uint64_t count, uint32_t item)
{
    uint64_t inside = (uint64_t)rva - table->rva;
    if (rva < table->rva || inside + count * item > table->size)
        return nullptr;
    return table->bytes + inside;
}

static uint32_t ImageExports_U32(const uint8_t* at, uint64_t index)
{
    uint32_t value;
    memcpy(&value, at + index * 4, sizeof value);
    return value;
}

static uint16_t ImageExports_U16(const uint8_t* at, uint64_t index)
{
    uint16_t value;
    memcpy(&value, at + index * 2, sizeof value);
    return value;
}

// The table's bytes with a zero after them, so that every name inside it ends inside the block.
static uint8_t* ImageExports_ReadTable(HANDLE file, const ImageHelpDebugInfo* info, ImageExportsTable* table)
{
    LARGE_INTEGER file_size;
    uint64_t offset = 0;
    table->rva = info->export_directory.VirtualAddress;
    table->size = info->export_directory.Size;
    if (table->size < sizeof(IMAGE_EXPORT_DIRECTORY) || table->size > IMAGEEXPORTS_DATA_MAX ||
        !GetFileSizeEx(file, &file_size) || !ImageHelp_FileOffset(info, table->rva, table->size, &offset))
        return nullptr;
    uint8_t* bytes = (uint8_t*)malloc((size_t)table->size + 1);
    if (!bytes || !ImageHelp_ReadInside(file, (uint64_t)file_size.QuadPart, offset, bytes, table->size)) {
        free(bytes);
        return nullptr;
    }
    bytes[table->size] = 0;
    table->bytes = bytes;
    return bytes;
}

// The three arrays of the directory, each inside the table; null ones when one is not.
struct ImageExportsArrays {
    const uint8_t* names;      // RVAs of the names
    const uint8_t* ordinals;   // for each name, the index of its function
    const uint8_t* functions;  // RVAs of the functions
    uint32_t names_num;
    uint32_t functions_num;
};

static bool ImageExports_Arrays(const ImageExportsTable* table, ImageExportsArrays* arrays)
{
    IMAGE_EXPORT_DIRECTORY directory;
    memcpy(&directory, table->bytes, sizeof directory);
    arrays->names_num = directory.NumberOfNames;
    arrays->functions_num = directory.NumberOfFunctions;
    arrays->names = ImageExports_At(table, directory.AddressOfNames, arrays->names_num, 4);
    arrays->ordinals = ImageExports_At(table, directory.AddressOfNameOrdinals, arrays->names_num, 2);
    arrays->functions = ImageExports_At(table, directory.AddressOfFunctions, arrays->functions_num, 4);
    return arrays->names && arrays->ordinals && arrays->functions;
}

// A forwarded export points into the table itself, at the name of the function it stands for.
static bool ImageExports_Take(const ImageHelpDebugInfo* info, const ImageExportsTable* table,
                              const ImageExportsArrays* arrays, uint32_t i, ImageExport* entry)
{
    const uint16_t ordinal = ImageExports_U16(arrays->ordinals, i);
    const uint8_t* name = ImageExports_At(table, ImageExports_U32(arrays->names, i), 1, 1);
    if (ordinal >= arrays->functions_num || !name || !*name)
        return false;
    entry->rva = ImageExports_U32(arrays->functions, ordinal);
    entry->name = (const char*)name;
    bool forwarded = entry->rva >= table->rva && entry->rva - table->rva < table->size;
    return !forwarded && ImageExports_IsCode(info, entry->rva);
}

// The arrays lie inside the table, so their counts are bounded by its size.
static void ImageExports_Collect(const ImageHelpDebugInfo* info, const ImageExportsTable* table,
                                 ImageExports* exports)
{
    ImageExportsArrays arrays;
    if (!ImageExports_Arrays(table, &arrays) || arrays.names_num == 0)
        return;
    exports->entries = (ImageExport*)calloc(arrays.names_num, sizeof(ImageExport));
    if (!exports->entries)
        return;
    for (uint32_t i = 0; i < arrays.names_num; i++)
        if (ImageExports_Take(info, table, &arrays, i, &exports->entries[exports->count]))
            exports->count++;
    std::stable_sort(exports->entries, exports->entries + exports->count,
                     [](const ImageExport& a, const ImageExport& b) { return a.rva < b.rva; });
}

ImageExports* ImageExports_Read(HANDLE file)
{
    ImageHelpDebugInfo* info = (ImageHelpDebugInfo*)calloc(1, sizeof(ImageHelpDebugInfo));
    ImageExports* exports = (ImageExports*)calloc(1, sizeof(ImageExports));
    ImageExportsTable table = {};
    if (info && exports && ImageHelp_ReadHeaders(file, info) && (exports->data = (char*)ImageExports_ReadTable(file, info, &table)))
        ImageExports_Collect(info, &table, exports);
    free(info);
    if (exports && exports->count == 0) {
        ImageExports_Free(exports);
        return nullptr;
    }
    return exports;
}

void ImageExports_Free(ImageExports* exports)
{
    if (!exports)
        return;
    free(exports->entries);
    free(exports->data);
    free(exports);
}
