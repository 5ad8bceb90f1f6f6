#include "strokes/ink/InkThreshold.h"

#include "imaging/blur/AnisotropicBlur.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/operations/RegionCopy.h"

#include <cmath>
#include <cstdint>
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

} // namespace

template <class T>
void ThresholdToneMap(SingleChannelImage<T>& ink, SingleChannelImage<unsigned short> const& tone, T level,
                      AbortTester const* abortTester, ProgressUpdateSink* sink, double radius,
                      double threshold)
{
    IntRect const b = ink.bounds();
    if (!b.IsEmpty() && !b.EnclosedBy(tone.bounds()))
        throw std::invalid_argument("ThresholdToneMap: the tone map does not cover the ink layer");

    AbortTester const& tester = TesterOrNever(abortTester);
    ProgressUpdateSink& parent = SinkOrNone(sink);

    WalkRows(b.y0, b.y1, &tester, nullptr,
             [&](int32_t y) { InkScale<T>::CopyRow(tone, ink, IntRect(b.x0, y, b.x1, y + 1)); });

    float const sigma = static_cast<float>(radius);
    if (sigma >= 0.01f)
    {
        GaussianBlurPlan plan;
        plan.Init(b, 1, sigma, sigma);
        plan.Apply(ink, &tester, &parent, 0.0, 0.5);
    }

    ProgressRange thresholding(&parent, 0.5, 0.8);
    T const paper = InkScale<T>::Complement(level);
    WalkRows(b.y0, b.y1, &tester, &thresholding,
             [&](int32_t y)
             {
                 T* p = ink.PixelAddress(b.x0, y);
                 unsigned short const* t = tone.PixelAddress(b.x0, y);
                 for (int32_t x = b.x0; x < b.x1; ++x, p += ink.pixelStep, t += tone.pixelStep)
                 {
                     // 1 where the pixel is as light as its surroundings, lower where it is darker.
                     double const value = 1.0 - static_cast<double>(*p) / FullScaleOf<T, double>() +
                                          static_cast<double>(*t) / FullScaleOf<unsigned short, double>();
                     *p = threshold > value ? level : paper;
                 }
             });

    ProgressRange cleaning(&parent, 0.8, 1.0);
    JzImageUtils::AnisotropicBlur(ink, 0.001, tester, cleaning);
}

void SmoothFloatImage(SingleChannelImage<float> const& source, SingleChannelImage<float>& destination,
                      AbortTester const* abortTester, ProgressUpdateSink* sink, double radius)
{
    destination.CopyFrom(source);
    if (radius == 0.0)
        return;
    float const sigma = static_cast<float>(radius);
    if (!(sigma >= 0.01f))
        return;

    GaussianBlurPlan plan;
    plan.Init(destination.bounds(), 1, sigma, sigma);
    // Only the media's set-up tasks, which run alone, smooth whole maps: the blur may take every
    // core, with the one-thread result.
    plan.onAllCores = true;
    plan.Apply(destination, &TesterOrNever(abortTester), &SinkOrNone(sink), 0.0, 1.0);
}

template void ThresholdToneMap<unsigned char>(SingleChannelImage<unsigned char>&,
                                              SingleChannelImage<unsigned short> const&, unsigned char,
                                              AbortTester const*, ProgressUpdateSink*, double, double);
template void ThresholdToneMap<unsigned short>(SingleChannelImage<unsigned short>&,
                                               SingleChannelImage<unsigned short> const&, unsigned short,
                                               AbortTester const*, ProgressUpdateSink*, double, double);
