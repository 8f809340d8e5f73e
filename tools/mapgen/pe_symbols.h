// The parts of a 32-bit PE image that a linker map tells: its headers, its section table and the
// COFF symbol table that MinGW's and Clang's linkers leave in the image unless it is stripped.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

const int16_t PE_SYMBOL_SECTION_ABSOLUTE = -1;
const uint8_t PE_SYMBOL_CLASS_EXTERNAL = 2;
const uint8_t PE_SYMBOL_CLASS_STATIC = 3;
const uint8_t PE_SYMBOL_CLASS_LABEL = 6;  // the assembler's labels of file scope (no .globl)
const uint8_t PE_SYMBOL_CLASS_FILE = 103;
const uint16_t PE_SYMBOL_TYPE_FUNCTION = 0x20;  // derived type "function" in the type's high nibble
const uint32_t PE_SECTION_CODE = 0x00000020;
const uint32_t PE_SECTION_EXECUTE = 0x20000000;

struct PeSection {
    std::string name;
    uint32_t rva;
    uint32_t virtual_size;
    uint32_t characteristics;
};

struct PeSymbol {
    std::string name;
    uint32_t value;        // offset in its section, or the value itself for an absolute symbol
    int16_t section;       // 1-based; 0 undefined, -1 absolute, -2 debugging
    uint16_t type;
    uint8_t storage_class;
    std::string file;      // the object file the symbol comes from, empty when it is not known
    int32_t file_record;   // index in `symbols` of the file record that names that object, or -1
    uint32_t contribution_size;  // of a section record: the bytes its object put into the section
};

class CPeSymbols {
public:
    uint32_t time_stamp = 0;
    uint32_t image_base = 0;
    uint32_t entry_point = 0;  // RVA
    std::vector<PeSection> sections;
    std::vector<PeSymbol> symbols;

    // Reads the image; false with a message for the user when it is not a PE32 image with symbols.
    bool Load(const std::vector<uint8_t>& image, std::string* error);
    // The 0-based section that holds an RVA, or -1.
    int SectionOfRva(uint32_t rva) const;
    // Whether the map marks the symbol as a function (see the definition for what counts).
    bool IsFunction(const PeSymbol& symbol) const;
    // A symbol of file scope: a static symbol or a label, listed among the static symbols.
    static bool IsFileScope(const PeSymbol& symbol)
    {
        return symbol.storage_class == PE_SYMBOL_CLASS_STATIC || symbol.storage_class == PE_SYMBOL_CLASS_LABEL;
    }

private:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t strings = 0;       // offset of the string table
    uint32_t strings_size = 0;

    bool Fits(size_t offset, size_t length) const { return offset <= size && length <= size - offset; }
    uint16_t U16(size_t offset) const { return (uint16_t)(data[offset] | data[offset + 1] << 8); }
    uint32_t U32(size_t offset) const { return (uint32_t)U16(offset) | (uint32_t)U16(offset + 2) << 16; }
    std::string ShortName(size_t offset, size_t length) const;
    std::string LongName(uint32_t string_offset) const;
    bool LoadHeaders(std::string* error, size_t* sections_at, size_t* sections_num);
    void LoadSections(size_t at, size_t count);
    void LoadSymbols(size_t at, size_t count);
    void AssignFiles();
    void NameSectionRoutines();
};

// The routine that a section record of its own names (".text$name": GCC puts each function of a
// COMDAT group in such a section), or "" for any other symbol.
std::string PeSymbols_SectionRoutine(const PeSymbol& symbol);
