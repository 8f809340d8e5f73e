// The command line: splits it into arguments (the quoted target file name first, then switches)
// and sets the settings that the switches name. Every error ends the program with a message box.
#pragma once

const int CMDLINE_ARGUMENTS_MAX = 100;  // entry 0, the program's own name, included
const int CMDLINE_ARGUMENT_MAX = 100;   // 99 characters and the terminator

extern char cmdline_arguments[CMDLINE_ARGUMENTS_MAX][CMDLINE_ARGUMENT_MAX];
extern int cmdline_arguments_num;

// Takes the command line without the program's own name; fills cmdline_arguments, the target's
// file name and the settings. Returns cmdline_arguments_num.
int CmdLine_Parse(const char* command_line);

// Parses the switch at that entry; returns how many arguments it used (1, or 2 with a value).
int CmdLine_ParseSwitch(int argument_number);
