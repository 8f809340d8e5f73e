// Probes whose message boxes are answered with chosen buttons rather than the first one: the map
// loader's questions have three answers, each with its own effect.
#pragma once

#include <string>
#include <vector>

#include "tests/support/qb_probe.h"

// The answer that closes a box with its close command instead of pressing a button.
extern const char QBSYMBOLS_CLOSE[];

// Runs the probe like QbProbe_Run; its boxes are answered in turn with the buttons named in
// `answers` (QBSYMBOLS_CLOSE closes the box), and with their first button once the list is used up.
QbProbeResult QbSymbols_RunProbe(const std::string& name, const std::string& argument,
                                 const std::vector<std::string>& answers, DWORD timeout_ms = 60000);
