#include "media/paint_impasto/ImpastoOperation.h"

#include "imaging/color/ColorConversion.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"
#include "imaging/geometry/RandomGenerator.h"
#include "strokes/raster/DivideBy255.h"
#include "strokes/raster/FixedPointSampler.h"
#include "strokes/raster/SpanLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{

template <class T> struct Scale;

template <> struct Scale<unsigned char>
{
    static constexpr uint32_t kFull = FullScaleOf<unsigned char, uint32_t>();
    static constexpr int kDarkBelow = 52;
    static unsigned char Over(uint32_t d, uint32_t t, uint32_t da)
    {
        return static_cast<unsigned char>(d + t - da * t / 255u);
    }
    static uint32_t Premultiply(uint32_t a, uint32_t v) { return (a * v + 127u) / 255u; }
};

template <> struct Scale<unsigned short>
{
    static constexpr uint32_t kFull = FullScaleOf<unsigned short, uint32_t>();
    static constexpr int kDarkBelow = 6554;
    static unsigned short Over(uint32_t d, uint32_t t, uint32_t da)
    {
        return static_cast<unsigned short>(d + t - ((da * t) >> 15));
    }
    static uint32_t Premultiply(uint32_t a, uint32_t v) { return (a * v + 16384u) >> 15; }
};

using impasto_detail::SpanSetup;

template <class T> void RequirePaint(Pixel<T> const& c)
{
    int const n = c.organization.colorChannels;
    if (n < 1 || n + 1 > Pixel<T>::kMaxSamples)
        throw std::invalid_argument("SetPaintColor: a paint colour has one to four colour channels");
}

/// One span of ImpastoOperation<T> in the common layout: texture of three channels, deposit,
/// paint and target of CC colour channels with alpha last, height of grey and alpha last. The
/// same per-pixel rule as Apply in the same double operations, with the stroke's differences
/// taken from its set-up and every index a constant. The span lies inside the target.
template <class T, int CC> struct ImpastoSpan
{
    static constexpr int N = CC + 1;
    // Copies, not references into the set-up: the loops' 8-bit stores may alias it, and every
    // value would be loaded again after each store.
    double diff[N];
    int64_t base[N];
    double transparency;
    JzInterpolate::fixedpoint::ClampedView<unsigned short> const view;
    int32_t const lastOffset;
    T* p;
    unsigned short* h;
    ptrdiff_t const ps, hs;
    T last[N] = {};
    uint32_t lastT1 = 0, lastT2 = 0;
    /// The texel of the last sample when the lanes have found it, else taken again by Finish.
    bool texelKnown = false;
    unsigned short texel[3] = {};

    ImpastoSpan(SpanSetup<T> const& setup, Image<T>& target, Image<unsigned short>& height, int x0, int y)
        : transparency(setup.transparency), view(*setup.view), lastOffset(setup.lastOffset),
          p(target.PixelAddress(x0, y)), h(height.PixelAddress(x0, y)), ps(target.pixelStep),
          hs(height.pixelStep)
    {
        // A loop of a constant count: std::copy would call memmove for these few bytes.
        for (int i = 0; i < N; ++i)
        {
            diff[i] = setup.diff[i];
            base[i] = setup.base[i];
        }
    }

    /// The mixture w of paint and stroke colour at tone t0 and coverage t2 (not 0), premultiplied.
    void Mix(uint32_t t0, uint32_t t2, T (&w)[N]) const
    {
        double const a = t2 / 32768.0;
        double const d = std::min(1.0, (t0 / 32768.0) / a);
        double const m = transparency * (1.0 - d) + d;
        for (int i = 0; i < N; ++i)
            w[i] = static_cast<T>(base[i] + static_cast<int64_t>(std::trunc(diff[i] * m)));
        for (int i = 0; i < N; ++i)
            w[i] = static_cast<T>(std::trunc(w[i] * a));
    }

    /// Lays w over the current pixel and the texture's height t1 at coverage t2 over its height.
    void Lay(T const (&w)[N], uint32_t t1, uint32_t t2)
    {
        uint32_t const da = w[CC];
        for (int j = 0; j < N; ++j)
            p[j] = Scale<T>::Over(w[j], p[j], da);
        h[0] = static_cast<unsigned short>(t1 + h[0] - ((t2 * h[0]) >> 15));
        h[1] = static_cast<unsigned short>(t2 + h[1] - ((t2 * h[1]) >> 15));
        for (int i = 0; i < N; ++i)
            last[i] = w[i];
        lastT1 = t1, lastT2 = t2;
    }

    void Next() { Skip(1); }

    void Skip(int pixels)
    {
        p += ps * pixels;
        h += hs * pixels;
    }

    /// Starts the next span of a batch at pixel (x0, y); what the last painted pixel left stays.
    void MoveTo(Image<T>& target, Image<unsigned short>& height, int x0, int y)
    {
        p = target.PixelAddress(x0, y);
        h = height.PixelAddress(x0, y);
        texelKnown = false;
    }

    /// Pixels [from, x1) one by one, u and v those of pixel from.
    void Scalar(uint32_t u, uint32_t v, uint32_t du, uint32_t dv, int from, int x1)
    {
        for (int x = from; x < x1; ++x, Next(), u += du, v += dv)
        {
            auto const cell = view.Locate(static_cast<int32_t>(u), static_cast<int32_t>(v));
            uint32_t const t2 = cell.Channel(2);
            if (t2 == 0)
                continue;
            T w[N];
            Mix(cell.Channel(0), t2, w);
            Lay(w, cell.Channel(1), t2);
        }
    }

    /// Leaves the work pixels as the per-pixel path would: texel of the last sample (at u, v),
    /// deposits of the last painted pixel. Once per batch: each span's would overwrite the last.
    void Finish(ImpastoOperation<T>& op, uint32_t u, uint32_t v) const
    {
        if (texelKnown)
            std::copy(texel, texel + 3, op.texel.samples);
        else
            JzInterpolate::fixedpoint::SampleClamped<unsigned short, 3>(
                view, static_cast<int32_t>(u), static_cast<int32_t>(v), op.texel.samples);
        if (lastT2 == 0)
            return;
        for (int i = 0; i < N; ++i)
            op.deposit.samples[i] = last[i];
        op.heightDeposit.samples[0] = static_cast<unsigned short>(lastT1);
        op.heightDeposit.samples[1] = static_cast<unsigned short>(lastT2);
    }
};

#if defined(__x86_64__)
/// The four truncated bilinear weights of the fractions fx, fy in 32 bits: with P = fx fy (below
/// 2^32), (65536 - fx)(65536 - fy) >> 16 = 65536 - fx - fy + floor(P / 2^16),
/// fx (65536 - fy) >> 16 = fx - ceil(P / 2^16), and so on, exactly.
struct LaneWeights
{
    __m256i a, b, c, d;

    BRUSHFOLD_TARGET_AVX2 LaneWeights(__m256i fx, __m256i fy)
    {
        __m256i const p = _mm256_mullo_epi32(fx, fy);
        __m256i const down = _mm256_srli_epi32(p, 16);
        __m256i const up = _mm256_srli_epi32(_mm256_add_epi32(p, _mm256_set1_epi32(0xFFFF)), 16);
        a = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_set1_epi32(65536), fx), fy), down);
        b = _mm256_sub_epi32(fx, up);
        c = _mm256_sub_epi32(fy, up);
        d = down;
    }

    BRUSHFOLD_TARGET_AVX2 __m256i Mix(__m256i ta, __m256i tb, __m256i tc, __m256i td) const
    {
        __m256i const sum =
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a, ta), _mm256_mullo_epi32(b, tb)),
                             _mm256_add_epi32(_mm256_mullo_epi32(c, tc), _mm256_mullo_epi32(d, td)));
        return _mm256_srli_epi32(sum, 16);
    }
};

/// The mixture's double operations of four pixels in the lanes of one vector, each lane the
/// scalar rule's operations in its order (the minimum keeps the tone ratio when it is below 1,
/// as std::min does); x / 32768.0 is x times 2^-15 exactly. Lanes of coverage 0 hold anything.
template <class T, int N>
BRUSHFOLD_TARGET_AVX2 inline __attribute__((always_inline)) void
MixFour(__m128i t0, __m128i t2, double const (&diff)[N], int64_t const (&base)[N], double transparency,
        __m128i (&w)[N])
{
    __m256d const one = _mm256_set1_pd(1.0);
    __m256d const unit = _mm256_set1_pd(1.0 / 32768.0);
    __m128i const mask = _mm_set1_epi32(sizeof(T) == 1 ? 0xFF : 0xFFFF);
    __m256d const a = _mm256_mul_pd(_mm256_cvtepi32_pd(t2), unit);
    __m256d const tone = _mm256_mul_pd(_mm256_cvtepi32_pd(t0), unit);
    __m256d const d = _mm256_min_pd(_mm256_div_pd(tone, a), one);
    __m256d const m = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(transparency), _mm256_sub_pd(one, d)), d);
    for (int i = 0; i < N; ++i)
    {
        __m128i const shift = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_set1_pd(diff[i]), m));
        __m128i const mixed =
            _mm_and_si128(_mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(base[i])), shift), mask);
        w[i] = _mm_and_si128(_mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(mixed), a)), mask);
    }
}

/// Premultiplied source-over of the deposits w (one pixel to a lane, alpha w[3]) onto the
/// covered ones of eight pixels of four samples; the other pixels are neither read (past the
/// active lanes) nor written.
template <class T> struct LaneOver;

template <> struct LaneOver<unsigned char>
{
    BRUSHFOLD_TARGET_AVX2 static void Lay(unsigned char* p, __m256i const (&w)[4], __m256i active,
                                          __m256i covered)
    {
        __m256i const low8 = _mm256_set1_epi32(0xFF);
        int* const at = reinterpret_cast<int*>(p);
        __m256i const pixels = _mm256_maskload_epi32(at, active);
        __m256i const divisor = _mm256_set1_epi32(static_cast<int32_t>(kDivideBy255Multiplier));
        __m256i out = _mm256_setzero_si256();
        for (int j = 0; j < 4; ++j)
        {
            __m256i const t = _mm256_and_si256(_mm256_srli_epi32(pixels, 8 * j), low8);
            __m256i const over =
                _mm256_sub_epi32(_mm256_add_epi32(w[j], t),
                                 _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_mullo_epi32(w[3], t), divisor),
                                                   kDivideBy255Shift));
            out = _mm256_or_si256(out, _mm256_slli_epi32(_mm256_and_si256(over, low8), 8 * j));
        }
        _mm256_maskstore_epi32(at, covered, out);
    }
};

template <> struct LaneOver<unsigned short>
{
    BRUSHFOLD_TARGET_AVX2 static void Lay(unsigned short* p, __m256i const (&w)[4], __m256i active,
                                          __m256i covered)
    {
        __m256i const low16 = _mm256_set1_epi32(0xFFFF);
        long long* const at = reinterpret_cast<long long*>(p);
        // Pixels 0-3 and 4-7, each 64-bit lane a pixel, regrouped into the words of samples 0
        // and 1 and those of samples 2 and 3, one pixel to a 32-bit lane.
        __m256i const first =
            _mm256_maskload_epi64(at, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(active)));
        __m256i const second =
            _mm256_maskload_epi64(at + 4, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(active, 1)));
        __m256i const split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        __m256i const a = _mm256_permutevar8x32_epi32(first, split);
        __m256i const b = _mm256_permutevar8x32_epi32(second, split);
        __m256i const words[2] = {_mm256_permute2x128_si256(a, b, 0x20),
                                  _mm256_permute2x128_si256(a, b, 0x31)};
        __m256i laid[2];
        for (int k = 0; k < 2; ++k)
        {
            __m256i packed = _mm256_setzero_si256();
            for (int half = 0; half < 2; ++half)
            {
                int const j = 2 * k + half;
                __m256i const t =
                    half == 0 ? _mm256_and_si256(words[k], low16) : _mm256_srli_epi32(words[k], 16);
                __m256i const over = _mm256_sub_epi32(_mm256_add_epi32(w[j], t),
                                                      _mm256_srli_epi32(_mm256_mullo_epi32(w[3], t), 15));
                packed = _mm256_or_si256(packed, _mm256_slli_epi32(_mm256_and_si256(over, low16), 16 * half));
            }
            laid[k] = packed;
        }
        __m256i const join = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        __m256i const outFirst =
            _mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(laid[0], laid[1], 0x20), join);
        __m256i const outSecond =
            _mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(laid[0], laid[1], 0x31), join);
        _mm256_maskstore_epi64(at, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(covered)), outFirst);
        _mm256_maskstore_epi64(at + 4, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(covered, 1)),
                               outSecond);
    }
};

/// What the eight-pixel loop leaves for the work pixels, kept in its lanes over the spans of a
/// batch and taken out once after the last: the samples of the last group, and the deposits of the
/// last group with a covered lane. No later span reads them (its mixture comes from the set-up,
/// its pixels from the images), so only the last span's count.
struct LaneLeftovers
{
    __m256i sampled[3];
    /// The lane of the last sample; -1 before any.
    int texelLane = -1;
    __m256i w[4], t1, t2;
    /// The last covered lane of the group in w, t1 and t2; -1 before any.
    int lane = -1;

    template <class T> BRUSHFOLD_TARGET_AVX2 void Leave(ImpastoSpan<T, 3>& span) const
    {
        alignas(32) int32_t out[8];
        if (texelLane >= 0)
        {
            for (int i = 0; i < 3; ++i)
            {
                _mm256_store_si256(reinterpret_cast<__m256i*>(out), sampled[i]);
                span.texel[i] = static_cast<unsigned short>(out[texelLane]);
            }
            span.texelKnown = true;
        }
        if (lane < 0)
            return;
        for (int i = 0; i < 4; ++i)
        {
            _mm256_store_si256(reinterpret_cast<__m256i*>(out), w[i]);
            span.last[i] = static_cast<T>(out[lane]);
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(out), t1);
        span.lastT1 = static_cast<uint32_t>(out[lane]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out), t2);
        span.lastT2 = static_cast<uint32_t>(out[lane]);
    }
};

/// The count (at least 1) pixels of a colour span eight at a time (target of four samples a
/// pixel, height of two samples a pixel): sampling, mixture and both source-overs in lanes; lanes
/// past the span's end read and write nothing. What the work pixels would keep goes to kept.
template <class T>
BRUSHFOLD_TARGET_AVX2 inline __attribute__((always_inline)) void
EightAtATime(ImpastoSpan<T, 3>& span, JzInterpolate::fixedpoint::ClampedView<unsigned short> const& view,
             LaneLeftovers& kept, uint32_t u, uint32_t v, uint32_t du, uint32_t dv, int count)
{
    __m256i const zero = _mm256_setzero_si256();
    __m256i const one = _mm256_set1_epi32(1);
    __m256i const low16 = _mm256_set1_epi32(0xFFFF);
    __m256i const xLo = _mm256_set1_epi32(view.clamp.xLo), xHi = _mm256_set1_epi32(view.clamp.xHi);
    __m256i const yLo = _mm256_set1_epi32(view.clamp.yLo), yHi = _mm256_set1_epi32(view.clamp.yHi);
    __m256i const tx0 = _mm256_set1_epi32(view.x0), ty0 = _mm256_set1_epi32(view.y0);
    __m256i const tx1 = _mm256_set1_epi32(view.x1), ty1 = _mm256_set1_epi32(view.y1);
    __m256i const pixelStep = _mm256_set1_epi32(static_cast<int32_t>(view.pixelStep));
    __m256i const rowStep = _mm256_set1_epi32(static_cast<int32_t>(view.rowStep));
    int const* origin = reinterpret_cast<int const*>(view.origin);
    // Texels of three samples: a texel and its right neighbour lie in eight samples from its
    // first, which must end before the texture does.
    bool const pairs = view.pixelStep == 3;
    __m256i const seven = _mm256_set1_epi32(7);
    __m256i const last = _mm256_set1_epi32(span.lastOffset);
    SpanLanes8 walk = SpanLanes8::Start(u, v, du, dv);
    __m256i const lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int done = 0; done < count; done += 8, walk.Advance())
    {
        int const left = count - done;
        __m256i const active = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), lanes);
        int const step = left < 8 ? left : 8;
        __m256i const x = _mm256_min_epi32(_mm256_max_epi32(walk.u, xLo), xHi);
        __m256i const y = _mm256_min_epi32(_mm256_max_epi32(walk.v, yLo), yHi);
        __m256i const ix = _mm256_srai_epi32(x, 16), iy = _mm256_srai_epi32(y, 16);
        LaneWeights const weights(_mm256_and_si256(x, low16), _mm256_and_si256(y, low16));
        __m256i const oa = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(iy, ty0), rowStep),
                                            _mm256_mullo_epi32(_mm256_sub_epi32(ix, tx0), pixelStep));
        __m256i const hasRight = _mm256_cmpgt_epi32(tx1, _mm256_add_epi32(ix, one));
        __m256i const hasBelow = _mm256_cmpgt_epi32(ty1, _mm256_add_epi32(iy, one));
        __m256i const right = _mm256_and_si256(hasRight, pixelStep);
        __m256i const below = _mm256_and_si256(hasBelow, rowStep);
        __m256i const ob = _mm256_add_epi32(oa, right), oc = _mm256_add_epi32(oa, below);
        __m256i const od = _mm256_add_epi32(oc, right);
        __m256i t0, t1, t2;
        // Where every lane's texel has its own right and lower neighbours, a texel and its right
        // neighbour are one 16-byte read per row, which costs far less than gathering their
        // samples. At the last column or row (whose missing neighbours repeat the texel) or near
        // the texture's end (the read would pass it) the samples are gathered.
        __m256i const edge =
            _mm256_andnot_si256(_mm256_and_si256(_mm256_and_si256(hasRight, hasBelow),
                                                 _mm256_cmpgt_epi32(last, _mm256_add_epi32(oc, seven))),
                                active);
        if (pairs && _mm256_testz_si256(edge, edge))
        {
            unsigned short const* texel[8];
            TexelAddresses8(view.origin, oa, step, texel);
            __m256i up[6], low[6];
            LoadTexelPairs8(texel, 0, up);
            LoadTexelPairs8(texel, view.rowStep, low);
            t2 = weights.Mix(up[2], up[5], low[2], low[5]);
            t1 = weights.Mix(up[1], up[4], low[1], low[4]);
            t0 = weights.Mix(up[0], up[3], low[0], low[3]);
        }
        else
        {
            // Channels 1 and 2 of each neighbour from one gather at its second sample: no read past
            // the texel.
            __m256i const sa =
                _mm256_mask_i32gather_epi32(zero, origin, _mm256_add_epi32(oa, one), active, 2);
            __m256i const sb =
                _mm256_mask_i32gather_epi32(zero, origin, _mm256_add_epi32(ob, one), active, 2);
            __m256i const sc =
                _mm256_mask_i32gather_epi32(zero, origin, _mm256_add_epi32(oc, one), active, 2);
            __m256i const sd =
                _mm256_mask_i32gather_epi32(zero, origin, _mm256_add_epi32(od, one), active, 2);
            t2 = weights.Mix(_mm256_srli_epi32(sa, 16), _mm256_srli_epi32(sb, 16), _mm256_srli_epi32(sc, 16),
                             _mm256_srli_epi32(sd, 16));
            t1 = weights.Mix(_mm256_and_si256(sa, low16), _mm256_and_si256(sb, low16),
                             _mm256_and_si256(sc, low16), _mm256_and_si256(sd, low16));
            __m256i const ga = _mm256_mask_i32gather_epi32(zero, origin, oa, active, 2);
            __m256i const gb = _mm256_mask_i32gather_epi32(zero, origin, ob, active, 2);
            __m256i const gc = _mm256_mask_i32gather_epi32(zero, origin, oc, active, 2);
            __m256i const gd = _mm256_mask_i32gather_epi32(zero, origin, od, active, 2);
            t0 = weights.Mix(_mm256_and_si256(ga, low16), _mm256_and_si256(gb, low16),
                             _mm256_and_si256(gc, low16), _mm256_and_si256(gd, low16));
        }
        // Every group samples all its pixels: the last one's lanes hold the span's last texel.
        kept.sampled[0] = t0;
        kept.sampled[1] = t1;
        kept.sampled[2] = t2;
        __m256i const covered = _mm256_andnot_si256(_mm256_cmpeq_epi32(t2, zero), active);
        int const bits = _mm256_movemask_ps(_mm256_castsi256_ps(covered));
        if (bits == 0)
        {
            span.Skip(step);
            continue;
        }

        __m128i lo[4], hi[4];
        MixFour<T, 4>(_mm256_castsi256_si128(t0), _mm256_castsi256_si128(t2), span.diff, span.base,
                      span.transparency, lo);
        MixFour<T, 4>(_mm256_extracti128_si256(t0, 1), _mm256_extracti128_si256(t2, 1), span.diff, span.base,
                      span.transparency, hi);
        __m256i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm256_set_m128i(hi[i], lo[i]);

        LaneOver<T>::Lay(span.p, w, active, covered);

        int* const hat = reinterpret_cast<int*>(span.h);
        __m256i const heights = _mm256_maskload_epi32(hat, active);
        __m256i const h0 = _mm256_and_si256(heights, low16), h1 = _mm256_srli_epi32(heights, 16);
        __m256i const n0 =
            _mm256_sub_epi32(_mm256_add_epi32(t1, h0), _mm256_srli_epi32(_mm256_mullo_epi32(t2, h0), 15));
        __m256i const n1 =
            _mm256_sub_epi32(_mm256_add_epi32(t2, h1), _mm256_srli_epi32(_mm256_mullo_epi32(t2, h1), 15));
        __m256i const laid = _mm256_or_si256(_mm256_and_si256(n0, low16), _mm256_slli_epi32(n1, 16));
        _mm256_maskstore_epi32(hat, covered, laid);

        // The last covered lane's deposits are taken out once the span is done.
        kept.lane = 31 - __builtin_clz(static_cast<unsigned>(bits));
        for (int i = 0; i < 4; ++i)
            kept.w[i] = w[i];
        kept.t1 = t1;
        kept.t2 = t2;
        span.Skip(step);
    }
    kept.texelLane = (count - 1) & 7;
}

/// The colour spans from s on that taken accepts, eight pixels at a time; returns the first span
/// it does not take. The first span must be taken and not empty, so that the span's last texel is
/// known when it returns.
template <class T, class Taken>
BRUSHFOLD_TARGET_AVX2 RasterSpan const* EightAtATimeSpans(ImpastoSpan<T, 3>& span, Image<T>& target,
                                                          Image<unsigned short>& height, RasterSpan const* s,
                                                          RasterSpan const* end, Taken const& taken)
{
    // A copy the target's stores cannot alias: its bounds stay in registers across the batch.
    auto const view = span.view;
    LaneLeftovers kept;
    for (; s != end && taken(*s); ++s)
    {
        if (s->x0 >= s->x1)
            continue;
        span.MoveTo(target, height, s->x0, s->y);
        EightAtATime(span, view, kept, static_cast<uint32_t>(s->u), static_cast<uint32_t>(s->v),
                     static_cast<uint32_t>(s->du), static_cast<uint32_t>(s->dv), s->x1 - s->x0);
    }
    kept.Leave(span);
    return s;
}
#endif

/// The spans from s on that lie inside the target (or are empty), by the fixed loops; returns the
/// first span it does not take.
template <class T, int CC>
RasterSpan const* ImpastoSpansFixed(ImpastoOperation<T>& op, SpanSetup<T> const& setup, Image<T>& target,
                                    Image<unsigned short>& height, RasterSpan const* s, RasterSpan const* end)
{
    IntRect const& tb = target.bounds();
    auto const taken = [&tb](RasterSpan const& r)
    { return r.x0 >= r.x1 || (r.y >= tb.y0 && r.y < tb.y1 && r.x0 >= tb.x0 && r.x1 <= tb.x1); };
    while (s != end && s->x0 >= s->x1)
        ++s;
    if (s == end || !taken(*s))
        return s;
    ImpastoSpan<T, CC> span(setup, target, height, s->x0, s->y);
#if defined(__x86_64__)
    if constexpr (CC == 3)
        if (span.ps == 4 && span.hs == 2 && ActiveSimdLevel() >= SimdLevel::Avx2)
        {
            s = EightAtATimeSpans(span, target, height, s, end, taken);
            span.Finish(op, 0, 0);
            return s;
        }
#endif
    uint32_t lastU = 0, lastV = 0;
    for (; s != end && taken(*s); ++s)
    {
        int const x0 = s->x0, x1 = s->x1;
        if (x0 >= x1)
            continue;
        span.MoveTo(target, height, x0, s->y);
        uint32_t const u = static_cast<uint32_t>(s->u), v = static_cast<uint32_t>(s->v);
        uint32_t const du = static_cast<uint32_t>(s->du), dv = static_cast<uint32_t>(s->dv);
        uint32_t const last = static_cast<uint32_t>(x1 - x0 - 1);
        span.Scalar(u, v, du, dv, x0, x1);
        lastU = u + du * last;
        lastV = v + dv * last;
    }
    span.Finish(op, lastU, lastV);
    return s;
}

} // namespace

template <class T>
ImpastoOperation<T>::ImpastoOperation(Image<T>& target, Image<unsigned short>& height)
    : targetView(target.organization), heightView(height.organization), heightDeposit(height.organization),
      target_(&target), height_(&height)
{
    if (target.channels() < 1 || target.channels() > Pixel<T>::kMaxSamples)
        throw std::invalid_argument("ImpastoOperation: the target has one to five channels");
    if (!height.organization.hasAlpha || height.channels() > Pixel<unsigned short>::kMaxSamples)
        throw std::invalid_argument(
            "ImpastoOperation: the height image has an alpha and at most five channels");
    if (!target.bounds().IsEmpty() && !target.bounds().EnclosedBy(height.bounds()))
        throw std::invalid_argument("ImpastoOperation: the height image must cover the target");
}

template <class T> void ImpastoOperation<T>::Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy)
{
    if (!this->texture || this->texture->bounds().IsEmpty() || !target_->bounds().Contains(xy))
        return;
    Pixel<unsigned short>& t = this->texel;
    JzInterpolate::Interpolate<unsigned short, unsigned short, fixdec>(*this->texture, uv, t);
    int const ta = t.AlphaIndex();
    double const a = t[ta] / 32768.0;
    if (a == 0.0)
        return;
    double const d = std::min(1.0, (t[0] / 32768.0) / a);
    double const m = paintTransparency_ * (1.0 - d) + d;

    Pixel<T>& W = this->deposit;
    Pixel<T> const& S = this->color;
    int const n = std::min(W.organization.totalChannels, paint_.organization.totalChannels);
    for (int i = 0; i < n; ++i)
    {
        double const diff = static_cast<double>(S[i]) - static_cast<double>(paint_[i]);
        W[i] = static_cast<T>(static_cast<int64_t>(paint_[i]) + static_cast<int64_t>(std::trunc(diff * m)));
    }
    int const wa = W.AlphaIndex();
    for (int i = 0; i < W.organization.totalChannels; ++i)
        if (i != wa)
            W[i] = static_cast<T>(std::trunc(W[i] * a));
    W[wa] = static_cast<T>(std::trunc(W[wa] * a));

    T* p = target_->PixelAddress(xy);
    uint32_t const da = W[wa];
    int const nt = std::min(target_->channels(), W.organization.totalChannels);
    for (int j = 0; j < nt; ++j)
        p[j] = Scale<T>::Over(W[j], p[j], da);

    heightDeposit[0] = t[1];
    heightDeposit[heightDeposit.AlphaIndex()] = t[ta];
    unsigned short* h = height_->PixelAddress(xy);
    uint32_t const ha = heightDeposit[heightDeposit.AlphaIndex()];
    for (int j = 0; j < height_->channels(); ++j)
        h[j] = static_cast<unsigned short>(heightDeposit[j] + h[j] - ((ha * h[j]) >> 15));
}

template <class T>
void ImpastoOperation<T>::ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y)
{
    RasterSpan const span{uv.x.v, uv.y.v, step.x.v, step.y.v, x0, x1, y};
    ApplySpans(&span, 1);
}

template <class T> void ImpastoOperation<T>::ApplySpans(RasterSpan const* spans, int count)
{
    // Nothing of what the spans share can change within one call.
    if (SpansStale())
        SetUpSpans();
    if (spans_.kind == SpanSetup<T>::kNothing)
        return;
    RasterSpan const* const end = spans + count;
    for (RasterSpan const* s = spans; s != end; ++s)
    {
        // Runs of spans inside the target go through one fixed loop; the rest pixel by pixel.
        if (spans_.kind == SpanSetup<T>::kColor)
            s = ImpastoSpansFixed<T, 3>(*this, spans_, *target_, *height_, s, end);
        else if (spans_.kind == SpanSetup<T>::kGrey)
            s = ImpastoSpansFixed<T, 1>(*this, spans_, *target_, *height_, s, end);
        if (s == end)
            break;
        if (s->x0 < s->x1)
            IRasterizerOperation::ApplySpan(s->Uv(), s->Step(), s->x0, s->x1, s->y);
    }
}

template <class T> bool ImpastoOperation<T>::SpansStale() const
{
    // The texture is the one input a caller can replace without the operation seeing it (it is
    // every texture operation's field, and CreateTexture makes a new one), so it is compared.
    return spansStale_ || this->texture != spans_.texture ||
           (this->texture && this->texture->data() != spans_.textureData);
}

template <class T> void ImpastoOperation<T>::SetUpSpans()
{
    spansStale_ = false;
    SpanSetup<T>& s = spans_;
    if (s.texture != this->texture)
        s.texture = this->texture;
    s.textureData = s.texture ? s.texture->data() : nullptr;
    s.view.reset();
    if (!s.texture || s.texture->bounds().IsEmpty())
    {
        s.kind = SpanSetup<T>::kNothing;
        return;
    }
    Image<unsigned short> const& tex = *s.texture;
    auto const& view = s.view.emplace(tex);
    s.lastOffset = static_cast<int32_t>(
        std::min<ptrdiff_t>(INT32_MAX, (view.y1 - view.y0 - 1) * view.rowStep + (view.x1 - view.x0) * 3));
    PixelOrganization const& dorg = this->deposit.organization;
    PixelOrganization const& torg = tex.organization;
    PixelOrganization const& horg = height_->organization;
    bool const common = tex.channels() == 3 && torg.hasAlpha && torg.alphaLast != 0 &&
                        horg.totalChannels == 2 && horg.hasAlpha && horg.alphaLast != 0 && dorg.hasAlpha &&
                        dorg.alphaLast != 0 && paint_.organization.totalChannels == dorg.totalChannels &&
                        target_->channels() == dorg.totalChannels;
    s.kind = !common                   ? SpanSetup<T>::kPixels
             : dorg.colorChannels == 3 ? SpanSetup<T>::kColor
             : dorg.colorChannels == 1 ? SpanSetup<T>::kGrey
                                       : SpanSetup<T>::kPixels;
    if (s.kind == SpanSetup<T>::kPixels)
        return;
    for (int i = 0; i < dorg.totalChannels; ++i)
    {
        s.diff[i] = static_cast<double>(color.samples[i]) - static_cast<double>(paint_.samples[i]);
        s.base[i] = static_cast<int64_t>(paint_.samples[i]);
    }
    s.transparency = paintTransparency_;
}

template <class T> void ImpastoOperation<T>::LoadBrush(Pixel<T> const& c, Pixel<T> const& p)
{
    // The paint is checked before the colour is taken: refused, it leaves the brush as it was,
    // not a new colour under the former paint.
    RequirePaint(p);
    ColorOperation<T>::SetColor(c);
    LoadPaint(p);
    spansStale_ = true;
}

template <class T> void ImpastoOperation<T>::BeginStroke()
{
    if (SpansStale())
        SetUpSpans();
}

template <class T> void ImpastoOperation<T>::SetColor(Pixel<T> const& source)
{
    ColorOperation<T>::SetColor(source);
    spansStale_ = true;
}

template <class T> void ImpastoOperation<T>::SetPaintColor(Pixel<T> const& c)
{
    LoadPaint(c);
    spansStale_ = true;
}

template <class T> void ImpastoOperation<T>::LoadPaint(Pixel<T> const& c)
{
    RequirePaint(c);
    PixelOrganization const& s = c.organization;
    paint_ =
        Pixel<T>(PixelOrganization(s.space, s.colorChannels, true, s.straightAlpha != 0, s.alphaLast != 0));
    int const to = paint_.ColorStart();
    int const from = s.ColorStart();
    for (int i = 0; i < s.colorChannels; ++i)
        paint_[to + i] = c[from + i];
    int const a = paint_.AlphaIndex();
    if (s.hasAlpha)
    {
        paint_[a] = c[s.AlphaIndex()];
        if (s.straightAlpha != 0)
            for (int i = 0; i < s.colorChannels; ++i)
                paint_[to + i] = static_cast<T>(Scale<T>::Premultiply(paint_[a], paint_[to + i]));
    }
    else
    {
        paint_[a] = static_cast<T>(Scale<T>::kFull);
    }
    paint_.organization.straightAlpha = 0;
    paintTransparency_ = 1.0 - static_cast<double>(paint_[a]) / Scale<T>::kFull;
}

template <class T> void ImpastoOperation<T>::JitterColor(RandomGenerator& random, float amount)
{
    LoadPaint(this->color);
    uint32_t const full = Scale<T>::kFull;
    int const cs = paint_.ColorStart();
    int const cc = paint_.organization.colorChannels;
    int const a = paint_.AlphaIndex();
    bool const wasPremultiplied = paint_.organization.straightAlpha == 0;
    if (wasPremultiplied)
    {
        paint_.organization.straightAlpha = 1;
        uint32_t const alpha = paint_[a];
        if (alpha > 0)
            for (int i = 0; i < cc; ++i)
                paint_[cs + i] = static_cast<T>(std::min(full, (paint_[cs + i] * full + alpha / 2) / alpha));
    }
    double const x = static_cast<double>(amount);
    bool const light = static_cast<int>(paint_.Luminance()) >= Scale<T>::kDarkBelow;
    double const ds = random.NextDouble(-0.5 * x, 0.5 * x);
    double const dv = light ? random.NextDouble(0.0, x) : 0.0;
    // Hue, saturation and value are those of an RGB colour; other spaces keep their colour.
    if (cc >= 3)
    {
        double rgb[3], hsv[3];
        for (int i = 0; i < 3; ++i)
            rgb[i] = static_cast<double>(paint_[cs + i]) / full;
        RGBToHSV(rgb, hsv);
        hsv[1] = std::clamp(hsv[1] + ds, 0.0, 1.0);
        if (light)
            hsv[2] = std::clamp(hsv[2] + dv, 0.0, 1.0);
        HSVToRGB(hsv, rgb);
        for (int i = 0; i < 3; ++i)
            paint_[cs + i] = rgb[i] < 0.0 ? T(0) : static_cast<T>(std::trunc(std::min(1.0, rgb[i]) * full));
    }
    if (wasPremultiplied)
    {
        for (int i = 0; i < cc; ++i)
            paint_[cs + i] = static_cast<T>(Scale<T>::Premultiply(paint_[a], paint_[cs + i]));
        paint_.organization.straightAlpha = 0;
    }
    spansStale_ = true;
}

template class ImpastoOperation<unsigned char>;
template class ImpastoOperation<unsigned short>;
