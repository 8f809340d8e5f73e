// Hostile command lines. Lines built from the settings table know their arguments and settings,
// or their one fatal message; random lines, and good lines damaged at random, know only that they
// must parse or end with one of the documented messages.
#include "tests/reliability/inputs/cmd_corpus.h"

#include <ctype.h>
#include <string.h>

#include "base/settings.h"
#include "tests/reliability/inputs/rel_random.h"

// Turns compact cases (family, settings row, variant) into command lines paired with the outcome a
// parser must show. CmdCorpus_Cases picks the cases, and CmdCorpus_Make switches on the family and
// builds one line, drawing its random choices from a generator seeded with REL_SEED and the case's
// index. Most built families collect tokens in a CmdBuilder, join them with blanks, and then
// record either the expected arguments and settings or one fatal message. Family order carries
// meaning: names are looked up by it, and the families from CMD_RANDOM_CHARS on get the open
// ending. CmdCorpus_IsDocumented judges a fatal text against the message patterns, and
// CmdCorpus_ExtremeRuns supplies switches for whole runs.
enum CmdFamily {
    CMD_ALL_KEYS,     // every key once, in a random order, with good values
    CMD_GOOD_VALUE,   // one key with good value `variant` of its type
    CMD_BAD_VALUE,    // every key, that of `row` with bad value `variant` of its type
    CMD_NO_VALUE,     // a key that takes no value, followed by one
    CMD_SPLIT,        // row `variant` of the splitting table
    CMD_LENGTH,       // an argument of row `variant`'s length
    CMD_COUNT,        // `variant` arguments from #1 on
    CMD_RANDOM_CHARS, // random characters
    CMD_RANDOM_TOKENS,// random switches, values and junk after a file name
    CMD_MUTATED,      // a line of every key, damaged at random
};

// Indexed by CmdFamily when a description is made, so a new family needs its name at the same
// position here.
static const char* const CMD_FAMILY_NAMES[] = {"every key", "good value", "bad value", "value after a key without one",
                                               "splitting", "argument length", "argument count", "random characters",
                                               "random tokens", "damaged line"};

// The longest argument expected to parse, counted without its quotes.
static const int CMD_ARGUMENT_MAX = 99;
// Counted from #1 on, 99 arguments still parse and 100 already give the fatal message, although
// that message says "> 100".
static const int CMD_ARGUMENTS_MAX = 100;
// Shortens only the description of a case; the line under test keeps its full length.
static const size_t CMD_DESCRIPTION_LINE_MAX = 300;

// ---- values by type: how they are typed and what they set

struct CmdValue {
    // Just as it stands in the line, quotes included; CmdCorpus_Argument gives what the parser
    // should hand on.
    const char* typed;
    // The expected result for flags and integers; 0 in the tables of reals and texts.
    int64_t integer;
    double real;
};

// A flag is read as an integer and then reduced to 0 or 1: "2" and "-1" give 1, "010" is octal 8
// and gives 1, "7abc" stops after the 7 and gives 1.
static const CmdValue CMD_GOOD_FLAGS[] = {
    {"0", 0, 0}, {"1", 1, 0}, {"2", 1, 0}, {"-1", 1, 0}, {"0x0", 0, 0}, {"0x10", 1, 0}, {"010", 1, 0},
    {"00", 0, 0}, {"7abc", 1, 0}, {"+0", 0, 0}, {"\" 1\"", 1, 0},
};
// The prefix chooses the base, so "0x1F" is 31 and "010" is 8, and reading stops at the first
// character that does not fit, so "12abc" is 12. The lowest value is spelled as a subtraction
// because 2147483648 does not fit an int.
static const CmdValue CMD_GOOD_INTEGERS[] = {
    {"0", 0, 0}, {"5", 5, 0}, {"-3", -3, 0}, {"+7", 7, 0}, {"0x1F", 31, 0}, {"0X10", 16, 0}, {"010", 8, 0},
    {"12abc", 12, 0}, {"2147483647", 2147483647, 0}, {"-2147483648", -2147483647 - 1, 0}, {"\" 42\"", 42, 0},
};
static const CmdValue CMD_GOOD_REALS[] = {
    {"1.5", 0, 1.5}, {"2e-3", 0, 0.002}, {".25", 0, 0.25}, {"3x", 0, 3}, {"-1", 0, -1}, {"0", 0, 0},
    {"1e3", 0, 1000}, {"+4.5", 0, 4.5}, {"7.", 0, 7},
};
// The expected text is not stored here but derived from `typed` when the switch is added.
// "-points" checks that a text key takes even a switch-like token as its value, and "a\tb" that a
// tab does not split an argument.
static const CmdValue CMD_GOOD_TEXTS[] = {
    {"C:\\dir", 0, 0}, {"\"\"", 0, 0}, {"-points", 0, 0}, {"a\tb", 0, 0}, {"%s%n%x", 0, 0}, {"\"with blank\"", 0, 0},
    {"\"C:\\Program Files\\app\"", 0, 0},
};
// None of these has a digit where a number must begin. CmdCorpus_KeyCases counts up to 9 to cover
// this table, so a longer table needs that loop changed too.
static const char* const CMD_BAD_NUMBERS[] = {"\"\"", "abc", "x1", "-", "+", "--1", "+-1", "%s%n", "\"\t\""};
static const char* const CMD_BAD_REALS[] = {"\"\"", "x1.5", "e5", ".", "-", "+", "--1", "%n"};

// The array size is deduced at compile time, and a plain pointer is refused by the compiler
// instead of giving a wrong count.
template <typename T, size_t N>
static constexpr int CmdCorpus_Count(const T (&)[N])
{
    return (int)N;
}

static int CmdCorpus_Type(int row)
{
    return settings_table[row].type;
}

// Anything that walks a line must use this to know whether the token after a switch belongs to it.
static bool CmdCorpus_TakesValue(int row)
{
    return CmdCorpus_Type(row) != SETTINGS_TYPE_NOTYPE && CmdCorpus_Type(row) != SETTINGS_TYPE_ZERO;
}

// Types without a value of their own fall through to the integers, so `count` is never 0, but
// callers must ask CmdCorpus_TakesValue before using an entry.
static const CmdValue* CmdCorpus_GoodValues(int row, int* count)
{
    switch (CmdCorpus_Type(row)) {
    case SETTINGS_TYPE_FLAG: *count = CmdCorpus_Count(CMD_GOOD_FLAGS); return CMD_GOOD_FLAGS;
    case SETTINGS_TYPE_DOUBLE: *count = CmdCorpus_Count(CMD_GOOD_REALS); return CMD_GOOD_REALS;
    case SETTINGS_TYPE_TEXT: *count = CmdCorpus_Count(CMD_GOOD_TEXTS); return CMD_GOOD_TEXTS;
    }
    *count = CmdCorpus_Count(CMD_GOOD_INTEGERS);
    return CMD_GOOD_INTEGERS;
}

// The variant wraps round the table: variant 8 of a real key is entry 0 again, since that table
// has 8 entries.
static const char* CmdCorpus_BadValue(int row, int variant)
{
    if (CmdCorpus_Type(row) == SETTINGS_TYPE_DOUBLE)
        return CMD_BAD_REALS[variant % CmdCorpus_Count(CMD_BAD_REALS)];
    return CMD_BAD_NUMBERS[variant % CmdCorpus_Count(CMD_BAD_NUMBERS)];
}

// The argument a typed token gives: a quoted one without its quotes.
static std::string CmdCorpus_Argument(const std::string& typed)
{
    // Only the first character is tested; the last is taken to be the matching quote. Blanks
    // inside stay, so "\" 42\"" gives " 42" with its leading blank.
    return typed.size() >= 2 && typed[0] == '"' ? typed.substr(1, typed.size() - 2) : typed;
}

// ---- lines built from tokens

struct CmdBuilder {
    // Entry i is argument #i+1 in messages, with the file name at index 0.
    std::vector<std::string> typed;  // #1 on
    std::vector<CmdSetting> settings;
};

// Random case and either switch character, so "points" may come out as "/pOinTs". CmdCorpus_RowOf
// has to accept each spelling made here.
static std::string CmdCorpus_Key(int row, CRelRandom* random)
{
    std::string key = random->OneIn(4) ? "/" : "-";
    for (const char* c = settings_table[row].key; *c; c++)
        key += random->OneIn(3) ? (char)toupper((unsigned char)*c) : *c;
    return key;
}

// `value` is null for a key that takes none. The token is always added, but a NOTYPE row stops
// there because it is expected to set nothing, while a ZERO row records a setting of 0 with an
// empty text.
static void CmdCorpus_AddSwitch(CmdBuilder* b, int row, const CmdValue* value, CRelRandom* random)
{
    b->typed.push_back(CmdCorpus_Key(row, random));
    if (value)
        b->typed.push_back(value->typed);
    if (CmdCorpus_Type(row) == SETTINGS_TYPE_NOTYPE)
        return;
    CmdSetting setting = {row, value ? value->integer : 0, value ? value->real : 0, ""};
    if (value)
        setting.text = CmdCorpus_Argument(value->typed);
    b->settings.push_back(setting);
}

// Every row once, in a random order, each with a random good value.
static CmdBuilder CmdCorpus_AllKeys(CRelRandom* random)
{
    CmdBuilder b;
    // The file name must be quoted: an unquoted one is fatal before any switch is looked at. The
    // blank inside checks that quotes hold it together.
    b.typed.push_back("\"C:\\work\\target app.exe\"");
    std::vector<int> rows;
    // Each row goes in at a position from 0 to the current size, the end included, which shuffles
    // the rows while keeping each exactly once.
    for (int row = 0; row < SETTINGS_ROWS_MAX; row++)
        rows.insert(rows.begin() + random->Below((uint32_t)rows.size() + 1), row);
    for (int row : rows) {
        int count = 0;
        const CmdValue* values = CmdCorpus_GoodValues(row, &count);
        CmdCorpus_AddSwitch(&b, row, CmdCorpus_TakesValue(row) ? &values[random->Below(count)] : nullptr, random);
    }
    return b;
}

// Blanks between the tokens, some before and after them.
static std::string CmdCorpus_Join(const std::vector<std::string>& typed, CRelRandom* random)
{
    // Zero to two blanks go outside the tokens but at least one between them; without it two
    // unquoted tokens would merge into one argument.
    std::string line(random->Below(3), ' ');
    for (size_t i = 0; i < typed.size(); i++)
        line += (i ? std::string(1 + random->Below(3), ' ') : "") + typed[i];
    return line + std::string(random->Below(3), ' ');
}

// Expects the line to parse. The arguments are worked out from the same tokens that were joined,
// so the builder must be final before this call.
static void CmdCorpus_Run(CmdCaseLine* line, const CmdBuilder& b, CRelRandom* random)
{
    line->line = CmdCorpus_Join(b.typed, random);
    line->ending = REL_ENDING_RUN;
    line->arguments_known = true;
    for (const std::string& typed : b.typed)
        line->arguments.push_back(CmdCorpus_Argument(typed));
    line->settings = b.settings;
}

// Sets the expectation only; the caller fills in the line itself.
static void CmdCorpus_Fatal(CmdCaseLine* line, const std::string& message)
{
    line->ending = REL_ENDING_FATAL;
    line->message = message;
}

// `number` is that of the switch, not of its value, and `key` is the switch as typed: a bad value
// after the first switch is reported for argument #2, not #3.
static std::string CmdCorpus_ValueMessage(const std::string& value, size_t number, const std::string& key)
{
    return "can't read value \"" + value + "\" for argument #" + std::to_string(number) + " / \"" + key +
           "\" in command line.\n";
}

// Gives -1 for anything that is not a known switch. An empty token is allowed, since typed[0] is
// then the terminating null. Case is ignored because CmdCorpus_Key mixes it.
static int CmdCorpus_RowOf(const std::string& typed)
{
    for (int row = 0; row < SETTINGS_ROWS_MAX; row++)
        if ((typed[0] == '-' || typed[0] == '/') && _stricmp(typed.c_str() + 1, settings_table[row].key) == 0)
            return row;
    return -1;
}

// The switch of the row, read as the parser reads the line: a value that looks like a switch
// (a text switch's "-points") is passed over with the switch it belongs to.
static size_t CmdCorpus_Find(const CmdBuilder& b, int row)
{
    // Starts after the file name, which leaves 0 free to mean "not found".
    for (size_t i = 1; i < b.typed.size();) {
        int found = CmdCorpus_RowOf(b.typed[i]);
        if (found == row)
            return i;
        i += found >= 0 && CmdCorpus_TakesValue(found) ? 2 : 1;
    }
    return 0;
}

// Variants below the bad-value table's size replace the row's value; the others move the switch
// to the end of the line, where its value is empty.
static void CmdCorpus_BadValue(CmdCaseLine* line, const CmdCase& c, CRelRandom* random)
{
    // All other keys keep good values, so the one spoiled here is the only thing in the line to
    // complain about.
    CmdBuilder b = CmdCorpus_AllKeys(random);
    size_t at = CmdCorpus_Find(b, c.row);
    std::string value = CmdCorpus_BadValue(c.row, c.variant);
    // The switch and its value are both taken out and the switch alone is put back last, so `at`
    // must be worked out again for the message. The key is copied first because the erase destroys
    // it.
    if (c.variant >= 100) {
        std::string key = b.typed[at];
        b.typed.erase(b.typed.begin() + at, b.typed.begin() + at + 2);
        b.typed.push_back(key);
        at = b.typed.size() - 1;
        value = "";
    } else
        b.typed[at + 1] = value;
    line->line = CmdCorpus_Join(b.typed, random);
    CmdCorpus_Fatal(line, CmdCorpus_ValueMessage(CmdCorpus_Argument(value), at + 1, b.typed[at]));
}

static void CmdCorpus_NoValue(CmdCaseLine* line, const CmdCase& c, CRelRandom* random)
{
    CmdBuilder b;
    // With the file name as #1 and "-points 3" as #2 and #3, the key is #4 and the stray "5" is
    // #5, whatever the row. The "5" has no switch character, which is why "not a switch" is
    // expected and not "unknown argument".
    b.typed = {"\"t.exe\"", "-points", "3", CmdCorpus_Key(c.row, random), "5", "-blocks", "4"};
    line->line = CmdCorpus_Join(b.typed, random);
    CmdCorpus_Fatal(line, "not a switch :  \"5\" (argument #5 in command line)\n");
}

// ---- the splitting rules, case by case

struct CmdSplitRow {
    // Used as it is, without random blanks, since the exact spacing is what a row tests.
    const char* line;
    const char* message;            // null: the line parses
    std::vector<std::string> arguments;  // #1 on, for a line that parses
};

static const std::vector<CmdSplitRow>& CmdCorpus_SplitRows()
{
    static const std::vector<CmdSplitRow> rows = {
        {"", "No arguments.", {}},
        {"     ", "No arguments.", {}},
        {"\t", "Filename argument \"\t\" goes not in quotes, possible mess.\nPut it in double quotes :  quellbrook.exe \"\t\" ...", {}},
        {"t.exe -points 5", "Filename argument \"t.exe\" goes not in quotes, possible mess.\nPut it in double quotes :  quellbrook.exe \"t.exe\" ...", {}},
        {"%s%n\"t.exe\"", "Filename argument \"%s%n\" goes not in quotes, possible mess.\nPut it in double quotes :  quellbrook.exe \"%s%n\" ...", {}},
        {"\"t.exe", "Argument #1 do not have closing quote in command line.", {}},
        {"\"t.exe\" -dir_proc_exe \"C:\\no end", "Argument #3 do not have closing quote in command line.", {}},
        {"\"t.exe\" -dir_proc_exe a\"b", "Argument #4 do not have closing quote in command line.", {}},
        {"\"\"", nullptr, {""}},
        {"\"t.exe\"\"x\"", "not a switch :  \"x\" (argument #2 in command line)\n", {}},
        {"\"t.exe\"-points 5", nullptr, {"t.exe", "-points", "5"}},
        {"\"t.exe\" -dir_proc_exe ab\"c d\"", "not a switch :  \"c d\" (argument #4 in command line)\n", {}},
        {"\"t.exe\" -dir_proc_exe ab\"-dir_proc_working\" \"c d\"", nullptr,
         {"t.exe", "-dir_proc_exe", "ab", "-dir_proc_working", "c d"}},
        {"\"t.exe\"\t-points\t5", "not a switch :  \"\t-points\t5\" (argument #2 in command line)\n", {}},
        {"\"t.exe\" -points\t5", "unknown argument #2 in command line :  \"-points\t5\"\nThe closest known switch is \"-points\".\n", {}},
        {"\"t.exe\" - 5", "unknown argument #2 in command line :  \"-\"\nThe closest known switch is \"-log\".\n", {}},
        {"\"t.exe\" / 5", "unknown argument #2 in command line :  \"/\"\nThe closest known switch is \"/log\".\n", {}},
        {"\"t.exe\" --points 5", "unknown argument #2 in command line :  \"--points\"\nThe closest known switch is \"-points\".\n", {}},
        {"\"t.exe\" +points 5", "not a switch :  \"+points\" (argument #2 in command line)\n", {}},
        {"\"t.exe\" -%s%n%x", "unknown argument #2 in command line :  \"-%s%n%x\"\nThe closest known switch is \"-nsti\".\n", {}},
        {"\"t.exe\" -p\xF6ints 5", "unknown argument #2 in command line :  \"-p\xF6ints\"\nThe closest known switch is \"-points\".\n", {}},
        {"\"t.exe\" -points", "can't read value \"\" for argument #2 / \"-points\" in command line.\n", {}},
        {"\"t.exe\" -points \"\"", "can't read value \"\" for argument #2 / \"-points\" in command line.\n", {}},
        {"\"t.exe\" -dir_proc_exe", nullptr, {"t.exe", "-dir_proc_exe"}},
        {"\"t.exe\" -dir_proc_exe -points", nullptr, {"t.exe", "-dir_proc_exe", "-points"}},
        {"\"t.exe\" \"-points\" \"5\"", nullptr, {"t.exe", "-points", "5"}},
        {"\"t.exe\" -notype -points 3", nullptr, {"t.exe", "-notype", "-points", "3"}},
        {"\"t.exe\" -notype 3", "not a switch :  \"3\" (argument #3 in command line)\n", {}},
        {"\"t.exe\" -nsti -nsti /NSTI", nullptr, {"t.exe", "-nsti", "-nsti", "/NSTI"}},
        {"\"t.exe\" points 5", "not a switch :  \"points\" (argument #2 in command line)\n", {}},
        {"   \"my app.exe\"   -points    5   ", nullptr, {"my app.exe", "-points", "5"}},
        {"\"t.exe\" \"\" \"\"", "not a switch :  \"\" (argument #2 in command line)\n", {}},
        {"\"t.exe\" -use_timers %s%n", "can't read value \"%s%n\" for argument #2 / \"-use_timers\" in command line.\n", {}},
        {"\"t.exe\" -delay \"\t\"", "can't read value \"\t\" for argument #2 / \"-delay\" in command line.\n", {}},
        {"\"t.exe\" -dir_proc_exe \"a\"\"b\"", "not a switch :  \"b\" (argument #4 in command line)\n", {}},
    };
    return rows;
}

static void CmdCorpus_Split(CmdCaseLine* line, const CmdCase& c)
{
    const CmdSplitRow& row = CmdCorpus_SplitRows()[c.variant];
    line->line = row.line;
    if (row.message) {
        CmdCorpus_Fatal(line, row.message);
        return;
    }
    // Only the arguments are recorded for these rows; no settings are listed.
    line->arguments_known = true;
    line->arguments = row.arguments;
}

// Lengths of 99 and 100 for a value, a switch and the file name, and one of 5000.
static void CmdCorpus_Length(CmdCaseLine* line, const CmdCase& c, CRelRandom* random)
{
    // Indexed by the variant, which CmdCorpus_Cases runs from 0 to 6. Lengths leave out the
    // quotes. Even the file name of 1500 is expected to give the 99-symbol message, not the one
    // about 1024.
    static const struct {
        int place;  // 0: the file name, 1: a text value, 2: a switch
        size_t length;
    } rows[] = {{0, 99}, {0, 100}, {1, 99}, {1, 100}, {1, 5000}, {2, 100}, {0, 1500}};
    CmdBuilder b = CmdCorpus_AllKeys(random);
    // Row 16 has to be a text key, because its value is replaced by filler that no numeric key
    // would accept. Adding the comparison moves from the switch to the value after it.
    size_t at = rows[c.variant].place == 0 ? 0 : CmdCorpus_Find(b, 16) + (rows[c.variant].place == 1);
    // One character is kept back for the leading "-" or "L": a value of length 99 is "L" and 98
    // times "l". The file name is filled completely, as its quotes do not count.
    std::string filled(rows[c.variant].length - (at == 0 ? 0 : 1), 'l');
    b.typed[at] = at == 0 ? "\"" + filled + "\"" : (rows[c.variant].place == 2 ? "-" : "L") + filled;
    if (rows[c.variant].length <= CMD_ARGUMENT_MAX) {
        // The setting was recorded before its value was replaced, so its text is taken again from
        // the token. When only the file name changed, this gives the same text as before.
        for (CmdSetting& s : b.settings)
            if (s.row == 16)
                s.text = CmdCorpus_Argument(b.typed[CmdCorpus_Find(b, 16) + 1]);
        CmdCorpus_Run(line, b, random);
        return;
    }
    line->line = CmdCorpus_Join(b.typed, random);
    CmdCorpus_Fatal(line, "Too long argument (> 99 symbols) #" + std::to_string(at + 1) + " in command line.");
}

// `variant` arguments from #1 on: the file name and switches without values.
static void CmdCorpus_ArgumentCount(CmdCaseLine* line, const CmdCase& c, CRelRandom* random)
{
    CmdBuilder b;
    b.typed.push_back("\"t.exe\"");
    // The file name is the first argument, so variant 99 adds 98 switches. Row 1 has to be a key
    // that takes no value, or the count and the expected settings would be wrong.
    for (int i = 1; i < c.variant; i++)
        CmdCorpus_AddSwitch(&b, 1, nullptr, random);
    if (c.variant < CMD_ARGUMENTS_MAX) {
        CmdCorpus_Run(line, b, random);
        return;
    }
    line->line = CmdCorpus_Join(b.typed, random);
    CmdCorpus_Fatal(line, "To many arguments (> 100) in command line.");
}

// ---- random lines

// Blanks and quotes often, tabs, switch characters, letters, digits, percent signs and bytes
// above 127 now and then.
static char CmdCorpus_RandomChar(CRelRandom* random)
{
    // Repeats act as weights: a blank stands here four times, a quote and a dash twice. Taking the
    // index from size() leaves out the terminator, so no null character gets into a line.
    static const std::string common = "    \"\"\t--/_%abcdefghijklmnopqrstuvwxyz0123456789.:\\x";
    if (random->OneIn(20))
        return (char)(0x80 + random->Below(0x80));
    // 0x21 to 0x7E, the printable characters without the blank.
    if (random->OneIn(15))
        return (char)(0x21 + random->Below(0x5E));
    return common[random->Below((uint32_t)common.size())];
}

static std::string CmdCorpus_RandomText(CRelRandom* random, size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; i++)
        text += CmdCorpus_RandomChar(random);
    return text;
}

static size_t CmdCorpus_RandomLength(CRelRandom* random)
{
    // One line in ten has 1000 to 5999 characters; of the rest, one in five has 200 to 999 and the
    // others fewer than 200.
    if (random->OneIn(10))
        return 1000 + random->Below(5000);
    return random->OneIn(5) ? 200 + random->Below(800) : random->Below(200);
}

static std::string CmdCorpus_RandomToken(CRelRandom* random)
{
    // Out of 20: 8 switches, 5 good values, 2 bad values, 2 quoted texts, 2 raw texts and 1 long
    // run. Values come from a row drawn for this token alone, so they need not suit the switch
    // before them.
    uint32_t kind = random->Below(20);
    int row = (int)random->Below(SETTINGS_ROWS_MAX);
    int count = 0;
    const CmdValue* values = CmdCorpus_GoodValues(row, &count);
    std::string token;
    if (kind < 8) {
        token = CmdCorpus_Key(row, random);
        // Takes out one character at position 1 or later, so the token still looks like a switch
        // but its key is misspelled.
        if (random->OneIn(10))
            token.erase(1 + random->Below((uint32_t)token.size() - 1), 1);
    } else if (kind < 13)
        token = values[random->Below(count)].typed;
    else if (kind < 15)
        token = CmdCorpus_BadValue(row, (int)random->Below(10));
    else if (kind < 17)
        token = "\"" + CmdCorpus_RandomText(random, random->Below(30)) + (random->OneIn(20) ? "" : "\"");
    else if (kind < 19)
        token = CmdCorpus_RandomText(random, 1 + random->Below(12));
    else
        token = std::string(90 + random->Below(200), 'v');
    return token;
}

// A file name and a number of tokens that sometimes reaches past the table's 99 arguments.
static std::string CmdCorpus_RandomTokens(CRelRandom* random)
{
    std::vector<std::string> typed = {random->OneIn(10) ? CmdCorpus_RandomToken(random) : "\"t.exe\""};
    // Either 90 to 149 tokens, which lie around the argument limit, or fewer than 30.
    uint32_t count = random->OneIn(6) ? 90 + random->Below(60) : random->Below(30);
    for (uint32_t i = 0; i < count; i++)
        typed.push_back(CmdCorpus_RandomToken(random));
    return CmdCorpus_Join(typed, random);
}

// A good line of every key with characters put in, taken out, changed or repeated.
static std::string CmdCorpus_Mutated(CRelRandom* random)
{
    std::string line = CmdCorpus_Join(CmdCorpus_AllKeys(random).typed, random);
    // Erasing can empty the line, and there would then be no position left to draw, so the loop
    // stops early.
    for (uint32_t changes = 1 + random->Below(4); changes > 0 && !line.empty(); changes--) {
        size_t at = random->Below((uint32_t)line.size());
        switch (random->Below(4)) {
        case 0: line.insert(at, 1, CmdCorpus_RandomChar(random)); break;
        case 1: line.erase(at, 1); break;
        case 2: line[at] = CmdCorpus_RandomChar(random); break;
        // Up to 39 characters are copied by substr before the insert changes the line; near the
        // end substr takes what is left.
        default: line.insert(at, line.substr(at, random->Below(40))); break;
        }
    }
    return line;
}

static std::string CmdCorpus_Shown(const std::string& line)
{
    std::string shown = line.size() > CMD_DESCRIPTION_LINE_MAX ? line.substr(0, CMD_DESCRIPTION_LINE_MAX) + "..." : line;
    // The size is that of the whole line, so a shortened one still shows how long it was.
    return "[" + shown + "] (" + std::to_string(line.size()) + " characters)";
}

CmdCaseLine CmdCorpus_Make(const CmdCase& c, int index)
{
    // The random families and CMD_ALL_KEYS do not read the variant, so the index alone makes one
    // such case differ from the next. The same index must be passed to build a line again.
    CRelRandom random(REL_SEED, index);
    CmdCaseLine line;
    int count = 0;
    // Runs for all families, so `row` must be a valid row even where it has no meaning; such cases
    // carry 0.
    const CmdValue* values = CmdCorpus_GoodValues(c.row, &count);
    CmdBuilder b;
    switch (c.family) {
    case CMD_ALL_KEYS: CmdCorpus_Run(&line, CmdCorpus_AllKeys(&random), &random); break;
    case CMD_GOOD_VALUE:
        b.typed.push_back("\"t.exe\"");
        // The variant is used without wrapping here, so it must stay below the count that
        // CmdCorpus_KeyCases took from the same table.
        CmdCorpus_AddSwitch(&b, c.row, CmdCorpus_TakesValue(c.row) ? &values[c.variant] : nullptr, &random);
        CmdCorpus_Run(&line, b, &random);
        break;
    case CMD_BAD_VALUE: CmdCorpus_BadValue(&line, c, &random); break;
    case CMD_NO_VALUE: CmdCorpus_NoValue(&line, c, &random); break;
    case CMD_SPLIT: CmdCorpus_Split(&line, c); break;
    case CMD_LENGTH: CmdCorpus_Length(&line, c, &random); break;
    case CMD_COUNT: CmdCorpus_ArgumentCount(&line, c, &random); break;
    case CMD_RANDOM_CHARS: line.line = CmdCorpus_RandomText(&random, CmdCorpus_RandomLength(&random)); break;
    case CMD_RANDOM_TOKENS: line.line = CmdCorpus_RandomTokens(&random); break;
    case CMD_MUTATED: line.line = CmdCorpus_Mutated(&random); break;
    }
    // Depends on the three random families being the last in the enum.
    if (c.family >= CMD_RANDOM_CHARS)
        line.ending = REL_ENDING_RUN_OR_FATAL;
    line.description = std::string(CMD_FAMILY_NAMES[c.family]) + " " + CmdCorpus_Shown(line.line);
    return line;
}

// ---- which cases

static void CmdCorpus_Add(std::vector<CmdCase>* cases, int family, int row, int variant)
{
    cases->push_back({family, row, variant});
}

// Each case that ends the program costs a child: the quick sample keeps a few of each kind, the
// bad values of every fourth numeric key among them.
static void CmdCorpus_KeyCases(bool is_long, std::vector<CmdCase>* cases)
{
    for (int row = 0; row < SETTINGS_ROWS_MAX; row++) {
        int count = 0;
        // Only the count is needed here; CmdCorpus_Make fetches the values again.
        CmdCorpus_GoodValues(row, &count);
        for (int v = 0; v < (CmdCorpus_TakesValue(row) ? count : 1); v++)
            CmdCorpus_Add(cases, CMD_GOOD_VALUE, row, v);
        if (!CmdCorpus_TakesValue(row) && (is_long || CmdCorpus_Type(row) == SETTINGS_TYPE_ZERO))
            CmdCorpus_Add(cases, CMD_NO_VALUE, row, 0);
        // A text key accepts whatever it is given, so it has no bad values.
        if (!CmdCorpus_TakesValue(row) || CmdCorpus_Type(row) == SETTINGS_TYPE_TEXT)
            continue;
        for (int v = 0; is_long && v < 9; v++)
            CmdCorpus_Add(cases, CMD_BAD_VALUE, row, v);
        // The quick sample takes rows 2, 6, 10 and so on. Rows 2 and 10 get variant 100, the
        // switch moved to the end; row 6 gets bad value 6 and row 14 bad value 5.
        if (is_long || row % 4 == 2)
            CmdCorpus_Add(cases, CMD_BAD_VALUE, row, is_long || row % 8 == 2 ? 100 : row % 9);
    }
}

std::vector<CmdCase> CmdCorpus_Cases(bool is_long)
{
    std::vector<CmdCase> cases;
    for (int i = 0; i < (is_long ? 500 : 10); i++)
        CmdCorpus_Add(&cases, CMD_ALL_KEYS, 0, i);
    CmdCorpus_KeyCases(is_long, &cases);
    // The quick sample keeps all rows that parse but only the fatal ones at even positions, so
    // inserting a row changes which of them it runs.
    for (int v = 0; v < (int)CmdCorpus_SplitRows().size(); v++)
        if (is_long || !CmdCorpus_SplitRows()[v].message || v % 2 == 0)
            CmdCorpus_Add(&cases, CMD_SPLIT, 0, v);
    // The quick sample keeps the file name at 99 and 100 and the text value at 99 and 5000.
    for (int v = 0; v < 7; v++)
        if (is_long || v == 0 || v == 1 || v == 2 || v == 4)
            CmdCorpus_Add(&cases, CMD_LENGTH, 0, v);
    // 99 is the last count that parses and 100 the first that does not, so both stay in the quick
    // sample.
    for (int count : {2, 98, 99, 100, 101, 150})
        if (is_long || count <= 100)
            CmdCorpus_Add(&cases, CMD_COUNT, 0, count);
    for (int i = 0; i < (is_long ? 1000 : 4); i++)
        CmdCorpus_Add(&cases, CMD_RANDOM_CHARS, 0, i);
    for (int i = 0; i < (is_long ? 2000 : 8); i++)
        CmdCorpus_Add(&cases, CMD_RANDOM_TOKENS, 0, i);
    for (int i = 0; i < (is_long ? 1000 : 4); i++)
        CmdCorpus_Add(&cases, CMD_MUTATED, 0, i);
    return cases;
}

// ---- values at the ends of their types, for whole runs

static const char* const CMD_EXTREME_FLAGS[] = {"2147483647", "-1"};
// "99999999999" does not fit 32 bits.
static const char* const CMD_EXTREME_INTEGERS[] = {"2147483647", "-2147483648", "-1", "0", "99999999999"};
static const char* const CMD_EXTREME_REALS[] = {"nan", "inf", "-inf", "-1", "0", "1e300", "1e-300"};
static const char* const CMD_EXTREME_TEXTS[] = {"\"\"", "%s%n%x", "C:\\no\\such\\dir"};

static std::vector<const char*> CmdCorpus_ExtremeValues(int row)
{
    switch (CmdCorpus_Type(row)) {
    case SETTINGS_TYPE_NOTYPE:
    // One empty value, so that a key without a value still gets one run.
    case SETTINGS_TYPE_ZERO: return {""};
    case SETTINGS_TYPE_FLAG: return std::vector<const char*>(std::begin(CMD_EXTREME_FLAGS), std::end(CMD_EXTREME_FLAGS));
    case SETTINGS_TYPE_DOUBLE: return std::vector<const char*>(std::begin(CMD_EXTREME_REALS), std::end(CMD_EXTREME_REALS));
    case SETTINGS_TYPE_TEXT: return std::vector<const char*>(std::begin(CMD_EXTREME_TEXTS), std::end(CMD_EXTREME_TEXTS));
    }
    return std::vector<const char*>(std::begin(CMD_EXTREME_INTEGERS), std::end(CMD_EXTREME_INTEGERS));
}

std::vector<CmdExtremeRun> CmdCorpus_ExtremeRuns(bool is_long)
{
    if (!is_long)
        return {{"-points 2147483647 -blocks -1 -functions 2147483647 -distance_unite -1 -register_from_thread_ix 2147483647",
                 false},
                {"-delay nan -working inf -sleep 1e-300 -sleep_time__wait -1 -time_period__finishing 1e300", false},
                {"-exception_events_max -1 -break_on_exception_inside_process -2147483648 -events_resets_timer 99999999999",
                 false}};
    std::vector<CmdExtremeRun> runs;
    for (int row = 0; row < SETTINGS_ROWS_MAX; row++) {
        // The log's place is the run's output, which these runs read where it always is.
        if (settings_table[row].variable == &settings_log)
            continue;
        for (const char* value : CmdCorpus_ExtremeValues(row))
            runs.push_back({std::string("-") + settings_table[row].key + (*value ? " " : "") + value,
                            CmdCorpus_Type(row) == SETTINGS_TYPE_TEXT});
    }
    return runs;
}

// ---- the documented messages

static const char* const CMD_MESSAGES[] = {
    "To many arguments (> 100) in command line.",
    "Argument #%d do not have closing quote in command line.",
    "Too long argument (> 99 symbols) #%d in command line.",
    "No arguments.",
    "Filename argument \"%s\" goes not in quotes, possible mess.\nPut it in double quotes :  quellbrook.exe \"%s\" ...",
    "Too long filename argument (> 1024 symbols) #1 in command line.",
    "not a switch :  \"%s\" (argument #%d in command line)\n",
    "unknown argument #%d in command line :  \"%s\"\nThe closest known switch is \"%s\".\n",
    "can't read value \"%s\" for argument #%d / \"%s\" in command line.\n",
};

// The text against a message with %d (an argument number) and %s (any text); a text cut by the
// fatal buffer matches when the message could go on where it ends.
static bool CmdCorpus_Matches(const char* text, const char* message, bool cut)
{
    // Tested before the end of the text: a finished message accepts only a finished text, cut or
    // not.
    if (!*message)
        return !*text;
    if (!*text)
        return cut;
    // Needs at least one digit and tries each length of the number in turn: for "12 do" it first
    // takes "1", fails on the "2", then takes "12".
    if (message[0] == '%' && message[1] == 'd') {
        int digits = 0;
        for (; isdigit((unsigned char)text[digits]); digits++)
            if (CmdCorpus_Matches(text + digits + 1, message + 2, cut))
                return true;
        return false;
    }
    // Tries the shortest text first, the empty one included, and lengthens it until the rest fits.
    // A value that itself contains quotes or words of the message therefore still matches. Each
    // call moves on in the message, so the recursion is no deeper than the message is long.
    if (message[0] == '%' && message[1] == 's') {
        for (const char* rest = text;; rest++) {
            if (CmdCorpus_Matches(rest, message + 2, cut))
                return true;
            if (!*rest)
                return false;
        }
    }
    return *text == *message && CmdCorpus_Matches(text + 1, message + 1, cut);
}

bool CmdCorpus_IsDocumented(const std::string& box_text)
{
    const std::string prefix = "\nError: ";
    if (box_text.compare(0, prefix.size(), prefix) != 0 || box_text.find('\0') != std::string::npos)
        return false;
    const bool cut = box_text.size() == RelBatch_FatalText(std::string(3000, ' ')).size();
    for (const char* message : CMD_MESSAGES)
        if (CmdCorpus_Matches(box_text.c_str() + prefix.size(), message, cut))
            return true;
    return false;
}
