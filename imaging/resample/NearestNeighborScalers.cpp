/*
 * Resizes images by picking one source pixel per destination pixel, without blending. Both public
 * scalers check their rectangles and then share one routine, differing only in the area that
 * source positions are clamped into. That routine works out the source column and row choices
 * once, as byte offsets and row pointers, so the copying loop does no coordinate arithmetic per
 * pixel. Pixels move as raw bytes, so the sample type matters only for the instantiations at the
 * end.
 */
#include "imaging/resample/NearestNeighborScalers.h"

#include "imaging/resample/detail/ResampleGeometry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

using ResampleGeometry::AxisMap;
using ResampleGeometry::NearestClamped;

/// Copies one destination row from the chosen source pixels. FixedBytes > 0 gives the copy a
/// compile-time size so it becomes plain moves; 0 copies `bytes`.
template <int FixedBytes>
void CopyRow(unsigned char* out, int32_t dstBytesPerPixel, unsigned char const* srcRow,
             int32_t const* columnOffsets, int32_t width, int32_t bytes)
{
    // With FixedBytes above 0 the `bytes` argument is ignored, so the instantiation chosen has to
    // match the real pixel size. The copy uses memcpy, so source and destination must not share
    // pixel memory.
    const size_t n = FixedBytes > 0 ? static_cast<size_t>(FixedBytes) : static_cast<size_t>(bytes);
    for (int32_t k = 0; k < width; ++k)
        std::memcpy(out + static_cast<ptrdiff_t>(k) * dstBytesPerPixel, srcRow + columnOffsets[k], n);
}

using CopyRowFn = void (*)(unsigned char*, int32_t, unsigned char const*, int32_t const*, int32_t, int32_t);

// Chosen once per image, which keeps the size decision out of the row and pixel loops.
CopyRowFn SelectCopyRow(int32_t bytes)
{
    // The cases are one to four samples of 1, 2 or 4 bytes: three unsigned shorts make 6, three
    // floats 12.
    switch (bytes)
    {
    case 1:
        return &CopyRow<1>;
    case 2:
        return &CopyRow<2>;
    case 3:
        return &CopyRow<3>;
    case 4:
        return &CopyRow<4>;
    case 6:
        return &CopyRow<6>;
    case 8:
        return &CopyRow<8>;
    case 12:
        return &CopyRow<12>;
    case 16:
        return &CopyRow<16>;
    // Any other size, such as 10 bytes, is still copied correctly, with the length passed at run
    // time.
    default:
        return &CopyRow<0>;
    }
}

/// The common part of both scalers: for every destination column and row, the nearest source
/// column and row clamped into `clip` (which lies inside the source and is not empty), then one
/// table read and one pixel copy per destination pixel.
template <class T>
void CopyNearest(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
                 IntRect const& clip)
{
    const IntRect dstBounds = dst.buffer.bounds;
    const IntRect srcBounds = src.buffer.bounds;
    const int32_t width = dstBounds.Width();
    const int32_t height = dstBounds.Height();
    // Pixels are copied as raw bytes; should the layouts differ, only the bytes both pixels
    // have are copied.
    const int32_t bytes = std::min(dst.buffer.bytesPerPixel, src.buffer.bytesPerPixel);

    // The callers have returned early for an empty destination, so width and height are positive
    // when cast to size_t.
    std::vector<int32_t> columnOffsets(static_cast<size_t>(width));
    std::vector<unsigned char const*> rowStarts(static_cast<size_t>(height));

    // The rectangles define only the scale and position of the mapping. The loops below run over
    // the whole destination bounds, so pixels outside dstRect are written too.
    const AxisMap mapX = ResampleGeometry::MakeAxisMap(srcRect.x0, srcRect.x1, dstRect.x0, dstRect.x1);
    const AxisMap mapY = ResampleGeometry::MakeAxisMap(srcRect.y0, srcRect.y1, dstRect.y0, dstRect.y1);
    for (int32_t k = 0; k < width; ++k)
    {
        // Clamping repeats the edge: with clip columns 2 to 5 (x1 is 6), a position mapped to 9
        // takes column 5.
        const int32_t c = NearestClamped(mapX(dstBounds.x0 + k), clip.x0, clip.x1 - 1);
        // Offsets count from the source's left bound, not from clip: with bounds starting at 10
        // and 4 bytes per pixel, column 13 gives 12. Since clip lies inside the source, no offset
        // is negative.
        columnOffsets[k] = (c - srcBounds.x0) * src.buffer.bytesPerPixel;
    }
    for (int32_t y = 0; y < height; ++y)
    {
        const int32_t r = NearestClamped(mapY(dstBounds.y0 + y), clip.y0, clip.y1 - 1);
        // Widened to ptrdiff_t before multiplying, because row number times row size can exceed 32
        // bits in a large image.
        rowStarts[y] = src.buffer.data + static_cast<ptrdiff_t>(r - srcBounds.y0) * src.buffer.rowBytes;
    }

    const CopyRowFn copyRow = SelectCopyRow(bytes);
    for (int32_t y = 0; y < height; ++y)
        copyRow(dst.buffer.data + static_cast<ptrdiff_t>(y) * dst.buffer.rowBytes, dst.buffer.bytesPerPixel,
                rowStarts[y], columnOffsets.data(), width, bytes);
}

// Each rectangle needs some extent for a scale between them to exist. Either may reach beyond its
// image, since chosen source positions are clamped afterwards.
bool MappingUsable(IntRect const& srcRect, IntRect const& dstRect)
{
    return !srcRect.IsEmpty() && !dstRect.IsEmpty();
}

} // namespace

namespace JzImageUtils
{

template <class T>
void ScaleImageNearestNeighbor(Image<T>& dst, Image<T> const& src, IntRect const& srcRect,
                               IntRect const& dstRect)
{
    if (dst.buffer.bounds.IsEmpty() || !MappingUsable(srcRect, dstRect))
        return;
    // A source rectangle that misses the image leaves nothing to clamp into.
    const IntRect clip = src.buffer.bounds.Intersection(srcRect);
    if (clip.IsEmpty())
        return;
    CopyNearest(dst, src, srcRect, dstRect, clip);
}

template <class T>
void ScaleImageNearestNeighborShift(Image<T>& dst, Image<T> const& src, IntRect const& srcRect,
                                    IntRect const& dstRect)
{
    // Equal bounds take the plain copy before any other check, so srcRect and dstRect have no
    // influence here, even when they are empty or differ.
    if (src.buffer.bounds == dst.buffer.bounds)
    {
        dst.CopyFrom(src, src.buffer.bounds);
        return;
    }
    // The source is tested here because its whole bounds serve as the clamping area, which must
    // hold at least one pixel.
    if (dst.buffer.bounds.IsEmpty() || src.buffer.bounds.IsEmpty() || !MappingUsable(srcRect, dstRect))
        return;
    CopyNearest(dst, src, srcRect, dstRect, src.buffer.bounds);
}

// The template bodies are visible only in this source file, so callers can link just these three
// sample types.
template void ScaleImageNearestNeighbor<unsigned char>(Image<unsigned char>&, Image<unsigned char> const&,
                                                       IntRect const&, IntRect const&);
template void ScaleImageNearestNeighbor<unsigned short>(Image<unsigned short>&, Image<unsigned short> const&,
                                                        IntRect const&, IntRect const&);
template void ScaleImageNearestNeighbor<float>(Image<float>&, Image<float> const&, IntRect const&,
                                               IntRect const&);
template void ScaleImageNearestNeighborShift<unsigned char>(Image<unsigned char>&,
                                                            Image<unsigned char> const&, IntRect const&,
                                                            IntRect const&);
template void ScaleImageNearestNeighborShift<unsigned short>(Image<unsigned short>&,
                                                             Image<unsigned short> const&, IntRect const&,
                                                             IntRect const&);
template void ScaleImageNearestNeighborShift<float>(Image<float>&, Image<float> const&, IntRect const&,
                                                    IntRect const&);

} // namespace JzImageUtils
