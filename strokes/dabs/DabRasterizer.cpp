#include "strokes/dabs/DabRasterizer.h"

#include "imaging/core/SimdLevel.h"
#include "strokes/raster/SpanLanes.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>
#include <stdexcept>

namespace
{

template <class T> struct Compose;

/// 8-bit premultiplied over: the old value loses floor(value x alpha / 255).
template <> struct Compose<unsigned char>
{
    static unsigned char Over(uint32_t deposit, uint32_t dst, uint32_t alpha)
    {
        return static_cast<unsigned char>(deposit + dst - (dst * alpha) / 255u);
    }
};

/// 16-bit: the same on the 32768 scale, by a shift.
template <> struct Compose<unsigned short>
{
    static unsigned short Over(uint32_t deposit, uint32_t dst, uint32_t alpha)
    {
        return static_cast<unsigned short>(deposit + dst - ((dst * alpha) >> 15));
    }
};

/// The bilinear texel of a shading, height, coverage texture at a 16.16 position relative to
/// the texture's origin. The right, lower and lower-right neighbours are read unclamped.
struct Texel
{
    uint32_t shading, height, coverage;
};

inline Texel Sample(unsigned short const* base, int pixelStep, int rowStep, Vector2<fixdec> const& uv)
{
    uint32_t const fu = static_cast<uint32_t>(uv.x.v) & 0xFFFFu;
    uint32_t const fv = static_cast<uint32_t>(uv.y.v) & 0xFFFFu;
    uint32_t const e = (fv * fu) >> 16;
    uint32_t const wUL = 65536u - fu - fv + e, wLL = fv - e, wUR = fu - e, wLR = e;
    unsigned short const* ul = base + static_cast<ptrdiff_t>(uv.y.v >> 16) * rowStep +
                               static_cast<ptrdiff_t>(uv.x.v >> 16) * pixelStep;
    unsigned short const* ur = ul + pixelStep;
    unsigned short const* ll = ul + rowStep;
    unsigned short const* lr = ll + pixelStep;
    Texel t;
    t.shading = (wUL * ul[0] + wLL * ll[0] + wUR * ur[0] + wLR * lr[0]) >> 16;
    t.height = (wUL * ul[1] + wLL * ll[1] + wUR * ur[1] + wLR * lr[1]) >> 16;
    t.coverage = (wUL * ul[2] + wLL * ll[2] + wUR * ur[2] + wLR * lr[2]) >> 16;
    return t;
}

using dab_detail::WideSpan;

/// The lanes of v picked by index (each 0 to 3).
BRUSHFOLD_TARGET_AVX2 inline __m128i Lanes(__m128i v, __m128i index)
{
    return _mm_castps_si128(_mm_permutevar_ps(_mm_castsi128_ps(v), index));
}

constexpr int kPrefetchAhead = 8;
constexpr int32_t kFadeMultiplier = 32897;
constexpr int kFadeShift = 23;

constexpr bool FadeIsExactBelow65536()
{
    for (uint32_t x = 0; x < 65536u; ++x)
        if ((x * static_cast<uint32_t>(kFadeMultiplier)) >> kFadeShift != x / 255u)
            return false;
    return true;
}
static_assert(FadeIsExactBelow65536(), "the multiply-shift must divide by 255 exactly below 65536");

/// Loads and stores of one target pixel's four samples as 32-bit lanes.
template <class T> struct WidePixel;

template <> struct WidePixel<unsigned char>
{
    BRUSHFOLD_TARGET_AVX2 static __m128i Load(unsigned char const* p)
    {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v));
    }
    BRUSHFOLD_TARGET_AVX2 static void Store(unsigned char* p, __m128i v)
    {
        int32_t const w = _mm_cvtsi128_si32(
            _mm_shuffle_epi8(v, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)));
        std::memcpy(p, &w, 4);
    }
    /// (dst x alpha) / 255. Below 65536 (every alpha of a texture whose coverage stays within
    /// 32768) by one 32-bit multiply-shift; else as the compiler's 32-bit division,
    /// x 0x80808081 >> 39.
    template <bool Small> BRUSHFOLD_TARGET_AVX2 static __m128i Fade(__m128i product)
    {
        if (Small)
            return _mm_srli_epi32(_mm_mullo_epi32(product, _mm_set1_epi32(kFadeMultiplier)), kFadeShift);
        __m128i const m = _mm_set1_epi32(static_cast<int32_t>(0x80808081u));
        __m128i const even = _mm_srli_epi64(_mm_mul_epu32(product, m), 39);
        __m128i const odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(product, 32), m), 39);
        return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    }
};

template <> struct WidePixel<unsigned short>
{
    BRUSHFOLD_TARGET_AVX2 static __m128i Load(unsigned short const* p)
    {
        return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(p)));
    }
    BRUSHFOLD_TARGET_AVX2 static void Store(unsigned short* p, __m128i v)
    {
        _mm_storel_epi64(
            reinterpret_cast<__m128i*>(p),
            _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1)));
    }
    template <bool> BRUSHFOLD_TARGET_AVX2 static __m128i Fade(__m128i product)
    {
        return _mm_srli_epi32(product, 15);
    }
};

/// The span printer of DabRasterizer::Print for four-channel targets, one pixel per step with
/// the texel's channels and the pixel's samples in vector lanes: every lane computes what the
/// scalar code computes for its channel, in the same 32-bit unsigned arithmetic (products and
/// sums wrap alike), so the bytes are the same.
template <class T, bool SmallFade, bool Ahead>
BRUSHFOLD_TARGET_AVX2 inline void PrintWideRun(WideSpan const& w, Vector2<fixdec> uv,
                                               Vector2<fixdec> const& step, T* pixel,
                                               unsigned short* heightPixel, int count)
{
    __m128i const color = _mm_loadu_si128(reinterpret_cast<__m128i const*>(w.color));
    __m128i const select = _mm_loadu_si128(reinterpret_cast<__m128i const*>(w.select));
    __m128i const alphaLane = _mm_set1_epi32(w.alphaIndex);
    // Texel pair lanes: s h c s' h' c' - -; the right texel's channels moved onto the left's.
    __m256i const rightOntoLeft = _mm256_setr_epi32(3, 4, 5, 7, 7, 7, 7, 7);
    __m256i const upperWeights = _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 1, 1);
    __m256i const lowerWeights = _mm256_setr_epi32(2, 2, 2, 3, 3, 3, 3, 3);
    __m128i const heightLanes = _mm_setr_epi32(1, 2, 2, 2);
    __m128i const coverageLane = _mm_set1_epi32(2);
    // Held in locals: the pixel stores could otherwise alias the span's fields for the compiler.
    unsigned short const* const base = w.base;
    unsigned short const* const end = w.end;
    ptrdiff_t const rowStep = w.rowStep;
    uint64_t const* const bits = w.bits;
    ptrdiff_t const words = w.words;
    int const heightStep = w.heightStep;
    int32_t const aheadX = step.x.v * kPrefetchAhead, aheadY = step.y.v * kPrefetchAhead;
    uintptr_t const baseAddress = reinterpret_cast<uintptr_t>(base);
    for (int i = 0; i < count; ++i, pixel += 4, heightPixel += heightStep)
    {
        int32_t const ux = uv.x.v, uy = uv.y.v;
        uv.x.v += step.x.v;
        uv.y.v += step.y.v;
        if (Ahead)
        {
            // The texel pair a few pixels on: a span steps through the texture across rows,
            // which the processor's own prefetch does not follow. A hint never faults, even
            // past the span's end.
            ptrdiff_t const ax = (ux + aheadX) >> 16, ay = (uy + aheadY) >> 16;
            uintptr_t const a = baseAddress + static_cast<uintptr_t>((ay * rowStep + ax * 3) * 2);
            _mm_prefetch(reinterpret_cast<char const*>(a), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<char const*>(a + static_cast<uintptr_t>(rowStep * 2)), _MM_HINT_T0);
        }
        int32_t const x = ux >> 16, y = uy >> 16;
        if (!((bits[y * words + (x >> 6)] >> (x & 63)) & 1u))
            continue;
        uint32_t const fu = static_cast<uint32_t>(ux) & 0xFFFFu;
        uint32_t const fv = static_cast<uint32_t>(uy) & 0xFFFFu;
        uint32_t const e = (fv * fu) >> 16;
        uint32_t const wUL = 65536u - fu - fv + e, wLL = fv - e, wUR = fu - e, wLR = e;
        unsigned short const* ul = base + static_cast<ptrdiff_t>(y) * rowStep + static_cast<ptrdiff_t>(x) * 3;
        unsigned short const* ll = ul + rowStep;
        __m128i texel;
        if (ll + 8 <= end)
        {
            __m256i const weights =
                _mm256_castsi128_si256(_mm_setr_epi32(static_cast<int32_t>(wUL), static_cast<int32_t>(wUR),
                                                      static_cast<int32_t>(wLL), static_cast<int32_t>(wLR)));
            __m256i const upper =
                _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<__m128i const*>(ul)));
            __m256i const lower =
                _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<__m128i const*>(ll)));
            __m256i const sum = _mm256_add_epi32(
                _mm256_mullo_epi32(upper, _mm256_permutevar8x32_epi32(weights, upperWeights)),
                _mm256_mullo_epi32(lower, _mm256_permutevar8x32_epi32(weights, lowerWeights)));
            __m256i const pair = _mm256_add_epi32(sum, _mm256_permutevar8x32_epi32(sum, rightOntoLeft));
            texel = _mm_srli_epi32(_mm256_castsi256_si128(pair), 16);
        }
        else
        {
            // The texture's last texel pair: read sample by sample, not past the end.
            Texel const t = Sample(base, 3, static_cast<int>(rowStep),
                                   Vector2<fixdec>(fixdec::FromRaw(ux), fixdec::FromRaw(uy)));
            texel = _mm_setr_epi32(static_cast<int32_t>(t.shading), static_cast<int32_t>(t.height),
                                   static_cast<int32_t>(t.coverage), 0);
        }
        __m128i const coverage = Lanes(texel, coverageLane);
        if (_mm_cvtsi128_si32(coverage) == 0)
            continue;
        // Deposit: shading x colour >> 15 per colour, coverage x colour alpha >> 15 for the
        // alpha, which is also the fade of every channel.
        __m128i const deposit = _mm_srli_epi32(_mm_mullo_epi32(Lanes(texel, select), color), 15);
        __m128i const alpha = Lanes(deposit, alphaLane);
        // Both pixels are read before either is written: the target and height images have
        // the same row length in bytes at 8 bits, so the height load would otherwise wait on
        // the target store whose address it matches in the low bits.
        __m128i const dst = WidePixel<T>::Load(pixel);
        uint32_t hv;
        std::memcpy(&hv, heightPixel, 4);
        WidePixel<T>::Store(
            pixel, _mm_sub_epi32(_mm_add_epi32(deposit, dst),
                                 WidePixel<T>::template Fade<SmallFade>(_mm_mullo_epi32(dst, alpha))));
        // Height pixel (height, coverage): texel height and coverage over them by the coverage.
        __m128i const old = _mm_cvtepu16_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(hv)));
        __m128i const fresh = Lanes(texel, heightLanes);
        __m128i const out =
            _mm_sub_epi32(_mm_add_epi32(fresh, old), _mm_srli_epi32(_mm_mullo_epi32(old, coverage), 15));
        uint32_t const packed = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(
            out, _mm_setr_epi8(0, 1, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1))));
        std::memcpy(heightPixel, &packed, 4);
    }
}

/// A span no longer than the prefetch distance has its texels asked for by its own first reads.
template <class T, bool SmallFade>
BRUSHFOLD_TARGET_AVX2 void PrintWide(WideSpan const& w, Vector2<fixdec> uv, Vector2<fixdec> const& step,
                                     T* pixel, unsigned short* heightPixel, int count)
{
    if (count > kPrefetchAhead)
        PrintWideRun<T, SmallFade, true>(w, uv, step, pixel, heightPixel, count);
    else
        PrintWideRun<T, SmallFade, false>(w, uv, step, pixel, heightPixel, count);
}

/// The low and the high 16 bits of each lane.
BRUSHFOLD_TARGET_AVX2 inline __m256i Low(__m256i v)
{
    return _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF));
}
BRUSHFOLD_TARGET_AVX2 inline __m256i High(__m256i v)
{
    return _mm256_srli_epi32(v, 16);
}

/// Eight target pixels' samples, one vector per channel, pixel i in lane i.
template <class T> struct EightPixels;

template <> struct EightPixels<unsigned char>
{
    BRUSHFOLD_TARGET_AVX2 static void Load(unsigned char const* p, __m256i (&c)[4])
    {
        Split(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(p)), c);
    }
    /// Only the pixels whose lanes are set, the others read as 0.
    BRUSHFOLD_TARGET_AVX2 static void LoadPart(unsigned char const* p, __m256i lanes, __m256i (&c)[4])
    {
        Split(_mm256_maskload_epi32(reinterpret_cast<int const*>(p), lanes), c);
    }
    BRUSHFOLD_TARGET_AVX2 static void Split(__m256i v, __m256i (&c)[4])
    {
        __m256i const byte = _mm256_set1_epi32(0xFF);
        c[0] = _mm256_and_si256(v, byte);
        c[1] = _mm256_and_si256(_mm256_srli_epi32(v, 8), byte);
        c[2] = _mm256_and_si256(_mm256_srli_epi32(v, 16), byte);
        c[3] = _mm256_srli_epi32(v, 24);
    }
    /// Each sample truncated to its 8 bits, as the scalar code's cast does; lanes outside keep
    /// the pixel as it was.
    BRUSHFOLD_TARGET_AVX2 static void Store(unsigned char* p, __m256i const (&c)[4], __m256i keep)
    {
        __m256i* const q = reinterpret_cast<__m256i*>(p);
        _mm256_storeu_si256(q, _mm256_blendv_epi8(Join(c), _mm256_loadu_si256(q), keep));
    }
    /// Writes only the pixels whose lanes are set.
    BRUSHFOLD_TARGET_AVX2 static void StorePart(unsigned char* p, __m256i const (&c)[4], __m256i lanes)
    {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(p), lanes, Join(c));
    }
    BRUSHFOLD_TARGET_AVX2 static __m256i Join(__m256i const (&c)[4])
    {
        __m256i const byte = _mm256_set1_epi32(0xFF);
        return _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(c[0], byte), _mm256_slli_epi32(_mm256_and_si256(c[1], byte), 8)),
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(c[2], byte), 16),
                            _mm256_slli_epi32(c[3], 24)));
    }
    /// As WidePixel's Fade, lane by lane.
    template <bool Small> BRUSHFOLD_TARGET_AVX2 static __m256i Fade(__m256i product)
    {
        if (Small)
            return _mm256_srli_epi32(_mm256_mullo_epi32(product, _mm256_set1_epi32(kFadeMultiplier)),
                                     kFadeShift);
        __m256i const m = _mm256_set1_epi32(static_cast<int32_t>(0x80808081u));
        __m256i const even = _mm256_srli_epi64(_mm256_mul_epu32(product, m), 39);
        __m256i const odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(product, 32), m), 39);
        return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
    }
};

template <> struct EightPixels<unsigned short>
{
    BRUSHFOLD_TARGET_AVX2 static void Load(unsigned short const* p, __m256i (&c)[4])
    {
        Split(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(p)),
              _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + 16)), c);
    }
    BRUSHFOLD_TARGET_AVX2 static void LoadPart(unsigned short const* p, __m256i lanes, __m256i (&c)[4])
    {
        auto const* q = reinterpret_cast<long long const*>(p);
        Split(_mm256_maskload_epi64(q, PixelsOf(lanes, 0)), _mm256_maskload_epi64(q + 4, PixelsOf(lanes, 1)),
              c);
    }
    /// Pixels 0-3 and 4-7: their first and second sample pairs parted into pixel order.
    BRUSHFOLD_TARGET_AVX2 static void Split(__m256i pixels0to3, __m256i pixels4to7, __m256i (&c)[4])
    {
        __m256 const a = _mm256_castsi256_ps(pixels0to3);
        __m256 const b = _mm256_castsi256_ps(pixels4to7);
        __m256i const first = _mm256_permute4x64_epi64(
            _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), _MM_SHUFFLE(3, 1, 2, 0));
        __m256i const second = _mm256_permute4x64_epi64(
            _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), _MM_SHUFFLE(3, 1, 2, 0));
        c[0] = Low(first);
        c[1] = High(first);
        c[2] = Low(second);
        c[3] = High(second);
    }
    BRUSHFOLD_TARGET_AVX2 static void Store(unsigned short* p, __m256i const (&c)[4], __m256i keep)
    {
        __m256i lo, hi;
        Join(c, lo, hi);
        __m256i* const q = reinterpret_cast<__m256i*>(p);
        _mm256_storeu_si256(q, _mm256_blendv_epi8(lo, _mm256_loadu_si256(q), PixelsOf(keep, 0)));
        _mm256_storeu_si256(q + 1, _mm256_blendv_epi8(hi, _mm256_loadu_si256(q + 1), PixelsOf(keep, 1)));
    }
    BRUSHFOLD_TARGET_AVX2 static void StorePart(unsigned short* p, __m256i const (&c)[4], __m256i lanes)
    {
        __m256i lo, hi;
        Join(c, lo, hi);
        auto* const q = reinterpret_cast<long long*>(p);
        _mm256_maskstore_epi64(q, PixelsOf(lanes, 0), lo);
        _mm256_maskstore_epi64(q + 4, PixelsOf(lanes, 1), hi);
    }
    /// The eight pixels as stored: pixels 0-3, each sample truncated to its 16 bits, and 4-7.
    BRUSHFOLD_TARGET_AVX2 static void Join(__m256i const (&c)[4], __m256i& pixels0to3, __m256i& pixels4to7)
    {
        __m256i const first = _mm256_or_si256(Low(c[0]), _mm256_slli_epi32(c[1], 16));
        __m256i const second = _mm256_or_si256(Low(c[2]), _mm256_slli_epi32(c[3], 16));
        // Per 128-bit half the low interleave holds pixels 0-1 and 4-5, the high one 2-3 and 6-7.
        __m256i const lo = _mm256_unpacklo_epi32(first, second);
        __m256i const hi = _mm256_unpackhi_epi32(first, second);
        pixels0to3 = _mm256_permute2x128_si256(lo, hi, 0x20);
        pixels4to7 = _mm256_permute2x128_si256(lo, hi, 0x31);
    }
    /// A lane mask of pixels 0-3 (half 0) or 4-7 (half 1) widened to their 64-bit pixels.
    BRUSHFOLD_TARGET_AVX2 static __m256i PixelsOf(__m256i lanes, int half)
    {
        return _mm256_cvtepi32_epi64(half == 0 ? _mm256_castsi256_si128(lanes)
                                               : _mm256_extracti128_si256(lanes, 1));
    }
    template <bool> BRUSHFOLD_TARGET_AVX2 static __m256i Fade(__m256i product)
    {
        return _mm256_srli_epi32(product, 15);
    }
};

/// The bilinear blend of one texel channel from its four corners' samples.
BRUSHFOLD_TARGET_AVX2 inline __m256i Blend(__m256i ul, __m256i ur, __m256i ll, __m256i lr, __m256i wUL,
                                           __m256i wUR, __m256i wLL, __m256i wLR)
{
    __m256i const upper = _mm256_add_epi32(_mm256_mullo_epi32(wUL, ul), _mm256_mullo_epi32(wUR, ur));
    __m256i const lower = _mm256_add_epi32(_mm256_mullo_epi32(wLL, ll), _mm256_mullo_epi32(wLR, lr));
    return _mm256_srli_epi32(_mm256_add_epi32(upper, lower), 16);
}

/// Where a span's position has got to after n pixels: the scalar walk's sums, wrapping alike.
inline Vector2<fixdec> Advanced(Vector2<fixdec> const& uv, Vector2<fixdec> const& step, uint32_t n)
{
    return Vector2<fixdec>(fixdec::FromRaw(static_cast<int32_t>(static_cast<uint32_t>(uv.x.v) +
                                                                n * static_cast<uint32_t>(step.x.v))),
                           fixdec::FromRaw(static_cast<int32_t>(static_cast<uint32_t>(uv.y.v) +
                                                                n * static_cast<uint32_t>(step.y.v))));
}

/// The largest texture, in samples, the eight-pixel printer serves: every offset into it (and
/// into its coverage cells) and the next row's stay far inside 32-bit lanes.
constexpr ptrdiff_t kMaxEightOffset = ptrdiff_t(1) << 29;

/// The shortest span the eight-pixel printer takes, as one partial group.
constexpr int kShortestEightSpan = 4;

/// The longest span printed without its coverage cells read first: for one or two groups the
/// gathers and the trimming cost more than the groups' own test of their coverage, which finds
/// the same empty pixels.
constexpr int kLongestUnsiftedSpan = 16;

/// What a span's eight-pixel groups share.
struct GroupConstants
{
    __m256i color[4];
    __m256i rowStep;
    /// The last offset whose 16-byte read stays inside the texture, less one.
    __m256i last;
};

/// One group of PrintEight: its first `valid` lanes (all eight unless Partial) are pixels of the
/// span, and only they are printed. Masked, only they are read or written; else all eight pixels
/// are read and those not printed are written back as they were (a masked store costs several
/// times a whole one). False, printing nothing, when a texel read would pass the texture's end:
/// the caller prints these pixels one by one.
template <class T, bool SmallFade, int AlphaIndex, bool Partial, bool Masked>
BRUSHFOLD_TARGET_AVX2 inline bool PrintGroup(WideSpan const& w, GroupConstants const& k,
                                             SpanLanes8 const& lanes, T* pixel, unsigned short* heightPixel,
                                             int valid)
{
    __m256i const fraction = _mm256_set1_epi32(0xFFFF);
    __m256i const ones = _mm256_set1_epi32(-1);
    __m256i const inSpan =
        Partial ? _mm256_cmpgt_epi32(_mm256_set1_epi32(valid), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))
                : ones;
    __m256i const x = _mm256_srai_epi32(lanes.u, 16), y = _mm256_srai_epi32(lanes.v, 16);
    __m256i const upper =
        _mm256_add_epi32(_mm256_mullo_epi32(y, k.rowStep), _mm256_mullo_epi32(x, _mm256_set1_epi32(3)));
    __m256i const lower = _mm256_add_epi32(upper, k.rowStep);
    if (!_mm256_testz_si256(_mm256_cmpgt_epi32(_mm256_add_epi32(lower, _mm256_set1_epi32(8)), k.last),
                            inSpan))
        return false;
    unsigned short const* texel[8];
    TexelAddresses8(w.base, upper, Partial ? valid : 8, texel);
    __m256i up[6], low[6];
    LoadTexelPairs8(texel, 0, up);
    LoadTexelPairs8(texel, w.rowStep, low);
    __m256i const fu = _mm256_and_si256(lanes.u, fraction), fv = _mm256_and_si256(lanes.v, fraction);
    __m256i const e = _mm256_srli_epi32(_mm256_mullo_epi32(fv, fu), 16);
    __m256i const wUL =
        _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_set1_epi32(65536), fu), fv), e);
    __m256i const wLL = _mm256_sub_epi32(fv, e), wUR = _mm256_sub_epi32(fu, e);
    __m256i const coverage = Blend(up[2], up[5], low[2], low[5], wUL, wUR, wLL, e);
    __m256i const paint = _mm256_andnot_si256(_mm256_cmpeq_epi32(coverage, _mm256_setzero_si256()), inSpan);
    if (_mm256_testz_si256(paint, paint))
        return true;
    __m256i const shading = Blend(up[0], up[3], low[0], low[3], wUL, wUR, wLL, e);
    __m256i const texHeight = Blend(up[1], up[4], low[1], low[4], wUL, wUR, wLL, e);
    __m256i const alpha = _mm256_srli_epi32(_mm256_mullo_epi32(coverage, k.color[AlphaIndex]), 15);
    __m256i dst[4];
    int* const heights = reinterpret_cast<int*>(heightPixel);
    __m256i oldHeights;
    if (Masked)
    {
        EightPixels<T>::LoadPart(pixel, inSpan, dst);
        oldHeights = _mm256_maskload_epi32(heights, inSpan);
    }
    else
    {
        EightPixels<T>::Load(pixel, dst);
        oldHeights = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(heights));
    }
    __m256i out[4];
    for (int c = 0; c < 4; ++c)
    {
        __m256i const deposit =
            c == AlphaIndex ? alpha : _mm256_srli_epi32(_mm256_mullo_epi32(shading, k.color[c]), 15);
        out[c] =
            _mm256_sub_epi32(_mm256_add_epi32(deposit, dst[c]),
                             EightPixels<T>::template Fade<SmallFade>(_mm256_mullo_epi32(dst[c], alpha)));
    }
    // Height pixels (height, coverage): texel height and coverage over them by the coverage.
    __m256i const oldHeight = _mm256_and_si256(oldHeights, fraction), oldCoverage = High(oldHeights);
    __m256i const height = _mm256_sub_epi32(_mm256_add_epi32(texHeight, oldHeight),
                                            _mm256_srli_epi32(_mm256_mullo_epi32(oldHeight, coverage), 15));
    __m256i const cover = _mm256_sub_epi32(_mm256_add_epi32(oldCoverage, coverage),
                                           _mm256_srli_epi32(_mm256_mullo_epi32(oldCoverage, coverage), 15));
    __m256i const packed = _mm256_or_si256(_mm256_and_si256(height, fraction), _mm256_slli_epi32(cover, 16));
    if (Masked)
    {
        EightPixels<T>::StorePart(pixel, out, paint);
        _mm256_maskstore_epi32(heights, paint, packed);
    }
    else
    {
        __m256i const keep = _mm256_xor_si256(paint, ones);
        EightPixels<T>::Store(pixel, out, keep);
        __m256i* const h = reinterpret_cast<__m256i*>(heights);
        _mm256_storeu_si256(h, _mm256_blendv_epi8(packed, oldHeights, keep));
    }
    return true;
}

/// PrintWide eight pixels at a time, a pixel per 32-bit lane: every lane computes the 32-bit
/// unsigned arithmetic the scalar code computes for its pixel (integer sums in any order give
/// the same bits), and its coverage decides whether the pixel is written. The pixels of a span
/// are distinct, so a group reads its eight pixels, composites the lanes with coverage and
/// writes the others back as they were. cells has a bit per pixel (at most 64), clear where the
/// coverage is surely 0: a group without any is skipped. The height image must have two
/// samples per pixel. room pixels after the count (and their height pixels) may be read and
/// written back unchanged.
template <class T, bool SmallFade, int AlphaIndex>
BRUSHFOLD_TARGET_AVX2 void PrintEight(WideSpan const& w, Vector2<fixdec> uv, Vector2<fixdec> const& step,
                                      T* pixel, unsigned short* heightPixel, int count, int room,
                                      uint64_t cells)
{
    SpanLanes8 lanes = SpanLanes8::Start(static_cast<uint32_t>(uv.x.v), static_cast<uint32_t>(uv.y.v),
                                         static_cast<uint32_t>(step.x.v), static_cast<uint32_t>(step.y.v));
    GroupConstants k;
    for (int c = 0; c < 4; ++c)
        k.color[c] = _mm256_set1_epi32(w.color[c]);
    k.rowStep = _mm256_set1_epi32(static_cast<int32_t>(w.rowStep));
    k.last = _mm256_set1_epi32(static_cast<int32_t>(w.end - w.base));
    for (int done = 0; done < count; done += 8, lanes.Advance(), pixel += 32, heightPixel += 16)
    {
        if (((cells >> done) & 0xFFu) == 0)
            continue;
        int const valid = std::min(8, count - done);
        bool const printed =
            valid == 8
                ? PrintGroup<T, SmallFade, AlphaIndex, false, false>(w, k, lanes, pixel, heightPixel, 8)
            : count + room - done >= 8
                ? PrintGroup<T, SmallFade, AlphaIndex, true, false>(w, k, lanes, pixel, heightPixel, valid)
                : PrintGroup<T, SmallFade, AlphaIndex, true, true>(w, k, lanes, pixel, heightPixel, valid);
        if (!printed)
            PrintWide<T, SmallFade>(w, Advanced(uv, step, static_cast<uint32_t>(done)), step, pixel,
                                    heightPixel, valid);
    }
}

/// Lanes where v lies outside [low, high].
BRUSHFOLD_TARGET_AVX2 inline __m256i Outside(__m256i v, int32_t low, int32_t high)
{
    return _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(low), v),
                           _mm256_cmpgt_epi32(v, _mm256_set1_epi32(high)));
}

/// Which of the pixels at lanes (the first `valid` of them, at most 8) lie inside the hull of the
/// set cells, a bit per pixel: every pixel whose cell is set, and some more, found without a read.
BRUSHFOLD_TARGET_AVX2 inline uint64_t InsideHull(WideSpan const& w, SpanLanes8 const& lanes, int valid)
{
    __m256i const x = _mm256_srai_epi32(lanes.u, 16), y = _mm256_srai_epi32(lanes.v, 16);
    __m256i const inSpan =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(valid), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    __m256i const sum = _mm256_add_epi32(x, y), difference = _mm256_sub_epi32(x, y);
    __m256i const out = _mm256_or_si256(
        _mm256_or_si256(Outside(x, w.hull[0], w.hull[1]), Outside(y, w.hull[2], w.hull[3])),
        _mm256_or_si256(Outside(sum, w.hull[4], w.hull[5]), Outside(difference, w.hull[6], w.hull[7])));
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(out, inSpan))));
}

/// A span through the eight-pixel printer, 64 pixels at a time: their places against the hull of
/// the set cells are found first, and the groups from the first pixel inside it to the last skip
/// where none is inside (the one-pixel printer skips such pixels too, their cells being clear).
/// The hull costs a few comparisons per group where the cells themselves took a gather, slow on
/// some processors, and a round brush's hull is little larger than its cells. Short spans go to
/// the groups as they are.
/// room: as PrintEight's, after the span.
template <class T, bool SmallFade>
BRUSHFOLD_TARGET_AVX2 __attribute__((noinline)) void
PrintSpanEight(WideSpan const& w, Vector2<fixdec> uv, Vector2<fixdec> const& step, T* pixel,
               unsigned short* heightPixel, int count, int room)
{
    for (int chunk = 0; chunk < count; chunk += 64)
    {
        int const n = std::min(64, count - chunk);
        Vector2<fixdec> const at = Advanced(uv, step, static_cast<uint32_t>(chunk));
        SpanLanes8 lanes =
            SpanLanes8::Start(static_cast<uint32_t>(at.x.v), static_cast<uint32_t>(at.y.v),
                              static_cast<uint32_t>(step.x.v), static_cast<uint32_t>(step.y.v));
        uint64_t cells = 0;
        if (count <= kLongestUnsiftedSpan)
            cells = ~uint64_t(0) >> (64 - n);
        else
            for (int g = 0; g < n; g += 8, lanes.Advance())
                cells |= InsideHull(w, lanes, std::min(8, n - g)) << g;
        if (cells == 0)
            continue;
        int const first = __builtin_ctzll(cells);
        int const end = 64 - __builtin_clzll(cells);
        Vector2<fixdec> const from = Advanced(at, step, static_cast<uint32_t>(first));
        T* const p = pixel + 4 * (chunk + first);
        unsigned short* const h = heightPixel + 2 * (chunk + first);
        uint64_t const set = cells >> first;
        // Past the printed groups lie the rest of the span and the room after it.
        int const after = count - chunk - end + room;
        switch (w.alphaIndex)
        {
        case 0:
            PrintEight<T, SmallFade, 0>(w, from, step, p, h, end - first, after, set);
            break;
        case 1:
            PrintEight<T, SmallFade, 1>(w, from, step, p, h, end - first, after, set);
            break;
        case 2:
            PrintEight<T, SmallFade, 2>(w, from, step, p, h, end - first, after, set);
            break;
        default:
            PrintEight<T, SmallFade, 3>(w, from, step, p, h, end - first, after, set);
            break;
        }
    }
}

/// A span through the eight-pixel printer or the one-pixel one. Kept apart from the former, so
/// that the many spans of a few pixels in a small print (a preview's dabs) do not pay for its
/// stack frame and saved registers.
template <class T, bool SmallFade>
BRUSHFOLD_TARGET_AVX2 void PrintSpanWide(WideSpan const& w, Vector2<fixdec> uv, Vector2<fixdec> const& step,
                                         T* pixel, unsigned short* heightPixel, int count, int room)
{
    // The eight-pixel printer's texel and cell offsets are 32-bit lanes. Below a few pixels the
    // one-pixel printer costs less than a group's cell gather and set-up.
    if (w.heightStep != 2 || count < kShortestEightSpan || w.end - w.base > kMaxEightOffset)
        PrintWide<T, SmallFade>(w, uv, step, pixel, heightPixel, count);
    else
        PrintSpanEight<T, SmallFade>(w, uv, step, pixel, heightPixel, count, room);
}

} // namespace

template <class T>
DabRasterizer<T>::DabRasterizer(Image<T>& target_, Image<unsigned short>& height_)
    : target(target_), height(height_), rasterizer(target_.bounds()), printer(*this)
{
    PixelOrganization const& o = target.organization;
    if (o.colorChannels < 1 || o.colorChannels > 4)
        throw std::invalid_argument("DabRasterizer: the target needs one to four colour channels");
    if (height.organization.totalChannels < 2 || !target.bounds().EnclosedBy(height.bounds()))
        throw std::invalid_argument(
            "DabRasterizer: the height image must have two channels and cover the target");
    wide = ActiveSimdLevel() >= SimdLevel::Avx2;
    colorCount = o.colorChannels;
    colorStart = o.ColorStart();
    alphaIndex = o.hasAlpha ? o.AlphaIndex() : -1;
    quadVertices.reserve(10);
    quadTextureCoordinates.reserve(10);
}

template <class T> void DabRasterizer<T>::SetClip(IntRect const& clip)
{
    rasterizer.clip = clip.Intersection(target.bounds());
}

template <class T> void DabRasterizer<T>::PrepareSpans(ColorOperation<T>& operation)
{
    printer.operation = &operation;
    printer.cells = &CellsOf(*operation.texture);
    printer.widePrint = PrepareWide(operation, *printer.cells, printer.wideSpan);
}

template <class T>
void DabRasterizer<T>::RasterizeTriangle(ColorOperation<T>& operation, int count,
                                         Vector2<int> const* vertices, Vector2<int> const* textureCoordinates)
{
    PrepareSpans(operation);
    rasterizer.RasterizeTriangle(printer, count, vertices, textureCoordinates);
}

template <class T>
void DabRasterizer<T>::RasterizeTriangleReversed(ColorOperation<T>& operation, int count,
                                                 Vector2<int> const* vertices,
                                                 Vector2<int> const* textureCoordinates)
{
    PrepareSpans(operation);
    rasterizer.RasterizeTriangleReversed(printer, count, vertices, textureCoordinates);
}

template <class T>
void DabRasterizer<T>::RasterizeQuad(ColorOperation<T>& operation, Vector2<int> const* vertices,
                                     Vector2<int> const* textureCoordinates)
{
    // Printing reads the operation and its texture and changes neither, so the set-up of the
    // first triangle serves the second.
    PrepareSpans(operation);
    rasterizer.RasterizeTriangle(printer, 3, vertices, textureCoordinates);
    rasterizer.RasterizeTriangleReversed(printer, 3, vertices + 1, textureCoordinates + 1);
}

template <class T>
typename DabRasterizer<T>::CoverageCells const&
DabRasterizer<T>::CellsOf(Image<unsigned short> const& texture)
{
    auto const same = [&](CoverageCells const& c)
    {
        return c.texture == &texture && c.data == texture.data() && c.width == texture.width() &&
               c.height == texture.height();
    };
    if (lastCells < coverageCells.size() && same(coverageCells[lastCells]))
        return coverageCells[lastCells];
    for (size_t i = 0; i < coverageCells.size(); ++i)
        if (same(coverageCells[i]))
            return coverageCells[lastCells = i];
    CoverageCells c;
    c.texture = &texture;
    c.data = texture.data();
    c.width = texture.width();
    c.height = texture.height();
    c.wordsPerRow = (c.width + 63) / 64;
    c.bits.assign(static_cast<size_t>(c.wordsPerRow) * static_cast<size_t>(std::max(c.height, 0)), 0);
    int const cov = texture.organization.AlphaIndex();
    int32_t lowX = INT32_MAX, highX = INT32_MIN, lowY = INT32_MAX, highY = INT32_MIN;
    int32_t lowSum = INT32_MAX, highSum = INT32_MIN, lowDifference = INT32_MAX, highDifference = INT32_MIN;
    // Each texel marks its own cell and the cells left, above and above-left of it, which
    // blend it as their right, lower and lower-right neighbours.
    for (int y = 0; y < c.height; ++y)
    {
        unsigned short const* row = texture.data() + static_cast<ptrdiff_t>(y) * texture.rowStep;
        for (int x = 0; x < c.width; ++x)
        {
            unsigned short const coverage = row[static_cast<ptrdiff_t>(x) * texture.pixelStep + cov];
            c.maxCoverage = std::max(c.maxCoverage, coverage);
            if (coverage == 0)
                continue;
            for (int cy = std::max(y - 1, 0); cy <= y; ++cy)
                for (int cx = std::max(x - 1, 0); cx <= x; ++cx)
                {
                    c.bits[static_cast<size_t>(cy) * static_cast<size_t>(c.wordsPerRow) +
                           static_cast<size_t>(cx >> 6)] |= uint64_t(1) << (cx & 63);
                    lowX = std::min(lowX, cx);
                    highX = std::max(highX, cx);
                    lowY = std::min(lowY, cy);
                    highY = std::max(highY, cy);
                    lowSum = std::min(lowSum, cx + cy);
                    highSum = std::max(highSum, cx + cy);
                    lowDifference = std::min(lowDifference, cx - cy);
                    highDifference = std::max(highDifference, cx - cy);
                }
        }
    }
    int32_t const hull[8] = {lowX, highX, lowY, highY, lowSum, highSum, lowDifference, highDifference};
    std::copy(hull, hull + 8, c.hull);
    coverageCells.push_back(std::move(c));
    lastCells = coverageCells.size() - 1;
    return coverageCells.back();
}

template <class T>
template <bool HasAlpha, int FixedCount>
void DabRasterizer<T>::Print(ColorOperation<T> const& op, Vector2<fixdec> uv, Vector2<fixdec> const& step,
                             T* pixel, unsigned short* heightPixel, int count, int room,
                             CoverageCells const* cells) const
{
    Image<unsigned short> const& tex = *op.texture;
    unsigned short const* base = tex.data();
    int const tps = tex.pixelStep, trs = tex.rowStep;
    int const ps = target.pixelStep, hps = height.pixelStep;
    // The colour is constant over the span: settled once, outside the pixel loop. A fixed count
    // (3 for RGB) lets the compiler unroll the channel loop.
    int const n = FixedCount > 0 ? FixedCount : std::min(colorCount, op.color.organization.colorChannels);
    uint32_t color[4] = {0, 0, 0, 0};
    for (int k = 0; k < n; ++k)
        color[k] = op.color[op.color.ColorStart() + k];
    uint32_t const colorAlpha = op.color[op.color.AlphaIndex()];
    int const cs = colorStart, ai = alphaIndex;
    if (HasAlpha && FixedCount == 3 && cells)
    {
        WideSpan w;
        if (auto const print = PrepareWide(op, *cells, w))
        {
            print(w, uv, step, pixel, heightPixel, count, room);
            return;
        }
    }
    uint64_t const* const bits = cells ? cells->bits.data() : nullptr;
    ptrdiff_t const words = cells ? cells->wordsPerRow : 0;

    for (int i = 0; i < count; ++i, pixel += ps, heightPixel += hps)
    {
        if (bits)
        {
            int32_t const x = uv.x.v >> 16, y = uv.y.v >> 16;
            if (!((bits[y * words + (x >> 6)] >> (x & 63)) & 1u))
            {
                uv.x.v += step.x.v;
                uv.y.v += step.y.v;
                continue;
            }
        }
        Texel const t = Sample(base, tps, trs, uv);
        uv.x.v += step.x.v;
        uv.y.v += step.y.v;
        if (t.coverage == 0)
            continue;
        uint32_t const alpha = (t.coverage * colorAlpha) >> 15;
        // Read before the target is written, which the compiler must assume may alias it: at
        // 8 bits both images have the same row length, and the load would wait on the store.
        uint32_t const h = heightPixel[0], cov = heightPixel[1];
        T* const c = pixel + cs;
        for (int k = 0; k < n; ++k)
            c[k] = Compose<T>::Over((t.shading * color[k]) >> 15, c[k], alpha);
        if (HasAlpha)
            pixel[ai] = Compose<T>::Over(alpha, pixel[ai], alpha);
        heightPixel[0] = static_cast<unsigned short>(t.height + h - ((h * t.coverage) >> 15));
        heightPixel[1] = static_cast<unsigned short>(cov + t.coverage - ((cov * t.coverage) >> 15));
    }
}

template <class T>
typename DabRasterizer<T>::WidePrinter
DabRasterizer<T>::PrepareWide(ColorOperation<T> const& op, CoverageCells const& cells, WideSpan& w) const
{
    Image<unsigned short> const& tex = *op.texture;
    if (!wide || alphaIndex < 0 || colorCount != 3 || op.color.organization.colorChannels < 3 ||
        tex.pixelStep != 3 || target.pixelStep != 4 || target.organization.totalChannels != 4 ||
        tex.width() < 2 || tex.height() < 2)
        return nullptr;
    unsigned short const* const base = tex.data();
    w.base = base;
    w.end = base + static_cast<ptrdiff_t>(tex.height() - 1) * tex.rowStep +
            static_cast<ptrdiff_t>(tex.width()) * 3;
    w.rowStep = tex.rowStep;
    w.bits = cells.bits.data();
    w.words = cells.wordsPerRow;
    for (int k = 0; k < 4; ++k)
        w.color[k] = w.select[k] = 0;
    for (int k = 0; k < 3; ++k)
        w.color[colorStart + k] = static_cast<int32_t>(op.color[op.color.ColorStart() + k]);
    w.color[alphaIndex] = static_cast<int32_t>(op.color[op.color.AlphaIndex()]);
    w.select[alphaIndex] = 2;
    w.alphaIndex = alphaIndex;
    w.heightStep = height.pixelStep;
    std::copy(cells.hull, cells.hull + 8, w.hull);
    // Coverage within 32768 keeps every 8-bit alpha within 255 (a blend never exceeds its
    // largest texel), so the fade's product stays below 65536.
    return cells.maxCoverage <= 32768 ? &PrintSpanWide<T, true> : &PrintSpanWide<T, false>;
}

template <class T> void DabRasterizer<T>::Prefetch(IntRect const& rect) const
{
    if (rect.IsEmpty())
        return;
    auto const rows = [&](auto const& image)
    {
        size_t const bytes =
            static_cast<size_t>(rect.Width()) * static_cast<size_t>(image.pixelStep) * sizeof(*image.data());
        for (int y = rect.y0; y < rect.y1; ++y)
        {
            char const* const row = reinterpret_cast<char const*>(image.PixelAddress(rect.x0, y));
            // The first and last byte's lines and every line between.
            for (size_t at = 0; at < bytes; at += 64)
                _mm_prefetch(row + at, _MM_HINT_T0);
            _mm_prefetch(row + bytes - 1, _MM_HINT_T0);
        }
    };
    rows(target);
    rows(height);
}

template <class T>
void DabRasterizer<T>::FillSpan(ColorOperation<T> const& operation, Vector2<fixdec> uv,
                                Vector2<fixdec> const& step, int x0, int x1, int y)
{
    FillSpanWith(operation, &CellsOf(*operation.texture), uv, step, x0, x1, y);
}

template <class T>
void DabRasterizer<T>::FillSpanWith(ColorOperation<T> const& operation, CoverageCells const* cells,
                                    Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y)
{
    if (x1 <= x0)
        return;
    T* pixel = target.PixelAddress(x0, y);
    unsigned short* heightPixel = height.PixelAddress(x0, y);
    bool const rgb = colorCount == 3 && operation.color.organization.colorChannels >= 3;
    int const room = target.bounds().x1 - x1;
    if (alphaIndex >= 0 && rgb)
        Print<true, 3>(operation, uv, step, pixel, heightPixel, x1 - x0, room, cells);
    else if (alphaIndex >= 0)
        Print<true, 0>(operation, uv, step, pixel, heightPixel, x1 - x0, room, cells);
    else
        Print<false, 0>(operation, uv, step, pixel, heightPixel, x1 - x0, room, cells);
}

template <class T>
void DabRasterizer<T>::DepositPixel(ColorOperation<T> const& operation, Vector2<fixdec> const& uv,
                                    T* targetPixel, unsigned short* heightPixel) const
{
    Vector2<fixdec> const still;
    if (alphaIndex >= 0)
        Print<true, 0>(operation, uv, still, targetPixel, heightPixel, 1, 0, nullptr);
    else
        Print<false, 0>(operation, uv, still, targetPixel, heightPixel, 1, 0, nullptr);
}

template <class T>
void DabRasterizer<T>::SpanPrinter::Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy)
{
    owner.DepositPixel(*operation, uv, owner.target.PixelAddress(xy), owner.height.PixelAddress(xy));
}

template <class T> void DabRasterizer<T>::SpanPrinter::ApplySpans(RasterSpan const* spans, int count)
{
    // The span set-up is the triangle's, settled once in widePrint and wideSpan.
    RasterSpan const* const end = spans + count;
    if (widePrint)
    {
        int const right = owner.target.bounds().x1;
        for (RasterSpan const* s = spans; s != end; ++s)
            if (s->x1 > s->x0)
                widePrint(wideSpan, s->Uv(), s->Step(), owner.target.PixelAddress(s->x0, s->y),
                          owner.height.PixelAddress(s->x0, s->y), s->x1 - s->x0, right - s->x1);
        return;
    }
    for (RasterSpan const* s = spans; s != end; ++s)
        owner.FillSpanWith(*operation, cells, s->Uv(), s->Step(), s->x0, s->x1, s->y);
}

template <class T>
void DabRasterizer<T>::SpanPrinter::ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1,
                                              int y)
{
    RasterSpan const span{uv.x.v, uv.y.v, step.x.v, step.y.v, x0, x1, y};
    ApplySpans(&span, 1);
}

template class DabRasterizer<unsigned char>;
template class DabRasterizer<unsigned short>;
