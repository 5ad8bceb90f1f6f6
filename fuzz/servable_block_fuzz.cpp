// The plug-in's check of a pixel request of the application: a block layout it accepts over a
// buffer of N bytes keeps every pixel of every row inside those N bytes. The block is walked over
// a buffer of exactly N bytes, so the address sanitizer sees any byte outside.
#include "plugins/photoshop/PixelTransfer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

/// Buffers up to this size are made and walked; larger ones have their arithmetic checked only.
constexpr int64_t kWalkedBytes = int64_t(1) << 20;

struct Request
{
    int32_t x0, y0, x1, y1;
    int32_t rowBytes, bytesPerChannel, channels;
    int32_t mappedBytes;
    uint8_t allowFour;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Request request{};
    std::memcpy(&request, data, size < sizeof request ? size : sizeof request);
    BlockLayout layout;
    layout.rect = IntRect(request.x0, request.y0, request.x1, request.y1);
    layout.rowBytes = request.rowBytes;
    layout.bytesPerChannel = request.bytesPerChannel;
    layout.channels = request.channels;
    int64_t const mapped = request.mappedBytes;
    if (!IsServableBlock(layout, mapped, (request.allowFour & 1) != 0))
        return 0;

    IntRect const& r = layout.rect;
    int64_t const width = int64_t(r.x1) - r.x0;
    int64_t const height = int64_t(r.y1) - r.y0;
    int64_t const pixelBytes = int64_t(layout.bytesPerChannel) * layout.channels;
    Check(width >= 0 && height >= 0 && layout.rowBytes >= width * pixelBytes);
    Check(BlockExtent(layout) <= mapped);
    if (width == 0 || height == 0 || mapped > kWalkedBytes)
        return 0;
    // The first and the last byte of each row as the transfer reaches them: rows from the buffer's
    // start, pixels from the row's start.
    std::vector<unsigned char> const buffer(static_cast<std::size_t>(mapped), 1);
    unsigned sum = 0;
    for (int64_t y = 0; y < height; ++y)
    {
        unsigned char const* row = buffer.data() + y * layout.rowBytes;
        sum += row[0] + row[width * pixelBytes - 1];
    }
    Check(sum == 2 * height);
    return 0;
}
