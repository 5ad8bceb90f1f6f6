/*
 * Fades images or float planes by weights taken from a mask. The functions share one shape:
 * intersect the rectangles, return when nothing overlaps, clamp the strength with ClampStrength,
 * then step pointers along each row by the pixel steps of image and mask. The three integer passes
 * hand their row body to WalkRows together with the abort tester and the sink, and get each weight
 * from PixelWeight. The float pass checks its arguments first, then loops over planes and rows
 * itself and works out its weight inline.
 */
#include "media/toolkit/blend/Fade.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace
{

/// Strengths outside [0, 1] would push the blend out of the sample range; NaN fades nothing.
float ClampStrength(float strength)
{
    // The negated test also catches NaN, for which every comparison is false. Written as strength
    // <= 0, NaN would reach the last return and come out as 1, the full fade.
    if (!(strength > 0.0f))
        return 0.0f;
    return strength < 1.0f ? strength : 1.0f;
}

/// The weight of the pixel itself. Over-full masks (16-bit samples above 32768) count as full.
template <class M> inline float PixelWeight(M maskSample, float strength)
{
    // An 8-bit mask sample of 51 is 0.2 of full scale, so strength 0.5 gives (0.2 - 1) x 0.5 + 1 =
    // 0.6. With strength already clamped to [0, 1] the result cannot fall below 0, so the next
    // line only has to cap the top.
    float const l = (static_cast<float>(maskSample) / FullScaleOf<M, float>() - 1.0f) * strength + 1.0f;
    return l < 1.0f ? l : 1.0f;
}

} // namespace

template <class T>
void FadeToColorByMask(Image<T>& image, SingleChannelImage<T> const& mask, Pixel<T> const& color,
                       AbortTester const& abortTester, ProgressUpdateSink& sink, float strength)
{
    IntRect const area = image.bounds().Intersection(mask.bounds());
    if (area.IsEmpty())
        return;
    float const s = ClampStrength(strength);
    int const colorStart = image.organization.ColorStart();
    int const colors = image.organization.colorChannels;
    // Keeps both the reads of color[colorStart + c] and the writes to target inside kMaxSamples.
    // It runs before the row walk, so a throw leaves the image unchanged.
    if (colors > Pixel<T>::kMaxSamples - colorStart)
        throw std::invalid_argument("FadeToColorByMask: more colour channels than a pixel holds");
    // The colour is converted to float once, indexed from the first colour sample, so target[c]
    // pairs with p[c] in the row loop.
    float target[Pixel<T>::kMaxSamples];
    for (int c = 0; c < colors; ++c)
        target[c] = static_cast<float>(color[colorStart + c]);
    int32_t const step = image.pixelStep;
    int32_t const maskStep = mask.pixelStep;
    int32_t const width = area.Width();

    WalkRows(area, abortTester, sink,
             [&](int32_t y)
             {
                 T* p = image.PixelAddress(area.x0, y) + colorStart;
                 T const* m = mask.PixelAddress(area.x0, y);
                 for (int32_t i = 0; i < width; ++i, p += step, m += maskStep)
                 {
                     float const l = PixelWeight(*m, s);
                     float const k = 1.0f - l;
                     // The two weights add up to 1, which keeps the result between sample and
                     // target. For sample 201, target 100 and l = 0.5 the sum is 50 + 100.5 =
                     // 150.5, stored as 150. At l = 1 the sample comes back exactly.
                     for (int c = 0; c < colors; ++c)
                     {
                         p[c] = static_cast<T>(target[c] * k + static_cast<float>(p[c]) * l);
                     }
                 }
             });
}

template <class T>
void FadeAlphaByMask(Image<T>& image, SingleChannelImage<T> const& mask, AbortTester const& abortTester,
                     ProgressUpdateSink& sink, float strength)
{
    // Returns before the row walk, so neither the abort tester nor the sink is used for an image
    // without alpha.
    if (!image.organization.hasAlpha)
        return;
    IntRect const area = image.bounds().Intersection(mask.bounds());
    if (area.IsEmpty())
        return;
    float const s = ClampStrength(strength);
    int const alpha = image.organization.AlphaIndex();
    int32_t const step = image.pixelStep;
    int32_t const maskStep = mask.pixelStep;
    int32_t const width = area.Width();

    WalkRows(area, abortTester, sink,
             [&](int32_t y)
             {
                 T* p = image.PixelAddress(area.x0, y) + alpha;
                 T const* m = mask.PixelAddress(area.x0, y);
                 // The weight is at most 1 and the cast truncates, so alpha never grows: 201 at
                 // weight 0.5 becomes 100.
                 for (int32_t i = 0; i < width; ++i, p += step, m += maskStep)
                 {
                     *p = static_cast<T>(static_cast<float>(*p) * PixelWeight(*m, s));
                 }
             });
}

template <class M>
void FadeSamplesByMask(Image<unsigned short>& image, SingleChannelImage<M> const& mask,
                       AbortTester const& abortTester, ProgressUpdateSink& sink, float strength)
{
    IntRect const area = image.bounds().Intersection(mask.bounds());
    if (area.IsEmpty())
        return;
    float const s = ClampStrength(strength);
    int const samples = image.organization.totalChannels;
    int32_t const step = image.pixelStep;
    int32_t const maskStep = mask.pixelStep;
    int32_t const width = area.Width();

    WalkRows(area, abortTester, sink,
             [&](int32_t y)
             {
                 unsigned short* p = image.PixelAddress(area.x0, y);
                 M const* m = mask.PixelAddress(area.x0, y);
                 for (int32_t i = 0; i < width; ++i, p += step, m += maskStep)
                 {
                     // One weight serves all samples of the pixel, so colour and alpha shrink in
                     // the same proportion and premultiplied colour stays premultiplied, apart
                     // from truncation.
                     float const l = PixelWeight(*m, s);
                     for (int c = 0; c < samples; ++c)
                     {
                         p[c] = static_cast<unsigned short>(static_cast<float>(p[c]) * l);
                     }
                 }
             });
}

void FadePlanesTowardTargets(std::vector<SingleChannelImage<float>*> const& planes,
                             SingleChannelImage<float> const& mask, std::vector<float> const& targets,
                             float exponent, float strength)
{
    if (planes.empty())
        return;
    // Surplus targets are allowed and ignored; targets[k] belongs to planes[k].
    if (targets.size() < planes.size())
        throw std::invalid_argument("FadePlanesTowardTargets: fewer targets than planes");
    // The exponent is inverted below, so zero would give an infinite power.
    if (!std::isfinite(exponent) || exponent == 0.0f)
        throw std::invalid_argument("FadePlanesTowardTargets: the exponent must be finite and not 0");
    // This loop has to run before planes.front() is dereferenced for the area.
    for (SingleChannelImage<float> const* plane : planes)
    {
        if (plane == nullptr)
            throw std::invalid_argument("FadePlanesTowardTargets: null plane");
    }
    // The first plane and the mask fix the area; the loop below then makes sure that the row
    // pointers of the other planes stay inside their rectangles.
    IntRect const area = planes.front()->bounds().Intersection(mask.bounds());
    if (area.IsEmpty())
        return;
    for (SingleChannelImage<float> const* plane : planes)
    {
        if (!area.EnclosedBy(plane->bounds()))
            throw std::invalid_argument("FadePlanesTowardTargets: a plane does not cover the faded area");
    }
    float const s = ClampStrength(strength);
    float const inverse = 1.0f / exponent;
    int32_t const width = area.Width();

    // Planes are written in place one after another, so a plane listed twice is faded twice, the
    // second time from its already faded values.
    for (size_t k = 0; k < planes.size(); ++k)
    {
        SingleChannelImage<float>& plane = *planes[k];
        float const t = targets[k];
        for (int32_t y = area.y0; y < area.y1; ++y)
        {
            float* v = plane.PixelAddress(area.x0, y);
            float const* m = mask.PixelAddress(area.x0, y);
            for (int32_t i = 0; i < width; ++i, v += plane.pixelStep, m += mask.pixelStep)
            {
                float const w = (*m - 1.0f) * s + 1.0f;
                // A negative base with a fractional power would give NaN, so it is raised to 0
                // first; a NaN value also fails the test and becomes 0. Example with exponent 2,
                // target 0.5, v = 1 and w = 0.5: the root is 1, the blend (1 - 0.5) x 0.5 + 0.5 =
                // 0.75, and the stored value 0.75^2 = 0.5625.
                float const base = *v > 0.0f ? *v : 0.0f;
                *v = std::pow((std::pow(base, inverse) - t) * w + t, exponent);
            }
        }
    }
}

// The template bodies live in this source file, so another sample type needs its own instantiation
// here before other sources can link to it.
template void FadeToColorByMask<unsigned char>(Image<unsigned char>&,
                                               SingleChannelImage<unsigned char> const&,
                                               Pixel<unsigned char> const&, AbortTester const&,
                                               ProgressUpdateSink&, float);
template void FadeToColorByMask<unsigned short>(Image<unsigned short>&,
                                                SingleChannelImage<unsigned short> const&,
                                                Pixel<unsigned short> const&, AbortTester const&,
                                                ProgressUpdateSink&, float);
template void FadeAlphaByMask<unsigned char>(Image<unsigned char>&, SingleChannelImage<unsigned char> const&,
                                             AbortTester const&, ProgressUpdateSink&, float);
template void FadeAlphaByMask<unsigned short>(Image<unsigned short>&,
                                              SingleChannelImage<unsigned short> const&, AbortTester const&,
                                              ProgressUpdateSink&, float);
// The type argument here is the mask's sample type; the image is 16-bit in both instantiations.
template void FadeSamplesByMask<unsigned char>(Image<unsigned short>&,
                                               SingleChannelImage<unsigned char> const&, AbortTester const&,
                                               ProgressUpdateSink&, float);
template void FadeSamplesByMask<unsigned short>(Image<unsigned short>&,
                                                SingleChannelImage<unsigned short> const&, AbortTester const&,
                                                ProgressUpdateSink&, float);
