// PE images of the build patched into odd shapes: header positions, more section headers, values
// put at offsets.
#include "tests/support/qb_pe.h"

#include <stddef.h>
#include <stdio.h>

QbPe QbPe_Locate(const std::string& image)
{
    QbPe pe;
    pe.nt_offset = QbPe_Get<uint32_t>(image, offsetof(IMAGE_DOS_HEADER, e_lfanew));
    uint32_t file_header = pe.nt_offset + 4;
    pe.optional_offset = file_header + sizeof(IMAGE_FILE_HEADER);
    pe.sections_num = QbPe_Get<uint16_t>(image, file_header + offsetof(IMAGE_FILE_HEADER, NumberOfSections));
    pe.table_offset =
        pe.optional_offset + QbPe_Get<uint16_t>(image, file_header + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader));
    return pe;
}

// The made-up sections follow the last real one in memory, one page each.
static IMAGE_SECTION_HEADER QbPe_MadeUpSection(uint32_t index, uint32_t virtual_address)
{
    IMAGE_SECTION_HEADER header = {};
    snprintf(reinterpret_cast<char*>(header.Name), sizeof header.Name, ".s%u", index);
    header.Misc.VirtualSize = 0x1000;
    header.VirtualAddress = virtual_address;
    header.Characteristics = IMAGE_SCN_MEM_READ | (index % 2 ? IMAGE_SCN_MEM_EXECUTE : 0);
    return header;
}

std::string QbPe_WithSections(const std::string& image, uint32_t count)
{
    QbPe pe = QbPe_Locate(image);
    std::string patched = image;
    patched.resize((patched.size() + 7) & ~size_t(7));
    uint32_t copy_offset = (uint32_t)patched.size();
    patched += image.substr(pe.nt_offset, pe.table_offset - pe.nt_offset);
    std::string own = image.substr(pe.table_offset, pe.sections_num * sizeof(IMAGE_SECTION_HEADER));
    const IMAGE_SECTION_HEADER* last = reinterpret_cast<const IMAGE_SECTION_HEADER*>(own.data()) + pe.sections_num - 1;
    uint32_t next_address = (last->VirtualAddress + last->Misc.VirtualSize + 0xFFF) & ~0xFFFu;
    uint32_t kept = count < pe.sections_num ? count : pe.sections_num;
    patched += own.substr(0, kept * sizeof(IMAGE_SECTION_HEADER));
    for (uint32_t i = kept; i < count; i++, next_address += 0x1000) {
        IMAGE_SECTION_HEADER header = QbPe_MadeUpSection(i, next_address);
        patched.append(reinterpret_cast<const char*>(&header), sizeof header);
    }
    QbPe_Put<int32_t>(&patched, offsetof(IMAGE_DOS_HEADER, e_lfanew), (int32_t)copy_offset);
    QbPe_Put<uint16_t>(&patched, copy_offset + 4 + offsetof(IMAGE_FILE_HEADER, NumberOfSections), (uint16_t)count);
    return patched;
}
