// The program's entry: a windowed program without a main window of its own.
#include <windows.h>

#include "control/driver.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int)
{
    return Driver_Run(instance, command_line);
}
