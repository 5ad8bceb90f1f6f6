/*
 * Places the pen and ink dabs at analysis scale and draws them at render scale. The placement
 * functions scatter seeds and keep those whose tone or edge qualifies; UpdateDabExtent then
 * records the largest dab, from which DabReach tells how far outside a tile anchors still matter.
 * RenderTile analyses the photograph around its tile, rasterises the lists through
 * InkToneOperation, clears ink outside the tone range, adds masked stipples, blends in the painted
 * areas and finally shapes the ink's alpha by the photograph's tone. Lists and extent must be
 * complete before a tile is drawn, as drawing only reads them.
 */
#include "media/pen_ink_watercolour/InkStrokeRenderer.h"

#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/operations/Alpha.h"
#include "imaging/resample/Bilinear.h"
#include "media/pen_ink_watercolour/InkGrey.h"
#include "media/pen_ink_watercolour/InkPipelineData.h"
#include "media/toolkit/analysis/EdgeFields.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/raster/FixedPointSampler.h"
#include "strokes/raster/StrokeRasterizer.h"
#include "strokes/scale/BrushScaleContext.h"
#include "strokes/seeds/KeptPointMarks.h"
#include "strokes/seeds/SeedPoints.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <stdexcept>

namespace
{

// Dab k of a list is drawn by operation k modulo this count. With 6 textures, operations 0 to 5
// own a resampled copy and 6 to 19 share them in turn; of a group with more than 20 textures the
// first 20 are used.
constexpr int kOperationCount = 20;
/// The share of a layer that one banded pass of RasterizeDabs inks: well within a core's
/// second-level cache.
constexpr size_t kInkBandBytes = 128 * 1024;

// Normalises (x, y), for instance (3, 4) to (0.6, 0.8). A vector of practically no length, as a
// flat gradient gives, becomes (1, 0), so a dab there lies along x instead of dividing by zero.
Vector2<float> UnitOr(float x, float y)
{
    float const l = std::sqrt(x * x + y * y);
    if (l < 1e-10f)
        return Vector2<float>(1.0f, 0.0f);
    return Vector2<float>(x / l, y / l);
}

/// Seeds of one placement: Poisson points over rect, shuffled by their own generator.
std::vector<Vector2<double>> ShuffledSeeds(IntRect const& rect, int seed, AbortTester const& abort,
                                           ProgressUpdateSink& sink, double spacing)
{
    std::vector<Vector2<double>> points;
    ProgressRange range(sink, 0.0, 0.5);
    GeneratePoissonDiskPoints(points, rect, static_cast<uint32_t>(seed), abort, range, spacing);
    // Points and shuffle both depend on the seed, so equal input repeats the same points in the
    // same order. That order matters: a dab's place in the list later picks its texture.
    ShuffleSeedPoints(points, seed);
    return points;
}

/// A dab at p, size wide, reaching len along the unit direction u.
BrushDab DabAlong(Vector2<double> const& p, float size, Vector2<float> const& u, float len)
{
    BrushDab dab;
    dab.position = Vector2<float>(static_cast<float>(p.x), static_cast<float>(p.y));
    dab.size = size;
    dab.reach = Vector2<float>(u.x * len, u.y * len);
    return dab;
}

// Rounds to the nearest pixel, halves upwards, also below zero: -0.7 gives -1, where a plain cast
// would give 0. Seeds do lie at negative positions, since they are spread past the analysis
// rectangle.
Vector2<int> Rounded(Vector2<double> const& p)
{
    return Vector2<int>(static_cast<int>(std::floor(p.x + 0.5)), static_cast<int>(std::floor(p.y + 0.5)));
}

// Limits a requested set to the ones in the list: 7 of 3 sets becomes 2, a negative number 0. An
// empty list gives 0 too, so the clamp's upper bound does not fall below its lower one.
int SetIndex(TextureList const& list, int requested)
{
    return std::clamp(requested, 0, std::max(0, list.setCount - 1));
}

/// An override fraction of an area: 'BE..' x 0.01, limited to -1..1, applied to x.
float AreaFraction(float x, ParameterMap const& overrides, int id)
{
    float const o = std::clamp(overrides.value(id).toFloat() * 0.01f, -1.0f, 1.0f);
    // A positive override moves x towards 1, a negative one towards 0, by that share of the
    // distance left: x = 0.4 becomes 0.7 at +0.5 and 0.2 at -0.5. A result from x in 0 to 1
    // therefore stays in that range.
    return x + o * (o >= 0.0f ? 1.0f - x : x);
}

// The same layout as the ink layer that the render task hands in, so stipple and area layers can
// be laid onto it sample for sample.
template <class T> PixelOrganization InkLayout()
{
    return PixelOrganization(ColorSpace::Gray, 1, true, false, true);
}

/// Where the tone composite and the stipples need the grey photograph: grey (blurred by a quarter
/// of the blur radius), its luminance and its unnormalised edge field over rect.
template <class T> struct TileAnalysis
{
    std::unique_ptr<Image<T>> grey;
    SingleChannelImage<unsigned short> luminance;
    SingleChannelImage<float> edges;

    // Allocates the maps alone; grey stays null until RenderTile has made it from the source.
    explicit TileAnalysis(IntRect const& rect) : luminance(rect), edges(rect) {}
};

/// The stipple mask of one layer: full where the edge exceeds e and the luminance lies below l,
/// scaled by the source's alpha.
template <class T>
void StippleMask(SingleChannelImage<T>& mask, TileAnalysis<T> const& a, Image<T> const& source, float e,
                 float l, AbortTester const& abort)
{
    int const full = SampleTraits<T>::kFull;
    IntRect const r = mask.bounds();
    PixelOrganization const& so = source.organization;
    WalkRows(r, abort, NoProgress(),
             [&](int y)
             {
                 for (int x = r.x0; x < r.x1; ++x)
                 {
                     float const edge = *a.edges.PixelAddress(x, y);
                     float const lum =
                         static_cast<float>(*a.luminance.PixelAddress(x, y)) * (1.0f / 32768.0f);
                     T v = 0;
                     // Both limits are strict. With e = 0.08 and l = 0.3, a pixel of edge 0.1 and
                     // luminance 8192 (0.25) is kept, while one of luminance 16384 (0.5) is
                     // dropped however strong its edge.
                     if (edge > e && l > lum)
                     {
                         double alpha = 1.0;
                         if (so.hasAlpha)
                             alpha = static_cast<double>(source.PixelAddress(x, y)[so.AlphaIndex()]) /
                                     static_cast<double>(full);
                         v = static_cast<T>(static_cast<int>(alpha * full));
                     }
                     *mask.PixelAddress(x, y) = v;
                 }
             });
}

/// A texture's 16-bit coverage on the scale of T.
template <class T> constexpr int CoverageOn(unsigned short c)
{
    // Coverage runs from 0 to 32768. That is already the full scale of a 16-bit layer, so only
    // 8-bit layers need a conversion.
    if constexpr (sizeof(T) == 1)
        return SampleTo8Bit(c);
    else
        return c;
}

/// Eight texels at once of a grey-and-alpha span, exactly as the scalar loop of ApplySpan: the
/// same clamped 16.16 positions, truncated weights and integer sums, lane by lane. A texel of no
/// ink keeps the pixel; the others give what the scalar loop stores, also on black and opaque
/// pixels, which it skips because they come out as they were.
struct WideTexture
{
    __m256i xLo, xHi, yLo, yHi, x0, y0, x1, y1, rowStep;
    unsigned short const* origin;
    int32_t lastPair; // the last sample index from which two samples can be read
};

BRUSHFOLD_TARGET_AVX2 __attribute__((always_inline)) inline WideTexture
MakeWideTexture(JzInterpolate::fixedpoint::ClampedView<unsigned short> const& view)
{
    WideTexture w;
    w.xLo = _mm256_set1_epi32(view.clamp.xLo);
    w.xHi = _mm256_set1_epi32(view.clamp.xHi);
    w.yLo = _mm256_set1_epi32(view.clamp.yLo);
    w.yHi = _mm256_set1_epi32(view.clamp.yHi);
    w.x0 = _mm256_set1_epi32(view.x0);
    w.y0 = _mm256_set1_epi32(view.y0);
    w.x1 = _mm256_set1_epi32(view.x1);
    w.y1 = _mm256_set1_epi32(view.y1);
    w.rowStep = _mm256_set1_epi32(static_cast<int32_t>(view.rowStep));
    w.origin = view.origin;
    // Two samples are read from an index, so the highest start is two before the end: in a 4 x 4
    // texture with tight rows that is 14, reading samples 14 and 15.
    w.lastPair = static_cast<int32_t>(view.rowStep * (view.y1 - view.y0) - 2);
    return w;
}

/// The first texel of a pair read as one 32-bit word at sample index i, and the second: the next
/// sample when step is 1, the first again when it is 0 (the replicated last column or row). The
/// very last sample of the image is read as the upper half of the word before it, so that no
/// read passes the image's end.
BRUSHFOLD_TARGET_AVX2 __attribute__((always_inline)) inline void
GatherPair(WideTexture const& t, __m256i i, __m256i step, __m256i& first, __m256i& second)
{
    // In that 4 x 4 example index 15 is read from 14, where sample 15 sits in the upper half.
    // There is no further sample for the second texel, but the last column has step 0, so the
    // second repeats the first.
    __m256i const last = _mm256_cmpgt_epi32(i, _mm256_set1_epi32(t.lastPair));
    __m256i const at = _mm256_min_epi32(i, _mm256_set1_epi32(t.lastPair));
    __m256i const word = _mm256_i32gather_epi32(reinterpret_cast<int const*>(t.origin), at, 2);
    __m256i const low = _mm256_and_si256(word, _mm256_set1_epi32(0xFFFF));
    __m256i const high = _mm256_srli_epi32(word, 16);
    first = _mm256_blendv_epi8(low, high, last);
    // This mask is set where the step is 0, and there the second texel is replaced by the first;
    // elsewhere the upper half of the word stands.
    __m256i const next = _mm256_cmpeq_epi32(step, _mm256_setzero_si256());
    second = _mm256_blendv_epi8(high, first, next);
}

/// The 16-bit coverage of eight texture positions (u, v) (16.16), as ClampedView::Locate and
/// Cell::Channel give them.
BRUSHFOLD_TARGET_AVX2 __attribute__((always_inline)) inline __m256i WideCoverage(WideTexture const& t,
                                                                                 __m256i u, __m256i v)
{
    __m256i const x = _mm256_max_epi32(_mm256_min_epi32(u, t.xHi), t.xLo);
    __m256i const y = _mm256_max_epi32(_mm256_min_epi32(v, t.yHi), t.yLo);
    __m256i const ix = _mm256_srai_epi32(x, 16);
    __m256i const iy = _mm256_srai_epi32(y, 16);
    __m256i const one = _mm256_set1_epi32(1);
    // The comparisons give all ones or zero, so the masks leave a step of one sample or none, and
    // of one row or none. In a texture 4 wide, column 2 steps to 3 and column 3 stays, which keeps
    // the four reads inside the image.
    __m256i const dx = _mm256_and_si256(_mm256_cmpgt_epi32(t.x1, _mm256_add_epi32(ix, one)), one);
    __m256i const dy = _mm256_and_si256(_mm256_cmpgt_epi32(t.y1, _mm256_add_epi32(iy, one)), t.rowStep);
    __m256i const ia = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(iy, t.y0), t.rowStep),
                                        _mm256_sub_epi32(ix, t.x0));
    __m256i A, B, C, D;
    GatherPair(t, ia, dx, A, B);
    GatherPair(t, _mm256_add_epi32(ia, dy), dx, C, D);
    __m256i const mask = _mm256_set1_epi32(0xFFFF);
    __m256i const full = _mm256_set1_epi32(65536);
    __m256i const fx = _mm256_and_si256(x, mask);
    __m256i const fy = _mm256_and_si256(y, mask);
    __m256i const gx = _mm256_sub_epi32(full, fx);
    __m256i const gy = _mm256_sub_epi32(full, fy);
    // (65536 - fx)(65536 - fy) is 2^32 only at fx = fy = 0, where its 32 bits read 0: that
    // weight is then exactly 65536.
    __m256i const corner = _mm256_cmpeq_epi32(_mm256_or_si256(fx, fy), _mm256_setzero_si256());
    __m256i const wa =
        _mm256_or_si256(_mm256_srli_epi32(_mm256_mullo_epi32(gx, gy), 16), _mm256_and_si256(corner, full));
    __m256i const wb = _mm256_srli_epi32(_mm256_mullo_epi32(fx, gy), 16);
    __m256i const wc = _mm256_srli_epi32(_mm256_mullo_epi32(gx, fy), 16);
    __m256i const wd = _mm256_srli_epi32(_mm256_mullo_epi32(fx, fy), 16);
    __m256i const sum =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(wa, A), _mm256_mullo_epi32(wb, B)),
                         _mm256_add_epi32(_mm256_mullo_epi32(wc, C), _mm256_mullo_epi32(wd, D)));
    // The weights add up to at most 65536 and a coverage is at most 32768, so the sum can reach
    // 2^31. That fits 32 bits only without a sign, hence the logical shift: it gives 32768, where
    // an arithmetic one would give a negative number.
    return _mm256_srli_epi32(sum, 16);
}

/// Inks the eight pixels at q (grey and alpha, two samples a pixel) with the texels at the
/// positions (U, V).
template <class T>
BRUSHFOLD_TARGET_AVX2 __attribute__((always_inline)) inline void InkEight(WideTexture const& t, __m256i U,
                                                                          __m256i V, T* q)
{
    constexpr int bits = 8 * static_cast<int>(sizeof(T));
    __m256i const sampleMask = _mm256_set1_epi32((1 << bits) - 1);
    __m256i const c = WideCoverage(t, U, V);
    __m256i a;
    __m256i pixels;
    if constexpr (sizeof(T) == 1)
    {
        // Rounds 0 to 32768 onto 0 to 255: 16384 becomes 128 and 32768 becomes 255. Coverage up to
        // 64 rounds to 0 and counts as no ink.
        a = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c, _mm256_set1_epi32(255)),
                                                                _mm256_set1_epi32(16384)),
                                               15),
                             sampleMask);
        pixels = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<__m128i const*>(q)));
    }
    else
    {
        a = c;
        pixels = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(q));
    }
    // One lane now holds one pixel, grey in its low half and alpha above. Eight 8-bit pixels are
    // 16 bytes and had to be widened for that; eight 16-bit pixels fill the 32 bytes as they are.
    __m256i const g = _mm256_and_si256(pixels, sampleMask);
    __m256i const b = _mm256_srli_epi32(pixels, bits);
    __m256i ag = _mm256_mullo_epi32(a, g);
    __m256i ab = _mm256_mullo_epi32(a, b);
    if constexpr (sizeof(T) == 1)
    {
        // x / 255 = (x x 0x8081) >> 23 for every x below 2^16 (a test walks them all).
        __m256i const m = _mm256_set1_epi32(0x8081);
        // Two 8-bit samples multiply to at most 65025, within the range where the shortcut is
        // exact, and 65025 x 0x8081 still stays below 2^31, so the lane does not overflow.
        ag = _mm256_srli_epi32(_mm256_mullo_epi32(ag, m), 23);
        ab = _mm256_srli_epi32(_mm256_mullo_epi32(ab, m), 23);
    }
    else
    {
        // Full scale is 2^15 here, so the shift divides by it. The product is at most 2^30 and
        // fits a signed lane.
        ag = _mm256_srai_epi32(ag, 15);
        ab = _mm256_srai_epi32(ab, 15);
    }
    // Black ink over a premultiplied pixel: grey loses the covered share, g - ag, while alpha
    // gains what was still open, a + b - ab. Lay does the same sums channel by channel.
    __m256i const ng = _mm256_and_si256(_mm256_sub_epi32(g, ag), sampleMask);
    __m256i const nb = _mm256_and_si256(_mm256_min_epi32(_mm256_set1_epi32(SampleTraits<T>::kFull),
                                                         _mm256_sub_epi32(_mm256_add_epi32(a, b), ab)),
                                        sampleMask);
    __m256i const inked = _mm256_or_si256(ng, _mm256_slli_epi32(nb, bits));
    __m256i const out = _mm256_blendv_epi8(inked, pixels, _mm256_cmpeq_epi32(a, _mm256_setzero_si256()));
    if constexpr (sizeof(T) == 1)
    {
        // The pack works in each 128-bit half separately and leaves the pixels in the first and
        // third quarter; the permutation moves these two together into the lower half, which is
        // then stored.
        __m256i const packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(out, out), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(packed));
    }
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), out);
}

/// Inks the count pixels of a span from q (grey and alpha, two samples a pixel, adjacent); the
/// last few, fewer than eight, through a copy so that nothing past the span is read or written.
template <class T>
BRUSHFOLD_TARGET_AVX2 __attribute__((always_inline)) inline void
InkSpanWide(WideTexture const& t, T* q, int count, int32_t u, int32_t v, int32_t du, int32_t dv)
{
    __m256i const lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Lane i starts i steps into the span, at u + i x du, so one call covers eight consecutive
    // pixels.
    __m256i U = _mm256_add_epi32(_mm256_set1_epi32(u), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(du)));
    __m256i V = _mm256_add_epi32(_mm256_set1_epi32(v), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(dv)));
    // Eight steps at once, multiplied without sign, because a product that leaves the signed range
    // would be undefined, whereas this one wraps just as the vector additions do.
    __m256i const stepU = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(du) * 8u));
    __m256i const stepV = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(dv) * 8u));
    for (; count >= 8; count -= 8, q += 16, U = _mm256_add_epi32(U, stepU), V = _mm256_add_epi32(V, stepV))
        InkEight(t, U, V, q);
    if (count > 0)
    {
        // The lanes past the span ink the zeros of this copy and are not copied back. Their
        // texture positions may lie outside the image, which the clamping in WideCoverage takes
        // care of.
        T rest[16] = {};
        size_t const bytes = static_cast<size_t>(count) * 2 * sizeof(T);
        std::memcpy(rest, q, bytes);
        InkEight(t, U, V, rest);
        std::memcpy(q, rest, bytes);
    }
}

/// The spans through InkSpanWide, the texture's lanes formed once for all of them: the spans are
/// mostly a few pixels long.
template <class T>
BRUSHFOLD_TARGET_AVX2 __attribute__((noinline)) void
InkSpansWide(JzInterpolate::fixedpoint::ClampedView<unsigned short> const& view, Image<T>& target,
             RasterSpan const* spans, int count)
{
    WideTexture const t = MakeWideTexture(view);
    for (RasterSpan const* s = spans; s != spans + count; ++s)
        if (s->x0 < s->x1)
            InkSpanWide(t, target.PixelAddress(s->x0, s->y), s->x1 - s->x0, s->u, s->v, s->du, s->dv);
}

} // namespace

// Difference of the neighbours on either side, not halved: 0.2 on the left and 0.6 on the right
// give 0.4. The stipples use its direction alone, so the factor does not matter there, and they
// ask at points one pixel inside the border.
Vector2<float> FloatImageGradient(SingleChannelImage<float> const& image, Vector2<int> const& p)
{
    return Vector2<float>(image.ValueAt(p.x + 1, p.y) - image.ValueAt(p.x - 1, p.y),
                          image.ValueAt(p.x, p.y + 1) - image.ValueAt(p.x, p.y - 1));
}

// The map from analysis to render pixels, laid centre on centre. For an analysis 400 wide and an
// image 4000 wide at pixelScale 2, the render width is 2000 and the scale 5; analysis x = 0 then
// lands at (0 - 199.5) x 5 + 999.5 = 2.
DabTransform InkDabTransform(BrushScaleContext const& context, double pixelScale)
{
    IntRect const A = context.analysisRect;
    IntRect S = context.imageRect;
    S.Divide(pixelScale);
    auto centre = [](IntRect const& r)
    {
        // The centre lies midway between the first and the last pixel, since x1 is one past the
        // end: 0 to 400 gives 199.5, not 200.
        return Vector2<float>(static_cast<float>(r.x0) + static_cast<float>(r.x1 - 1 - r.x0) * 0.5f,
                              static_cast<float>(r.y0) + static_cast<float>(r.y1 - 1 - r.y0) * 0.5f);
    };
    DabTransform t;
    t.smallestDab = static_cast<float>(6.0 / pixelScale);
    t.analysisCentre = centre(A);
    t.imageCentre = centre(S);
    // The lower bound of 1 keeps an empty analysis rectangle from dividing by zero.
    t.scale = Vector2<float>(static_cast<float>(S.Width()) / static_cast<float>(std::max(1, A.Width())),
                             static_cast<float>(S.Height()) / static_cast<float>(std::max(1, A.Height())));
    return t;
}

// ---- The ink operation ----

template <class T> InkToneOperation<T>::InkToneOperation(Image<T>& target_) : target(target_)
{
    if (!target.organization.hasAlpha)
        throw std::invalid_argument("InkToneOperation: the ink layer needs alpha");
}

// Lays black ink of coverage c over one pixel: each channel shrinks by the covered share, and
// alpha gains the coverage. In 8 bits, a = 128 turns grey 200 into 200 - 25600 / 255 = 100 and
// leaves a full alpha at 255.
template <class T> void InkToneOperation<T>::Lay(T* q, int c) const
{
    constexpr int full = SampleTraits<T>::kFull;
    int const a = CoverageOn<T>(static_cast<unsigned short>(c));
    if (a == 0)
        return;
    PixelOrganization const& o = target.organization;
    for (int i = 0; i < o.totalChannels; ++i)
    {
        int const s = q[i];
        int const ink = i == o.AlphaIndex() ? a : 0;
        int v;
        if constexpr (sizeof(T) == 1)
            v = ink + s - (a * s) / 255;
        else
            v = ink + s - ((a * s) >> 15);
        q[i] = static_cast<T>(std::clamp(v, 0, full));
    }
}

// The single pixel form tests the layer's bounds itself. The span forms do not, so their spans
// must already be clipped to the layer, which the rasteriser does with the rectangle it is given.
template <class T> void InkToneOperation<T>::Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy)
{
    if (!this->texture || !target.bounds().Contains(xy.x, xy.y))
        return;
    unsigned short c = 0;
    JzInterpolate::fixedpoint::SampleClamped<unsigned short, 1>(
        JzInterpolate::fixedpoint::ClampedView<unsigned short>(*this->texture), uv.x.v, uv.y.v, &c);
    Lay(target.PixelAddress(xy.x, xy.y), c);
}

template <class T>
void InkToneOperation<T>::ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y)
{
    RasterSpan const span{uv.x.v, uv.y.v, step.x.v, step.y.v, x0, x1, y};
    // Naming the class calls this very function and not an override, so a single span takes the
    // same route as many.
    InkToneOperation::ApplySpans(&span, 1);
}

template <class T> void InkToneOperation<T>::ApplySpans(RasterSpan const* spans, int count)
{
    // Nothing the spans share can change within one call, so the texture's view, the layer's
    // layout and the vector unit are read once for all of them.
    if (!this->texture || count <= 0)
        return;
    JzInterpolate::fixedpoint::ClampedView<unsigned short> const view(*this->texture);
    PixelOrganization const& o = target.organization;
    bool const greyAndAlpha = o.totalChannels == 2 && o.alphaLast != 0;
    // The wide path takes two adjacent samples a pixel from the layer and one sample a texel from
    // the texture; a layout with gaps or more channels goes pixel by pixel. Both paths must store
    // the same values, or neighbouring tiles could differ between machines.
    if (greyAndAlpha && target.pixelStep == 2 && view.pixelStep == 1 && ActiveSimdLevel() >= SimdLevel::Avx2)
    {
        InkSpansWide(view, target, spans, count);
        return;
    }
    for (RasterSpan const* s = spans; s != spans + count; ++s)
        if (s->x0 < s->x1)
            InkSpanEachPixel(view, greyAndAlpha, *s);
}

template <class T>
void InkToneOperation<T>::InkSpanEachPixel(JzInterpolate::fixedpoint::ClampedView<unsigned short> const& view,
                                           bool greyAndAlpha, RasterSpan const& span)
{
    int const x0 = span.x0, x1 = span.x1;
    T* q = target.PixelAddress(x0, span.y);
    if (greyAndAlpha)
    {
        // The layers of the stroke pass: grey and alpha. The same sums as Lay, without its loop.
        // Black ink over a pixel that is already black and opaque leaves it as it is, whatever
        // the texel, so such pixels, common where hatching overlaps, skip the texture.
        constexpr int full = SampleTraits<T>::kFull;
        ptrdiff_t const ps = target.pixelStep;
        int32_t u = span.u, v = span.v;
        int32_t const du = span.du, dv = span.dv;
        for (int x = x0; x < x1; ++x, q += ps, u += du, v += dv)
        {
            int const g = q[0];
            int const b = q[1];
            if (g == 0 && b == full)
                continue;
            int const a = CoverageOn<T>(view.Locate(u, v).Channel(0));
            if (a == 0)
                continue;
            if constexpr (sizeof(T) == 1)
            {
                // Coverage 100 over an alpha of 100 gives 100 + 100 - 10000 / 255 = 161:
                // overlapping strokes darken, each by less. The new grey and alpha both come from
                // the g and b read before either store.
                q[0] = static_cast<T>(g - (a * g) / 255);
                q[1] = static_cast<T>(std::min(255, a + b - (a * b) / 255));
            }
            else
            {
                // The same sums at a full scale of 32768, where a shift by 15 replaces the
                // division by 255.
                q[0] = static_cast<T>(g - ((a * g) >> 15));
                q[1] = static_cast<T>(std::min(32768, a + b - ((a * b) >> 15)));
            }
        }
        return;
    }
    // Layers of another layout take the general way, one clamped sample a pixel and Lay for
    // however many channels there are.
    Vector2<fixdec> uv = span.Uv();
    Vector2<fixdec> const step = span.Step();
    for (int x = x0; x < x1; ++x, q += target.pixelStep)
    {
        unsigned short c = 0;
        JzInterpolate::fixedpoint::SampleClamped<unsigned short, 1>(view, uv.x.v, uv.y.v, &c);
        Lay(q, c);
        uv.x.v += step.x.v;
        uv.y.v += step.y.v;
    }
}

// ---- Placement ----

template <class T, class C>
void InkStrokeRenderer<T, C>::PlaceHatchDabs(std::vector<BrushDab>& list, InkAnalysis const& analysis,
                                             int seed, AbortTester const& abort, ProgressUpdateSink& sink,
                                             float size, double lowTone, double highTone, float minimumSize,
                                             double lengthFactor, double directionX, double directionY,
                                             float strength)
{
    Image<unsigned char> const& H = *analysis.blurredGray;
    SingleChannelImage<float> const& E = *analysis.edges;
    SingleChannelImage<unsigned short> const& L = *analysis.luminance;
    IntRect const R = H.bounds();
    // One pixel is taken off every side because the tone gradient reads the neighbours of the
    // pixel it is asked for. An analysis rectangle without such an inside gets no dabs.
    IntRect const Ri = R.Expanded(-1);
    if (Ri.IsEmpty())
        return;
    // Brings a tone onto the luminance map's scale, where 32768 is white: 0.25 becomes 8192. Below
    // 0 it becomes 0, above 1 it becomes 32768.
    auto tone = [](double t) { return t < 0.0 ? 0 : static_cast<int>(std::min(t, 1.0) * 32768.0); };
    int const lo = tone(lowTone);
    int const hi = tone(highTone);
    float const m = std::max(minimumSize, size);

    // Seeds lie about half a dab width apart, 4 pixels for m = 8, but not closer than half a
    // pixel. They are spread one dab width past the rectangle, so that strokes also enter from
    // outside and the border is inked like the rest.
    std::vector<Vector2<double>> const points =
        ShuffledSeeds(R.Expanded(static_cast<int>(std::ceil(m))), seed, abort, sink,
                      std::max(0.5, 0.5 * static_cast<double>(m)));
    // At strength 0.95, A is 0.4875 and t is 0.0295. An edge weaker than t counts as flat and
    // takes the given direction with a jitter of up to A / 2 on each component; a stronger one
    // takes the direction of the tone.
    float const A = 0.25f + 0.25f * strength;
    float const t = 0.4f + (0.01f - 0.4f) * strength;
    float const B = static_cast<float>(static_cast<double>(m) * lengthFactor);
    PixelOrganization const& ho = H.organization;

    // A dab where the edge is weak draws two jitters first; every dab draws its length.
    enum : unsigned char
    {
        kAlongTheTone = 1,
        kJittered = 2
    };
    struct Generators
    {
        // Two generators from one seed: jitter is drawn by some dabs and length by all, so with
        // separate ones the n-th kept dab gets the same length however many before it were
        // jittered.
        RandomGenerator jitter, length;
    };
    // Decides from the pixel under the seed alone, without touching a generator: 0 means no dab,
    // otherwise the kind says how many numbers the dab will draw. Seeds outside the rectangle take
    // the nearest pixel inside.
    auto kind = [&](size_t j) -> unsigned char
    {
        Vector2<int> const q = Ri.NearestInside(Rounded(points[j]));
        int const l = *L.PixelAddress(q.x, q.y);
        // Both limits belong to the range, so a lower tone of 0 keeps pure black, and an upper
        // tone of 0 still hatches pixels of luminance 0.
        if (l < lo || l > hi)
            return 0;
        if (ho.hasAlpha && H.PixelAddress(q.x, q.y)[ho.AlphaIndex()] == 0)
            return 0;
        return *E.PixelAddress(q.x, q.y) < t ? kJittered : kAlongTheTone;
    };
    // Has to draw exactly as many numbers as place does for the same kind. Otherwise the
    // generators would stand elsewhere after a skipped dab, and the later ones would change.
    auto skip = [](Generators& g, unsigned char k)
    {
        if (k == kJittered)
        {
            g.jitter.Next();
            g.jitter.Next();
        }
        g.length.Next();
    };
    auto place = [&](Generators& g, size_t j, unsigned char k, BrushDab& dab)
    {
        Vector2<double> const p = points[j];
        Vector2<int> const q = Ri.NearestInside(Rounded(p));
        float gx, gy;
        if (k == kJittered)
        {
            // The x jitter comes before the y jitter; swapping the two changes the strokes that
            // the same seed gives.
            float const r1 = g.jitter.NextFloat(-0.5f, 0.5f);
            float const r2 = g.jitter.NextFloat(-0.5f, 0.5f);
            gx = static_cast<float>(directionX) + A * r1;
            gy = static_cast<float>(directionY) + A * r2;
        }
        else
        {
            // The samples are unsigned, but their difference is formed as int, so falling tone
            // gives a negative gradient as it should.
            gx = static_cast<float>(*L.PixelAddress(q.x + 1, q.y) - *L.PixelAddress(q.x - 1, q.y));
            gy = static_cast<float>(*L.PixelAddress(q.x, q.y + 1) - *L.PixelAddress(q.x, q.y - 1));
        }
        // A quarter turn from the gradient runs along the contour: with tone changing along x
        // alone, the stroke stands upright and follows the edge instead of crossing it.
        Vector2<float> const u = UnitOr(-gy, gx);
        // Lengths spread evenly around B: with m = 8 and a length factor of 1.2, B is 9.6 and the
        // dabs reach from 4.8 to 14.4 analysis pixels.
        float const len = B * g.length.NextFloat(0.5f, 1.5f);
        dab = DabAlong(p, std::max(minimumSize, m), u, len);
    };
    PlaceKeptMarks(list, points.size(), Generators{RandomGenerator(seed), RandomGenerator(seed)}, abort, sink,
                   0.5, 1.0, kind, skip, place);
}

template <class T, class C>
void InkStrokeRenderer<T, C>::PlaceStippleDabs(std::vector<BrushDab>& list, InkAnalysis const& analysis,
                                               int seed, AbortTester const& abort, ProgressUpdateSink& sink,
                                               float size, float photorealism, double edgeThreshold,
                                               float minimumSize, double lengthFactor)
{
    SingleChannelImage<float> const& E = *analysis.edges;
    SingleChannelImage<float> const& E2 = *analysis.smoothedEdges;
    IntRect const R = analysis.blurredGray->bounds();
    IntRect const Ri = R.Expanded(-1);
    if (Ri.IsEmpty())
        return;
    float const m = std::max(minimumSize, size);
    // Spacing as a share of the dab's size, from 0.35 at photorealism 0 down to 0.3 at 1: a dab of
    // 10 pixels is seeded about every 3.5 and every 3 pixels, so stipples get denser.
    float const factor = 0.35f + (0.3f - 0.35f) * photorealism;
    std::vector<Vector2<double>> const points =
        ShuffledSeeds(R.Expanded(static_cast<int>(std::ceil(size))), seed, abort, sink,
                      std::max(0.5, static_cast<double>(m) * static_cast<double>(factor)));
    float const B = static_cast<float>(static_cast<double>(m) * lengthFactor);
    auto kind = [&](size_t j) -> unsigned char
    {
        // A seed outside is mirrored back in, and place mirrors it the same way, so the edge that
        // admits a stipple and the gradient that turns it belong to one pixel.
        Vector2<int> const q = Ri.ReflectInside(Rounded(points[j]));
        // An edge equal to the threshold is kept. Since a kept stipple draws one number, its
        // length, skip draws one as well.
        return edgeThreshold > static_cast<double>(*E.PixelAddress(q.x, q.y)) ? 0 : 1;
    };
    auto skip = [](RandomGenerator& length, unsigned char) { length.Next(); };
    auto place = [&](RandomGenerator& length, size_t j, unsigned char, BrushDab& dab)
    {
        Vector2<double> const p = points[j];
        Vector2<int> const q = Ri.ReflectInside(Rounded(p));
        // The stipple runs along the ridge of the smoothed edge field, at right angles to the
        // gradient. Where that field is flat, UnitOr lays it along x.
        Vector2<float> const g = FloatImageGradient(E2, q);
        Vector2<float> const u = UnitOr(-g.y, g.x);
        // A narrower spread than the hatching's: 0.75 to 1.25 of B, so 6 to 10 pixels for B = 8.
        float const len = B * length.NextFloat(0.75f, 1.25f);
        dab = DabAlong(p, std::max(minimumSize, m), u, len);
    };
    PlaceKeptMarks(list, points.size(), RandomGenerator(seed), abort, sink, 0.5, 1.0, kind, skip, place);
}

// Measures the lists from zero, so it also shrinks after a change. It has to run again whenever a
// list changes: with an extent that is too small, DabReach would cull dabs that still reach into a
// tile, and strokes would be cut at its seams.
template <class T, class C> void InkStrokeRenderer<T, C>::UpdateDabExtent()
{
    largestDabSize = 0.0f;
    longestDab = 0.0f;
    auto scan = [&](std::vector<BrushDab> const& dabs)
    {
        for (BrushDab const& d : dabs)
        {
            largestDabSize = std::max(largestDabSize, d.size);
            longestDab = std::max(longestDab, std::hypot(d.reach.x, d.reach.y));
        }
    };
    for (auto const* list : {&hatchDabs, &crossHatchDabs, &stippleDabs})
        scan(*list);
    for (auto const* lists : {&areaHatchDabs, &areaCrossHatchDabs, &areaStippleDabs})
        for (auto const& list : *lists)
            scan(list);
}

// Bounds how far from its anchor a dab can ink, by the same scaling as RasterizeDabs. With scale
// 5, a largest dab of 8 and a longest reach of 14.4, s is 40 and l is 72, so the reach is 72 + 20
// + 2 = 94 pixels; the 2 leaves room for rounded corners.
template <class T, class C> int InkStrokeRenderer<T, C>::DabReach(DabTransform const& t) const
{
    float const g = (t.scale.x + t.scale.y) * 0.5f;
    float const s = std::max(t.smallestDab, largestDabSize * g);
    float const l = longestDab * std::max(t.scale.x, t.scale.y);
    return static_cast<int>(std::ceil(std::max(0.5f * s, l) + 0.5f * s)) + 2;
}

// ---- Drawing ----

template <class T, class C>
void InkStrokeRenderer<T, C>::CreateInkToneOperations(Image<T>& target, Operations& operations, int count,
                                                      BrushTexture::Group const& textures, float size)
{
    // An operation is bound to one layer when it is made, so a new layer needs new operations, and
    // those of the layer before are dropped first.
    while (!operations.empty())
        operations.pop_back();
    if (textures.empty())
        throw std::invalid_argument("CreateInkToneOperations: the brush group has no texture");
    PixelOrganization const format(ColorSpace::Gray, 1, false);
    // Operations of the same source texture resample it to the same texels: they share one
    // copy, made once, which also keeps the dabs' texture reads within a few small images.
    size_t const sources = std::min(textures.size(), static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
    {
        auto op = std::make_shared<InkToneOperation<T>>(target);
        size_t const k = static_cast<size_t>(i) % textures.size();
        if (static_cast<size_t>(i) >= sources)
        {
            // This branch is reached once the group's textures have all had their turn, so k is
            // the index of an operation already in the list.
            InkToneOperation<T> const& first = *operations[k];
            op->texture = first.texture;
            op->texel = first.texel;
            operations.push_back(std::move(op));
            continue;
        }
        Image<unsigned char> const& t = *textures[k];
        int const w = t.width();
        int const h = t.height();
        // Side of the square copy: at least half the source's longer side and at least the brush
        // size, both rounded up. A 100 x 60 texture at size 32.5 gives max(50, 33) = 50.
        int const n =
            std::max(static_cast<int>(std::ceil(std::max(w, h) * 0.5)), static_cast<int>(std::ceil(size)));
        Image<unsigned short>* texture = op->CreateTexture(format, IntRect(0, 0, n, n));
        PixelOrganization const& to = t.organization;
        Pixel<unsigned char> sample(to);
        IntRect const tr = t.bounds();
        // Width and height have steps of their own, which stretches the texture to the square: 100
        // x 60 onto 50 x 50 steps by 2 and 1.2. RasterizeDabs stretches it again over each strip.
        double const fx = static_cast<double>(w) / n;
        double const fy = static_cast<double>(h) / n;
        for (int y = 0; y < n; ++y)
        {
            unsigned short* row = texture->PixelAddress(0, y);
            for (int x = 0; x < n; ++x)
            {
                Vector2<double> const pos(x * fx + tr.x0, y * fy + tr.y0);
                unsigned short v = 0;
                // A brush texture's coverage is its alpha; its colours are not looked at, and one
                // without alpha yields a copy that inks nothing.
                if (pos.x >= tr.x0 && pos.x < tr.x1 && pos.y >= tr.y0 && pos.y < tr.y1 && to.hasAlpha)
                {
                    JzInterpolate::Interpolate(t, pos, sample);
                    unsigned const a = sample.samples[to.colorChannels];
                    // From 8 bits to the 0 to 32768 scale: 128 becomes 16448 and 255 becomes
                    // 32768, which is as far as the limit lets it go.
                    v = static_cast<unsigned short>(std::min(32768u, ((a << 15) | 128u) / 255u));
                }
                row[x] = v;
            }
        }
        operations.push_back(std::move(op));
    }
}

template <class T, class C>
void InkStrokeRenderer<T, C>::RasterizeDabs(std::vector<BrushDab> const& dabs, Image<T>& target,
                                            IntRect const& cull, Operations& operations,
                                            DabTransform const& t, AbortTester const& abort,
                                            ProgressUpdateSink& sink)
{
    IntRect const bounds = target.bounds();
    if (dabs.empty() || operations.empty())
        return;
    // A dab's width takes the mean of the two scales, so the strip stays square across even if the
    // axes differ slightly; its reach is scaled axis by axis.
    float const g = (t.scale.x + t.scale.y) * 0.5f;
    size_t const count = dabs.size();
    auto rounded = [](float v) { return static_cast<int>(std::floor(v + 0.5f)); };
    struct Strip
    {
        Vector2<int> corners[4];
        Vector2<int> uv[4];
        InkToneOperation<T>* op;
        int y0, y1;
    };
    std::vector<Strip> strips;
    strips.reserve(count);
    WalkItems(
        count, abort, sink,
        [&](size_t k)
        {
            BrushDab const& dab = dabs[k];
            float const s = std::max(t.smallestDab, dab.size * g);
            Vector2<float> const v(dab.reach.x * t.scale.x, dab.reach.y * t.scale.y);
            Vector2<float> const p((dab.position.x - t.analysisCentre.x) * t.scale.x + t.imageCentre.x,
                                   (dab.position.y - t.analysisCentre.y) * t.scale.y + t.imageCentre.y);
            // Written as the negation of being inside, so that a position that is not a number is
            // dropped as well. The anchor alone is tested, hence cull has to be widened by
            // DabReach beforehand.
            if (!(p.x >= static_cast<float>(cull.x0) && p.x < static_cast<float>(cull.x1) &&
                  p.y >= static_cast<float>(cull.y0) && p.y < static_cast<float>(cull.y1)))
                return false;
            // The texture follows from the dab's place in the whole list, not from how many dabs
            // survived the cull. A dab lying across two tiles thus gets the same texture in both.
            InkToneOperation<T>& op = *operations[k % operations.size()];
            int const tw = op.texture->width();
            int const th = op.texture->height();
            float const l = static_cast<float>(
                std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y));
            Vector2<float> const u =
                l < 1e-10f ? Vector2<float>(1.0f, 0.0f) : Vector2<float>(v.x / l, v.y / l);
            // The strip starts half a width behind the anchor and ends at the tip, but at least
            // half a width ahead. With s = 40, l = 72 and u = (1, 0) it covers x from -20 to 72
            // and y from -20 to 20 around p.
            Vector2<float> const back(u.x * 0.5f * s, u.y * 0.5f * s);
            float const ahead = std::max(0.5f * s, l);
            Vector2<float> const front(u.x * ahead, u.y * ahead);
            Vector2<float> const side(-back.y, back.x);
            Strip strip;
            strip.corners[0] = Vector2<int>(rounded(p.x - back.x + side.x), rounded(p.y - back.y + side.y));
            strip.corners[1] = Vector2<int>(rounded(p.x - back.x - side.x), rounded(p.y - back.y - side.y));
            strip.corners[2] = Vector2<int>(rounded(p.x + front.x + side.x), rounded(p.y + front.y + side.y));
            strip.corners[3] = Vector2<int>(rounded(p.x + front.x - side.x), rounded(p.y + front.y - side.y));
            // The texture's x runs from the tail to the tip and its y across the stroke, so corner
            // order and texture order have to be changed together.
            strip.uv[0] = Vector2<int>(0, th - 1);
            strip.uv[1] = Vector2<int>(0, 0);
            strip.uv[2] = Vector2<int>(tw - 1, th - 1);
            strip.uv[3] = Vector2<int>(tw - 1, 0);
            strip.op = &op;
            strip.y0 =
                std::min({strip.corners[0].y, strip.corners[1].y, strip.corners[2].y, strip.corners[3].y});
            strip.y1 =
                std::max({strip.corners[0].y, strip.corners[1].y, strip.corners[2].y, strip.corners[3].y});
            // Only rows are tested here; columns outside the layer are left to the rasteriser's
            // clipping.
            if (strip.y1 > bounds.y0 && strip.y0 < bounds.y1)
                strips.push_back(strip);
            return true;
        },
        0.0, 0.1);
    if (strips.empty() || bounds.IsEmpty())
        return;

    // The strips are drawn band by band of the layer, each band taking every strip that reaches
    // it in the list's order. Every pixel thus receives its dabs in the same order as a single
    // pass would lay them, with the same texture positions (the rasteriser's clip steps its
    // edges exactly), while the pixels being inked stay within a band that the cache holds:
    // the dabs come in shuffled order and would otherwise each fetch their rows from memory.
    size_t const rowBytes =
        static_cast<size_t>(bounds.Width()) * static_cast<size_t>(target.pixelStep) * sizeof(T);
    int const bandRows = static_cast<int>(std::clamp<size_t>(kInkBandBytes / std::max<size_t>(rowBytes, 1), 8,
                                                             static_cast<size_t>(bounds.Height())));
    ProgressRange drawing(sink, 0.1, 1.0);
    size_t drawn = 0;
    for (int y = bounds.y0; y < bounds.y1; y += bandRows)
    {
        IntRect const band(bounds.x0, y, bounds.x1, std::min(bounds.y1, y + bandRows));
        StrokeRasterizer rasterizer(band);
        for (Strip const& strip : strips)
        {
            // A strip that reaches into several bands is rasterised once in each, clipped to that
            // band, so a pixel still receives it from one band alone.
            if (strip.y1 <= band.y0 || strip.y0 >= band.y1)
                continue;
            rasterizer.RasterizeTriangle(*strip.op, 3, strip.corners, strip.uv);
            // The corners form a zigzag: the first triangle takes corners 0, 1, 2 and this one 1,
            // 2, 3. They share the edge from 1 to 2 but run round the opposite way, hence the
            // reversed call.
            rasterizer.RasterizeTriangleReversed(*strip.op, 3, strip.corners + 1, strip.uv + 1);
            if (++drawn % kItemsPerCheck == 0)
                abort.ThrowIfAborted();
        }
        drawing.SetProgress(static_cast<double>(band.y1 - bounds.y0) / static_cast<double>(bounds.Height()));
    }
}

template <class T, class C>
IntRect InkStrokeRenderer<T, C>::AnalysisRect(IntRect const& source, IntRect const& ink,
                                              BrushScaleContext const& context)
{
    // The same radius and quarter as RenderTile uses for its blur; the two must change together,
    // or the rectangle would no longer fit the blur. A blur factor of 0.1625 and a brush of 40
    // give r = 6.5 and sigma = 1.625.
    float const r = static_cast<float>(context.blurFactor) * context.brushSize;
    float const sigma = 0.25f * r;
    int factor = 1;
    float prefilter = 0.0f, residual = 0.0f, interpolation = 0.0f;
    GaussianBlurDecomposition(sigma, factor, prefilter, residual, interpolation);
    // A decimating blur lays its coarse grid from the blurred area: only the whole source
    // gives every tile the same grid.
    if (factor != 1)
        return source;
    return ink.Expanded(GaussianBlurMargin(sigma) + 2).Intersection(source);
}

template <class T, class C>
void InkStrokeRenderer<T, C>::RenderTile(RenderParameters<T> const& request, BrushScaleContext const& context,
                                         Image<T>& ink, Image<T> const& source,
                                         InkPipelineData<T> const& data, IntRect const& analysisRect,
                                         ProgressUpdateSink& sink) const
{
    MaskLayers const areas = data.maskLayers;
    IntRect const inkRect = ink.bounds();
    // A layer narrower or lower than three pixels, or a renderer without brush textures, returns
    // before any ink is laid.
    if (inkRect.Width() < 3 || inkRect.Height() < 3 || !textures)
        return;
    AbortTester const& abort = TesterOrNever(request.abortTester);
    AbortTester const& tester = abort;
    ProgressUpdateSink& progress = sink;
    ParameterMap const& map = context.parameters;
    IntRect const ar = analysisRect.Intersection(source.bounds());
    if (ar.IsEmpty())
        return;

    // Analysis of the photograph around the tile.
    TileAnalysis<T> a(ar);
    {
        ProgressRange r0(progress, 0.0, 0.1);
        a.grey = MakeGreyImage(source, ar, map, tester, r0);
        // The tone curves come before the blur and the luminance, so contrast and brightness shift
        // where hatching ends and where stipples show.
        AdjustGreyToneCurves(*a.grey, static_cast<double>(GetIntParameter(map, ParamId::COcb)) * 0.01,
                             static_cast<double>(GetIntParameter(map, ParamId::CObb)) * 0.01);
        float const r = static_cast<float>(context.blurFactor) * context.brushSize;
        bool const alpha = a.grey->organization.hasAlpha;
        // Averaging straight grey would mix in the grey of transparent pixels. It is therefore
        // weighed by alpha for the blur and divided again, as the luminance is taken from straight
        // grey.
        if (alpha)
            PremultiplyAlpha(*a.grey);
        GaussianBlurImage(*a.grey, a.grey->bounds(), 1, tester, r0, 0.25f * r, 0.25f * r, 0.2, 0.8);
        if (alpha)
            UnpremultiplyAlpha(*a.grey);
        MakeLuminanceMap(*a.grey, a.luminance, tester);
        ProgressRange edgeRange(r0, 0.8, 1.0);
        ComputeGrayEdgeField(a.luminance, a.edges, source, tester, edgeRange, false, 0.0f);
    }

    DabTransform const transform = InkDabTransform(context, request.pixelScale);
    int const reach = DabReach(transform);
    TextureList const& list = *textures;
    float const brush = context.brushSize;
    Operations operations;
    ProgressRange r1(progress, 0.1, 0.7);

    // The brush set is read from the request's own map when it has one, and from the context's map
    // otherwise.
    int const set =
        SetIndex(list, GetIntParameter(request.parameters ? *request.parameters : map, ParamId::PTbp));
    BrushTexture const& brushSet = *list.SetForIndex(set);
    {
        ProgressRange range(r1, 0.0, 0.2);
        CreateInkToneOperations(ink, operations, kOperationCount, brushSet.groups.at(0), brush);
        // Dabs anchored outside the tile count too, up to the reach: at a reach of 94, one
        // anchored 90 pixels to the left is still drawn, and what lies outside is clipped. Without
        // it strokes would break off at tile seams.
        RasterizeDabs(hatchDabs, ink, inkRect.Expanded(reach), operations, transform, tester, range);
    }
    {
        ProgressRange range(r1, 0.2, 0.4);
        CreateInkToneOperations(ink, operations, kOperationCount, brushSet.groups.at(0), brush);
        RasterizeDabs(crossHatchDabs, ink, inkRect.Expanded(reach), operations, transform, tester, range);
    }
    float const coverage = static_cast<float>(GetIntParameter(map, ParamId::PTco)) * 0.01f;
    {
        ProgressRange range(r1, 0.4, 0.8);
        // Placement tested the tone at a dab's anchor alone, so its stroke can run on into lighter
        // parts; clearing by luminance removes it there. At 'PTco' 60 ink stays up to luminance
        // 0.6. The step works on straight samples, the compositing after it on premultiplied ones.
        UnpremultiplyAlpha(ink);
        ClearOutsideToneRange(ink, a.luminance, tester, range, 0.0f, coverage);
        PremultiplyAlpha(ink);
    }

    float const photo = static_cast<float>(GetIntParameter(map, ParamId::PTet)) * 0.01f;
    auto stipple = [&](Image<T>& layer, std::vector<BrushDab> const& dabs, BrushTexture const& brushes,
                       float p, ProgressUpdateSink& drawRange, ProgressUpdateSink& maskRange)
    {
        // Stipples get a layer of their own, because their mask must not cut into the hatching
        // that layer already holds.
        Image<T> stipples(InkLayout<T>(), inkRect);
        stipples.Fill(T(0), inkRect);
        // This rebinds the shared operations to the local layer, which is gone when the lambda
        // returns. New operations have to be made before the next RasterizeDabs, as each pass here
        // does.
        CreateInkToneOperations(stipples, operations, kOperationCount, brushes.groups.at(1), brush);
        RasterizeDabs(dabs, stipples, inkRect.Expanded(reach), operations, transform, tester, drawRange);
        SingleChannelImage<T> mask(ar);
        std::pair<float, float> const limits = StippleLimits(p);
        StippleMask(mask, a, source, limits.first, limits.second, tester);
        // The mask cuts each stipple to the pixels that pass both limits themselves, since
        // placement looked at the edge under the anchor alone.
        MultiplyByMask(stipples, mask, mask.bounds(), tester, maskRange);
        CompositeOver(layer.bounds(), stipples, layer);
    };
    {
        ProgressRange draw(r1, 0.8, 0.84);
        ProgressRange multiply(r1, 0.84, 1.0);
        stipple(ink, stippleDabs, brushSet, photo, draw, multiply);
    }

    // Painted areas, each drawn with its overrides and blended in by its mask.
    ProgressRange r2(progress, 0.7, 0.9);
    int const n = areas.Count();
    for (int i = 0; i < n; ++i)
    {
        float const from = std::clamp(static_cast<float>(i) / static_cast<float>(n), 0.0f, 1.0f);
        float const to = std::clamp(static_cast<float>(i + 1) / static_cast<float>(n), 0.0f, 1.0f);
        ProgressRange ai(r2, from, to);
        bool const painted = areas.Strokes(i) && !areas.Strokes(i)->strokes.empty();
        if (!painted && !data.UsesHostSelection(i))
            continue;
        // The area lists are as long as the number of areas at set-up; an area beyond that has no
        // dabs to draw.
        if (static_cast<size_t>(i) >= areaHatchDabs.size())
            continue;
        auto const mask = data.GetMaskImage(i, request.maskPass);
        if (!mask)
            continue;
        // The part of the tile the mask touches. Where it is empty, the area costs neither a layer
        // nor a dab.
        IntRect const U = MaskBoundingRect(*mask).Intersection(inkRect);
        if (U.IsEmpty())
            continue;
        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();

        float const so = overrides.value(ParamId::BEsi).toFloat() * 0.01f;
        // An override of -100 or less gives 0, none gives 1, 100 or more gives 2. With a brush of
        // 40, +50 gives z = 60. Here z sets the resolution of the texture copies; the dabs' own
        // sizes are already in the lists.
        float const f = so < -1.0f ? 0.0f : std::min(so, 1.0f) + 1.0f;
        float const z = std::max(context.smallestBrushSize, f * brush);
        float const areaCoverage = AreaFraction(coverage, overrides, ParamId::BEco);
        float const areaPhoto = AreaFraction(photo, overrides, ParamId::BEpr);
        BrushTexture const& areaSet =
            *list.SetForIndex(SetIndex(list, overrides.value(ParamId::BEbs).toInt()));

        // The area is drawn complete, with tone limit and stipples, on an empty layer, so the
        // whole image's strokes do not mix into it before the mask decides.
        Image<T> layer(InkLayout<T>(), inkRect);
        layer.Fill(T(0), inkRect);
        // Culling around U instead of the whole tile spares the dabs that cannot reach the mask.
        IntRect const cull = U.Expanded(reach);
        {
            ProgressRange range(ai, 0.0, 0.2);
            CreateInkToneOperations(layer, operations, kOperationCount, areaSet.groups.at(0), z);
            RasterizeDabs(areaHatchDabs[static_cast<size_t>(i)], layer, cull, operations, transform, tester,
                          range);
        }
        {
            ProgressRange range(ai, 0.2, 0.4);
            CreateInkToneOperations(layer, operations, kOperationCount, areaSet.groups.at(0), z);
            RasterizeDabs(areaCrossHatchDabs[static_cast<size_t>(i)], layer, cull, operations, transform,
                          tester, range);
        }
        {
            ProgressRange range(ai, 0.4, 0.7);
            UnpremultiplyAlpha(layer);
            ClearOutsideToneRange(layer, a.luminance, tester, range, 0.0f, areaCoverage);
            PremultiplyAlpha(layer);
        }
        {
            ProgressRange draw(ai, 0.7, 0.9);
            ProgressRange multiply(ai, 0.9, 1.0);
            stipple(layer, areaStippleDabs[static_cast<size_t>(i)], areaSet, areaPhoto, draw, multiply);
        }
        // Areas are blended in their order, so where two masks overlap, the later one is laid over
        // the result of the earlier one.
        BlendByMask(U, ink, layer, *mask);
    }

    ProgressRange r3(progress, 0.9, 1.0);
    // Has to be the last step: it divides the colours by alpha and then replaces alpha, after
    // which the layer is no longer premultiplied as the blends above need it.
    CompositeInkTone(ink, a.luminance, source, tester, r3, 1.0);
}

// The smallest edge and the largest luminance of a stippled pixel: 0.08 and 0.3 at p = 0, 0.07 and
// 0.4375 at 0.5, 0.06 and 0.85 at 1. The edge limit is the formula the set-up places stipples
// with, so a change there belongs here too.
template <class T, class C> std::pair<float, float> InkStrokeRenderer<T, C>::StippleLimits(float p)
{
    return {p * -0.02f + 0.08f, p * p * 0.55f + 0.3f};
}

template <class T, class C>
void InkStrokeRenderer<T, C>::CompositeInkTone(Image<T>& ink,
                                               SingleChannelImage<unsigned short> const& luminance,
                                               Image<T> const& source, AbortTester const& abort,
                                               ProgressUpdateSink& sink, double amount)
{
    PixelOrganization const& io = ink.organization;
    if (!io.hasAlpha || luminance.bounds().IsEmpty() || source.bounds().IsEmpty())
        throw std::invalid_argument(
            "CompositeInkTone: needs an ink layer with alpha, a tone map and a source");
    IntRect const r = ink.bounds();
    IntRect const lr = luminance.bounds();
    IntRect const sr = source.bounds();
    PixelOrganization const& so = source.organization;
    int const ai = io.AlphaIndex();
    int const cs = io.ColorStart();
    int const sai = so.AlphaIndex();
    // Both lookups move x and y apart, so the columns are mapped once for every row.
    std::vector<int> toneColumn(static_cast<size_t>(r.Width()));
    std::vector<int> sourceColumn(static_cast<size_t>(r.Width()));
    for (int x = r.x0; x < r.x1; ++x)
    {
        // Outside its map the tone is mirrored, while the source repeats its border pixel. The
        // stored columns count from each rectangle's own left edge, to match the row pointers
        // below.
        toneColumn[static_cast<size_t>(x - r.x0)] = lr.ReflectInside(Vector2<int>(x, lr.y0)).x - lr.x0;
        sourceColumn[static_cast<size_t>(x - r.x0)] = sr.NearestInside(Vector2<int>(x, sr.y0)).x - sr.x0;
    }
    WalkRows(r, abort, sink,
             [&](int y)
             {
                 T* px = ink.PixelAddress(r.x0, y);
                 unsigned short const* toneRow =
                     luminance.PixelAddress(lr.x0, lr.ReflectInside(Vector2<int>(lr.x0, y)).y);
                 T const* sourceRow = source.PixelAddress(sr.x0, sr.NearestInside(Vector2<int>(sr.x0, y)).y);
                 // Plain copies: the stores through px may alias anything, which would reload fields.
                 ptrdiff_t const step = ink.pixelStep;
                 ptrdiff_t const sourceStep = source.pixelStep;
                 int const colours = io.colorChannels;
                 bool const sourceAlpha = so.hasAlpha;
                 // A x (1 - 1) + G x 1 is exactly G.
                 bool const whole = amount == 1.0;
                 int const* tones = toneColumn.data();
                 int const* sources = sourceColumn.data();
                 int const n = r.Width();
                 for (int i = 0; i < n; ++i, px += step)
                 {
                     // Alpha is read once, before the loop replaces it: both the division of the
                     // colours and the tone curve need the old coverage.
                     int const A = px[ai];
                     for (int k = 0; k < colours; ++k)
                     {
                         // Undoes the premultiplication with rounding: in 8 bits, c = 50 at A =
                         // 100 gives (12750 + 50) / 100 = 128. Without alpha there is nothing to
                         // divide by, and the colour stays.
                         int const c = px[cs + k];
                         // Black ink (0) stays 0, without the division.
                         if (A > 0 && c != 0)
                         {
                             if constexpr (sizeof(T) == 1)
                                 px[cs + k] = static_cast<T>(std::min(255, (c * 255 + A / 2) / A));
                             else
                                 px[cs + k] = static_cast<T>(std::min(32768, ((c << 15) + A / 2) / A));
                         }
                     }
                     int const L16 = toneRow[tones[i]];
                     int G;
                     if constexpr (sizeof(T) == 1)
                     {
                         // Twice the luminance on the 8-bit scale, made even: 0 for black, 256 for
                         // 16384, 510 for white. Ed is the same for darkness, so the two add up to
                         // 510.
                         int const E = ((L16 * 255 + 16384) >> 14) & ~1;
                         int const Ed = 510 - E;
                         // Overlays coverage with the photograph's darkness, twice. On white (E =
                         // 510) a coverage of 200 drops to 145 and then to 35; on black (E = 0) a
                         // coverage of 100 rises to 200 and then to 255. No ink stays 0 and full
                         // ink stays 255 on any tone.
                         int const F = A <= 126 ? (Ed * A) / 255 : 255 - ((255 - A) * E) / 255;
                         G = F <= 126 ? (F * Ed) / 255 : 255 - ((255 - F) * E) / 255;
                         G = std::clamp(G, 0, 255);
                     }
                     else
                     {
                         // D is the darkness. At mid grey, D = 16384, the overlay returns its
                         // value unchanged, 10000 as well as 20000; a darker photograph raises the
                         // coverage and a lighter one lowers it.
                         long long const D = 32768 - L16;
                         auto overlay = [&](long long v) {
                             return v <= 16383 ? (v * D * 2) >> 15
                                               : 32768 - ((32768 - D) * (32768 - v) * 2) / 32768;
                         };
                         G = static_cast<int>(std::clamp(overlay(overlay(A)), 0LL, 32768LL));
                     }
                     int alpha = whole ? G : static_cast<int>(A * (1.0 - amount) + G * amount);
                     if (sourceAlpha)
                     {
                         // The ink fades with the photograph: over a fully transparent source
                         // pixel alpha becomes 0, over an opaque one it stays as it is.
                         float const sa =
                             static_cast<float>(
                                 sourceRow[static_cast<ptrdiff_t>(sources[i]) * sourceStep + sai]) /
                             static_cast<float>(SampleTraits<T>::kFull);
                         alpha = static_cast<int>(static_cast<float>(alpha) * sa);
                     }
                     px[ai] = static_cast<T>(alpha);
                 }
             });
    // The colours were divided by the old coverage and alpha now holds the new one, so the layer
    // is marked as straight for the steps that follow.
    ink.organization.straightAlpha = 1;
}

template class InkToneOperation<unsigned char>;
template class InkToneOperation<unsigned short>;
template class InkStrokeRenderer<unsigned char, unsigned char>;
template class InkStrokeRenderer<unsigned short, unsigned char>;
