#include "media/pen_ink_watercolour/WatercolorOperation.h"

#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"
#include "strokes/raster/FixedPointSampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace
{

/// floor(n / full) for n the product of two samples of T. The compiler was left to divide by 255
/// with the divide instruction, four times per deposited pixel; this multiplies instead.
template <class T> constexpr uint32_t QuotientByFull(uint32_t n)
{
    if constexpr (SampleTraits<T>::kFull == 255)
        // 255 x 32897 = 2^23 + 127: the excess stays below 1 / 255 over 0..65535.
        return (n * 32897u) >> 23;
    else
        return n / static_cast<uint32_t>(SampleTraits<T>::kFull);
}

constexpr bool QuotientExactOverProducts()
{
    for (uint32_t n = 0; n <= 255u * 255u; ++n)
        if (QuotientByFull<unsigned char>(n) != n / 255u)
            return false;
    return true;
}
static_assert(QuotientExactOverProducts(), "the 8-bit quotient must be exact for every product of samples");

// GCC 12 takes the undefined first operand of its unmasked AVX-512 intrinsics for an
// uninitialised value once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

/// What the wide deposit of one span reads, in plain values: the terms fixed per stroke, worked
/// out once for them, and the row's own.
template <class T> struct WideSpan
{
    WatercolorWideTerms const& f;
    uint32_t u, v, du, dv;
    // The span's first pixel, four samples each, its length, and the pixels from it to the end of
    // the target's row.
    T* px;
    int count, room;
    // The paper line (null off the paper), the index in it of the span's first pixel, its width.
    T const* paper;
    int paperOffset, paperWidth;
    T outside;
};

/// The over of eight pixels whose lanes are set in m, from their texel alpha and grey and the
/// paper under them: the scalar deposit's double operations in its order, lane by lane. The
/// pixels are read in the lanes of `inside` (the span's, a superset of m): known before the
/// texture is, so the read need not wait for it. With `whole`, all eight lie in the target's row
/// and are read in one plain load rather than a masked one; those outside m are only read.
template <class T>
BRUSHFOLD_TARGET_AVX512 inline void CompositeEight(WideSpan<T> const& w, T* px, bool whole, __mmask8 inside,
                                                   __mmask8 m, __m256i alpha16, __m256i grey16, __m256i paper)
{
    __m512d const one = _mm512_set1_pd(1.0);
    __m512d const zero = _mm512_setzero_pd();
    __m512d const M = _mm512_set1_pd(SampleTraits<T>::kFull);
    __m512d const ad = _mm512_cvtepi32_pd(alpha16);
    // alpha / 32768: a power of two, so the product by its inverse is the same double.
    __m512d const a = _mm512_mul_pd(ad, _mm512_set1_pd(1.0 / 32768.0));
    __m512d const d = _mm512_min_pd(_mm512_maskz_div_pd(m, _mm512_cvtepi32_pd(grey16), ad), one);
    // The paper terms, as the scalar loop works them out for a paper sample it has not met.
    __m512d const e = _mm512_set1_pd(w.f.e);
    __m512d const p = _mm512_div_pd(_mm512_cvtepi32_pd(paper), M);
    __m512d const h = _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(one, p), _mm512_set1_pd(w.f.oneLessE)), p);
    __m512d const E = _mm512_add_pd(one, _mm512_mul_pd(e, h));
    __m512d const delta = _mm512_mul_pd(_mm512_mul_pd(_mm512_set1_pd(0.05), E), M);
    __m512d const G = _mm512_min_pd(_mm512_max_pd(_mm512_sub_pd(one, _mm512_mul_pd(h, e)), zero), one);
    __m512d const s = _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(_mm512_set1_pd(w.f.alphaShare), d), a), G);
    __m256i const sampleMask = _mm256_set1_epi32(static_cast<int>(std::numeric_limits<T>::max()));
    __m256i const alpha = _mm256_and_si256(
        _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_mul_pd(a, G), _mm512_set1_pd(w.f.strokeAlpha))), sampleMask);
    __m256i deposit[3];
    for (int k = 0; k < 3; ++k)
    {
        // Whole numbers, so clamping them is the clamp of the sample they make.
        __m512d const pushed = _mm512_min_pd(
            _mm512_max_pd(_mm512_roundscale_pd(
                              _mm512_sub_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(w.f.offset[k]), E),
                                                          _mm512_set1_pd(w.f.mean)),
                                            delta),
                              _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC),
                          zero),
            M);
        deposit[k] = _mm256_and_si256(_mm512_cvttpd_epi32(_mm512_mul_pd(pushed, s)), sampleMask);
    }
    // The over of all four samples of the eight pixels at once, one 16-bit lane each, pixel by
    // pixel: the alpha deposit repeated over a pixel's lanes, the colour deposits and the alpha
    // deposit in the samples' order.
    __m512i const repeatAlpha = _mm512_set_epi16(14, 14, 14, 14, 12, 12, 12, 12, 10, 10, 10, 10, 8, 8, 8, 8,
                                                 6, 6, 6, 6, 4, 4, 4, 4, 2, 2, 2, 2, 0, 0, 0, 0);
    __m512i const A = _mm512_permutexvar_epi16(repeatAlpha, _mm512_castsi256_si512(alpha));
    if constexpr (sizeof(T) == 1)
    {
        __m512i const D = _mm512_cvtepu8_epi16(_mm256_or_si256(
            _mm256_or_si256(deposit[0], _mm256_slli_epi32(deposit[1], 8)),
            _mm256_or_si256(_mm256_slli_epi32(deposit[2], 16), _mm256_slli_epi32(alpha, 24))));
        __m512i const q =
            _mm512_cvtepu8_epi16(whole ? _mm256_loadu_si256(reinterpret_cast<__m256i const*>(px))
                                       : _mm256_maskz_loadu_epi32(inside, px));
        // alpha q is below 2^16, and floor(n 32897 / 2^23) is the high half of the product shifted by 7.
        __m512i const quotient = _mm512_srli_epi16(
            _mm512_mulhi_epu16(_mm512_mullo_epi16(A, q), _mm512_set1_epi16(static_cast<short>(32897))), 7);
        __m512i const n = _mm512_sub_epi16(_mm512_add_epi16(D, q), quotient);
        _mm256_mask_storeu_epi32(px, m, _mm512_cvtepi16_epi8(n));
    }
    else
    {
        // Words 2i and 2i + 1 of the lower half are pixel i's first two deposits, of the upper half
        // its last two.
        __m512i const pairs = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm256_or_si256(deposit[0], _mm256_slli_epi32(deposit[1], 16))),
            _mm256_or_si256(deposit[2], _mm256_slli_epi32(alpha, 16)), 1);
        __m512i const inOrder = _mm512_set_epi16(31, 30, 15, 14, 29, 28, 13, 12, 27, 26, 11, 10, 25, 24, 9, 8,
                                                 23, 22, 7, 6, 21, 20, 5, 4, 19, 18, 3, 2, 17, 16, 1, 0);
        __m512i const D = _mm512_permutexvar_epi16(inOrder, pairs);
        __m512i const q = whole ? _mm512_loadu_si512(px) : _mm512_maskz_loadu_epi64(inside, px);
        // floor(alpha q / 2^15) modulo 2^16 from the product's two halves: all the sample keeps.
        __m512i const quotient = _mm512_or_si512(_mm512_slli_epi16(_mm512_mulhi_epu16(A, q), 1),
                                                 _mm512_srli_epi16(_mm512_mullo_epi16(A, q), 15));
        __m512i const n = _mm512_sub_epi16(_mm512_add_epi16(D, q), quotient);
        _mm512_mask_storeu_epi64(px, m, n);
    }
}

/// The four 64-bit words at origin + offsets[i] (offsets in samples), lane i from offsets[i]. On
/// the processors we measure, plain loads put together cost about half the gather of them.
BRUSHFOLD_TARGET_AVX2 inline __m256i LoadFourPairs(unsigned short const* origin, int32_t const* offsets)
{
    auto const pair = [origin, offsets](int i) BRUSHFOLD_TARGET_AVX2
    {
        __m128i const low = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(origin + offsets[i]));
        return _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<double const*>(origin + offsets[i + 1])));
    };
    return _mm256_inserti128_si256(_mm256_castsi128_si256(pair(0)), pair(2), 1);
}

/// The same for eight words.
BRUSHFOLD_TARGET_AVX512 inline __m512i LoadEightPairs(unsigned short const* origin, int32_t const* offsets)
{
    return _mm512_inserti64x4(_mm512_castsi256_si512(LoadFourPairs(origin, offsets)),
                              LoadFourPairs(origin, offsets + 4), 1);
}

/// Eight pixels of a span sampled: the lanes of the span, those of them whose texel alpha is not
/// zero, the texel alpha and grey and the paper under them.
struct EightSamples
{
    __m256i tail, pending, alpha, grey, paper;
};

/// Samples the eight pixels of the span from pixel b on, at texture position (u, v), the texture
/// as DepositWide samples it; du and dv are the lanes' offsets from it. Nothing but tail and
/// pending is worked out when no lane is pending.
template <class T>
BRUSHFOLD_TARGET_AVX2 __attribute__((always_inline)) inline void
SampleEight(WideSpan<T> const& w, int b, uint32_t u, uint32_t v, __m256i du, __m256i dv, EightSamples& s);

/// The deposit of a span sixteen pixels at a time: the texture sampled for all sixteen as the
/// fixed-point sampler does, then the pixels of non-zero alpha laid in two halves. Most rows of a
/// stroke far below its analysis size are a few pixels long: the last eight pixels or fewer are
/// sampled eight lanes wide, for half the work.
template <class T> BRUSHFOLD_TARGET_AVX512 void DepositWide(WideSpan<T> const& w)
{
    __m512i const lane = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m512i const du = _mm512_mullo_epi32(lane, _mm512_set1_epi32(static_cast<int32_t>(w.du)));
    __m512i const dv = _mm512_mullo_epi32(lane, _mm512_set1_epi32(static_cast<int32_t>(w.dv)));
    __m512i const low = _mm512_set1_epi32(0xFFFF);
    __m512i const one = _mm512_set1_epi32(65536);
    __m512i const zero = _mm512_setzero_si512();
    uint32_t u = w.u, v = w.v;
    int b = 0;
    // The last eight pixels or fewer, all of most rows far below the analysis size, are laid
    // after the loop: its sixteen-lane set-up is not entered for them.
    for (; w.count - b > 8; b += 16, u += 16u * w.du, v += 16u * w.dv)
    {
        int const n = std::min(16, w.count - b);
        __mmask16 const tail = static_cast<__mmask16>(n == 16 ? 0xFFFFu : (1u << n) - 1u);
        __m512i const X = _mm512_min_epi32(
            _mm512_max_epi32(_mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(u)), du),
                             _mm512_set1_epi32(w.f.xLo)),
            _mm512_set1_epi32(w.f.xHi));
        __m512i const Y = _mm512_min_epi32(
            _mm512_max_epi32(_mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(v)), dv),
                             _mm512_set1_epi32(w.f.yLo)),
            _mm512_set1_epi32(w.f.yHi));
        __m512i const ix = _mm512_srai_epi32(X, 16), iy = _mm512_srai_epi32(Y, 16);
        __m512i const fx = _mm512_and_si512(X, low), fy = _mm512_and_si512(Y, low);
        __m512i const one1 = _mm512_set1_epi32(1);
        // A texel and its right neighbour are one 64-bit word; in the last column, where the
        // neighbour is the texel itself, the word starts a texel earlier and both take its upper half.
        __mmask16 const lastColumn =
            _mm512_cmpge_epi32_mask(_mm512_add_epi32(ix, one1), _mm512_set1_epi32(w.f.x1));
        __m512i const stepY = _mm512_maskz_mov_epi32(
            _mm512_cmplt_epi32_mask(_mm512_add_epi32(iy, one1), _mm512_set1_epi32(w.f.y1)),
            _mm512_set1_epi32(w.f.rowStep));
        __m512i const texel =
            _mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(iy, _mm512_set1_epi32(w.f.y0)),
                                                _mm512_set1_epi32(w.f.rowStep)),
                             _mm512_mullo_epi32(_mm512_sub_epi32(ix, _mm512_set1_epi32(w.f.x0)),
                                                _mm512_set1_epi32(w.f.pixelStep)));
        __m512i const at = _mm512_mask_sub_epi32(texel, lastColumn, texel, _mm512_set1_epi32(w.f.pixelStep));
        __m512i const below = _mm512_add_epi32(at, stepY);
        __mmask8 const tailLow = static_cast<__mmask8>(tail & 0xFFu),
                       tailHigh = static_cast<__mmask8>(tail >> 8);
        // Every lane's texels lie inside the texture, the clamped ones past the span's end too:
        // their values are read but never laid.
        alignas(64) int32_t offsets[32];
        _mm512_store_si512(offsets, at);
        _mm512_store_si512(offsets + 16, below);
        __m512i const upper0 = LoadEightPairs(w.f.origin, offsets);
        __m512i const lower0 = LoadEightPairs(w.f.origin, offsets + 16);
        __m512i const upper1 = LoadEightPairs(w.f.origin, offsets + 8);
        __m512i const lower1 = LoadEightPairs(w.f.origin, offsets + 24);
        __m512i const even = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
        __m512i const odd = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
        __m512i const B = _mm512_permutex2var_epi32(upper0, odd, upper1);
        __m512i const A =
            _mm512_mask_mov_epi32(_mm512_permutex2var_epi32(upper0, even, upper1), lastColumn, B);
        __m512i const D = _mm512_permutex2var_epi32(lower0, odd, lower1);
        __m512i const C =
            _mm512_mask_mov_epi32(_mm512_permutex2var_epi32(lower0, even, lower1), lastColumn, D);
        // The four truncated weights in 32 bits: fx fy < 2^32, and (65536 - fx)(65536 - fy) / 65536
        // is 65536 - fx - fy + fx fy / 65536, whose floor needs only the floor of the last term.
        __m512i const wd = _mm512_srli_epi32(_mm512_mullo_epi32(fx, fy), 16);
        __m512i const wa = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(one, fx), fy), wd);
        __m512i const wb = _mm512_srli_epi32(_mm512_mullo_epi32(fx, _mm512_sub_epi32(one, fy)), 16);
        __m512i const wc = _mm512_srli_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(one, fx), fy), 16);
        __m512i const alpha = _mm512_srli_epi32(
            _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(wa, _mm512_srli_epi32(A, 16)),
                                              _mm512_mullo_epi32(wb, _mm512_srli_epi32(B, 16))),
                             _mm512_add_epi32(_mm512_mullo_epi32(wc, _mm512_srli_epi32(C, 16)),
                                              _mm512_mullo_epi32(wd, _mm512_srli_epi32(D, 16)))),
            16);
        __m512i paperValue = _mm512_set1_epi32(w.outside);
        if (w.paper)
        {
            __m512i const index = _mm512_add_epi32(_mm512_set1_epi32(b + w.paperOffset), lane);
            __mmask16 const on = tail & _mm512_cmpge_epi32_mask(index, zero) &
                                 _mm512_cmplt_epi32_mask(index, _mm512_set1_epi32(w.paperWidth));
            // Lanes off the paper are never read: the address stands for the lanes that are.
            void const* const from = reinterpret_cast<void const*>(
                reinterpret_cast<uintptr_t>(w.paper) +
                static_cast<uintptr_t>(static_cast<intptr_t>(b + w.paperOffset)) * sizeof(T));
            __m512i loaded;
            if constexpr (sizeof(T) == 1)
                loaded = _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(on, from));
            else
                loaded = _mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(on, from));
            paperValue = _mm512_mask_mov_epi32(paperValue, on, loaded);
        }
        __mmask16 pending = _mm512_mask_cmpneq_epi32_mask(tail, alpha, zero);
        if (!pending)
            continue;
        __m512i const grey = _mm512_srli_epi32(
            _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(wa, _mm512_and_si512(A, low)),
                                              _mm512_mullo_epi32(wb, _mm512_and_si512(B, low))),
                             _mm512_add_epi32(_mm512_mullo_epi32(wc, _mm512_and_si512(C, low)),
                                              _mm512_mullo_epi32(wd, _mm512_and_si512(D, low)))),
            16);

        __mmask8 const first = static_cast<__mmask8>(pending & 0xFFu),
                       second = static_cast<__mmask8>(pending >> 8);
        if (first)
            CompositeEight(w, w.px + static_cast<ptrdiff_t>(b) * 4, b + 8 <= w.room, tailLow, first,
                           _mm512_castsi512_si256(alpha), _mm512_castsi512_si256(grey),
                           _mm512_castsi512_si256(paperValue));
        if (second)
            CompositeEight(w, w.px + static_cast<ptrdiff_t>(b + 8) * 4, b + 16 <= w.room, tailHigh, second,
                           _mm512_extracti64x4_epi64(alpha, 1), _mm512_extracti64x4_epi64(grey, 1),
                           _mm512_extracti64x4_epi64(paperValue, 1));
    }
    if (b < w.count)
    {
        __m256i const lane8 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        __m256i const du8 = _mm256_mullo_epi32(lane8, _mm256_set1_epi32(static_cast<int32_t>(w.du)));
        __m256i const dv8 = _mm256_mullo_epi32(lane8, _mm256_set1_epi32(static_cast<int32_t>(w.dv)));
        auto const mask = [](__m256i lanes) BRUSHFOLD_TARGET_AVX512
        { return static_cast<__mmask8>(_mm256_movemask_ps(_mm256_castsi256_ps(lanes))); };
        EightSamples s;
        SampleEight(w, b, u, v, du8, dv8, s);
        if (__mmask8 const pending = mask(s.pending))
            CompositeEight(w, w.px + static_cast<ptrdiff_t>(b) * 4, b + 8 <= w.room, mask(s.tail), pending,
                           s.alpha, s.grey, s.paper);
    }
}

/// Four lanes of the over of CompositeEight in the same double operations, from 32-bit texel
/// alpha and grey and paper: the deposits of the colours and the alpha, as 32-bit integers.
template <class T>
BRUSHFOLD_TARGET_AVX2 inline void DepositFour(WideSpan<T> const& w, __m128i alpha16, __m128i grey16,
                                              __m128i paper, __m128i (&deposit)[4])
{
    __m256d const one = _mm256_set1_pd(1.0);
    __m256d const zero = _mm256_setzero_pd();
    __m256d const M = _mm256_set1_pd(SampleTraits<T>::kFull);
    __m256d const ad = _mm256_cvtepi32_pd(alpha16);
    __m256d const a = _mm256_mul_pd(ad, _mm256_set1_pd(1.0 / 32768.0));
    // Lanes of zero alpha divide 0 by 0; they are never laid.
    __m256d const d = _mm256_min_pd(_mm256_div_pd(_mm256_cvtepi32_pd(grey16), ad), one);
    __m256d const e = _mm256_set1_pd(w.f.e);
    __m256d const p = _mm256_div_pd(_mm256_cvtepi32_pd(paper), M);
    __m256d const h = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, p), _mm256_set1_pd(w.f.oneLessE)), p);
    __m256d const E = _mm256_add_pd(one, _mm256_mul_pd(e, h));
    __m256d const delta = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(0.05), E), M);
    __m256d const G = _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(one, _mm256_mul_pd(h, e)), zero), one);
    __m256d const s = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(w.f.alphaShare), d), a), G);
    __m128i const sampleMask = _mm_set1_epi32(static_cast<int>(std::numeric_limits<T>::max()));
    deposit[3] = _mm_and_si128(
        _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(a, G), _mm256_set1_pd(w.f.strokeAlpha))), sampleMask);
    for (int k = 0; k < 3; ++k)
    {
        __m256d const pushed = _mm256_min_pd(
            _mm256_max_pd(
                _mm256_round_pd(_mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(w.f.offset[k]), E),
                                                            _mm256_set1_pd(w.f.mean)),
                                              delta),
                                _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC),
                zero),
            M);
        deposit[k] = _mm_and_si128(_mm256_cvttpd_epi32(_mm256_mul_pd(pushed, s)), sampleMask);
    }
}

/// The over of eight 8-bit pixels whose lanes are set in m (all bits of a lane), read in the
/// lanes of `inside`, a superset of m: every sample at once in a 16-bit lane, as the sixteen-pixel
/// path lays them.
BRUSHFOLD_TARGET_AVX2 inline void LayEight(unsigned char* px, __m256i inside, __m256i m,
                                           __m256i const (&deposit)[4])
{
    __m256i const pixels = _mm256_maskload_epi32(reinterpret_cast<int const*>(px), inside);
    __m256i const packed = _mm256_or_si256(
        _mm256_or_si256(deposit[0], _mm256_slli_epi32(deposit[1], 8)),
        _mm256_or_si256(_mm256_slli_epi32(deposit[2], 16), _mm256_slli_epi32(deposit[3], 24)));
    // The alpha deposit, byte 0 of each pixel's word, in all four bytes of the word.
    __m256i const repeated =
        _mm256_shuffle_epi8(deposit[3], _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12,
                                                         0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
    __m256i n[2];
    for (int half = 0; half < 2; ++half)
    {
        auto const widen = [half](__m256i v) BRUSHFOLD_TARGET_AVX2
        { return _mm256_cvtepu8_epi16(half ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v)); };
        __m256i const q = widen(pixels);
        __m256i const quotient =
            _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(widen(repeated), q),
                                                 _mm256_set1_epi16(static_cast<short>(32897))),
                              7);
        n[half] = _mm256_and_si256(_mm256_sub_epi16(_mm256_add_epi16(widen(packed), q), quotient),
                                   _mm256_set1_epi16(0xFF));
    }
    // Packing works within 128-bit lanes: the middle quarters change places.
    __m256i const out = _mm256_permute4x64_epi64(_mm256_packus_epi16(n[0], n[1]), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(px), m, out);
}

/// The same for four 16-bit pixels, one in each 64-bit lane, their deposits in 32 bits.
BRUSHFOLD_TARGET_AVX2 inline void LayFour(unsigned short* px, __m256i inside, __m256i m,
                                          __m128i const (&deposit)[4])
{
    long long* const at = reinterpret_cast<long long*>(px);
    __m256i const q = _mm256_maskload_epi64(at, inside);
    __m128i const low = _mm_or_si128(deposit[0], _mm_slli_epi32(deposit[1], 16));
    __m128i const high = _mm_or_si128(deposit[2], _mm_slli_epi32(deposit[3], 16));
    __m256i const D = _mm256_set_m128i(_mm_unpackhi_epi32(low, high), _mm_unpacklo_epi32(low, high));
    __m128i const alpha = _mm_or_si128(deposit[3], _mm_slli_epi32(deposit[3], 16));
    __m256i const A = _mm256_set_m128i(_mm_unpackhi_epi32(alpha, alpha), _mm_unpacklo_epi32(alpha, alpha));
    __m256i const quotient = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epu16(A, q), 1),
                                             _mm256_srli_epi16(_mm256_mullo_epi16(A, q), 15));
    _mm256_maskstore_epi64(at, m, _mm256_sub_epi16(_mm256_add_epi16(D, q), quotient));
}

/// The low 32 bits of each of the eight 64-bit texel pairs in lo (lanes 0-3) and hi (lanes 4-7),
/// in lane order, and their high 32 bits.
BRUSHFOLD_TARGET_AVX2 inline void SplitPairs(__m256i lo, __m256i hi, __m256i& first, __m256i& second)
{
    __m256 const l = _mm256_castsi256_ps(lo), h = _mm256_castsi256_ps(hi);
    first = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0))),
                                     _MM_SHUFFLE(3, 1, 2, 0));
    second = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1))),
                                      _MM_SHUFFLE(3, 1, 2, 0));
}

template <class T>
BRUSHFOLD_TARGET_AVX2 __attribute__((always_inline)) inline void
SampleEight(WideSpan<T> const& w, int b, uint32_t u, uint32_t v, __m256i du, __m256i dv, EightSamples& s)
{
    __m256i const lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i const low = _mm256_set1_epi32(0xFFFF);
    __m256i const one = _mm256_set1_epi32(65536);
    __m256i const one1 = _mm256_set1_epi32(1);
    int const n = std::min(8, w.count - b);
    s.tail = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
    // Clamped, so every lane's texels lie inside the texture, past the span's end too.
    __m256i const X =
        _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(u)), du),
                                          _mm256_set1_epi32(w.f.xLo)),
                         _mm256_set1_epi32(w.f.xHi));
    __m256i const Y =
        _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(v)), dv),
                                          _mm256_set1_epi32(w.f.yLo)),
                         _mm256_set1_epi32(w.f.yHi));
    __m256i const ix = _mm256_srai_epi32(X, 16), iy = _mm256_srai_epi32(Y, 16);
    __m256i const fx = _mm256_and_si256(X, low), fy = _mm256_and_si256(Y, low);
    __m256i const lastColumn = _mm256_cmpgt_epi32(_mm256_add_epi32(ix, one1), _mm256_set1_epi32(w.f.x1 - 1));
    __m256i const stepY =
        _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(w.f.y1), _mm256_add_epi32(iy, one1)),
                         _mm256_set1_epi32(w.f.rowStep));
    __m256i const texel = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_sub_epi32(iy, _mm256_set1_epi32(w.f.y0)), _mm256_set1_epi32(w.f.rowStep)),
        _mm256_mullo_epi32(_mm256_sub_epi32(ix, _mm256_set1_epi32(w.f.x0)),
                           _mm256_set1_epi32(w.f.pixelStep)));
    __m256i const at =
        _mm256_sub_epi32(texel, _mm256_and_si256(lastColumn, _mm256_set1_epi32(w.f.pixelStep)));
    alignas(32) int32_t offsets[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), at);
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets + 8), _mm256_add_epi32(at, stepY));
    __m256i A, B, C, D;
    SplitPairs(LoadFourPairs(w.f.origin, offsets), LoadFourPairs(w.f.origin, offsets + 4), A, B);
    SplitPairs(LoadFourPairs(w.f.origin, offsets + 8), LoadFourPairs(w.f.origin, offsets + 12), C, D);
    A = _mm256_blendv_epi8(A, B, lastColumn);
    C = _mm256_blendv_epi8(C, D, lastColumn);
    __m256i const wd = _mm256_srli_epi32(_mm256_mullo_epi32(fx, fy), 16);
    __m256i const wa = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(one, fx), fy), wd);
    __m256i const wb = _mm256_srli_epi32(_mm256_mullo_epi32(fx, _mm256_sub_epi32(one, fy)), 16);
    __m256i const wc = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(one, fx), fy), 16);
    s.alpha = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(wa, _mm256_srli_epi32(A, 16)),
                                          _mm256_mullo_epi32(wb, _mm256_srli_epi32(B, 16))),
                         _mm256_add_epi32(_mm256_mullo_epi32(wc, _mm256_srli_epi32(C, 16)),
                                          _mm256_mullo_epi32(wd, _mm256_srli_epi32(D, 16)))),
        16);
    s.pending = _mm256_andnot_si256(_mm256_cmpeq_epi32(s.alpha, _mm256_setzero_si256()), s.tail);
    if (_mm256_testz_si256(s.pending, s.pending))
        return;
    s.grey = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(wa, _mm256_and_si256(A, low)),
                                          _mm256_mullo_epi32(wb, _mm256_and_si256(B, low))),
                         _mm256_add_epi32(_mm256_mullo_epi32(wc, _mm256_and_si256(C, low)),
                                          _mm256_mullo_epi32(wd, _mm256_and_si256(D, low)))),
        16);
    s.paper = _mm256_set1_epi32(w.outside);
    if (w.paper)
    {
        int const first = b + w.paperOffset;
        T const* const from = w.paper + first;
        if (first >= 0 && first + 8 <= w.paperWidth)
        {
            if constexpr (sizeof(T) == 1)
                s.paper = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(from)));
            else
                s.paper = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<__m128i const*>(from)));
        }
        else
        {
            alignas(32) int32_t values[8];
            for (int i = 0; i < 8; ++i)
                values[i] = i < n && first + i >= 0 && first + i < w.paperWidth ? from[i] : w.outside;
            s.paper = _mm256_load_si256(reinterpret_cast<__m256i const*>(values));
        }
    }
}

/// The deposit of a span eight pixels at a time, for processors without AVX-512: the texture
/// sampled as DepositWide samples it, the over in four-lane halves.
template <class T> BRUSHFOLD_TARGET_AVX2 void DepositAvx2(WideSpan<T> const& w)
{
    __m256i const lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i const du = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(w.du)));
    __m256i const dv = _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(w.dv)));
    uint32_t u = w.u, v = w.v;
    for (int b = 0; b < w.count; b += 8, u += 8u * w.du, v += 8u * w.dv)
    {
        EightSamples s;
        SampleEight(w, b, u, v, du, dv, s);
        if (_mm256_testz_si256(s.pending, s.pending))
            continue;
        __m128i lowHalf[4], highHalf[4];
        DepositFour(w, _mm256_castsi256_si128(s.alpha), _mm256_castsi256_si128(s.grey),
                    _mm256_castsi256_si128(s.paper), lowHalf);
        DepositFour(w, _mm256_extracti128_si256(s.alpha, 1), _mm256_extracti128_si256(s.grey, 1),
                    _mm256_extracti128_si256(s.paper, 1), highHalf);
        T* const px = w.px + static_cast<ptrdiff_t>(b) * 4;
        if constexpr (sizeof(T) == 1)
        {
            __m256i const deposit[4] = {
                _mm256_set_m128i(highHalf[0], lowHalf[0]), _mm256_set_m128i(highHalf[1], lowHalf[1]),
                _mm256_set_m128i(highHalf[2], lowHalf[2]), _mm256_set_m128i(highHalf[3], lowHalf[3])};
            LayEight(px, s.tail, s.pending, deposit);
        }
        else
        {
            LayFour(px, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(s.tail)),
                    _mm256_cvtepi32_epi64(_mm256_castsi256_si128(s.pending)), lowHalf);
            LayFour(px + 16, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(s.tail, 1)),
                    _mm256_cvtepi32_epi64(_mm256_extracti128_si256(s.pending, 1)), highHalf);
        }
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace

template <class T>
WatercolorOperation<T>::WatercolorOperation(Image<T>& target_, SingleChannelImage<T> const& paper_)
    : target(&target_), paper(&paper_)
{
    PixelOrganization const& o = target_.organization;
    if (!o.hasAlpha || o.colorChannels < 1 || target_.channels() > Pixel<T>::kMaxSamples)
        throw std::invalid_argument("WatercolorOperation: the target needs alpha and one to four colours");
}

template <class T> void WatercolorOperation<T>::SetColor(Pixel<T> const& source)
{
    PixelOrganization const& s = source.organization;
    if (s.colorChannels < 1 || s.colorChannels + 1 > Pixel<T>::kMaxSamples)
        throw std::invalid_argument("WatercolorOperation: a stroke colour has one to four colour channels");
    unsigned const full = SampleTraits<T>::kFull;
    Pixel<T>& c = this->color;
    c = Pixel<T>(
        PixelOrganization(s.space, s.colorChannels, true, true, s.hasAlpha ? s.alphaLast != 0 : true));
    int const to = c.ColorStart();
    int const from = s.ColorStart();
    for (int k = 0; k < s.colorChannels; ++k)
        c[to + k] = source[from + k];
    int const a = c.AlphaIndex();
    if (s.hasAlpha)
    {
        unsigned const alpha = source[s.AlphaIndex()];
        c[a] = static_cast<T>(alpha);
        if (s.straightAlpha == 0 && alpha > 0)
            for (int k = 0; k < s.colorChannels; ++k)
                c[to + k] = static_cast<T>(
                    std::min(full, (static_cast<unsigned>(c[to + k]) * full + alpha / 2) / alpha));
    }
    else
    {
        c[a] = static_cast<T>(full);
    }
    this->deposit = c;
    this->deposit.organization.straightAlpha = 0;
}

template <class T> void WatercolorOperation<T>::Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy)
{
    ApplySpan(uv, Vector2<fixdec>(fixdec::FromRaw(0), fixdec::FromRaw(0)), xy.x, xy.x + 1, xy.y);
}

template <class T> inline void WatercolorOperation<T>::KeepPaperTerms()
{
    Pixel<T> const& S = this->color;
    bool same = generation_ != 0 && termsColor_.organization == S.organization &&
                std::memcmp(&termsStrength_, &paperStrength, sizeof(double)) == 0;
    for (int k = 0; same && k < S.organization.totalChannels; ++k)
        same = termsColor_[k] == S[k];
    if (!same)
        StartGeneration();
}

template <class T> void WatercolorOperation<T>::StartGeneration()
{
    Pixel<T> const& S = this->color;
    termsColor_ = S;
    termsStrength_ = paperStrength;
    // The grey mean the saturation push works from, of the colour channels the layout has: three
    // of RGB, the one of grey. Worked out per colour, not per row: rows average a dozen pixels.
    int const cs = S.organization.ColorStart();
    int const pushed = std::min(3, static_cast<int>(S.organization.colorChannels));
    double sum = 0.0;
    for (int k = 0; k < pushed; ++k)
        sum += S[cs + k];
    mean_ = std::trunc(sum / pushed);
    for (int k = 0; k < pushed; ++k)
        offset_[k] = S[cs + k] - mean_;
    alphaShare_ = S[S.organization.AlphaIndex()] / static_cast<double>(SampleTraits<T>::kFull);
    if (++generation_ == 0)
    {
        for (PaperTerms& terms : paperTerms_)
            terms.generation = 0;
        generation_ = 1;
        wide_.made = false;
    }
}

template <class T> bool WatercolorOperation<T>::ReadyForRows()
{
    Image<unsigned short> const* const texture = this->texture.get();
    // Before the first colour (which always has alpha) there is nothing to lay; a texture
    // without alpha covers nothing.
    if (!texture || texture->bounds().IsEmpty() || !this->color.organization.hasAlpha ||
        !this->texel.organization.hasAlpha)
        return false;
    KeepPaperTerms();
    PlanRows();
    return true;
}

template <class T> void WatercolorOperation<T>::BeginStroke()
{
    rows_ = ReadyForRows() ? Rows::Laid : Rows::PassedOver;
}

template <class T> void WatercolorOperation<T>::EndStroke()
{
    rows_ = Rows::Asked;
}

template <class T>
void WatercolorOperation<T>::ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y)
{
    if (rows_ == Rows::PassedOver)
        return;
    LayRow(uv, step, x0, x1, y);
}

template <class T> void WatercolorOperation<T>::ApplySpans(RasterSpan const* spans, int count)
{
    if (rows_ == Rows::PassedOver)
        return;
    for (RasterSpan const* s = spans; s != spans + count; ++s)
        LayRow(s->Uv(), s->Step(), s->x0, s->x1, s->y);
}

template <class T>
inline void WatercolorOperation<T>::LayRow(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1,
                                           int y)
{
    IntRect const tb = target->bounds();
    int const from = std::max(x0, tb.x0);
    int const to = std::min(x1, tb.x1);
    if (y < tb.y0 || y >= tb.y1 || from >= to)
        return;
    if (rows_ == Rows::Asked && !ReadyForRows())
        return;
    T* const first = target->PixelAddress(from, y);
    {
        // Strokes are drawn row after row over a wash far larger than the caches: the rows
        // below are asked for now, so that they are there when the stroke reaches them.
        int const ahead = y + 4;
        if (ahead < tb.y1)
        {
            // Every line of the row: a 16-bit span of twenty pixels covers three or four.
            char const* line = reinterpret_cast<char const*>(first + 4 * target->rowStep);
            char const* const last = line + static_cast<ptrdiff_t>(to - 1 - from) * target->pixelStep *
                                                static_cast<ptrdiff_t>(sizeof(T));
            for (; line < last; line += 64)
                __builtin_prefetch(line, 1);
            __builtin_prefetch(last, 1);
        }
        IntRect const pb = paper->bounds();
        if (ahead >= pb.y0 && ahead < pb.y1 && from < pb.x1 && to > pb.x0)
        {
            __builtin_prefetch(paper->PixelAddress(std::max(from, pb.x0), ahead));
            __builtin_prefetch(paper->PixelAddress(std::min(to, pb.x1) - 1, ahead));
        }
    }
    uint32_t const du = static_cast<uint32_t>(step.x.v), dv = static_cast<uint32_t>(step.y.v);
    uint32_t const skipped = static_cast<uint32_t>(from - x0);
    uint32_t u = static_cast<uint32_t>(uv.x.v) + du * skipped;
    uint32_t v = static_cast<uint32_t>(uv.y.v) + dv * skipped;
    if (wide_.level != 0 && target->pixelStep == 4 && paper->pixelStep == 1)
        ApplySpanWide(u, v, du, dv, first, from, to, y);
    else
        ApplySpanScalar(u, v, du, dv, first, from, to, y);
}

template <class T>
void WatercolorOperation<T>::ApplySpanScalar(uint32_t u, uint32_t v, uint32_t du, uint32_t dv, T* first,
                                             int from, int to, int y)
{
    Image<unsigned short> const* const texture = this->texture.get();
    Pixel<T> const& S = this->color;
    PixelOrganization const& so = S.organization;
    PixelOrganization const& textureOrg = this->texel.organization;
    bool const common = wide_.common;
    PixelOrganization const& targetOrg = target->organization;

    // Everything below is the per-pixel deposit with its per-stroke parts taken out of the
    // loop and its per-paper parts remembered; each double expression keeps its operands and
    // their order, so the bytes are those of the pixel-by-pixel form.
    double const M = SampleTraits<T>::kFull;
    int const cs = so.ColorStart();
    int const wa = so.AlphaIndex();
    int const colors = so.colorChannels;
    // The saturation push works on the colour channels the layout has: three of RGB, the one of
    // grey.
    int const pushed = std::min(3, colors);
    double const mean = mean_;
    double const e = paperStrength;
    double const strokeAlpha = S[wa];
    double const alphaShare = alphaShare_;

    int const targetColors = std::min(targetOrg.colorChannels, colors);
    int const targetStart = targetOrg.ColorStart();
    int const targetAlpha = targetOrg.AlphaIndex();
    int const textureAlpha = textureOrg.AlphaIndex();
    int const textureGrey = textureOrg.ColorStart();

    IntRect const pb = paper->bounds();
    bool const paperRow = y >= pb.y0 && y < pb.y1;
    T const outside = paper->outsideValue;

    JzInterpolate::fixedpoint::ClampedView<unsigned short> const view(*texture);
    T* px = first;
    ptrdiff_t const pixelStep = target->pixelStep;
    uint32_t const generation = generation_;
    // The paper's row in plain values: the target's 8-bit stores may alias any object, so fields
    // read through the paper would be loaded again at every pixel.
    T const* const paperLine = paperRow ? paper->PixelAddress(pb.x0, y) : nullptr;
    ptrdiff_t const paperStep = paper->pixelStep;
    int const paperX0 = pb.x0, paperX1 = pb.x1;

    double W[Pixel<T>::kMaxSamples];
    for (int k = pushed; k < colors; ++k)
        W[k] = S[cs + k];
    // The common layout (three colours, alpha last, in the target and the stroke; the texture grey
    // then alpha) with its channel positions fixed, any other with them read at run time.
    auto walk = [&](auto fixed)
    {
        constexpr bool kFixed = decltype(fixed)::value;
        int const P = kFixed ? 3 : pushed;
        int const C = kFixed ? 3 : targetColors;
        int const start = kFixed ? 0 : targetStart;
        int const alphaAt = kFixed ? 3 : targetAlpha;
        int const texAlpha = kFixed ? 1 : textureAlpha;
        int const texGrey = kFixed ? 0 : textureGrey;
        for (int x = from; x < to; ++x, u += du, v += dv, px += pixelStep)
        {
            JzInterpolate::fixedpoint::Cell<unsigned short> const cell =
                view.Locate(static_cast<int32_t>(u), static_cast<int32_t>(v));
            unsigned short const texelAlpha = cell.Channel(texAlpha);
            if (texelAlpha == 0)
                continue;
            double const a = texelAlpha / 32768.0;
            // (g / 32768) / (alpha / 32768) with both scalings exact: the quotient of the two
            // samples, rounded once, as g / alpha is.
            double const d = std::min(1.0, static_cast<double>(cell.Channel(texGrey)) / texelAlpha);

            T const paperValue = paperLine && x >= paperX0 && x < paperX1
                                     ? paperLine[static_cast<ptrdiff_t>(x - paperX0) * paperStep]
                                     : outside;
            PaperTerms& terms = paperTerms_[paperValue & 255u];
            if (terms.generation != generation || terms.paper != paperValue)
            {
                double const p = static_cast<double>(paperValue) / M;
                double const h = (1.0 - p) * (1.0 - e) + p;
                double const E = 1.0 + e * h;
                double const delta = 0.05 * E * M;
                for (int k = 0; k < P; ++k)
                {
                    double const pushedValue = std::trunc((S[cs + k] - mean) * E + mean - delta);
                    // Kept as a sample, as the deposit pixel held it.
                    terms.pushed[k] = static_cast<T>(std::clamp(pushedValue, 0.0, M));
                }
                terms.opacity = std::clamp(1.0 - h * e, 0.0, 1.0);
                terms.generation = generation;
                terms.paper = paperValue;
            }
            double const G = terms.opacity;
            double const s = alphaShare * d * a * G;
            // Both products are at least 0 and at most full scale, where truncating to an integer
            // is std::trunc.
            T const alpha = static_cast<T>(static_cast<int32_t>(a * G * strokeAlpha));

            // Premultiplied over, channel by channel where each layout puts it. The products are
            // whole numbers below 2^32 and floor(alpha q / M) is their integer quotient.
            auto over = [&](T w, T& q) {
                q = static_cast<T>(static_cast<long>(w) + q -
                                   static_cast<long>(QuotientByFull<T>(uint32_t{alpha} * q)));
            };
            for (int k = 0; k < C; ++k)
                over(static_cast<T>(static_cast<int32_t>((k < P ? terms.pushed[k] : W[k]) * s)),
                     px[start + k]);
            over(alpha, px[alphaAt]);
        }
    };
    if (common)
        walk(std::true_type());
    else
        walk(std::false_type());
}

template <class T> inline typename WatercolorOperation<T>::WidePlan const& WatercolorOperation<T>::PlanRows()
{
    Image<unsigned short> const* const texture = this->texture.get();
    if (!wide_.made || wide_.texture.get() != texture || wide_.texels != texture->data() ||
        wide_.textureBounds != texture->bounds() || wide_.target != target || wide_.paper != paper ||
        wide_.colorLayout != this->color.organization || wide_.texelLayout != this->texel.organization ||
        wide_.targetLayout != target->organization || wide_.asked != ActiveSimdLevel())
        MakeWidePlan();
    else if (wide_.generation != generation_)
        SetWideColorTerms();
    return wide_;
}

template <class T> void WatercolorOperation<T>::MakeWidePlan()
{
    Image<unsigned short> const& texture = *this->texture;
    PixelOrganization const& so = this->color.organization;
    PixelOrganization const& targetOrg = target->organization;
    PixelOrganization const& textureOrg = this->texel.organization;
    WidePlan& plan = wide_;
    plan.made = true;
    plan.texture = this->texture;
    plan.texels = texture.data();
    plan.textureBounds = texture.bounds();
    plan.target = target;
    plan.paper = paper;
    plan.common = so.colorChannels == 3 && so.AlphaIndex() == 3 && targetOrg.colorChannels >= 3 &&
                  targetOrg.ColorStart() == 0 && targetOrg.AlphaIndex() == 3 &&
                  textureOrg.AlphaIndex() == 1 && textureOrg.ColorStart() == 0;
    plan.colorLayout = so;
    plan.texelLayout = textureOrg;
    plan.targetLayout = targetOrg;
    plan.level = 0;
    SimdLevel const level = ActiveSimdLevel();
    plan.asked = level;
    // Set before any return: a plan of the scalar deposit has no colour terms to follow.
    plan.generation = generation_;
    IntRect const b = texture.bounds();
    // Texels are read in pairs of two 16-bit samples each, at offsets formed in 32 bits.
    if (!plan.common || level == SimdLevel::Baseline || texture.pixelStep != 2 || texture.rowStep <= 0 ||
        b.Width() < 2 ||
        static_cast<int64_t>(b.Height()) * texture.rowStep +
                static_cast<int64_t>(b.Width()) * texture.pixelStep >
            (int64_t{1} << 30))
        return;
    plan.level = static_cast<int>(level);
    JzInterpolate::fixedpoint::Clamp const clamp(b);
    WatercolorWideTerms& t = plan.terms;
    t.origin = texture.data();
    t.x0 = b.x0;
    t.y0 = b.y0;
    t.x1 = b.x1;
    t.y1 = b.y1;
    t.pixelStep = static_cast<int32_t>(texture.pixelStep);
    t.rowStep = static_cast<int32_t>(texture.rowStep);
    t.xLo = clamp.xLo;
    t.xHi = clamp.xHi;
    t.yLo = clamp.yLo;
    t.yHi = clamp.yHi;
    SetWideColorTerms();
}

template <class T> void WatercolorOperation<T>::SetWideColorTerms()
{
    WidePlan& plan = wide_;
    plan.generation = generation_;
    if (plan.level == 0)
        return;
    WatercolorWideTerms& t = plan.terms;
    t.alphaShare = alphaShare_;
    t.strokeAlpha = static_cast<double>(this->color[3]);
    for (int k = 0; k < 3; ++k)
        t.offset[k] = offset_[k];
    t.mean = mean_;
    t.e = paperStrength;
    t.oneLessE = 1.0 - paperStrength;
}

template <class T>
inline void WatercolorOperation<T>::ApplySpanWide(uint32_t u, uint32_t v, uint32_t du, uint32_t dv, T* first,
                                                  int from, int to, int y)
{
    IntRect const pb = paper->bounds();
    bool const paperRow = y >= pb.y0 && y < pb.y1;
    WideSpan<T> const w{wide_.terms,
                        u,
                        v,
                        du,
                        dv,
                        first,
                        to - from,
                        target->bounds().x1 - from,
                        paperRow ? paper->PixelAddress(pb.x0, y) : nullptr,
                        from - pb.x0,
                        pb.Width(),
                        paper->outsideValue};
    if (wide_.level == static_cast<int>(SimdLevel::Avx512))
        DepositWide(w);
    else
        DepositAvx2(w);
}

template class WatercolorOperation<unsigned char>;
template class WatercolorOperation<unsigned short>;
