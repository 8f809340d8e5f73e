// Stopping a run from outside it, with its report kept: Ctrl+C or Ctrl+Break in the console that
// started it, and `quellbrook.exe -stop` from any other process, which sets an event named after
// the run's log. The event also tells a second run that the log is another run's.
#pragma once

const int OUTSIDESTOP_NAME_MAX = 64;

// The event's name for a log: "Local\Quellbrook.stop." and a hash of the log's full path in any
// letter case, since the path itself may be longer than a name and holds backslashes.
void OutsideStop_EventName(const char* log_path, char* name, int capacity);

// Makes the run's event and starts listening to it and to the console; false when another run
// already has an event for this log (it is writing that log).
bool OutsideStop_Listen(const char* log_path);

// What the console's handler does with a control event: Ctrl+C and Ctrl+Break ask the run to stop
// (and are handled); every other event is left to the system.
bool OutsideStop_OnConsoleEvent(unsigned long event);

// The command: tells the run that writes the log to stop; the program's exit code (0 when a run
// was told, 1 when none writes that log), with a line on the console either way.
int OutsideStop_Send(const char* log_path);
