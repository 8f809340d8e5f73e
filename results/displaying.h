// The results report appended to the log (the sampling totals, then the modules, points, blocks
// and functions by hits, and with callers asked for the callers of the functions), and the one-line
// description of the function at an offset that exception events print.
#pragma once

#include <stdint.h>

class CWatchImage;

void Displaying_Results();
void Displaying_FunctionLine(CWatchImage* record, uint32_t offset);
