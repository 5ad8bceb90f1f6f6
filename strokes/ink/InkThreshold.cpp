#include "strokes/ink/InkThreshold.h"

#include "imaging/blur/AnisotropicBlur.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/operations/RegionCopy.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace
{

template <class T> struct InkScale;

template <> struct InkScale<unsigned char>
{
    static unsigned char Complement(unsigned char level) { return static_cast<unsigned char>(~level); }
    /// Tone to 8 bits, (tone x 255 + 0x4000) >> 15: the library's 16-to-8 conversion.
    static void CopyRow(SingleChannelImage<unsigned short> const& tone,
                        SingleChannelImage<unsigned char>& ink, IntRect const& row)
    {
        JzImageUtils::CopyRegionToByte(tone, ink, row);
    }
};

template <> struct InkScale<unsigned short>
{
    static unsigned short Complement(unsigned short level)
    {
        return static_cast<unsigned short>(FullScaleOf<unsigned short>() - level);
    }
    static void CopyRow(SingleChannelImage<unsigned short> const& tone,
                        SingleChannelImage<unsigned short>& ink, IntRect const& row)
    {
        JzImageUtils::CopyRegion(tone, ink, row);
    }
};

// A plan for the window of a layer blur whose needed rect, taken within the layer, is all the
// window's pixels read. The decimating pass repeats the rows at the edge of its needed rect rather
// than read past it, so the area grows by the prefilter's reach: the coarse samples the window
// uses then lie wholly inside that rect and are the whole layer's.
void InitWindowPlan(GaussianBlurPlan& plan, IntRect const& window, float sigma)
{
    plan.Init(window, 1, sigma, sigma);
    plan.area = IntRect(window.x0 - plan.prefilterX.tapCount / 2, window.y0 - plan.prefilterY.tapCount / 2,
                        window.x1 + plan.prefilterX.tapCount / 2, window.y1 + plan.prefilterY.tapCount / 2);
}

bool Blurs(float sigma)
{
    return sigma >= 0.01f;
}

} // namespace

IntRect LayerBlurSource(IntRect const& layer, IntRect const& window, float sigma)
{
    IntRect const inside = window.Intersection(layer);
    if (!Blurs(sigma) || inside.IsEmpty())
        return inside;
    GaussianBlurPlan plan;
    InitWindowPlan(plan, inside, sigma);
    return plan.NeededRect(layer);
}

template <class T>
void BlurLayerWindow(SingleChannelImage<T>& image, IntRect const& layer, IntRect const& window, float sigma,
                     AbortTester* abortTester, ProgressUpdateSink* sink, double from, double to)
{
    IntRect const inside = window.Intersection(layer);
    IntRect const b = image.bounds();
    if (!b.EnclosedBy(layer) || !LayerBlurSource(layer, inside, sigma).EnclosedBy(b))
        throw std::invalid_argument(
            "BlurLayerWindow: the image must hold what the window reads, inside the layer");
    if (!Blurs(sigma) || inside.IsEmpty())
        return;
    DummyAbortTester neverAborted;
    NullProgressSink discard;
    GaussianBlurPlan plan;
    InitWindowPlan(plan, inside, sigma);
    plan.Apply(image, abortTester != nullptr ? abortTester : &neverAborted, sink != nullptr ? sink : &discard,
               from, to);
}

IntRect ThresholdToneMapSource(IntRect const& layer, IntRect const& window, double radius)
{
    // The clean-up reads one pixel around each pixel it smooths.
    return LayerBlurSource(layer, window.Expanded(1).Intersection(layer), static_cast<float>(radius));
}

template <class T>
void ThresholdToneMap(SingleChannelImage<T>& ink, SingleChannelImage<unsigned short> const& tone, T level,
                      AbortTester* abortTester, ProgressUpdateSink* sink, double radius, double threshold)
{
    ThresholdToneMap(ink, ink.bounds(), tone, level, abortTester, sink, radius, threshold);
}

template <class T>
void ThresholdToneMap(SingleChannelImage<T>& ink, IntRect const& layer,
                      SingleChannelImage<unsigned short> const& tone, T level, AbortTester* abortTester,
                      ProgressUpdateSink* sink, double radius, double threshold)
{
    IntRect const w = ink.bounds();
    if (w.IsEmpty())
        return;
    if (!w.EnclosedBy(layer))
        throw std::invalid_argument("ThresholdToneMap: the ink lies outside its layer");
    IntRect const cleaned = w.Expanded(1).Intersection(layer);
    IntRect const read = ThresholdToneMapSource(layer, w, radius);
    if (!read.EnclosedBy(tone.bounds()))
        throw std::invalid_argument("ThresholdToneMap: the tone map does not cover the ink layer");

    DummyAbortTester neverAborted;
    AbortTester& tester = abortTester != nullptr ? *abortTester : neverAborted;
    NullProgressSink discard;
    ProgressUpdateSink& parent = sink != nullptr ? *sink : discard;

    // The whole layer is worked out in the ink itself; a window in a layer of its own, from which
    // the ink takes its pixels at the end.
    std::optional<SingleChannelImage<T>> own;
    if (!(read == w))
        own.emplace(read);
    SingleChannelImage<T>& lines = own ? *own : ink;

    WalkRows(read.y0, read.y1, &tester, nullptr,
             [&](int32_t y) { InkScale<T>::CopyRow(tone, lines, IntRect(read.x0, y, read.x1, y + 1)); });

    BlurLayerWindow(lines, layer, cleaned, static_cast<float>(radius), &tester, &parent, 0.0, 0.5);

    ProgressRange thresholding(&parent, 0.5, 0.8);
    T const paper = InkScale<T>::Complement(level);
    WalkRows(cleaned.y0, cleaned.y1, &tester, &thresholding,
             [&](int32_t y)
             {
                 T* p = lines.PixelAddress(cleaned.x0, y);
                 unsigned short const* t = tone.PixelAddress(cleaned.x0, y);
                 for (int32_t x = cleaned.x0; x < cleaned.x1; ++x, p += lines.pixelStep, t += tone.pixelStep)
                 {
                     // 1 where the pixel is as light as its surroundings, lower where it is darker.
                     double const value = 1.0 - static_cast<double>(*p) / FullScaleOf<T, double>() +
                                          static_cast<double>(*t) / FullScaleOf<unsigned short, double>();
                     *p = threshold > value ? level : paper;
                 }
             });

    ProgressRange cleaning(&parent, 0.8, 1.0);
    SingleChannelImage<T> edges(lines, cleaned);
    JzImageUtils::AnisotropicBlur(edges, 0.001, tester, cleaning);
    if (own)
        ink.CopyFrom(*own);
}

void SmoothFloatImage(SingleChannelImage<float> const& source, SingleChannelImage<float>& destination,
                      AbortTester* abortTester, ProgressUpdateSink* sink, double radius)
{
    destination.CopyFrom(source);
    if (radius == 0.0)
        return;
    float const sigma = static_cast<float>(radius);
    if (!(sigma >= 0.01f))
        return;

    DummyAbortTester neverAborted;
    NullProgressSink discard;
    GaussianBlurPlan plan;
    plan.Init(destination.bounds(), 1, sigma, sigma);
    // Only the media's set-up tasks, which run alone, smooth whole maps: the blur may take every
    // core, with the one-thread result.
    plan.onAllCores = true;
    plan.Apply(destination, abortTester != nullptr ? abortTester : &neverAborted,
               sink != nullptr ? sink : &discard, 0.0, 1.0);
}

template void ThresholdToneMap<unsigned char>(SingleChannelImage<unsigned char>&,
                                              SingleChannelImage<unsigned short> const&, unsigned char,
                                              AbortTester*, ProgressUpdateSink*, double, double);
template void ThresholdToneMap<unsigned short>(SingleChannelImage<unsigned short>&,
                                               SingleChannelImage<unsigned short> const&, unsigned short,
                                               AbortTester*, ProgressUpdateSink*, double, double);
template void ThresholdToneMap<unsigned char>(SingleChannelImage<unsigned char>&, IntRect const&,
                                              SingleChannelImage<unsigned short> const&, unsigned char,
                                              AbortTester*, ProgressUpdateSink*, double, double);
template void ThresholdToneMap<unsigned short>(SingleChannelImage<unsigned short>&, IntRect const&,
                                               SingleChannelImage<unsigned short> const&, unsigned short,
                                               AbortTester*, ProgressUpdateSink*, double, double);
template void BlurLayerWindow<unsigned char>(SingleChannelImage<unsigned char>&, IntRect const&,
                                             IntRect const&, float, AbortTester*, ProgressUpdateSink*, double,
                                             double);
template void BlurLayerWindow<unsigned short>(SingleChannelImage<unsigned short>&, IntRect const&,
                                              IntRect const&, float, AbortTester*, ProgressUpdateSink*,
                                              double, double);
