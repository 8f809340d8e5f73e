// The command line: its arguments and the settings its switches set (cmd_line.h).
#include "control/cmd_line.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "base/bounded_copy.h"
#include "base/console.h"
#include "base/log_file.h"
#include "base/settings.h"
#include "base/target.h"

char cmdline_arguments[CMDLINE_ARGUMENTS_MAX][CMDLINE_ARGUMENT_MAX];
int cmdline_arguments_num = 0;
char cmdline_target_arguments[CMDLINE_LINE_MAX];
bool cmdline_has_target_arguments = false;

// The part of the command line before "--", which is the profiler's own.
static char cmdline_own_part[CMDLINE_LINE_MAX];

// Only the blank separates arguments: a tab is an ordinary character of an argument.
static const char CMDLINE_BLANK = ' ';
static const char CMDLINE_QUOTE = '"';

// Copies one argument into its entry and returns the position after it. There is no escape: an
// unquoted argument ends at a quote, which then opens the next argument.
static const char* CmdLine_CopyArgument(const char* text, int entry, bool quoted)
{
    char* argument = cmdline_arguments[entry];
    int length = 0;
    for (; *text != CMDLINE_QUOTE && (quoted || *text != CMDLINE_BLANK); text++) {
        if (*text == 0 && quoted)
            FatalError("Argument #%d do not have closing quote in command line.", entry);
        if (*text == 0)
            break;
        if (length == CMDLINE_ARGUMENT_MAX - 1)
            FatalError("Too long argument (> %d symbols) #%d in command line.", CMDLINE_ARGUMENT_MAX - 1, entry);
        argument[length++] = *text;
    }
    argument[length] = 0;
    return quoted ? text + 1 : text;
}

// Fills the entries from 1 on and sets cmdline_arguments_num; true when argument #1 was quoted.
static bool CmdLine_Split(const char* text)
{
    bool first_quoted = false;
    int entry = 1;
    while (*text) {
        if (*text == CMDLINE_BLANK) {
            text++;
            continue;
        }
        if (entry == CMDLINE_ARGUMENTS_MAX)
            FatalError("To many arguments (> %d) in command line.", CMDLINE_ARGUMENTS_MAX);
        bool quoted = *text == CMDLINE_QUOTE;
        if (quoted) {
            text++;
            first_quoted = first_quoted || entry == 1;
        }
        text = CmdLine_CopyArgument(text, entry, quoted);
        entry++;
    }
    cmdline_arguments_num = entry;
    return first_quoted;
}

// The position after the argument that begins at `text`, which must not be a blank; null for a
// quoted argument without its closing quote, which the split reports.
static const char* CmdLine_SkipArgument(const char* text)
{
    if (*text == CMDLINE_QUOTE) {
        const char* closing = strchr(text + 1, CMDLINE_QUOTE);
        return closing ? closing + 1 : NULL;
    }
    while (*text && *text != CMDLINE_BLANK && *text != CMDLINE_QUOTE)
        text++;
    return text;
}

// Where the first argument after the file name that is exactly "--", not quoted, begins; null
// when there is none. The arguments are told apart as the split tells them.
static const char* CmdLine_FindTargetSeparator(const char* text)
{
    for (int number = 1; text && *text;) {
        if (*text == CMDLINE_BLANK) {
            text++;
            continue;
        }
        const char* next = CmdLine_SkipArgument(text);
        if (number > 1 && next == text + 2 && text[0] == '-' && text[1] == '-')
            return text;
        text = next;
        number++;
    }
    return NULL;
}

// Splits the profiler's part from the target's arguments, which begin after the blanks that
// follow "--" and keep everything else as typed.
static const char* CmdLine_TakeTargetArguments(const char* command_line)
{
    const char* separator = CmdLine_FindTargetSeparator(command_line);
    cmdline_has_target_arguments = separator != NULL;
    cmdline_target_arguments[0] = 0;
    if (!separator)
        return command_line;
    const char* arguments = separator + 2;
    while (*arguments == CMDLINE_BLANK)
        arguments++;
    StrCopyBounded(cmdline_target_arguments, arguments, CMDLINE_LINE_MAX);
    size_t own_length = (size_t)(separator - command_line);
    StrCopyBounded(cmdline_own_part, command_line,
                   own_length + 1 < (size_t)CMDLINE_LINE_MAX ? (int)own_length + 1 : CMDLINE_LINE_MAX);
    return cmdline_own_part;
}

int CmdLine_Parse(const char* command_line)
{
    memset(cmdline_arguments, 0, sizeof cmdline_arguments);
    StrCopyBounded(cmdline_arguments[0], "quellbrook.exe", CMDLINE_ARGUMENT_MAX);
    bool first_quoted = CmdLine_Split(CmdLine_TakeTargetArguments(command_line ? command_line : ""));
    if (cmdline_arguments_num <= 1)
        FatalError("No arguments.");
    if (!first_quoted)
        FatalError("Filename argument \"%s\" goes not in quotes, possible mess.\nPut it in double quotes :  "
                   "quellbrook.exe \"%s\" ...",
                   cmdline_arguments[1], cmdline_arguments[1]);
    if (!StrCopyBounded(regdrag_process_file_name, cmdline_arguments[1], TARGET_PATH_MAX))
        FatalError("Too long filename argument (> %d symbols) #1 in command line.", TARGET_PATH_MAX);
    for (int number = 2; number < cmdline_arguments_num;)
        number += CmdLine_ParseSwitch(number);
    return cmdline_arguments_num;
}

static char CmdLine_LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

static bool CmdLine_KeyEquals(const char* name, const char* key)
{
    for (; *name && CmdLine_LowerAscii(*name) == CmdLine_LowerAscii(*key); name++, key++) {
    }
    return *name == 0 && *key == 0;
}

// The first row of the table whose key equals the name: aliases share a variable, not a row.
static const SettingsRow* CmdLine_FindRow(const char* name)
{
    for (int row = 0; row < SETTINGS_ROWS_MAX; row++)
        if (CmdLine_KeyEquals(name, settings_table[row].key))
            return &settings_table[row];
    return NULL;
}

[[noreturn]] static void CmdLine_ValueError(const char* value, int number)
{
    FatalError("can't read value \"%s\" for argument #%d / \"%s\" in command line.\n", value, number,
               cmdline_arguments[number]);
}

// "%i" reads 0x10 as hexadecimal, 010 as octal and 12abc as 12.
static int CmdLine_ReadInt(const char* value, int number)
{
    int read = 0;
    if (sscanf(value, "%i", &read) != 1)
        CmdLine_ValueError(value, number);
    return read;
}

static double CmdLine_ReadDouble(const char* value, int number)
{
    double read = 0;
    if (sscanf(value, "%lf", &read) != 1)
        CmdLine_ValueError(value, number);
    return read;
}

// The copy lives to the end of the process; an earlier copy of the same setting is not released.
static char* CmdLine_CopyText(const char* value)
{
    char* copy = strdup(value);
    if (!copy)
        FatalError("'CmdLine_ParseSwitch ()' :  can't allocate the value \"%s\"", value);
    return copy;
}

static int CmdLine_SetVariable(const SettingsRow* row, int number, const char* value)
{
    switch (row->type) {
    case SETTINGS_TYPE_NOTYPE:
        LogFile_Warning("argument #%d / \"%s\" in command line - curently not supported.\n", number,
                        cmdline_arguments[number]);
        return 1;
    case SETTINGS_TYPE_FLAG:
        *(uint8_t*)row->variable = CmdLine_ReadInt(value, number) != 0;
        return 2;
    case SETTINGS_TYPE_INT:
    case SETTINGS_TYPE_COUNT:
    case SETTINGS_TYPE_INT5:
        *(int32_t*)row->variable = CmdLine_ReadInt(value, number);
        return 2;
    case SETTINGS_TYPE_DOUBLE:
        *(double*)row->variable = CmdLine_ReadDouble(value, number);
        return 2;
    case SETTINGS_TYPE_TEXT:
        *(char**)row->variable = CmdLine_CopyText(value);
        return 2;
    case SETTINGS_TYPE_ZERO:
        *(int32_t*)row->variable = 0;
        return 1;
    }
    FatalError("Program error - wrong argument #%d in command line \"%s\" type :  %d.\n", number,
               cmdline_arguments[number], (int)row->type);
}

int CmdLine_ParseSwitch(int number)
{
    AssertCheck(number > 0 && number < cmdline_arguments_num, "number > 0 && number < cmdline_arguments_num",
                "cmd_line", __LINE__);
    const char* argument = cmdline_arguments[number];
    if (argument[0] != '-' && argument[0] != '/')
        FatalError("not a switch :  \"%s\" (argument #%d in command line)\n", argument, number);
    const SettingsRow* row = CmdLine_FindRow(argument + 1);
    if (!row)
        FatalError("unknown argument #%d in command line :  \"%s\"\nThe closest known switch is \"%c%s\".\n", number,
                   argument, argument[0], CmdLine_ClosestKey(argument + 1));
    // The next argument is the value whatever it looks like; a switch at the end has an empty one.
    const char* value = number + 1 < cmdline_arguments_num ? cmdline_arguments[number + 1] : "";
    return CmdLine_SetVariable(row, number, value);
}

// ---- what stands before the parse: the commands, the two switches that govern errors, the usage

static const int CMDLINE_TOKEN_MAX = TARGET_PATH_MAX;

// The next argument as the split would give it, without its quotes, cut at the token's capacity;
// null at the end of the line or at a quote that is never closed.
static const char* CmdLine_NextToken(const char* text, char* token)
{
    while (text && *text == CMDLINE_BLANK)
        text++;
    if (!text || !*text)
        return NULL;
    const char* next = CmdLine_SkipArgument(text);
    if (!next)
        return NULL;
    bool quoted = *text == CMDLINE_QUOTE;
    const char* begin = quoted ? text + 1 : text;
    size_t length = (size_t)(next - begin) - (quoted ? 1 : 0);
    if (length >= (size_t)CMDLINE_TOKEN_MAX)
        length = CMDLINE_TOKEN_MAX - 1;
    memcpy(token, begin, length);
    token[length] = 0;
    return next;
}

static bool CmdLine_IsOneOf(const char* token, const char* const* names, int count)
{
    for (int i = 0; i < count; i++)
        if (_stricmp(token, names[i]) == 0)
            return true;
    return false;
}

CmdLineCommand CmdLine_Command(const char* command_line)
{
    static const char* const HELP[] = {"--help", "-help", "/help", "-h", "/h", "-?", "/?"};
    static const char* const VERSION[] = {"--version", "-version", "/version"};
    static const char* const STOP[] = {"--stop", "-stop", "/stop"};
    char token[CMDLINE_TOKEN_MAX];
    const char* text = command_line ? command_line : "";
    while (*text == CMDLINE_BLANK)
        text++;
    // A quoted first argument is the target's file name, whatever it says.
    if (*text == CMDLINE_QUOTE || !CmdLine_NextToken(text, token))
        return CMDLINE_COMMAND_RUN;
    if (CmdLine_IsOneOf(token, HELP, 7))
        return CMDLINE_COMMAND_HELP;
    if (CmdLine_IsOneOf(token, VERSION, 3))
        return CMDLINE_COMMAND_VERSION;
    return CmdLine_IsOneOf(token, STOP, 3) ? CMDLINE_COMMAND_STOP : CMDLINE_COMMAND_RUN;
}

static bool CmdLine_IsSwitch(const char* token, const char* key)
{
    return (token[0] == '-' || token[0] == '/') && CmdLine_KeyEquals(token + 1, key);
}

const char* CmdLine_PreScan(const char* command_line)
{
    static char log[CMDLINE_TOKEN_MAX];
    bool has_log = false;
    char token[CMDLINE_TOKEN_MAX];
    char value[CMDLINE_TOKEN_MAX];
    const char* text = command_line ? command_line : "";
    const char* separator = CmdLine_FindTargetSeparator(text);
    while (text && (!separator || text < separator) && (text = CmdLine_NextToken(text, token)) != NULL) {
        bool unattended = CmdLine_IsSwitch(token, "unattended");
        bool log_switch = CmdLine_IsSwitch(token, "log");
        if (!unattended && !log_switch)
            continue;
        const char* after = CmdLine_NextToken(text, value);
        if (!after || (separator && text >= separator))
            value[0] = 0;
        int number = 0;
        if (unattended && sscanf(value, "%i", &number) == 1)
            settings_unattended = number != 0;
        if (log_switch) {
            StrCopyBounded(log, value, CMDLINE_TOKEN_MAX);
            has_log = true;
        }
        if (after)
            text = after;
    }
    return has_log ? log : NULL;
}

// Edit distance over the key's letters, in two rows of the table (keys stay below 100 characters).
static int CmdLine_Distance(const char* name, const char* key)
{
    int row[SETTINGS_KEY_MAX + 1];
    int key_length = (int)strlen(key);
    for (int j = 0; j <= key_length; j++)
        row[j] = j;
    for (int i = 1; name[i - 1]; i++) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= key_length; j++) {
            int above = row[j];
            int change = diagonal + (CmdLine_LowerAscii(name[i - 1]) != CmdLine_LowerAscii(key[j - 1]));
            int shortest = above + 1 < row[j - 1] + 1 ? above + 1 : row[j - 1] + 1;
            row[j] = change < shortest ? change : shortest;
            diagonal = above;
        }
    }
    return row[key_length];
}

const char* CmdLine_ClosestKey(const char* name)
{
    const char* closest = settings_table[0].key;
    int best = -1;
    for (int row = 0; row < SETTINGS_ROWS_MAX; row++) {
        int distance = CmdLine_Distance(name, settings_table[row].key);
        if (best < 0 || distance < best) {
            best = distance;
            closest = settings_table[row].key;
        }
    }
    return closest;
}

static const char* CmdLine_ValueKind(int type)
{
    switch (type) {
    case SETTINGS_TYPE_FLAG:
        return "0|1";
    case SETTINGS_TYPE_DOUBLE:
        return "SECONDS";
    case SETTINGS_TYPE_TEXT:
        return "TEXT";
    case SETTINGS_TYPE_NOTYPE:
    case SETTINGS_TYPE_ZERO:
        return "";
    }
    return "NUMBER";
}

static const char CMDLINE_USAGE_HEAD[] =
    "usage :  quellbrook.exe \"TARGET.exe\" [-SWITCH [VALUE]]... [-- TARGET'S ARGUMENTS]\n"
    "         quellbrook.exe -stop [-log FILE]     (ends the run that writes FILE, and keeps its report)\n"
    "         quellbrook.exe --help | --version\n"
    "\n"
    "The target's file name comes first, in double quotes. A switch is - or / and a key, in any\n"
    "letter case, followed by its value where it takes one (the user guide tells what each does):\n";

static const char CMDLINE_USAGE_TAIL[] =
    "\n"
    "A script runs it with -unattended 1 (no window waits for anyone), -use_timers 1 (the run moves on\n"
    "by its timers) and -log FILE; Ctrl+C or Ctrl+Break in its console, or quellbrook.exe -stop, end\n"
    "the run with its report.\n"
    "Exit codes :  the target's own when it was profiled to its end; 0 when the run ended otherwise\n"
    "with samples; -2 when it ended without a sample (the log says why); -1 when the target could not\n"
    "be started; 1 after an error (the command line's included).\n";

void CmdLine_PrintUsage()
{
    Console_Write(false, CMDLINE_USAGE_HEAD);
    for (int row = 0; row < SETTINGS_ROWS_MAX; row++) {
        char line[2 * SETTINGS_KEY_MAX];
        const char* kind = CmdLine_ValueKind(settings_table[row].type);
        snprintf(line, sizeof line, "  -%s%s%s\n", settings_table[row].key, *kind ? " " : "", kind);
        Console_Write(false, line);
    }
    Console_Write(false, CMDLINE_USAGE_TAIL);
}
