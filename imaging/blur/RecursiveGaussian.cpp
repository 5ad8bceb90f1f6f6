#include "imaging/blur/RecursiveGaussian.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/NumericFunctions.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/ScratchPool.h"
#include "imaging/core/SimdLevel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <immintrin.h>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

namespace
{

#define RECURSIVE_INLINE inline __attribute__((always_inline))

// Young and van Vliet's third-order recursion. The 16-bit form multiplies by a precomputed
// 1 / b0, the 8-bit form divides by b0; both are part of the result's definition.
template <class Real, bool kMultiplyByReciprocal> struct RecursiveCoefficients
{
    Real b0, b1, b2, b3, B, invB0;
};

template <class Real, bool kMultiplyByReciprocal>
RecursiveCoefficients<Real, kMultiplyByReciprocal> MakeCoefficients(double sigma)
{
    double const qd =
        sigma >= 2.5 ? 0.98711 * sigma - 0.9633 : 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma);
    Real const q = static_cast<Real>(qd);
    Real const q2 = q * q;
    Real const q3 = q2 * q;
    RecursiveCoefficients<Real, kMultiplyByReciprocal> c;
    c.b0 = Real(1.57825) + Real(2.44413) * q + Real(1.4281) * q2 + Real(0.422205) * q3;
    c.b1 = Real(2.44413) * q + Real(2.85619) * q2 + Real(1.26661) * q3;
    c.b2 = -(Real(1.4281) * q2 + Real(1.26661) * q3);
    c.b3 = Real(0.422205) * q3;
    // B + (b1 + b2 + b3) / b0 = 1, so a constant line passes unchanged.
    c.B = Real(1) - (c.b1 + c.b2 + c.b3) / c.b0;
    c.invB0 = Real(1) / c.b0;
    return c;
}

// A pass filters lines of `length` positions. Each position holds `channels` consecutive samples,
// and each channel of a line is filtered on its own: a "flat line". Flat line f is channel
// f % channels of line f / channels, so the flat lines of one pass are numbered line by line.
template <class Sample> struct Pass
{
    Sample* first;
    int lines;
    int channels;
    int length;
    ptrdiff_t lineStep; // samples from one line's first sample to the next line's
    ptrdiff_t stride;   // samples between neighbouring positions along a line

    int64_t FlatLines() const { return static_cast<int64_t>(lines) * channels; }
    // Whether neighbouring flat lines lie side by side in memory (the columns of a pass).
    bool SideBySide() const { return channels == 1 && lineStep == 1; }
};

// What the tester and the sink get: before each flat line a progress report, then the abort
// question. The k-th report of an operation carries the k-th value of a channel-by-channel walk
// (all rows, then all columns of channel 0, then of channel 1, ...), whichever order the work
// is done in, so a sink sees the same sequence of values as from a filter that works one channel
// after the other.
class LineQuestions
{
public:
    LineQuestions(AbortTester const& abort, ProgressUpdateSink& sink, double from, double to, int channels,
                  int rows, int columns)
        : abort_(abort), sink_(sink), from_(from), to_(to), channels_(channels), rows_(rows),
          columns_(columns)
    {
    }

    // Asks about the next `count` flat lines; returns how many of them may be filtered: all, or
    // those before the first that the tester refused.
    int Ask(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            sink_.SetProgress(Value(next_));
            ++next_;
            if (abort_.IsAborted())
                return i;
        }
        return count;
    }

private:
    double Value(int64_t k) const
    {
        int64_t const perChannel = static_cast<int64_t>(rows_) + columns_;
        int64_t const ch = k / perChannel;
        int64_t const j = k % perChannel;
        double const chFrom = from_ + static_cast<double>(ch) / channels_ * (to_ - from_);
        double const chTo = from_ + static_cast<double>(ch + 1) / channels_ * (to_ - from_);
        double const mid = (chFrom + chTo) / 2;
        if (j < rows_)
            return chFrom + static_cast<double>(j) / rows_ * (mid - chFrom);
        return mid + static_cast<double>(j - rows_) / columns_ * (chTo - mid);
    }

    AbortTester const& abort_;
    ProgressUpdateSink& sink_;
    double from_, to_;
    int channels_, rows_, columns_;
    int64_t next_ = 0;
};

// Positions whose samples are gathered into (and scattered from) a small interleaved block at a
// time when the lanes of a group do not lie side by side in memory.
constexpr int kChunk = 32;

// Square blocks of 16 bytes a row turned over (8 x 8 16-bit or 4 x 4 32-bit elements): what the
// row pass needs to bring one position of many rows side by side, and to take it back apart.
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint32_t U32x4 __attribute__((vector_size(16)));
typedef uint64_t U64x2 __attribute__((vector_size(16)));

template <class To, class From> RECURSIVE_INLINE To As(From v)
{
    To t;
    std::memcpy(&t, &v, sizeof t);
    return t;
}

RECURSIVE_INLINE void Interleave64(U16x8 a, U16x8 b, U16x8& lo, U16x8& hi)
{
    U64x2 const x = As<U64x2>(a), y = As<U64x2>(b);
    lo = As<U16x8>(U64x2{x[0], y[0]});
    hi = As<U16x8>(U64x2{x[1], y[1]});
}

RECURSIVE_INLINE void Interleave32(U16x8 a, U16x8 b, U16x8& lo, U16x8& hi)
{
    U32x4 const x = As<U32x4>(a), y = As<U32x4>(b);
    lo = As<U16x8>(__builtin_shufflevector(x, y, 0, 4, 1, 5));
    hi = As<U16x8>(__builtin_shufflevector(x, y, 2, 6, 3, 7));
}

RECURSIVE_INLINE void Interleave16(U16x8 a, U16x8 b, U16x8& lo, U16x8& hi)
{
    lo = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
    hi = __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}

// Row j of the block becomes column j: r[p] afterwards holds element p of every former row.
template <int kElementBytes> RECURSIVE_INLINE void TransposeBlock(U16x8* r)
{
    if constexpr (kElementBytes == 2)
    {
        U16x8 t[8], u[8];
#pragma GCC unroll 4
        for (int j = 0; j < 8; j += 2)
            Interleave16(r[j], r[j + 1], t[j], t[j + 1]);
        // t[2m], t[2m + 1]: rows 2m and 2m + 1 interleaved, elements 0-3 and 4-7.
        Interleave32(t[0], t[2], u[0], u[1]);
        Interleave32(t[1], t[3], u[2], u[3]);
        Interleave32(t[4], t[6], u[4], u[5]);
        Interleave32(t[5], t[7], u[6], u[7]);
        Interleave64(u[0], u[4], r[0], r[1]);
        Interleave64(u[1], u[5], r[2], r[3]);
        Interleave64(u[2], u[6], r[4], r[5]);
        Interleave64(u[3], u[7], r[6], r[7]);
    }
    else
    {
        static_assert(kElementBytes == 4, "16-bit or 32-bit elements");
        U16x8 t[4];
        Interleave32(r[0], r[1], t[0], t[1]);
        Interleave32(r[2], r[3], t[2], t[3]);
        Interleave64(t[0], t[2], r[0], r[1]);
        Interleave64(t[1], t[3], r[2], r[3]);
    }
}

// Samples widened into the lanes of a wide vector. The compiler's own widening of bytes to wider
// lanes takes each byte apart; the processor's zero-extending loads do it in one instruction. It
// also turns eight integers into doubles half by half, where the widest unit has one instruction.
typedef double Double4 __attribute__((vector_size(32)));
typedef double Double8 __attribute__((vector_size(64)));
typedef float Float8 __attribute__((vector_size(32)));
typedef float Float16 __attribute__((vector_size(64)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef int32_t Int8 __attribute__((vector_size(32)));
typedef int32_t Int16 __attribute__((vector_size(64)));

// Not forced inline: these carry their unit's instruction set, and the callers that inline them
// are the wrappers of the same unit.
BRUSHFOLD_TARGET_AVX2 inline void Widen(unsigned char const* p, Double4& v)
{
    int32_t w;
    std::memcpy(&w, p, sizeof w);
    Int4 const i = reinterpret_cast<Int4>(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(w)));
    v = __builtin_convertvector(i, Double4);
}
BRUSHFOLD_TARGET_AVX2 inline void Widen(unsigned short const* p, Float8& v)
{
    Int8 const i =
        reinterpret_cast<Int8>(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p))));
    v = __builtin_convertvector(i, Float8);
}

BRUSHFOLD_TARGET_AVX512 inline void Widen(unsigned char const* p, Double8& v)
{
    __m256i const i = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(p)));
    v = reinterpret_cast<Double8>(_mm512_maskz_cvtepi32_pd(0xFF, i));
}
// Two 4-byte pixels of different lines, the first in the low half.
BRUSHFOLD_TARGET_AVX512 inline void Widen(uint32_t low, uint32_t high, Double8& v)
{
    __m128i const w = _mm_cvtsi64_si128(static_cast<long long>(low | static_cast<uint64_t>(high) << 32));
    v = reinterpret_cast<Double8>(_mm512_maskz_cvtepi32_pd(0xFF, _mm256_cvtepu8_epi32(w)));
}
// The integer parts of eight values below 2^31 in magnitude as bytes, those below 0 taken as 0
// and those above 255 as 255: the saturating narrowing does the upper clamp.
BRUSHFOLD_TARGET_AVX512 inline void Narrow(Int8 const& i, unsigned char* p)
{
    __m256i const m = _mm256_max_epi32(reinterpret_cast<__m256i>(i), _mm256_setzero_si256());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm256_maskz_cvtusepi32_epi8(0xFF, m));
}
BRUSHFOLD_TARGET_AVX512 inline void Widen(unsigned short const* p, Float16& v)
{
    __m256i const s = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p));
    Int16 const i = reinterpret_cast<Int16>(_mm512_maskz_cvtepu16_epi32(0xFFFF, s));
    v = __builtin_convertvector(i, Float16);
}

// Whether a pass's groups may overlap in pairs (RunOverlapped): the 8-bit form's steps wait on a
// division, and the widest unit's registers hold the recursions of two groups of three vectors,
// whose bank is half that of one group of six, so that more of it stays in the cache. Lines side
// by side in memory keep whole groups of six: two narrow groups would each read and write their
// own part of every row's cache lines.
template <class Real, bool kR> constexpr bool Overlaps(int bytes)
{
    return !kR && sizeof(Real) == sizeof(double) && bytes == 64;
}

template <class Real, bool kR, class Sample> bool Overlaps(int bytes, Pass<Sample> const& pass)
{
    return Overlaps<Real, kR>(bytes) && !pass.SideBySide();
}

// Vectors per group. The 8-bit form's recursions wait for a division each step, so it keeps more
// of them in flight (as many as the registers hold); the 16-bit form's steps are short.
template <class Real> constexpr int VectorsPerGroup(int bytes, bool overlapping)
{
    return overlapping ? 3 : sizeof(Real) == sizeof(float) ? 4 : bytes == 64 ? 6 : 8;
}

// Lines filtered side by side, one per lane: kVectors vectors of kBytes bytes, so that enough
// independent recursions are in flight to hide the latency of each step (the 8-bit form's
// division above all). Each lane does exactly the arithmetic of a lone line, in the same order, so
// the result is the same to the bit whatever the vector width; only the order in which lines
// are computed changes.
// With kOverlap, full groups overlap in pairs (RunOverlapped).
template <class Real, bool kR, class Sample, int kBytes, bool kOverlap> struct LaneKernel
{
    static constexpr int kVectors = VectorsPerGroup<Real>(kBytes, kOverlap);
    static constexpr int kWidth = kBytes / static_cast<int>(sizeof(Real));
    static constexpr int kLanes = kVectors * kWidth;
    typedef Real V __attribute__((vector_size(kBytes)));
    // Element types spelled through Sample: a vector typedef of a fixed element type and a size that
    // depends on the template is taken for a scalar inside the template.
    using Int32 = std::conditional_t<sizeof(Sample) != 0, int32_t, Sample>;
    typedef Int32 IV __attribute__((vector_size(kWidth * 4)));
    typedef Sample SV __attribute__((vector_size(kWidth * sizeof(Sample))));

    using Coefficients = RecursiveCoefficients<Real, kR>;

    static RECURSIVE_INLINE void Splat(V& v, Real r)
    {
#pragma GCC unroll 16
        for (int l = 0; l < kWidth; ++l)
            v[l] = r;
    }

    // 8-bit samples widen to 16 bits first where no wide unit is at hand: the compiler turns each
    // such widening into one instruction, where it would take 8-to-32-bit apart byte by byte.
    using Sample16 = std::conditional_t<sizeof(Sample) == 1, uint16_t, Sample>;
    typedef Sample16 HV __attribute__((vector_size(kWidth * 2)));

    static RECURSIVE_INLINE void ToReal(Sample const* p, V& v)
    {
        if constexpr (kBytes >= 32)
        {
            Widen(p, v);
        }
        else
        {
            SV s;
            std::memcpy(&s, p, sizeof s);
            HV h = __builtin_convertvector(s, HV);
            IV i = __builtin_convertvector(h, IV);
            v = __builtin_convertvector(i, V);
        }
    }

    // v + 0.5, 0 when below 0, else the integer part of min(v, full scale). The clamp is done on
    // the truncated integers, which gives the same for every v below 2^31 in magnitude (a v in
    // (-1, 0) truncates to 0 either way); the filter keeps its values near the sample range.
    static RECURSIVE_INLINE void ToSamples(V const& g, Sample* p)
    {
        V half;
        Splat(half, Real(0.5));
        IV i = __builtin_convertvector(g + half, IV);
        if constexpr (kBytes == 64 && sizeof(Sample) == 1 && kWidth == 8)
        {
            Narrow(i, p);
            return;
        }
        IV const zero = {};
        IV full;
#pragma GCC unroll 16
        for (int l = 0; l < kWidth; ++l)
            full[l] = SampleTraits<Sample>::kFull;
        i = i < zero ? zero : i;
        i = i > full ? full : i;
        SV const s = __builtin_convertvector(i, SV);
        std::memcpy(p, &s, sizeof s);
    }

    // kLanes samples side by side in memory at each position: a group of neighbouring columns.
    struct Contiguous
    {
        Sample* first;
        ptrdiff_t stride;
        int length;

        // Neighbouring positions of a column group lie a whole row apart, on a page of their own
        // in a large image, where the processor's own prefetching does not follow: the samples
        // some steps ahead (behind, on the way back) are asked for in time.
        static constexpr int kAhead = 12;
        RECURSIVE_INLINE void Prefetch(int i, bool forWrite) const
        {
            if (i < 0 || i >= length)
                return;
            Sample const* p = first + i * stride;
            if (forWrite)
            {
                __builtin_prefetch(p, 1);
                __builtin_prefetch(p + kLanes - 1, 1);
            }
            else
            {
                __builtin_prefetch(p);
                __builtin_prefetch(p + kLanes - 1);
            }
        }

        RECURSIVE_INLINE void Edge(int i, V* x) { Load(i, 0, x); }
        RECURSIVE_INLINE void Prepare(int, int) {}
        RECURSIVE_INLINE void Load(int i, int, V* x)
        {
            Prefetch(i + kAhead, false);
            Sample const* p = first + i * stride;
#pragma GCC unroll 16
            for (int k = 0; k < kVectors; ++k)
                ToReal(p + k * kWidth, x[k]);
        }
        RECURSIVE_INLINE void Put(int i, int, V const* g)
        {
            Prefetch(i - kAhead, true);
            Sample* p = first + i * stride;
#pragma GCC unroll 16
            for (int k = 0; k < kVectors; ++k)
                ToSamples(g[k], p + k * kWidth);
        }
        RECURSIVE_INLINE void Flush(int, int) {}
    };

    // Lanes anywhere in memory, in units of kUnit consecutive samples (a whole pixel where the
    // group holds whole pixels), copied through interleaved blocks of kChunk positions.
    template <int kUnit> struct Gather
    {
        static constexpr int kUnitBytes = kUnit * static_cast<int>(sizeof(Sample));
        // Units per block turned over at once; 0 where units are too small for it.
        static constexpr int kBlock =
            (kUnitBytes == 2 || kUnitBytes == 4) && (kLanes / kUnit) % (16 / kUnitBytes) == 0
                ? 16 / kUnitBytes
                : 0;

        Sample* unitStart[kLanes];
        int units;
        ptrdiff_t stride;
        // Whole blocks of units, each unit's positions side by side in memory.
        int blockedUnits = 0;
        alignas(64) Sample in[kChunk * kLanes];
        alignas(64) Sample out[kChunk * kLanes];

        // Flat lines [f0, f0 + count) of the pass; count is a multiple of kUnit. Lanes beyond
        // count are filtered as zeros and never stored.
        RECURSIVE_INLINE Gather(Pass<Sample> const& p, int64_t f0, int count)
            : units(count / kUnit), stride(p.stride)
        {
            for (int u = 0; u < units; ++u)
            {
                int64_t const f = f0 + static_cast<int64_t>(u) * kUnit;
                unitStart[u] = p.first + (f / p.channels) * p.lineStep + f % p.channels;
            }
            if (kBlock > 0 && stride == kUnit)
                blockedUnits = units - units % kBlock;
            std::memset(in, 0, sizeof in);
        }

        RECURSIVE_INLINE void Edge(int i, V* x)
        {
            alignas(64) Sample edge[kLanes] = {};
            for (int u = 0; u < units; ++u)
                std::memcpy(edge + u * kUnit, unitStart[u] + i * stride, sizeof(Sample) * kUnit);
#pragma GCC unroll 16
            for (int k = 0; k < kVectors; ++k)
                ToReal(edge + k * kWidth, x[k]);
        }

        // Units [u0, u1), positions [t0, t1) of the block of chunk positions starting at i0,
        // one element at a time: in to the chunk, or back out of it.
        template <bool kIn> RECURSIVE_INLINE void CopyUnits(int i0, int u0, int u1, int t0, int t1)
        {
            for (int u = u0; u < u1; ++u)
            {
                Sample* line = unitStart[u] + (i0 + t0) * stride;
                Sample* chunk = (kIn ? in : out) + t0 * kLanes + u * kUnit;
                for (int t = t0; t < t1; ++t, line += stride, chunk += kLanes)
                {
                    if constexpr (kIn)
                        std::memcpy(chunk, line, sizeof(Sample) * kUnit);
                    else
                        std::memcpy(line, chunk, sizeof(Sample) * kUnit);
                }
            }
        }

        // Positions [i0, i1) of every unit, whole blocks turned over in registers.
        template <bool kIn> RECURSIVE_INLINE void Copy(int i0, int i1)
        {
            int const n = i1 - i0;
            if constexpr (kBlock > 0)
            {
                int const whole = n - n % kBlock;
                for (int u0 = 0; u0 < blockedUnits; u0 += kBlock)
                {
                    for (int t0 = 0; t0 < whole; t0 += kBlock)
                    {
                        U16x8 r[kBlock];
                        Sample* chunk = (kIn ? in : out) + t0 * kLanes + u0 * kUnit;
#pragma GCC unroll 8
                        for (int j = 0; j < kBlock; ++j)
                        {
                            if constexpr (kIn)
                                std::memcpy(&r[j], unitStart[u0 + j] + (i0 + t0) * stride, 16);
                            else
                                std::memcpy(&r[j], chunk + j * kLanes, 16);
                        }
                        TransposeBlock<kUnitBytes>(r);
#pragma GCC unroll 8
                        for (int j = 0; j < kBlock; ++j)
                        {
                            if constexpr (kIn)
                                std::memcpy(chunk + j * kLanes, &r[j], 16);
                            else
                                std::memcpy(unitStart[u0 + j] + (i0 + t0) * stride, &r[j], 16);
                        }
                    }
                    CopyUnits<kIn>(i0, u0, u0 + kBlock, whole, n);
                }
            }
            CopyUnits<kIn>(i0, blockedUnits, units, 0, n);
        }

        RECURSIVE_INLINE void Prepare(int i0, int i1)
        {
            Copy<true>(i0, i1);
        }
        RECURSIVE_INLINE void Load(int, int t, V* x)
        {
#pragma GCC unroll 16
            for (int k = 0; k < kVectors; ++k)
                ToReal(in + t * kLanes + k * kWidth, x[k]);
        }
        RECURSIVE_INLINE void Put(int, int t, V const* g)
        {
#pragma GCC unroll 16
            for (int k = 0; k < kVectors; ++k)
                ToSamples(g[k], out + t * kLanes + k * kWidth);
        }
        RECURSIVE_INLINE void Flush(int i0, int i1)
        {
            Copy<false>(i0, i1);
        }
    };

    // Whole 4-byte pixels of separate lines (the rows of an 8-bit RGBA image), two to a vector of
    // the widest unit, read and written straight at each step: the turning over of chunks that
    // Gather does would leave the divider idle while it runs.
    struct Pixels
    {
        static constexpr bool kFits = sizeof(Sample) == 1 && kWidth == 8 && kBytes == 64;

        Sample* unitStart[kLanes / 4];
        ptrdiff_t stride;

        // A full group: flat lines [f0, f0 + kLanes) of the pass, f0 a whole pixel.
        RECURSIVE_INLINE Pixels(Pass<Sample> const& p, int64_t f0) : stride(p.stride)
        {
            for (int u = 0; u < kLanes / 4; ++u)
            {
                int64_t const f = f0 + static_cast<int64_t>(u) * 4;
                unitStart[u] = p.first + (f / p.channels) * p.lineStep;
            }
        }

        RECURSIVE_INLINE void Edge(int i, V* x) { Load(i, 0, x); }
        RECURSIVE_INLINE void Prepare(int, int) {}
        RECURSIVE_INLINE void Load(int i, int, V* x)
        {
            if constexpr (kFits)
            {
#pragma GCC unroll 16
                for (int k = 0; k < kVectors; ++k)
                {
                    uint32_t low, high;
                    std::memcpy(&low, unitStart[2 * k] + i * stride, 4);
                    std::memcpy(&high, unitStart[2 * k + 1] + i * stride, 4);
                    Widen(low, high, x[k]);
                }
            }
        }
        RECURSIVE_INLINE void Put(int i, int, V const* g)
        {
            if constexpr (kFits)
            {
#pragma GCC unroll 16
                for (int k = 0; k < kVectors; ++k)
                {
                    Sample s[kWidth];
                    ToSamples(g[k], s);
                    std::memcpy(unitStart[2 * k] + i * stride, s, 4);
                    std::memcpy(unitStart[2 * k + 1] + i * stride, s + 4, 4);
                }
            }
        }
        RECURSIVE_INLINE void Flush(int, int) {}
    };

    // The coefficients in every lane.
    struct Weights
    {
        V B, b1, b2, b3, d;

        RECURSIVE_INLINE explicit Weights(Coefficients const& c)
        {
            Splat(B, c.B);
            Splat(b1, c.b1);
            Splat(b2, c.b2);
            Splat(b3, c.b3);
            Splat(d, kR ? c.invB0 : c.b0);
        }
    };

    // One step of either recursion for every lane: y = B x + (b1 y1 + b2 y2 + b3 y3) / b0 (or
    // times 1 / b0), then the three previous values move on.
    static RECURSIVE_INLINE void Step(Weights const& w, V const* x, V* y1, V* y2, V* y3)
    {
#pragma GCC unroll 16
        for (int k = 0; k < kVectors; ++k)
        {
            V const s = w.b1 * y1[k] + w.b2 * y2[k] + w.b3 * y3[k];
            V const y = w.B * x[k] + (kR ? s * w.d : s / w.d);
            y3[k] = y2[k];
            y2[k] = y1[k];
            y1[k] = y;
        }
    }

    // The same step without moving the values: the new one replaces the oldest, y3. Three calls
    // with the roles turned (y1 y2 y3, y3 y1 y2, y2 y3 y1) bring them back in order.
    static RECURSIVE_INLINE void StepInto(Weights const& w, V const* x, V const* y1, V const* y2, V* y3)
    {
#pragma GCC unroll 16
        for (int k = 0; k < kVectors; ++k)
        {
            V const s = w.b1 * y1[k] + w.b2 * y2[k] + w.b3 * y3[k];
            y3[k] = w.B * x[k] + (kR ? s * w.d : s / w.d);
        }
    }

    // Where a group's forward results lie in the bank: position i in slot i, or, mirrored, in slot
    // L - 1 - i. A group's backward recursion frees the slots from the last position down, which a
    // following group's forward recursion fills from its first position on when mirrored the other
    // way, so two groups share one bank.
    struct Slots
    {
        Real* F;
        int L;
        bool mirrored;

        RECURSIVE_INLINE Real* At(int i) const
        {
            return F + static_cast<ptrdiff_t>(mirrored ? L - 1 - i : i) * kLanes;
        }
    };

    // A lone group's bank: position i in slot i.
    struct Straight
    {
        Real* F;

        RECURSIVE_INLINE Real* At(int i) const { return F + static_cast<size_t>(i) * kLanes; }
    };

    static RECURSIVE_INLINE void StoreF(Real* f, V const* v)
    {
#pragma GCC unroll 16
        for (int k = 0; k < kVectors; ++k)
            std::memcpy(f + k * kWidth, &v[k], sizeof(V));
    }
    static RECURSIVE_INLINE void LoadF(Real const* f, V* v)
    {
#pragma GCC unroll 16
        for (int k = 0; k < kVectors; ++k)
            std::memcpy(&v[k], f + k * kWidth, sizeof(V));
    }

    // The edge values of a line: its sample at i, or 0 where the line continues with zeros.
    template <class Access> static RECURSIVE_INLINE void EdgeValues(Access& a, int i, bool edgeFlag, V* x)
    {
        if (edgeFlag)
            a.Edge(i, x);
        else
            for (int k = 0; k < kVectors; ++k)
                x[k] = V{};
    }

    // The forward recursion runs through the line's n samples and its P right padding samples
    // (the three values before the first sample are the left edge value), keeping its results in
    // the slots.
    template <class Access, class Bank>
    static RECURSIVE_INLINE void Forward(Weights const& w, Access& a, Bank const& F, int n, int P,
                                         bool edgeFlag)
    {
        V y1[kVectors], y2[kVectors], y3[kVectors], x[kVectors];
        EdgeValues(a, 0, edgeFlag, y1);
#pragma GCC unroll 16
        for (int k = 0; k < kVectors; ++k)
            y3[k] = y2[k] = y1[k];
        // Three steps at a time with the roles of y1, y2 and y3 turned, so that no value moves.
        for (int i0 = 0; i0 < n; i0 += kChunk)
        {
            int const i1 = std::min(n, i0 + kChunk);
            a.Prepare(i0, i1);
            int i = i0;
            for (; i + 3 <= i1; i += 3)
            {
                a.Load(i, i - i0, x);
                StepInto(w, x, y1, y2, y3);
                StoreF(F.At(i), y3);
                a.Load(i + 1, i + 1 - i0, x);
                StepInto(w, x, y3, y1, y2);
                StoreF(F.At(i + 1), y2);
                a.Load(i + 2, i + 2 - i0, x);
                StepInto(w, x, y2, y3, y1);
                StoreF(F.At(i + 2), y1);
            }
            for (; i < i1; ++i)
            {
                a.Load(i, i - i0, x);
                Step(w, x, y1, y2, y3);
                StoreF(F.At(i), y1);
            }
        }
        EdgeValues(a, n - 1, edgeFlag, x);
        int const L = n + P;
        int i = n;
        for (; i + 3 <= L; i += 3)
        {
            StepInto(w, x, y1, y2, y3);
            StoreF(F.At(i), y3);
            StepInto(w, x, y3, y1, y2);
            StoreF(F.At(i + 1), y2);
            StepInto(w, x, y2, y3, y1);
            StoreF(F.At(i + 2), y1);
        }
        for (; i < L; ++i)
        {
            Step(w, x, y1, y2, y3);
            StoreF(F.At(i), y1);
        }
    }

    // The backward recursion starts from the last three forward results and runs back to the
    // first sample, handing each of the line's results to the access.
    template <class Access, class Bank>
    static RECURSIVE_INLINE void Backward(Weights const& w, Access& a, Bank const& F, int n, int P)
    {
        V y1[kVectors], y2[kVectors], y3[kVectors], x[kVectors];
        int const L = n + P;
        LoadF(F.At(L - 3), y1);
        LoadF(F.At(L - 2), y2);
        LoadF(F.At(L - 1), y3);
        int i = L - 4;
        for (; i >= n; --i)
        {
            LoadF(F.At(i), x);
            Step(w, x, y1, y2, y3);
        }
        for (int i1 = n; i1 > 0; i1 -= kChunk)
        {
            int const i0 = std::max(0, i1 - kChunk);
            i = i1 - 1;
            for (; i - 2 >= i0; i -= 3)
            {
                LoadF(F.At(i), x);
                StepInto(w, x, y1, y2, y3);
                a.Put(i, i - i0, y3);
                LoadF(F.At(i - 1), x);
                StepInto(w, x, y3, y1, y2);
                a.Put(i - 1, i - 1 - i0, y2);
                LoadF(F.At(i - 2), x);
                StepInto(w, x, y2, y3, y1);
                a.Put(i - 2, i - 2 - i0, y1);
            }
            for (; i >= i0; --i)
            {
                LoadF(F.At(i), x);
                Step(w, x, y1, y2, y3);
                a.Put(i, i - i0, y1);
            }
            a.Flush(i0, i1);
        }
    }

    template <class Access>
    static RECURSIVE_INLINE void Filter(Coefficients const& c, Access& a, Real* F, int n, int P,
                                        bool edgeFlag)
    {
        Weights const w(c);
        Straight const bank{F};
        Forward(w, a, bank, n, P, edgeFlag);
        Backward(w, a, bank, n, P);
    }

    // Step t of Overlap: the backward recursion of one group at position L - 4 - t, reading its
    // forward result at fb, and the forward recursion of the next at position t, storing its result
    // at ff (its sample read when kLoad, else the edge value). The value of each lands in
    // y[(5 - kTurn) % 3] (the roles turned kTurn times as in Forward), or, for kTurn < 0, is moved
    // into y[0].
    template <int kTurn, bool kLoad, class Access>
    static RECURSIVE_INLINE void OverlapStep(Weights const& w, Access& back, Access& fwd, Real const* fb,
                                             Real* ff, int t, int t0, int b0, int n, int L, V const* edge,
                                             V (*yb)[kVectors], V (*yf)[kVectors])
    {
        int const pb = L - 4 - t;
        V xb[kVectors], xf[kVectors];
        LoadF(fb, xb);
        if constexpr (kLoad)
            fwd.Load(t, t - t0, xf);
        V const* x = kLoad ? xf : edge;
        if constexpr (kTurn < 0)
        {
            Step(w, xb, yb[0], yb[1], yb[2]);
            Step(w, x, yf[0], yf[1], yf[2]);
        }
        else
        {
            constexpr int i1 = (3 - kTurn) % 3, i2 = (4 - kTurn) % 3, i3 = (5 - kTurn) % 3;
            StepInto(w, xb, yb[i1], yb[i2], yb[i3]);
            StepInto(w, x, yf[i1], yf[i2], yf[i3]);
        }
        constexpr int newest = kTurn < 0 ? 0 : (5 - kTurn) % 3;
        StoreF(ff, yf[newest]);
        if (pb < n)
            back.Put(pb, pb - b0, yb[newest]);
    }

    // Steps [ta, tb) of Overlap, inside the block that starts at t0; fb and ff are the slots of
    // step t0, db and df the distance to the next step's.
    template <bool kLoad, class Access>
    static RECURSIVE_INLINE void OverlapSteps(Weights const& w, Access& back, Access& fwd, Real const* fb,
                                              ptrdiff_t db, Real* ff, ptrdiff_t df, int ta, int tb, int t0,
                                              int b0, int n, int L, V const* edge, V (*yb)[kVectors],
                                              V (*yf)[kVectors])
    {
        int t = ta;
        for (; t + 3 <= tb; t += 3)
        {
            ptrdiff_t const j = t - t0;
            OverlapStep<0, kLoad>(w, back, fwd, fb + j * db, ff + j * df, t, t0, b0, n, L, edge, yb, yf);
            OverlapStep<1, kLoad>(w, back, fwd, fb + (j + 1) * db, ff + (j + 1) * df, t + 1, t0, b0, n, L,
                                  edge, yb, yf);
            OverlapStep<2, kLoad>(w, back, fwd, fb + (j + 2) * db, ff + (j + 2) * df, t + 2, t0, b0, n, L,
                                  edge, yb, yf);
        }
        for (; t < tb; ++t)
            OverlapStep<-1, kLoad>(w, back, fwd, fb + (t - t0) * db, ff + (t - t0) * df, t, t0, b0, n, L,
                                   edge, yb, yf);
    }

    // The backward recursion of a group whose forward results are in backF and the forward
    // recursion of the next group, into fwdF (the same bank mirrored the other way), in one loop:
    // twice the independent recursions in flight for the bank of one group. Slot L - 1 - t of
    // fwdF is filled at step t, three steps after the backward recursion read it.
    template <class Access>
    static RECURSIVE_INLINE void Overlap(Weights const& w, Access& back, Slots const& backF, Access& fwd,
                                         Slots const& fwdF, int n, int P, bool edgeFlag)
    {
        int const L = n + P;
        int const T = L - 3;
        V yb[3][kVectors], yf[3][kVectors], edge[kVectors];
        LoadF(backF.At(L - 3), yb[0]);
        LoadF(backF.At(L - 2), yb[1]);
        LoadF(backF.At(L - 1), yb[2]);
        EdgeValues(fwd, 0, edgeFlag, yf[0]);
#pragma GCC unroll 16
        for (int k = 0; k < kVectors; ++k)
            yf[2][k] = yf[1][k] = yf[0][k];
        EdgeValues(fwd, n - 1, edgeFlag, edge);
        // The backward recursion walks down the positions and the forward one up, through slots that
        // run the same way, as the two lie mirrored.
        ptrdiff_t const db = backF.mirrored ? kLanes : -kLanes;
        ptrdiff_t const df = db;
        for (int t0 = 0; t0 < T; t0 += kChunk)
        {
            int const t1 = std::min(T, t0 + kChunk);
            int const loaded = std::max(t0, std::min(t1, n));
            if (t0 < n)
                fwd.Prepare(t0, loaded);
            // The backward positions of the block: [b0, L - 3 - t0).
            int const b0 = L - 3 - t1;
            Real const* const fb = backF.At(L - 4 - t0);
            Real* const ff = fwdF.At(t0);
            OverlapSteps<true>(w, back, fwd, fb, db, ff, df, t0, loaded, t0, b0, n, L, edge, yb, yf);
            OverlapSteps<false>(w, back, fwd, fb, db, ff, df, loaded, t1, t0, b0, n, L, edge, yb, yf);
            if (b0 < n)
                back.Flush(b0, std::min(L - 3 - t0, n));
        }
        // The forward recursion's last three positions lie in the padding (P >= 3).
        for (int i = T; i < L; ++i)
        {
            Step(w, edge, yf[0], yf[1], yf[2]);
            StoreF(fwdF.At(i), yf[0]);
        }
    }

    // Flat lines [f0, f0 + count) of the pass, count <= kLanes.
    static RECURSIVE_INLINE void FilterGroup(Coefficients const& c, Pass<Sample> const& p, int64_t f0,
                                             int count, Real* F, int P, bool edgeFlag)
    {
        if (count == kLanes && p.SideBySide())
        {
            Contiguous a{p.first + f0, p.stride, p.length};
            Filter(c, a, F, p.length, P, edgeFlag);
            return;
        }
        // Whole pixels of four bytes (8-bit RGBA, CMYK) move as one unit.
        constexpr int kPixel = 4 / static_cast<int>(sizeof(Sample));
        if (kPixel > 1 && p.channels == kPixel && kLanes % kPixel == 0 && f0 % kPixel == 0 &&
            count % kPixel == 0)
        {
            if constexpr (Pixels::kFits)
            {
                if (count == kLanes)
                {
                    Pixels a(p, f0);
                    Filter(c, a, F, p.length, P, edgeFlag);
                    return;
                }
            }
            Gather<kPixel> a(p, f0, count);
            Filter(c, a, F, p.length, P, edgeFlag);
            return;
        }
        Gather<1> a(p, f0, count);
        Filter(c, a, F, p.length, P, edgeFlag);
    }

    template <class Access>
    static RECURSIVE_INLINE void Open(std::optional<Access>& a, Pass<Sample> const& p, int64_t f0)
    {
        if constexpr (std::is_same<Access, Pixels>::value)
            a.emplace(p, f0);
        else
            a.emplace(p, f0, kLanes);
    }

    // Run where the groups overlap: full groups (opened as Access) go through the bank in pairs,
    // each group's backward recursion beside the next one's forward recursion. A partial or
    // refused group first lets the waiting one finish alone.
    template <class Access>
    static RECURSIVE_INLINE void RunOverlapped(Coefficients const& c, Pass<Sample> const& p, int64_t begin,
                                               int64_t end, int P, bool edgeFlag, Real* F,
                                               LineQuestions& questions)
    {
        Weights const w(c);
        int const n = p.length;
        std::optional<Access> groups[2];
        // The group whose forward results wait in the bank, and how they lie there.
        int waiting = -1;
        bool mirrored = false;
        for (int64_t f0 = begin; f0 < end; f0 += kLanes)
        {
            int const count = static_cast<int>(std::min<int64_t>(kLanes, end - f0));
            int const ready = questions.Ask(count);
            if (ready == kLanes)
            {
                int const next = waiting == 0 ? 1 : 0;
                Open(groups[next], p, f0);
                if (waiting >= 0)
                {
                    Overlap(w, *groups[waiting], Slots{F, n + P, mirrored}, *groups[next],
                            Slots{F, n + P, !mirrored}, n, P, edgeFlag);
                    mirrored = !mirrored;
                }
                else
                {
                    mirrored = false;
                    Forward(w, *groups[next], Slots{F, n + P, mirrored}, n, P, edgeFlag);
                }
                waiting = next;
                continue;
            }
            if (waiting >= 0)
                Backward(w, *groups[waiting], Slots{F, n + P, mirrored}, n, P);
            waiting = -1;
            if (ready > 0)
                FilterGroup(c, p, f0, ready, F, P, edgeFlag);
            if (ready < count)
                throw RenderAbortException();
        }
        if (waiting >= 0)
            Backward(w, *groups[waiting], Slots{F, n + P, mirrored}, n, P);
    }

    // Flat lines [begin, end) of the pass in groups of kLanes, each group's lines asked about
    // before it is filtered. A refused line throws once the lines before it are filtered.
    static RECURSIVE_INLINE void Run(Coefficients const& c, Pass<Sample> const& p, int64_t begin, int64_t end,
                                     int P, bool edgeFlag, Real* F, LineQuestions& questions)
    {
        if constexpr (kOverlap)
        {
            if (Pixels::kFits && p.channels == 4 && begin % 4 == 0)
                RunOverlapped<Pixels>(c, p, begin, end, P, edgeFlag, F, questions);
            else
                RunOverlapped<Gather<1>>(c, p, begin, end, P, edgeFlag, F, questions);
            return;
        }
        for (int64_t f0 = begin; f0 < end; f0 += kLanes)
        {
            int const count = static_cast<int>(std::min<int64_t>(kLanes, end - f0));
            int const ready = questions.Ask(count);
            if (ready > 0)
                FilterGroup(c, p, f0, ready, F, P, edgeFlag);
            if (ready < count)
                throw RenderAbortException();
        }
    }
};

template <class Real, bool kR, class Sample> struct PassJob
{
    RecursiveCoefficients<Real, kR> const* c;
    Pass<Sample> const* pass;
    int64_t begin, end;
    int P;
    bool edgeFlag;
    Real* F;
    LineQuestions* questions;
};

template <class Real, bool kR, class Sample, int kBytes>
RECURSIVE_INLINE void RunJob(PassJob<Real, kR, Sample> const& j)
{
    if constexpr (Overlaps<Real, kR>(kBytes))
    {
        if (!j.pass->SideBySide())
        {
            LaneKernel<Real, kR, Sample, kBytes, true>::Run(*j.c, *j.pass, j.begin, j.end, j.P, j.edgeFlag,
                                                            j.F, *j.questions);
            return;
        }
    }
    LaneKernel<Real, kR, Sample, kBytes, false>::Run(*j.c, *j.pass, j.begin, j.end, j.P, j.edgeFlag, j.F,
                                                     *j.questions);
}

template <class Real, bool kR, class Sample> void RunJobBaseline(PassJob<Real, kR, Sample> const& j)
{
    RunJob<Real, kR, Sample, 16>(j);
}

template <class Real, bool kR, class Sample>
BRUSHFOLD_TARGET_AVX2 void RunJobAvx2(PassJob<Real, kR, Sample> const& j)
{
    RunJob<Real, kR, Sample, 32>(j);
}

template <class Real, bool kR, class Sample>
BRUSHFOLD_TARGET_AVX512 void RunJobAvx512(PassJob<Real, kR, Sample> const& j)
{
    RunJob<Real, kR, Sample, 64>(j);
}

int VectorBytes(SimdLevel level)
{
    switch (level)
    {
    case SimdLevel::Avx512:
        return 64;
    case SimdLevel::Avx2:
        return 32;
    case SimdLevel::Baseline:
        break;
    }
    return 16;
}

template <class Real> int LanesAt(SimdLevel level, bool overlapping)
{
    int const bytes = VectorBytes(level);
    return VectorsPerGroup<Real>(bytes, overlapping) * bytes / static_cast<int>(sizeof(Real));
}

template <class Real, bool kR, class Sample>
void RunJobAt(SimdLevel level, PassJob<Real, kR, Sample> const& j)
{
    switch (level)
    {
    case SimdLevel::Avx512:
        RunJobAvx512(j);
        return;
    case SimdLevel::Avx2:
        RunJobAvx2(j);
        return;
    case SimdLevel::Baseline:
        break;
    }
    RunJobBaseline(j);
}

// What both the one-thread and the all-cores filter set up: coefficients, padding, the passes and
// the size of a forward line bank.
template <class Real, bool kR, class Sample> struct FilterSetup
{
    RecursiveCoefficients<Real, kR> c;
    int P = 0;
    int W = 0, H = 0;
    Pass<Sample> rows{}, columns{};
    SimdLevel level = SimdLevel::Baseline;
    size_t bankBytes = 0;

    FilterSetup(Image<Sample>& image, int channels, bool edgeFlag, double sigma)
    {
        IntRect const bounds = image.bounds();
        W = bounds.Width();
        H = bounds.Height();
        c = MakeCoefficients<Real, kR>(sigma);
        P = RecursiveGaussianPadding(sigma, edgeFlag);
        level = ActiveSimdLevel();
        // Forward results of the line and its right padding, for every lane; refuse sizes that
        // cannot be addressed before allocating.
        int64_t const lineLength = static_cast<int64_t>(std::max(W, H)) + P;
        // Groups that overlap are smaller and share one bank.
        int const lanes = LanesAt<Real>(level, false);
        if (lineLength > static_cast<int64_t>(PTRDIFF_MAX / sizeof(Real) / lanes / 2))
            throw std::bad_alloc();
        bankBytes = static_cast<size_t>(lineLength) * static_cast<size_t>(lanes) * sizeof(Real);

        Sample* const origin = image.PixelAddress(bounds.x0, bounds.y0);
        rows = Pass<Sample>{origin, H, channels, W, image.rowStep, image.pixelStep};
        // Where the filtered channels fill their pixels, a row's samples are each a column of
        // their own, side by side in memory.
        if (image.pixelStep == channels)
            columns = Pass<Sample>{origin, W * channels, 1, H, 1, image.rowStep};
        else
            columns = Pass<Sample>{origin, W, channels, H, image.pixelStep, image.rowStep};
    }

    static bool Filters(Image<Sample> const& image)
    {
        IntRect const bounds = image.bounds();
        return !bounds.IsEmpty() && bounds.Width() >= 4 && bounds.Height() >= 4;
    }
};

// Filters channels [0, channels) of the image: all rows, then all columns, every channel of a
// line in its own lane.
template <class Real, bool kR, class Sample>
void RecursiveFilter(Image<Sample>& image, int channels, AbortTester const& abort, bool edgeFlag,
                     ProgressUpdateSink& sink, double sigma, double from, double to)
{
    if (!FilterSetup<Real, kR, Sample>::Filters(image))
        return;
    FilterSetup<Real, kR, Sample> const s(image, channels, edgeFlag, sigma);
    std::shared_ptr<unsigned char> const bank = scratch::Acquire(s.bankBytes);
    Real* const F = reinterpret_cast<Real*>(bank.get());
    LineQuestions questions(abort, sink, from, to, channels, s.H, s.W);
    for (Pass<Sample> const* pass : {&s.rows, &s.columns})
        RunJobAt(s.level,
                 PassJob<Real, kR, Sample>{&s.c, pass, 0, pass->FlatLines(), s.P, edgeFlag, F, &questions});
}

// RecursiveFilter with each pass cut into tasks of whole lane groups, run on Qt's global pool.
// Every lane is filtered by itself, whichever lines share its group, so the result is the
// one-thread filter's. Progress is reported here, after each pass.
template <class Real, bool kR, class Sample>
void RecursiveFilterOnAllCores(Image<Sample>& image, int channels, AbortTester const& abort, bool edgeFlag,
                               ProgressUpdateSink& sink, double sigma, double from, double to)
{
    if (!FilterSetup<Real, kR, Sample>::Filters(image))
        return;
    FilterSetup<Real, kR, Sample> const s(image, channels, edgeFlag, sigma);
    auto const runPass = [&](Pass<Sample> const& pass)
    {
        // A group of lines is already a few hundred microseconds of work; small tasks spread evenly
        // over threads that other work may hold up. Overlapping groups are half as large, and a
        // task's first and last group run alone, so their tasks hold twice as many.
        bool const overlapping = Overlaps<Real, kR>(VectorBytes(s.level), pass);
        int64_t const linesPerTask =
            (overlapping ? 8 : 4) * static_cast<int64_t>(LanesAt<Real>(s.level, overlapping));
        int64_t const flat = pass.FlatLines();
        size_t const tasks = static_cast<size_t>((flat + linesPerTask - 1) / linesPerTask);
        RunOnPool(tasks,
                  [&](size_t k)
                  {
                      std::shared_ptr<unsigned char> const bank = scratch::Acquire(s.bankBytes);
                      LineQuestions questions(abort, NoProgress(), 0.0, 1.0, channels, s.H, s.W);
                      int64_t const begin = static_cast<int64_t>(k) * linesPerTask;
                      RunJobAt(s.level, PassJob<Real, kR, Sample>{
                                            &s.c, &pass, begin, std::min(flat, begin + linesPerTask), s.P,
                                            edgeFlag, reinterpret_cast<Real*>(bank.get()), &questions});
                  });
    };
    runPass(s.rows);
    sink.SetProgress((from + to) / 2);
    runPass(s.columns);
    sink.SetProgress(to);
}

// Beyond the left/top edge the edge pixel is repeated once, beyond the right/bottom edge the
// image is mirrored about its last pixel.
inline int MirrorIndex(int v, int v0, int n)
{
    int const u = Positive_iMod(v - v0, 2 * n - 1);
    return u < n ? v0 + u : v0 + 2 * n - 2 - u;
}

// The direct path computes runs of horizontally adjacent pixels together and finishes columns in
// blocks of this many.
constexpr int kRunLength = 8;
constexpr int kColumnBlock = 64;

// The weighted sum is truncated, not rounded. The normalised weights add up to 1 only within
// rounding, and a sum such as 0.99999999999999989 for a uniform window of 1s would turn a constant
// image one level darker; a slack far below any real fraction keeps whole values whole. The
// accumulated rounding error of 25 products of at most 65535 is below 1e-9.
constexpr double kTruncationSlack = 1e-7;

bool KernelIsConsistent(DirectGaussianKernel const& k)
{
    // A radius of 64 is far beyond what a Gaussian of sigma < 0.5 needs; the bound keeps the
    // weight table and the work image's margin sane.
    return k.radius >= 0 && k.radius <= 64 && k.side == 2 * k.radius + 1 && k.weightCount == k.side * k.side;
}

std::vector<double> DirectWeights(DirectGaussianKernel const& k)
{
    int const r = k.radius;
    std::vector<double> w(static_cast<size_t>(k.weightCount));
    double sum = 0.0;
    for (int i = 0; i < k.side; ++i)
        for (int j = 0; j < k.side; ++j)
        {
            double const d = static_cast<double>((r - i) * (r - i) + (r - j) * (r - j));
            double const v = std::exp(-d * k.c);
            w[static_cast<size_t>(i) * k.side + j] = v;
            sum += v;
        }
    for (double& v : w)
        v /= sum;
    return w;
}

template <class Sample> void FillWorkImage(Image<Sample>& work, Image<Sample>& image, bool edgeFlag)
{
    IntRect const b = image.bounds();
    IntRect const wb = work.bounds();
    if (!edgeFlag)
    {
        work.Fill(Sample(0), wb);
        work.CopyFrom(image, b);
        return;
    }
    int const channels = image.organization.totalChannels;
    std::vector<int> sourceX(static_cast<size_t>(wb.Width()));
    for (int x = wb.x0; x < wb.x1; ++x)
        sourceX[static_cast<size_t>(x - wb.x0)] = MirrorIndex(x, b.x0, b.Width());
    for (int y = wb.y0; y < wb.y1; ++y)
    {
        Sample const* src = image.PixelAddress(b.x0, MirrorIndex(y, b.y0, b.Height()));
        Sample* dst = work.PixelAddress(wb.x0, y);
        for (int x = 0; x < wb.Width(); ++x)
        {
            Sample const* s =
                src + static_cast<ptrdiff_t>(sourceX[static_cast<size_t>(x)] - b.x0) * image.pixelStep;
            for (int ch = 0; ch < channels; ++ch)
                dst[ch] = s[ch];
            dst += work.pixelStep;
        }
    }
}

template <class Sample, class WorkImage>
JzResult DirectBlur(DirectGaussianKernel const& kernel, Image<Sample>& image, AbortTester const& abort,
                    bool edgeFlag, ProgressUpdateSink& sink, double from, double to)
{
    if (!KernelIsConsistent(kernel))
        return JzResult(JzResult::kFailed);
    IntRect const b = image.bounds();
    if (b.IsEmpty())
        return JzResult(JzResult::kSuccess);
    int const r = kernel.radius;
    int const side = kernel.side;

    WorkImage work = [&]
    {
        if constexpr (std::is_same<WorkImage, Image<Sample>>::value)
            return WorkImage(image.organization, b.Expanded(r));
        else
            return WorkImage(b.Expanded(r));
    }();
    FillWorkImage<Sample>(work, image, edgeFlag);
    std::vector<double> const w = DirectWeights(kernel);

    PixelOrganization const& org = image.organization;
    bool const skipTransparent = org.hasAlpha;
    int const alpha = org.AlphaIndex();
    // Only the colour samples are convolved: the alpha is set back to its own value afterwards,
    // so computing it would be wasted.
    int const firstChannel = org.hasAlpha ? org.ColorStart() : 0;
    int const channelCount = org.hasAlpha ? org.colorChannels : org.totalChannels;
    // The weights sum to 1, so a sum never leaves the sample range; the clamp only keeps the
    // conversion defined for any stored value.
    double const maxValue = static_cast<double>(std::numeric_limits<Sample>::max());
    int const W = b.Width();
    int const H = b.Height();
    double const total = static_cast<double>(W) * H;
    ptrdiff_t const workRow = work.rowStep;
    ptrdiff_t const workPixel = work.pixelStep;
    double const* weights = w.data();

    // Weighted sums of N horizontally adjacent pixels starting at (x, y) (count of them stored),
    // each summed in the same order as a lone pixel; the independent sums hide the latency of the
    // additions. A full run has a compile-time length so its sums stay in registers.
    auto convolveRun = [&](int x, int y, int count, auto runLength, auto stepConstant)
    {
        constexpr int N = decltype(runLength)::value;
        // A single-channel work image has a step of 1, known at compile time so the run vectorises.
        ptrdiff_t const step = decltype(stepConstant)::value > 0 ? decltype(stepConstant)::value : workPixel;
        int const n = N > 0 ? N : count;
        Sample const* corner = work.PixelAddress(x - r, y - r);
        Sample* dst = image.PixelAddress(x, y);
        for (int ch = firstChannel; ch < firstChannel + channelCount; ++ch)
        {
            double sum[kRunLength] = {};
            Sample const* row = corner + ch;
            for (int i = 0; i < side; ++i, row += workRow)
            {
                double const* wi = weights + static_cast<size_t>(i) * side;
                for (int j = 0; j < side; ++j)
                {
                    double const wij = wi[j];
                    Sample const* p = row + j * step;
                    for (int k = 0; k < (N > 0 ? N : n); ++k)
                        sum[k] += wij * static_cast<double>(p[k * step]);
                }
            }
            for (int k = 0; k < n; ++k)
            {
                if (skipTransparent && work.PixelAddress(x + k, y)[alpha] == 0)
                    continue;
                dst[k * image.pixelStep + ch] =
                    static_cast<Sample>(std::min(std::max(sum[k] + kTruncationSlack, 0.0), maxValue));
            }
        }
    };
    using Full = std::integral_constant<int, kRunLength>;
    using Partial = std::integral_constant<int, 0>;
    using UnitStep = std::integral_constant<int, 1>;
    using AnyStep = std::integral_constant<int, 0>;

    // Columns are finished in blocks. Before a block, the tester and the sink get exactly the calls
    // a column-by-column walk makes (the question before each column, the report after it), up to
    // the first column that is refused; the block's accepted columns are then computed row by row.
    for (int xa = b.x0; xa < b.x1; xa += kColumnBlock)
    {
        int const xEnd = std::min(xa + kColumnBlock, b.x1);
        int xReady = xa;
        bool aborted = false;
        for (; xReady < xEnd; ++xReady)
        {
            if (abort.IsAborted())
            {
                aborted = true;
                break;
            }
            sink.SetProgress(from + (to - from) * (static_cast<double>(xReady - b.x0 + 1) * H / total));
        }
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = xa; x < xReady; x += kRunLength)
            {
                int const count = std::min(kRunLength, xReady - x);
                if (count == kRunLength)
                {
                    if (workPixel == 1)
                        convolveRun(x, y, count, Full(), UnitStep());
                    else
                        convolveRun(x, y, count, Full(), AnyStep());
                }
                else
                {
                    convolveRun(x, y, count, Partial(), AnyStep());
                }
            }
        if (aborted)
            return JzResult(JzResult::kAborted);
    }
    return JzResult(JzResult::kSuccess);
}

template <class Sample, class WorkImage, class Real, bool kR>
JzResult Dispatch(Image<Sample>& image, int channels, AbortTester const& abort, bool edgeFlag,
                  ProgressUpdateSink& sink, double sigma, double from, double to, bool onAllCores = false)
{
    // Written so that a sigma that is not a number also does nothing.
    if (!(sigma >= 0.01))
        return JzResult(JzResult::kSuccess);
    if (sigma < 0.5)
    {
        DirectGaussianKernel kernel;
        kernel.sigma = sigma;
        kernel.radius = 2;
        kernel.side = 5;
        kernel.weightCount = 25;
        kernel.c = 1.0 / (2.0 * sigma * sigma);
        return DirectBlur<Sample, WorkImage>(kernel, image, abort, edgeFlag, sink, from, to);
    }
    if (onAllCores)
        RecursiveFilterOnAllCores<Real, kR>(image, channels, abort, edgeFlag, sink, sigma, from, to);
    else
        RecursiveFilter<Real, kR>(image, channels, abort, edgeFlag, sink, sigma, from, to);
    return JzResult(JzResult::kSuccess);
}

} // namespace

int RecursiveGaussianPadding(double sigma, bool edgeFlag)
{
    double const p = edgeFlag ? std::floor(6.0 * sigma + 0.5) : std::floor(3.0 * sigma + 0.5);
    int const minimum = edgeFlag ? 10 : 3;
    // Written so that NaN also lands on the minimum.
    if (!(p > minimum))
        return minimum;
    // Far more padding than any line could be allocated for: refuse before converting.
    if (p > 1.0e9)
        throw std::bad_alloc();
    return static_cast<int>(p);
}

JzResult RecursiveGaussianBlur(SingleChannelImage<unsigned short>& image, AbortTester const& abort,
                               bool edgeFlag, ProgressUpdateSink& sink, double sigma, double from, double to)
{
    return Dispatch<unsigned short, SingleChannelImage<unsigned short>, float, true>(
        image, 1, abort, edgeFlag, sink, sigma, from, to);
}

JzResult RecursiveGaussianBlur(Image<unsigned char>& image, AbortTester const& abort, bool edgeFlag,
                               ProgressUpdateSink& sink, double sigma, double from, double to)
{
    return Dispatch<unsigned char, Image<unsigned char>, double, false>(
        image, image.organization.totalChannels, abort, edgeFlag, sink, sigma, from, to);
}

JzResult RecursiveGaussianBlurOnAllCores(SingleChannelImage<unsigned short>& image, AbortTester const& abort,
                                         bool edgeFlag, ProgressUpdateSink& sink, double sigma, double from,
                                         double to)
{
    return Dispatch<unsigned short, SingleChannelImage<unsigned short>, float, true>(
        image, 1, abort, edgeFlag, sink, sigma, from, to, true);
}

JzResult RecursiveGaussianBlurOnAllCores(Image<unsigned char>& image, AbortTester const& abort, bool edgeFlag,
                                         ProgressUpdateSink& sink, double sigma, double from, double to)
{
    return Dispatch<unsigned char, Image<unsigned char>, double, false>(
        image, image.organization.totalChannels, abort, edgeFlag, sink, sigma, from, to, true);
}

JzResult DirectGaussianBlur(DirectGaussianKernel const& kernel, SingleChannelImage<unsigned short>& image,
                            AbortTester const& abort, bool edgeFlag, ProgressUpdateSink& sink, double from,
                            double to)
{
    return DirectBlur<unsigned short, SingleChannelImage<unsigned short>>(kernel, image, abort, edgeFlag,
                                                                          sink, from, to);
}

JzResult DirectGaussianBlur(DirectGaussianKernel const& kernel, Image<unsigned char>& image,
                            AbortTester const& abort, bool edgeFlag, ProgressUpdateSink& sink, double from,
                            double to)
{
    return DirectBlur<unsigned char, Image<unsigned char>>(kernel, image, abort, edgeFlag, sink, from, to);
}
