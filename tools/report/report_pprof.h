// The profile in pprof's format: a Profile message of its profile.proto (samples with their stacks
// of locations, the locations with their modules' mappings, addresses and functions, a string
// table), encoded with nanopb's encoder and gzipped with zlib, as pprof itself writes its files.
// A thread that the stacks tell is the sample's label "thread".
#pragma once

#include <string>

#include "tools/report/report_profiles.h"

// The gzipped bytes; false with the reason when the compressor fails.
bool ReportPprof_File(const ReportProfile& profile, std::string* file, std::string* error);
