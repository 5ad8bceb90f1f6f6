/*
 * Resizes a whole image by combining a row copy, a bilinear stretch and a one-axis shrink.
 * ScaleImage compares the sizes and either runs one step directly or chains the two one-axis
 * functions through a temporary image; each of those picks shrink, stretch or copy for its own
 * axis. The public functions all run CheckImages before touching pixels, so a nested call checks
 * its own pair of images again. A result other than success ends the work and is handed back
 * unchanged, and two passes split the progress range at its middle.
 */
#include "imaging/resample/ScaleImage.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/RowWalk.h"
#include "imaging/resample/BilinearImpl.h"
#include "imaging/resample/Shrink.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace JzImageUtils
{
namespace
{

// Widened before subtracting, because the extent of a valid pair of int32 edges can exceed int32:
// -2000000000 to 2000000000 is 4000000000 wide.
inline int64_t WidthOf(IntRect const& r)
{
    return static_cast<int64_t>(r.x1) - r.x0;
}

inline int64_t HeightOf(IntRect const& r)
{
    return static_cast<int64_t>(r.y1) - r.y0;
}

/// -1 when the scale has nothing to read or the layouts differ (a sampler or copy would then
/// read or write past a pixel), 0 when there is something to do; sets `nothingToDo` for an
/// empty destination.
template <class T>
JzResult CheckImages(Image<T> const& source, Image<T> const& destination, bool& nothingToDo)
{
    // Tested before the destination, so an empty source fails even when the destination is empty
    // too.
    if (source.bounds().IsEmpty())
        return JzResult::kFailed;
    PixelOrganization const& s = source.organization;
    PixelOrganization const& d = destination.organization;
    if (s.colorChannels != d.colorChannels || s.hasAlpha != d.hasAlpha || s.totalChannels != d.totalChannels)
        return JzResult::kFailed;
    nothingToDo = destination.bounds().IsEmpty();
    return JzResult::kSuccess;
}

/// Equal sizes: every destination row is the source row at the same offset from its corner.
template <class T>
JzResult CopyImage(Image<T> const& source, Image<T>& destination, ProgressUpdateSink& sink, double from,
                   double to)
{
    IntRect const& s = source.bounds();
    IntRect const& d = destination.bounds();
    // Rows are copied as one block, which relies on both images storing their pixels back to back
    // with totalChannels samples each. A row of 100 four-channel unsigned short pixels is 800
    // bytes; padding after it is left alone.
    int64_t const width = WidthOf(d);
    size_t const rowBytes =
        static_cast<size_t>(width) * static_cast<size_t>(destination.organization.totalChannels) * sizeof(T);
    // The copy takes no tester and cannot be aborted, so success is its only result.
    WalkRows(
        d.y0, d.y1, NeverAborted(), sink,
        [&](int32_t y) {
            std::memcpy(destination.PixelAddress(d.x0, y), source.PixelAddress(s.x0, s.y0 + (y - d.y0)),
                        rowBytes);
        },
        from, to);
    return JzResult::kSuccess;
}

// kAlpha is a template parameter so that the choice of interpolator is settled once per image and
// not for each pixel.
template <class T, bool kAlpha>
JzResult StretchRows(Image<T> const& source, Image<T>& destination, AbortTester const& tester,
                     ProgressUpdateSink& sink, double from, double to)
{
    IntRect const& s = source.bounds();
    IntRect const& d = destination.bounds();
    int64_t const ws = WidthOf(s);
    int64_t const hs = HeightOf(s);
    int64_t const wd = WidthOf(d);
    int64_t const hd = HeightOf(d);
    // Corner-aligned; a one-pixel destination multiplies its 0.5 by offset 0 and so samples
    // the first source column or row.
    double const sx = wd >= 2 ? static_cast<double>(ws - 1) / static_cast<double>(wd - 1) : 0.5;
    // Stretching 4 rows to 7 gives 3 / 6 = 0.5: row 1 samples halfway between source rows 0 and 1,
    // and row 6 lands on row 3, the last.
    double const sy = hd >= 2 ? static_cast<double>(hs - 1) / static_cast<double>(hd - 1) : 0.5;
    // One cursor serves the whole image. Its samples pointer is aimed at the destination, so the
    // interpolator writes its result straight into place; rows must therefore be handled one after
    // another.
    Pixel<T> pixel(destination.organization);
    bool const finished = WalkRowsUnlessAborted(
        d.y0, d.y1, tester, sink,
        [&](int32_t y)
        {
            int64_t const q = y - d.y0;
            Vector2<double> position(0.0, static_cast<double>(q) * sy + static_cast<double>(s.y0));
            pixel.samples = destination.PixelAddress(d.x0, y);
            for (int64_t p = 0; p < wd; ++p, pixel.samples += destination.pixelStep)
            {
                // Computed from p each time instead of adding sx repeatedly, so rounding errors do
                // not build up along a wide row.
                position.x = static_cast<double>(p) * sx + static_cast<double>(s.x0);
                if (kAlpha)
                    JzInterpolate::Interpolate(source, position, pixel);
                else
                    JzInterpolate::InterpolatePremultiplied(source, position, pixel);
            }
        },
        from, to);
    // Rows finished before an abort stay written in the destination.
    return finished ? JzResult::kSuccess : JzResult::kAborted;
}

} // namespace

template <class T>
JzResult StretchImage(Image<T> const& source, Image<T>& destination, AbortTester const& tester,
                      ProgressUpdateSink& sink, double from, double to)
{
    bool nothingToDo = false;
    JzResult const check = CheckImages(source, destination, nothingToDo);
    if (check != JzResult::kSuccess || nothingToDo)
        return check;
    // Turns the run-time alpha flag into the compile-time one that StretchRows needs.
    return source.organization.hasAlpha ? StretchRows<T, true>(source, destination, tester, sink, from, to)
                                        : StretchRows<T, false>(source, destination, tester, sink, from, to);
}

template <class T>
JzResult ScaleImageVertical(Image<T> const& source, Image<T>& destination, AbortTester const& tester,
                            ProgressUpdateSink& sink, double from, double to)
{
    bool nothingToDo = false;
    JzResult const check = CheckImages(source, destination, nothingToDo);
    if (check != JzResult::kSuccess || nothingToDo)
        return check;
    IntRect const& s = source.bounds();
    IntRect const& d = destination.bounds();
    // Comes after the empty-destination exit, so an empty destination reports success even if its
    // width differs.
    if (WidthOf(s) != WidthOf(d))
        return JzResult::kFailed;
    // The false selects the vertical axis; ScaleImageHorizontal passes true.
    if (HeightOf(d) < HeightOf(s))
        return ShrinkImageInOneDimension(source, destination, false, tester, sink, from, to);
    // With equal widths the stretch has a horizontal step of exactly 1, or a single column at
    // offset 0, so each column samples its own source column and only the height is interpolated.
    if (HeightOf(d) > HeightOf(s))
        return StretchImage(source, destination, tester, sink, from, to);
    return CopyImage(source, destination, sink, from, to);
}

template <class T>
JzResult ScaleImageHorizontal(Image<T> const& source, Image<T>& destination, AbortTester const& tester,
                              ProgressUpdateSink& sink, double from, double to)
{
    bool nothingToDo = false;
    JzResult const check = CheckImages(source, destination, nothingToDo);
    if (check != JzResult::kSuccess || nothingToDo)
        return check;
    IntRect const& s = source.bounds();
    IntRect const& d = destination.bounds();
    // Mirror of the width test in ScaleImageVertical: this pass cannot change the height.
    if (HeightOf(s) != HeightOf(d))
        return JzResult::kFailed;
    if (WidthOf(d) < WidthOf(s))
        return ShrinkImageInOneDimension(source, destination, true, tester, sink, from, to);
    if (WidthOf(d) > WidthOf(s))
        return StretchImage(source, destination, tester, sink, from, to);
    return CopyImage(source, destination, sink, from, to);
}

template <class T>
JzResult ScaleImage(Image<T> const& source, Image<T>& destination, AbortTester const& tester,
                    ProgressUpdateSink& sink, double from, double to)
{
    bool nothingToDo = false;
    JzResult const check = CheckImages(source, destination, nothingToDo);
    if (check != JzResult::kSuccess || nothingToDo)
        return check;
    IntRect const& s = source.bounds();
    IntRect const& d = destination.bounds();
    int64_t const ws = WidthOf(s);
    int64_t const hs = HeightOf(s);
    int64_t const wd = WidthOf(d);
    int64_t const hd = HeightOf(d);

    if (ws == wd && hs == hd)
        return CopyImage(source, destination, sink, from, to);
    // Also takes the case where one axis grows and the other stays equal. Past this point at least
    // one axis shrinks, so the two single-axis calls below always end in a shrink.
    if (wd >= ws && hd >= hs)
        return StretchImage(source, destination, tester, sink, from, to);
    if (ws == wd)
        return ScaleImageVertical(source, destination, tester, sink, from, to);
    if (hs == hd)
        return ScaleImageHorizontal(source, destination, tester, sink, from, to);

    // Both sizes change and at least one shrinks: two passes, the growing axis first and the
    // vertical one first when both shrink. The passes do not commute bit for bit, so this order
    // is part of the result.
    double const mid = from + (to - from) * 0.5;
    // True only when the width grows and the height shrinks. 100x80 to 200x40 goes through 200x80,
    // 100x80 to 50x160 through 100x160, and 100x80 to 50x40 through 100x40.
    bool const horizontalFirst = wd > ws && hd < hs;
    // The intermediate has the destination's extent on the axis handled first and the source's on
    // the other, which gives each pass the equal widths or heights it insists on.
    IntRect const between =
        horizontalFirst ? IntRect(d.x0, s.y0, d.x1, s.y1) : IntRect(s.x0, d.y0, s.x1, d.y1);
    // Covers both passes as well as the intermediate, so a bad_alloc escaping from either also
    // becomes kOutOfMemory; the destination may by then be partly written.
    try
    {
        // Takes the source's layout so that CheckImages accepts it in both passes.
        Image<T> intermediate(source.organization, between);
        if (horizontalFirst)
        {
            JzResult const first = ScaleImageHorizontal(source, intermediate, tester, sink, from, mid);
            if (first != JzResult::kSuccess)
                return first;
            return ScaleImageVertical(intermediate, destination, tester, sink, mid, to);
        }
        // Writes only to the intermediate, so an abort or failure here leaves the destination
        // untouched.
        JzResult const first = ScaleImageVertical(source, intermediate, tester, sink, from, mid);
        if (first != JzResult::kSuccess)
            return first;
        return ScaleImageHorizontal(intermediate, destination, tester, sink, mid, to);
    }
    catch (std::bad_alloc const&)
    {
        return JzResult::kOutOfMemory;
    }
}

// The template bodies are visible only in this source file, so callers link against the
// instantiations made here. Another sample type needs its own line below.
#define BRUSHFOLD_INSTANTIATE_SCALING(T)                                                                     \
    template JzResult ScaleImage<T>(Image<T> const&, Image<T>&, AbortTester const&, ProgressUpdateSink&,     \
                                    double, double);                                                         \
    template JzResult StretchImage<T>(Image<T> const&, Image<T>&, AbortTester const&, ProgressUpdateSink&,   \
                                      double, double);                                                       \
    template JzResult ScaleImageVertical<T>(Image<T> const&, Image<T>&, AbortTester const&,                  \
                                            ProgressUpdateSink&, double, double);                            \
    template JzResult ScaleImageHorizontal<T>(Image<T> const&, Image<T>&, AbortTester const&,                \
                                              ProgressUpdateSink&, double, double);

BRUSHFOLD_INSTANTIATE_SCALING(unsigned char)
BRUSHFOLD_INSTANTIATE_SCALING(unsigned short)
BRUSHFOLD_INSTANTIATE_SCALING(float)

#undef BRUSHFOLD_INSTANTIATE_SCALING

} // namespace JzImageUtils
