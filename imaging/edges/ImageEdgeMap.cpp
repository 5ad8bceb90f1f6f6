#include "imaging/edges/ImageEdgeMap.h"

#include "imaging/blur/RecursiveGaussian.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace
{

// Luminance on the source's scale to the 16-bit grey scale (0..32768).
inline unsigned short GreyFromLuminance(unsigned char L)
{
    return SampleTo16Bit(L);
}

inline unsigned short GreyFromLuminance(unsigned short L)
{
    return L;
}

inline unsigned short GreyFromLuminance(float L)
{
    float const v = std::floor(L * 32768.0f + 0.5f);
    // Written so that NaN ends at 0 rather than in an undefined conversion.
    if (!(v > 0.0f))
        return 0;
    return static_cast<unsigned short>(std::min(v, 32768.0f));
}

template <class T>
void GreyPass(Image<T> const& source, SingleChannelImage<unsigned short>& grey, AbortTester* abort)
{
    IntRect const b = source.bounds();
    ConstPixel<T> pixel(source.organization);
    WalkRows(b.y0, b.y1, abort, nullptr,
             [&](int32_t y)
             {
                 T const* s = source.PixelAddress(b.x0, y);
                 unsigned short* g = grey.PixelAddress(b.x0, y);
                 for (int x = 0; x < b.Width(); ++x, s += source.pixelStep)
                 {
                     pixel.samples = s;
                     g[x] = GreyFromLuminance(pixel.Luminance());
                 }
             });
}

// Forward differences over the interior, 0 on the one-pixel frame; returns the largest length.
template <bool kL1>
float GradientPass(SingleChannelImage<unsigned short> const& grey, SingleChannelImage<float>& length,
                   AbortTester* abort, ProgressUpdateSink& progress)
{
    IntRect const b = grey.bounds();
    ptrdiff_t const gs = grey.rowStep;
    float maximum = 0.0f;
    WalkRows(b.y0, b.y1, abort, &progress,
             [&](int32_t y)
             {
                 float* out = length.PixelAddress(b.x0, y);
                 int const last = b.Width() - 1;
                 if (y == b.y0 || y == b.y1 - 1 || last < 2)
                 {
                     std::fill(out, out + b.Width(), 0.0f);
                 }
                 else
                 {
                     unsigned short const* g = grey.PixelAddress(b.x0, y);
                     out[0] = 0.0f;
                     out[last] = 0.0f;
                     for (int x = 1; x < last; ++x)
                     {
                         float const dx =
                             static_cast<float>(static_cast<int>(g[x + 1]) - static_cast<int>(g[x]));
                         float const dy =
                             static_cast<float>(static_cast<int>(g[x + gs]) - static_cast<int>(g[x]));
                         float const v = kL1 ? std::fabs(dy) + std::fabs(dx) : std::sqrt(dx * dx + dy * dy);
                         out[x] = v;
                         maximum = std::max(maximum, v);
                     }
                 }
             });
    return maximum;
}

// A zero maximum (a uniform picture, or one without interior) makes every quotient NaN; those
// become 0, so the edge map that follows is all 0 in both families.
void Normalise(SingleChannelImage<float>& length, float maximum, AbortTester* abort)
{
    IntRect const b = length.bounds();
    WalkRows(b.y0, b.y1, abort, nullptr,
             [&](int32_t y)
             {
                 float* v = length.PixelAddress(b.x0, y);
                 for (int x = 0; x < b.Width(); ++x)
                 {
                     float const q = v[x] / maximum;
                     v[x] = q >= 0.0f ? std::min(q, 1.0f) : 0.0f;
                 }
             });
}

template <class T, bool kL1>
void BuildImageEdgeMap(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap, Image<T> const& source,
                       bool histogramRule, AbortTester* abort, ProgressUpdateSink* progress, float fraction,
                       float sigma)
{
    IntRect const b = source.bounds();
    if (!abort || !progress || !edgeMap.bounds().EnclosedBy(b))
        throw RenderException();

    ProgressRange blurRange(progress, 0.05, 0.1);
    ProgressRange gradientRange(progress, 0.1, 0.15);
    ProgressRange edgeRange(progress, 0.15, 1.0);
    SingleChannelImage<unsigned short> grey(b);
    SingleChannelImage<float> length(b);

    GreyPass(source, grey, abort);
    if (sigma != 0.0f)
        RecursiveGaussianBlur(grey, abort, true, &blurRange, static_cast<double>(sigma), 0.0, 1.0)
            .ThrowIfNotSucceeded();
    float const maximum = GradientPass<kL1>(grey, length, abort, gradientRange);
    Normalise(length, maximum, abort);
    EdgeHysteresis(state, edgeMap, length, grey, histogramRule, fraction, abort, &edgeRange);
}

} // namespace

template <class T>
void ImageEdgeMap(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap, Image<T> const& source,
                  bool histogramRule, AbortTester* abort, ProgressUpdateSink* progress, float fraction,
                  float sigma)
{
    BuildImageEdgeMap<T, false>(state, edgeMap, source, histogramRule, abort, progress, fraction, sigma);
}

template <class T>
void ImageEdgeMapL1(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap, Image<T> const& source,
                    bool histogramRule, AbortTester* abort, ProgressUpdateSink* progress, float fraction,
                    float sigma)
{
    BuildImageEdgeMap<T, true>(state, edgeMap, source, histogramRule, abort, progress, fraction, sigma);
}

#define BRUSHFOLD_INSTANTIATE_IMAGE_EDGE_MAP(T)                                                              \
    template void ImageEdgeMap<T>(EdgeTraceState<T>&, SingleChannelImage<T>&, Image<T> const&, bool,         \
                                  AbortTester*, ProgressUpdateSink*, float, float);                          \
    template void ImageEdgeMapL1<T>(EdgeTraceState<T>&, SingleChannelImage<T>&, Image<T> const&, bool,       \
                                    AbortTester*, ProgressUpdateSink*, float, float);

BRUSHFOLD_INSTANTIATE_IMAGE_EDGE_MAP(unsigned char)
BRUSHFOLD_INSTANTIATE_IMAGE_EDGE_MAP(unsigned short)
BRUSHFOLD_INSTANTIATE_IMAGE_EDGE_MAP(float)
