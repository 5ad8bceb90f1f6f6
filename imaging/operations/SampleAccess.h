#pragma once

// Addressing helpers shared by the operation families. Internal: not part of the library's
// interface, and not included by JzImageUtils.h.

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"
#include "imaging/core/ProgressUpdateSink.h"

#include <cstddef>
#include <cstdint>

namespace JzImageUtils
{
namespace detail
{

/// Typed address of the first sample of pixel (x, y); no range check.
template <class T> inline T* SampleAt(Image<T>& image, int x, int y)
{
    return image.PixelAddress(x, y);
}

template <class T> inline T const* SampleAt(Image<T> const& image, int x, int y)
{
    return image.PixelAddress(x, y);
}

template <class T> inline IntRect const& BoundsOf(Image<T> const& image)
{
    return image.bounds();
}

/// Clipping a caller's rectangle to the images it addresses keeps a wrong rectangle from
/// touching memory outside them; for a rectangle that lies inside, as callers promise, it is
/// the rectangle itself.
inline IntRect Clipped(IntRect const& rect, IntRect const& a)
{
    return rect.Intersection(a);
}

inline IntRect Clipped(IntRect const& rect, IntRect const& a, IntRect const& b)
{
    return rect.Intersection(a).Intersection(b);
}

inline IntRect Clipped(IntRect const& rect, IntRect const& a, IntRect const& b, IntRect const& c)
{
    return rect.Intersection(a).Intersection(b).Intersection(c);
}

/// Reports row progress the way the row-major iterators do: from + (to - from) x done / total.
class RowProgress
{
public:
    RowProgress(ProgressUpdateSink* sink, double from, double to, IntRect const& rect)
        : sink_(sink), from_(from), to_(to),
          total_(static_cast<double>(static_cast<uint64_t>(rect.Width()) *
                                     static_cast<uint64_t>(rect.Height()))),
          width_(static_cast<uint64_t>(rect.Width()))
    {
    }

    void RowDone()
    {
        done_ += width_;
        if (sink_ != nullptr)
        {
            sink_->SetProgress(from_ + (to_ - from_) * (static_cast<double>(done_) / total_));
        }
    }

private:
    ProgressUpdateSink* sink_;
    double from_;
    double to_;
    double total_;
    // 64-bit counts: the same values as the iterators' 32-bit ones below 2^32 pixels, and no
    // wrap-around above.
    uint64_t width_;
    uint64_t done_ = 0;
};

} // namespace detail
} // namespace JzImageUtils
