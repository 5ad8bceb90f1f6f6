#include "media/toolkit/analysis/EdgeFields.h"

#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"
#include "media/toolkit/analysis/StripRows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <immintrin.h>
#include <stdexcept>
#include <vector>

namespace
{

/// Sample value as a fraction of full scale. The 8-bit table holds exactly v / 255.0f, so the
/// differences are those of the divided samples, bit for bit; 16-bit divides by a power of two,
/// which a multiplication reproduces exactly.
template <class T> struct FractionReader;

template <> struct FractionReader<unsigned char>
{
    float table[256];
    FractionReader()
    {
        for (int v = 0; v < 256; ++v)
            table[v] = static_cast<float>(v) / FullScaleOf<unsigned char, float>();
    }
    float operator()(unsigned char v) const { return table[v]; }
};

template <> struct FractionReader<unsigned short>
{
    float operator()(unsigned short v) const
    {
        return static_cast<float>(v) * (1.0f / FullScaleOf<unsigned short, float>());
    }
};

/// The mirrored position of every column (row) of a walk and of its two neighbours, worked out
/// once per call. Mirroring is separable, so the rectangle's own ReflectInside serves per axis.
struct ReflectedAxis
{
    std::vector<int32_t> centre;
    std::vector<int32_t> before;
    std::vector<int32_t> after;
};

ReflectedAxis ReflectColumns(IntRect const& input, int from, int to)
{
    ReflectedAxis axis;
    size_t const n = static_cast<size_t>(to - from);
    axis.centre.resize(n);
    axis.before.resize(n);
    axis.after.resize(n);
    for (int x = from; x < to; ++x)
    {
        int const c = input.ReflectInside(Vector2<int>(x, input.y0)).x;
        size_t const i = static_cast<size_t>(x - from);
        axis.centre[i] = c;
        axis.before[i] = input.ReflectInside(Vector2<int>(c - 1, input.y0)).x;
        axis.after[i] = input.ReflectInside(Vector2<int>(c + 1, input.y0)).x;
    }
    return axis;
}

ReflectedAxis ReflectRows(IntRect const& input, int from, int to)
{
    ReflectedAxis axis;
    size_t const n = static_cast<size_t>(to - from);
    axis.centre.resize(n);
    axis.before.resize(n);
    axis.after.resize(n);
    for (int y = from; y < to; ++y)
    {
        int const c = input.ReflectInside(Vector2<int>(input.x0, y)).y;
        size_t const i = static_cast<size_t>(y - from);
        axis.centre[i] = c;
        axis.before[i] = input.ReflectInside(Vector2<int>(input.x0, c - 1)).y;
        axis.after[i] = input.ReflectInside(Vector2<int>(input.x0, c + 1)).y;
    }
    return axis;
}

/// Reads one channel of an image at mirrored positions through precomputed offsets.
template <class T> struct ChannelAccess
{
    T const* origin = nullptr;
    IntRect bounds;
    ptrdiff_t pixelStep = 0;
    ptrdiff_t rowStep = 0;

    template <class Img>
    ChannelAccess(Img const& image, int channel)
        : origin(image.data() + channel), bounds(image.bounds()), pixelStep(image.pixelStep),
          rowStep(image.rowStep)
    {
    }
    T const* Row(int y) const { return origin + static_cast<ptrdiff_t>(y - bounds.y0) * rowStep; }
    T At(T const* row, int x) const { return row[static_cast<ptrdiff_t>(x - bounds.x0) * pixelStep]; }
};

/// Alpha of the colour image at (x, y) mirrored into its rectangle, as the factor alpha / S
/// applied in the order s x alpha / S. Without alpha the factor is not used.
template <class T> struct AlphaAccess
{
    bool present = false;
    T const* origin = nullptr;
    IntRect bounds;
    ptrdiff_t pixelStep = 0;
    ptrdiff_t rowStep = 0;

    /// No alpha.
    AlphaAccess() = default;
    explicit AlphaAccess(Image<T> const& image)
        : present(image.organization.hasAlpha), bounds(image.bounds()), pixelStep(image.pixelStep),
          rowStep(image.rowStep)
    {
        if (present)
            origin = image.data() + image.organization.AlphaIndex();
    }
    float Scale(float s, int x, int y) const
    {
        Vector2<int> const p = bounds.ReflectInside(Vector2<int>(x, y));
        T const a = origin[static_cast<ptrdiff_t>(p.y - bounds.y0) * rowStep +
                           static_cast<ptrdiff_t>(p.x - bounds.x0) * pixelStep];
        return s * static_cast<float>(a) / FullScaleOf<T, float>();
    }
};

inline float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

/// The largest of the strips' maxima (never NaN): the same whatever the strips.
float LargestOf(std::vector<float> const& maxima)
{
    float most = 0.0f;
    for (float v : maxima)
        if (v > most)
            most = v;
    return most;
}

/// Eight strengths at a time of a grey row whose columns need no mirroring: the same single
/// precision products, differences, sum and square root as the scalar walk, lane by lane.
/// Writes count values min(s, 1) (s is never negative) and returns the largest s.
BRUSHFOLD_TARGET_AVX2 float GreyStrengthRowWide(unsigned short const* above, unsigned short const* row,
                                                unsigned short const* below, float* out, int count)
{
    __m256 const scale = _mm256_set1_ps(1.0f / FullScaleOf<unsigned short, float>());
    __m256 const one = _mm256_set1_ps(1.0f);
    auto fraction = [&](unsigned short const* p) BRUSHFOLD_TARGET_AVX2
    {
        __m256i const v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p)));
        return _mm256_mul_ps(_mm256_cvtepi32_ps(v), scale);
    };
    __m256 most = _mm256_setzero_ps();
    int x = 0;
    for (; x + 8 <= count; x += 8)
    {
        __m256 const dx = _mm256_sub_ps(fraction(row + x + 1), fraction(row + x - 1));
        __m256 const dy = _mm256_sub_ps(fraction(below + x), fraction(above + x));
        __m256 const s = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)));
        _mm256_storeu_ps(out + x, _mm256_min_ps(s, one));
        most = _mm256_max_ps(most, s);
    }
    float lanes[8];
    _mm256_storeu_ps(lanes, most);
    float maximum = 0.0f;
    for (float v : lanes)
        maximum = std::max(maximum, v);
    for (; x < count; ++x)
    {
        float const dx = static_cast<float>(row[x + 1]) * (1.0f / FullScaleOf<unsigned short, float>()) -
                         static_cast<float>(row[x - 1]) * (1.0f / FullScaleOf<unsigned short, float>());
        float const dy = static_cast<float>(below[x]) * (1.0f / FullScaleOf<unsigned short, float>()) -
                         static_cast<float>(above[x]) * (1.0f / FullScaleOf<unsigned short, float>());
        float const v = std::sqrt(dx * dx + dy * dy);
        out[x] = std::min(v, 1.0f);
        maximum = std::max(maximum, v);
    }
    return maximum;
}

template <class T> void CheckColorImage(Image<T> const& colorImage, IntRect const& area)
{
    if (colorImage.organization.colorChannels < 3)
        throw std::invalid_argument("edge field: the colour image needs red, green and blue");
    if (!area.IsEmpty() && colorImage.bounds().IsEmpty())
        throw std::invalid_argument("edge field: the colour image is empty");
}

void CheckCovers(SingleChannelImage<float> const& map, IntRect const& area)
{
    if (!area.IsEmpty() && !area.EnclosedBy(map.bounds()))
        throw std::invalid_argument("edge field: a direction map does not cover the strength map");
}

/// Normalisation pass shared by the two variants that return a maximum.
void NormaliseStrength(SingleChannelImage<float>& strength, float maximum, float threshold,
                       AbortTester const& abortTester, ProgressUpdateSink& sink, double from, double to,
                       bool onAllCores = false)
{
    IntRect const r = strength.bounds();
    analysisrows::WalkRows(
        onAllCores, r, abortTester, sink,
        [&](int32_t y, int)
        {
            float* s = strength.PixelAddress(r.x0, y);
            for (int x = r.x0; x < r.x1; ++x, s += strength.pixelStep)
            {
                float const v = *s;
                *s = v <= threshold ? 0.0f : std::fmin(v / maximum, 1.0f);
            }
        },
        from, to);
}

/// Tensor entries of one pixel from the three colour channels' differences.
template <class T> struct TensorReader
{
    ChannelAccess<T> red, green, blue;
    FractionReader<T> fraction;

    explicit TensorReader(Image<T> const& image)
        : red(image, image.organization.ColorStart()), green(image, image.organization.ColorStart() + 1),
          blue(image, image.organization.ColorStart() + 2)
    {
    }

    void At(int ym, int y, int yp, int xm, int x, int xp, float& gxx, float& gxy, float& gyy) const
    {
        float dx[3], dy[3];
        ChannelAccess<T> const* channels[3] = {&red, &green, &blue};
        for (int c = 0; c < 3; ++c)
        {
            ChannelAccess<T> const& ch = *channels[c];
            T const* row = ch.Row(y);
            dx[c] = fraction(ch.At(row, xp)) - fraction(ch.At(row, xm));
            dy[c] = fraction(ch.At(ch.Row(yp), x)) - fraction(ch.At(ch.Row(ym), x));
        }
        gxx = dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2];
        gyy = dy[0] * dy[0] + dy[1] * dy[1] + dy[2] * dy[2];
        gxy = dx[0] * dy[0] + dx[1] * dy[1] + dx[2] * dy[2];
    }
};

/// The columns of a walk over area whose neighbours need no mirroring, [from, to): where the
/// wide unit takes eight pixels at a time. Empty when the maps are not contiguous or the unit is
/// the baseline.
struct WideSpan
{
    int from = 0;
    int to = 0;
};

WideSpan PlainColumns(ReflectedAxis const& cols, IntRect const& area, bool contiguous)
{
    WideSpan span{area.x1, area.x1};
    if (!contiguous || ActiveSimdLevel() < SimdLevel::Avx2)
        return span;
    auto plain = [&](int x)
    {
        size_t const ix = static_cast<size_t>(x - area.x0);
        return cols.centre[ix] == x && cols.before[ix] == x - 1 && cols.after[ix] == x + 1;
    };
    int x = area.x0;
    while (x < area.x1 && !plain(x))
        ++x;
    span.from = x;
    while (x < area.x1 && plain(x))
        ++x;
    span.to = x;
    // Whole groups of eight only: the scalar walk takes the rest.
    span.to = span.from + (span.to - span.from) / 8 * 8;
    return span;
}

/// The red, green and blue fractions of the first pixels of a row of 8-bit pixels of four samples,
/// the colour's three in a row from red on, into out, eight pixels at a time: how many pixels it
/// wrote, a multiple of eight. A group's load ends at most three samples into the pixel after it,
/// so only groups followed by a pixel of the count are taken. The fractions are the table's,
/// v / 255 correctly rounded.
BRUSHFOLD_TARGET_AVX2 size_t ByteFractionsWide(unsigned char const* red, size_t count, float* const out[3])
{
    __m256i const low = _mm256_set1_epi32(0xff);
    __m256 const full = _mm256_set1_ps(FullScaleOf<unsigned char, float>());
    size_t i = 0;
    for (; i + 8 < count; i += 8)
    {
        __m256i const pixels = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(red + 4 * i));
        for (int c = 0; c < 3; ++c)
        {
            __m256i const v = _mm256_and_si256(_mm256_srli_epi32(pixels, 8 * c), low);
            _mm256_storeu_ps(out[c] + i, _mm256_div_ps(_mm256_cvtepi32_ps(v), full));
        }
    }
    return i;
}

/// The fractions of the first pixels of count from column x of row y that a vector unit converts
/// (see ByteFractionsWide); the caller converts the rest. Called on the wide path only.
template <class T>
size_t FractionsWide(TensorReader<T> const& tensor, int y, int x, size_t count, float* const out[3])
{
    ChannelAccess<T> const& red = tensor.red;
    if constexpr (sizeof(T) == 1)
        if (red.pixelStep == 4 && tensor.green.origin == red.origin + 1 &&
            tensor.blue.origin == red.origin + 2)
            return ByteFractionsWide(red.Row(y) + static_cast<ptrdiff_t>(x - red.bounds.x0) * 4, count, out);
    (void)red, (void)y, (void)x, (void)count, (void)out;
    return 0;
}

/// The samples of source rows over a wide span as fractions, channel by channel from one column
/// before the span to one after, and the alpha samples (as they are, not divided) over the span
/// when the image has alpha: one strip's walk reads each row as the row below, the centre and the
/// row above, and converts it once. Holds the three rows last asked for; a row is only ever
/// converted from the image, so a walk in any order gets the same values.
template <class T> class FractionRowCache
{
public:
    /// The fractions of source row y, channel c at offset c x (n + 2), alpha from 3 x (n + 2). The
    /// rows other than keep1 and keep2 may be replaced.
    float const* Row(TensorReader<T> const& tensor, AlphaAccess<T> const& alphaAccess, WideSpan const& span,
                     int y, int keep1, int keep2)
    {
        for (Slot const& slot : slots_)
            if (slot.filled && slot.row == y)
                return slot.values.data();
        Slot* free = &slots_[0];
        for (Slot& slot : slots_)
            if (!slot.filled || (slot.row != keep1 && slot.row != keep2))
            {
                free = &slot;
                break;
            }
        Convert(tensor, alphaAccess, span, y, *free);
        return free->values.data();
    }

private:
    struct Slot
    {
        bool filled = false;
        int row = 0;
        std::vector<float> values;
    };
    Slot slots_[3];

    static void Convert(TensorReader<T> const& tensor, AlphaAccess<T> const& alphaAccess,
                        WideSpan const& span, int y, Slot& slot)
    {
        size_t const n = static_cast<size_t>(span.to - span.from);
        size_t const count = n + 2;
        slot.values.resize(3 * count + (alphaAccess.present ? n : 0));
        float* const out[3] = {slot.values.data(), slot.values.data() + count,
                               slot.values.data() + 2 * count};
        ChannelAccess<T> const* channels[3] = {&tensor.red, &tensor.green, &tensor.blue};
        size_t const wide = FractionsWide(tensor, y, span.from - 1, count, out);
        for (int c = 0; c < 3; ++c)
        {
            ChannelAccess<T> const& ch = *channels[c];
            T const* row = ch.Row(y);
            for (size_t i = wide; i < count; ++i)
                out[c][i] = tensor.fraction(ch.At(row, span.from - 1 + static_cast<int>(i)));
        }
        if (alphaAccess.present)
        {
            float* next = slot.values.data() + 3 * count;
            T const* row =
                alphaAccess.origin + static_cast<ptrdiff_t>(y - alphaAccess.bounds.y0) * alphaAccess.rowStep;
            for (int x = span.from; x < span.to; ++x)
                *next++ = static_cast<float>(
                    row[static_cast<ptrdiff_t>(x - alphaAccess.bounds.x0) * alphaAccess.pixelStep]);
        }
        slot.row = y;
        slot.filled = true;
    }
};

/// One row's samples over a wide span as fractions, from the strip's cache: the row itself from one
/// column before the span to one after, the rows above and below over the span, and the alpha
/// samples of the row over the span when the image has alpha.
template <class T> struct FractionRows
{
    float const* centre[3];
    float const* above[3];
    float const* below[3];
    float const* alpha = nullptr;

    FractionRows(FractionRowCache<T>& cache, TensorReader<T> const& tensor, AlphaAccess<T> const& alphaAccess,
                 WideSpan const& span, int ym, int y, int yp)
    {
        size_t const stride = static_cast<size_t>(span.to - span.from) + 2;
        float const* const middle = cache.Row(tensor, alphaAccess, span, y, ym, yp);
        float const* const up = cache.Row(tensor, alphaAccess, span, ym, y, yp);
        float const* const down = cache.Row(tensor, alphaAccess, span, yp, y, ym);
        for (size_t c = 0; c < 3; ++c)
        {
            centre[c] = middle + c * stride + 1;
            above[c] = up + c * stride + 1;
            below[c] = down + c * stride + 1;
        }
        if (alphaAccess.present)
            alpha = middle + 3 * stride;
    }
};

/// What one strip of a tensor walk keeps from row to row: its converted rows and its largest strength.
template <class T> struct TensorStrip
{
    float maximum = 0.0f;
    FractionRowCache<T> rows;
};

/// Eight pixels' tensor entries from the fraction rows at span offset i: the scalar reader's
/// differences, products and sums, lane by lane and in its order.
BRUSHFOLD_TARGET_AVX2 inline void TensorWide(float const* const centre[3], float const* const above[3],
                                             float const* const below[3], size_t i, __m256& gxx, __m256& gxy,
                                             __m256& gyy)
{
    __m256 dx[3], dy[3];
    for (int c = 0; c < 3; ++c)
    {
        dx[c] = _mm256_sub_ps(_mm256_loadu_ps(centre[c] + i + 1), _mm256_loadu_ps(centre[c] + i - 1));
        dy[c] = _mm256_sub_ps(_mm256_loadu_ps(below[c] + i), _mm256_loadu_ps(above[c] + i));
    }
    gxx = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx[0], dx[0]), _mm256_mul_ps(dx[1], dx[1])),
                        _mm256_mul_ps(dx[2], dx[2]));
    gyy = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dy[0], dy[0]), _mm256_mul_ps(dy[1], dy[1])),
                        _mm256_mul_ps(dy[2], dy[2]));
    gxy = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx[0], dy[0]), _mm256_mul_ps(dx[1], dy[1])),
                        _mm256_mul_ps(dx[2], dy[2]));
}

/// StructureTensorEigen on eight lanes, then the strength sqrt(|lambda|) scaled by the alpha
/// samples a (null: no alpha) as (e x a) / full: the same operations in the same order. NaN
/// lanes are left for the caller.
BRUSHFOLD_TARGET_AVX2 inline void EigenWide(__m256 gxx, __m256 gxy, __m256 gyy, float const* a, float full,
                                            __m256& e, __m256& u, __m256& v)
{
    __m256 const sign = _mm256_set1_ps(-0.0f);
    __m256 const trace = _mm256_add_ps(gxx, gyy);
    __m256 const disc = _mm256_sub_ps(
        _mm256_mul_ps(trace, trace),
        _mm256_mul_ps(_mm256_set1_ps(4.0f), _mm256_sub_ps(_mm256_mul_ps(gxx, gyy), _mm256_mul_ps(gxy, gxy))));
    __m256 const lambda = _mm256_div_ps(_mm256_add_ps(trace, _mm256_sqrt_ps(disc)), _mm256_set1_ps(2.0f));
    u = _mm256_xor_ps(gxy, sign);
    v = _mm256_sub_ps(gxx, lambda);
    __m256 const negative = _mm256_cmp_ps(lambda, _mm256_setzero_ps(), _CMP_LT_OQ);
    u = _mm256_blendv_ps(u, _mm256_xor_ps(u, sign), negative);
    v = _mm256_blendv_ps(v, _mm256_xor_ps(v, sign), negative);
    e = _mm256_sqrt_ps(_mm256_andnot_ps(sign, lambda));
    if (a)
        e = _mm256_div_ps(_mm256_mul_ps(e, _mm256_loadu_ps(a)), _mm256_set1_ps(full));
}

/// NaN lanes of x replaced by `otherwise`.
BRUSHFOLD_TARGET_AVX2 inline __m256 UnlessNan(__m256 x, __m256 otherwise)
{
    return _mm256_blendv_ps(x, otherwise, _mm256_cmp_ps(x, x, _CMP_UNORD_Q));
}

/// The strengths, directions and largest strength of ComputeEdgeField over a wide span of a row.
template <class T>
BRUSHFOLD_TARGET_AVX2 float EdgeFieldSpanWide(FractionRows<T> const& f, size_t n, float* s, float* u,
                                              float* v)
{
    __m256 const zero = _mm256_setzero_ps();
    __m256 const one = _mm256_set1_ps(1.0f);
    __m256 most = zero;
    for (size_t i = 0; i < n; i += 8)
    {
        __m256 gxx, gxy, gyy, e, du, dv;
        TensorWide(f.centre, f.above, f.below, i, gxx, gxy, gyy);
        EigenWide(gxx, gxy, gyy, f.alpha ? f.alpha + i : nullptr, FullScaleOf<T, float>(), e, du, dv);
        // Clamp01 of a strength that is never negative, once a NaN is 0.
        e = _mm256_min_ps(UnlessNan(e, zero), one);
        _mm256_storeu_ps(s + i, e);
        _mm256_storeu_ps(u + i, UnlessNan(du, zero));
        _mm256_storeu_ps(v + i, UnlessNan(dv, zero));
        most = _mm256_max_ps(most, e);
    }
    float lanes[8];
    _mm256_storeu_ps(lanes, most);
    float maximum = 0.0f;
    for (float m : lanes)
        if (m > maximum)
            maximum = m;
    return maximum;
}

/// The tensor pass of ComputeSmoothedEdgeField over a wide span: gxy, gxx, gyy.
template <class T>
BRUSHFOLD_TARGET_AVX2 void TensorSpanWide(FractionRows<T> const& f, size_t n, float* s, float* u, float* v)
{
    for (size_t i = 0; i < n; i += 8)
    {
        __m256 gxx, gxy, gyy;
        TensorWide(f.centre, f.above, f.below, i, gxx, gxy, gyy);
        _mm256_storeu_ps(s + i, gxy);
        _mm256_storeu_ps(u + i, gxx);
        _mm256_storeu_ps(v + i, gyy);
    }
}

/// The eigen pass of ComputeSmoothedEdgeField over n contiguous samples (n a multiple of 8), the
/// alpha samples a (null: none) alongside.
BRUSHFOLD_TARGET_AVX2 void SmoothedEigenWide(size_t n, float const* a, float full, float* s, float* u,
                                             float* v)
{
    __m256 const zero = _mm256_setzero_ps();
    __m256 const one = _mm256_set1_ps(1.0f);
    for (size_t i = 0; i < n; i += 8)
    {
        __m256 e, du, dv;
        EigenWide(_mm256_loadu_ps(u + i), _mm256_loadu_ps(s + i), _mm256_loadu_ps(v + i), a ? a + i : nullptr,
                  full, e, du, dv);
        _mm256_storeu_ps(s + i, _mm256_min_ps(UnlessNan(e, zero), one));
        _mm256_storeu_ps(u + i, UnlessNan(du, one));
        _mm256_storeu_ps(v + i, UnlessNan(dv, zero));
    }
}

} // namespace

void StructureTensorEigen(float gxx, float gxy, float gyy, float& lambda, float& u, float& v)
{
    float const trace = gxx + gyy;
    lambda = (trace + std::sqrt(trace * trace - 4.0f * (gxx * gyy - gxy * gxy))) / 2.0f;
    u = -gxy;
    v = gxx - lambda;
    if (lambda < 0.0f)
    {
        u = -u;
        v = -v;
    }
}

template <class T>
float ComputeGrayEdgeField(SingleChannelImage<unsigned short> const& grayMap,
                           SingleChannelImage<float>& strength, Image<T> const& colorImage,
                           AbortTester const& abortTester, ProgressUpdateSink& sink, bool normalise,
                           float threshold, bool onAllCores)
{
    IntRect const area = strength.bounds();
    if (area.IsEmpty())
        return 0.0f;
    IntRect const input = grayMap.bounds();
    if (input.IsEmpty())
        throw std::invalid_argument("edge field: the grey map is empty");
    if (colorImage.organization.hasAlpha && colorImage.bounds().IsEmpty())
        throw std::invalid_argument("edge field: the colour image is empty");

    ReflectedAxis const cols = ReflectColumns(input, area.x0, area.x1);
    ReflectedAxis const rows = ReflectRows(input, area.y0, area.y1);
    ChannelAccess<unsigned short> const grey(grayMap, 0);
    FractionReader<unsigned short> const fraction;
    AlphaAccess<T> const alpha(colorImage);

    // The columns whose neighbours need no mirroring, where the wide unit takes the row.
    int wideFrom = area.x1, wideTo = area.x1;
    if (!alpha.present && grey.pixelStep == 1 && strength.pixelStep == 1 &&
        ActiveSimdLevel() >= SimdLevel::Avx2)
    {
        auto plain = [&](int x)
        {
            size_t const ix = static_cast<size_t>(x - area.x0);
            return cols.centre[ix] == x && cols.before[ix] == x - 1 && cols.after[ix] == x + 1;
        };
        int x = area.x0;
        while (x < area.x1 && !plain(x))
            ++x;
        wideFrom = x;
        while (x < area.x1 && plain(x))
            ++x;
        wideTo = x;
    }
    std::vector<float> maxima;
    analysisrows::WalkRows(
        onAllCores, area, abortTester, sink,
        [&](int32_t y, int strip)
        {
            float maximum = maxima[static_cast<size_t>(strip)];
            size_t const iy = static_cast<size_t>(y - area.y0);
            int const ry = rows.centre[iy];
            unsigned short const* row = grey.Row(ry);
            unsigned short const* above = grey.Row(rows.before[iy]);
            unsigned short const* below = grey.Row(rows.after[iy]);
            float* out = strength.PixelAddress(area.x0, y);
            for (int x = area.x0; x < area.x1; ++x, out += strength.pixelStep)
            {
                if (x == wideFrom && wideTo > wideFrom)
                {
                    ptrdiff_t const at = static_cast<ptrdiff_t>(x - input.x0);
                    int const n = wideTo - wideFrom;
                    maximum =
                        std::max(maximum, GreyStrengthRowWide(above + at, row + at, below + at, out, n));
                    x += n - 1;
                    out += n - 1;
                    continue;
                }
                size_t const ix = static_cast<size_t>(x - area.x0);
                int const rx = cols.centre[ix];
                float const dx =
                    fraction(grey.At(row, cols.after[ix])) - fraction(grey.At(row, cols.before[ix]));
                float const dy = fraction(grey.At(below, rx)) - fraction(grey.At(above, rx));
                float s = std::sqrt(dx * dx + dy * dy);
                if (alpha.present)
                    s = alpha.Scale(s, rx, ry);
                *out = Clamp01(s);
                if (s > maximum)
                    maximum = s;
            }
            maxima[static_cast<size_t>(strip)] = maximum;
        },
        0.0, 0.5, &maxima);
    float const maximum = LargestOf(maxima);

    if (maximum < 1e-7f)
        return 0.0f;
    if (!normalise)
        return maximum;
    NormaliseStrength(strength, maximum, threshold, abortTester, sink, 0.5, 1.0, onAllCores);
    return maximum;
}

template <class T>
float ComputeEdgeField(Image<T> const& colorImage, SingleChannelImage<float>& strength,
                       SingleChannelImage<float>& directionU, SingleChannelImage<float>& directionV,
                       bool normalise, AbortTester const& abortTester, ProgressUpdateSink& sink,
                       bool onAllCores)
{
    IntRect const area = strength.bounds();
    CheckColorImage(colorImage, area);
    CheckCovers(directionU, area);
    CheckCovers(directionV, area);
    if (area.IsEmpty())
        return 0.0f;

    IntRect const input = colorImage.bounds();
    ReflectedAxis const cols = ReflectColumns(input, area.x0, area.x1);
    ReflectedAxis const rows = ReflectRows(input, area.y0, area.y1);
    TensorReader<T> const tensor(colorImage);
    AlphaAccess<T> const alpha(colorImage);

    WideSpan const span = PlainColumns(
        cols, area, strength.pixelStep == 1 && directionU.pixelStep == 1 && directionV.pixelStep == 1);
    std::vector<TensorStrip<T>> strips;
    analysisrows::WalkRows(
        onAllCores, area, abortTester, sink,
        [&](int32_t y, int strip)
        {
            TensorStrip<T>& own = strips[static_cast<size_t>(strip)];
            float maximum = own.maximum;
            size_t const iy = static_cast<size_t>(y - area.y0);
            int const ry = rows.centre[iy];
            for (int x = area.x0; x < area.x1; ++x)
            {
                float* s = strength.PixelAddress(x, y);
                float* u = directionU.PixelAddress(x, y);
                float* v = directionV.PixelAddress(x, y);
                if (x == span.from && span.to > span.from)
                {
                    FractionRows<T> const f(own.rows, tensor, alpha, span, rows.before[iy], ry,
                                            rows.after[iy]);
                    size_t const n = static_cast<size_t>(span.to - span.from);
                    maximum = std::max(maximum, EdgeFieldSpanWide(f, n, s, u, v));
                    x = span.to - 1;
                    continue;
                }
                size_t const ix = static_cast<size_t>(x - area.x0);
                int const rx = cols.centre[ix];
                float gxx, gxy, gyy;
                tensor.At(rows.before[iy], ry, rows.after[iy], cols.before[ix], rx, cols.after[ix], gxx, gxy,
                          gyy);
                float lambda, du, dv;
                StructureTensorEigen(gxx, gxy, gyy, lambda, du, dv);
                float e = std::sqrt(std::fabs(lambda));
                if (alpha.present)
                    e = alpha.Scale(e, rx, ry);
                e = std::isnan(e) ? 0.0f : Clamp01(e);
                *s = e;
                *u = std::isnan(du) ? 0.0f : du;
                *v = std::isnan(dv) ? 0.0f : dv;
                if (e > maximum)
                    maximum = e;
            }
            own.maximum = maximum;
        },
        0.0, 0.5, &strips);
    float maximum = 0.0f;
    for (TensorStrip<T> const& strip : strips)
        maximum = std::max(maximum, strip.maximum);

    if (maximum < 1e-7f)
        return 0.0f;
    if (!normalise)
        return maximum;
    NormaliseStrength(strength, maximum, 0.01f, abortTester, sink, 0.5, 1.0, onAllCores);
    return maximum;
}

namespace
{

/// The structure tensor pass over the strength map's rectangle: gxy into strength, gxx into u,
/// gyy into v. Reports into [from, to].
template <class T>
void TensorPass(Image<T> const& colorImage, SingleChannelImage<float>& strength,
                SingleChannelImage<float>& directionU, SingleChannelImage<float>& directionV,
                AbortTester const& abortTester, ProgressUpdateSink& sink, bool onAllCores, double from,
                double to)
{
    IntRect const area = strength.bounds();
    IntRect const input = colorImage.bounds();
    ReflectedAxis const cols = ReflectColumns(input, area.x0, area.x1);
    ReflectedAxis const rows = ReflectRows(input, area.y0, area.y1);

    TensorReader<T> const tensor(colorImage);
    WideSpan const span = PlainColumns(
        cols, area, strength.pixelStep == 1 && directionU.pixelStep == 1 && directionV.pixelStep == 1);
    std::vector<TensorStrip<T>> strips;
    analysisrows::WalkRows(
        onAllCores, area, abortTester, sink,
        [&](int32_t y, int strip)
        {
            size_t const iy = static_cast<size_t>(y - area.y0);
            int const ry = rows.centre[iy];
            for (int x = area.x0; x < area.x1; ++x)
            {
                float* s = strength.PixelAddress(x, y);
                float* u = directionU.PixelAddress(x, y);
                float* v = directionV.PixelAddress(x, y);
                if (x == span.from && span.to > span.from)
                {
                    // The alpha samples are read by the eigen pass, not here.
                    FractionRows<T> const f(strips[static_cast<size_t>(strip)].rows, tensor, AlphaAccess<T>(),
                                            span, rows.before[iy], ry, rows.after[iy]);
                    TensorSpanWide(f, static_cast<size_t>(span.to - span.from), s, u, v);
                    x = span.to - 1;
                    continue;
                }
                size_t const ix = static_cast<size_t>(x - area.x0);
                float gxx, gxy, gyy;
                tensor.At(rows.before[iy], ry, rows.after[iy], cols.before[ix], cols.centre[ix],
                          cols.after[ix], gxx, gxy, gyy);
                *s = gxy;
                *u = gxx;
                *v = gyy;
            }
        },
        from, to, &strips);
}

/// The passes after the tensor's: each tensor map blurred by sigma (none below 0.01 or NaN), then
/// the eigen pass. The blurs report from `from` in steps of 0.2, the eigen pass into
/// [eigenStart, 1].
template <class T>
void SmoothAndEigenPasses(Image<T> const& colorImage, SingleChannelImage<float>& strength,
                          SingleChannelImage<float>& directionU, SingleChannelImage<float>& directionV,
                          AbortTester const& abortTester, ProgressUpdateSink& sink, float sigma,
                          bool onAllCores, double from, double eigenStart)
{
    IntRect const area = strength.bounds();
    bool const blur = sigma >= 0.01f; // false for NaN as well
    IntRect const input = colorImage.bounds();
    ReflectedAxis const cols = ReflectColumns(input, area.x0, area.x1);
    ReflectedAxis const rows = ReflectRows(input, area.y0, area.y1);
    AlphaAccess<T> const alpha(colorImage);
    WideSpan const span = PlainColumns(
        cols, area, strength.pixelStep == 1 && directionU.pixelStep == 1 && directionV.pixelStep == 1);

    if (blur)
    {
        GaussianBlurPlan plan;
        plan.Init(area, 1, sigma, sigma);
        // Only the media's set-up tasks, which run alone, smooth the field: the blurs may take
        // every core, with the one-thread result. The three maps are blurred side by side, as a
        // blur's passes over one small map keep few threads busy; a ready plan is only read. The
        // blurs report once all three are done: one sink hears one thread.
        plan.onAllCores = true;
        SingleChannelImage<float>* const maps[3] = {&directionU, &strength, &directionV};
        RunOnPoolLendingWait(3, [&](size_t i) { plan.Apply(*maps[i], abortTester, NoProgress(), 0.0, 1.0); });
        from += 0.6;
        sink.SetProgress(from);
    }

    // Each strip's alpha samples of the row over the wide span, as floats.
    std::vector<std::vector<float>> alphaRows;
    analysisrows::WalkRows(
        onAllCores, area, abortTester, sink,
        [&](int32_t y, int strip)
        {
            size_t const iy = static_cast<size_t>(y - area.y0);
            int const ry = rows.centre[iy];
            for (int x = area.x0; x < area.x1; ++x)
            {
                float* s = strength.PixelAddress(x, y);
                float* u = directionU.PixelAddress(x, y);
                float* v = directionV.PixelAddress(x, y);
                if (x == span.from && span.to > span.from)
                {
                    size_t const n = static_cast<size_t>(span.to - span.from);
                    std::vector<float>& a = alphaRows[static_cast<size_t>(strip)];
                    if (alpha.present)
                    {
                        a.resize(n);
                        T const* row = alpha.origin +
                                       static_cast<ptrdiff_t>(ry - alpha.bounds.y0) * alpha.rowStep +
                                       static_cast<ptrdiff_t>(span.from - alpha.bounds.x0) * alpha.pixelStep;
                        for (size_t i = 0; i < n; ++i, row += alpha.pixelStep)
                            a[i] = static_cast<float>(*row);
                    }
                    SmoothedEigenWide(n, alpha.present ? a.data() : nullptr, FullScaleOf<T, float>(), s, u,
                                      v);
                    x = span.to - 1;
                    continue;
                }
                float lambda, du, dv;
                StructureTensorEigen(*u, *s, *v, lambda, du, dv);
                float e = std::sqrt(std::fabs(lambda));
                if (alpha.present)
                    e = alpha.Scale(e, cols.centre[static_cast<size_t>(x - area.x0)], ry);
                *s = std::isnan(e) ? 0.0f : Clamp01(e);
                *u = std::isnan(du) ? 1.0f : du;
                *v = std::isnan(dv) ? 0.0f : dv;
            }
        },
        eigenStart, 1.0, &alphaRows);
}

/// The rules the smoothed field's maps keep: a colour image that covers them, and the three of
/// exactly one rectangle. False when there is nothing to compute.
template <class T>
bool CheckTensorMaps(Image<T> const& colorImage, SingleChannelImage<float> const& strength,
                     SingleChannelImage<float> const& directionU, SingleChannelImage<float> const& directionV)
{
    IntRect const area = strength.bounds();
    CheckColorImage(colorImage, area);
    // The maps are blurred whole, so samples outside the strength map's rectangle would leak
    // into the smoothed tensor: the three must be the same rectangle here.
    if (directionU.bounds() != area || directionV.bounds() != area)
        throw std::invalid_argument("edge field: the three maps must cover the same rectangle");
    return !area.IsEmpty();
}

} // namespace

template <class T>
void ComputeSmoothedEdgeField(Image<T> const& colorImage, SingleChannelImage<float>& strength,
                              SingleChannelImage<float>& directionU, SingleChannelImage<float>& directionV,
                              AbortTester const& abortTester, ProgressUpdateSink& sink, float sigma,
                              bool onAllCores)
{
    if (!CheckTensorMaps(colorImage, strength, directionU, directionV))
        return;
    bool const blur = sigma >= 0.01f; // false for NaN as well
    // Without the blurs the two passes share the range evenly; with them each of the five steps
    // takes a fifth.
    double const tensorEnd = blur ? 0.2 : 0.5;
    double const eigenStart = blur ? 0.8 : 0.5;
    TensorPass(colorImage, strength, directionU, directionV, abortTester, sink, onAllCores, 0.0, tensorEnd);
    SmoothAndEigenPasses(colorImage, strength, directionU, directionV, abortTester, sink, sigma, onAllCores,
                         tensorEnd, eigenStart);
}

template <class T>
void ComputeStructureTensor(Image<T> const& colorImage, SingleChannelImage<float>& gxy,
                            SingleChannelImage<float>& gxx, SingleChannelImage<float>& gyy,
                            AbortTester const& abortTester, ProgressUpdateSink& sink, bool onAllCores)
{
    if (CheckTensorMaps(colorImage, gxy, gxx, gyy))
        TensorPass(colorImage, gxy, gxx, gyy, abortTester, sink, onAllCores, 0.0, 1.0);
}

template <class T>
void SmoothEdgeFieldFromTensor(Image<T> const& colorImage, SingleChannelImage<float>& strength,
                               SingleChannelImage<float>& directionU, SingleChannelImage<float>& directionV,
                               AbortTester const& abortTester, ProgressUpdateSink& sink, float sigma,
                               bool onAllCores)
{
    if (!CheckTensorMaps(colorImage, strength, directionU, directionV))
        return;
    bool const blur = sigma >= 0.01f; // false for NaN as well
    SmoothAndEigenPasses(colorImage, strength, directionU, directionV, abortTester, sink, sigma, onAllCores,
                         0.0, blur ? 0.6 : 0.0);
}

template float ComputeGrayEdgeField<unsigned char>(SingleChannelImage<unsigned short> const&,
                                                   SingleChannelImage<float>&, Image<unsigned char> const&,
                                                   AbortTester const&, ProgressUpdateSink&, bool, float,
                                                   bool);
template float ComputeGrayEdgeField<unsigned short>(SingleChannelImage<unsigned short> const&,
                                                    SingleChannelImage<float>&, Image<unsigned short> const&,
                                                    AbortTester const&, ProgressUpdateSink&, bool, float,
                                                    bool);
template float ComputeEdgeField<unsigned char>(Image<unsigned char> const&, SingleChannelImage<float>&,
                                               SingleChannelImage<float>&, SingleChannelImage<float>&, bool,
                                               AbortTester const&, ProgressUpdateSink&, bool);
template float ComputeEdgeField<unsigned short>(Image<unsigned short> const&, SingleChannelImage<float>&,
                                                SingleChannelImage<float>&, SingleChannelImage<float>&, bool,
                                                AbortTester const&, ProgressUpdateSink&, bool);
template void ComputeSmoothedEdgeField<unsigned char>(Image<unsigned char> const&, SingleChannelImage<float>&,
                                                      SingleChannelImage<float>&, SingleChannelImage<float>&,
                                                      AbortTester const&, ProgressUpdateSink&, float, bool);
template void ComputeSmoothedEdgeField<unsigned short>(Image<unsigned short> const&,
                                                       SingleChannelImage<float>&, SingleChannelImage<float>&,
                                                       SingleChannelImage<float>&, AbortTester const&,
                                                       ProgressUpdateSink&, float, bool);
template void ComputeStructureTensor<unsigned char>(Image<unsigned char> const&, SingleChannelImage<float>&,
                                                    SingleChannelImage<float>&, SingleChannelImage<float>&,
                                                    AbortTester const&, ProgressUpdateSink&, bool);
template void SmoothEdgeFieldFromTensor<unsigned char>(Image<unsigned char> const&,
                                                       SingleChannelImage<float>&, SingleChannelImage<float>&,
                                                       SingleChannelImage<float>&, AbortTester const&,
                                                       ProgressUpdateSink&, float, bool);
