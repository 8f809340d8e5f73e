// The checks of the report program's documents that the fuzz targets make: JSON that parses, CSV
// whose every record has its heading's fields, and a page on which only the page's own tags open.
#pragma once

#include <string>

// Whether the text is one JSON value (RFC 8259), with nothing but white space around it.
bool FuzzChecks_IsJson(const std::string& text);
// The number of fields of every record of a CSV text (RFC 4180, CR LF ends), or -1 when a record
// has another number than the first or a quote is left open.
int FuzzChecks_CsvFields(const std::string& text);
// Whether every '<' outside the page's script and style elements opens (or closes) one of the
// tags that the page writer writes, and nothing inside them ends them early.
bool FuzzChecks_OnlyOwnTags(const std::string& page);
