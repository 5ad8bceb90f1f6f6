/*
 * Lays a stroke colour on the target by sampling a two-channel texture bilinearly, scaling the
 * colour by the sample and blending the result over the pixel in integer arithmetic. ApplySpan
 * goes through ApplySpans, which picks one of three loops: Deposit pixel by pixel for uncommon
 * layouts, DepositSpanFixed for a four-sample colour with alpha last, or the AVX2 loop when target
 * and texture are also tightly packed. The loops must agree sample for sample, so a change to the
 * arithmetic in one belongs in the others too. They share the work pixels texel and deposit, which
 * end up describing the last covered pixel.
 */
#include "media/pencils/PencilOperation.h"

#include "imaging/core/SimdLevel.h"
#include "strokes/raster/SpanLanes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{

template <class T> struct PencilOver;

template <> struct PencilOver<unsigned char>
{
    static unsigned char Mix(uint32_t s, uint32_t d, uint32_t sa)
    {
        // The product is divided before it is subtracted, rounding down: s = 100, d = 200, sa =
        // 128 gives 25600 / 255 = 100, so the result is 200. With s <= sa <= 255 the sum stays
        // within 0 to 255 and the cast drops nothing.
        return static_cast<unsigned char>(s + d - sa * d / 255u);
    }
};

template <> struct PencilOver<unsigned short>
{
    static unsigned short Mix(uint32_t s, uint32_t d, uint32_t sa)
    {
        // Full alpha is 32768 here, so the shift by 15 divides by full: s = 8192, d = 16384, sa =
        // 16384 takes away 8192 and gives 16384. At sa = 32768 the old sample cancels out and s
        // remains.
        return static_cast<unsigned short>(s + d - ((sa * d) >> 15));
    }
};

/// The bilinear sample of a two-channel texture (deposit, coverage) at 16.16 uv, with the
/// neighbours past the last column or row read from the edge (their weight is 0 there).
struct PencilTexel
{
    uint32_t deposit;
    uint32_t coverage;
};

struct PencilTexture
{
    // The steps count unsigned shorts, not bytes or texels, and the bounds are half open: x1 and
    // y1 lie one past the last column and row.
    unsigned short const* origin; // texel (x0, y0)
    ptrdiff_t pixelStep;
    ptrdiff_t rowStep;
    int32_t x0, y0, x1, y1;

    explicit PencilTexture(Image<unsigned short> const& texture)
        : origin(texture.data()), pixelStep(texture.pixelStep), rowStep(texture.rowStep),
          x0(texture.bounds().x0), y0(texture.bounds().y0), x1(texture.bounds().x1), y1(texture.bounds().y1)
    {
    }

    PencilTexel Sample(int32_t u, int32_t v) const
    {
        // The arithmetic shift gives the whole texel and the mask below gives the fraction, so u =
        // 0x00028000 is column 2 with fu = 32768, halfway to column 3.
        int32_t const iu = u >> 16;
        int32_t const iv = v >> 16;
        uint32_t const fu = static_cast<uint32_t>(u) & 0xFFFFu;
        uint32_t const fv = static_cast<uint32_t>(v) & 0xFFFFu;
        // Both fractions are below 65536, so their product fits 32 unsigned bits. The other
        // weights are derived from this one rounded value, which makes the four add up to exactly
        // 65536; at fu = fv = 32768 each is 16384. Rounding four separate products would lose
        // that.
        uint32_t const fuv = (fu * fv) >> 16;
        uint32_t const w00 = 65536u - fu - fv + fuv;
        uint32_t const w01 = fv - fuv; // below
        uint32_t const w10 = fu - fuv; // right
        uint32_t const w11 = fuv;      // below right
        // The bounds need not start at 0, so x0 and y0 are taken off first. The position must
        // already be inside the texture, since nothing is clamped here.
        unsigned short const* t00 =
            origin + static_cast<ptrdiff_t>(iv - y0) * rowStep + static_cast<ptrdiff_t>(iu - x0) * pixelStep;
        ptrdiff_t const right = iu + 1 < x1 ? pixelStep : 0;
        ptrdiff_t const below = iv + 1 < y1 ? rowStep : 0;
        unsigned short const* t10 = t00 + right;
        unsigned short const* t01 = t00 + below;
        unsigned short const* t11 = t01 + right;
        PencilTexel t;
        // With weights adding up to 65536 and 16-bit samples the sum stays below 2^32. Both
        // channels use the same weights and round down, so a deposit no larger than the coverage
        // in the four texels is no larger in the result either.
        t.coverage = (w00 * t00[1] + w01 * t01[1] + w10 * t10[1] + w11 * t11[1]) >> 16;
        t.deposit = (w00 * t00[0] + w01 * t01[0] + w10 * t10[0] + w11 * t11[0]) >> 16;
        return t;
    }
};

} // namespace

template <class T> PencilOperation<T>::PencilOperation(Image<T>& target_) : target(&target_) {}

template <class T> int PencilOperation<T>::SharedSamples() const
{
    // A colour of four samples on a target of three gives 3: the alpha still weighs the blend, but
    // no alpha sample is written.
    return std::min(target->organization.totalChannels, this->color.organization.totalChannels);
}

// Draws one pixel for any channel layout, reading texture and colour through the object on each
// call. Along the way it fills the texel and deposit work pixels, which ApplySpans has to
// reproduce after its faster loops.
template <class T> inline void PencilOperation<T>::Deposit(int32_t u, int32_t v, T* pixel, int samples)
{
    PencilTexel const t = PencilTexture(*this->texture).Sample(u, v);
    // Leaving before the work pixels are touched keeps them at the last covered pixel, and the
    // target pixel stays as it was.
    if (t.coverage == 0)
        return;
    this->texel[0] = static_cast<unsigned short>(t.deposit);
    this->texel[1] = static_cast<unsigned short>(t.coverage);

    Pixel<T> const& color = this->color;
    int const alphaAt = color.organization.AlphaIndex();
    T* s = this->deposit.samples;
    // This runs over the alpha sample as well, scaling it by the deposit; the assignment after the
    // loop replaces that value with the one scaled by coverage, so the order matters.
    for (int k = 0; k < color.organization.totalChannels; ++k)
        s[k] = static_cast<T>((t.deposit * color[k]) >> 15);
    // With 8-bit samples, coverage 16384 and alpha 255 give 4177920 >> 15 = 127. The blend takes
    // this full 32-bit value, while the stored sample is cut to T.
    uint32_t const sa = (t.coverage * color[alphaAt]) >> 15;
    s[alphaAt] = static_cast<T>(sa);
    for (int k = 0; k < samples; ++k)
        pixel[k] = PencilOver<T>::Mix(s[k], pixel[k], sa);
}

template <class T> void PencilOperation<T>::Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy)
{
    Deposit(uv.x.v, uv.y.v, target->PixelAddress(xy), SharedSamples());
}

namespace
{

/// The span of the usual layout: a colour of four samples with alpha last, composited into as
/// many target samples (N = 4, or 3 for a target without alpha). Everything the pixel loop
/// reads is in locals, so nothing is reloaded after each store into the target. Returns the
/// index of the last covered pixel, -1 when none was.
template <class T, int N>
int DepositSpanFixed(PencilTexture const& texture, uint32_t const (&color)[4], uint32_t u, uint32_t v,
                     uint32_t du, uint32_t dv, T* pixel, ptrdiff_t pixelStep, int count)
{
    // Stays -1 if no pixel has coverage, which LastCovered::Take relies on to ignore the span.
    int last = -1;
    // Positions advance as unsigned numbers, so a negative step works by wrapping round: du =
    // -65536 is 0xFFFF0000, and adding it moves one texel left. The increments also run after a
    // continue, so uncovered pixels still move the position.
    for (int i = 0; i < count; ++i, pixel += pixelStep, u += du, v += dv)
    {
        PencilTexel const t = texture.Sample(static_cast<int32_t>(u), static_cast<int32_t>(v));
        if (t.coverage == 0)
            continue;
        uint32_t const sa = (t.coverage * color[3]) >> 15;
        for (int k = 0; k < 3; ++k)
            pixel[k] = PencilOver<T>::Mix(static_cast<T>((t.deposit * color[k]) >> 15), pixel[k], sa);
        // With N = 3 index 3 is not one of the shared samples, so the alpha blend is not even
        // compiled in.
        if constexpr (N == 4)
            pixel[3] = PencilOver<T>::Mix(static_cast<T>(sa), pixel[3], sa);
        last = i;
    }
    return last;
}

#if defined(__x86_64__)

BRUSHFOLD_TARGET_AVX2 inline __m256i Bilinear(__m256i w00, __m256i w01, __m256i w10, __m256i w11, __m256i t00,
                                              __m256i t01, __m256i t10, __m256i t11)
{
    // The low 32 bits of each product suffice because the weights add up to 65536. The sum may
    // have its top bit set, which is why the final shift must be the logical one.
    __m256i sum = _mm256_mullo_epi32(w00, t00);
    sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(w01, t01));
    sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(w10, t10));
    sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(w11, t11));
    return _mm256_srli_epi32(sum, 16);
}

/// s + d - the over term, cut to the sample's width like the scalar store.
template <bool Byte> BRUSHFOLD_TARGET_AVX2 inline __m256i Mix(__m256i sa, __m256i s, __m256i d)
{
    __m256i const product = _mm256_mullo_epi32(sa, d);
    // AVX2 has no integer division, so the byte case multiplies by 0x8081 = 32897 and shifts by
    // 23. As 255 x 32897 is 2^23 + 127, that is a division by 255 with a tiny excess: 25600 x
    // 32897 >> 23 = 100, as the scalar code gets.
    __m256i over;
    if constexpr (Byte)
        over = _mm256_srli_epi32(_mm256_mullo_epi32(product, _mm256_set1_epi32(0x8081)), 23);
    else
        over = _mm256_srli_epi32(product, 15);
    return _mm256_and_si256(_mm256_sub_epi32(_mm256_add_epi32(s, d), over),
                            _mm256_set1_epi32(Byte ? 0xFF : 0xFFFF));
}

BRUSHFOLD_TARGET_AVX2 inline __m256i Source(__m256i deposit, __m256i c, __m256i sampleMask)
{
    return _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(deposit, c), 15), sampleMask);
}

/// Eight pixels at a time, each lane doing the 32-bit arithmetic of DepositSpanFixed<T, 4>, so
/// every sample comes out the same; the span's last pixels go through masked reads and writes.
/// Needs the texture's offsets to fit 32 bits and contiguous target pixels of four samples.
/// Returns the index of the last covered pixel, -1 when none was.
template <class T>
BRUSHFOLD_TARGET_AVX2 inline __attribute__((always_inline)) int
DepositSpanAvx2(PencilTexture const& texture, uint32_t const (&color)[4], uint32_t u, uint32_t v, uint32_t du,
                uint32_t dv, T* pixel, int count)
{
    // Lane numbers, compared with the number of pixels left to build the mask of a short final
    // block.
    __m256i const lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    SpanLanes8 walk = SpanLanes8::Start(u, v, du, dv);
    __m256i const low16 = _mm256_set1_epi32(0xFFFF);
    __m256i const one = _mm256_set1_epi32(1);
    __m256i const full = _mm256_set1_epi32(65536);
    __m256i const every = _mm256_set1_epi32(-1);
    __m256i const zero = _mm256_setzero_si256();
    __m256i const tx0 = _mm256_set1_epi32(texture.x0), ty0 = _mm256_set1_epi32(texture.y0);
    __m256i const tx1 = _mm256_set1_epi32(texture.x1), ty1 = _mm256_set1_epi32(texture.y1);
    // ApplySpans has checked that the texture's offsets fit, so narrowing the steps to 32 bits
    // loses nothing.
    __m256i const pixelStep = _mm256_set1_epi32(static_cast<int32_t>(texture.pixelStep));
    __m256i const rowStep = _mm256_set1_epi32(static_cast<int32_t>(texture.rowStep));
    __m256i const c0 = _mm256_set1_epi32(static_cast<int32_t>(color[0]));
    __m256i const c1 = _mm256_set1_epi32(static_cast<int32_t>(color[1]));
    __m256i const c2 = _mm256_set1_epi32(static_cast<int32_t>(color[2]));
    __m256i const ca = _mm256_set1_epi32(static_cast<int32_t>(color[3]));
    // One 32-bit read takes both channels of a texel: deposit in the low half and coverage in the
    // high half. The gathers below use scale 2 because their offsets count unsigned shorts.
    int const* base = reinterpret_cast<int const*>(texture.origin);
    constexpr bool kByte = sizeof(T) == 1;
    __m256i const sampleMask = _mm256_set1_epi32(kByte ? 0xFF : 0xFFFF);

    int last = -1;
    for (int i = 0; i < count; i += 8, pixel += 32, walk.Advance())
    {
        // Lanes past the span's end read and write nothing.
        int const left = count - i;
        bool const partial = left < 8;
        // With three pixels left, lanes 0, 1 and 2 are all ones and the rest zero.
        __m256i const active = partial ? _mm256_cmpgt_epi32(_mm256_set1_epi32(left), lane) : every;
        __m256i const iu = _mm256_srai_epi32(walk.u, 16);
        __m256i const iv = _mm256_srai_epi32(walk.v, 16);
        __m256i const fu = _mm256_and_si256(walk.u, low16);
        __m256i const fv = _mm256_and_si256(walk.v, low16);
        __m256i const fuv = _mm256_srli_epi32(_mm256_mullo_epi32(fu, fv), 16);
        __m256i const w00 = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(full, fu), fv), fuv);
        __m256i const w01 = _mm256_sub_epi32(fv, fuv);
        __m256i const w10 = _mm256_sub_epi32(fu, fuv);
        __m256i const w11 = fuv;
        // With bounds starting at 0, rowStep 200 and pixelStep 2, the texel at column 5, row 3 has
        // offset 3 x 200 + 5 x 2 = 610.
        __m256i const o00 = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(iv, ty0), rowStep),
                                             _mm256_mullo_epi32(_mm256_sub_epi32(iu, tx0), pixelStep));
        // The comparison gives all ones or zero, so the AND yields either the step or 0, matching
        // the conditional steps in PencilTexture::Sample.
        __m256i const right = _mm256_and_si256(_mm256_cmpgt_epi32(tx1, _mm256_add_epi32(iu, one)), pixelStep);
        __m256i const below = _mm256_and_si256(_mm256_cmpgt_epi32(ty1, _mm256_add_epi32(iv, one)), rowStep);
        __m256i const o01 = _mm256_add_epi32(o00, below);
        // Inactive lanes are not read and yield zero. That matters because their positions lie
        // past the span's end and may be outside the texture.
        __m256i const g00 = _mm256_mask_i32gather_epi32(zero, base, o00, active, 2);
        __m256i const g10 = _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(o00, right), active, 2);
        __m256i const g01 = _mm256_mask_i32gather_epi32(zero, base, o01, active, 2);
        __m256i const g11 = _mm256_mask_i32gather_epi32(zero, base, _mm256_add_epi32(o01, right), active, 2);
        __m256i const coverage =
            Bilinear(w00, w01, w10, w11, _mm256_srli_epi32(g00, 16), _mm256_srli_epi32(g01, 16),
                     _mm256_srli_epi32(g10, 16), _mm256_srli_epi32(g11, 16));
        __m256i const covered = _mm256_andnot_si256(_mm256_cmpeq_epi32(coverage, zero), active);
        // One bit per lane, lane 0 lowest. A block without coverage is left here, before the
        // deposit is computed or the target is read.
        int const coveredBits = _mm256_movemask_ps(_mm256_castsi256_ps(covered));
        if (coveredBits == 0)
            continue;
        __m256i const deposit =
            Bilinear(w00, w01, w10, w11, _mm256_and_si256(g00, low16), _mm256_and_si256(g01, low16),
                     _mm256_and_si256(g10, low16), _mm256_and_si256(g11, low16));
        __m256i const sa = _mm256_srli_epi32(_mm256_mullo_epi32(coverage, ca), 15);
        if constexpr (kByte)
        {
            // The division by 255 below is exact for sa x d up to 66298; a texture above full
            // coverage can push sa past 256, and those pixels take the scalar path.
            __m256i const high = _mm256_and_si256(_mm256_cmpgt_epi32(sa, _mm256_set1_epi32(256)), covered);
            if (_mm256_movemask_ps(_mm256_castsi256_ps(high)) != 0)
            {
                // The block is redone from its own first position; the multiplication wraps
                // exactly as repeated addition would. The index returned is relative to the block,
                // hence i + l below.
                int const l = DepositSpanFixed<T, 4>(texture, color, u + du * static_cast<uint32_t>(i),
                                                     v + dv * static_cast<uint32_t>(i), du, dv, pixel, 4,
                                                     partial ? left : 8);
                if (l >= 0)
                    last = i + l;
                continue;
            }
        }
        __m256i const s0 = Source(deposit, c0, sampleMask), s1 = Source(deposit, c1, sampleMask),
                      s2 = Source(deposit, c2, sampleMask);
        // The stored alpha is cut to the sample's width, but Mix still receives the uncut sa, as
        // in the scalar loop.
        __m256i const s3 = _mm256_and_si256(sa, sampleMask);
        if constexpr (kByte)
        {
            int* at = reinterpret_cast<int*>(pixel);
            // A whole 8-bit pixel fills one 32-bit lane, so the active mask works on pixels
            // directly. A short block needs the masked load to keep from reading past the span.
            __m256i const p = partial ? _mm256_maskload_epi32(at, active)
                                      : _mm256_loadu_si256(reinterpret_cast<__m256i const*>(at));
            __m256i const byte = _mm256_set1_epi32(0xFF);
            // Each byte is moved to the bottom of its lane, mixed with 32-bit room and moved back
            // to its place. The top byte needs no mask, since the logical shift already clears the
            // bits above it.
            __m256i r = Mix<kByte>(sa, s0, _mm256_and_si256(p, byte));
            r = _mm256_or_si256(
                r, _mm256_slli_epi32(Mix<kByte>(sa, s1, _mm256_and_si256(_mm256_srli_epi32(p, 8), byte)), 8));
            r = _mm256_or_si256(
                r,
                _mm256_slli_epi32(Mix<kByte>(sa, s2, _mm256_and_si256(_mm256_srli_epi32(p, 16), byte)), 16));
            r = _mm256_or_si256(r, _mm256_slli_epi32(Mix<kByte>(sa, s3, _mm256_srli_epi32(p, 24)), 24));
            // Uncovered lanes get their old bytes back, so storing the whole block leaves those
            // pixels unchanged.
            __m256i const out = _mm256_blendv_epi8(p, r, covered);
            if (partial)
                _mm256_maskstore_epi32(at, active, out);
            else
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), out);
        }
        else
        {
            // Two samples per lane: gather each pixel's (red, green) and (blue, alpha) pairs into
            // lanes in pixel order, and back.
            __m256i const gather = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
            // The inverse of the order above: it interleaves the halves again as lanes 0, 4, 1, 5
            // and so on. The two tables must change together.
            __m256i const scatter = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
            int* at = reinterpret_cast<int*>(pixel);
            __m256i const pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
            // A 16-bit pixel takes two lanes, so each pixel number appears twice. With six pixels
            // left, the first vector is fully active and the second, compared with 6 - 4 = 2,
            // keeps pixels 4 and 5; with three left the second is wholly inactive.
            __m256i const activeA = partial ? _mm256_cmpgt_epi32(_mm256_set1_epi32(left), pairs) : every;
            __m256i const activeB = partial ? _mm256_cmpgt_epi32(_mm256_set1_epi32(left - 4), pairs) : every;
            __m256i const loadA = partial ? _mm256_maskload_epi32(at, activeA)
                                          : _mm256_loadu_si256(reinterpret_cast<__m256i const*>(at));
            __m256i const loadB = partial ? _mm256_maskload_epi32(at + 8, activeB)
                                          : _mm256_loadu_si256(reinterpret_cast<__m256i const*>(at + 8));
            __m256i const a = _mm256_permutevar8x32_epi32(loadA, gather);
            __m256i const b = _mm256_permutevar8x32_epi32(loadB, gather);
            // Selector 0x20 joins the low halves of a and b, and 0x31 the high halves. Afterwards
            // lane k of both rg and ba belongs to pixel k, in line with sa and covered.
            __m256i const rg = _mm256_permute2x128_si256(a, b, 0x20);
            __m256i const ba = _mm256_permute2x128_si256(a, b, 0x31);
            __m256i const rg2 =
                _mm256_or_si256(Mix<kByte>(sa, s0, _mm256_and_si256(rg, low16)),
                                _mm256_slli_epi32(Mix<kByte>(sa, s1, _mm256_srli_epi32(rg, 16)), 16));
            __m256i const ba2 =
                _mm256_or_si256(Mix<kByte>(sa, s2, _mm256_and_si256(ba, low16)),
                                _mm256_slli_epi32(Mix<kByte>(sa, s3, _mm256_srli_epi32(ba, 16)), 16));
            __m256i const rgOut = _mm256_blendv_epi8(rg, rg2, covered);
            __m256i const baOut = _mm256_blendv_epi8(ba, ba2, covered);
            __m256i const outA =
                _mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(rgOut, baOut, 0x20), scatter);
            __m256i const outB =
                _mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(rgOut, baOut, 0x31), scatter);
            if (partial)
            {
                _mm256_maskstore_epi32(at, activeA, outA);
                _mm256_maskstore_epi32(at + 8, activeB, outB);
            }
            else
            {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), outA);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 8), outB);
            }
        }
        // The highest set bit is the last covered lane: bits 00100110 have 26 leading zeros, so 31
        // - 26 = 5 and the pixel is i + 5. Zero, for which the builtin is undefined, has already
        // been skipped.
        last = i + 31 - __builtin_clz(static_cast<unsigned>(coveredBits));
    }
    return last;
}

#endif

constexpr int kPrefetchRows = 4;

/// The span's first pixel. A stroke's rows come top to bottom and its target rows are rarely in
/// cache: the row a few scanlines ahead is asked for while this one is drawn.
template <class T> inline T* SpanStart(Image<T>& target, RasterSpan const& s)
{
    T* const pixel = target.PixelAddress(s.x0, s.y);
    // Near the bottom there is no such row to ask for: with y1 = 100, row 95 still prefetches row
    // 99 and row 96 nothing.
    if (s.y + kPrefetchRows < target.bounds().y1)
    {
        // The steps count samples, so sizeof(T) turns them into bytes.
        uintptr_t const from =
            reinterpret_cast<uintptr_t>(pixel) +
            static_cast<uintptr_t>(kPrefetchRows) * static_cast<uintptr_t>(target.rowStep) * sizeof(T);
        uintptr_t const to =
            from + static_cast<uintptr_t>(s.x1 - s.x0) * static_cast<uintptr_t>(target.pixelStep) * sizeof(T);
        for (uintptr_t a = from & ~uintptr_t{63}; a < to; a += 64)
            __builtin_prefetch(reinterpret_cast<void const*>(a), 1);
    }
    return pixel;
}

/// The last covered pixel of a run of spans: pixel `at` of span `span` (none while span is null).
struct LastCovered
{
    RasterSpan const* span = nullptr;
    int at = -1;

    void Take(RasterSpan const* s, int last)
    {
        // A span without coverage reports -1 and leaves the earlier record standing. The comma
        // keeps both assignments under the condition.
        if (last >= 0)
            span = s, at = last;
    }
};

#if defined(__x86_64__)

/// The non-empty spans from s to end through DepositSpanAvx2, its constants formed once for all
/// of them: the spans are mostly a few pixels long.
template <class T>
BRUSHFOLD_TARGET_AVX2 __attribute__((noinline)) LastCovered
DepositSpansAvx2(PencilTexture const& texture, uint32_t const (&color)[4], Image<T>& target,
                 RasterSpan const* s, RasterSpan const* end)
{
    LastCovered last;
    for (; s != end; ++s)
        if (s->x0 < s->x1)
            last.Take(s,
                      DepositSpanAvx2<T>(texture, color, static_cast<uint32_t>(s->u),
                                         static_cast<uint32_t>(s->v), static_cast<uint32_t>(s->du),
                                         static_cast<uint32_t>(s->dv), SpanStart(target, *s), s->x1 - s->x0));
    return last;
}

#endif

} // namespace

template <class T>
void PencilOperation<T>::ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y)
{
    RasterSpan const span{uv.x.v, uv.y.v, step.x.v, step.y.v, x0, x1, y};
    PencilOperation::ApplySpans(&span, 1);
}

template <class T> void PencilOperation<T>::ApplySpans(RasterSpan const* spans, int count)
{
    // Nothing the spans share can change within one call, so the colour, the texture, the layouts
    // and the vector unit are read once for all of them.
    RasterSpan const* s = spans;
    RasterSpan const* const end = spans + count;
    // Leading empty spans are dropped first, so a call with nothing to draw returns before the
    // colour or texture is read.
    while (s != end && s->x1 <= s->x0)
        ++s;
    if (s == end)
        return;
    int const samples = SharedSamples();
    PixelOrganization const& org = this->color.organization;
    // The faster loops have the alpha at index 3 and three colour samples built in. Any other
    // layout, such as grey with alpha, goes through Deposit.
    if (!(org.totalChannels == 4 && org.AlphaIndex() == 3 && (samples == 4 || samples == 3)))
    {
        for (; s != end; ++s)
        {
            if (s->x1 <= s->x0)
                continue;
            T* pixel = SpanStart(*target, *s);
            uint32_t u = static_cast<uint32_t>(s->u), v = static_cast<uint32_t>(s->v);
            for (int x = s->x0; x < s->x1; ++x, pixel += target->pixelStep)
            {
                // Deposit updates the work pixels itself, so this branch can return without the
                // closing step below.
                Deposit(static_cast<int32_t>(u), static_cast<int32_t>(v), pixel, samples);
                u += static_cast<uint32_t>(s->du);
                v += static_cast<uint32_t>(s->dv);
            }
        }
        return;
    }
    // Widened copies, so the products with 16-bit texture values are formed in unsigned 32-bit
    // arithmetic.
    uint32_t const color[4] = {this->color[0], this->color[1], this->color[2], this->color[3]};
    PencilTexture const texture(*this->texture);
    ptrdiff_t const step = target->pixelStep;
    bool wide = false;
#if defined(__x86_64__)
    Image<unsigned short> const& tex = *this->texture;
    // Computed in 64 bits so that the test itself cannot overflow. A row step of 8192 over 4096
    // rows is 33554432, well below the limit.
    bool const narrowOffsets =
        static_cast<int64_t>(tex.rowStep) * tex.height() + tex.pixelStep < (int64_t{1} << 31);
    // The vector loop moves 32 samples per block and reads texels as 32-bit pairs, so it needs
    // target pixels exactly four samples apart and texels exactly two apart.
    wide = samples == 4 && step == 4 && tex.pixelStep == 2 && narrowOffsets &&
           ActiveSimdLevel() >= SimdLevel::Avx2;
#endif
    LastCovered last;
    if (wide)
    {
#if defined(__x86_64__)
        last = DepositSpansAvx2<T>(texture, color, *target, s, end);
#endif
    }
    else
        for (; s != end; ++s)
        {
            if (s->x1 <= s->x0)
                continue;
            uint32_t const u = static_cast<uint32_t>(s->u), v = static_cast<uint32_t>(s->v);
            uint32_t const du = static_cast<uint32_t>(s->du), dv = static_cast<uint32_t>(s->dv);
            T* const pixel = SpanStart(*target, *s);
            int const n = s->x1 - s->x0;
            last.Take(s, samples == 4 ? DepositSpanFixed<T, 4>(texture, color, u, v, du, dv, pixel, step, n)
                                      : DepositSpanFixed<T, 3>(texture, color, u, v, du, dv, pixel, step, n));
        }
    // The work pixels end as the pixel-by-pixel walk leaves them.
    if (last.span)
    {
        uint32_t const at = static_cast<uint32_t>(last.at);
        // The loops return only an index, so that pixel is sampled once more. Start plus step
        // times index equals the running sum, wraparound included: u = 65536, du = 32768 and index
        // 3 give 163840, column 2.5.
        PencilTexel const t = texture.Sample(static_cast<int32_t>(static_cast<uint32_t>(last.span->u) +
                                                                  static_cast<uint32_t>(last.span->du) * at),
                                             static_cast<int32_t>(static_cast<uint32_t>(last.span->v) +
                                                                  static_cast<uint32_t>(last.span->dv) * at));
        this->texel[0] = static_cast<unsigned short>(t.deposit);
        this->texel[1] = static_cast<unsigned short>(t.coverage);
        T* d = this->deposit.samples;
        // The same scaling and rounding as in Deposit; alpha follows separately because it is
        // scaled by coverage.
        for (int k = 0; k < 3; ++k)
            d[k] = static_cast<T>((t.deposit * color[k]) >> 15);
        d[3] = static_cast<T>((t.coverage * color[3]) >> 15);
    }
}

// The member bodies are visible only here, and the header declares these two instantiations
// extern, so another sample type needs a line in both places.
template class PencilOperation<unsigned char>;
template class PencilOperation<unsigned short>;
