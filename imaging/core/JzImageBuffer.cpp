#include "imaging/core/JzImageBuffer.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace
{

int64_t SpanOf(int32_t lo, int32_t hi)
{
    // In 64-bit: hi - lo of two extreme int32 values does not fit 32 bits.
    int64_t const span = int64_t(hi) - int64_t(lo);
    return span > 0 ? span : 0;
}

} // namespace

int32_t JzImageBuffer::PaddedRowBytes(int64_t width, int64_t bytesPerPixel)
{
    if (width < 0 || bytesPerPixel <= 0)
        throw std::bad_alloc();
    int64_t const limit = std::numeric_limits<int32_t>::max();
    if (width > limit / bytesPerPixel)
        throw std::bad_alloc();
    int64_t const padded = (width * bytesPerPixel + 3) & ~int64_t(3);
    if (padded > limit)
        throw std::bad_alloc();
    return static_cast<int32_t>(padded);
}

size_t JzImageBuffer::CheckedByteCount(int64_t height, int64_t rowBytes)
{
    if (height < 0 || rowBytes < 0)
        throw std::bad_alloc();
    if (height == 0 || rowBytes == 0)
        return 0;
    // Pointer differences inside the buffer must stay representable.
    int64_t const limit = std::numeric_limits<ptrdiff_t>::max();
    if (height > limit / rowBytes)
        throw std::bad_alloc();
    uint64_t const total = uint64_t(height) * uint64_t(rowBytes);
    if (total > std::numeric_limits<size_t>::max())
        throw std::bad_alloc();
    return static_cast<size_t>(total);
}

void JzImageBuffer::SetGeometry(IntRect const& b, int bpc, int ch, int64_t rb)
{
    bounds = b;
    bytesPerChannel = bpc;
    channels = ch;
    bytesPerPixel = bpc * ch;
    rowBytes = static_cast<int32_t>(rb);
    pixelStep = ch;
    rowStep = rowBytes / bpc;
    rowPixelStep = rowStep + pixelStep;
}

JzImageBuffer::JzImageBuffer(IntRect const& b, int bpc, int ch)
{
    if (bpc <= 0 || ch <= 0)
        throw std::invalid_argument("image buffer needs a positive sample size and channel count");
    int64_t const bpp = int64_t(bpc) * int64_t(ch);
    if (bpp > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    int64_t const width = SpanOf(b.x0, b.x1);
    int64_t const height = SpanOf(b.y0, b.y1);
    // Width and height are used as int32 by every caller.
    if (width > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    int32_t const rb = PaddedRowBytes(width, bpp);
    // Row steps are counted in samples; a row must hold a whole number of them.
    if (rb % bpc != 0)
        throw std::invalid_argument("row padding does not fit the sample size");
    size_t const size = CheckedByteCount(height, rb);
    // Sample offsets (y - y0) x rowStep + (x - x0) x pixelStep are int32 arithmetic in the
    // pixel loops; a buffer whose offsets would not fit is refused rather than miswritten.
    if (height > 0 && uint64_t(size) / uint64_t(bpc) > uint64_t(std::numeric_limits<int32_t>::max()))
        throw std::bad_alloc();
    SetGeometry(b, bpc, ch, rb);
    if (size > 0)
        data = new unsigned char[size];
    ownsData = true;
}

JzImageBuffer::JzImageBuffer(IntRect const& b, int bpc, int ch, void* storage, int rb)
{
    if (bpc <= 0 || ch <= 0)
        throw std::invalid_argument("image buffer needs a positive sample size and channel count");
    int64_t const bpp = int64_t(bpc) * int64_t(ch);
    int64_t const width = SpanOf(b.x0, b.x1);
    if (bpp > std::numeric_limits<int32_t>::max() || rb < 0 || rb % bpc != 0 || int64_t(rb) < width * bpp)
        throw std::invalid_argument("row bytes do not match the wrapped image");
    SetGeometry(b, bpc, ch, rb);
    data = static_cast<unsigned char*>(storage);
    ownsData = false;
}

JzImageBuffer::~JzImageBuffer()
{
    Release();
}

void JzImageBuffer::Release() noexcept
{
    if (ownsData)
        delete[] data;
    data = nullptr;
    ownsData = false;
}

JzImageBuffer::JzImageBuffer(JzImageBuffer&& o) noexcept
{
    *this = std::move(o);
}

JzImageBuffer& JzImageBuffer::operator=(JzImageBuffer&& o) noexcept
{
    if (this == &o)
        return *this;
    Release();
    data = o.data;
    rowBytes = o.rowBytes;
    bytesPerPixel = o.bytesPerPixel;
    bytesPerChannel = o.bytesPerChannel;
    channels = o.channels;
    bounds = o.bounds;
    ownsData = o.ownsData;
    pixelStep = o.pixelStep;
    rowStep = o.rowStep;
    rowPixelStep = o.rowPixelStep;
    o.data = nullptr;
    o.ownsData = false;
    return *this;
}

void JzImageBuffer::CopyFrom(IntRect const& rect, JzImageBuffer const& source)
{
    IntRect const r = rect.Intersection(source.bounds).Intersection(bounds);
    if (r.IsEmpty())
        return;
    // A pixel-size mismatch would read or write past a row; refuse it rather than corrupt.
    if (source.bytesPerPixel != bytesPerPixel)
        throw std::invalid_argument("buffers differ in pixel size");
    size_t const rowSize = size_t(r.Width()) * size_t(bytesPerPixel);
    for (int y = r.y0; y < r.y1; ++y)
        std::memmove(PixelAddress(r.x0, y), source.PixelAddress(r.x0, y), rowSize);
}
