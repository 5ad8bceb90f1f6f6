#include "imaging/resample/SeparableScalers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/resample/detail/ResampleGeometry.h"

namespace
{

using ResampleGeometry::AxisMap;
using ResampleGeometry::ClampPosition;
using ResampleGeometry::FoldIndex;

// Rounding back to the sample type. The + 0.5 is added in double: in float, values just
// below k + 0.5 can round up to k + 1 before the truncation. NaN (only possible from a table
// whose taps sum to zero) ends at 0 instead of reaching an undefined conversion.
template <class T> struct SampleStore;

template <> struct SampleStore<unsigned char>
{
    static unsigned char Store(float v)
    {
        double s = static_cast<double>(v) + 0.5;
        s = s > 0.0 ? s : 0.0;
        s = s < 255.0 ? s : 255.0;
        return static_cast<unsigned char>(static_cast<int>(s));
    }
};

template <> struct SampleStore<unsigned short>
{
    static unsigned short Store(float v)
    {
        double s = static_cast<double>(v) + 0.5;
        s = s > 0.0 ? s : 0.0;
        s = s < 32768.0 ? s : 32768.0;
        return static_cast<unsigned short>(static_cast<int>(s));
    }
};

template <> struct SampleStore<float>
{
    static float Store(float v)
    {
        v = v > 0.0f ? v : 0.0f;
        return v < 1.0f ? v : 1.0f;
    }
};

/// Kernel table lookup at the nearest lower entry; distances beyond the table's reach take
/// the last entry.
struct KernelLookup
{
    float const* entries;
    int32_t last;   // N - 1
    float lastF;    // N - 1 as float
    float perPixel; // 0.5 for a table over [0, 2], 0.25 over [0, 4]

    float operator()(float d) const
    {
        const float x = std::fabs(d) * perPixel * lastF;
        return x < lastF ? entries[static_cast<int32_t>(x)] : entries[last];
    }
};

/// First tap and normalised weights of one output position. The taps are t - (Taps/2 - 1)
/// ... t + Taps/2 with t = trunc(p) (toward zero, so -0.4 uses -1 ... 2), at the signed
/// distances p - tap.
template <int Taps> int32_t ComputeTaps(float p, KernelLookup const& lookup, float* weights)
{
    constexpr int kBefore = Taps / 2 - 1;
    p = ClampPosition(p);
    const int32_t t = static_cast<int32_t>(p);
    const float q = p - static_cast<float>(t);
    float k[Taps];
    for (int i = 0; i < Taps; ++i)
        k[i] = lookup(q + static_cast<float>(kBefore - i));
    float sum = k[0];
    for (int i = 1; i < Taps; ++i)
        sum += k[i];
    const float n = 1.0f / sum;
    for (int i = 0; i < Taps; ++i)
        weights[i] = k[i] * n;
    return t - kBefore;
}

/// Converts the used span of a source row to float (exactly; the taps then load floats).
template <class T> void ConvertRow(T const* in, size_t count, float* out)
{
    size_t i = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 1)
    {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= count; i += 16)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + i));
            const __m128i lo = _mm_unpacklo_epi8(v, zero);
            const __m128i hi = _mm_unpackhi_epi8(v, zero);
            _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
            _mm_storeu_ps(out + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
            _mm_storeu_ps(out + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
            _mm_storeu_ps(out + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
        }
    }
    else if constexpr (sizeof(T) == 2 && !std::is_floating_point<T>::value)
    {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 8 <= count; i += 8)
        {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + i));
            _mm_storeu_ps(out + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)));
            _mm_storeu_ps(out + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero)));
        }
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<float>(in[i]);
}

/// Filters one converted source row horizontally into dstWidth x P floats. FixedP > 0 fixes
/// the sample count at compile time for the common layouts; 0 uses p.
template <int Taps, int FixedP>
void FilterRow(float const* row, int32_t dstWidth, int32_t p, int32_t const* offsets, float const* weights,
               float* out)
{
    const int32_t P = FixedP > 0 ? FixedP : p;
#if defined(__SSE2__)
    if constexpr (FixedP == 3 || FixedP == 4)
    {
        // A whole pixel per vector, each lane summing its own sample in tap order. With three
        // samples the fourth lane reads the next pixel (or the row's padding) and its result
        // lands on the next pixel's first sample, which that pixel then overwrites (or in the
        // ring row's padding).
        for (int32_t k = 0; k < dstWidth; ++k)
        {
            int32_t const* o = offsets + static_cast<ptrdiff_t>(k) * Taps;
            float const* w = weights + static_cast<ptrdiff_t>(k) * Taps;
            __m128 acc = _mm_mul_ps(_mm_loadu_ps(row + o[0]), _mm_set1_ps(w[0]));
#pragma GCC unroll 8
            for (int i = 1; i < Taps; ++i)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(row + o[i]), _mm_set1_ps(w[i])));
            _mm_storeu_ps(out + static_cast<ptrdiff_t>(k) * FixedP, acc);
        }
        return;
    }
#endif
    for (int32_t k = 0; k < dstWidth; ++k)
    {
        int32_t const* o = offsets + static_cast<ptrdiff_t>(k) * Taps;
        float const* w = weights + static_cast<ptrdiff_t>(k) * Taps;
        float* h = out + static_cast<ptrdiff_t>(k) * P;
        for (int32_t c = 0; c < P; ++c)
        {
            float acc = row[o[0] + c] * w[0];
            for (int i = 1; i < Taps; ++i)
                acc += row[o[i] + c] * w[i];
            h[c] = acc;
        }
    }
}

#if defined(__SSE2__)
/// Four samples at a time: the same multiplications and additions in the same order as the
/// scalar loop, and the same rounding (+ 0.5 and truncation in double), so the results equal
/// the per-sample formulas. max/min return their second operand for NaN, which gives 0 as
/// in SampleStore.
template <class T> struct VectorStore;

template <> struct VectorStore<unsigned char>
{
    static void Store(__m128 v, unsigned char* out)
    {
        const __m128i q = RoundClamp(v, 255.0);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(q, q), _mm_setzero_si128());
        const int32_t bytes = _mm_cvtsi128_si32(packed);
        std::memcpy(out, &bytes, 4);
    }
    static __m128i RoundClamp(__m128 v, double top)
    {
        const __m128d half = _mm_set1_pd(0.5);
        const __m128d zero = _mm_setzero_pd();
        const __m128d hi = _mm_set1_pd(top);
        __m128d lo2 = _mm_add_pd(_mm_cvtps_pd(v), half);
        __m128d hi2 = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), half);
        lo2 = _mm_min_pd(_mm_max_pd(lo2, zero), hi);
        hi2 = _mm_min_pd(_mm_max_pd(hi2, zero), hi);
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo2), _mm_cvttpd_epi32(hi2));
    }
};

template <> struct VectorStore<unsigned short>
{
    static void Store(__m128 v, unsigned short* out)
    {
        // 0..32768 does not fit a signed 16-bit pack; shift it down by 32768 and back.
        const __m128i q = VectorStore<unsigned char>::RoundClamp(v, 32768.0);
        const __m128i bias = _mm_set1_epi32(32768);
        const __m128i packed = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(q, bias), _mm_setzero_si128()),
                                             _mm_set1_epi16(static_cast<short>(0x8000)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    }
};

template <> struct VectorStore<float>
{
    static void Store(__m128 v, float* out)
    {
        _mm_storeu_ps(out, _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f)));
    }
};
#endif

/// Combines the window's filtered rows into one destination row.
template <int Taps, class T>
void CombineRows(float const* const* rows, float const* w, int32_t dstWidth, int32_t p, int32_t dstPixelStep,
                 T* out)
{
    if (dstPixelStep == p)
    {
        const ptrdiff_t count = static_cast<ptrdiff_t>(dstWidth) * p;
        ptrdiff_t i = 0;
#if defined(__SSE2__)
        // Local copies: the stores through out (possibly bytes) could otherwise alias them.
        __m128 wv[Taps];
        float const* rp[Taps];
        for (int r = 0; r < Taps; ++r)
        {
            wv[r] = _mm_set1_ps(w[r]);
            rp[r] = rows[r];
        }
        for (; i + 4 <= count; i += 4)
        {
            __m128 acc = _mm_mul_ps(_mm_loadu_ps(rp[0] + i), wv[0]);
#pragma GCC unroll 8
            for (int r = 1; r < Taps; ++r)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(rp[r] + i), wv[r]));
            VectorStore<T>::Store(acc, out + i);
        }
#endif
        for (; i < count; ++i)
        {
            float acc = rows[0][i] * w[0];
            for (int r = 1; r < Taps; ++r)
                acc += rows[r][i] * w[r];
            out[i] = SampleStore<T>::Store(acc);
        }
        return;
    }
    for (int32_t k = 0; k < dstWidth; ++k)
    {
        const ptrdiff_t in = static_cast<ptrdiff_t>(k) * p;
        T* px = out + static_cast<ptrdiff_t>(k) * dstPixelStep;
        for (int32_t c = 0; c < p; ++c)
        {
            float acc = rows[0][in + c] * w[0];
            for (int r = 1; r < Taps; ++r)
                acc += rows[r][in + c] * w[r];
            px[c] = SampleStore<T>::Store(acc);
        }
    }
}

#if defined(__SSE2__)
/// The p samples of the pixel at in as floats, exactly as ConvertRow makes them; the lanes past
/// p hold 0. Reads only the pixel's own samples.
template <int P, class T> inline __m128 LoadPixel(T const* in)
{
    static_assert(P == 3 || P == 4, "three or four samples");
    const __m128i zero = _mm_setzero_si128();
    if constexpr (sizeof(T) == 1)
    {
        int32_t bytes = 0;
        std::memcpy(&bytes, in, P);
        const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero));
    }
    else
    {
        static_assert(sizeof(T) == 2, "8- or 16-bit samples");
        __m128i v = zero;
        std::memcpy(&v, in, P * sizeof(T));
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero));
    }
}

/// FilterRow reading the source row's samples at the taps instead of a converted row. Where the
/// taps of a row's outputs read fewer pixels than the row holds (reductions beyond the kernel's
/// reach), converting only what they read does less work. The same floats enter the same sums
/// in the same order, so the results are FilterRow's.
template <int Taps, int FixedP, class T>
void FilterRowDirect(T const* row, int32_t dstWidth, int32_t const* offsets, float const* weights, float* out)
{
    for (int32_t k = 0; k < dstWidth; ++k)
    {
        int32_t const* o = offsets + static_cast<ptrdiff_t>(k) * Taps;
        float const* w = weights + static_cast<ptrdiff_t>(k) * Taps;
        __m128 acc = _mm_mul_ps(LoadPixel<FixedP>(row + o[0]), _mm_set1_ps(w[0]));
#pragma GCC unroll 8
        for (int i = 1; i < Taps; ++i)
            acc = _mm_add_ps(acc, _mm_mul_ps(LoadPixel<FixedP>(row + o[i]), _mm_set1_ps(w[i])));
        _mm_storeu_ps(out + static_cast<ptrdiff_t>(k) * FixedP, acc);
    }
}
#endif

/// Set by tests: every row converted whole, as before the direct reads.
std::atomic<bool> g_convertWholeRows{false};

template <int Taps>
using FilterRowFn = void (*)(float const*, int32_t, int32_t, int32_t const*, float const*, float*);

template <int Taps> FilterRowFn<Taps> SelectFilterRow(int32_t p)
{
    switch (p)
    {
    case 1:
        return &FilterRow<Taps, 1>;
    case 2:
        return &FilterRow<Taps, 2>;
    case 3:
        return &FilterRow<Taps, 3>;
    case 4:
        return &FilterRow<Taps, 4>;
    case 5:
        return &FilterRow<Taps, 5>;
    default:
        return &FilterRow<Taps, 0>;
    }
}

/// Floats of slack after every row buffer for the pixel-wide vector loads and stores.
constexpr size_t kRowSlack = 4;

template <int Taps, class T>
void ScaleSeparable(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
                    std::vector<float> const& table)
{
    static_assert(Taps == 4 || Taps == 8, "4-tap or 8-tap kernels");
    const IntRect dstBounds = dst.buffer.bounds;
    const IntRect srcBounds = src.buffer.bounds;
    if (dstBounds.IsEmpty() || srcBounds.IsEmpty() || srcRect.IsEmpty() || dstRect.IsEmpty() ||
        table.size() < 2)
        return;
    // Both images should have the same layout; if they do not, only the samples both pixels
    // have are filtered, so neither image is addressed past its pixels.
    const int32_t P = std::min(src.pixelStep, dst.pixelStep);
    if (P <= 0)
        return;

    const int32_t dstWidth = dstBounds.Width();
    const int32_t dstHeight = dstBounds.Height();
    const int32_t srcWidth = srcBounds.Width();
    const int32_t srcHeight = srcBounds.Height();

    KernelLookup lookup;
    lookup.entries = table.data();
    lookup.last = static_cast<int32_t>(std::min<size_t>(table.size() - 1, INT32_MAX));
    lookup.lastF = static_cast<float>(lookup.last);
    lookup.perPixel = Taps == 4 ? 0.5f : 0.25f;

    // Every allocation precedes the first write. The sizes cannot overflow size_t: the
    // destination's row of dstWidth x P samples already fits in int32 (its rowBytes does).
    const size_t width = static_cast<size_t>(dstWidth);
    const size_t height = static_cast<size_t>(dstHeight);
    std::vector<int32_t> columnOffsets(width * Taps); // sample offsets within a source row
    std::vector<float> columnWeights(width * Taps);
    std::vector<int32_t> rowFirstTap(height);
    std::vector<float> rowWeights(height * Taps);
    const size_t ringRowSize = width * static_cast<size_t>(P) + kRowSlack;
    std::vector<float> ring(ringRowSize * Taps);

    const AxisMap mapX = ResampleGeometry::MakeAxisMap(srcRect.x0, srcRect.x1, dstRect.x0, dstRect.x1);
    const AxisMap mapY = ResampleGeometry::MakeAxisMap(srcRect.y0, srcRect.y1, dstRect.y0, dstRect.y1);

    for (int32_t k = 0; k < dstWidth; ++k)
    {
        float* w = columnWeights.data() + static_cast<size_t>(k) * Taps;
        const int32_t first = ComputeTaps<Taps>(mapX(dstBounds.x0 + k), lookup, w);
        int32_t* o = columnOffsets.data() + static_cast<size_t>(k) * Taps;
        for (int i = 0; i < Taps; ++i)
            o[i] = FoldIndex(int64_t(first) + i - srcBounds.x0, srcWidth) * src.pixelStep;
    }
    for (int32_t y = 0; y < dstHeight; ++y)
        rowFirstTap[y] = ComputeTaps<Taps>(mapY(dstBounds.y0 + y), lookup,
                                           rowWeights.data() + static_cast<size_t>(y) * Taps);

    // Only the span of source columns that the taps reach is converted per row: a tile of a
    // large destination reads a small part of each source row.
    const auto span = std::minmax_element(columnOffsets.begin(), columnOffsets.end());
    const int32_t spanStart = *span.first;
    const size_t spanCount =
        static_cast<size_t>(*span.second - spanStart) + static_cast<size_t>(src.pixelStep);
    for (int32_t& o : columnOffsets)
        o -= spanStart;
    std::vector<float> converted(spanCount + kRowSlack, 0.0f);

    const FilterRowFn<Taps> filterRow = SelectFilterRow<Taps>(P);
    // Per row the taps read dstWidth x Taps pixels; a converted row costs its span's pixels.
    bool direct = false;
#if defined(__SSE2__)
    direct = (std::is_same<T, unsigned char>::value || std::is_same<T, unsigned short>::value) &&
             (P == 3 || P == 4) && width * Taps < spanCount / static_cast<size_t>(src.pixelStep) &&
             !g_convertWholeRows.load(std::memory_order_relaxed);
#endif
    T const* srcData = reinterpret_cast<T const*>(src.buffer.data);
    T* dstData = reinterpret_cast<T*>(dst.buffer.data);

    // order[i] is the ring slot holding source row key + i of the current window. Windows only
    // move down (positions grow with y), so rows shared with the previous window are kept.
    int order[Taps];
    for (int i = 0; i < Taps; ++i)
        order[i] = i;
    bool ringEmpty = true;
    int64_t lastKey = 0;
    float const* rows[Taps];

    for (int32_t y = 0; y < dstHeight; ++y)
    {
        const int64_t key = rowFirstTap[y];
        if (ringEmpty || key > lastKey)
        {
            const int n = ringEmpty ? Taps : static_cast<int>(std::min<int64_t>(key - lastKey, Taps));
            int rotated[Taps];
            for (int i = 0; i < Taps; ++i)
                rotated[i] = order[(i + n) % Taps];
            std::copy(rotated, rotated + Taps, order);
            for (int i = Taps - n; i < Taps; ++i)
            {
                const int32_t r = FoldIndex(key + i - srcBounds.y0, srcHeight);
                T const* sourceRow = srcData + static_cast<ptrdiff_t>(r) * src.rowStep + spanStart;
                float* filtered = ring.data() + static_cast<size_t>(order[i]) * ringRowSize;
#if defined(__SSE2__)
                if constexpr (!std::is_floating_point<T>::value)
                {
                    if (direct)
                    {
                        if (P == 4)
                            FilterRowDirect<Taps, 4>(sourceRow, dstWidth, columnOffsets.data(),
                                                     columnWeights.data(), filtered);
                        else
                            FilterRowDirect<Taps, 3>(sourceRow, dstWidth, columnOffsets.data(),
                                                     columnWeights.data(), filtered);
                        continue;
                    }
                }
#endif
                ConvertRow(sourceRow, spanCount, converted.data());
                filterRow(converted.data(), dstWidth, P, columnOffsets.data(), columnWeights.data(),
                          filtered);
            }
            lastKey = key;
            ringEmpty = false;
        }
        for (int i = 0; i < Taps; ++i)
            rows[i] = ring.data() + static_cast<size_t>(order[i]) * ringRowSize;
        CombineRows<Taps, T>(rows, rowWeights.data() + static_cast<size_t>(y) * Taps, dstWidth, P,
                             dst.pixelStep, dstData + static_cast<ptrdiff_t>(y) * dst.rowStep);
    }
}

} // namespace

namespace JzImageUtils
{

ScopedWholeRowConversion::ScopedWholeRowConversion() : saved_(g_convertWholeRows.exchange(true)) {}

ScopedWholeRowConversion::~ScopedWholeRowConversion()
{
    g_convertWholeRows = saved_;
}

template <class T>
void ScaleImage4tap(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
                    std::vector<float> const& table)
{
    ScaleSeparable<4, T>(dst, src, srcRect, dstRect, table);
}

template <class T>
void ScaleImage8tap(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
                    std::vector<float> const& table)
{
    ScaleSeparable<8, T>(dst, src, srcRect, dstRect, table);
}

template void ScaleImage4tap<unsigned char>(Image<unsigned char>&, Image<unsigned char> const&,
                                            IntRect const&, IntRect const&, std::vector<float> const&);
template void ScaleImage4tap<unsigned short>(Image<unsigned short>&, Image<unsigned short> const&,
                                             IntRect const&, IntRect const&, std::vector<float> const&);
template void ScaleImage4tap<float>(Image<float>&, Image<float> const&, IntRect const&, IntRect const&,
                                    std::vector<float> const&);
template void ScaleImage8tap<unsigned char>(Image<unsigned char>&, Image<unsigned char> const&,
                                            IntRect const&, IntRect const&, std::vector<float> const&);
template void ScaleImage8tap<unsigned short>(Image<unsigned short>&, Image<unsigned short> const&,
                                             IntRect const&, IntRect const&, std::vector<float> const&);
template void ScaleImage8tap<float>(Image<float>&, Image<float> const&, IntRect const&, IntRect const&,
                                    std::vector<float> const&);

} // namespace JzImageUtils
