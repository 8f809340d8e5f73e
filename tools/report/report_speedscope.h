// The profile in speedscope's JSON file format: its frames shared, and a sampled profile of the
// stacks for each thread (one for all where the stacks tell no thread), each sample a stack from
// the outermost frame to the innermost with its count as its weight.
#pragma once

#include <string>

#include "tools/report/report_profiles.h"

std::string ReportSpeedscope_Document(const ReportProfile& profile);
