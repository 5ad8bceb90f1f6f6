#include "strokes/ink/InkThreshold.h"

#include "imaging/blur/AnisotropicBlur.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/operations/RegionCopy.h"

#include <algorithm>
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
// window's pixels read. The image may hold no more than that rect, and the decimating pass repeats
// the image's edge rows and columns rather than read past it, so the area grows by the prefilter's
// reach: the coarse samples the window uses then lie wholly inside that rect and are the whole
// layer's.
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
                     AbortTester const& abortTester, ProgressUpdateSink& sink, double from, double to)
{
    IntRect const inside = window.Intersection(layer);
    IntRect const b = image.bounds();
    if (!b.EnclosedBy(layer) || !LayerBlurSource(layer, inside, sigma).EnclosedBy(b))
        throw std::invalid_argument(
            "BlurLayerWindow: the image must hold what the window reads, inside the layer");
    if (!Blurs(sigma) || inside.IsEmpty())
        return;
    GaussianBlurPlan plan;
    InitWindowPlan(plan, inside, sigma);
    plan.Apply(image, abortTester, sink, from, to);
}

namespace
{

// The blur's decimation factor: its interpolation phases, and so the period of rows that read
// only repeated content. 1 without decimation or without a blur.
int DecimationPeriod(float sigma)
{
    if (!Blurs(sigma))
        return 1;
    int factor = 1;
    float prefilter = 0.0f, residual = 0.0f, interpolation = 0.0f;
    GaussianBlurDecomposition(sigma, factor, prefilter, residual, interpolation);
    return std::max(1, factor);
}

// The layer cut where the content has repeated the core's edge for longer than the blur reaches,
// with one decimation period to spare. Within the cut the blur is the whole layer's: its edges
// repeat content equal to what lies beyond them, and the coarse samples they repeat read only
// such content. Past the blur's reach from the core every row reads only repeated content, so it
// equals the rows a period before it; the last period inside the cut is such rows.
IntRect ClampedCut(IntRect const& layer, IntRect const& core, float sigma)
{
    int64_t const reach =
        (Blurs(sigma) ? int64_t(GaussianBlurMargin(sigma)) : 0) + DecimationPeriod(sigma) + 2;
    auto grow = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    IntRect const grown(grow(core.x0 - reach), grow(core.y0 - reach), grow(core.x1 + reach),
                        grow(core.y1 + reach));
    return grown.Intersection(layer);
}

// Where a coordinate past the cut [c0, c1) finds its equal in the cut's first or last period.
int32_t IntoPeriod(int32_t v, int32_t c0, int32_t c1, int32_t period)
{
    if (v >= c1)
        return static_cast<int32_t>(v - int64_t(period) * ((int64_t(v) - c1) / period + 1));
    if (v < c0)
        return static_cast<int32_t>(v + int64_t(period) * ((int64_t(c0) - v - 1) / period + 1));
    return v;
}

} // namespace

IntRect ClampedLayerBlurSource(IntRect const& layer, IntRect const& window, IntRect const& core, float sigma)
{
    IntRect const cut = ClampedCut(layer, core, sigma);
    return LayerBlurSource(cut, window.Intersection(cut), sigma);
}

template <class T>
void BlurClampedLayerWindow(SingleChannelImage<T>& image, IntRect const& layer, IntRect const& window,
                            IntRect const& core, float sigma, AbortTester const& abortTester,
                            ProgressUpdateSink& sink, double from, double to)
{
    IntRect const inside = window.Intersection(layer);
    IntRect const cut = ClampedCut(layer, core, sigma);
    IntRect const delivered = inside.Intersection(cut);
    IntRect const source = LayerBlurSource(cut, delivered, sigma);
    IntRect const b = image.bounds();
    if (inside.IsEmpty())
        return;
    if (inside.Intersection(core).IsEmpty() || !b.EnclosedBy(layer) || !inside.EnclosedBy(b) ||
        !source.EnclosedBy(b))
        throw std::invalid_argument("BlurClampedLayerWindow: the image must hold the window and what it "
                                    "reads, the window meet the core");

    {
        SingleChannelImage<T> read(image, source);
        BlurLayerWindow(read, cut, delivered, sigma, abortTester, sink, from, to);
    }
    // The window meets the core, so where it passes the cut it holds the cut's last period.
    int32_t const period = DecimationPeriod(sigma);
    int32_t const step = image.pixelStep;
    for (int32_t y = inside.y0; y < inside.y1; ++y)
    {
        int32_t const equal = IntoPeriod(y, cut.y0, cut.y1, period);
        if (equal == y)
            continue;
        T const* in = image.PixelAddress(delivered.x0, equal);
        T* out = image.PixelAddress(delivered.x0, y);
        if (step == 1)
            std::copy_n(in, delivered.Width(), out);
        else
            for (int32_t i = 0; i < delivered.Width(); ++i)
                out[i * step] = in[i * step];
    }
    if (inside.x0 < cut.x0 || inside.x1 > cut.x1)
        for (int32_t y = inside.y0; y < inside.y1; ++y)
        {
            T* row = image.PixelAddress(inside.x0, y);
            for (int32_t x = inside.x0; x < inside.x1; ++x)
            {
                int32_t const equal = IntoPeriod(x, cut.x0, cut.x1, period);
                if (equal != x)
                    row[(x - inside.x0) * step] = row[(equal - inside.x0) * step];
            }
        }
}

IntRect ThresholdToneMapSource(IntRect const& layer, IntRect const& window, double radius)
{
    // The clean-up reads one pixel around each pixel it smooths.
    return LayerBlurSource(layer, window.Expanded(1).Intersection(layer), static_cast<float>(radius));
}

template <class T>
void ThresholdToneMap(SingleChannelImage<T>& ink, SingleChannelImage<unsigned short> const& tone, T level,
                      AbortTester const& abortTester, ProgressUpdateSink& sink, double radius,
                      double threshold)
{
    ThresholdToneMap(ink, ink.bounds(), tone, level, abortTester, sink, radius, threshold);
}

template <class T>
void ThresholdToneMap(SingleChannelImage<T>& ink, IntRect const& layer,
                      SingleChannelImage<unsigned short> const& tone, T level, AbortTester const& abortTester,
                      ProgressUpdateSink& sink, double radius, double threshold)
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

    AbortTester const& tester = abortTester;
    ProgressUpdateSink& parent = sink;

    // The whole layer is worked out in the ink itself; a window in a layer of its own, from which
    // the ink takes its pixels at the end.
    std::optional<SingleChannelImage<T>> own;
    if (!(read == w))
        own.emplace(read);
    SingleChannelImage<T>& lines = own ? *own : ink;

    WalkRows(read.y0, read.y1, tester, NoProgress(),
             [&](int32_t y) { InkScale<T>::CopyRow(tone, lines, IntRect(read.x0, y, read.x1, y + 1)); });

    BlurLayerWindow(lines, layer, cleaned, static_cast<float>(radius), tester, parent, 0.0, 0.5);

    ProgressRange thresholding(parent, 0.5, 0.8);
    T const paper = InkScale<T>::Complement(level);
    WalkRows(cleaned.y0, cleaned.y1, tester, thresholding,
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

    ProgressRange cleaning(parent, 0.8, 1.0);
    SingleChannelImage<T> edges(lines, cleaned);
    JzImageUtils::AnisotropicBlur(edges, 0.001, tester, cleaning);
    if (own)
        ink.CopyFrom(*own);
}

void SmoothFloatImage(SingleChannelImage<float> const& source, SingleChannelImage<float>& destination,
                      AbortTester const& abortTester, ProgressUpdateSink& sink, double radius)
{
    // The set-up waits for this copy of a whole map (and the first touch of a new destination's
    // pages) with every other core idle: the rows go in strips side by side, each as CopyFrom
    // copies it.
    IntRect const overlap = destination.bounds().Intersection(source.bounds());
    if (!overlap.IsEmpty())
    {
        int64_t const rows = overlap.Height();
        int64_t const strips = std::max<int64_t>(1, std::min<int64_t>(64, rows / 16));
        RunOnPool(static_cast<size_t>(strips),
                  [&](size_t k)
                  {
                      int64_t const first = overlap.y0 + rows * static_cast<int64_t>(k) / strips;
                      int64_t const end = overlap.y0 + rows * static_cast<int64_t>(k + 1) / strips;
                      destination.CopyFrom(source, IntRect(overlap.x0, static_cast<int>(first), overlap.x1,
                                                           static_cast<int>(end)));
                  });
    }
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
    plan.Apply(destination, abortTester, sink, 0.0, 1.0);
}

template void ThresholdToneMap<unsigned char>(SingleChannelImage<unsigned char>&,
                                              SingleChannelImage<unsigned short> const&, unsigned char,
                                              AbortTester const&, ProgressUpdateSink&, double, double);
template void ThresholdToneMap<unsigned short>(SingleChannelImage<unsigned short>&,
                                               SingleChannelImage<unsigned short> const&, unsigned short,
                                               AbortTester const&, ProgressUpdateSink&, double, double);
template void ThresholdToneMap<unsigned char>(SingleChannelImage<unsigned char>&, IntRect const&,
                                              SingleChannelImage<unsigned short> const&, unsigned char,
                                              AbortTester const&, ProgressUpdateSink&, double, double);
template void ThresholdToneMap<unsigned short>(SingleChannelImage<unsigned short>&, IntRect const&,
                                               SingleChannelImage<unsigned short> const&, unsigned short,
                                               AbortTester const&, ProgressUpdateSink&, double, double);
template void BlurLayerWindow<unsigned char>(SingleChannelImage<unsigned char>&, IntRect const&,
                                             IntRect const&, float, AbortTester const&, ProgressUpdateSink&,
                                             double, double);
template void BlurLayerWindow<unsigned short>(SingleChannelImage<unsigned short>&, IntRect const&,
                                              IntRect const&, float, AbortTester const&, ProgressUpdateSink&,
                                              double, double);
template void BlurClampedLayerWindow<unsigned char>(SingleChannelImage<unsigned char>&, IntRect const&,
                                                    IntRect const&, IntRect const&, float, AbortTester const&,
                                                    ProgressUpdateSink&, double, double);
template void BlurClampedLayerWindow<unsigned short>(SingleChannelImage<unsigned short>&, IntRect const&,
                                                     IntRect const&, IntRect const&, float,
                                                     AbortTester const&, ProgressUpdateSink&, double, double);
