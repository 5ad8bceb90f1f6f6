/*
 * Applies masks and tone maps to images: multiplies samples, blends one image into another, lays a
 * layer over another, raises a float map and clears alpha outside a tone band. The pixel passes
 * first work out the area they may touch and return when it is empty. Both multiply functions pass
 * a weight lambda to MultiplyRows, which does the pixel work. Passes that take an abort tester go
 * through WalkRows; the rest are plain loops without abort or progress. Where the mask does not
 * reach, the multiplies clear pixels, while the blends leave them as they are.
 */
#include "media/toolkit/blend/MaskCompositing.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/operations/Statistics.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{

/// The columns of area that the mask covers, [x0, x1), empty when none.
struct MaskColumns
{
    // Both ends are image columns, not offsets from the area. An empty span has x0 == x1, which is
    // the test MultiplyRows makes.
    int32_t x0;
    int32_t x1;
};

inline MaskColumns CoveredColumns(IntRect const& area, IntRect const& mask)
{
    int32_t const x0 = std::max(area.x0, mask.x0);
    int32_t const x1 = std::min(area.x1, mask.x1);
    // Disjoint spans give x0 > x1, which would turn into a negative count later, so they are
    // folded into an empty span. For area columns 10 to 20, a mask over 15 to 40 gives {15, 20}
    // and one over 30 to 40 gives {10, 10}.
    return x0 < x1 ? MaskColumns{x0, x1} : MaskColumns{area.x0, area.x0};
}

/// Multiplies every sample of the pixels of area by weight(mask sample) and clears the pixels
/// the mask does not cover. Store converts the float product back to a sample.
template <class T, class M, class Weight>
void MultiplyRows(Image<T>& image, SingleChannelImage<M> const& mask, IntRect const& area,
                  AbortTester const& abortTester, ProgressUpdateSink& sink, Weight weight)
{
    IntRect const& mb = mask.bounds();
    MaskColumns const covered = CoveredColumns(area, mb);
    int const samples = image.organization.totalChannels;
    int32_t const step = image.pixelStep;
    int32_t const maskStep = mask.pixelStep;
    // The pointer is taken by value, so clearing does not move the caller's p; the row body
    // advances it itself. A count of 0 does nothing.
    auto clear = [&](T* p, int32_t count)
    {
        for (int32_t i = 0; i < count; ++i, p += step)
            for (int k = 0; k < samples; ++k)
                p[k] = T(0);
    };

    WalkRows(area, abortTester, sink,
             [&](int32_t y)
             {
                 T* p = image.PixelAddress(area.x0, y);
                 // Rows above or below the mask are cleared whole, and the test also keeps
                 // mask.PixelAddress from being asked for a row or column outside the mask. The
                 // return leaves only this row's lambda.
                 if (y < mb.y0 || y >= mb.y1 || covered.x0 == covered.x1)
                 {
                     clear(p, area.Width());
                     return;
                 }
                 // The row is handled in three runs: cleared, multiplied, cleared. For area
                 // columns 10 to 20 and mask columns 13 to 18 these are 3, 5 and 2 pixels long.
                 clear(p, covered.x0 - area.x0);
                 p += static_cast<ptrdiff_t>(covered.x0 - area.x0) * step;
                 M const* m = mask.PixelAddress(covered.x0, y);
                 for (int32_t x = covered.x0; x < covered.x1; ++x, p += step, m += maskStep)
                 {
                     // One weight per pixel scales colour and alpha alike.
                     float const w = weight(*m);
                     for (int k = 0; k < samples; ++k)
                     {
                         // The product is limited before the cast because converting an
                         // out-of-range float to an integer is undefined behaviour. A 16-bit
                         // sample of 40000 with weight 2 gives 80000 and is stored as 65535;
                         // negative products and NaN fail v > 0 and are stored as 0.
                         float const v = static_cast<float>(p[k]) * w;
                         constexpr float top = static_cast<float>(std::numeric_limits<T>::max());
                         p[k] = static_cast<T>(v > 0.0f ? (v < top ? v : top) : 0.0f);
                     }
                 }
                 // The loop has left p at column covered.x1, the first pixel to the right of the
                 // mask.
                 clear(p, area.x1 - covered.x1);
             });
}

} // namespace

template <class T> IntRect MaskBoundingRect(SingleChannelImage<T> const& mask)
{
    // For unsigned samples "greater than 0" and "non-zero" are the same test.
    return JzImageUtils::NonzeroArea(mask);
}

// Stores the rectangle in out and also returns a copy of it.
template <class T> IntRect MaskBoundingRect(IntRect& out, SingleChannelImage<T> const& mask)
{
    out = MaskBoundingRect(mask);
    return out;
}

template <class T>
void BlendByMask(IntRect const& rect, Image<T>& destination, Image<T> const& source,
                 SingleChannelImage<T> const& mask)
{
    // Positions outside the mask's rectangle have weight 0 and keep the destination.
    IntRect const area =
        rect.Intersection(destination.bounds()).Intersection(source.bounds()).Intersection(mask.bounds());
    if (area.IsEmpty())
        return;
    // Samples are paired by their position in the pixel, alpha included. The smaller count keeps
    // both reads in range, and surplus destination samples keep their values.
    int const samples = std::min(source.organization.totalChannels, destination.organization.totalChannels);
    float const U = FullScaleOf<T, float>();
    for (int32_t y = area.y0; y < area.y1; ++y)
    {
        T* d = destination.PixelAddress(area.x0, y);
        T const* s = source.PixelAddress(area.x0, y);
        T const* m = mask.PixelAddress(area.x0, y);
        for (int32_t x = area.x0; x < area.x1;
             ++x, d += destination.pixelStep, s += source.pixelStep, m += mask.pixelStep)
        {
            // Over-full 16-bit mask samples count as full, so the result stays between the two.
            float const w = std::min(static_cast<float>(*m) / U, 1.0f);
            for (int k = 0; k < samples; ++k)
            {
                // Weight 0 gives back the destination exactly, and weight 1 gives the source. For
                // destination 100, source 200 and an 8-bit mask sample of 51, w is 0.2 and the
                // result (200 - 100) x 0.2 + 100 = 120.
                float const dk = static_cast<float>(d[k]);
                d[k] = static_cast<T>((static_cast<float>(s[k]) - dk) * w + dk);
            }
        }
    }
}

void BlendByMask(Image<unsigned short>& destination, Image<unsigned short> const& source,
                 SingleChannelImage<unsigned char> const& mask)
{
    IntRect const area = mask.bounds().Intersection(destination.bounds()).Intersection(source.bounds());
    if (area.IsEmpty())
        return;
    // Unlike the template above, this overload blends colour samples only. Each image is entered
    // at its own ColorStart, so the two may store alpha in different places, and the destination's
    // alpha is not written.
    int const colors = std::min(source.organization.colorChannels, destination.organization.colorChannels);
    int const sStart = source.organization.ColorStart();
    int const dStart = destination.organization.ColorStart();
    for (int32_t y = area.y0; y < area.y1; ++y)
    {
        unsigned short* d = destination.PixelAddress(area.x0, y) + dStart;
        unsigned short const* s = source.PixelAddress(area.x0, y) + sStart;
        unsigned char const* m = mask.PixelAddress(area.x0, y);
        for (int32_t x = area.x0; x < area.x1;
             ++x, d += destination.pixelStep, s += source.pixelStep, m += mask.pixelStep)
        {
            // An 8-bit sample cannot exceed 255, so this weight needs no cap.
            float const w = static_cast<float>(*m) / 255.0f;
            for (int k = 0; k < colors; ++k)
            {
                float const dk = static_cast<float>(d[k]);
                d[k] = static_cast<unsigned short>((static_cast<float>(s[k]) - dk) * w + dk);
            }
        }
    }
}

void RaiseByMask(SingleChannelImage<float>& map, SingleChannelImage<unsigned char> const& mask, float factor)
{
    IntRect const area = map.bounds().Intersection(mask.bounds());
    if (area.IsEmpty())
        return;
    for (int32_t y = area.y0; y < area.y1; ++y)
    {
        float* v = map.PixelAddress(area.x0, y);
        unsigned char const* m = mask.PixelAddress(area.x0, y);
        for (int32_t x = area.x0; x < area.x1; ++x, v += map.pixelStep, m += mask.pixelStep)
        {
            // The value moves toward 1 by the share o. With mask 255, factor 0.5 and value 0.5, o
            // is 0.5 and the result 0.25 + 0.5 = 0.75. The factor is not clamped here; the result
            // lies between the old value and 1 when the factor is in [0, 1].
            float const o = static_cast<float>(*m) / 255.0f * factor;
            *v = (1.0f - o) * *v + o;
        }
    }
}

template <class T>
void MultiplyByMask(Image<T>& image, SingleChannelImage<T> const& mask, IntRect const& rect,
                    AbortTester const& abortTester, ProgressUpdateSink& sink)
{
    // The mask's rectangle is left out of this clip on purpose: pixels it does not cover must
    // still reach MultiplyRows to be cleared. An empty mask therefore clears the whole area.
    IntRect const area = rect.Intersection(image.bounds());
    if (area.IsEmpty())
        return;
    float const U = FullScaleOf<T, float>();
    // The cap at 1 means that this multiply can lower samples or keep them, but never raise them.
    MultiplyRows(image, mask, area, abortTester, sink,
                 [U](T m) { return std::min(static_cast<float>(m) / U, 1.0f); });
}

template <class M>
void MultiplyByMaskScaled(Image<unsigned short>& image, SingleChannelImage<M> const& mask,
                          IntRect const& rect, AbortTester const& abortTester, ProgressUpdateSink& sink,
                          float factor)
{
    IntRect const area = rect.Intersection(image.bounds());
    if (area.IsEmpty())
        return;
    // Full scale comes from the mask's type, so an 8-bit mask can scale a 16-bit image. The weight
    // is not capped: mask 255 with factor 1.5 weighs 1.5, and the limit inside MultiplyRows keeps
    // the product within the sample type.
    float const U = FullScaleOf<M, float>();
    MultiplyRows(image, mask, area, abortTester, sink,
                 [U, factor](M m) { return static_cast<float>(m) / U * factor; });
}

template <class T> void CompositeOver(IntRect const& rect, Image<T> const& top, Image<T>& bottom)
{
    IntRect const area = rect.Intersection(top.bounds()).Intersection(bottom.bounds());
    if (area.IsEmpty())
        return;
    if (!top.organization.hasAlpha)
        throw std::invalid_argument("CompositeOver: the top image has no alpha");
    // The loop reads a top sample for every bottom sample, paired by position, so a narrower top
    // would be read past its pixel.
    if (top.organization.totalChannels < bottom.organization.totalChannels)
        throw std::invalid_argument(
            "CompositeOver: the top image has fewer samples per pixel than the bottom one");
    int const samples = bottom.organization.totalChannels;
    int const alphaIndex = top.organization.AlphaIndex();
    constexpr int64_t limit = std::numeric_limits<T>::max();
    for (int32_t y = area.y0; y < area.y1; ++y)
    {
        T const* t = top.PixelAddress(area.x0, y);
        T* b = bottom.PixelAddress(area.x0, y);
        for (int32_t x = area.x0; x < area.x1; ++x, t += top.pixelStep, b += bottom.pixelStep)
        {
            // 64-bit arithmetic is needed because the product of two 16-bit samples can exceed the
            // range of a 32-bit int.
            int64_t const a = t[alphaIndex];
            for (int k = 0; k < samples; ++k)
            {
                int64_t const bk = b[k];
                // The part of the bottom sample hidden by the top's alpha; for 16-bit samples full
                // scale is 32768, so the shift by 15 is the division. In 8 bits, top 100 with
                // alpha 128 over bottom 200 hides 25600 / 255 = 100, giving 100 + 200 - 100 = 200.
                // The top sample is added unscaled, so the top must hold premultiplied colour.
                int64_t const covered = sizeof(T) == 1 ? (a * bk) / 255 : (a * bk) >> 15;
                int64_t const v = t[k] + bk - covered;
                // The sum can leave the sample range at both ends: 8-bit top 200 with alpha 0 over
                // 100 makes 300, stored as 255, and a 16-bit alpha above 32768 can hide more than
                // the bottom sample holds.
                b[k] = static_cast<T>(v < 0 ? 0 : (v > limit ? limit : v));
            }
        }
    }
}

template <class T>
void ClearOutsideToneRange(Image<T>& image, SingleChannelImage<unsigned short> const& tone,
                           AbortTester const& abortTester, ProgressUpdateSink& sink, float low, float high)
{
    IntRect const area = image.bounds();
    if (area.IsEmpty())
        return;
    if (!image.organization.hasAlpha)
        throw std::invalid_argument("ClearOutsideToneRange: the image has no alpha");
    IntRect const& tb = tone.bounds();
    // Mirroring needs at least one tone pixel to land on.
    if (tb.IsEmpty())
        throw std::invalid_argument("ClearOutsideToneRange: the tone map is empty");

    // Maps a bound in [0, 1] to the tone map's scale, truncated: 0.25 becomes 8192, and values
    // above 1 become 32768.
    auto level = [](float f) -> int32_t
    {
        if (!(f > 0.0f))
            return 0; // negative, and NaN
        return static_cast<int32_t>(std::min(1.0f, f) * 32768.0f);
    };
    // Both bounds are inclusive, so tones equal to lo or hi keep their alpha. If lo is greater
    // than hi, no tone passes and every alpha is cleared.
    int32_t const lo = level(low);
    int32_t const hi = level(high);
    int const alphaIndex = image.organization.AlphaIndex();
    // The mirrored tone column depends on x alone, so it is worked out once per column instead of
    // once per pixel. Entries are sample offsets from the tone map's left edge, already multiplied
    // by its pixel step.
    std::vector<int32_t> columns(static_cast<size_t>(area.Width()));
    for (int32_t x = area.x0; x < area.x1; ++x)
        columns[static_cast<size_t>(x - area.x0)] =
            (tb.ReflectInside(Vector2<int>(x, tb.y0)).x - tb.x0) * tone.pixelStep;
    int32_t const step = image.pixelStep;

    WalkRows(area, abortTester, sink,
             [&](int32_t y)
             {
                 T* p = image.PixelAddress(area.x0, y) + alphaIndex;
                 // The row is mirrored in the same way, and the pointer starts at tb.x0 because
                 // the offsets in columns count from there.
                 unsigned short const* toneRow =
                     tone.PixelAddress(tb.x0, tb.ReflectInside(Vector2<int>(tb.x0, y)).y);
                 for (int32_t i = 0; i < area.Width(); ++i, p += step)
                 {
                     int32_t const t = toneRow[columns[static_cast<size_t>(i)]];
                     // Only alpha is set to 0; the colour samples keep their values, so
                     // premultiplied colour is not cleared with it.
                     if (t < lo || t > hi)
                         *p = T(0);
                 }
             });
}

template IntRect MaskBoundingRect<unsigned char>(SingleChannelImage<unsigned char> const&);
template IntRect MaskBoundingRect<unsigned short>(SingleChannelImage<unsigned short> const&);
template IntRect MaskBoundingRect<unsigned char>(IntRect&, SingleChannelImage<unsigned char> const&);
template IntRect MaskBoundingRect<unsigned short>(IntRect&, SingleChannelImage<unsigned short> const&);
template void BlendByMask<unsigned char>(IntRect const&, Image<unsigned char>&, Image<unsigned char> const&,
                                         SingleChannelImage<unsigned char> const&);
template void BlendByMask<unsigned short>(IntRect const&, Image<unsigned short>&,
                                          Image<unsigned short> const&,
                                          SingleChannelImage<unsigned short> const&);
template void MultiplyByMask<unsigned char>(Image<unsigned char>&, SingleChannelImage<unsigned char> const&,
                                            IntRect const&, AbortTester const&, ProgressUpdateSink&);
template void MultiplyByMask<unsigned short>(Image<unsigned short>&,
                                             SingleChannelImage<unsigned short> const&, IntRect const&,
                                             AbortTester const&, ProgressUpdateSink&);
// The type argument names the mask's samples; the image is always 16-bit.
template void MultiplyByMaskScaled<unsigned char>(Image<unsigned short>&,
                                                  SingleChannelImage<unsigned char> const&, IntRect const&,
                                                  AbortTester const&, ProgressUpdateSink&, float);
template void MultiplyByMaskScaled<unsigned short>(Image<unsigned short>&,
                                                   SingleChannelImage<unsigned short> const&, IntRect const&,
                                                   AbortTester const&, ProgressUpdateSink&, float);
template void CompositeOver<unsigned char>(IntRect const&, Image<unsigned char> const&,
                                           Image<unsigned char>&);
template void CompositeOver<unsigned short>(IntRect const&, Image<unsigned short> const&,
                                            Image<unsigned short>&);
template void ClearOutsideToneRange<unsigned char>(Image<unsigned char>&,
                                                   SingleChannelImage<unsigned short> const&,
                                                   AbortTester const&, ProgressUpdateSink&, float, float);
template void ClearOutsideToneRange<unsigned short>(Image<unsigned short>&,
                                                    SingleChannelImage<unsigned short> const&,
                                                    AbortTester const&, ProgressUpdateSink&, float, float);
