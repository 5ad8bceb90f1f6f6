// TIFF files come from anywhere: any bytes must give an image, a codec error or std::bad_alloc.
#include "fuzz/ImageReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzImageReader(data, size, ".tif");
}
