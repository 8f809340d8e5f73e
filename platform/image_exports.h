// The functions a module's file exports by name, read through the image headers' stand-in with
// every offset and count checked against the file: the names of a module that has no map.
#pragma once

#include <windows.h>
#include <stdint.h>

struct ImageExport {
    uint32_t rva;
    const char* name;  // terminated, inside the export data the record holds
};

struct ImageExports {
    int32_t count;
    ImageExport* entries;  // by ascending RVA; of equal RVAs in the table's order of names
    char* data;            // the export table's bytes, which the names point into
};

// The named exports whose code lies in an executable section of the image: forwarded exports,
// exported data and entries that point outside the table or the file are passed over. Null when
// the file has no well-formed export table with such an export; a non-null answer goes back to
// ImageExports_Free.
ImageExports* ImageExports_Read(HANDLE file);
void ImageExports_Free(ImageExports* exports);
