// The hot functions of the sym_hot target: the same busy loop for a given number of rounds, so
// that their shares of the time follow the rounds each one is given.
#pragma once

#include <stdint.h>

extern "C" uint32_t sym_spin_long(uint32_t rounds);
extern "C" uint32_t sym_spin_mid(uint32_t rounds);
uint32_t SymSpinShort(uint32_t rounds);
