// The symbol line scanner against the C library's sscanf with the loader's scan format: the same
// count and the same stored bytes on a table of lines, on every line of the map writer's maps and
// of the real linker maps, and on many generated lines.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <random>
#include <string>
#include <vector>

#include "symbols/map_line.h"
#include "tests/support/qb_maps.h"
#include "tests/support/qb_run.h"
#include "tests/support/qb_text.h"

static const char SCAN_FORMAT[] = " %x:%8x %1023s %*8x%5c%255s";

// Both readings start from the same bytes, so that what either leaves untouched compares too.
struct ScanPair {
    int by_sscanf;
    int by_scanner;
    MapLineFields expected;
    MapLineFields got;
};

static void Scan(const std::string& line, ScanPair* pair)
{
    memset(&pair->expected, 0x5A, sizeof pair->expected);
    memset(&pair->got, 0x5A, sizeof pair->got);
    MapLineFields& e = pair->expected;
    pair->by_sscanf = sscanf(line.c_str(), SCAN_FORMAT, &e.section, &e.offset, e.name, e.flags, e.obj_name);
    pair->by_scanner = MapLine_Scan(line.c_str(), &pair->got);
}

// Empty when both readings agree; else what differs, for the failure message.
static std::string Differ(const std::string& line)
{
    ScanPair pair;
    Scan(line, &pair);
    if (pair.by_sscanf != pair.by_scanner)
        return "count " + std::to_string(pair.by_scanner) + " where sscanf gives " + std::to_string(pair.by_sscanf);
    if (memcmp(&pair.expected, &pair.got, sizeof pair.got) != 0)
        return "stored other bytes than sscanf (count " + std::to_string(pair.by_sscanf) + ")";
    return "";
}

// Every byte of the line as \xNN beyond plain text.
static std::string Shown(const std::string& line)
{
    std::string shown;
    for (unsigned char c : line) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02x", c);
        shown += c >= 0x20 && c < 0x7F ? std::string(1, (char)c) : std::string(hex);
    }
    return shown;
}

TEST(MapLine, ReadsWhatSscanfReadsOnEveryShapeOfLine)
{
    const std::string l1023(1023, 'n');
    const char* const lines[] = {
        // well-formed lines of the linker and the map writer
        " 0001:00000010       _main                      00401010 f   main.obj",
        " 0001:00000020       ?draw@@YAXXZ               00401020 f i app:draw.obj",
        " 0002:00000000       __imp__Sleep@4             00402000     kernel32:KERNEL32.dll",
        " 0000:00000000       ___safe_se_handler_count   00000000     <absolute>",
        " 000a:00000008       _tenth_section             0040a008 f   app.obj",
        "1:10 n 0 f   o",
        // empty, blank and not numbers at all
        "", " ", "\t\v\f\r", " entry point at        0001:00000390", "  Address         Publics by Value",
        " Static symbols", " 6 bytes saved through ICF", "        1    _main",
        // the section: signs, 0x, values beyond 32 bits, hex letters
        " -1:10 n 0 f   o", " +1:10 n 0 f   o", " 0x1:10 n 0 f   o", " 0X1:10 n 0 f   o", " 0x:10 n 0 f   o",
        " -0x1:10 n 0 f   o", " +:10", " -", " 0x", " ffffffff:10 n 0 f   o", " 100000000:10 n 0 f   o",
        " -100000000:10 n 0 f   o", " -2147483648:10 n 0 f   o", " 99999999999999999999:10 n 0 f   o",
        " 00000000000000000001:10 n 0 f   o", " g:10", " 1g:10", " 1 :10", " 1", " 1:",
        // the offset: at most 8 characters, the sign and the 0x among them
        " 1:123456789 n 0 f   o", " 1:0x1234567 n 0 f   o", " 1:0x12345678 n 0 f   o", " 1:-1 n 0 f   o",
        " 1:+0x1234567 n", " 1:+ n 0 f   o", " 1:0xg n 0 f   o", " 1:   10 n 0 f   o", " 1:\t10", " 1:0x", " 1:x10",
        " 1:00000000x n 0 f   o", " 1:0000000x1 n 0 f   o",
        // the name, the address and the flag column cut short or malformed
        " 1:10", " 1:10 ", " 1:10 n", " 1:10 n ", " 1:10 n 0", " 1:10 n 0 ", " 1:10 n 0 f", " 1:10 n 0 f ",
        " 1:10 n 0 f  ", " 1:10 n 0 f   ", " 1:10 n 0 f    ", " 1:10 n 123456789 f   o", " 1:10 n 0x f   o",
        " 1:10 n -1 f   o", " 1:10 n 0x1x f   o", " 1:10 n g f   o", " 1:10 n 0\tf\t\t\to", " 1:10 n 0\v f   o",
        "\t1:\t10\tn\t0\tf\t\t\to",
        // the object name: white space of every kind, long, bytes beyond ASCII
        " 1:10 n 0 f   \vo", " 1:10 n 0 f   \xa0o", " 1:10 n 0 f   o\xff\xfe", " \xa0" "1:10 n 0 f   o",
        "1:1 n 0 f   o\x01", " 1:10 n 0 f   o p q",
    };
    for (const char* line : lines)
        EXPECT_EQ("", Differ(line)) << Shown(line);
    // Words longer than their fields: the rest is read by the conversions after them.
    for (size_t length : {254u, 255u, 256u, 300u, 1022u, 1023u, 1024u, 1100u}) {
        std::string word(length, 'a');
        for (const std::string& line : {" 1:10 " + word + " 0 f   o", " 1:10 n 0 f   " + word, " 1:10 " + word,
                                        " 1:" + word, " " + word + ":10 n 0 f   o"})
            EXPECT_EQ("", Differ(line)) << Shown(line.substr(0, 40)) << "... of " << line.size();
    }
}

// The lines of the maps the loader meets: the map writer's, and the linker's own when they are
// beside this checkout.
TEST(MapLine, ReadsEveryLineOfRealMapsAsSscanfDoes)
{
    std::vector<std::string> paths;
    for (const char* map : {"sym_lib.map", "sym_hot.map", "sym_asm.map"})
        paths.push_back(QbRun_BinDir() + "\\" + map);
    std::string real = QbMaps_RealMapsFolder(QbRun_BinDir());
    if (!real.empty())
        for (const char* map : {"serialterm.map", "createpart.map", "ft2.map"})
            paths.push_back(real + "\\" + map);
    int lines_read = 0;
    for (const std::string& path : paths) {
        std::string text = QbRun_ReadFile(path);
        EXPECT_FALSE(text.empty()) << path;
        for (const std::string& line : QbText_Lines(text)) {
            ASSERT_EQ("", Differ(line)) << path << ": " << Shown(line);
            lines_read++;
        }
    }
    EXPECT_GT(lines_read, 600);
}

// Lines put together from the pieces the conversions care about, and well-formed lines with a few
// bytes changed, inserted or taken away; every byte value but zero appears.
class CLineMaker {
public:
    explicit CLineMaker(uint32_t seed) : random(seed) {}

    std::string Next()
    {
        return Below(3) == 0 ? Mutated() : Pieces();
    }

private:
    std::mt19937 random;

    uint32_t Below(uint32_t bound) { return (uint32_t)(random() % bound); }
    char AnyByte() { return (char)(1 + Below(255)); }

    std::string Run(const char* alphabet, uint32_t length_max)
    {
        std::string run;
        for (uint32_t i = 0, length = 1 + Below(length_max); i < length; i++)
            run += alphabet[Below((uint32_t)strlen(alphabet))];
        return run;
    }

    std::string Pieces()
    {
        static const char* const fixed[] = {" ", "\t", "\v", "\f", "\r", "   ", "+", "-", "0", "0x", "0X", ":",
                                            " f   ", " f i ", "     ", "obj.obj", " 0001:", "00401000"};
        std::string line;
        for (uint32_t i = 0, pieces = 1 + Below(14); i < pieces; i++) {
            switch (Below(5)) {
            case 0: line += Run("0123456789abcdefABCDEF", 12); break;
            case 1: line += Run("ghijklmnopqrstuvwxyz_?@$.", 20); break;
            case 2: line += AnyByte(); break;
            default: line += fixed[Below(sizeof fixed / sizeof fixed[0])]; break;
            }
        }
        return line;
    }

    std::string Mutated()
    {
        std::string line = " 0001:00000010       ?draw@@YAXXZ               00401020 f i app:draw.obj";
        for (uint32_t i = 0, changes = 1 + Below(3); i < changes; i++) {
            size_t at = Below((uint32_t)line.size() + 1);
            switch (Below(3)) {
            case 0: line.insert(at, 1, AnyByte()); break;
            case 1: line.erase(at, 1); break;
            default: if (at < line.size()) line[at] = AnyByte(); break;
            }
        }
        return line;
    }
};

TEST(MapLine, ReadsWhatSscanfReadsOnManyGeneratedLines)
{
    CLineMaker maker(20261223);
    for (int i = 0; i < 200000; i++) {
        std::string line = maker.Next();
        ASSERT_EQ("", Differ(line)) << "line " << i << ": " << Shown(line);
    }
}
