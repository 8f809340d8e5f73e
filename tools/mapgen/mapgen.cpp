// quellbrook-mapgen: writes the linker map of a 32-bit image built with MinGW or Clang, in the
// layout of Microsoft's link.exe, so that the profiler can name the image's functions.
//
//   quellbrook-mapgen IMAGE [MAP]      MAP defaults to IMAGE with the extension .map
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "tools/mapgen/map_text.h"
#include "tools/mapgen/pe_symbols.h"

static const char MAPGEN_USAGE[] =
    "usage: quellbrook-mapgen IMAGE [MAP]\n"
    "       quellbrook-mapgen --help      (or -h, /?)\n"
    "\n"
    "Writes the linker map of a 32-bit Windows program or DLL built with MinGW or Clang, in the\n"
    "layout of Microsoft's link.exe, so that quellbrook.exe can name the image's functions.\n"
    "\n"
    "  IMAGE  the program or DLL (PE32), linked without -s and never stripped: the map is read\n"
    "         from the COFF symbol table that the linker leaves in it\n"
    "  MAP    the map to write; by default IMAGE with the extension .map, beside the image\n"
    "         (app.exe -> app.map), which is where quellbrook.exe looks for it\n"
    "\n"
    "Write the map again after every link: quellbrook.exe compares its time stamp with the\n"
    "image's. Then profile the program, for example:\n"
    "\n"
    "  quellbrook.exe \"app.exe\" -dir_proc_exe C:\\work\\app -- arg1 \"arg 2\"\n"
    "\n"
    "The first argument that is exactly -- ends quellbrook.exe's own switches: the rest of the\n"
    "command line, exactly as typed, is given to app.exe after its file name.\n"
    "\n"
    "Exit codes: 0 the map was written, 1 the image cannot be read or described (the message\n"
    "says why), 2 a wrong command line.\n";

// --help, -h and /? as the first argument ask for the usage.
static bool MapGen_AsksForHelp(const char* argument)
{
    return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0 || strcmp(argument, "/?") == 0;
}

static bool MapGen_ReadFile(const std::string& path, std::vector<uint8_t>* content)
{
    FILE* in = fopen(path.c_str(), "rb");
    if (!in)
        return false;
    uint8_t block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, in)) > 0)
        content->insert(content->end(), block, block + got);
    bool ok = !ferror(in);
    fclose(in);
    return ok;
}

// The name part of a path, without its folder and, if it has one, its extension.
static std::string MapGen_Stem(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

static std::string MapGen_DefaultMapPath(const std::string& image_path)
{
    size_t slash = image_path.find_last_of("/\\");
    size_t dot = image_path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return image_path + ".map";
    return image_path.substr(0, dot) + ".map";
}

int main(int argc, char** argv)
{
    if (argc >= 2 && MapGen_AsksForHelp(argv[1])) {
        fputs(MAPGEN_USAGE, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        fputs(MAPGEN_USAGE, stderr);
        return 2;
    }
    std::string image_path = argv[1];
    std::string map_path = argc == 3 ? argv[2] : MapGen_DefaultMapPath(image_path);
    std::vector<uint8_t> content;
    if (!MapGen_ReadFile(image_path, &content)) {
        fprintf(stderr, "quellbrook-mapgen: cannot read \"%s\"\n", image_path.c_str());
        return 1;
    }
    CPeSymbols image;
    std::string error;
    if (!image.Load(content, &error)) {
        fprintf(stderr, "quellbrook-mapgen: \"%s\" %s\n", image_path.c_str(), error.c_str());
        return 1;
    }
    FILE* out = fopen(map_path.c_str(), "wb");
    bool written = out && MapText_Write(out, image, MapGen_Stem(image_path));
    if (out && fclose(out) != 0)
        written = false;
    if (!written) {
        fprintf(stderr, "quellbrook-mapgen: cannot write \"%s\"\n", map_path.c_str());
        return 1;
    }
    return 0;
}
