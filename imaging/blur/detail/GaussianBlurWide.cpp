// The blur's filter loops and sample conversions compiled for AVX2 and AVX-512, chosen at run time.
// Each lane computes what the baseline computes for that output, with the same operations in the
// same order (no fused multiply-add), so the results are identical to the bit.

#include "imaging/blur/detail/GaussianBlurLines.h"
#include "imaging/core/SimdLevel.h"

#include <cstdint>
#include <immintrin.h>

namespace gaussian_lines
{

namespace
{

// The kernel template is instantiated from inside a function built for AVX2, so its loops may use
// that instruction set. It must therefore be reached only on a CPU that has AVX2, which the level
// passed to MultiDotWide has to guarantee.
BRUSHFOLD_TARGET_AVX2 void MultiDotAvx2(float* out, float const* const* source, float const* taps,
                                        int tapCount, int64_t count)
{
    // 32 is the byte width of an AVX2 register, which holds eight floats; the AVX-512 twins pass
    // 64, for sixteen.
    MultiDotLanes<32>(out, source, taps, tapCount, count);
}

BRUSHFOLD_TARGET_AVX512 void MultiDotAvx512(float* out, float const* const* source, float const* taps,
                                            int tapCount, int64_t count)
{
    MultiDotLanes<64>(out, source, taps, tapCount, count);
}

// The kernel's bool goes back unchanged through this wrapper and MultiDotNonNegativeWide, so a
// caller must look at it before relying on out.
BRUSHFOLD_TARGET_AVX2 bool MultiDotNonNegativeAvx2(float* out, float const* const* source, float const* taps,
                                                   int tapCount, int64_t count)
{
    return MultiDotNonNegativeFixed<32>(out, source, taps, tapCount, count);
}

BRUSHFOLD_TARGET_AVX512 bool MultiDotNonNegativeAvx512(float* out, float const* const* source,
                                                       float const* taps, int tapCount, int64_t count)
{
    return MultiDotNonNegativeFixed<64>(out, source, taps, tapCount, count);
}

BRUSHFOLD_TARGET_AVX2 void StripDotAvx2(float* out, float const* rows, ptrdiff_t rowStride, float const* taps,
                                        int tapCount)
{
    StripDotLanes<32>(out, rows, rowStride, taps, tapCount);
}

BRUSHFOLD_TARGET_AVX512 void StripDotAvx512(float* out, float const* rows, ptrdiff_t rowStride,
                                            float const* taps, int tapCount)
{
    StripDotLanes<64>(out, rows, rowStride, taps, tapCount);
}

// S is deduced from the sample pointers, so one wrapper per instruction set serves both the 8-bit
// and the 16-bit overload of VerticalDotToSamplesWide.
template <class S>
BRUSHFOLD_TARGET_AVX2 bool VerticalDotToSamplesAvx2(S* const* out, int rowCount, float const* const* rows,
                                                    float const* taps, int tapCount, int64_t count,
                                                    S const* const* ahead)
{
    return VerticalDotToSamplesFixed<32>(out, rowCount, rows, taps, tapCount, count, ahead);
}

template <class S>
BRUSHFOLD_TARGET_AVX512 bool VerticalDotToSamplesAvx512(S* const* out, int rowCount, float const* const* rows,
                                                        float const* taps, int tapCount, int64_t count,
                                                        S const* const* ahead)
{
    return VerticalDotToSamplesFixed<64>(out, rowCount, rows, taps, tapCount, count, ahead);
}

// Carries no target marker, so the choice between the instruction sets is itself baseline code,
// and neither wide body is entered before the level has been tested.
template <class S>
bool VerticalDotToSamplesAt(SimdLevel level, S* const* out, int rowCount, float const* const* rows,
                            float const* taps, int tapCount, int64_t count, S const* const* ahead)
{
    if (level == SimdLevel::Avx512)
        return VerticalDotToSamplesAvx512(out, rowCount, rows, taps, tapCount, count, ahead);
    // Each level other than Avx512 ends here, a plain baseline level included, so the caller must
    // already know that the CPU has at least AVX2.
    return VerticalDotToSamplesAvx2(out, rowCount, rows, taps, tapCount, count, ahead);
}

// Sixteen lanes as vector extensions, for the conversions between floats and integers (the
// unmasked conversion intrinsics of GCC 12 set off false uninitialised-value warnings).
typedef float Float16 __attribute__((vector_size(64)));
typedef int32_t Int16 __attribute__((vector_size(64)));
// One bit per lane with all sixteen set: the zero-masking intrinsics below then clear no lane and
// give what their unmasked forms would.
constexpr __mmask16 kAllLanes = 0xFFFF;

// FloorToInt(v + 0.5f) on sixteen lanes: the truncating conversion, less one where the sum lies
// below its truncation (a negative fraction), as the scalar code.
BRUSHFOLD_TARGET_AVX512 inline __m512i RoundHalfUp16(float const* in)
{
    // The load needs no alignment, but all sixteen floats from in onwards must be readable.
    Float16 const v = Float16(_mm512_loadu_ps(in)) + 0.5f;
    // Truncation goes toward zero. For -1.2 the sum is -0.7, which truncates to 0; since -0.7 < 0,
    // the lane gets -1 added and ends as -1. For 2.5 the sum 3.0 stays 3. The sums must fit a
    // 32-bit integer for the conversion to be defined.
    Int16 const truncated = __builtin_convertvector(v, Int16);
    // A lane of the comparison is all ones (-1) where it holds.
    return __m512i(truncated + (v < __builtin_convertvector(truncated, Float16)));
}

BRUSHFOLD_TARGET_AVX512 inline void StoreFloats16(float* out, __m512i integers)
{
    // Int16(integers) only relabels the bits as sixteen integers; __builtin_convertvector is what
    // changes the values to floats.
    _mm512_storeu_ps(out, __m512(__builtin_convertvector(Int16(integers), Float16)));
}

} // namespace

// The level is tested once per call, outside the kernel's loops, so the choice costs nothing per
// sample.
void MultiDotWide(SimdLevel level, float* out, float const* const* source, float const* taps, int tapCount,
                  int64_t count)
{
    if (level == SimdLevel::Avx512)
        MultiDotAvx512(out, source, taps, tapCount, count);
    else
        MultiDotAvx2(out, source, taps, tapCount, count);
}

bool MultiDotNonNegativeWide(SimdLevel level, float* out, float const* const* source, float const* taps,
                             int tapCount, int64_t count)
{
    if (level == SimdLevel::Avx512)
        return MultiDotNonNegativeAvx512(out, source, taps, tapCount, count);
    return MultiDotNonNegativeAvx2(out, source, taps, tapCount, count);
}

void StripDotWide(SimdLevel level, float* out, float const* rows, ptrdiff_t rowStride, float const* taps,
                  int tapCount)
{
    if (level == SimdLevel::Avx512)
        StripDotAvx512(out, rows, rowStride, taps, tapCount);
    else
        StripDotAvx2(out, rows, rowStride, taps, tapCount);
}

bool VerticalDotToSamplesWide(SimdLevel level, unsigned char* const* out, int rowCount,
                              float const* const* rows, float const* taps, int tapCount, int64_t count,
                              unsigned char const* const* ahead)
{
    return VerticalDotToSamplesAt(level, out, rowCount, rows, taps, tapCount, count, ahead);
}

bool VerticalDotToSamplesWide(SimdLevel level, unsigned short* const* out, int rowCount,
                              float const* const* rows, float const* taps, int tapCount, int64_t count,
                              unsigned short const* const* ahead)
{
    return VerticalDotToSamplesAt(level, out, rowCount, rows, taps, tapCount, count, ahead);
}

// Unsigned 8- and 16-bit samples convert to float exactly.
BRUSHFOLD_TARGET_AVX512 int64_t SamplesToFloatsAvx512(float* out, unsigned char const* in, int64_t count)
{
    int64_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        // Sixteen bytes are read at once, which stays inside the input because the loop requires i
        // + 16 <= count.
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + i));
        StoreFloats16(out + i, _mm512_maskz_cvtepu8_epi32(kAllLanes, bytes));
    }
    // The number of samples done, a multiple of sixteen. For a count of 100 it is 96 and the
    // caller must convert the last 4 itself; with fewer than sixteen samples it is 0 and nothing
    // is written.
    return i;
}

BRUSHFOLD_TARGET_AVX512 int64_t SamplesToFloatsAvx512(float* out, unsigned short const* in, int64_t count)
{
    int64_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        // Sixteen 16-bit samples fill 256 bits. They are widened with zeros, so a sample of 40000
        // stays 40000 instead of turning negative.
        __m256i const words = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(in + i));
        StoreFloats16(out + i, _mm512_maskz_cvtepu16_epi32(kAllLanes, words));
    }
    return i;
}

// The narrowing keeps each integer's low bits, as the scalar cast does.
BRUSHFOLD_TARGET_AVX512 int64_t RoundHalfUpToSamplesAvx512(unsigned char* out, float const* in, int64_t count)
{
    int64_t i = 0;
    // Keeping the low bits wraps instead of saturating: a rounded 256 is stored as 0 and -1 as
    // 255, so the input must already be within 0 to 255 where clipping is expected.
    for (; i + 16 <= count; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm512_maskz_cvtepi32_epi8(kAllLanes, RoundHalfUp16(in + i)));
    return i;
}

BRUSHFOLD_TARGET_AVX512 int64_t RoundHalfUpToSamplesAvx512(unsigned short* out, float const* in,
                                                           int64_t count)
{
    int64_t i = 0;
    // Wraps at 65536 in the same way, and leaves the tail to the caller as the 8-bit form does.
    for (; i + 16 <= count; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm512_maskz_cvtepi32_epi16(kAllLanes, RoundHalfUp16(in + i)));
    return i;
}

} // namespace gaussian_lines
