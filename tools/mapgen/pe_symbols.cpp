// The parts of a 32-bit PE image that a linker map tells (pe_symbols.h).
#include "tools/mapgen/pe_symbols.h"

#include <stdlib.h>
#include <algorithm>

static const size_t PE_DOS_HEADER_SIZE = 0x40;
static const size_t PE_FILE_HEADER_SIZE = 20;
static const size_t PE_SECTION_HEADER_SIZE = 40;
static const size_t PE_SYMBOL_SIZE = 18;  // a symbol record and each of its auxiliary records
static const size_t PE_SHORT_NAME_MAX = 8;
static const uint16_t PE_MACHINE_I386 = 0x014C;
static const uint16_t PE_MAGIC_PE32 = 0x010B;
static const uint16_t PE_MAGIC_PE32_PLUS = 0x020B;
static const size_t PE32_OPTIONAL_MIN = 32;  // up to and including ImageBase

std::string CPeSymbols::ShortName(size_t offset, size_t length) const
{
    std::string name;
    for (size_t i = 0; i < length && data[offset + i]; i++)
        name += (char)data[offset + i];
    return name;
}

std::string CPeSymbols::LongName(uint32_t string_offset) const
{
    std::string name;
    for (size_t i = string_offset; i < strings_size && data[strings + i]; i++)
        name += (char)data[strings + i];
    return name;
}

bool CPeSymbols::LoadHeaders(std::string* error, size_t* sections_at, size_t* sections_num)
{
    if (!Fits(0, PE_DOS_HEADER_SIZE) || data[0] != 'M' || data[1] != 'Z') {
        *error = "is not a Windows image (no MZ header)";
        return false;
    }
    size_t pe = U32(0x3C);
    if (!Fits(pe, 4 + PE_FILE_HEADER_SIZE + 2) || U32(pe) != 0x00004550) {
        *error = "is not a PE image (no PE signature)";
        return false;
    }
    size_t file_header = pe + 4;
    size_t optional = file_header + PE_FILE_HEADER_SIZE;
    size_t optional_size = U16(file_header + 16);
    if (U16(optional) == PE_MAGIC_PE32_PLUS) {
        *error = "is a PE32+ (64-bit) image; only 32-bit PE32 images are supported";
        return false;
    }
    if (U16(optional) != PE_MAGIC_PE32 || U16(file_header) != PE_MACHINE_I386 || optional_size < PE32_OPTIONAL_MIN ||
        !Fits(optional, optional_size)) {
        *error = "is not a 32-bit x86 PE32 image";
        return false;
    }
    time_stamp = U32(file_header + 4);
    entry_point = U32(optional + 16);
    image_base = U32(optional + 28);
    *sections_at = optional + optional_size;
    *sections_num = U16(file_header + 2);
    if (!Fits(*sections_at, *sections_num * PE_SECTION_HEADER_SIZE)) {
        *error = "has a section table beyond the end of the file";
        return false;
    }
    return true;
}

// Names longer than eight characters stand in the string table, named as "/offset".
void CPeSymbols::LoadSections(size_t at, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        size_t header = at + i * PE_SECTION_HEADER_SIZE;
        PeSection section;
        section.name = ShortName(header, PE_SHORT_NAME_MAX);
        if (section.name.size() > 1 && section.name[0] == '/')
            section.name = LongName((uint32_t)strtoul(section.name.c_str() + 1, nullptr, 10));
        section.virtual_size = U32(header + 8);
        section.rva = U32(header + 12);
        section.characteristics = U32(header + 36);
        sections.push_back(section);
    }
}

// A file record's auxiliary records hold its name, or, when they begin with a zero byte, the
// name's offset in the string table. Only the name itself is kept: map columns are split at blanks.
static std::string PeSymbols_BaseName(std::string path)
{
    size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos)
        path.erase(0, slash + 1);
    std::replace_if(path.begin(), path.end(), [](char c) { return c == ' ' || c == '\t'; }, '_');
    return path;
}

// Objects that the linker found without a file record follow the records of the object before
// them: libgcc's and libstdc++'s objects, whose file records the distribution strips, and
// assembled ones. A section record shows that such an object has begun when the current object
// already has a section of its name (an object has one section of each name; the sections of
// COMDAT functions carry the function in the name, .text$name), or when it follows the records of
// an import library's own objects, which dlltool names "fake" and which hold nothing but pieces of
// the import directory (.idata$N) and empty .text, .data and .bss.
static bool PeSymbols_StartsObject(const std::string& object, const std::vector<std::string>& object_sections,
                                   const std::string& section_name)
{
    if (std::find(object_sections.begin(), object_sections.end(), section_name) != object_sections.end())
        return true;
    bool import_piece = section_name.rfind(".idata$", 0) == 0 || section_name == ".text" || section_name == ".data" ||
                        section_name == ".bss";
    return object == "fake" && !import_piece;
}

// Each record is followed by its auxiliary records, which are not symbols of their own. A symbol
// starts out with the file record before it, until an object without one begins.
void CPeSymbols::LoadSymbols(size_t at, size_t count)
{
    int32_t file_record = -1;
    std::vector<std::string> object_sections;
    for (size_t i = 0; i < count; i++) {
        size_t record = at + i * PE_SYMBOL_SIZE;
        size_t aux = record + PE_SYMBOL_SIZE;
        size_t aux_num = std::min((size_t)data[record + 17], count - 1 - i);
        PeSymbol symbol;
        symbol.name = U32(record) == 0 ? LongName(U32(record + 4)) : ShortName(record, PE_SHORT_NAME_MAX);
        symbol.value = U32(record + 8);
        symbol.section = (int16_t)U16(record + 12);
        symbol.type = U16(record + 14);
        symbol.storage_class = data[record + 16];
        if (symbol.storage_class == PE_SYMBOL_CLASS_FILE && aux_num > 0) {
            file_record = (int32_t)symbols.size();
            object_sections.clear();
            symbol.file = PeSymbols_BaseName(data[aux] == 0 ? LongName(U32(aux + 4)) : ShortName(aux, aux_num * PE_SYMBOL_SIZE));
        }
        bool is_section_record = symbol.storage_class == PE_SYMBOL_CLASS_STATIC && symbol.type == 0 && aux_num > 0 &&
                                 !symbol.name.empty() && symbol.name[0] == '.';
        if (is_section_record && file_record >= 0 &&
            PeSymbols_StartsObject(symbols[file_record].file, object_sections, symbol.name))
            file_record = -1;
        if (is_section_record)
            object_sections.push_back(symbol.name);
        symbol.file_record = file_record;
        symbol.contribution_size = is_section_record ? U32(aux) : 0;
        symbols.push_back(symbol);
        i += aux_num;
    }
}

struct PeContribution {
    int16_t section;
    uint32_t begin;
    uint32_t end;
    int32_t file_record;
};

static bool PeSymbols_Before(const PeContribution& a, const PeContribution& b)
{
    return a.section != b.section ? a.section < b.section : a.begin < b.begin;
}

static uint32_t PeSymbols_End(const PeSymbol& symbol)
{
    uint32_t end = symbol.value + symbol.contribution_size;
    return end < symbol.value ? 0xFFFFFFFF : end;
}

// The file record of the object whose section records cover the symbol's address, or -1.
static int32_t PeSymbols_Cover(const std::vector<PeContribution>& contributions, const PeSymbol& symbol)
{
    PeContribution key = {symbol.section, symbol.value, 0, -1};
    auto after = std::upper_bound(contributions.begin(), contributions.end(), key, PeSymbols_Before);
    bool inside = after != contributions.begin() && (after - 1)->section == symbol.section &&
                  symbol.value < (after - 1)->end;
    return inside ? (after - 1)->file_record : -1;
}

// The object whose section records cover the symbol's address. The linker writes many global
// symbols after the last file record, away from their object, and import thunks and the objects
// without a file record come with no object: outside every named object's bytes the object stays
// unknown rather than named wrongly. Only an image without sized section records falls back on
// the file record before the symbol, and only for the symbols of file scope, which the linker
// always writes among their object's records.
void CPeSymbols::AssignFiles()
{
    std::vector<PeContribution> contributions;
    for (const PeSymbol& symbol : symbols)
        if (symbol.contribution_size && symbol.section > 0 && symbol.file_record >= 0)
            contributions.push_back({symbol.section, symbol.value, PeSymbols_End(symbol), symbol.file_record});
    std::sort(contributions.begin(), contributions.end(), PeSymbols_Before);
    for (PeSymbol& symbol : symbols) {
        if (symbol.storage_class == PE_SYMBOL_CLASS_FILE)
            continue;
        if (!contributions.empty() && symbol.section > 0)
            symbol.file_record = PeSymbols_Cover(contributions, symbol);
        else if (contributions.empty() && !IsFileScope(symbol))
            symbol.file_record = -1;
        symbol.file = symbol.file_record >= 0 ? symbols[symbol.file_record].file : "";
    }
}

static const char PE_SYMBOLS_ROUTINE_SECTION[] = ".text$";

std::string PeSymbols_SectionRoutine(const PeSymbol& symbol)
{
    const size_t prefix = sizeof PE_SYMBOLS_ROUTINE_SECTION - 1;
    bool record = symbol.storage_class == PE_SYMBOL_CLASS_STATIC && symbol.type == 0 && symbol.contribution_size;
    if (!record || symbol.name.size() <= prefix || symbol.name.compare(0, prefix, PE_SYMBOLS_ROUTINE_SECTION) != 0)
        return "";
    return symbol.name.substr(prefix);
}

// Some routines have no symbol of their own, only their section's record: libstdc++'s
// execute_native_thread_routine, where every std::thread starts, is one. Where no function starts
// at such a section, its routine is a static function of the section's name, so that its time
// and its callees' are not credited to the function before it.
void CPeSymbols::NameSectionRoutines()
{
    std::vector<std::pair<int16_t, uint32_t>> starts;
    for (const PeSymbol& symbol : symbols)
        if (IsFunction(symbol))
            starts.push_back({symbol.section, symbol.value});
    std::sort(starts.begin(), starts.end());
    size_t count = symbols.size();
    for (size_t i = 0; i < count; i++) {
        PeSymbol routine = symbols[i];
        routine.name = PeSymbols_SectionRoutine(symbols[i]);
        routine.type = PE_SYMBOL_TYPE_FUNCTION;
        routine.contribution_size = 0;
        bool in_code = routine.section > 0 && (size_t)routine.section <= sections.size() &&
                       (sections[routine.section - 1].characteristics & (PE_SECTION_CODE | PE_SECTION_EXECUTE));
        if (routine.name.empty() || !in_code ||
            std::binary_search(starts.begin(), starts.end(), std::make_pair(routine.section, routine.value)))
            continue;
        symbols.push_back(routine);
    }
}

bool CPeSymbols::Load(const std::vector<uint8_t>& image, std::string* error)
{
    data = image.data();
    size = image.size();
    size_t sections_at = 0;
    size_t sections_num = 0;
    if (!LoadHeaders(error, &sections_at, &sections_num))
        return false;
    size_t file_header = U32(0x3C) + 4;
    size_t symbols_at = U32(file_header + 8);
    size_t symbols_num = U32(file_header + 12);
    if (symbols_at == 0 || symbols_num == 0) {
        *error = "holds no COFF symbol table: it was stripped (linked with -s, or run through strip)";
        return false;
    }
    if (symbols_num > size / PE_SYMBOL_SIZE || !Fits(symbols_at, symbols_num * PE_SYMBOL_SIZE)) {
        *error = "has a symbol table beyond the end of the file";
        return false;
    }
    strings = symbols_at + symbols_num * PE_SYMBOL_SIZE;
    strings_size = Fits(strings, 4) ? U32(strings) : 0;
    if (!Fits(strings, strings_size))
        strings_size = 0;
    LoadSections(sections_at, sections_num);
    LoadSymbols(symbols_at, symbols_num);
    AssignFiles();
    NameSectionRoutines();
    return true;
}

int CPeSymbols::SectionOfRva(uint32_t rva) const
{
    for (size_t i = 0; i < sections.size(); i++)
        if (rva >= sections[i].rva && rva - sections[i].rva < sections[i].virtual_size)
            return (int)i;
    return -1;
}

// The marks that the linker's script sets in .text: the constructor and destructor lists and the
// end of code. They are data among the code and never run.
static const char* const PE_SYMBOLS_LINKER_MARKS[] = {"___CTOR_LIST__", "__CTOR_LIST__", "___DTOR_LIST__",
                                                      "__DTOR_LIST__",  "etext",         "_etext"};

// A function for the map: a symbol whose type says function, or, since routines written in
// assembly carry no type, an external symbol, a static symbol or an assembler's label of file
// scope that names a place in an executable section. Such a place is not a section record nor any
// other name that begins with '.' (.text, .text$name, the assembler's own .L labels), not a file
// record, not a symbol of no section and not one of the linker's marks. An inner label of an
// assembly routine that is not made local with .L or a number starts a function as well: the
// symbol table cannot tell it from the start of a routine.
bool CPeSymbols::IsFunction(const PeSymbol& symbol) const
{
    if ((symbol.type & 0x30) == PE_SYMBOL_TYPE_FUNCTION)
        return true;
    bool named = symbol.storage_class == PE_SYMBOL_CLASS_EXTERNAL || IsFileScope(symbol);
    bool in_section = symbol.section > 0 && (size_t)symbol.section <= sections.size();
    if (!named || !in_section || symbol.name.empty() || symbol.name[0] == '.')
        return false;
    if (!(sections[symbol.section - 1].characteristics & (PE_SECTION_CODE | PE_SECTION_EXECUTE)))
        return false;
    for (const char* mark : PE_SYMBOLS_LINKER_MARKS)
        if (symbol.name == mark)
            return false;
    return true;
}
