// The command line: splits it into arguments (the quoted target file name first, then switches)
// and sets the settings that the switches name. Every error ends the program with a message box.
#pragma once

#include "base/target.h"

const int CMDLINE_ARGUMENTS_MAX = 100;  // entry 0, the program's own name, included
const int CMDLINE_ARGUMENT_MAX = 100;   // 99 characters and the terminator
const int CMDLINE_LINE_MAX = TARGET_ARGUMENTS_MAX;

extern char cmdline_arguments[CMDLINE_ARGUMENTS_MAX][CMDLINE_ARGUMENT_MAX];
extern int cmdline_arguments_num;
// What follows the first argument "--" (outside quotes, after the file name), as it was typed:
// the target's own arguments. cmdline_has_target_arguments says whether "--" was there at all.
extern char cmdline_target_arguments[CMDLINE_LINE_MAX];
extern bool cmdline_has_target_arguments;

// Takes the command line without the program's own name; fills cmdline_arguments, the target's
// file name, its own arguments and the settings. Returns cmdline_arguments_num. The arguments
// after "--" are the target's, taken as they stand: the limits of the arguments and the switches
// apply to the part before it only.
int CmdLine_Parse(const char* command_line);

// Parses the switch at that entry; returns how many arguments it used (1, or 2 with a value).
int CmdLine_ParseSwitch(int argument_number);

// What the command line asks of the program: a profiling run, or one of the commands that stand
// alone as its first argument (--help, -h, /?; --version; -stop with an optional -log).
enum CmdLineCommand { CMDLINE_COMMAND_RUN, CMDLINE_COMMAND_HELP, CMDLINE_COMMAND_VERSION, CMDLINE_COMMAND_STOP };
CmdLineCommand CmdLine_Command(const char* command_line);

// Reads, before the command line is parsed and without ending the program on any error in it,
// the two switches that decide how its errors are told: -unattended (into settings_unattended)
// and -log (its value, or null when absent; the last one given wins, as in the parse).
const char* CmdLine_PreScan(const char* command_line);

// The key of the settings table nearest to the name (fewest letters added, dropped or changed,
// letter case ignored): what an unknown switch was most likely meant to be.
const char* CmdLine_ClosestKey(const char* name);

// The usage: the command line's form, every switch with its kind of value, the exit codes.
void CmdLine_PrintUsage();
