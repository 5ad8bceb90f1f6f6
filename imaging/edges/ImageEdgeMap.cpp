#include "imaging/edges/ImageEdgeMap.h"

#include "imaging/blur/RecursiveGaussian.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/ScratchPool.h"
#include "imaging/edges/detail/EdgeStrips.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace
{

// Luminance on the source's scale to the 16-bit grey scale (0..32768).
constexpr unsigned short GreyFromLuminance(unsigned char L)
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

// Runs row(part, y) for every row of [y0, y1): on the calling thread as WalkRows does (part 0),
// or with allCores in strips on Qt's global pool (part: the strip's index below Parts), each row
// checking the abort tester and progress reported once at the end.
template <class Row>
void ForRows(int32_t y0, int32_t y1, AbortTester const& abort, ProgressUpdateSink& sink, bool allCores,
             Row const& row)
{
    if (!allCores)
    {
        WalkRows(y0, y1, abort, sink, [&](int32_t y) { row(0, y); });
        return;
    }
    edgestrips::RunOnPool(edgestrips::Divide(y0, y1),
                          [&](int part, edgestrips::Strip const& strip)
                          {
                              for (int32_t y = strip.y0; y < strip.y1; ++y)
                              {
                                  abort.ThrowIfAborted();
                                  row(part, y);
                              }
                          });
    sink.SetProgress(1.0);
}

/// How many parts ForRows hands out over [y0, y1).
size_t Parts(int32_t y0, int32_t y1, bool allCores)
{
    return allCores ? edgestrips::Divide(y0, y1).size() : 1;
}

// The 16-bit grey value of every 8-bit sample value.
struct GreyTable
{
    unsigned short grey[256];
    GreyTable()
    {
        for (int v = 0; v < 256; ++v)
            grey[v] = GreyFromLuminance(static_cast<unsigned char>(v));
    }
};

#if defined(__SSE2__)
// The grey of a luminance v, (v x 32768 + 128) / 255, as the multiply by 0x80808081 and the shift
// by 39 that divide any 32-bit value by 255: a vector has no division, and a look-up per lane
// would cost what it saves. Checked for every v.
constexpr uint32_t GreyByMultiply(uint32_t v)
{
    return static_cast<uint32_t>((uint64_t((v << 15) + 128u) * 0x80808081u) >> 39);
}
constexpr bool GreyByMultiplyIsExact()
{
    for (uint32_t v = 0; v < 256; ++v)
        if (GreyByMultiply(v) != GreyFromLuminance(static_cast<unsigned char>(v)))
            return false;
    return true;
}
static_assert(GreyByMultiplyIsExact(), "the multiply must divide exactly");

// Four pixels of four bytes (colours at s[0..2]; the fourth byte is ignored) to their greys, with
// the scalar loop's integer sums.
inline void GreyFourRgb(unsigned char const* s, unsigned short* g)
{
    __m128i const weights = _mm_set_epi16(0, 3736, 19234, 9798, 0, 3736, 19234, 9798);
    __m128i const zero = _mm_setzero_si128();
    __m128i const p = _mm_loadu_si128(reinterpret_cast<__m128i const*>(s));
    // Per pixel: r x 9798 + g x 19234 and b x 3736 in neighbouring lanes.
    __m128 const lo = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpacklo_epi8(p, zero), weights));
    __m128 const hi = _mm_castsi128_ps(_mm_madd_epi16(_mm_unpackhi_epi8(p, zero), weights));
    __m128i const sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                                      _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))));
    __m128i const v = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(16384)), 15);
    __m128i const n = _mm_add_epi32(_mm_slli_epi32(v, 15), _mm_set1_epi32(128));
    __m128i const magic = _mm_set1_epi32(static_cast<int>(0x80808081u));
    __m128i const even = _mm_srli_epi64(_mm_mul_epu32(n, magic), 39);
    __m128i const odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(n, 32), magic), 39);
    __m128i const grey = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    // Greys reach 32768, beyond the signed pack: packed less 32768, the top bit flipped back.
    __m128i const packed = _mm_packs_epi32(_mm_sub_epi32(grey, _mm_set1_epi32(32768)), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(g), _mm_xor_si128(packed, _mm_set1_epi16(-32768)));
}
#endif

// One row of an RGB picture with integer samples: PixelLuminance's weighted sum written out for
// the row, so that no pixel pays for a call and a look at the colour space.
inline void GreyRowRgb(unsigned char const* s, int step, int width, unsigned short* g)
{
    static GreyTable const table;
    int x = 0;
#if defined(__SSE2__)
    // Four-byte pixels, four at a time while the sixteen bytes read stay within the row (the
    // colours may start one byte into the pixel).
    if (step == 4)
        for (; x + 5 <= width; x += 4, s += 16)
            GreyFourRgb(s, g + x);
#endif
    for (; x < width; ++x, s += step)
        g[x] = table.grey[(int(s[0]) * 9798 + int(s[1]) * 19234 + int(s[2]) * 3736 + 16384) >> 15];
}

inline void GreyRowRgb(unsigned short const* s, int step, int width, unsigned short* g)
{
    for (int x = 0; x < width; ++x, s += step)
        g[x] = static_cast<unsigned short>(
            (int(s[0]) * 9798 + int(s[1]) * 19234 + int(s[2]) * 3736 + 16384) >> 15);
}

template <class T>
void GreyPass(Image<T> const& source, SingleChannelImage<unsigned short>& grey, AbortTester const& abort,
              bool allCores)
{
    IntRect const b = source.bounds();
    PixelOrganization const& org = source.organization;
    bool const rgb = !std::is_floating_point<T>::value && org.space == ColorSpace::RGB;
    ForRows(b.y0, b.y1, abort, NoProgress(), allCores,
            [&](size_t, int32_t y)
            {
                T const* s = source.PixelAddress(b.x0, y);
                unsigned short* g = grey.PixelAddress(b.x0, y);
                if constexpr (!std::is_floating_point<T>::value)
                {
                    if (rgb)
                    {
                        GreyRowRgb(s + org.ColorStart(), source.pixelStep, b.Width(), g);
                        return;
                    }
                }
                ConstPixel<T> pixel(org);
                for (int x = 0; x < b.Width(); ++x, s += source.pixelStep)
                {
                    pixel.samples = s;
                    g[x] = GreyFromLuminance(pixel.Luminance());
                }
            });
}

// Forward differences over the interior, 0 on the one-pixel frame; returns the largest length
// (a maximum per part, then the largest of them: the same value in any order).
template <bool kL1>
float GradientPass(SingleChannelImage<unsigned short> const& grey, SingleChannelImage<float>& length,
                   AbortTester const& abort, ProgressUpdateSink& progress, bool allCores)
{
    IntRect const b = grey.bounds();
    ptrdiff_t const gs = grey.rowStep;
    std::vector<float> maxima(Parts(b.y0, b.y1, allCores), 0.0f);
    ForRows(b.y0, b.y1, abort, progress, allCores,
            [&](size_t part, int32_t y)
            {
                float* out = length.PixelAddress(b.x0, y);
                int const last = b.Width() - 1;
                if (y == b.y0 || y == b.y1 - 1 || last < 2)
                {
                    std::fill(out, out + b.Width(), 0.0f);
                    return;
                }
                unsigned short const* g = grey.PixelAddress(b.x0, y);
                float maximum = maxima[part];
                out[0] = 0.0f;
                out[last] = 0.0f;
                int x = 1;
#if defined(__SSE2__)
                // Four at a time with the same operations; lengths are never NaN, so the largest is
                // the same whichever lane meets it first.
                __m128 most = _mm_setzero_ps();
                __m128 const sign = _mm_set1_ps(-0.0f);
                auto const four = [](unsigned short const* p) {
                    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(p)),
                                              _mm_setzero_si128());
                };
                for (; x + 4 <= last; x += 4)
                {
                    __m128i const here = four(g + x);
                    __m128 const dx = _mm_cvtepi32_ps(_mm_sub_epi32(four(g + x + 1), here));
                    __m128 const dy = _mm_cvtepi32_ps(_mm_sub_epi32(four(g + x + gs), here));
                    __m128 const v = kL1 ? _mm_add_ps(_mm_andnot_ps(sign, dy), _mm_andnot_ps(sign, dx))
                                         : _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)));
                    _mm_storeu_ps(out + x, v);
                    most = _mm_max_ps(most, v);
                }
                float lanes[4];
                _mm_storeu_ps(lanes, most);
                for (float lane : lanes)
                    maximum = std::max(maximum, lane);
#endif
                for (; x < last; ++x)
                {
                    float const dx = static_cast<float>(static_cast<int>(g[x + 1]) - static_cast<int>(g[x]));
                    float const dy = static_cast<float>(static_cast<int>(g[x + gs]) - static_cast<int>(g[x]));
                    float const v = kL1 ? std::fabs(dy) + std::fabs(dx) : std::sqrt(dx * dx + dy * dy);
                    out[x] = v;
                    maximum = std::max(maximum, v);
                }
                maxima[part] = maximum;
            });
    return *std::max_element(maxima.begin(), maxima.end());
}

// A zero maximum (a uniform picture, or one without interior) makes every quotient NaN; those
// become 0, so the edge map that follows is all 0 in both families.
void Normalise(SingleChannelImage<float>& length, float maximum, AbortTester const& abort, bool allCores)
{
    IntRect const b = length.bounds();
    ForRows(b.y0, b.y1, abort, NoProgress(), allCores,
            [&](size_t, int32_t y)
            {
                float* v = length.PixelAddress(b.x0, y);
                int x = 0;
#if defined(__SSE2__)
                // q >= 0 ? min(q, 1) : 0 four at a time (a NaN quotient fails the first test).
                __m128 const top = _mm_set1_ps(maximum);
                __m128 const one = _mm_set1_ps(1.0f);
                for (; x + 4 <= b.Width(); x += 4)
                {
                    __m128 const q = _mm_div_ps(_mm_loadu_ps(v + x), top);
                    _mm_storeu_ps(v + x, _mm_and_ps(_mm_cmpge_ps(q, _mm_setzero_ps()), _mm_min_ps(q, one)));
                }
#endif
                for (; x < b.Width(); ++x)
                {
                    float const q = v[x] / maximum;
                    v[x] = q >= 0.0f ? std::min(q, 1.0f) : 0.0f;
                }
            });
}

template <class T, bool kL1>
void BuildImageEdgeMap(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap, Image<T> const& source,
                       bool histogramRule, AbortTester const& abort, ProgressUpdateSink& progress,
                       float fraction, float sigma, bool allCores)
{
    IntRect const b = source.bounds();
    if (!edgeMap.bounds().EnclosedBy(b))
        throw RenderException();

    ProgressRange blurRange(progress, 0.05, 0.1);
    ProgressRange gradientRange(progress, 0.1, 0.15);
    ProgressRange edgeRange(progress, 0.15, 1.0);
    // Working images from the scratch pool: a call faults in no fresh pages for them.
    std::shared_ptr<SingleChannelImage<unsigned short>> const grey = scratch::Image<unsigned short>(b);
    std::shared_ptr<SingleChannelImage<float>> const length = scratch::Image<float>(b);

    GreyPass(source, *grey, abort, allCores);
    if (sigma != 0.0f)
    {
        double const s = static_cast<double>(sigma);
        (allCores ? RecursiveGaussianBlurOnAllCores(*grey, abort, true, blurRange, s, 0.0, 1.0)
                  : RecursiveGaussianBlur(*grey, abort, true, blurRange, s, 0.0, 1.0))
            .ThrowIfNotSucceeded();
    }
    float const maximum = GradientPass<kL1>(*grey, *length, abort, gradientRange, allCores);
    Normalise(*length, maximum, abort, allCores);
    if (allCores)
        EdgeHysteresisOnAllCores(state, edgeMap, *length, *grey, histogramRule, fraction, abort, edgeRange);
    else
        EdgeHysteresis(state, edgeMap, *length, *grey, histogramRule, fraction, abort, edgeRange);
}

} // namespace

template <class T>
void ImageEdgeMap(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap, Image<T> const& source,
                  bool histogramRule, AbortTester const& abort, ProgressUpdateSink& progress, float fraction,
                  float sigma)
{
    BuildImageEdgeMap<T, false>(state, edgeMap, source, histogramRule, abort, progress, fraction, sigma,
                                false);
}

template <class T>
void ImageEdgeMapOnAllCores(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap, Image<T> const& source,
                            bool histogramRule, AbortTester const& abort, ProgressUpdateSink& progress,
                            float fraction, float sigma)
{
    BuildImageEdgeMap<T, false>(state, edgeMap, source, histogramRule, abort, progress, fraction, sigma,
                                true);
}

template <class T>
void ImageEdgeMapL1(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap, Image<T> const& source,
                    bool histogramRule, AbortTester const& abort, ProgressUpdateSink& progress,
                    float fraction, float sigma)
{
    BuildImageEdgeMap<T, true>(state, edgeMap, source, histogramRule, abort, progress, fraction, sigma,
                               false);
}

template <class T>
void ImageEdgeMapL1OnAllCores(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                              Image<T> const& source, bool histogramRule, AbortTester const& abort,
                              ProgressUpdateSink& progress, float fraction, float sigma)
{
    BuildImageEdgeMap<T, true>(state, edgeMap, source, histogramRule, abort, progress, fraction, sigma, true);
}

#define BRUSHFOLD_INSTANTIATE_IMAGE_EDGE_MAP(T)                                                              \
    template void ImageEdgeMap<T>(EdgeTraceState<T>&, SingleChannelImage<T>&, Image<T> const&, bool,         \
                                  AbortTester const&, ProgressUpdateSink&, float, float);                    \
    template void ImageEdgeMapL1<T>(EdgeTraceState<T>&, SingleChannelImage<T>&, Image<T> const&, bool,       \
                                    AbortTester const&, ProgressUpdateSink&, float, float);                  \
    template void ImageEdgeMapOnAllCores<T>(EdgeTraceState<T>&, SingleChannelImage<T>&, Image<T> const&,     \
                                            bool, AbortTester const&, ProgressUpdateSink&, float, float);    \
    template void ImageEdgeMapL1OnAllCores<T>(EdgeTraceState<T>&, SingleChannelImage<T>&, Image<T> const&,   \
                                              bool, AbortTester const&, ProgressUpdateSink&, float, float);

BRUSHFOLD_INSTANTIATE_IMAGE_EDGE_MAP(unsigned char)
BRUSHFOLD_INSTANTIATE_IMAGE_EDGE_MAP(unsigned short)
BRUSHFOLD_INSTANTIATE_IMAGE_EDGE_MAP(float)
