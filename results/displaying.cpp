// STUB: replaced by the results report.
#include "results/displaying.h"
void Displaying_Results() {}
void Displaying_FunctionLine(CWatchImage*, uint32_t) {}
