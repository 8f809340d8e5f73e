// The text of a linker map in link.exe's layout (map_text.h).
#include "tools/mapgen/map_text.h"

#include <time.h>
#include <algorithm>
#include <vector>

static const char MAP_TEXT_PUBLICS_HEADING[] =
    "  Address         Publics by Value              Rva+Base       Lib:Object";
// The flag column after the address: 'f' in its second place marks a function.
static const char MAP_TEXT_FLAGS_FUNCTION[] = " f   ";
static const char MAP_TEXT_FLAGS_DATA[] = "     ";

// link.exe's date: the time stamp as UTC in the C library's classic form, day with two digits.
static std::string MapText_Date(uint32_t time_stamp)
{
    time_t seconds = (time_t)time_stamp;
    struct tm* utc = gmtime(&seconds);
    char date[64] = "?";
    if (utc)
        strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", utc);
    return date;
}

static void MapText_Header(FILE* out, const CPeSymbols& image, const std::string& module_name)
{
    fprintf(out, " %s\r\n\r\n", module_name.c_str());
    fprintf(out, " Timestamp is %08x (%s)\r\n\r\n", image.time_stamp, MapText_Date(image.time_stamp).c_str());
    fprintf(out, " Preferred load address is %08x\r\n\r\n", image.image_base);
    fprintf(out, " Start         Length     Name                   Class\r\n");
    for (size_t i = 0; i < image.sections.size(); i++) {
        const PeSection& section = image.sections[i];
        const char* kind = section.characteristics & PE_SECTION_CODE ? "CODE" : "DATA";
        fprintf(out, " %04x:%08x %08xH %-23s %s\r\n", (unsigned)(i + 1), 0u, section.virtual_size,
                section.name.c_str(), kind);
    }
    fprintf(out, "\r\n%s\r\n\r\n", MAP_TEXT_PUBLICS_HEADING);
}

// Absolute symbols stand in section 0 with their value as the address, as link.exe shows them.
static uint32_t MapText_Address(const CPeSymbols& image, const PeSymbol& symbol)
{
    if (symbol.section == PE_SYMBOL_SECTION_ABSOLUTE)
        return symbol.value;
    return image.image_base + image.sections[symbol.section - 1].rva + symbol.value;
}

static void MapText_Symbol(FILE* out, const CPeSymbols& image, const PeSymbol& symbol)
{
    bool absolute = symbol.section == PE_SYMBOL_SECTION_ABSOLUTE;
    const char* flags = image.IsFunction(symbol) && !absolute ? MAP_TEXT_FLAGS_FUNCTION : MAP_TEXT_FLAGS_DATA;
    const char* object = absolute ? "<absolute>" : symbol.file.empty() ? "<unknown>" : symbol.file.c_str();
    fprintf(out, " %04x:%08x       %-26s %08x%s%s\r\n", absolute ? 0u : (unsigned)symbol.section, symbol.value,
            symbol.name.c_str(), MapText_Address(image, symbol), flags, object);
}

// The symbols of one table in order of address, those at one address in the symbol table's
// order: the publics (the external symbols in the image's sections, data included, and the
// absolute ones) or the static symbols (the functions of file scope).
static std::vector<const PeSymbol*> MapText_Select(const CPeSymbols& image, bool statics)
{
    std::vector<const PeSymbol*> selected;
    for (const PeSymbol& symbol : image.symbols) {
        bool in_section = symbol.section > 0 && (size_t)symbol.section <= image.sections.size();
        bool absolute = symbol.section == PE_SYMBOL_SECTION_ABSOLUTE;
        bool wanted = statics ? CPeSymbols::IsFileScope(symbol) && in_section && image.IsFunction(symbol)
                              : symbol.storage_class == PE_SYMBOL_CLASS_EXTERNAL && (in_section || absolute);
        if (wanted)
            selected.push_back(&symbol);
    }
    std::stable_sort(selected.begin(), selected.end(), [&image](const PeSymbol* a, const PeSymbol* b) {
        bool a_absolute = a->section == PE_SYMBOL_SECTION_ABSOLUTE;
        bool b_absolute = b->section == PE_SYMBOL_SECTION_ABSOLUTE;
        if (a_absolute != b_absolute)
            return a_absolute;
        return MapText_Address(image, *a) < MapText_Address(image, *b);
    });
    return selected;
}

static void MapText_EntryPoint(FILE* out, const CPeSymbols& image)
{
    int section = image.SectionOfRva(image.entry_point);
    uint32_t offset = section < 0 ? image.entry_point : image.entry_point - image.sections[section].rva;
    fprintf(out, "\r\n entry point at        %04x:%08x\r\n\r\n", (unsigned)(section + 1), offset);
}

bool MapText_Write(FILE* out, const CPeSymbols& image, const std::string& module_name)
{
    MapText_Header(out, image, module_name);
    for (const PeSymbol* symbol : MapText_Select(image, false))
        MapText_Symbol(out, image, *symbol);
    MapText_EntryPoint(out, image);
    fprintf(out, " Static symbols\r\n\r\n");
    for (const PeSymbol* symbol : MapText_Select(image, true))
        MapText_Symbol(out, image, *symbol);
    return !ferror(out);
}
