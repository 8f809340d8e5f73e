// STUB: replaced by the module image records.
#include "sampling/image.h"

int32_t image_memory_total = 0;

CWatchImage::CWatchImage() : map_file() {}
CWatchImage::~CWatchImage() {}
void NtQuery_Init() {}
