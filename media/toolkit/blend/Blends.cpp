/*
 * Changes painted tiles in place: two blends move their colours toward a photograph or target
 * image, a third combines them with a photograph, and three others thin their alpha by paper grain
 * or by a tone map. Each entry point checks its inputs, works out how tile columns map into the
 * source image, then walks the tile row by row with the abort tester and the progress sink. The
 * soft-light and shading calls first make the tile straight, since they work on colour and
 * coverage separately. The vector branches repeat the scalar arithmetic, so a change to one must
 * be made in the other. The one thing kept between calls is a soft-light table per thread.
 */
#include "media/toolkit/blend/Blends.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"
#include "imaging/operations/Alpha.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{

/// Threshold of the soft-light and overlay forms: half the full scale, rounded down.
template <class T> constexpr int64_t SoftLightThreshold()
{
    // 255 gives 127 and 32768 gives 16384, so in 8 bits twice the threshold is 254, one short of
    // full scale.
    return FullScaleOf<T, int64_t>() / 2;
}

template <class F> F ClampUnit(F v)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // as 0.
    if (!(v > F(0)))
        return F(0);
    return v < F(1) ? v : F(1);
}

/// Integer results of the blends are brought back into the sample type without wrapping; for
/// samples within full scale the clamp never acts.
template <class T> inline T ToSample(int64_t v)
{
    // The limit is the type's own maximum, not full scale: a 16-bit result between 32768 and 65535
    // passes through unchanged.
    constexpr int64_t top = std::numeric_limits<T>::max();
    return static_cast<T>(v < 0 ? 0 : (v > top ? top : v));
}

/// Where column x of area reads in source (in samples from the row start), mirrored or clamped
/// into the source's rectangle. Worked out once per call: the mapping is the same on every row.
template <class T>
std::vector<int32_t> SourceColumns(Image<T> const& source, IntRect const& area, bool mirror)
{
    IntRect const& b = source.bounds();
    std::vector<int32_t> offsets(static_cast<size_t>(area.Width()));
    for (int32_t x = area.x0; x < area.x1; ++x)
    {
        // Only the column is being mapped, so the row is set to one inside the rectangle;
        // SourceRow does the same the other way round. The two axes are thus resolved apart, and a
        // row address plus a column offset reaches the pixel.
        Vector2<int> const p(x, b.y0);
        int const sx = mirror ? b.ReflectInside(p).x : b.NearestInside(p).x;
        // An offset counts samples, not pixels: with a pixel step of 3 and a rectangle starting at
        // column 10, column 14 reads at offset 12.
        offsets[static_cast<size_t>(x - area.x0)] = (sx - b.x0) * source.pixelStep;
    }
    return offsets;
}

// Address of the first pixel of the source row that stands in for row y. Callers add an offset
// from SourceColumns, which must have been made with the same mirror setting for both axes to
// treat the outside alike.
template <class T> T const* SourceRow(Image<T> const& source, int32_t y, bool mirror)
{
    IntRect const& b = source.bounds();
    Vector2<int> const p(b.x0, y);
    return source.PixelAddress(b.x0, mirror ? b.ReflectInside(p).y : b.NearestInside(p).y);
}

// A mirrored or clamped position needs at least one pixel to land on, so this has to run before
// SourceColumns and SourceRow.
void RequireSampleable(IntRect const& bounds, char const* what)
{
    if (bounds.IsEmpty())
        throw std::invalid_argument(std::string(what) + " is empty");
}

// The blend loops run over the tile's colour count and read as many samples from the other image;
// with fewer there they would run into alpha or the next pixel. Extra colours in the other image
// are accepted and not read.
template <class T> void RequireColors(Image<T> const& tile, Image<T> const& other, char const* what)
{
    if (other.organization.colorChannels < tile.organization.colorChannels)
        throw std::invalid_argument(std::string(what) + " has fewer colour channels than the tile");
}

// The shading walks address the alpha sample directly, so a tile without one is refused before
// anything is changed.
template <class T> void RequireAlpha(Image<T> const& tile, char const* operation)
{
    if (!tile.organization.hasAlpha)
        throw std::invalid_argument(std::string(operation) + ": the tile has no alpha");
}

#if defined(__x86_64__)

/// Sixteen 8-bit samples as 16-bit lanes, each moved toward the photograph's premultiplied by its
/// pixel's alpha by the truncated product of the difference with the weight (the steps of
/// BiasedWeightOverThreeColoursAvx2).
BRUSHFOLD_TARGET_AVX2 inline __m256i MoveTowardPremultipliedAvx2(__m256i c, __m256i p, __m256i a,
                                                                 __m256 weight)
{
    // Low 16 bits of the product are enough: 255 x 255 + 127 = 65152 still fits an unsigned lane.
    __m256i const x = _mm256_add_epi16(_mm256_mullo_epi16(p, a), _mm256_set1_epi16(127));
    // Division by 255 without a divide. For colour 200 and alpha 128, x is 25727, x >> 8 is 100,
    // and (25727 + 1 + 100) >> 8 gives 100, as 25727 / 255 does. The shifts must be logical,
    // because x can exceed 32767.
    __m256i const q = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)), 8);
    // The difference lies between -255 and 255, so from here on the lanes are signed and are
    // widened with their sign.
    __m256i const d = _mm256_sub_epi16(q, c);
    __m256i const m0 = _mm256_cvttps_epi32(
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(d))), weight));
    __m256i const m1 = _mm256_cvttps_epi32(
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(d, 1))), weight));
    // The pack works within each 128-bit half and leaves the quarters in the order m0 low, m1 low,
    // m0 high, m1 high; 0xD8 swaps the middle two so that every move is added to its own sample.
    return _mm256_add_epi16(c, _mm256_permute4x64_epi64(_mm256_packs_epi32(m0, m1), 0xD8));
}

/// The move of BlendByBiasedWeight over the 8-bit pixels of four samples (the three colours,
/// then alpha) of a run of n, toward as many photograph pixels of three colours lying side by
/// side, eight pixels at a time. Every step is the scalar one, lane by lane: the product of two
/// samples and its rounding term fit 16 unsigned bits, and (x + 127) / 255 is
/// (y + 1 + (y >> 8)) >> 8 for y = x + 127, which holds below 65535. It reads two photograph
/// pixels past the last pixel it moves. Returns how many it moved, a multiple of eight.
BRUSHFOLD_TARGET_AVX2 int32_t BiasedWeightOverThreeColoursAvx2(unsigned char* tile,
                                                               unsigned char const* photo, int32_t n, float w)
{
    __m256i const zero = _mm256_setzero_si256();
    // Spreads four packed three-byte pixels over four-byte ones in each half; an index of -128
    // writes 0 into the alpha place.
    __m256i const toPixels = _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128, 0,
                                              1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    // Repeats each pixel's alpha over its four bytes, so that every colour lane is multiplied by
    // the alpha of its own pixel.
    __m256i const alphas = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3,
                                            3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    __m256i const alphaBytes = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    __m256 const weight = _mm256_set1_ps(w);
    int32_t i = 0;
    // The second load below begins 12 bytes in and takes 16, so it ends at byte 28 and touches the
    // tenth pixel. Asking for ten pixels while moving eight keeps the reads inside the run: n = 17
    // moves 8, n = 18 moves 16, and the caller finishes the rest.
    for (; i + 10 <= n; i += 8)
    {
        __m256i const t = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(tile + 4 * i));
        __m128i const first = _mm_loadu_si128(reinterpret_cast<__m128i const*>(photo + 3 * i));
        // Twelve bytes are the four pixels taken from the first load; the halves overlap in
        // memory, and the shuffle uses only the first twelve bytes of each.
        __m128i const second = _mm_loadu_si128(reinterpret_cast<__m128i const*>(photo + 3 * i + 12));
        __m256i const p = _mm256_shuffle_epi8(_mm256_set_m128i(second, first), toPixels);
        __m256i const a = _mm256_shuffle_epi8(t, alphas);
        // Unpacking splits each 128-bit half into its low and high bytes, and the pack further
        // down joins them within the same halves, so the pixels keep their order without a
        // permutation.
        __m256i const low =
            MoveTowardPremultipliedAvx2(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(p, zero),
                                        _mm256_unpacklo_epi8(a, zero), weight);
        __m256i const high =
            MoveTowardPremultipliedAvx2(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(p, zero),
                                        _mm256_unpackhi_epi8(a, zero), weight);
        // The alpha lanes went through the same arithmetic as the colours, and their results mean
        // nothing; the mask puts the tile's own alpha bytes back.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(tile + 4 * i),
                            _mm256_blendv_epi8(_mm256_packus_epi16(low, high), t, alphaBytes));
    }
    return i;
}

#endif

} // namespace

// Bends a weight along a curve through (0, 0), (bias, 0.5) and (1, 1). A bias under one half
// therefore raises the weights between the ends and a bias over it lowers them: with bias 0.25, a
// weight of 0.5 becomes 0.75; with bias 0.75 it becomes 0.25. A NaN weight counts as 0 and a NaN
// bias as 0.5.
float BiasedWeight(float weight, double bias)
{
    float const w = ClampUnit(weight);
    double b = std::isnan(bias) ? 0.5 : bias;
    // At a bias of exactly 0 or 1 the curve's denominator would reach 0 at one end of the weights
    // (l = 1 with w = 0, or l = 0 with w = 1). Staying 0.001 away keeps it from 0 for every
    // weight.
    b = b < 0.001 ? 0.001 : (b > 0.999 ? 0.999 : b);
    // At one half the curve is the straight line, but l divides by 0.5 - b and would grow without
    // bound, so the weight is returned as it is.
    if (std::fabs(0.5 - b) < 1e-5)
        return w;
    float const bf = static_cast<float>(b);
    // For bias 0.25 this is 0.75 x 0.5 / 0.25 = 1.5, and a weight of 0.5 then gives 0.5 x 1.5 / (1
    // - 0.5 - 1.5) + 1.5 = 0.75. l is above 1 for a bias under one half and negative for one over
    // it.
    float const l = (1.0f - bf) * 0.5f / (0.5f - bf);
    // Rounding can carry the ends slightly past 0 or 1, so the result is clamped again; the
    // callers count on a weight in that range to keep moved samples between the two colours.
    return ClampUnit((l - 1.0f) * l / (1.0f - w - l) + l);
}

// Moves each colour of the tile toward the photograph's colour multiplied by the tile's alpha,
// which is the scale of a premultiplied tile; alpha itself stays as it is. One weight serves the
// whole area, so it is bent once, before the walk. Outside the photograph its mirror image is
// used.
template <class T>
void BlendByBiasedWeight(Image<T>& tile, Image<T> const& photograph, IntRect const& rect,
                         AbortTester const& abortTester, ProgressUpdateSink& sink, float weight, double bias)
{
    IntRect const area = rect.Intersection(tile.bounds());
    if (area.IsEmpty())
        return;
    // Checked after the area, so a rectangle that misses the tile returns quietly even with an
    // empty photograph.
    RequireSampleable(photograph.bounds(), "BlendByBiasedWeight: the photograph");
    RequireColors(tile, photograph, "BlendByBiasedWeight: the photograph");

    constexpr int64_t U = FullScaleOf<T, int64_t>();
    float const w = BiasedWeight(weight, bias);
    PixelOrganization const& org = tile.organization;
    int const colors = org.colorChannels;
    int const colorStart = org.ColorStart();
    int const alphaIndex = org.AlphaIndex();
    bool const hasAlpha = org.hasAlpha;
    int const photoStart = photograph.organization.ColorStart();
    std::vector<int32_t> const columns = SourceColumns(photograph, area, true);
    int32_t const step = tile.pixelStep;

    // The painted tiles' colours are three with alpha: their pixel takes one pass of fixed
    // length. Every product of two samples and the rounding term fit 32 unsigned bits, and every
    // truncated move fits 32 signed ones, so the sums are those of 64 bits.
    auto const blendPixels = [&](auto channels, T* row, T const* photoRow, int32_t from, int32_t to)
    {
        // A constant of 0 stands for the colour count known only at run time; 3 gives the inner
        // loop a length fixed at compile time.
        int const n = decltype(channels)::value > 0 ? decltype(channels)::value : colors;
        T* p = row + static_cast<ptrdiff_t>(from) * step;
        for (int32_t i = from; i < to; ++i, p += step)
        {
            // Without alpha the factor is full scale, and the rounded division below then gives
            // back the photograph's sample exactly.
            uint32_t const a = hasAlpha ? p[alphaIndex] : static_cast<uint32_t>(U);
            T const* s = photoRow + columns[static_cast<size_t>(i)];
            T* c = p + colorStart;
            for (int k = 0; k < n; ++k)
            {
                uint32_t const product = static_cast<uint32_t>(s[k]) * a;
                // Rounds to the nearest step in 16 bits by adding half of 32768 before the shift;
                // in 8 bits it adds 127 before dividing by 255. Both match the scale U of their
                // sample type.
                int32_t const premultiplied =
                    static_cast<int32_t>(U == 255 ? (product + 127u) / 255u : (product + 16384u) >> 15);
                // Signed, because the tile may be lighter or darker than the photograph.
                int32_t const d = premultiplied - static_cast<int32_t>(c[k]);
                // The move is cut toward zero, so it never passes the target, and a difference too
                // small for the weight moves nothing. Photograph 200 under alpha 128 gives 100; a
                // tile sample of 40 at weight 0.5 moves by 30 to 70, while a sample of 101 moves
                // by -0.5, cut to 0, and stays.
                c[k] = ToSample<T>(int64_t(c[k]) + static_cast<int32_t>(static_cast<float>(d) * w));
            }
        }
    };
    // An 8-bit tile of three colours and alpha over a photograph of three colours: where the
    // photograph's columns lie side by side the vector unit moves the pixels, eight at a time.
    IntRect const& pb = photograph.bounds();
    // Columns of the area that lie inside the photograph, counted from the area's left edge. Only
    // there do the offsets rise pixel by pixel; in the mirrored parts they run backwards, which
    // the vector loads cannot follow.
    int32_t const inside0 = std::clamp(pb.x0 - area.x0, 0, area.Width());
    int32_t const inside1 = std::clamp(pb.x1 - area.x0, inside0, area.Width());
    bool wide = false;
#if defined(__x86_64__)
    // Each condition matches something fixed in the vector routine: its shuffles assume colours at
    // samples 0 to 2, alpha at 3, four samples per tile pixel and three per photograph pixel.
    wide = sizeof(T) == 1 && colors == 3 && hasAlpha && colorStart == 0 && alphaIndex == 3 && step == 4 &&
           photoStart == 0 && photograph.pixelStep == 3 && ActiveSimdLevel() >= SimdLevel::Avx2;
#endif
    WalkRows(area, abortTester, sink,
             [&](int32_t y)
             {
                 T* p = tile.PixelAddress(area.x0, y);
                 T const* photoRow = SourceRow(photograph, y, true) + photoStart;
                 if (colors != 3)
                 {
                     blendPixels(std::integral_constant<int, 0>(), p, photoRow, 0, area.Width());
                     return;
                 }
                 // Without the vector unit this stays at inside0, and the two scalar calls below
                 // meet there and cover the whole row.
                 int32_t moved = inside0;
#if defined(__x86_64__)
                 if constexpr (sizeof(T) == 1)
                     if (wide)
                         moved += BiasedWeightOverThreeColoursAvx2(
                             p + static_cast<ptrdiff_t>(inside0) * 4,
                             photoRow + columns[static_cast<size_t>(inside0)], inside1 - inside0, w);
#endif
                 blendPixels(std::integral_constant<int, 3>(), p, photoRow, 0, inside0);
                 // Takes up what the vector loop left, together with the mirrored part on the
                 // right. For an area 100 wide with columns 20 to 70 inside the photograph, the
                 // run of 50 moves 48, so the scalar code does 0 to 20 and 68 to 100.
                 blendPixels(std::integral_constant<int, 3>(), p, photoRow, moved, area.Width());
             });
}

// Like BlendByBiasedWeight, but each pixel has its own weight from the map, and the target's
// samples are used as stored, without a product with the tile's alpha. The target must therefore
// be on the same scale as the tile's samples.
template <class T>
void BlendByBiasedWeightMap(Image<T>& tile, Image<T> const& target, SingleChannelImage<float> const& weights,
                            IntRect const& rect, AbortTester const& abortTester, ProgressUpdateSink& sink,
                            double bias)
{
    IntRect const area = rect.Intersection(tile.bounds());
    if (area.IsEmpty())
        return;
    RequireSampleable(target.bounds(), "BlendByBiasedWeightMap: the target");
    RequireColors(tile, target, "BlendByBiasedWeightMap: the target");

    int const colors = tile.organization.colorChannels;
    int const colorStart = tile.organization.ColorStart();
    int const targetStart = target.organization.ColorStart();
    std::vector<int32_t> const columns = SourceColumns(target, area, true);
    int32_t const step = tile.pixelStep;

    WalkRows(area, abortTester, sink,
             [&](int32_t y)
             {
                 T* p = tile.PixelAddress(area.x0, y) + colorStart;
                 T const* targetRow = SourceRow(target, y, true) + targetStart;
                 for (int32_t i = 0; i < area.Width(); ++i, p += step)
                 {
                     // The map is read at the tile's own coordinates, not mirrored like the
                     // target. The curve is worked out again for each pixel because the weight
                     // changes.
                     float const w = BiasedWeight(weights.ValueAt(area.x0 + i, y), bias);
                     T const* s = targetRow + columns[static_cast<size_t>(i)];
                     for (int k = 0; k < colors; ++k)
                     {
                         int64_t const d = static_cast<int64_t>(s[k]) - p[k];
                         p[k] = ToSample<T>(p[k] + static_cast<int64_t>(static_cast<float>(d) * w));
                     }
                 }
             });
}

namespace
{

/// One colour sample of the soft-light combination: straight tile sample C over photograph
/// sample O, for the amount t (keep = 1 - t, screenShare = 0.3 t).
template <class T> inline T SoftLightSample(int64_t C, int64_t O, double t, double keep, double screenShare)
{
    // Traced in 8 bits for C = 200, O = 100, t = 1: M = 100, F = 255 - 182 x 155 / 255 = 145, S =
    // 255 - 55 x 155 / 255 = 222, X = 145 + 0.3 x 77 = 168, and the result is 50 + 126 = 176. An
    // amount of 0 still changes the sample: 200 then becomes 212, since M is C itself.
    constexpr int64_t U = FullScaleOf<T, int64_t>();
    constexpr int64_t h = SoftLightThreshold<T>();
    int64_t const M = static_cast<int64_t>(static_cast<double>(C) * keep + static_cast<double>(O) * t);
    // The two forms meet at the threshold: at C = h the upper one gives M, and the lower one comes
    // close to M just below it, so a gradient in the tile shows no jump there.
    int64_t const F = C >= h ? U - ((U + h - C) * (U - M)) / U : ((C + h) * M) / U;
    int64_t const S = U - ((U - C) * (U - M)) / U;
    float const spread = static_cast<float>(S - F);
    int64_t const X =
        static_cast<int64_t>(static_cast<double>(F) + static_cast<double>(spread) * screenShare);
    // A quarter of the tile's own sample is kept whatever the amount.
    float const result = 0.25f * static_cast<float>(C) + 0.75f * static_cast<float>(X);
    return ToSample<T>(static_cast<int64_t>(result));
}

/// In 8 bits the result depends on the two samples and the amount only: every pair's result for
/// one amount, worked out once per thread and amount (the tiles of a render share it), indexed
/// by tile sample x 256 + photograph sample.
std::vector<unsigned char> const& SoftLightTable(double t, double keep, double screenShare)
{
    // One table per thread needs no lock. The reference handed out stays good until the same
    // thread asks for another amount, which overwrites the table.
    thread_local std::vector<unsigned char> table;
    thread_local double tableAmount = 0.0;
    // The amount alone serves as the key because keep and screenShare are both worked out from it.
    // The test for an empty table is needed as well, since a first amount of 0 equals the initial
    // tableAmount.
    if (table.empty() || tableAmount != t)
    {
        table.resize(256 * 256);
        for (int C = 0; C < 256; ++C)
            for (int O = 0; O < 256; ++O)
                table[static_cast<size_t>(C * 256 + O)] =
                    SoftLightSample<unsigned char>(C, O, t, keep, screenShare);
        tableAmount = t;
    }
    return table;
}

#if defined(__x86_64__)

/// SoftLightSample<unsigned short> of n sample pairs, four at a time, for samples within 0 to
/// 32768: there every integer step stays in 32 bits and non-negative (so the divisions by 32768
/// are shifts), and each float and double operation is the scalar one, lane by lane.
BRUSHFOLD_TARGET_AVX2 void SoftLightSamples16Avx2(int32_t const* tileSamples, int32_t const* photoSamples,
                                                  int32_t* out, size_t n, double t, double keep,
                                                  double screenShare)
{
    __m128i const U = _mm_set1_epi32(32768);
    __m128i const h = _mm_set1_epi32(16384);
    // The largest product, 49152 x 32768 = 1610612736, stays below 2^31. A sample above 32768
    // would make U - C negative and the logical shifts wrong, which is why the caller checks the
    // range first.
    __m128i const Uh = _mm_set1_epi32(32768 + 16384);
    __m256d const keepV = _mm256_set1_pd(keep), tV = _mm256_set1_pd(t), shareV = _mm256_set1_pd(screenShare);
    __m128 const quarter = _mm_set1_ps(0.25f), threeQuarters = _mm_set1_ps(0.75f);
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128i const C = _mm_loadu_si128(reinterpret_cast<__m128i const*>(tileSamples + i));
        __m128i const O = _mm_loadu_si128(reinterpret_cast<__m128i const*>(photoSamples + i));
        __m128i const M = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(C), keepV),
                                                            _mm256_mul_pd(_mm256_cvtepi32_pd(O), tV)));
        __m128i const UM = _mm_sub_epi32(U, M);
        __m128i const light = _mm_sub_epi32(U, _mm_srli_epi32(_mm_mullo_epi32(_mm_sub_epi32(Uh, C), UM), 15));
        __m128i const dark = _mm_srli_epi32(_mm_mullo_epi32(_mm_add_epi32(C, h), M), 15);
        // Both forms are computed and the lane picks one. The instruction compares for greater
        // than only, so C >= h is written as C > h - 1.
        __m128i const F =
            _mm_blendv_epi8(dark, light, _mm_cmpgt_epi32(C, _mm_sub_epi32(h, _mm_set1_epi32(1))));
        __m128i const S = _mm_sub_epi32(U, _mm_srli_epi32(_mm_mullo_epi32(_mm_sub_epi32(U, C), UM), 15));
        __m256d const spread = _mm256_cvtps_pd(_mm_cvtepi32_ps(_mm_sub_epi32(S, F)));
        __m128i const X =
            _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtepi32_pd(F), _mm256_mul_pd(spread, shareV)));
        __m128 const result = _mm_add_ps(_mm_mul_ps(quarter, _mm_cvtepi32_ps(C)),
                                         _mm_mul_ps(threeQuarters, _mm_cvtepi32_ps(X)));
        // The same bounds as ToSample<unsigned short>, so that the narrowing in the caller cannot
        // wrap.
        __m128i const r = _mm_min_epi32(_mm_max_epi32(_mm_cvttps_epi32(result), _mm_setzero_si128()),
                                        _mm_set1_epi32(65535));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r);
    }
    // The last one to three pairs go through the scalar function, which gives the same results.
    for (; i < n; ++i)
        out[i] = SoftLightSample<unsigned short>(tileSamples[i], photoSamples[i], t, keep, screenShare);
}

#endif

// The walk behind SoftLightCombine, over a tile already made straight. Outside the photograph its
// nearest edge pixel is used, not the mirror image. The two alpha flags are template arguments so
// that the test for them is not made at every pixel.
template <class T, bool TileAlpha, bool PhotoAlpha>
void SoftLightRows(Image<T>& tile, Image<T> const& photograph, AbortTester const& abortTester,
                   ProgressUpdateSink& sink, double t)
{
    constexpr int64_t U = FullScaleOf<T, int64_t>();
    IntRect const area = tile.bounds();
    int const colors = tile.organization.colorChannels;
    int const colorStart = tile.organization.ColorStart();
    int const alphaIndex = tile.organization.AlphaIndex();
    int const photoStart = photograph.organization.ColorStart();
    int const photoAlpha = photograph.organization.AlphaIndex();
    std::vector<int32_t> const columns = SourceColumns(photograph, area, false);
    int32_t const step = tile.pixelStep;
    double const keep = 1.0 - t;
    double const screenShare = 0.3 * t;
    unsigned char const* table = nullptr;
    // Taken once before the walk; nothing in the walk asks for another amount, so the pointer
    // holds until the last row.
    if constexpr (sizeof(T) == 1)
        table = SoftLightTable(t, keep, screenShare).data();
    // 16 bits: a row's samples are lined up and combined by the vector unit when it can.
    bool wide = false;
#if defined(__x86_64__)
    wide = sizeof(T) == 2 && ActiveSimdLevel() >= SimdLevel::Avx2;
#endif
    size_t const rowSamples = static_cast<size_t>(area.Width()) * static_cast<size_t>(colors);
    // Scratch rows shared by the whole walk, so rows must be taken one after another. They stay
    // empty when the vector unit is not used.
    std::vector<int32_t> tileRow(wide ? rowSamples : 0), photoRow16(wide ? rowSamples : 0),
        resultRow(wide ? rowSamples : 0);

    WalkRows(area, abortTester, sink,
             [&](int32_t y)
             {
                 T* p = tile.PixelAddress(area.x0, y);
                 T const* photoRow = SourceRow(photograph, y, false);
                 bool lined = false;
#if defined(__x86_64__)
                 if (wide)
                 {
                     // The vector routine holds only for samples up to 32768, which a 16-bit image
                     // can exceed, so the highest sample is found while the row is lined up. One
                     // sample above that sends its whole row, and no other, through the scalar
                     // code.
                     int32_t highest = 0;
                     size_t j = 0;
                     T const* q = p;
                     for (int32_t i = 0; i < area.Width(); ++i, q += step)
                     {
                         T const* o = photoRow + columns[static_cast<size_t>(i)];
                         for (int k = 0; k < colors; ++k, ++j)
                         {
                             tileRow[j] = q[colorStart + k];
                             photoRow16[j] = o[photoStart + k];
                             highest = std::max(highest, std::max(tileRow[j], photoRow16[j]));
                         }
                     }
                     lined = highest <= 32768;
                     if (lined)
                         SoftLightSamples16Avx2(tileRow.data(), photoRow16.data(), resultRow.data(),
                                                rowSamples, t, keep, screenShare);
                 }
#endif
                 for (int32_t i = 0; i < area.Width(); ++i, p += step)
                 {
                     T const* o = photoRow + columns[static_cast<size_t>(i)];
                     T* c = p + colorStart;
                     for (int k = 0; k < colors; ++k)
                     {
                         // The product with 256u makes the index unsigned and matches the table's
                         // order: tile sample first, photograph sample second.
                         if constexpr (sizeof(T) == 1)
                             c[k] = table[c[k] * 256u + o[photoStart + k]];
                         else if (lined)
                             c[k] = static_cast<T>(
                                 resultRow[static_cast<size_t>(i) * static_cast<size_t>(colors) +
                                           static_cast<size_t>(k)]);
                         else
                             c[k] = SoftLightSample<T>(c[k], o[photoStart + k], t, keep, screenShare);
                     }
                     // Coverage becomes the product of the two alphas, cut down: 128 and 128 of
                     // 255 give 64. The colours are straight, so they need no matching change.
                     if constexpr (TileAlpha && PhotoAlpha)
                     {
                         float const a = static_cast<float>(p[alphaIndex]) *
                                         static_cast<float>(o[photoAlpha]) / static_cast<float>(U);
                         p[alphaIndex] = ToSample<T>(static_cast<int64_t>(a));
                     }
                 }
             });
}

} // namespace

// Combines the whole tile with the photograph and leaves it straight. An empty tile returns before
// the photograph is checked, and an amount that is NaN or outside 0 to 1 is clamped.
template <class T>
void SoftLightCombine(Image<T>& tile, Image<T> const& photograph, AbortTester const& abortTester,
                      ProgressUpdateSink& sink, double amount)
{
    if (tile.bounds().IsEmpty())
        return;
    RequireSampleable(photograph.bounds(), "SoftLightCombine: the photograph");
    RequireColors(tile, photograph, "SoftLightCombine: the photograph");
    double const t = ClampUnit(amount);

    // Must come before the walk: the combination compares samples with the threshold and full
    // scale, and premultiplied colours would look darker the thinner the paint is.
    UnpremultiplyAlpha(tile);
    bool const tileAlpha = tile.organization.hasAlpha;
    bool const photoAlpha = photograph.organization.hasAlpha;
    // A tile without alpha has nowhere to put the photograph's, so the third case ignores it and
    // no fourth is needed.
    if (tileAlpha && photoAlpha)
        SoftLightRows<T, true, true>(tile, photograph, abortTester, sink, t);
    else if (tileAlpha)
        SoftLightRows<T, true, false>(tile, photograph, abortTester, sink, t);
    else
        SoftLightRows<T, false, false>(tile, photograph, abortTester, sink, t);
    // Marks the colours as not multiplied by alpha, which later steps such as ApplyPaperGrain read
    // to decide which samples to scale. An abort in the walk leaves before this line.
    tile.organization.straightAlpha = 1;
}

namespace
{

/// The split-mix finaliser: every input bit moves about half of the output bits.
uint64_t Mix64(uint64_t z)
{
    // Each step can be undone (a shift folded in, a product with an odd number), so different
    // inputs give different outputs.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Odd, so its multiples by different column numbers stay different modulo 2^64 and no two pixels
// of a row share a hash.
constexpr uint64_t kGoldenGamma = 0x9e3779b97f4a7c15ULL;

/// One key per row of one seed; the pixels of the row are the split-mix stream from it.
uint64_t GrainRowKey(int seed, int32_t y)
{
    // The seed fills the upper 32 bits and the row the lower. Going through uint32_t first keeps a
    // negative row from spreading its sign over the seed. The added constant keeps seed 0 with row
    // 0 from giving key 0, which Mix64 maps to itself.
    return Mix64(((static_cast<uint64_t>(static_cast<uint32_t>(seed)) << 32) |
                  static_cast<uint64_t>(static_cast<uint32_t>(y))) +
                 kGoldenGamma);
}

// The draw depends on seed, column and row alone, with no running state, so a pixel gets the same
// grain whichever tile holds it and in whatever order the tiles are made.
float GrainFromRowKey(uint64_t rowKey, int32_t x)
{
    uint64_t const h = Mix64(rowKey + static_cast<uint64_t>(static_cast<uint32_t>(x)) * kGoldenGamma);
    // 23 bits over the floats of [0.5, 1), each exactly: the sum never rounds up to 1.
    return 0.5f + static_cast<float>(h >> 41) * 0x1p-24f;
}

} // namespace

// The draw for a single pixel, equal to the one ApplyPaperGrain uses there; that walk makes the
// row key once per row instead.
float PaperGrainDraw(int seed, int32_t x, int32_t y)
{
    return GrainFromRowKey(GrainRowKey(seed, y), x);
}

// Scales coverage by a factor made of the paper's level and a random draw: full-scale paper leaves
// the pixel alone, darker paper thins it. Strength 0 (or NaN), an empty tile and a tile without
// alpha return before the paper is checked, so only a call with work to do can throw.
template <class T>
void ApplyPaperGrain(Image<T>& tile, SingleChannelImage<T> const& paper, int seed,
                     AbortTester const& abortTester, ProgressUpdateSink& sink, float strength)
{
    float const s = ClampUnit(strength);
    if (s == 0.0f)
        return;
    IntRect const area = tile.bounds();
    if (area.IsEmpty() || !tile.organization.hasAlpha)
        return;
    if (!area.EnclosedBy(paper.bounds()))
        throw std::invalid_argument("ApplyPaperGrain: the paper map does not cover the tile");

    constexpr double U = FullScaleOf<T, double>();
    bool const straight = tile.organization.straightAlpha != 0;
    // A straight tile carries its coverage in alpha alone; a premultiplied one in every sample.
    int const first = straight ? tile.organization.AlphaIndex() : 0;
    // All samples of a premultiplied pixel take the same factor, which keeps its colours in
    // proportion to its alpha.
    int const count = straight ? 1 : tile.organization.totalChannels;
    int32_t const step = tile.pixelStep;
    int32_t const paperStep = paper.pixelStep;

    WalkRows(area, abortTester, sink,
             [&](int32_t y)
             {
                 T* p = tile.PixelAddress(area.x0, y) + first;
                 T const* g = paper.PixelAddress(area.x0, y);
                 uint64_t const rowKey = GrainRowKey(seed, y);
                 for (int32_t x = area.x0; x < area.x1; ++x, p += step, g += paperStep)
                 {
                     float const r = GrainFromRowKey(rowKey, x);
                     // With the draw in [0.5, 1) and the strength at most 1, the factor stays
                     // above 0. For black paper, a draw of 0.75 and strength 0.5 it is 1 - 0.375 =
                     // 0.625, and a sample of 200 becomes 125.
                     double f = static_cast<double>(r * s) * (static_cast<double>(*g) / U - 1.0) + 1.0;
                     // Paper above full scale (16-bit samples past 32768) would brighten beyond the sample
                     // range.
                     if (f > 1.0)
                         f = 1.0;
                     for (int k = 0; k < count; ++k)
                     {
                         // Cut down, not rounded, in every sample alike, so a premultiplied colour
                         // that was no greater than its alpha still is not.
                         p[k] = static_cast<T>(static_cast<double>(p[k]) * f);
                     }
                 }
             });
}

namespace
{

/// Walks the tile's alpha samples with the tone level read at the same place (mirrored into the
/// tone map) and stores shade(alpha, level), scaled by the photograph's alpha when it has one.
template <class T, bool PhotoAlpha, class Shade>
void ShadeAlphaRows(Image<T>& tile, SingleChannelImage<unsigned short> const& tone,
                    Image<T> const& photograph, AbortTester const& abortTester, ProgressUpdateSink& sink,
                    Shade&& shade)
{
    constexpr int64_t U = FullScaleOf<T, int64_t>();
    IntRect const area = tile.bounds();
    int const alphaIndex = tile.organization.AlphaIndex();
    int const photoAlpha = photograph.organization.AlphaIndex();
    IntRect const& toneBounds = tone.bounds();
    std::vector<int32_t> toneColumns(static_cast<size_t>(area.Width()));
    // The tone map keeps its own column offsets because its samples are 16-bit whatever T is, and
    // SourceColumns takes an Image<T>.
    for (int32_t x = area.x0; x < area.x1; ++x)
        toneColumns[static_cast<size_t>(x - area.x0)] =
            (toneBounds.ReflectInside(Vector2<int>(x, toneBounds.y0)).x - toneBounds.x0) * tone.pixelStep;
    // Filled only when the photograph has alpha; otherwise the photograph is not read at all and
    // may be empty.
    std::vector<int32_t> photoColumns;
    if (PhotoAlpha)
        photoColumns = SourceColumns(photograph, area, false);
    int32_t const step = tile.pixelStep;

    WalkRows(area, abortTester, sink,
             [&](int32_t y)
             {
                 T* p = tile.PixelAddress(area.x0, y) + alphaIndex;
                 unsigned short const* toneRow = tone.PixelAddress(
                     toneBounds.x0, toneBounds.ReflectInside(Vector2<int>(toneBounds.x0, y)).y);
                 T const* photoRow = PhotoAlpha ? SourceRow(photograph, y, false) + photoAlpha : nullptr;
                 for (int32_t i = 0; i < area.Width(); ++i, p += step)
                 {
                     int64_t level = toneRow[toneColumns[static_cast<size_t>(i)]];
                     // Keeps the darkness, full scale minus the level, from going negative in the
                     // shade functions.
                     if (level > 32768)
                         level = 32768;
                     int64_t a = shade(static_cast<int64_t>(*p), level);
                     // Applied after the shade has been cut to an integer, and cut again itself,
                     // so the order of these two steps affects the last digit.
                     if constexpr (PhotoAlpha)
                         a = a * photoRow[photoColumns[static_cast<size_t>(i)]] / U;
                     *p = ToSample<T>(a);
                 }
             });
}

// Sets coverage by the tone curve: dark parts of the tone map keep the paint and light parts clear
// it. At N = U both D and E equal B; at N = 0 both are 0.
template <class T, bool PhotoAlpha>
void ShadeRows(Image<T>& tile, SingleChannelImage<unsigned short> const& tone, Image<T> const& photograph,
               AbortTester const& abortTester, ProgressUpdateSink& sink, double t)
{
    constexpr int64_t U = FullScaleOf<T, int64_t>();
    constexpr int64_t h = SoftLightThreshold<T>();
    // N: the darkness of the photograph on the tile's scale.
    auto const shade = [t](int64_t B, int64_t N)
    {
        // For B = 200, N = 128, t = 0.5 in 8 bits: Y = 255 - 54 = 201, X = 96 + 50.25 cut to 146,
        // D = 146 x 200 / 255 = 114, E = 128 x 114 / 255 = 57, and the result is 85.5 cut to 85.
        int64_t const Y = N >= h ? U - (2 * (U - N) * (U - B)) / U : (2 * N * B) / U;
        int64_t const X = static_cast<int64_t>(0.75 * static_cast<double>(N) + 0.25 * static_cast<double>(Y));
        int64_t const D = (X * B) / U;
        // E multiplies by the darkness a second time, so a larger amount thins the midtones more
        // and barely touches the darkest parts.
        int64_t const E = (N * D) / U;
        return static_cast<int64_t>(static_cast<double>(D) * (1.0 - t) + static_cast<double>(E) * t);
    };
    if constexpr (U == 255)
    {
        // Eight bits give 65536 pairs of coverage and darkness: over more pixels than that each
        // pair is worked out once and looked up.
        if (static_cast<int64_t>(tile.bounds().Width()) * tile.bounds().Height() > 65536)
        {
            // A 256 x 256 tile is still computed directly; one row more uses the table. Results
            // lie within 0 to 255, so 16 bits hold them.
            std::vector<int16_t> table(256 * 256);
            for (int64_t N = 0; N <= U; ++N)
                for (int64_t B = 0; B <= U; ++B)
                    table[static_cast<size_t>(N * 256 + B)] = static_cast<int16_t>(shade(B, N));
            ShadeAlphaRows<T, PhotoAlpha>(
                tile, tone, photograph, abortTester, sink,
                [&table](int64_t B, int64_t level)
                {
                    // The level is brought to 8 bits just as in the direct call below, so the size
                    // of a tile does not change its pixels.
                    int64_t const N = U - SampleTo8Bit(static_cast<unsigned short>(level));
                    return static_cast<int64_t>(table[static_cast<size_t>(N * 256 + B)]);
                });
            return;
        }
    }
    ShadeAlphaRows<T, PhotoAlpha>(
        tile, tone, photograph, abortTester, sink,
        [&shade](int64_t B, int64_t level)
        { return shade(B, U - (U == 255 ? SampleTo8Bit(static_cast<unsigned short>(level)) : level)); });
}

// The plain form of the shading: coverage falls in a straight line with the tone level. Alpha 200
// at level 16384 and t = 0.5 gives 200 x 0.75 = 150; t = 0 leaves alpha as it is, apart from the
// photograph's alpha.
template <class T, bool PhotoAlpha>
void ShadeLinearRows(Image<T>& tile, SingleChannelImage<unsigned short> const& tone,
                     Image<T> const& photograph, AbortTester const& abortTester, ProgressUpdateSink& sink,
                     double t)
{
    ShadeAlphaRows<T, PhotoAlpha>(tile, tone, photograph, abortTester, sink,
                                  [t](int64_t alpha, int64_t level)
                                  {
                                      return static_cast<int64_t>(
                                          static_cast<double>(alpha) *
                                          (1.0 - t * static_cast<double>(level) / 32768.0));
                                  });
}

template <class T>
void RequireShadeInputs(Image<T> const& tile, SingleChannelImage<unsigned short> const& tone,
                        Image<T> const& photograph, char const* operation)
{
    RequireAlpha(tile, operation);
    RequireSampleable(tone.bounds(), std::string(operation).append(": the tone map").c_str());
    // Only the photograph's alpha is used in shading, so one without alpha may be empty and its
    // colour count is not checked.
    if (photograph.organization.hasAlpha)
        RequireSampleable(photograph.bounds(), std::string(operation).append(": the photograph").c_str());
}

} // namespace

// Thins the tile's alpha by the curve in ShadeRows and leaves the tile straight, unlike
// ShadeByToneMapLinear, which premultiplies it again. Callers that chain the two must expect the
// different result.
template <class T>
void ShadeByToneMap(Image<T>& tile, SingleChannelImage<unsigned short> const& tone,
                    Image<T> const& photograph, AbortTester const& abortTester, ProgressUpdateSink& sink,
                    double amount)
{
    if (tile.bounds().IsEmpty())
        return;
    RequireShadeInputs(tile, tone, photograph, "ShadeByToneMap");
    double const t = ClampUnit(amount);
    // The walk changes alpha alone. Colours still multiplied by the old alpha would no longer fit
    // the new one.
    UnpremultiplyAlpha(tile);
    if (photograph.organization.hasAlpha)
        ShadeRows<T, true>(tile, tone, photograph, abortTester, sink, t);
    else
        ShadeRows<T, false>(tile, tone, photograph, abortTester, sink, t);
    tile.organization.straightAlpha = 1;
}

template <class T>
void ShadeByToneMapLinear(Image<T>& tile, SingleChannelImage<unsigned short> const& tone,
                          Image<T> const& photograph, AbortTester const& abortTester,
                          ProgressUpdateSink& sink, double amount)
{
    if (tile.bounds().IsEmpty())
        return;
    RequireShadeInputs(tile, tone, photograph, "ShadeByToneMapLinear");
    double const t = ClampUnit(amount);
    UnpremultiplyAlpha(tile);
    if (photograph.organization.hasAlpha)
        ShadeLinearRows<T, true>(tile, tone, photograph, abortTester, sink, t);
    else
        ShadeLinearRows<T, false>(tile, tone, photograph, abortTester, sink, t);
    // Comes after the walk so that the colours are multiplied by the shaded alpha. An abort in the
    // walk skips it and the tile stays straight.
    PremultiplyAlpha(tile);
}

// The template bodies are in this source, so other sources can link only to the versions named
// here. A new blend needs an entry in the macro, with the same signature as its definition.
#define BRUSHFOLD_INSTANTIATE_BLENDS(T)                                                                      \
    template void BlendByBiasedWeight<T>(Image<T>&, Image<T> const&, IntRect const&, AbortTester const&,     \
                                         ProgressUpdateSink&, float, double);                                \
    template void BlendByBiasedWeightMap<T>(Image<T>&, Image<T> const&, SingleChannelImage<float> const&,    \
                                            IntRect const&, AbortTester const&, ProgressUpdateSink&,         \
                                            double);                                                         \
    template void SoftLightCombine<T>(Image<T>&, Image<T> const&, AbortTester const&, ProgressUpdateSink&,   \
                                      double);                                                               \
    template void ApplyPaperGrain<T>(Image<T>&, SingleChannelImage<T> const&, int, AbortTester const&,       \
                                     ProgressUpdateSink&, float);                                            \
    template void ShadeByToneMap<T>(Image<T>&, SingleChannelImage<unsigned short> const&, Image<T> const&,   \
                                    AbortTester const&, ProgressUpdateSink&, double);                        \
    template void ShadeByToneMapLinear<T>(Image<T>&, SingleChannelImage<unsigned short> const&,              \
                                          Image<T> const&, AbortTester const&, ProgressUpdateSink&, double);

// One line for each sample type; the helpers above treat full scale 255 as the 8-bit case and
// otherwise assume 32768.
BRUSHFOLD_INSTANTIATE_BLENDS(unsigned char)
BRUSHFOLD_INSTANTIATE_BLENDS(unsigned short)
