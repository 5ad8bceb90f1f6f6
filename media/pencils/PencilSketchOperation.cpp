#include "media/pencils/PencilSketchOperation.h"

#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/resample/Bilinear.h"
#include "strokes/raster/FixedPointSampler.h"
#include "strokes/raster/SpanLanes.h"
#include "strokes/textures/PaintOperationSets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <new>
#include <stdexcept>

namespace
{

/// The over operator on colour-multiplied-by-alpha samples: s + p - s_alpha p / full. Clamped to
/// the sample range, so a colour above its alpha (not premultiplied) cannot wrap.
template <class T> T Over(uint32_t s, uint32_t p, uint32_t sAlpha);

template <> unsigned char Over<unsigned char>(uint32_t s, uint32_t p, uint32_t sAlpha)
{
    uint32_t const v = s + p - (sAlpha * p) / 255u;
    return static_cast<unsigned char>(std::min<uint32_t>(v, 255u));
}

template <> unsigned short Over<unsigned short>(uint32_t s, uint32_t p, uint32_t sAlpha)
{
    uint32_t const v = s + p - ((sAlpha * p) >> 15);
    return static_cast<unsigned short>(std::min<uint32_t>(v, 65535u));
}

} // namespace

PixelOrganization PencilSketchStampLayout()
{
    return PixelOrganization(ColorSpace::Gray, 1, /*hasAlpha=*/true, /*straightAlpha=*/false,
                             /*alphaLast=*/true);
}

template <class T>
PencilSketchOperation<T>::PencilSketchOperation(Image<T>& target_)
    : target(&target_), targetView(target_.organization)
{
    if (!target_.organization.hasAlpha || target_.organization.totalChannels > Pixel<T>::kMaxSamples)
        throw std::invalid_argument(
            "PencilSketchOperation: the target needs alpha and at most five channels");
}

template <class T> void PencilSketchOperation<T>::Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy)
{
    ApplySpan(uv, Vector2<fixdec>(fixdec::FromRaw(0), fixdec::FromRaw(0)), xy.x, xy.x + 1, xy.y);
}

namespace
{

/// One span's worth of the deposit, its per-stroke parts read once.
///
/// The deposit is defined on doubles: G = g / 32768, A = a / 32768, a colour sample c becomes
/// trunc(c x (G x A)) and the alpha trunc(alpha x A). Every one of these is exact in a double
/// (g x a < 2^32, c x g x a < 2^48), so each truncation is the integer floor below.
template <class T> struct SpanDeposit
{
    JzInterpolate::fixedpoint::ClampedView<unsigned short> view;
    int grey, alpha; // texture channels of the sample
    int alphaIndex;  // the colour's alpha
    int samples;     // shared by the colour and the target
    uint32_t colour[Pixel<T>::kMaxSamples];
    uint32_t colourAlpha;

    /// N: the number of samples the colour and the target share when known at compile time (0:
    /// `samples`).
    template <int N>
    void Run(T* px, ptrdiff_t pixelStep, int count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv) const
    {
        int const n = N > 0 ? N : samples;
        for (int i = 0; i < count; ++i, px += pixelStep, u += du, v += dv)
        {
            auto const cell = view.Locate(static_cast<int32_t>(u), static_cast<int32_t>(v));
            uint32_t const a = cell.Channel(alpha);
            if (a == 0)
                continue;
            uint32_t const g = cell.Channel(grey);
            if (g == 0)
                continue;
            uint64_t const ga = static_cast<uint64_t>(g) * a;
            uint32_t const depositAlpha = static_cast<T>((colourAlpha * a) >> 15);
            for (int j = 0; j < n; ++j)
            {
                uint32_t const d = j == alphaIndex ? depositAlpha : static_cast<T>((colour[j] * ga) >> 30);
                px[j] = Over<T>(d, px[j], depositAlpha);
            }
        }
    }
};

/// The texels at eight addresses (in pixel order) and their right-hand neighbours, one 64-bit
/// read each, as eight lanes: grey low, alpha above it. Where `edge` is set the pair was read a
/// texel early and both take its upper texel. Plain reads put together cost less than gathering
/// the pairs.
BRUSHFOLD_TARGET_AVX2 inline __attribute__((always_inline)) void
TexelPairs(unsigned short const* const (&texel)[8], ptrdiff_t rowOffset, __m256i edge, __m256i& left,
           __m256i& right)
{
    auto const pair = [&](int i, int j) {
        return _mm_unpacklo_epi64(_mm_loadu_si64(texel[i] + rowOffset), _mm_loadu_si64(texel[j] + rowOffset));
    };
    // The pairs of pixels 0, 1 (low) and 4, 5 (high) in one, of 2, 3 and 6, 7 in the other: the
    // shuffles take lanes within each 128-bit half.
    __m256 const low =
        _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(pair(0, 1)), pair(4, 5), 1));
    __m256 const high =
        _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(pair(2, 3)), pair(6, 7), 1));
    __m256i const first = _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    right = _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    left = _mm256_blendv_epi8(first, right, edge);
}

/// The first `count` pixels at p (all eight when count >= 8), grey and alpha, as one 32-bit lane
/// each: grey low, alpha above it. Nothing past them is read or written, and without a branch on
/// the count: spans are short and of every length.
BRUSHFOLD_TARGET_AVX2 inline __m256i FirstPixels(int count)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

BRUSHFOLD_TARGET_AVX2 inline __m256i LoadPixels(unsigned short const* p, int count)
{
    return _mm256_maskload_epi32(reinterpret_cast<int const*>(p), FirstPixels(count));
}

BRUSHFOLD_TARGET_AVX2 inline void StorePixels(unsigned short* p, int count, __m256i pixels)
{
    _mm256_maskstore_epi32(reinterpret_cast<int*>(p), FirstPixels(count), pixels);
}

/// 8-bit pixels are 16 bits: the masked moves take them in pairs, and the last pixel is moved on
/// its own as well (again, when the count is even).
BRUSHFOLD_TARGET_AVX2 inline __m256i LoadPixels(unsigned char const* p, int count)
{
    int const n = count < 8 ? count : 8;
    __m128i const pairs = _mm_cmpgt_epi32(_mm_set1_epi32(n >> 1), _mm_setr_epi32(0, 1, 2, 3));
    uint16_t last;
    std::memcpy(&last, p + 2 * (n - 1), sizeof last);
    __m128i const at =
        _mm_cmpeq_epi16(_mm_set1_epi16(static_cast<short>(n - 1)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    __m128i const v = _mm_blendv_epi8(_mm_maskload_epi32(reinterpret_cast<int const*>(p), pairs),
                                      _mm_set1_epi16(static_cast<short>(last)), at);
    return _mm256_cvtepu16_epi32(v);
}

BRUSHFOLD_TARGET_AVX2 inline void StorePixels(unsigned char* p, int count, __m256i pixels)
{
    int const n = count < 8 ? count : 8;
    __m128i const v = _mm_packus_epi32(_mm256_castsi256_si128(pixels), _mm256_extracti128_si256(pixels, 1));
    __m128i const pairs = _mm_cmpgt_epi32(_mm_set1_epi32(n >> 1), _mm_setr_epi32(0, 1, 2, 3));
    _mm_maskstore_epi32(reinterpret_cast<int*>(p), pairs, v);
    // The last pixel's two bytes brought down to the bottom of the vector.
    int const b = 2 * (n - 1);
    uint16_t const last = static_cast<uint16_t>(
        _mm_cvtsi128_si32(_mm_shuffle_epi8(v, _mm_set1_epi16(static_cast<short>(b | (b + 1) << 8)))));
    std::memcpy(p + 2 * (n - 1), &last, sizeof last);
}

/// The span of SpanDeposit on eight pixels at a time, for its commonest shape: a stamp of grey
/// and alpha (two samples a texel, offsets within int32, at least two columns) and a colour and a layer of
/// grey and alpha. Each lane does the scalar loop's integer operations on one pixel; a pixel that lays
/// nothing is written back as it was.
template <class T>
BRUSHFOLD_TARGET_AVX2 inline __attribute__((always_inline)) void
DepositSpanAvx2(JzInterpolate::fixedpoint::ClampedView<unsigned short> const& view, uint32_t colourGrey,
                uint32_t colourAlpha, T* px, ptrdiff_t rowAhead, int count, uint32_t u, uint32_t v,
                uint32_t du, uint32_t dv)
{
    __m256i const lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    SpanLanes8 walk = SpanLanes8::Start(u, v, du, dv);
    __m256i const xLo = _mm256_set1_epi32(view.clamp.xLo), xHi = _mm256_set1_epi32(view.clamp.xHi);
    __m256i const yLo = _mm256_set1_epi32(view.clamp.yLo), yHi = _mm256_set1_epi32(view.clamp.yHi);
    __m256i const x0 = _mm256_set1_epi32(view.x0), y0 = _mm256_set1_epi32(view.y0);
    __m256i const y1 = _mm256_set1_epi32(view.y1);
    __m256i const rowStep = _mm256_set1_epi32(static_cast<int32_t>(view.rowStep));
    __m256i const one = _mm256_set1_epi32(1);
    __m256i const allLanes = _mm256_set1_epi32(-1);
    __m256i const lastColumn = _mm256_set1_epi32(view.x1 - 1);
    __m256i const low16 = _mm256_set1_epi32(0xFFFF), unit = _mm256_set1_epi32(0x10000);
    __m256i const sampleMask = _mm256_set1_epi32(sizeof(T) == 1 ? 0xFF : 0xFFFF);
    __m256i const greyV = _mm256_set1_epi32(static_cast<int32_t>(colourGrey));
    __m256i const alphaV = _mm256_set1_epi32(static_cast<int32_t>(colourAlpha));
    __m256i const zero = _mm256_setzero_si256();
    // The layer is far larger than the cache and strokes fall anywhere on it: the span's pixels
    // are asked for before the stamp is read, and so are those a row below, where the
    // rasteriser's next span of the stroke most likely lies (a hint, never a fault).
    _mm_prefetch(reinterpret_cast<char const*>(px), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<char const*>(reinterpret_cast<uintptr_t>(px) + rowAhead * sizeof(T)),
                 _MM_HINT_T0);

    for (int i = 0; i < count; i += 8, px += 16, walk.Advance())
    {
        int const rest = count - i;
        __m256i const X = _mm256_min_epi32(_mm256_max_epi32(walk.u, xLo), xHi);
        __m256i const Y = _mm256_min_epi32(_mm256_max_epi32(walk.v, yLo), yHi);
        __m256i const ix = _mm256_srai_epi32(X, 16), iy = _mm256_srai_epi32(Y, 16);
        __m256i const fx = _mm256_and_si256(X, low16), fy = _mm256_and_si256(Y, low16);
        // One 64-bit read takes a texel and its right-hand neighbour, each as grey (low half) and
        // alpha (high half). At the last column, whose neighbour is the texel itself, the read
        // starts a texel earlier, so nothing past the row is read, and both halves take its upper
        // texel. The row below is the next one but at the last row, which is its own.
        __m256i const edge = _mm256_cmpgt_epi32(_mm256_add_epi32(ix, one), lastColumn);
        __m256i const below = _mm256_cmpgt_epi32(y1, _mm256_add_epi32(iy, one));
        __m256i const top =
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(iy, y0), rowStep),
                                              _mm256_slli_epi32(_mm256_sub_epi32(ix, x0), 1)),
                             _mm256_add_epi32(edge, edge));
        // Lanes past the span's end read texels as well: their positions are clamped into the
        // stamp like the others'.
        unsigned short const* upper[8];
        TexelAddresses8(view.origin, top, 8, upper);
        __m256i A, B, C, D;
        TexelPairs(upper, 0, edge, A, B);
        if (_mm256_testc_si256(below, allLanes))
        {
            TexelPairs(upper, view.rowStep, edge, C, D);
        }
        else
        {
            unsigned short const* lower[8];
            TexelAddresses8(view.origin, _mm256_add_epi32(top, _mm256_and_si256(below, rowStep)), 8, lower);
            TexelPairs(lower, 0, edge, C, D);
        }

        // (65536 - fx)(65536 - fy) reaches 2^32 only at fx = fy = 0, where the 32-bit product
        // wraps to 0 and the weight is the 65536 that both factors then are.
        __m256i const rx = _mm256_sub_epi32(unit, fx), ry = _mm256_sub_epi32(unit, fy);
        __m256i const wa = _mm256_or_si256(_mm256_srli_epi32(_mm256_mullo_epi32(rx, ry), 16),
                                           _mm256_and_si256(_mm256_and_si256(rx, ry), unit));
        __m256i const wb = _mm256_srli_epi32(_mm256_mullo_epi32(fx, ry), 16);
        __m256i const wc = _mm256_srli_epi32(_mm256_mullo_epi32(rx, fy), 16);
        __m256i const wd = _mm256_srli_epi32(_mm256_mullo_epi32(fx, fy), 16);
        __m256i const g = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(wa, _mm256_and_si256(A, low16)),
                                              _mm256_mullo_epi32(wb, _mm256_and_si256(B, low16))),
                             _mm256_add_epi32(_mm256_mullo_epi32(wc, _mm256_and_si256(C, low16)),
                                              _mm256_mullo_epi32(wd, _mm256_and_si256(D, low16)))),
            16);
        __m256i const a = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(wa, _mm256_srli_epi32(A, 16)),
                                              _mm256_mullo_epi32(wb, _mm256_srli_epi32(B, 16))),
                             _mm256_add_epi32(_mm256_mullo_epi32(wc, _mm256_srli_epi32(C, 16)),
                                              _mm256_mullo_epi32(wd, _mm256_srli_epi32(D, 16)))),
            16);
        __m256i const live =
            _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi32(a, zero), _mm256_cmpeq_epi32(g, zero)),
                                _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), lane));
        if (_mm256_testz_si256(live, live))
            continue;

        // (colour x g x a) >> 30 in 64-bit lanes: the even lanes in place, the odd ones moved down.
        __m256i const ga = _mm256_mullo_epi32(g, a);
        __m256i const even = _mm256_srli_epi64(_mm256_mul_epu32(ga, greyV), 30);
        __m256i const odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(ga, 32), greyV), 30);
        __m256i const dGrey =
            _mm256_and_si256(_mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA), sampleMask);
        __m256i const dAlpha =
            _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(alphaV, a), 15), sampleMask);

        __m256i const P = LoadPixels(px, rest);
        int const shift = 8 * static_cast<int>(sizeof(T));
        __m256i const pGrey = _mm256_and_si256(P, sampleMask);
        __m256i const pAlpha = _mm256_srli_epi32(P, shift);
        __m256i qGrey = _mm256_mullo_epi32(dAlpha, pGrey), qAlpha = _mm256_mullo_epi32(dAlpha, pAlpha);
        if (sizeof(T) == 1)
        {
            // x / 255 for x <= 255 x 255, as (x x 32897) >> 23.
            __m256i const m = _mm256_set1_epi32(32897);
            qGrey = _mm256_srli_epi32(_mm256_mullo_epi32(qGrey, m), 23);
            qAlpha = _mm256_srli_epi32(_mm256_mullo_epi32(qAlpha, m), 23);
        }
        else
        {
            qGrey = _mm256_srli_epi32(qGrey, 15);
            qAlpha = _mm256_srli_epi32(qAlpha, 15);
        }
        __m256i const rGrey =
            _mm256_min_epu32(_mm256_sub_epi32(_mm256_add_epi32(dGrey, pGrey), qGrey), sampleMask);
        __m256i const rAlpha =
            _mm256_min_epu32(_mm256_sub_epi32(_mm256_add_epi32(dAlpha, pAlpha), qAlpha), sampleMask);
        __m256i const R =
            _mm256_blendv_epi8(P, _mm256_or_si256(rGrey, _mm256_slli_epi32(rAlpha, shift)), live);
        StorePixels(px, rest, R);
    }
}

/// A span's pixels inside the target: the first of them, how many, and its texture position.
struct TargetSpan
{
    int from, count;
    uint32_t u, v;
};

/// False when none of the span's pixels is inside the target.
inline bool ClipToTarget(RasterSpan const& s, IntRect const& tb, TargetSpan& out)
{
    int const from = std::max(s.x0, tb.x0);
    int const to = std::min(s.x1, tb.x1);
    if (s.y < tb.y0 || s.y >= tb.y1 || from >= to)
        return false;
    uint32_t const skipped = static_cast<uint32_t>(from - s.x0);
    out.from = from;
    out.count = to - from;
    out.u = static_cast<uint32_t>(s.u) + static_cast<uint32_t>(s.du) * skipped;
    out.v = static_cast<uint32_t>(s.v) + static_cast<uint32_t>(s.dv) * skipped;
    return true;
}

/// The spans through DepositSpanAvx2, its constants formed once for all of them: the spans are
/// mostly a few pixels long, and forming them for each was a good part of a span's cost.
template <class T>
BRUSHFOLD_TARGET_AVX2 __attribute__((noinline)) void
DepositSpansAvx2(JzInterpolate::fixedpoint::ClampedView<unsigned short> const& view, uint32_t colourGrey,
                 uint32_t colourAlpha, Image<T>& target, RasterSpan const* spans, int count)
{
    IntRect const tb = target.bounds();
    for (RasterSpan const* s = spans; s != spans + count; ++s)
    {
        TargetSpan t;
        if (ClipToTarget(*s, tb, t))
            DepositSpanAvx2<T>(view, colourGrey, colourAlpha, target.PixelAddress(t.from, s->y),
                               target.rowStep, t.count, t.u, t.v, static_cast<uint32_t>(s->du),
                               static_cast<uint32_t>(s->dv));
    }
}

} // namespace

template <class T> void PencilSketchOperation<T>::FormStampView(Image<unsigned short> const& texture)
{
    stampView.emplace(texture);
    JzInterpolate::fixedpoint::ClampedView<unsigned short> const& s = *stampView;
    stampChannels = texture.channels();
    stampPairs = stampChannels == 2 && s.pixelStep == 2 && s.x1 - s.x0 >= 2 && s.rowStep > 0 &&
                 s.rowStep * (static_cast<int64_t>(s.y1 - s.y0) + 1) <= INT32_MAX;
}

template <class T> void PencilSketchOperation<T>::DepositEachPixel(RasterSpan const* spans, int count) const
{
    Pixel<T> const& c = this->color;
    PixelOrganization const& stampLayout = this->texel.organization;
    int const alphaIndex = c.AlphaIndex();
    int const n = std::min(c.organization.totalChannels, target->organization.totalChannels);
    int const sampled = JzInterpolate::fixedpoint::SampledChannels(stampChannels);
    int const grey = stampLayout.ColorStart();
    int const alpha = stampLayout.AlphaIndex();
    // A texel layout whose grey or alpha the texture does not have would read nothing sampled.
    if (grey >= sampled || alpha >= sampled)
        return;
    SpanDeposit<T> deposit{*stampView, grey, alpha, alphaIndex, n, {}, c[alphaIndex]};
    for (int j = 0; j < Pixel<T>::kMaxSamples; ++j)
        deposit.colour[j] = c[j];
    bool const pencilLayer = n == 2 && alphaIndex == 1;
    IntRect const tb = target->bounds();
    for (RasterSpan const* s = spans; s != spans + count; ++s)
    {
        TargetSpan t;
        if (!ClipToTarget(*s, tb, t))
            continue;
        T* const px = target->PixelAddress(t.from, s->y);
        uint32_t const du = static_cast<uint32_t>(s->du), dv = static_cast<uint32_t>(s->dv);
        if (pencilLayer)
            deposit.template Run<2>(px, target->pixelStep, t.count, t.u, t.v, du, dv);
        else
            deposit.template Run<0>(px, target->pixelStep, t.count, t.u, t.v, du, dv);
    }
}

template <class T>
void PencilSketchOperation<T>::ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1,
                                         int y)
{
    RasterSpan const span{uv.x.v, uv.y.v, step.x.v, step.y.v, x0, x1, y};
    PencilSketchOperation::ApplySpans(&span, 1);
}

template <class T> void PencilSketchOperation<T>::ApplySpans(RasterSpan const* spans, int count)
{
    // Nothing the spans share can change within one call, so it is all read once here.
    Image<unsigned short> const* const texture = this->texture.get();
    if (!texture || count <= 0)
        return;
    IntRect const& stampRect = texture->bounds();
    if (stampRect.IsEmpty())
        return;
    // The view is made of these fields alone, so one that matches them all is the view the
    // texture would give now.
    if (!stampView || stampView->origin != texture->data() || stampView->pixelStep != texture->pixelStep ||
        stampView->rowStep != texture->rowStep ||
        IntRect(stampView->x0, stampView->y0, stampView->x1, stampView->y1) != stampRect ||
        stampChannels != texture->channels())
        FormStampView(*texture);

    // The pencil layer and its stamps, eight pixels at a time where the processor can.
    Pixel<T> const& c = this->color;
    PixelOrganization const& stampLayout = this->texel.organization;
    if (stampPairs && target->pixelStep == 2 &&
        std::min(c.organization.totalChannels, target->organization.totalChannels) == 2 &&
        c.AlphaIndex() == 1 && stampLayout.ColorStart() == 0 && stampLayout.AlphaIndex() == 1 &&
        ActiveSimdLevel() >= SimdLevel::Avx2)
    {
        DepositSpansAvx2<T>(*stampView, c[0], c[1], *target, spans, count);
        return;
    }
    DepositEachPixel(spans, count);
}

template <class T>
void CreatePencilSketchOperations(Image<T>& target,
                                  std::vector<std::shared_ptr<ColorOperation<T>>>& operations, int count,
                                  int seed,
                                  std::vector<std::shared_ptr<Image<unsigned char>>> const& textures,
                                  float size, double opacity)
{
    // A size that is not a number or is negative gives empty stamps; one too large is refused
    // before anything is allocated.
    float const side = std::ceil(size);
    if (side > static_cast<float>(1 << 14))
        throw std::bad_alloc();
    int const k = side >= 0.0f ? static_cast<int>(side) : 0;

    while (!operations.empty())
        operations.pop_back();
    if (count <= 0)
        return;
    if (textures.empty())
        throw std::invalid_argument("CreatePencilSketchOperations: no brush texture");
    for (auto const& texture : textures)
        if (!texture)
            throw std::invalid_argument("CreatePencilSketchOperations: null brush texture");

    // Every tile of a render asks for the same stamps; at a thin picture's large brush making them
    // cost more than drawing the tile, so they come from the shared shelf.
    RandomGenerator random(seed);
    size_t const n = textures.size();
    std::vector<BrushTextureRecipe> recipes;
    for (int i = 0; i < count; ++i)
    {
        double const v = random.NextDouble(0.7, 1.0);
        recipes.push_back(
            BrushTextureRecipe{textures[static_cast<size_t>(i) % n], k, 0, 0, opacity * v, 0.0});
    }
    for (auto const& stamp : SharedConvertedBrushTextures(recipes, PencilSketchStampLayout()))
    {
        auto operation = std::make_shared<PencilSketchOperation<T>>(target);
        operation->texture = stamp;
        operation->texel = Pixel<unsigned short>(stamp->organization);
        operations.push_back(std::move(operation));
    }
}

template class PencilSketchOperation<unsigned char>;
template class PencilSketchOperation<unsigned short>;
template void CreatePencilSketchOperations<unsigned char>(
    Image<unsigned char>&, std::vector<std::shared_ptr<ColorOperation<unsigned char>>>&, int, int,
    std::vector<std::shared_ptr<Image<unsigned char>>> const&, float, double);
template void CreatePencilSketchOperations<unsigned short>(
    Image<unsigned short>&, std::vector<std::shared_ptr<ColorOperation<unsigned short>>>&, int, int,
    std::vector<std::shared_ptr<Image<unsigned char>>> const&, float, double);
