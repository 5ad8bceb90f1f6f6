#include "imaging/edges/EdgeMap.h"

#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/ScratchPool.h"
#include "imaging/core/SimdLevel.h"
#include "imaging/edges/detail/EdgeStrips.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr int kHistogramBins = 1024;
// Neighbouring pixels mostly fall into the same bin; counting them into interleaved copies of the
// histogram keeps one increment from waiting for the last.
constexpr int kHistogramLanes = 4;

// Conversions of lengths, fractions and bins onto the sample scale of the edge map.
template <class T> struct EdgeScale
{
    // Written so that NaN gives 0 as a negative value does: std::max(0, m) is 0 for both, without
    // a branch.
    static T FromLength(float m)
    {
        return static_cast<T>(FullScaleOf<T, float>() * std::min(std::max(0.0f, m), 1.0f));
    }
    static T FromFraction(float f) { return FromLength(f); }
    static T FromBin(int i) { return static_cast<T>(FullScaleOf<T, double>() * std::min(i / 1024.0, 1.0)); }
    static T Low(T high) { return static_cast<T>(static_cast<float>(high) * 0.7f); }
};

template <> struct EdgeScale<float>
{
    static float FromLength(float m) { return m; }
    static float FromFraction(float f) { return f; }
    static float FromBin(int i) { return static_cast<float>(i) / 1024.0f; }
    static float Low(float high) { return high * 0.7f; }
};

// Lengths should lie in [0, 1], but nothing upstream can promise it for every input: one above 1
// goes to the last bin and one below 0 or not a number to the first, so no value can index past
// the table. (std::max(0, m) is 0 for NaN; a length of 1 or more lands on 1 x 1023.)
inline int HistogramBin(float m)
{
    return static_cast<int>(std::min(std::max(0.0f, m), 1.0f) * 1023.0f);
}

// a where c holds, else b, by the bits: compilers turn a conditional float into a branch.
inline float Select(bool c, float a, float b)
{
    uint32_t ua;
    uint32_t ub;
    std::memcpy(&ua, &a, sizeof ua);
    std::memcpy(&ub, &b, sizeof ub);
    uint32_t const mask = 0u - static_cast<uint32_t>(c);
    uint32_t const r = (ua & mask) | (ub & ~mask);
    float out;
    std::memcpy(&out, &r, sizeof out);
    return out;
}

// v where c holds, else 0, without a branch.
template <class T> T KeepIf(bool c, T v)
{
    return static_cast<T>(v & static_cast<T>(0u - static_cast<unsigned>(c)));
}
template <> float KeepIf<float>(bool c, float v)
{
    return Select(c, v, 0.0f);
}

inline float Lerp(float p, float q, float w)
{
    return p + w * (q - p);
}

template <class Image> bool Covers(Image const& input, IntRect const& area)
{
    return area.EnclosedBy(input.bounds());
}

// Vector types of N bytes: floats, 32-bit integers and the 16-bit samples that widen to as many.
// Spelled out per width, because a vector size that depends on a template parameter is not
// applied inside the template.
template <int N> struct WideVectors;
template <> struct WideVectors<32>
{
    typedef float F __attribute__((vector_size(32)));
    typedef int32_t I __attribute__((vector_size(32)));
    typedef unsigned short U __attribute__((vector_size(16)));
    typedef unsigned char B __attribute__((vector_size(8)));
};
template <> struct WideVectors<64>
{
    typedef float F __attribute__((vector_size(64)));
    typedef int32_t I __attribute__((vector_size(64)));
    typedef unsigned short U __attribute__((vector_size(32)));
    typedef unsigned char B __attribute__((vector_size(16)));
};

// The suppression's vector loop for the wider units, compiled once for each.
BRUSHFOLD_BEGIN_AVX2_REGION
namespace wide256
{
#include "imaging/edges/detail/WideSuppression.inc"
} // namespace wide256
BRUSHFOLD_END_TARGET_REGION
BRUSHFOLD_BEGIN_AVX512_REGION
namespace wide512
{
#include "imaging/edges/detail/WideSuppression.inc"
} // namespace wide512
BRUSHFOLD_END_TARGET_REGION

#if defined(__SSE2__)
// Four values of the scale of T (0..255, 0..32768) as samples of T.
inline void StoreFour(unsigned char* out, __m128i value)
{
    int32_t const bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(value, value), value));
    std::memcpy(out, &bytes, sizeof bytes);
}
inline void StoreFour(unsigned short* out, __m128i value)
{
    // 32768 lies beyond the signed pack: packed less 32768, the top bit flipped back.
    __m128i const packed = _mm_packs_epi32(_mm_sub_epi32(value, _mm_set1_epi32(32768)), value);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_xor_si128(packed, _mm_set1_epi16(-32768)));
}
#endif

// Per-row working space of the suppression, one per thread: each pixel's histogram bin.
struct RowScratch
{
    std::vector<int> bins;
    explicit RowScratch(int width) : bins(static_cast<size_t>(width)) {}
};

// The suppression of one row of the interior: direction, interpolated neighbours across the
// edge, histogram of every length, survivors on the scale of T and 0 elsewhere. kFromGrey selects
// the grey-image form (its central differences give the direction, ties survive); otherwise the
// direction images are read and a survivor must be strictly greater than both neighbours.
//
// The four ways of interpolating differ only in which neighbours they read, and the neighbours
// on the far side mirror those on the near side; so each pixel selects its operands and runs one
// sequence of arithmetic, the same operations on the same values as one branch per case would,
// without a branch that a noisy photograph would mispredict half the time (four pixels at once
// where SSE2 is there, a table of offsets for the rest). Each pixel's histogram bin is kept for a
// second pass over the row, which counts them.
template <class T, bool kFromGrey> struct Suppression
{
    SingleChannelImage<T>& edgeMap;
    SingleChannelImage<float> const& M;
    SingleChannelImage<float> const* directionX;
    SingleChannelImage<float> const* directionY;
    SingleChannelImage<unsigned short> const* grey;
    IntRect interior;
    // The widest unit the vector loop may use.
    SimdLevel level;

    // histogram: kHistogramLanes copies of the table, added up afterwards; scratchRow: room for a
    // row of the interior.
    void Row(int32_t y, uint32_t* histogram, RowScratch& scratchRow) const
    {
        int const width = interior.Width();
        ptrdiff_t const ms = M.rowStep;
        float const* mc = M.PixelAddress(interior.x0, y);
        float const* dx = nullptr;
        float const* dy = nullptr;
        unsigned short const* g = nullptr;
        ptrdiff_t gs = 0;
        if constexpr (kFromGrey)
        {
            g = grey->PixelAddress(interior.x0, y);
            gs = grey->rowStep;
        }
        else
        {
            dx = directionX->PixelAddress(interior.x0, y);
            dy = directionY->PixelAddress(interior.x0, y);
        }

        // out[i]: the length on the scale of T where it survives, else 0 (which every scale writes
        // as 0); bins[i]: its histogram bin.
        T* const out = edgeMap.PixelAddress(interior.x0, y);
        int* const bins = scratchRow.bins.data();
        int i = 0;
        if (level == SimdLevel::Avx512)
            i = wide512::SuppressRow<64, T, kFromGrey>(mc, ms, dx, dy, g, gs, width, out, bins);
        else if (level == SimdLevel::Avx2)
            i = wide256::SuppressRow<32, T, kFromGrey>(mc, ms, dx, dy, g, gs, width, out, bins);
#if defined(__SSE2__)
        i = FourAtATime(i, mc, ms, dx, dy, g, gs, width, out, bins);
#endif
        // Offsets of the two near neighbours, indexed by 2 x sameSigns + nearerHorizontal.
        ptrdiff_t const near1[4] = {-ms, 1, ms, 1};
        ptrdiff_t const near2[4] = {-ms + 1, -ms + 1, ms + 1, ms + 1};
        for (; i < width; ++i)
        {
            float gx;
            float gy;
            if constexpr (kFromGrey)
            {
                gx = static_cast<float>(g[i + 1]) - static_cast<float>(g[i - 1]);
                gy = static_cast<float>(g[i + gs]) - static_cast<float>(g[i - gs]);
            }
            else
            {
                gx = dx[i];
                gy = dy[i];
            }
            float const ax = std::fabs(gx);
            float const ay = std::fabs(gy);
            bool const sameSigns = ((gx > 0.0f) & (gy > 0.0f)) | ((gx < 0.0f) & (gy < 0.0f));
            bool const below = ay < ax;
            bool const horizontal = kFromGrey ? below : (below | (!sameSigns & (ay <= ax)));
            // The smaller of |gx|, |gy| over the larger: 0 when the divisor is 0, never above 1.
            float const numerator = Select(horizontal, ay, ax);
            float const divisor = Select(horizontal, ax, ay);
            float const w = Select(divisor == 0.0f, 0.0f, std::min(numerator / divisor, 1.0f));
            int const k = 2 * int(sameSigns) + int(horizontal);
            ptrdiff_t const o1 = near1[k];
            ptrdiff_t const o2 = near2[k];
            float const a = Lerp(mc[i + o1], mc[i + o2], w);
            float const b = Lerp(mc[i - o1], mc[i - o2], w);
            float const m = mc[i];
            bool const survives = kFromGrey ? ((m >= a) & (m >= b)) : ((m > a) & (m > b));
            out[i] = EdgeScale<T>::FromLength(Select(survives, m, 0.0f));
            bins[i] = HistogramBin(m);
        }

        // Pixel i counts into lane i % kHistogramLanes; unrolled, so that no pixel computes it.
        static_assert(kHistogramLanes == 4, "one lane per unrolled pixel");
        uint32_t* const lane1 = histogram + kHistogramBins;
        uint32_t* const lane2 = lane1 + kHistogramBins;
        uint32_t* const lane3 = lane2 + kHistogramBins;
        for (i = 0; i + 4 <= width; i += 4)
        {
            ++histogram[bins[i]];
            ++lane1[bins[i + 1]];
            ++lane2[bins[i + 2]];
            ++lane3[bins[i + 3]];
        }
        for (; i < width; ++i)
            ++histogram[(i % kHistogramLanes) * kHistogramBins + bins[i]];
    }

#if defined(__SSE2__)
    // The loop above for four pixels at once, as far as whole groups of four reach; returns where
    // it stopped. Every case's neighbours sit at fixed offsets, so each lane selects its operands
    // and then runs the same operations on them, in the same order, as the scalar loop: the
    // results are the same bits.
    static int FourAtATime(int i, float const* mc, ptrdiff_t ms, float const* dx, float const* dy,
                           unsigned short const* g, ptrdiff_t gs, int width, T* out, int* bins)
    {
        // HistogramBin and FromLength: std::max(0, m) is _mm_max_ps(m, 0), std::min(x, 1) is
        // _mm_min_ps(1, x), and the conversions truncate as static_cast does.
        __m128 const binScale = _mm_set1_ps(1023.0f);
        __m128 const fullScale = _mm_set1_ps(std::is_same<T, float>::value ? 1.0f : FullScaleOf<T, float>());
        auto const blend = [](__m128 mask, __m128 a, __m128 b)
        { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); };
        __m128 const zero = _mm_setzero_ps();
        __m128 const one = _mm_set1_ps(1.0f);
        __m128 const sign = _mm_set1_ps(-0.0f);
        float const* mu = mc - ms;
        float const* md = mc + ms;
        for (; i + 4 <= width; i += 4)
        {
            __m128 gx;
            __m128 gy;
            if constexpr (kFromGrey)
            {
                auto const samples = [g](ptrdiff_t at)
                {
                    __m128i const four = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(g + at));
                    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(four, _mm_setzero_si128()));
                };
                gx = _mm_sub_ps(samples(i + 1), samples(i - 1));
                gy = _mm_sub_ps(samples(i + gs), samples(i - gs));
            }
            else
            {
                gx = _mm_loadu_ps(dx + i);
                gy = _mm_loadu_ps(dy + i);
            }
            __m128 const ax = _mm_andnot_ps(sign, gx);
            __m128 const ay = _mm_andnot_ps(sign, gy);
            __m128 const same = _mm_or_ps(_mm_and_ps(_mm_cmpgt_ps(gx, zero), _mm_cmpgt_ps(gy, zero)),
                                          _mm_and_ps(_mm_cmplt_ps(gx, zero), _mm_cmplt_ps(gy, zero)));
            __m128 const below = _mm_cmplt_ps(ay, ax);
            __m128 const horizontal =
                kFromGrey ? below : _mm_or_ps(below, _mm_andnot_ps(same, _mm_cmple_ps(ay, ax)));
            __m128 const numerator = blend(horizontal, ay, ax);
            __m128 const divisor = blend(horizontal, ax, ay);
            // std::min(q, 1) is (1 < q) ? 1 : q, which keeps a NaN q: _mm_min_ps(1, q).
            __m128 const ratio = _mm_min_ps(one, _mm_div_ps(numerator, divisor));
            __m128 const w = _mm_andnot_ps(_mm_cmpeq_ps(divisor, zero), ratio);

            __m128 const cr = _mm_loadu_ps(mc + i + 1);
            __m128 const cl = _mm_loadu_ps(mc + i - 1);
            __m128 const u = _mm_loadu_ps(mu + i);
            __m128 const ur = _mm_loadu_ps(mu + i + 1);
            __m128 const ul = _mm_loadu_ps(mu + i - 1);
            __m128 const d = _mm_loadu_ps(md + i);
            __m128 const dr = _mm_loadu_ps(md + i + 1);
            __m128 const dl = _mm_loadu_ps(md + i - 1);
            __m128 const p1 = blend(horizontal, cr, blend(same, d, u));
            __m128 const p2 = blend(same, dr, ur);
            __m128 const q1 = blend(horizontal, cl, blend(same, u, d));
            __m128 const q2 = blend(same, ul, dl);
            __m128 const a = _mm_add_ps(p1, _mm_mul_ps(w, _mm_sub_ps(p2, p1)));
            __m128 const b = _mm_add_ps(q1, _mm_mul_ps(w, _mm_sub_ps(q2, q1)));
            __m128 const m = _mm_loadu_ps(mc + i);
            __m128 const survives = kFromGrey ? _mm_and_ps(_mm_cmpge_ps(m, a), _mm_cmpge_ps(m, b))
                                              : _mm_and_ps(_mm_cmpgt_ps(m, a), _mm_cmpgt_ps(m, b));
            __m128 const kept = _mm_and_ps(survives, m);
            __m128i const bin = _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(one, _mm_max_ps(m, zero)), binScale));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bins + i), bin);
            if constexpr (std::is_same<T, float>::value)
            {
                _mm_storeu_ps(out + i, kept);
            }
            else
            {
                __m128i const value =
                    _mm_cvttps_epi32(_mm_mul_ps(fullScale, _mm_min_ps(one, _mm_max_ps(kept, zero))));
                StoreFour(out + i, value);
            }
        }
        return i;
    }
#endif
};

template <class T>
void SetThresholds(EdgeTraceState<T>& state, uint32_t const* histogram, int64_t area, bool histogramRule,
                   float fraction)
{
    T high;
    if (!histogramRule)
    {
        high = EdgeScale<T>::FromFraction(fraction);
    }
    else
    {
        // Kept as a float rather than converted to an integer, so a huge or NaN fraction cannot
        // overflow the conversion; the comparison with the running count is the same.
        float const target = std::ceil(static_cast<float>(area) * fraction);
        uint64_t running = histogram[0];
        int chosen = kHistogramBins;
        for (int i = 1; i < kHistogramBins; ++i)
        {
            running += histogram[i];
            if (static_cast<double>(running) > static_cast<double>(target))
            {
                chosen = i;
                break;
            }
        }
        high = EdgeScale<T>::FromBin(chosen);
    }
    state.high = high;
    state.low = EdgeScale<T>::Low(high);
}

#if defined(__SSE2__)
// The tracing's row passes on sixteen samples at once. Bytes of the results are all ones where
// the test holds for the sample at that place; the tests are the scalar ones (unsigned
// comparisons through saturating differences; for floats a NaN is strong and never at or below
// the threshold, as in the scalar form).
template <class T> struct SixteenSamples;

template <> struct SixteenSamples<unsigned char>
{
    static __m128i Load(unsigned char const* p)
    {
        return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
    }
    static __m128i AtMost(__m128i v, unsigned char t)
    {
        return _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(static_cast<char>(t))), _mm_setzero_si128());
    }
    static __m128i AtLeast(__m128i v, unsigned char t)
    {
        return _mm_cmpeq_epi8(_mm_subs_epu8(_mm_set1_epi8(static_cast<char>(t)), v), _mm_setzero_si128());
    }
    static __m128i Strong(unsigned char const* p, unsigned char low, unsigned char high)
    {
        __m128i const v = Load(p);
        return _mm_andnot_si128(AtMost(v, low), AtLeast(v, high));
    }
    static __m128i AtMostLow(unsigned char const* p, unsigned char low) { return AtMost(Load(p), low); }
    // Samples where keep is 0 become 0.
    static void KeepWhere(unsigned char* p, __m128i keep)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_and_si128(Load(p), keep));
    }
};

template <> struct SixteenSamples<unsigned short>
{
    static __m128i Load(unsigned short const* p)
    {
        return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
    }
    static __m128i AtMost(__m128i v, unsigned short t)
    {
        return _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(static_cast<short>(t))), _mm_setzero_si128());
    }
    static __m128i AtLeast(__m128i v, unsigned short t)
    {
        return _mm_cmpeq_epi16(_mm_subs_epu16(_mm_set1_epi16(static_cast<short>(t)), v), _mm_setzero_si128());
    }
    static __m128i Strong(unsigned short const* p, unsigned short low, unsigned short high)
    {
        __m128i const a = Load(p);
        __m128i const b = Load(p + 8);
        return _mm_packs_epi16(_mm_andnot_si128(AtMost(a, low), AtLeast(a, high)),
                               _mm_andnot_si128(AtMost(b, low), AtLeast(b, high)));
    }
    static __m128i AtMostLow(unsigned short const* p, unsigned short low)
    {
        return _mm_packs_epi16(AtMost(Load(p), low), AtMost(Load(p + 8), low));
    }
    static void KeepWhere(unsigned short* p, __m128i keep)
    {
        __m128i* q = reinterpret_cast<__m128i*>(p);
        _mm_storeu_si128(q, _mm_and_si128(Load(p), _mm_unpacklo_epi8(keep, keep)));
        _mm_storeu_si128(q + 1, _mm_and_si128(Load(p + 8), _mm_unpackhi_epi8(keep, keep)));
    }
};

template <> struct SixteenSamples<float>
{
    static __m128i Pack(__m128 a, __m128 b, __m128 c, __m128 d)
    {
        return _mm_packs_epi16(_mm_packs_epi32(_mm_castps_si128(a), _mm_castps_si128(b)),
                               _mm_packs_epi32(_mm_castps_si128(c), _mm_castps_si128(d)));
    }
    static __m128 Strong4(float const* p, __m128 low, __m128 high)
    {
        __m128 const v = _mm_loadu_ps(p);
        return _mm_andnot_ps(_mm_cmple_ps(v, low), _mm_cmpnlt_ps(v, high));
    }
    static __m128i Strong(float const* p, float low, float high)
    {
        __m128 const l = _mm_set1_ps(low);
        __m128 const h = _mm_set1_ps(high);
        return Pack(Strong4(p, l, h), Strong4(p + 4, l, h), Strong4(p + 8, l, h), Strong4(p + 12, l, h));
    }
    static __m128i AtMostLow(float const* p, float low)
    {
        __m128 const l = _mm_set1_ps(low);
        return Pack(_mm_cmple_ps(_mm_loadu_ps(p), l), _mm_cmple_ps(_mm_loadu_ps(p + 4), l),
                    _mm_cmple_ps(_mm_loadu_ps(p + 8), l), _mm_cmple_ps(_mm_loadu_ps(p + 12), l));
    }
    static void KeepWhere(float* p, __m128i keep)
    {
        __m128i const lo = _mm_unpacklo_epi8(keep, keep);
        __m128i const hi = _mm_unpackhi_epi8(keep, keep);
        __m128i const masks[4] = {_mm_unpacklo_epi16(lo, lo), _mm_unpackhi_epi16(lo, lo),
                                  _mm_unpacklo_epi16(hi, hi), _mm_unpackhi_epi16(hi, hi)};
        for (int j = 0; j < 4; ++j)
            _mm_storeu_ps(p + 4 * j, _mm_and_ps(_mm_loadu_ps(p + 4 * j), _mm_castsi128_ps(masks[j])));
    }
};
#endif

// Raw access to the edge map and the two masks over the interior, shared by the scan and the
// walks so that a walk costs no more than a few index computations per step.
template <class T> struct Tracer
{
    IntRect interior;
    T low;
    T* edge;
    ptrdiff_t edgeRow;
    bool* visited;
    ptrdiff_t visitedRow;
    bool* kept;
    ptrdiff_t keptRow;
    // Offsets of the eight neighbours in the visited mask, in the walks' order.
    ptrdiff_t visitedStep[8];

    Tracer(EdgeTraceState<T> const& state, SingleChannelImage<T>& edgeMap,
           SingleChannelImage<bool>& visitedMask, SingleChannelImage<bool>& keptMask,
           IntRect const& interior_)
        : interior(interior_), low(state.low), edge(edgeMap.PixelAddress(interior_.x0, interior_.y0)),
          edgeRow(edgeMap.rowStep), visited(visitedMask.PixelAddress(interior_.x0, interior_.y0)),
          visitedRow(visitedMask.rowStep), kept(keptMask.PixelAddress(interior_.x0, interior_.y0)),
          keptRow(keptMask.rowStep)
    {
        for (int n = 0; n < 8; ++n)
            visitedStep[n] = kDy[n] * visitedRow + kDx[n];
    }

    static constexpr int kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    static constexpr int kDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

    T& Edge(int x, int y) const { return edge[(y - interior.y0) * edgeRow + (x - interior.x0)]; }
    bool& Visited(int x, int y) const { return visited[(y - interior.y0) * visitedRow + (x - interior.x0)]; }
    bool& Kept(int x, int y) const { return kept[(y - interior.y0) * keptRow + (x - interior.x0)]; }

    void Follow(int x, int y) const
    {
        for (;;)
        {
            Visited(x, y) = true;
            Kept(x, y) = true;
            int n = 0;
            for (; n < 8; ++n)
            {
                int const nx = x + kDx[n];
                int const ny = y + kDy[n];
                if (interior.Contains(nx, ny) && !Visited(nx, ny) && Edge(nx, ny) > low)
                {
                    x = nx;
                    y = ny;
                    break;
                }
            }
            if (n == 8)
                return;
        }
    }

    // A walk of the tracing once every pixel of the interior at or below the lower threshold is
    // settled and the frame is marked visited (SettleRow, MarkFrame): the unvisited neighbours are
    // then exactly the pixels Follow could take, so the walk reads the visited mask alone and moves
    // by fixed offsets. It marks the pixels it takes as visited; FinishRow derives the kept ones
    // from that. (A map from the suppression holds no NaN, the one value that is neither settled
    // nor above the lower threshold.)
    void WalkSettled(int x, int y) const
    {
        bool* v = &Visited(x, y);
        for (;;)
        {
            *v = true;
            // Bit n: neighbour n is still open. All eight are looked at, so that the choice costs
            // no branch on the pixels; the lowest bit is the first in the fixed order.
            bool const* vu = v - visitedRow;
            bool const* vd = v + visitedRow;
            unsigned const closed = unsigned(vu[-1]) | unsigned(vu[0]) << 1 | unsigned(vu[1]) << 2 |
                                    unsigned(v[-1]) << 3 | unsigned(v[1]) << 4 | unsigned(vd[-1]) << 5 |
                                    unsigned(vd[0]) << 6 | unsigned(vd[1]) << 7;
            if (closed == 0xFFu)
                return;
            v += visitedStep[__builtin_ctz(~closed)];
        }
    }

    // Settles row y of the interior before the walks: visited exactly where the value is at or
    // below the lower threshold. With weak, also finds the weak pixels of the row (above the lower
    // threshold and below high), the only kind whose fate the walks decide: their x are written to
    // weak and their number returned; without, returns 0.
    int SettleRow(int y, T high, int* weak) const
    {
        return weak ? SettleRow<true>(y, high, weak) : SettleRow<false>(y, high, weak);
    }
    template <bool kFindWeak> int SettleRow(int y, T high, int* weak) const
    {
        int const width = interior.Width();
        T const* e = &Edge(interior.x0, y);
        bool* v = &Visited(interior.x0, y);
        int i = 0;
        int n = 0;
#if defined(__SSE2__)
        // The masks' bools are bytes of 0 or 1.
        static_assert(sizeof(bool) == 1, "masks of one byte per pixel");
        __m128i const one = _mm_set1_epi8(1);
        for (; i + 16 <= width; i += 16)
        {
            __m128i const settled = SixteenSamples<T>::AtMostLow(e + i, low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), _mm_and_si128(settled, one));
            if (!kFindWeak)
                continue;
            // Weak: neither settled nor strong.
            auto bits = static_cast<unsigned>(_mm_movemask_epi8(
                            _mm_or_si128(settled, SixteenSamples<T>::Strong(e + i, low, high)))) ^
                        0xFFFFu;
            for (; bits != 0; bits &= bits - 1)
                weak[n++] = interior.x0 + i + __builtin_ctz(bits);
        }
#endif
        for (; i < width; ++i)
        {
            v[i] = e[i] <= low;
            if (!kFindWeak)
                continue;
            weak[n] = interior.x0 + i;
            n += int(!(e[i] <= low) & (e[i] < high));
        }
        return n;
    }

    // The one-pixel frame around the interior in the visited mask: marked during the walks, so
    // that they never step onto it, and cleared again after them.
    void MarkFrame(bool value) const
    {
        int const width = interior.Width();
        int const height = interior.Height();
        bool* top = visited - visitedRow - 1;
        bool* bottom = visited + height * visitedRow - 1;
        std::fill(top, top + width + 2, value);
        std::fill(bottom, bottom + width + 2, value);
        for (int j = 0; j < height; ++j)
        {
            visited[j * visitedRow - 1] = value;
            visited[j * visitedRow + width] = value;
        }
    }

    // The strong pixels of row y (above the lower threshold and not below the upper one): x
    // written to strong, the count returned, without a branch per pixel.
    int StrongInRow(int y, T high, int* strong) const
    {
        int const width = interior.Width();
        T const* e = &Edge(interior.x0, y);
        int n = 0;
        int i = 0;
#if defined(__SSE2__)
        for (; i + 16 <= width; i += 16)
        {
            auto bits = static_cast<unsigned>(_mm_movemask_epi8(SixteenSamples<T>::Strong(e + i, low, high)));
            for (; bits != 0; bits &= bits - 1)
                strong[n++] = interior.x0 + i + __builtin_ctz(bits);
        }
#endif
        for (; i < width; ++i)
        {
            T const value = e[i];
            strong[n] = interior.x0 + i;
            n += int(!(value <= low) & !(value < high));
        }
        return n;
    }

    // The end of the tracing for row y: the kept pixels are those the walks visited (visited and
    // not settled), and everything else becomes 0. kOthersWalked: after WalkWeakGroups, whose groups
    // are marked in the kept mask; every pixel outside them above the lower threshold is strong, so
    // the walks would have taken it whatever their order, and it is marked visited first.
    template <bool kOthersWalked> void FinishRow(int y) const
    {
        int const width = interior.Width();
        T* e = &Edge(interior.x0, y);
        bool* v = &Visited(interior.x0, y);
        bool* k = &Kept(interior.x0, y);
        int i = 0;
#if defined(__SSE2__)
        __m128i const one = _mm_set1_epi8(1);
        for (; i + 16 <= width; i += 16)
        {
            __m128i visited = _mm_loadu_si128(reinterpret_cast<__m128i const*>(v + i));
            if (kOthersWalked)
            {
                visited = _mm_or_si128(
                    visited, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<__m128i const*>(k + i)), one));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), visited);
            }
            __m128i const walked = _mm_andnot_si128(SixteenSamples<T>::AtMostLow(e + i, low), visited);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(k + i), walked);
            SixteenSamples<T>::KeepWhere(e + i, _mm_sub_epi8(_mm_setzero_si128(), walked));
        }
#endif
        for (; i < width; ++i)
        {
            T const value = e[i];
            bool visited = v[i];
            if (kOthersWalked)
            {
                visited = visited | !k[i];
                v[i] = visited;
            }
            bool const walked = visited & !(value <= low);
            k[i] = walked;
            e[i] = KeepIf(walked, value);
        }
    }
};

bool MasksCover(SingleChannelImage<bool> const* visited, SingleChannelImage<bool> const* kept,
                IntRect const& interior)
{
    return visited && kept && Covers(*visited, interior) && Covers(*kept, interior);
}

// A mask over bounds, all false; its memory comes from the scratch pool, so a call does not
// fault in fresh pages for it.
std::shared_ptr<SingleChannelImage<bool>> NewMask(IntRect const& bounds, bool allCores)
{
    auto mask = scratch::Image<bool>(bounds);
    mask->outsideValue = false;
    if (!allCores)
    {
        mask->Fill(false, bounds);
        return mask;
    }
    edgestrips::RunOnPool(edgestrips::Divide(bounds.y0, bounds.y1), [&](int, edgestrips::Strip const& strip)
                          { mask->Fill(false, IntRect(bounds.x0, strip.y0, bounds.x1, strip.y1)); });
    return mask;
}

// 0 on the one-pixel frame of bounds; the suppression writes every pixel of the interior.
template <class T> void ClearFrame(SingleChannelImage<T>& edgeMap, IntRect const& bounds)
{
    IntRect const interior = bounds.Expanded(-1);
    if (interior.IsEmpty())
    {
        edgeMap.Fill(T(0), bounds);
        return;
    }
    edgeMap.Fill(T(0), IntRect(bounds.x0, bounds.y0, bounds.x1, interior.y0));
    edgeMap.Fill(T(0), IntRect(bounds.x0, interior.y1, bounds.x1, bounds.y1));
    edgeMap.Fill(T(0), IntRect(bounds.x0, interior.y0, interior.x0, interior.y1));
    edgeMap.Fill(T(0), IntRect(interior.x1, interior.y0, bounds.x1, interior.y1));
}

// A pixel of the interior.
struct Point
{
    int32_t x;
    int32_t y;
};

// A start of a walk in a group that crosses a strip border: where it lies and the number of its
// part within the strip.
struct CrossingStart
{
    int32_t x;
    int32_t y;
    uint32_t part;
};

// The walks of the tracing, all strips at once (see Trace). Label numbers the parts of crossing
// groups within one strip; it must hold the width + 1 that a strip may have at most (a border row
// holds at most width / 2 + 1 parts that do not touch).
template <class Label, class T>
void WalkStrips(Tracer<T> const& tracer, T high, IntRect const& interior,
                std::vector<edgestrips::Strip> const& strips, AbortTester const& abort,
                ProgressUpdateSink& progress)
{
    size_t const width = static_cast<size_t>(interior.Width());
    // A walk never leaves the 8-connected group of pixels above the lower threshold it starts in,
    // and the walks within a group decide its result in the scan's order; groups do not meet, and
    // a walk reads outside its group only pixels at or below the threshold, which nothing writes
    // while the walks run. So groups may be walked side by side, each in the scan's order. The
    // groups that lie within one strip are walked by the strip's own thread as its scan meets
    // their starts. Those that cross a strip border are labelled piecewise: each strip numbers the
    // parts of them it holds (flooding from its border rows) and keeps their starts, parts that
    // touch across a border are joined, and each whole group is then walked, its starts in the
    // scan's order, by whichever thread takes it.
    size_t const area = width * static_cast<size_t>(interior.Height());
    std::shared_ptr<unsigned char> const labelBlock = scratch::Acquire(area * sizeof(Label));
    Label* const label = reinterpret_cast<Label*>(labelBlock.get());
    auto const at = [&](int x, int y)
    { return static_cast<size_t>(y - interior.y0) * width + static_cast<size_t>(x - interior.x0); };
    auto const candidate = [&](int x, int y) { return tracer.Edge(x, y) > tracer.low; };
    // Parts are numbered from 1 within a strip; the strip's first number is made unique below.
    std::vector<uint32_t> partCount(strips.size(), 0);
    // Per strip: the crossing groups' starts in the scan's order, and how many each part holds
    // (indexed by the part's number).
    std::vector<std::vector<CrossingStart>> crossing(strips.size());
    std::vector<std::vector<uint32_t>> startsOfPart(strips.size());
    edgestrips::RunOnPool(
        strips,
        [&](int k, edgestrips::Strip const& strip)
        {
            std::memset(label + at(interior.x0, strip.y0), 0,
                        width * static_cast<size_t>(strip.y1 - strip.y0) * sizeof(Label));
            // The flood follows edges down the strip, a new row and so a new cache line per step,
            // each a miss while nothing has read the strip since the settling: the rows are asked
            // for in order first, which the memory streams at full speed.
            for (int32_t y = strip.y0; y < strip.y1; ++y)
            {
                char const* e = reinterpret_cast<char const*>(&tracer.Edge(interior.x0, y));
                for (size_t i = 0; i < width * sizeof(T); i += 64)
                    __builtin_prefetch(e + i);
            }
            // The flood works in the strip's own coordinates (column, row from the strip's top).
            int const rows = strip.y1 - strip.y0;
            int const columns = interior.Width();
            Label* const stripLabel = label + at(interior.x0, strip.y0);
            T const* const stripEdge = &tracer.Edge(interior.x0, strip.y0);
            T const low = tracer.low;
            std::vector<Vector2<int>> stack;
            Label parts = 0;
            // Seeds: border pixels with a neighbour across the border, each flooding its part.
            for (int side = 0; side < 2; ++side)
            {
                int const y = side == 0 ? strip.y0 : strip.y1 - 1;
                int const across = side == 0 ? y - 1 : y + 1;
                if (across < interior.y0 || across >= interior.y1)
                    continue;
                for (int x = interior.x0; x < interior.x1; ++x)
                {
                    if (label[at(x, y)] ||
                        !(candidate(x, y) &&
                          (candidate(x, across) || (x > interior.x0 && candidate(x - 1, across)) ||
                           (x + 1 < interior.x1 && candidate(x + 1, across)))))
                        continue;
                    ++parts;
                    label[at(x, y)] = parts;
                    stack.emplace_back(x - interior.x0, y - strip.y0);
                    while (!stack.empty())
                    {
                        Vector2<int> const p = stack.back();
                        stack.pop_back();
                        int const r0 = std::max(p.y - 1, 0);
                        int const r1 = std::min(p.y + 1, rows - 1);
                        int const c0 = std::max(p.x - 1, 0);
                        int const c1 = std::min(p.x + 1, columns - 1);
                        for (int r = r0; r <= r1; ++r)
                        {
                            Label* const labelRow = stripLabel + static_cast<size_t>(r) * width;
                            T const* const edgeRow = stripEdge + r * tracer.edgeRow;
                            for (int c = c0; c <= c1; ++c)
                                if (!labelRow[c] && edgeRow[c] > low)
                                {
                                    labelRow[c] = parts;
                                    stack.emplace_back(c, r);
                                }
                        }
                    }
                }
            }
            partCount[static_cast<size_t>(k)] = parts;

            // The scan: groups within the strip are walked now, crossing ones are kept for later.
            std::vector<uint32_t>& count = startsOfPart[static_cast<size_t>(k)];
            count.assign(size_t(parts) + 1, 0);
            std::vector<CrossingStart>& kept = crossing[static_cast<size_t>(k)];
            std::vector<int> strong(width);
            for (int32_t y = strip.y0; y < strip.y1; ++y)
            {
                abort.ThrowIfAborted();
                int const n = tracer.StrongInRow(y, high, strong.data());
                Label const* row = label + at(interior.x0, y);
                for (int j = 0; j < n; ++j)
                {
                    int const x = strong[static_cast<size_t>(j)];
                    Label const part = row[x - interior.x0];
                    if (part)
                    {
                        kept.push_back(CrossingStart{x, y, part});
                        ++count[part];
                    }
                    else if (!tracer.Visited(x, y))
                    {
                        tracer.WalkSettled(x, y);
                    }
                }
            }
        });
    progress.SetProgress(0.5);

    // Unique numbers: strip k's parts follow those of the strips above it.
    std::vector<uint32_t> firstPart(strips.size() + 1, 0);
    for (size_t k = 0; k < strips.size(); ++k)
        firstPart[k + 1] = firstPart[k] + partCount[k];
    uint32_t const allParts = firstPart.back();
    if (allParts == 0)
        return;
    // Parts touching across a border belong to one group: joined by union-find, the root of a set
    // being its smallest part number.
    std::vector<uint32_t> parent(allParts);
    std::iota(parent.begin(), parent.end(), uint32_t(0));
    auto const root = [&](uint32_t p)
    {
        while (parent[p] != p)
        {
            parent[p] = parent[parent[p]];
            p = parent[p];
        }
        return p;
    };
    for (size_t k = 0; k + 1 < strips.size(); ++k)
    {
        int const y = strips[k].y1 - 1;
        Label const* row = label + at(interior.x0, y);
        Label const* below = row + width;
        for (size_t i = 0; i < width; ++i)
        {
            if (!row[i])
                continue;
            for (size_t n = i > 0 ? i - 1 : 0; n <= std::min(i + 1, width - 1); ++n)
                if (below[n])
                {
                    uint32_t const a = root(firstPart[k] + row[i] - 1);
                    uint32_t const b = root(firstPart[k + 1] + below[n] - 1);
                    parent[std::max(a, b)] = std::min(a, b);
                }
        }
    }

    // The crossing groups' starts in one list, group after group (by root), each group's in the
    // scan's order: strip after strip, and within a strip as its scan met them. Counted and then
    // scattered, each strip into its own stretches. A group's stretch within one strip is shared
    // by all of its parts there, through the strip's first part of the group (its representative).
    std::vector<uint32_t> rootOf(allParts);
    for (uint32_t p = 0; p < allParts; ++p)
        rootOf[p] = root(p);
    std::vector<uint32_t> representative(allParts);
    std::vector<uint32_t> stretch(allParts, 0); // a representative's count, then its next place
    std::vector<size_t> group(allParts, 0);     // a root's count, then its next place
    {
        // Per root: the last strip met, and the root's representative there.
        std::vector<uint32_t> lastStrip(allParts, UINT32_MAX);
        std::vector<uint32_t> current(allParts);
        for (size_t k = 0; k < strips.size(); ++k)
            for (uint32_t l = 1; l <= partCount[k]; ++l)
            {
                uint32_t const p = firstPart[k] + l - 1;
                uint32_t const r = rootOf[p];
                if (lastStrip[r] != k)
                {
                    lastStrip[r] = static_cast<uint32_t>(k);
                    current[r] = p;
                }
                representative[p] = current[r];
                uint32_t const starts = startsOfPart[k][l];
                stretch[representative[p]] += starts;
                group[r] += starts;
            }
    }
    // Pieces of about equal numbers of starts, cut only between groups.
    size_t total = 0;
    for (uint32_t r = 0; r < allParts; ++r)
        if (rootOf[r] == r)
            total += group[r];
    size_t const pieceCount = std::min<size_t>(strips.size(), total);
    std::vector<edgestrips::Strip> pieces;
    {
        size_t placed = 0;
        size_t pieceStart = 0;
        for (uint32_t r = 0; r < allParts; ++r)
        {
            if (rootOf[r] != r)
                continue;
            size_t const starts = group[r];
            group[r] = placed;
            placed += starts;
            if (placed >= total * (pieces.size() + 1) / std::max<size_t>(1, pieceCount) &&
                placed > pieceStart)
            {
                pieces.push_back(
                    edgestrips::Strip{static_cast<int32_t>(pieceStart), static_cast<int32_t>(placed)});
                pieceStart = placed;
            }
        }
        if (placed > pieceStart)
            pieces.push_back(
                edgestrips::Strip{static_cast<int32_t>(pieceStart), static_cast<int32_t>(placed)});
    }
    for (uint32_t p = 0; p < allParts; ++p)
        if (representative[p] == p)
        {
            size_t& next = group[rootOf[p]];
            size_t const size = stretch[p];
            stretch[p] = static_cast<uint32_t>(next);
            next += size;
        }
    // From the scratch pool, like the labels: a call faults in no fresh pages for it.
    std::shared_ptr<unsigned char> const orderedBlock = scratch::Acquire(total * sizeof(Point));
    Point* const ordered = reinterpret_cast<Point*>(orderedBlock.get());
    edgestrips::RunOnPool(strips,
                          [&](int k, edgestrips::Strip const&)
                          {
                              uint32_t const first = firstPart[static_cast<size_t>(k)];
                              for (CrossingStart const& start : crossing[static_cast<size_t>(k)])
                              {
                                  uint32_t& next = stretch[representative[first + start.part - 1]];
                                  ordered[next++] = Point{start.x, start.y};
                              }
                          });
    edgestrips::RunOnPool(pieces,
                          [&](int, edgestrips::Strip const& piece)
                          {
                              abort.ThrowIfAborted();
                              for (int32_t i = piece.y0; i < piece.y1; ++i)
                              {
                                  Point const& start = ordered[static_cast<size_t>(i)];
                                  if (!tracer.Visited(start.x, start.y))
                                      tracer.WalkSettled(start.x, start.y);
                              }
                          });
}

// The walks, where the groups of connected candidates that hold a weak pixel are small: only in
// those is the result the walks' order decides, as every pixel of another group is strong and taken
// by some walk in any order (FinishRow<true> then marks them). The groups are flooded from the weak
// pixels, marked in the kept mask (all false until FinishRow writes it), and their strong pixels
// start walks in the scan's order, as on one thread. Returns false, the marks taken back, when the
// groups hold more than limit pixels.
template <class T>
bool WalkWeakGroups(Tracer<T> const& tracer, T high, std::vector<Point> const& weak, size_t limit)
{
    std::vector<Point> members;
    std::vector<Point> stack;
    for (Point const& w : weak)
    {
        if (tracer.Kept(w.x, w.y))
            continue;
        tracer.Kept(w.x, w.y) = true;
        stack.push_back(w);
        while (!stack.empty())
        {
            if (members.size() + stack.size() > limit)
            {
                for (std::vector<Point> const* marked : {&members, &stack})
                    for (Point const& p : *marked)
                        tracer.Kept(p.x, p.y) = false;
                return false;
            }
            Point const p = stack.back();
            stack.pop_back();
            members.push_back(p);
            for (int n = 0; n < 8; ++n)
            {
                int const x = p.x + Tracer<T>::kDx[n];
                int const y = p.y + Tracer<T>::kDy[n];
                if (tracer.interior.Contains(x, y) && !tracer.Kept(x, y) && tracer.Edge(x, y) > tracer.low)
                {
                    tracer.Kept(x, y) = true;
                    stack.push_back(Point{x, y});
                }
            }
        }
    }
    std::vector<Point> starts;
    for (Point const& p : members)
        if (!(tracer.Edge(p.x, p.y) < high))
            starts.push_back(p);
    std::sort(starts.begin(), starts.end(),
              [](Point const& a, Point const& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    for (Point const& p : starts)
        if (!tracer.Visited(p.x, p.y))
            tracer.WalkSettled(p.x, p.y);
    return true;
}

// The tracing of a map fresh from the suppression (the state's masks all false). Every pixel at or
// below the lower threshold is settled first; the walks from the strong pixels, in the scan's
// order, are what decides the result. Where the groups of candidates that hold weak pixels are few
// only they are walked (WalkWeakGroups, on one thread whatever allCores; none at all without weak
// pixels). Otherwise on one thread all walks run in the scan's order, and with allCores each group
// of connected candidates is walked in that order by one thread, groups side by side (WalkStrips).
// The settling before them and the clearing after them work row by row, on the pool with
// allCores. Progress: after each row of the scan, or with allCores after each part. The map's
// frame is 0 and the masks cover all of it, as BuildEdgeMap leaves them.
template <class T>
void Trace(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap, IntRect const& interior,
           AbortTester const& abort, ProgressUpdateSink& progress, bool allCores)
{
    // A negative float threshold: a settled 0 could still be walked through, so the scan has to
    // settle pixels in its own order.
    if (T(0) > state.low)
    {
        TraceEdges(state, edgeMap, *state.visited, *state.kept, progress, abort).ThrowIfNotSucceeded();
        return;
    }
    Tracer<T> const tracer(state, edgeMap, *state.visited, *state.kept, interior);
    tracer.MarkFrame(true);
    // Weak groups of this many pixels cost far less than the walks of the whole map, while the
    // flood and the walks of them take one thread; small maps try them up to a fixed size.
    size_t const limit =
        std::max<size_t>(4096, static_cast<size_t>(interior.Width()) * interior.Height() / 1024);
    // The weak pixels the settling has found, on every thread. Once they are more than limit
    // nobody looks for more; as the count only grows, whether it ends above the limit never depends
    // on the threads.
    std::atomic<size_t> weakCount{0};
    // Settles the rows of [y0, y1), appending their weak pixels to weak while the count allows.
    auto const settle = [&](int32_t y0, int32_t y1, std::vector<Point>& weak)
    {
        std::vector<int> found(static_cast<size_t>(interior.Width()));
        for (int32_t y = y0; y < y1; ++y)
        {
            abort.ThrowIfAborted();
            bool const look = weakCount.load(std::memory_order_relaxed) <= limit;
            int const n = tracer.SettleRow(y, state.high, look ? found.data() : nullptr);
            if (n == 0)
                continue;
            weakCount.fetch_add(static_cast<size_t>(n), std::memory_order_relaxed);
            for (int j = 0; j < n; ++j)
                weak.push_back(Point{found[static_cast<size_t>(j)], y});
        }
    };
    auto const finish = [&](bool othersWalked, int32_t y)
    { othersWalked ? tracer.template FinishRow<true>(y) : tracer.template FinishRow<false>(y); };

    if (!allCores)
    {
        std::vector<Point> weak;
        // The settling reports no progress; the pass of the walks does.
        settle(interior.y0, interior.y1, weak);
        bool const fewWeak = weakCount.load() <= limit && WalkWeakGroups(tracer, state.high, weak, limit);
        std::vector<int> strong(static_cast<size_t>(interior.Width()));
        WalkRows(interior.y0, interior.y1, abort, progress,
                 [&](int32_t y)
                 {
                     if (fewWeak)
                         return;
                     int const n = tracer.StrongInRow(y, state.high, strong.data());
                     for (int j = 0; j < n; ++j)
                         if (!tracer.Visited(strong[static_cast<size_t>(j)], y))
                             tracer.WalkSettled(strong[static_cast<size_t>(j)], y);
                 });
        WalkRows(interior.y0, interior.y1, abort, NoProgress(), [&](int32_t y) { finish(fewWeak, y); });
        tracer.MarkFrame(false);
        return;
    }

    std::vector<edgestrips::Strip> const strips = edgestrips::Divide(interior.y0, interior.y1);
    std::vector<std::vector<Point>> weakIn(strips.size());
    edgestrips::RunOnPool(strips, [&](int k, edgestrips::Strip const& strip)
                          { settle(strip.y0, strip.y1, weakIn[static_cast<size_t>(k)]); });
    progress.SetProgress(0.25);
    bool fewWeak = weakCount.load() <= limit;
    std::vector<Point> weak;
    for (size_t k = 0; fewWeak && k < strips.size(); ++k)
        weak.insert(weak.end(), weakIn[k].begin(), weakIn[k].end());
    fewWeak = fewWeak && WalkWeakGroups(tracer, state.high, weak, limit);
    if (!fewWeak && interior.Width() < 65535)
        WalkStrips<uint16_t>(tracer, state.high, interior, strips, abort, progress);
    else if (!fewWeak)
        WalkStrips<uint32_t>(tracer, state.high, interior, strips, abort, progress);
    progress.SetProgress(0.75);
    edgestrips::RunOnPool(strips,
                          [&](int, edgestrips::Strip const& strip)
                          {
                              for (int32_t y = strip.y0; y < strip.y1; ++y)
                              {
                                  abort.ThrowIfAborted();
                                  finish(fewWeak, y);
                              }
                          });
    tracer.MarkFrame(false);
    progress.SetProgress(1.0);
}

template <class T, bool kFromGrey>
void BuildEdgeMap(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                  SingleChannelImage<float> const& M, SingleChannelImage<float> const* directionX,
                  SingleChannelImage<float> const* directionY, SingleChannelImage<unsigned short> const* grey,
                  bool histogramRule, float fraction, AbortTester const& abort, ProgressUpdateSink& progress,
                  bool allCores)
{
    IntRect const bounds = edgeMap.bounds();
    // Every neighbour read lies inside the bounds, so inputs that cover them are all the
    // suppression needs; anything less is refused before the map is touched.
    bool const inputsCover =
        kFromGrey ? Covers(*grey, bounds) : Covers(*directionX, bounds) && Covers(*directionY, bounds);
    if (!Covers(M, bounds) || !inputsCover)
        throw RenderException();

    ClearFrame(edgeMap, bounds);
    abort.ThrowIfAborted();
    ProgressRange suppressionRange(progress, 0.0, 0.5);
    ProgressRange tracingRange(progress, 0.5, 1.0);
    std::vector<uint32_t> histogram(kHistogramBins, 0);
    size_t const tableSize = size_t(kHistogramLanes) * kHistogramBins;
    abort.ThrowIfAborted();
    state.visited = NewMask(bounds, allCores);
    abort.ThrowIfAborted();
    state.kept = NewMask(bounds, allCores);
    abort.ThrowIfAborted();

    IntRect const interior = bounds.Expanded(-1);
    if (interior.IsEmpty())
        return;

    Suppression<T, kFromGrey> const suppression{edgeMap, M,        directionX,       directionY,
                                                grey,    interior, ActiveSimdLevel()};
    if (!allCores)
    {
        std::vector<uint32_t> lanes(tableSize, 0);
        RowScratch row(interior.Width());
        WalkRows(interior.y0, interior.y1, abort, suppressionRange,
                 [&](int32_t y) { suppression.Row(y, lanes.data(), row); });
        for (size_t i = 0; i < tableSize; ++i)
            histogram[i % kHistogramBins] += lanes[i];
    }
    else
    {
        // A histogram per strip, added up afterwards: counts, so the sum is the same in any order.
        std::vector<edgestrips::Strip> const strips = edgestrips::Divide(interior.y0, interior.y1);
        std::vector<uint32_t> partial(strips.size() * tableSize, 0);
        edgestrips::RunOnPool(strips,
                              [&](int k, edgestrips::Strip const& strip)
                              {
                                  uint32_t* own = &partial[static_cast<size_t>(k) * tableSize];
                                  RowScratch row(interior.Width());
                                  for (int32_t y = strip.y0; y < strip.y1; ++y)
                                  {
                                      abort.ThrowIfAborted();
                                      suppression.Row(y, own, row);
                                  }
                              });
        for (size_t i = 0; i < partial.size(); ++i)
            histogram[i % kHistogramBins] += partial[i];
        suppressionRange.SetProgress(1.0);
    }
    SetThresholds(state, histogram.data(), static_cast<int64_t>(interior.Width()) * interior.Height(),
                  histogramRule, fraction);
    abort.ThrowIfAborted();
    Trace(state, edgeMap, interior, abort, tracingRange, allCores);
}

} // namespace

template <class T>
void CannyEdgeMap(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                  SingleChannelImage<float> const& gradientLength,
                  SingleChannelImage<float> const& directionX, SingleChannelImage<float> const& directionY,
                  bool histogramRule, float fraction, AbortTester const& abort, ProgressUpdateSink& progress)
{
    BuildEdgeMap<T, false>(state, edgeMap, gradientLength, &directionX, &directionY, nullptr, histogramRule,
                           fraction, abort, progress, false);
}

template <class T>
void CannyEdgeMapOnAllCores(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                            SingleChannelImage<float> const& gradientLength,
                            SingleChannelImage<float> const& directionX,
                            SingleChannelImage<float> const& directionY, bool histogramRule, float fraction,
                            AbortTester const& abort, ProgressUpdateSink& progress)
{
    BuildEdgeMap<T, false>(state, edgeMap, gradientLength, &directionX, &directionY, nullptr, histogramRule,
                           fraction, abort, progress, true);
}

template <class T>
void EdgeHysteresis(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                    SingleChannelImage<float> const& gradientLength,
                    SingleChannelImage<unsigned short> const& grey, bool histogramRule, float fraction,
                    AbortTester const& abort, ProgressUpdateSink& progress)
{
    BuildEdgeMap<T, true>(state, edgeMap, gradientLength, nullptr, nullptr, &grey, histogramRule, fraction,
                          abort, progress, false);
}

template <class T>
void EdgeHysteresisOnAllCores(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                              SingleChannelImage<float> const& gradientLength,
                              SingleChannelImage<unsigned short> const& grey, bool histogramRule,
                              float fraction, AbortTester const& abort, ProgressUpdateSink& progress)
{
    BuildEdgeMap<T, true>(state, edgeMap, gradientLength, nullptr, nullptr, &grey, histogramRule, fraction,
                          abort, progress, true);
}

template <class T>
JzResult TraceEdges(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                    SingleChannelImage<bool>& visited, SingleChannelImage<bool>& kept,
                    ProgressUpdateSink& progress, AbortTester const& abort)
{
    IntRect const interior = edgeMap.bounds().Expanded(-1);
    if (interior.IsEmpty())
        return JzResult(JzResult::kSuccess);
    // The walks read the state's masks, so the ones passed here must be the same.
    if (state.visited.get() != &visited || state.kept.get() != &kept ||
        !MasksCover(&visited, &kept, interior))
        return JzResult(JzResult::kFailed);

    Tracer<T> const tracer(state, edgeMap, visited, kept, interior);
    T const low = state.low;
    T const high = state.high;

    WalkRows(interior.y0, interior.y1, abort, progress,
             [&](int32_t y)
             {
                 for (int x = interior.x0; x < interior.x1; ++x)
                 {
                     if (tracer.Visited(x, y))
                         continue;
                     T& v = tracer.Edge(x, y);
                     if (v <= low)
                     {
                         v = T(0);
                         tracer.Visited(x, y) = true;
                         tracer.Kept(x, y) = false;
                     }
                     else if (v < high)
                     {
                         // Stays unvisited: a walk from a strong pixel further on may still take it.
                         tracer.Kept(x, y) = false;
                     }
                     else
                     {
                         tracer.Follow(x, y);
                     }
                 }
             });

    WalkRows(interior.y0, interior.y1, abort, NoProgress(),
             [&](int32_t y)
             {
                 for (int x = interior.x0; x < interior.x1; ++x)
                     if (!tracer.Kept(x, y))
                         tracer.Edge(x, y) = T(0);
             });
    return JzResult(JzResult::kSuccess);
}

template <class T>
void FollowEdge(EdgeTraceState<T>& state, Vector2<int> const& start, SingleChannelImage<T>& edgeMap)
{
    IntRect const interior = edgeMap.bounds().Expanded(-1);
    if (!interior.Contains(start) || !MasksCover(state.visited.get(), state.kept.get(), interior))
        throw RenderException();
    Tracer<T>(state, edgeMap, *state.visited, *state.kept, interior).Follow(start.x, start.y);
}

#define BRUSHFOLD_INSTANTIATE_EDGE_MAP(T)                                                                    \
    template void CannyEdgeMap<T>(EdgeTraceState<T>&, SingleChannelImage<T>&,                                \
                                  SingleChannelImage<float> const&, SingleChannelImage<float> const&,        \
                                  SingleChannelImage<float> const&, bool, float, AbortTester const&,         \
                                  ProgressUpdateSink&);                                                      \
    template void CannyEdgeMapOnAllCores<T>(                                                                 \
        EdgeTraceState<T>&, SingleChannelImage<T>&, SingleChannelImage<float> const&,                        \
        SingleChannelImage<float> const&, SingleChannelImage<float> const&, bool, float, AbortTester const&, \
        ProgressUpdateSink&);                                                                                \
    template void EdgeHysteresis<T>(                                                                         \
        EdgeTraceState<T>&, SingleChannelImage<T>&, SingleChannelImage<float> const&,                        \
        SingleChannelImage<unsigned short> const&, bool, float, AbortTester const&, ProgressUpdateSink&);    \
    template void EdgeHysteresisOnAllCores<T>(                                                               \
        EdgeTraceState<T>&, SingleChannelImage<T>&, SingleChannelImage<float> const&,                        \
        SingleChannelImage<unsigned short> const&, bool, float, AbortTester const&, ProgressUpdateSink&);    \
    template JzResult TraceEdges<T>(EdgeTraceState<T>&, SingleChannelImage<T>&, SingleChannelImage<bool>&,   \
                                    SingleChannelImage<bool>&, ProgressUpdateSink&, AbortTester const&);     \
    template void FollowEdge<T>(EdgeTraceState<T>&, Vector2<int> const&, SingleChannelImage<T>&);

BRUSHFOLD_INSTANTIATE_EDGE_MAP(unsigned char)
BRUSHFOLD_INSTANTIATE_EDGE_MAP(unsigned short)
BRUSHFOLD_INSTANTIATE_EDGE_MAP(float)
