// The DLL of the PDB target: one exported function, busy in a static one.
#pragma once

#include <stdint.h>

extern "C" __declspec(dllimport) uint32_t pdb_lib_spin(uint32_t rounds);
