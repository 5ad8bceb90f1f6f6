#include "strokes/ink/InkThreshold.h"

#include "imaging/blur/AnisotropicBlur.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/operations/RegionCopy.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace
{

/// Stands in for a null sink where the blurs need one.
class DiscardProgress final : public ProgressUpdateSink
{
public:
    void SetProgress(double) override {}
};

template <class T> struct InkScale;

template <> struct InkScale<unsigned char>
{
    static constexpr double U = 255.0;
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
    static constexpr double U = 32768.0;
    static unsigned short Complement(unsigned short level)
    {
        return static_cast<unsigned short>(32768u - level);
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
                      AbortTester* abortTester, ProgressUpdateSink* sink, double radius, double threshold)
{
    IntRect const b = ink.bounds();
    if (!b.IsEmpty() && !b.EnclosedBy(tone.bounds()))
        throw std::invalid_argument("ThresholdToneMap: the tone map does not cover the ink layer");

    DummyAbortTester neverAborted;
    AbortTester& tester = abortTester != nullptr ? *abortTester : neverAborted;
    DiscardProgress discard;
    ProgressUpdateSink& parent = sink != nullptr ? *sink : discard;

    for (int32_t y = b.y0; y < b.y1; ++y)
    {
        tester.ThrowIfAborted();
        InkScale<T>::CopyRow(tone, ink, IntRect(b.x0, y, b.x1, y + 1));
    }

    float const sigma = static_cast<float>(radius);
    if (sigma >= 0.01f)
    {
        GaussianBlurPlan plan;
        plan.Init(b, 1, sigma, sigma);
        plan.Apply(ink, &tester, &parent, 0.0, 0.5);
    }

    ProgressRange thresholding(&parent, 0.5, 0.8);
    T const paper = InkScale<T>::Complement(level);
    double const total = static_cast<double>(static_cast<int64_t>(b.Width()) * b.Height());
    int64_t done = 0;
    for (int32_t y = b.y0; y < b.y1; ++y)
    {
        tester.ThrowIfAborted();
        T* p = ink.PixelAddress(b.x0, y);
        unsigned short const* t = tone.PixelAddress(b.x0, y);
        for (int32_t x = b.x0; x < b.x1; ++x, p += ink.pixelStep, t += tone.pixelStep)
        {
            // 1 where the pixel is as light as its surroundings, lower where it is darker.
            double const value =
                1.0 - static_cast<double>(*p) / InkScale<T>::U + static_cast<double>(*t) / 32768.0;
            *p = threshold > value ? level : paper;
        }
        done += b.Width();
        thresholding.SetProgress(static_cast<double>(done) / total);
    }

    ProgressRange cleaning(&parent, 0.8, 1.0);
    JzImageUtils::AnisotropicBlur(ink, 0.001, tester, cleaning);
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
    DiscardProgress discard;
    GaussianBlurPlan plan;
    plan.Init(destination.bounds(), 1, sigma, sigma);
    plan.Apply(destination, abortTester != nullptr ? abortTester : &neverAborted,
               sink != nullptr ? sink : &discard, 0.0, 1.0);
}

template void ThresholdToneMap<unsigned char>(SingleChannelImage<unsigned char>&,
                                              SingleChannelImage<unsigned short> const&, unsigned char,
                                              AbortTester*, ProgressUpdateSink*, double, double);
template void ThresholdToneMap<unsigned short>(SingleChannelImage<unsigned short>&,
                                               SingleChannelImage<unsigned short> const&, unsigned short,
                                               AbortTester*, ProgressUpdateSink*, double, double);
