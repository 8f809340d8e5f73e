// The command line: its arguments and the settings its switches set (cmd_line.h).
#include "control/cmd_line.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "base/bounded_copy.h"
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

static bool CmdLine_TakesValue(const char* argument);

// Whether the argument from `text` to `next` is a switch whose value is the argument after it.
static bool CmdLine_IsValueSwitch(const char* text, const char* next)
{
    if (*text == CMDLINE_QUOTE) {
        text++;
        next--;
    }
    char argument[CMDLINE_ARGUMENT_MAX];
    if (next - text >= CMDLINE_ARGUMENT_MAX)
        return false;
    StrCopyBounded(argument, text, (int)(next - text) + 1);
    return CmdLine_TakesValue(argument);
}

// Where the first argument after the file name that is exactly "--", not quoted and not a
// switch's value, begins; null when there is none. The arguments are told apart as the split
// tells them, and a switch's value is the next argument whatever it looks like.
static const char* CmdLine_FindTargetSeparator(const char* text)
{
    bool is_value = false;
    for (int number = 1; text && *text;) {
        if (*text == CMDLINE_BLANK) {
            text++;
            continue;
        }
        const char* next = CmdLine_SkipArgument(text);
        if (number > 1 && !is_value && next == text + 2 && text[0] == '-' && text[1] == '-')
            return text;
        is_value = number > 1 && !is_value && next && CmdLine_IsValueSwitch(text, next);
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
        FatalError("Filename argument \"%s\" goes not in quotes, possible mess.", cmdline_arguments[1]);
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

static bool CmdLine_TakesValue(const char* argument)
{
    if (argument[0] != '-' && argument[0] != '/')
        return false;
    const SettingsRow* row = CmdLine_FindRow(argument + 1);
    return row && row->type != SETTINGS_TYPE_NOTYPE && row->type != SETTINGS_TYPE_ZERO;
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
        FatalError("unknown argument #%d in command line :  \"%s\"\n", number, argument);
    // The next argument is the value whatever it looks like; a switch at the end has an empty one.
    const char* value = number + 1 < cmdline_arguments_num ? cmdline_arguments[number + 1] : "";
    Settings_MarkGiven(row->variable);
    return CmdLine_SetVariable(row, number, value);
}
