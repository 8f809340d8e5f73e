// The console of whoever started the program: a script's redirected standard handles, or the
// console of the window it was typed in. The program is a windowed one and has no console of its
// own, so what it says there (the usage, its version, errors of an unattended run) goes through
// here.
#pragma once

// Attaches to the console of the parent process when the program has none and its standard
// handles lead nowhere; true when it did (the target must then get a console of its own, as it
// would have had).
bool Console_Attach();
// Writes the text to the standard output (or error): the inherited handle when it leads to a
// file, a pipe or a console, else the attached console; nowhere when there is neither. Each line
// feed goes out as CR LF.
void Console_Write(bool to_error, const char* text);
