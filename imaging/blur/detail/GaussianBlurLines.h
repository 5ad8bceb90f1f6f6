#pragma once

// Line machinery shared by the passes of the planned Gaussian blur. Internal to imaging/blur.
//
// Every filter sum starts at 0 and adds its products in increasing tap order, in single
// precision. The loops below keep that order for each output and get their speed from running
// many outputs side by side instead (across a row, or across the columns of a strip), four
// lanes at a time, without reassociating anything.

#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SimdLevel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h> // SSE2, part of every x86-64 processor
#endif
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace gaussian_lines
{

/// Columns filtered together by the vertical passes: a strip row of 64 floats keeps the
/// accumulators and the rows a tap reaches in the first-level cache.
constexpr int kStripWidth = 64;

/// Element count of a work buffer, checked before anything is allocated.
inline size_t CheckedCount(int64_t a, int64_t b = 1)
{
    if (a < 0 || b < 0)
        throw std::bad_alloc();
    int64_t const limit = std::numeric_limits<int32_t>::max();
    if (a != 0 && b > limit / a)
        throw std::bad_alloc();
    return static_cast<size_t>(a * b);
}

/// Throws std::invalid_argument unless channel is one of the image's sample positions.
template <class S> void CheckChannel(Image<S> const& image, int channel)
{
    if (channel < 0 || channel >= image.organization.totalChannels)
        throw std::invalid_argument("Gaussian blur: the image has no such channel");
}

/// floor(a / n) for n > 0, also for negative a.
inline int64_t FloorDiv(int64_t a, int64_t n)
{
    int64_t const q = a / n;
    return (a % n != 0 && a < 0) ? q - 1 : q;
}

/// floor(v) as an integer, for |v| below 2^31, without a library call.
inline int32_t FloorToInt(float v)
{
    int32_t const i = static_cast<int32_t>(v);
    return i - (v < static_cast<float>(i) ? 1 : 0);
}

template <class S> void SamplesToFloats(float* out, S const* in, int64_t count);
template <class S> void SamplesToFloats(float* out, S const* in, int64_t count, SimdLevel level);

// AVX-512 conversions (GaussianBlurWide.cpp): each converts the samples of the largest multiple of 16
// that count holds, exactly as the scalar code, and returns that number.
int64_t SamplesToFloatsAvx512(float* out, unsigned char const* in, int64_t count);
int64_t SamplesToFloatsAvx512(float* out, unsigned short const* in, int64_t count);
int64_t RoundHalfUpToSamplesAvx512(unsigned char* out, float const* in, int64_t count);
int64_t RoundHalfUpToSamplesAvx512(unsigned short* out, float const* in, int64_t count);

/// Fills buf[0 .. count) with the extended line e(p0 .. p0 + count - 1): the line's own samples
/// where p lies in [lineBegin, lineEnd), else its first or last sample (repeat) or 0.
template <class S>
void FillExtendedLine(float* buf, int64_t p0, int64_t count, S const* first, ptrdiff_t stride,
                      int64_t lineBegin, int64_t lineEnd, bool repeat)
{
    int64_t const end = p0 + count;
    if (lineBegin >= lineEnd)
    {
        std::fill(buf, buf + count, 0.0f);
        return;
    }
    float const before = repeat ? static_cast<float>(first[0]) : 0.0f;
    float const after = repeat ? static_cast<float>(first[(lineEnd - 1 - lineBegin) * stride]) : 0.0f;
    int64_t const inBegin = std::min(std::max(p0, lineBegin), end);
    int64_t const inEnd = std::max(std::min(end, lineEnd), inBegin);
    std::fill(buf, buf + (inBegin - p0), before);
    float* out = buf + (inBegin - p0);
    S const* in = first + (inBegin - lineBegin) * stride;
    if (stride == 1)
    {
        for (int64_t p = inBegin; p < inEnd; ++p)
            *out++ = static_cast<float>(*in++);
    }
    else
    {
        for (int64_t p = inBegin; p < inEnd; ++p, in += stride)
            *out++ = static_cast<float>(*in);
    }
    std::fill(out, buf + count, after);
}

/// FillExtendedLine over pixels of `channels` interleaved samples: buf[0 .. count x channels) holds
/// pixels p0 .. p0 + count - 1 of the line, each pixel's samples in storage order; `first` points
/// at sample 0 of the line's first pixel, and pixels lie `stride` samples apart.
template <class S>
void FillExtendedPixels(float* buf, int64_t p0, int64_t count, S const* first, ptrdiff_t stride, int channels,
                        int64_t lineBegin, int64_t lineEnd, bool repeat)
{
    if (channels == 1)
    {
        FillExtendedLine(buf, p0, count, first, stride, lineBegin, lineEnd, repeat);
        return;
    }
    int64_t const end = p0 + count;
    if (lineBegin >= lineEnd)
    {
        std::fill(buf, buf + count * channels, 0.0f);
        return;
    }
    S const* last = first + (lineEnd - 1 - lineBegin) * stride;
    int64_t const inBegin = std::min(std::max(p0, lineBegin), end);
    int64_t const inEnd = std::max(std::min(end, lineEnd), inBegin);
    float* out = buf;
    for (int64_t p = p0; p < inBegin; ++p)
        for (int c = 0; c < channels; ++c)
            *out++ = repeat ? static_cast<float>(first[c]) : 0.0f;
    S const* in = first + (inBegin - lineBegin) * stride;
    if (stride == channels)
    {
        SamplesToFloats(out, in, (inEnd - inBegin) * channels);
        out += (inEnd - inBegin) * channels;
    }
    else
    {
        for (int64_t p = inBegin; p < inEnd; ++p, in += stride)
            for (int c = 0; c < channels; ++c)
                *out++ = static_cast<float>(in[c]);
    }
    for (int64_t p = inEnd; p < end; ++p)
        for (int c = 0; c < channels; ++c)
            *out++ = repeat ? static_cast<float>(last[c]) : 0.0f;
}

/// CopyPixels with kChannels floats a pixel (0: as many as channels).
template <int kChannels>
inline void CopyPixelsOf(float* out, ptrdiff_t outStep, float const* in, ptrdiff_t inStep, int64_t count,
                         int channels)
{
    size_t const bytes = sizeof(float) * size_t(kChannels > 0 ? kChannels : channels);
    for (int64_t i = 0; i < count; ++i, out += outStep, in += inStep)
        std::memcpy(out, in, bytes);
}

/// Pixel i of `channels` floats from in + i x inStep to out + i x outStep, for i < count: the
/// interleaving and splitting of lines by pixel, with the copy of the usual channel counts known
/// when compiling (the loop's steps and counts are its arguments, so the stores cannot alias them).
inline void CopyPixels(float* out, ptrdiff_t outStep, float const* in, ptrdiff_t inStep, int64_t count,
                       int channels)
{
    if (channels == 4)
        CopyPixelsOf<4>(out, outStep, in, inStep, count, channels);
    else if (channels == 1)
        CopyPixelsOf<1>(out, outStep, in, inStep, count, channels);
    else
        CopyPixelsOf<0>(out, outStep, in, inStep, count, channels);
}

/// The bounds of FlatView: sample c of pixel x lies at x x channels + c.
template <class S> IntRect FlatBounds(Image<S> const& image)
{
    IntRect const& b = image.bounds();
    int64_t const c = image.organization.totalChannels;
    return IntRect(static_cast<int>(b.x0 * c), b.y0, static_cast<int>(b.x1 * c), b.y1);
}

/// The samples of an image whose pixels hold their channels without gaps, seen as one channel.
/// The view shares the samples and must not outlive the image.
template <class S> SingleChannelImage<S> FlatView(Image<S>& image)
{
    return SingleChannelImage<S>(FlatBounds(image), image.data(), image.buffer.rowBytes);
}

/// FlatView of an image that may only be read.
template <class S> ReadOnlyView<SingleChannelImage<S>> FlatView(Image<S> const& image)
{
    return ReadOnlyView<SingleChannelImage<S>>(FlatBounds(image), image.data(), image.buffer.rowBytes);
}

// Four floats operated on lane by lane (GCC and Clang vector extensions): each lane computes
// exactly what the scalar code would, so results do not depend on the vector width, and no
// instruction-set flag is needed.
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 Load4(float const* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store4(float* p, Float4 v)
{
    std::memcpy(p, &v, sizeof v);
}

typedef int32_t Int4 __attribute__((vector_size(16)));

/// FloorToInt(v + 0.5f) lane by lane: the truncating conversion and the floor's correction are the
/// scalar ones, so the bits are the same.
inline Int4 RoundHalfUp4(float const* in)
{
    Float4 const half = {0.5f, 0.5f, 0.5f, 0.5f};
    Float4 const v = Load4(in) + half;
    Int4 const truncated = __builtin_convertvector(v, Int4);
    // A lane is all ones (-1) where v lies below its truncation, i.e. a negative fraction.
    return truncated + (v < __builtin_convertvector(truncated, Float4));
}

#if defined(__SSE2__)
/// Sixteen integers (four vectors of four) stored as samples S, each its low bits as the scalar
/// cast keeps them.
template <class S> __attribute__((always_inline)) inline void StoreLowBits16(S* out, Int4 const* integers)
{
    Int4 const lowBits = {0xFFFF >> (16 - 8 * int(sizeof(S))), 0xFFFF >> (16 - 8 * int(sizeof(S))),
                          0xFFFF >> (16 - 8 * int(sizeof(S))), 0xFFFF >> (16 - 8 * int(sizeof(S)))};
    __m128i r[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        r[k] = reinterpret_cast<__m128i>(integers[k] & lowBits);
    if constexpr (sizeof(S) == 1)
    {
        // Values 0..255 pass both saturating packs unchanged.
        __m128i const bytes = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    }
    else
    {
        // Shifted into the signed range for the saturating pack, and back.
        __m128i const bias32 = _mm_set1_epi32(32768);
        __m128i const bias16 = _mm_set1_epi16(-32768);
#pragma GCC unroll 2
        for (int k = 0; k < 4; k += 2)
        {
            __m128i const packed =
                _mm_packs_epi32(_mm_sub_epi32(r[k], bias32), _mm_sub_epi32(r[k + 1], bias32));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), _mm_xor_si128(packed, bias16));
        }
    }
}
#endif

/// out[i] = FloorToInt(in[i] + 0.5f) cast to S (its low bits, as the scalar cast keeps them), for
/// i < count: the undecimated blur's results rounded back into samples, sixteen at a time.
template <class S> void RoundHalfUpToSamples(S* out, float const* in, int64_t count, SimdLevel level)
{
    static_assert(sizeof(S) <= 2, "8-bit and 16-bit samples only");
    int64_t i = 0;
    if (level == SimdLevel::Avx512)
        i = RoundHalfUpToSamplesAvx512(out, in, count);
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16)
    {
        Int4 r[4];
        for (int k = 0; k < 4; ++k)
            r[k] = RoundHalfUp4(in + i + 4 * k);
        StoreLowBits16(out + i, r);
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<S>(FloorToInt(in[i] + 0.5f));
}

template <class S> void RoundHalfUpToSamples(S* out, float const* in, int64_t count)
{
    RoundHalfUpToSamples(out, in, count, ActiveSimdLevel());
}

/// out[i x step] = FloorToInt(in[i] + 0.5f) cast to S, for i < count: RoundHalfUpToSamples into
/// one sample of interleaved pixels.
template <class S> void RoundHalfUpToSamples(S* out, ptrdiff_t step, float const* in, int64_t count)
{
    if (step == 1)
    {
        RoundHalfUpToSamples(out, in, count);
        return;
    }
    int64_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        Int4 const r = RoundHalfUp4(in + i);
        for (int k = 0; k < 4; ++k)
            out[(i + k) * step] = static_cast<S>(r[k]);
    }
    for (; i < count; ++i)
        out[i * step] = static_cast<S>(FloorToInt(in[i] + 0.5f));
}

/// out[i] = static_cast<float>(in[i]) for i < count, sixteen samples at a time where the
/// instruction set allows (each conversion is exact).
template <class S> void SamplesToFloats(float* out, S const* in, int64_t count, SimdLevel level)
{
    if constexpr (std::is_same<S, float>::value)
    {
        if (count > 0)
            std::memcpy(out, in, static_cast<size_t>(count) * sizeof(float));
        return;
    }
    int64_t i = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(S) <= 2 && std::is_integral<S>::value && std::is_unsigned<S>::value)
    {
        if (level == SimdLevel::Avx512)
            i = SamplesToFloatsAvx512(out, in, count);
        __m128i const zero = _mm_setzero_si128();
        for (; i + 16 <= count; i += 16)
        {
            __m128i words[2];
            if constexpr (sizeof(S) == 1)
            {
                __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + i));
                words[0] = _mm_unpacklo_epi8(bytes, zero);
                words[1] = _mm_unpackhi_epi8(bytes, zero);
            }
            else
            {
                words[0] = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + i));
                words[1] = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + i + 8));
            }
            for (int k = 0; k < 2; ++k)
            {
                _mm_storeu_ps(out + i + 8 * k, _mm_cvtepi32_ps(_mm_unpacklo_epi16(words[k], zero)));
                _mm_storeu_ps(out + i + 8 * k + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(words[k], zero)));
            }
        }
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<float>(in[i]);
}

template <class S> void SamplesToFloats(float* out, S const* in, int64_t count)
{
    SamplesToFloats(out, in, count, ActiveSimdLevel());
}

/// Fills a strip buffer (rows of kStripWidth floats, the first `width` of them used) with the
/// rows p0 .. p0 + count - 1 of columns [x, x + width) of sample `channel` of image, each row
/// extended vertically beyond the image's rows by the repeat-or-zero rule.
template <class S>
void FillStrip(float* buf, int64_t p0, int64_t count, Image<S> const& image, int channel, int x, int width,
               bool repeat)
{
    IntRect const& b = image.bounds();
    int64_t const rowBegin = b.y0;
    int64_t const rowEnd = b.y1;
    ptrdiff_t const step = image.pixelStep;
    SimdLevel const level = ActiveSimdLevel();
    for (int64_t i = 0; i < count; ++i)
    {
        float* out = buf + i * kStripWidth;
        int64_t p = p0 + i;
        if (p < rowBegin || p >= rowEnd)
        {
            if (!repeat || rowBegin >= rowEnd)
            {
                std::fill(out, out + width, 0.0f);
                continue;
            }
            p = p < rowBegin ? rowBegin : rowEnd - 1;
        }
        S const* in = image.PixelAddress(x, static_cast<int>(p)) + channel;
        if (step == 1)
        {
            if constexpr (std::is_same<S, float>::value)
                std::copy(in, in + width, out);
            else
                SamplesToFloats(out, in, width, level);
        }
        else
        {
            for (int j = 0; j < width; ++j)
                out[j] = static_cast<float>(in[j * step]);
        }
    }
}

// The filter loops below are written once over a vector width and compiled for the baseline
// (16 bytes), AVX2 (32) and AVX-512 (64); the wider copies live in GaussianBlurWide.cpp and are
// chosen by the level the caller passes. Each lane does the scalar code's multiplications and
// additions in the same order, so every width gives the same bits.
template <int Bytes> struct Lanes;
#define BRUSHFOLD_GAUSSIAN_LANES(BYTES)                                                                      \
    template <> struct Lanes<BYTES>                                                                          \
    {                                                                                                        \
        typedef float Vector __attribute__((vector_size(BYTES)));                                            \
        /* The same lanes at any address, for loads and stores. */                                           \
        typedef float Unaligned __attribute__((vector_size(BYTES), aligned(4), may_alias));                  \
        static constexpr int kCount = BYTES / 4;                                                             \
    };
BRUSHFOLD_GAUSSIAN_LANES(16)
BRUSHFOLD_GAUSSIAN_LANES(32)
BRUSHFOLD_GAUSSIAN_LANES(64)
#undef BRUSHFOLD_GAUSSIAN_LANES

/// MultiDot (below) with vectors of Bytes bytes.
template <int Bytes>
__attribute__((always_inline)) inline void MultiDotLanes(float* out, float const* const* source,
                                                         float const* taps, int tapCount, int64_t count)
{
    using V = typename Lanes<Bytes>::Vector;
    using U = typename Lanes<Bytes>::Unaligned;
    constexpr int L = Lanes<Bytes>::kCount;
    int64_t i = 0;
    // Eight accumulators: enough independent additions in flight to hide their latency.
    for (; i + 8 * L <= count; i += 8 * L)
    {
        V a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {}, a5 = {}, a6 = {}, a7 = {};
        for (int l = 0; l < tapCount; ++l)
        {
            // t - 0 is t for every t: a broadcast.
            V const tv = taps[l] - V{};
            U const* s = reinterpret_cast<U const*>(source[l] + i);
            a0 += tv * V(s[0]);
            a1 += tv * V(s[1]);
            a2 += tv * V(s[2]);
            a3 += tv * V(s[3]);
            a4 += tv * V(s[4]);
            a5 += tv * V(s[5]);
            a6 += tv * V(s[6]);
            a7 += tv * V(s[7]);
        }
        U* o = reinterpret_cast<U*>(out + i);
        o[0] = a0;
        o[1] = a1;
        o[2] = a2;
        o[3] = a3;
        o[4] = a4;
        o[5] = a5;
        o[6] = a6;
        o[7] = a7;
    }
    for (; i + L <= count; i += L)
    {
        V a = {};
        for (int l = 0; l < tapCount; ++l)
        {
            V const tv = taps[l] - V{};
            a += tv * V(*reinterpret_cast<U const*>(source[l] + i));
        }
        *reinterpret_cast<U*>(out + i) = a;
    }
    if constexpr (Bytes > 16)
    {
        using V4 = Lanes<16>::Vector;
        using U4 = Lanes<16>::Unaligned;
        for (; i + 4 <= count; i += 4)
        {
            V4 a = {};
            for (int l = 0; l < tapCount; ++l)
            {
                V4 const tv = taps[l] - V4{};
                a += tv * V4(*reinterpret_cast<U4 const*>(source[l] + i));
            }
            *reinterpret_cast<U4*>(out + i) = a;
        }
    }
    for (; i < count; ++i)
    {
        float a = 0.0f;
        for (int l = 0; l < tapCount; ++l)
            a += taps[l] * source[l][i];
        out[i] = a;
    }
}

/// MultiDotLanes for a tap count known when compiling and sources and taps that are never negative
/// (the samples of an image and a Gaussian's weights): each sum starts from its first product
/// instead of adding it to 0, which gives the same bits, as 0 + p is p for every p but -0, and a
/// product of two numbers that are not negative is never -0. The taps stay in registers.
template <int Bytes, int kTaps>
__attribute__((always_inline)) inline void MultiDotNonNegativeLanes(float* out, float const* const* source,
                                                                    float const* taps, int64_t count)
{
    using V = typename Lanes<Bytes>::Vector;
    using U = typename Lanes<Bytes>::Unaligned;
    constexpr int L = Lanes<Bytes>::kCount;
    float const* s[kTaps];
    V tv[kTaps];
#pragma GCC unroll 32
    for (int l = 0; l < kTaps; ++l)
    {
        s[l] = source[l];
        tv[l] = taps[l] - V{};
    }
    int64_t i = 0;
    for (; i + 8 * L <= count; i += 8 * L)
    {
        V a[8];
        U const* first = reinterpret_cast<U const*>(s[0] + i);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
            a[k] = tv[0] * V(first[k]);
#pragma GCC unroll 32
        for (int l = 1; l < kTaps; ++l)
        {
            U const* p = reinterpret_cast<U const*>(s[l] + i);
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k)
                a[k] += tv[l] * V(p[k]);
        }
        U* o = reinterpret_cast<U*>(out + i);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
            o[k] = a[k];
    }
    for (; i + L <= count; i += L)
    {
        V a = tv[0] * V(*reinterpret_cast<U const*>(s[0] + i));
#pragma GCC unroll 32
        for (int l = 1; l < kTaps; ++l)
            a += tv[l] * V(*reinterpret_cast<U const*>(s[l] + i));
        *reinterpret_cast<U*>(out + i) = a;
    }
    for (; i < count; ++i)
    {
        float a = taps[0] * s[0][i];
#pragma GCC unroll 32
        for (int l = 1; l < kTaps; ++l)
            a += taps[l] * s[l][i];
        out[i] = a;
    }
}

/// Output rows the undecimated blur's vertical filter computes together: each row it loads then
/// feeds both sums that need it, so that a row of work is loaded about half as often.
constexpr int kVerticalRows = 2;

/// The sample of a filter sum that is not negative: FloorToInt(v + 0.5f) cast to S, its low bits.
/// v + 0.5f is then at least 0.5, so the floor is the truncation, and no correction is needed.
template <class S, class V>
__attribute__((always_inline)) inline void StoreRoundedNonNegative(S* out, V const& v)
{
    constexpr int L = int(sizeof(V) / sizeof(float));
    typedef int32_t Integers __attribute__((vector_size(sizeof(V))));
    typedef S Samples __attribute__((vector_size(L * sizeof(S))));
    Samples r = __builtin_convertvector(__builtin_convertvector(v + (0.5f - V{}), Integers), Samples);
    // Narrowed in a register and stored whole: the compiler would otherwise fold the two into
    // one narrowing store, which measured slower (about 5% of the 8-bit blur on an AVX-512
    // processor). Only a 16-byte register: this code is not compiled for the wider unit itself,
    // only inlined into code that is, and Clang checks the register's size against the former.
    if constexpr (sizeof(Samples) == 16)
        __asm__("" : "+v"(r));
    std::memcpy(out, &r, sizeof r);
}

/// kRows output rows of a vertical filter with vectors of Bytes bytes, rounded into samples:
/// out[r][i] is the sample of the sum over l of taps[l] x rows[r + l][i], for sources and taps
/// that are never negative (kTaps + kRows - 1 rows). Each sum starts from its first product and
/// adds the others in tap order, as MultiDotNonNegativeLanes does, and rounds as
/// StoreRoundedNonNegative: the bits of MultiDotNonNegative followed by RoundHalfUpToSamples.
/// ahead[r] (kRows of them, each null or count samples long) are fetched into the cache on the way.
template <int Bytes, int kTaps, int kRows, class S>
__attribute__((always_inline)) inline void VerticalDotToSamplesLanes(S* const* out, float const* const* rows,
                                                                     float const* taps, int64_t count,
                                                                     S const* const* ahead)
{
    using V = typename Lanes<Bytes>::Vector;
    using U = typename Lanes<Bytes>::Unaligned;
    constexpr int L = Lanes<Bytes>::kCount;
    constexpr int kSources = kTaps + kRows - 1;
    // Four vectors a row: with two rows, eight sums in flight to hide the additions' latency.
    constexpr int kBlock = 4;
    float const* s[kSources];
    S* o[kRows];
    V tv[kTaps] = {};
#pragma GCC unroll 32
    for (int l = 0; l < kSources; ++l)
        s[l] = rows[l];
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r)
        o[r] = out[r];
#pragma GCC unroll 32
    for (int l = 0; l < kTaps; ++l)
        tv[l] = taps[l] - V{};
    char const* fetch[kRows];
#pragma GCC unroll 4
    for (int r = 0; r < kRows; ++r)
        fetch[r] = reinterpret_cast<char const*>(ahead[r]);
    // A cache line of the rows ahead for every line's worth of samples written, or one a block.
    constexpr int kFetches = std::max(1, int(kBlock * L * sizeof(S)) / 64);
    int64_t i = 0;
    for (; i + kBlock * L <= count; i += kBlock * L)
    {
#pragma GCC unroll 4
        for (int r = 0; r < kRows; ++r)
            if (fetch[r] != nullptr)
#pragma GCC unroll 4
                for (int f = 0; f < kFetches; ++f)
                    __builtin_prefetch(fetch[r] + i * int64_t(sizeof(S)) + 64 * f);
        V a[kRows][kBlock] = {};
#pragma GCC unroll 32
        for (int l = 0; l < kSources; ++l)
        {
            U const* p = reinterpret_cast<U const*>(s[l] + i);
#pragma GCC unroll 4
            for (int k = 0; k < kBlock; ++k)
            {
                V const v = V(p[k]);
#pragma GCC unroll 4
                for (int r = 0; r < kRows; ++r)
                {
                    int const t = l - r;
                    if (t == 0)
                        a[r][k] = tv[0] * v;
                    else if (t > 0 && t < kTaps)
                        a[r][k] += tv[t] * v;
                }
            }
        }
#if defined(__SSE2__)
        if constexpr (Bytes < 64)
        {
            // Narrower units narrow sixteen integers at a time, as RoundHalfUpToSamples does.
            typedef int32_t Integers __attribute__((vector_size(Bytes)));
            static_assert((kBlock * L) % 16 == 0, "whole groups of sixteen samples a block");
#pragma GCC unroll 4
            for (int r = 0; r < kRows; ++r)
            {
                Int4 q[kBlock * L / 4];
#pragma GCC unroll 4
                for (int k = 0; k < kBlock; ++k)
                {
                    Integers const t = __builtin_convertvector(a[r][k] + (0.5f - V{}), Integers);
                    std::memcpy(q + k * (L / 4), &t, sizeof t);
                }
#pragma GCC unroll 2
                for (int g = 0; g < kBlock * L / 16; ++g)
                    StoreLowBits16(o[r] + i + 16 * g, q + 4 * g);
            }
            continue;
        }
#endif
#pragma GCC unroll 4
        for (int r = 0; r < kRows; ++r)
#pragma GCC unroll 4
            for (int k = 0; k < kBlock; ++k)
                StoreRoundedNonNegative(o[r] + i + k * L, a[r][k]);
    }
    for (; Bytes == 64 && i + L <= count; i += L)
    {
        V a[kRows] = {};
#pragma GCC unroll 32
        for (int l = 0; l < kSources; ++l)
        {
            V const v = V(*reinterpret_cast<U const*>(s[l] + i));
#pragma GCC unroll 4
            for (int r = 0; r < kRows; ++r)
            {
                int const t = l - r;
                if (t == 0)
                    a[r] = tv[0] * v;
                else if (t > 0 && t < kTaps)
                    a[r] += tv[t] * v;
            }
        }
#pragma GCC unroll 4
        for (int r = 0; r < kRows; ++r)
            StoreRoundedNonNegative(o[r] + i, a[r]);
    }
    for (; i < count; ++i)
    {
#pragma GCC unroll 4
        for (int r = 0; r < kRows; ++r)
        {
            float a = taps[0] * s[r][i];
#pragma GCC unroll 32
            for (int l = 1; l < kTaps; ++l)
                a += taps[l] * s[r + l][i];
            o[r][i] = static_cast<S>(FloorToInt(a + 0.5f));
        }
    }
}

/// VerticalDotToSamplesLanes at Bytes for rowCount from 1 to kVerticalRows and the tap counts of
/// the undecimated blur's kernels (odd, up to 19); false for any other tap count.
template <int Bytes, class S>
__attribute__((always_inline)) inline bool
VerticalDotToSamplesFixed(S* const* out, int rowCount, float const* const* rows, float const* taps,
                          int tapCount, int64_t count, S const* const* ahead)
{
    static_assert(kVerticalRows == 2, "a loop for every row count up to kVerticalRows");
    switch (tapCount)
    {
#define BRUSHFOLD_GAUSSIAN_VERTICAL_TAPS(N)                                                                  \
    case N:                                                                                                  \
        if (rowCount == 2)                                                                                   \
            VerticalDotToSamplesLanes<Bytes, N, 2, S>(out, rows, taps, count, ahead);                        \
        else                                                                                                 \
            VerticalDotToSamplesLanes<Bytes, N, 1, S>(out, rows, taps, count, ahead);                        \
        return true;
        BRUSHFOLD_GAUSSIAN_VERTICAL_TAPS(1)
        BRUSHFOLD_GAUSSIAN_VERTICAL_TAPS(3)
        BRUSHFOLD_GAUSSIAN_VERTICAL_TAPS(5)
        BRUSHFOLD_GAUSSIAN_VERTICAL_TAPS(7)
        BRUSHFOLD_GAUSSIAN_VERTICAL_TAPS(9)
        BRUSHFOLD_GAUSSIAN_VERTICAL_TAPS(11)
        BRUSHFOLD_GAUSSIAN_VERTICAL_TAPS(13)
        BRUSHFOLD_GAUSSIAN_VERTICAL_TAPS(15)
        BRUSHFOLD_GAUSSIAN_VERTICAL_TAPS(17)
        BRUSHFOLD_GAUSSIAN_VERTICAL_TAPS(19)
#undef BRUSHFOLD_GAUSSIAN_VERTICAL_TAPS
    default:
        return false;
    }
}

/// The largest tap count MultiDotNonNegative has a loop of its own for: beyond that of the widest
/// kernel that the planned blur runs undecimated (sigma just below 2.73, radius 9) and that of the
/// widest interpolation table of a decimating one (16 columns).
constexpr int kLargestFixedTapCount = 20;

/// StripDot (below) with vectors of Bytes bytes.
template <int Bytes>
__attribute__((always_inline)) inline void StripDotLanes(float* out, float const* rows, ptrdiff_t rowStride,
                                                         float const* taps, int tapCount)
{
    using V = typename Lanes<Bytes>::Vector;
    using U = typename Lanes<Bytes>::Unaligned;
    constexpr int L = Lanes<Bytes>::kCount;
    static_assert(kStripWidth % (4 * L) == 0, "whole blocks of four vectors per strip row");
    for (int j = 0; j < kStripWidth; j += 4 * L)
    {
        V a0 = {}, a1 = {}, a2 = {}, a3 = {};
        for (int l = 0; l < tapCount; ++l)
        {
            V const tv = taps[l] - V{};
            U const* r = reinterpret_cast<U const*>(rows + l * rowStride + j);
            a0 += tv * V(r[0]);
            a1 += tv * V(r[1]);
            a2 += tv * V(r[2]);
            a3 += tv * V(r[3]);
        }
        U* o = reinterpret_cast<U*>(out + j);
        o[0] = a0;
        o[1] = a1;
        o[2] = a2;
        o[3] = a3;
    }
}

// The wider copies (GaussianBlurWide.cpp); level is Avx2 or Avx512.
void MultiDotWide(SimdLevel level, float* out, float const* const* source, float const* taps, int tapCount,
                  int64_t count);
void StripDotWide(SimdLevel level, float* out, float const* rows, ptrdiff_t rowStride, float const* taps,
                  int tapCount);

/// out[i] = sum over l of taps[l] x source[l][i] for i < count: a horizontal filter whose tap l
/// reads its own line (an offset into one line for a convolution, one phase of a deinterleaved
/// line for a decimation). level: the vector unit to use (the same result on each).
inline void MultiDot(float* out, float const* const* source, float const* taps, int tapCount, int64_t count,
                     SimdLevel level)
{
    if (level != SimdLevel::Baseline)
        MultiDotWide(level, out, source, taps, tapCount, count);
    else
        MultiDotLanes<16>(out, source, taps, tapCount, count);
}

// MultiDotNonNegativeLanes at Bytes for a tapCount from 1 to kLargestFixedTapCount; false for any
// other count.
template <int Bytes>
__attribute__((always_inline)) inline bool MultiDotNonNegativeFixed(float* out, float const* const* source,
                                                                    float const* taps, int tapCount,
                                                                    int64_t count)
{
    switch (tapCount)
    {
#define BRUSHFOLD_GAUSSIAN_FIXED_TAPS(N)                                                                     \
    case N:                                                                                                  \
        MultiDotNonNegativeLanes<Bytes, N>(out, source, taps, count);                                        \
        return true;
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(1)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(2)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(3)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(4)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(5)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(6)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(7)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(8)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(9)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(10)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(11)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(12)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(13)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(14)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(15)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(16)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(17)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(18)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(19)
        BRUSHFOLD_GAUSSIAN_FIXED_TAPS(20)
#undef BRUSHFOLD_GAUSSIAN_FIXED_TAPS
    default:
        return false;
    }
}

// The wider copies (GaussianBlurWide.cpp); level is Avx2 or Avx512. False for a tap count without a
// loop of its own.
bool MultiDotNonNegativeWide(SimdLevel level, float* out, float const* const* source, float const* taps,
                             int tapCount, int64_t count);

/// MultiDot, with the same bits, for sources and taps that are never negative (not even -0): the
/// undecimated blur of an image's samples, whose kernels are small, gets a loop per tap count.
inline void MultiDotNonNegative(float* out, float const* const* source, float const* taps, int tapCount,
                                int64_t count, SimdLevel level)
{
    bool const done = level != SimdLevel::Baseline
                          ? MultiDotNonNegativeWide(level, out, source, taps, tapCount, count)
                          : MultiDotNonNegativeFixed<16>(out, source, taps, tapCount, count);
    if (!done)
        MultiDot(out, source, taps, tapCount, count, level);
}

// The wider copies (GaussianBlurWide.cpp); level is Avx2 or Avx512. False for a tap count without a
// loop of its own.
bool VerticalDotToSamplesWide(SimdLevel level, unsigned char* const* out, int rowCount,
                              float const* const* rows, float const* taps, int tapCount, int64_t count,
                              unsigned char const* const* ahead);
bool VerticalDotToSamplesWide(SimdLevel level, unsigned short* const* out, int rowCount,
                              float const* const* rows, float const* taps, int tapCount, int64_t count,
                              unsigned short const* const* ahead);

/// rowCount (1 to kVerticalRows) output rows of the undecimated blur's vertical filter, straight
/// into samples: out[r][i] gets what MultiDotNonNegative over rows r .. r + tapCount - 1 followed by
/// RoundHalfUpToSamples gives, with the same bits at every level. ahead: as many rows of count
/// samples as out, or nulls, that the caller reads next; they are fetched into the cache while
/// the filter works, which keeps the memory busy while the core computes. False, with nothing
/// written, for a tap count without a loop of its own.
template <class S>
inline bool VerticalDotToSamples(S* const* out, int rowCount, float const* const* rows, float const* taps,
                                 int tapCount, int64_t count, S const* const* ahead, SimdLevel level)
{
    if (level != SimdLevel::Baseline)
        return VerticalDotToSamplesWide(level, out, rowCount, rows, taps, tapCount, count, ahead);
    return VerticalDotToSamplesFixed<16>(out, rowCount, rows, taps, tapCount, count, ahead);
}

/// MultiDot with the unit active now.
inline void MultiDot(float* out, float const* const* source, float const* taps, int tapCount, int64_t count)
{
    MultiDot(out, source, taps, tapCount, count, ActiveSimdLevel());
}

/// out[j] = sum over l of taps[l] x rows[l x rowStride + j] for j < kStripWidth: one output row
/// of a vertical filter over a strip. level: as MultiDot's (ask ActiveSimdLevel once per pass:
/// a strip row is little work).
inline void StripDot(float* out, float const* rows, ptrdiff_t rowStride, float const* taps, int tapCount,
                     SimdLevel level)
{
    if (level != SimdLevel::Baseline)
        StripDotWide(level, out, rows, rowStride, taps, tapCount);
    else
        StripDotLanes<16>(out, rows, rowStride, taps, tapCount);
}

/// Pointers for MultiDot that decimate line by f with a kernel of tapCount taps: the line is
/// split into its f phases (phase p holds line[p], line[p + f], ...), so that tap l of output i,
/// line[i x f + l], is element i + l / f of phase l mod f, and every tap reads contiguously.
///
/// With several channels the line holds pixels of `channels` interleaved floats and the phases
/// split it by pixel, so that MultiDot over count x channels outputs decimates every channel.
class DecimationSource
{
public:
    DecimationSource(int64_t lineLength, int f, int tapCount, int channels = 1)
        : factor(f), channels(channels), phaseLength((lineLength + f - 1) / f),
          phases(CheckedCount(static_cast<int64_t>(CheckedCount(phaseLength, f)), channels)),
          pointers(tapCount)
    {
        for (int l = 0; l < tapCount; ++l)
            pointers[l] = phases.data() + (static_cast<int64_t>(l % f) * phaseLength + l / f) * channels;
    }
    /// Splits line (lineLength pixels) into the phases.
    void Load(float const* line, int64_t lineLength)
    {
        for (int p = 0; p < factor && p < lineLength; ++p)
            CopyPixels(phases.data() + static_cast<int64_t>(p) * phaseLength * channels, channels,
                       line + static_cast<int64_t>(p) * channels, static_cast<ptrdiff_t>(factor) * channels,
                       (lineLength - p + factor - 1) / factor, channels);
    }
    float const* const* Pointers() const { return pointers.data(); }

private:
    int factor;
    int channels;
    int64_t phaseLength;
    std::vector<float> phases;
    std::vector<float const*> pointers;
};

} // namespace gaussian_lines
