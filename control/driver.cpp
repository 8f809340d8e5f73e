// STUB: replaced by the start-up and run driver.
#include "control/driver.h"
int Driver_Run(HINSTANCE, const char*) { return 0; }
