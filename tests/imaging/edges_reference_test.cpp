// The edge maps against the code they replaced, kept here as it was: the one-thread calls and the
// all-cores calls (1, 2, 3 and 8 threads) give the same maps, masks and thresholds, bit for bit,
// on photograph-like pictures and gradients of odd sizes, every sample type and both threshold
// rules.

#include "imaging/blur/RecursiveGaussian.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"
#include "imaging/edges/EdgeMap.h"
#include "imaging/edges/ImageEdgeMap.h"
#include "tests/imaging/AllCoresTesting.h"
#include "tests/support/OperationImages.h"
#include "tests/support/SyntheticPhotos.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

namespace reference
{

template <class T>
JzResult TraceEdges(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                    SingleChannelImage<bool>& visited, SingleChannelImage<bool>& kept,
                    ProgressUpdateSink& progress, AbortTester const& abort);

constexpr int kHistogramBins = 1024;

// Conversions of lengths, fractions and bins onto the sample scale of the edge map.
template <class T> struct EdgeScale
{
    // Written so that NaN gives 0 as a negative value does.
    static T FromLength(float m)
    {
        return m > 0.0f ? static_cast<T>(FullScaleOf<T, float>() * std::min(m, 1.0f)) : 0;
    }
    static T FromFraction(float f) { return FromLength(f); }
    static T FromBin(int i) { return static_cast<T>(FullScaleOf<T, double>() * std::min(i / 1024.0, 1.0)); }
    static T Low(T high) { return static_cast<T>(static_cast<float>(high) * 0.7f); }
};

template <> struct EdgeScale<float>
{
    static float FromLength(float m) { return m; }
    static float FromFraction(float f) { return f; }
    static float FromBin(int i) { return static_cast<float>(i) / 1024.0f; }
    static float Low(float high) { return high * 0.7f; }
};

// Lengths should lie in [0, 1], but nothing upstream can promise it for every input: one above 1
// goes to the last bin and one below 0 or not a number to the first, so no value can index past
// the table.
inline int HistogramBin(float m)
{
    if (!(m > 0.0f))
        return 0;
    if (m >= 1.0f)
        return kHistogramBins - 1;
    return std::min(static_cast<int>(m * 1023.0f), kHistogramBins - 1);
}

inline float Lerp(float p, float q, float w)
{
    return p + w * (q - p);
}

// The smaller of |gx|, |gy| over the larger: 0 when the divisor is 0, never above 1.
inline float Ratio(float numerator, float divisor)
{
    if (divisor == 0.0f)
        return 0.0f;
    return std::min(numerator / divisor, 1.0f);
}

template <class Image> bool Covers(Image const& input, IntRect const& area)
{
    return area.EnclosedBy(input.bounds());
}

// One pass over the interior: direction, interpolated neighbours across the edge, histogram of
// every length, survivors written on the scale of T. kFromGrey selects the grey-image form (its
// central differences give the direction, ties survive); otherwise the direction images are read
// and a survivor must be strictly greater than both neighbours.
template <class T, bool kFromGrey>
void SuppressNonMaxima(SingleChannelImage<T>& edgeMap, SingleChannelImage<float> const& M,
                       SingleChannelImage<float> const* directionX,
                       SingleChannelImage<float> const* directionY,
                       SingleChannelImage<unsigned short> const* grey, IntRect const& interior,
                       uint32_t* histogram, AbortTester const& abort, ProgressUpdateSink& progress)
{
    int const width = interior.Width();
    ptrdiff_t const ms = M.rowStep;
    ptrdiff_t const gs = kFromGrey ? grey->rowStep : 0;

    WalkRows(interior.y0, interior.y1, abort, progress,
             [&](int32_t y)
             {
                 float const* mc = M.PixelAddress(interior.x0, y);
                 float const* mu = mc - ms;
                 float const* md = mc + ms;
                 T* out = edgeMap.PixelAddress(interior.x0, y);
                 float const* dx = nullptr;
                 float const* dy = nullptr;
                 unsigned short const* g = nullptr;
                 if constexpr (kFromGrey)
                 {
                     g = grey->PixelAddress(interior.x0, y);
                 }
                 else
                 {
                     dx = directionX->PixelAddress(interior.x0, y);
                     dy = directionY->PixelAddress(interior.x0, y);
                 }

                 for (int i = 0; i < width; ++i)
                 {
                     float gx;
                     float gy;
                     if constexpr (kFromGrey)
                     {
                         gx = static_cast<float>(g[i + 1]) - static_cast<float>(g[i - 1]);
                         gy = static_cast<float>(g[i + gs]) - static_cast<float>(g[i - gs]);
                     }
                     else
                     {
                         gx = dx[i];
                         gy = dy[i];
                     }
                     float const ax = std::fabs(gx);
                     float const ay = std::fabs(gy);
                     bool const sameSigns = (gx > 0.0f && gy > 0.0f) || (gx < 0.0f && gy < 0.0f);
                     float a;
                     float b;
                     if (!sameSigns)
                     {
                         bool const nearerHorizontal = kFromGrey ? (ay < ax) : (ay <= ax);
                         if (nearerHorizontal)
                         {
                             float const w = Ratio(ay, ax);
                             a = Lerp(mc[i + 1], mu[i + 1], w);
                             b = Lerp(mc[i - 1], md[i - 1], w);
                         }
                         else
                         {
                             float const w = Ratio(ax, ay);
                             a = Lerp(mu[i], mu[i + 1], w);
                             b = Lerp(md[i], md[i - 1], w);
                         }
                     }
                     else if (ay < ax)
                     {
                         float const w = Ratio(ay, ax);
                         a = Lerp(mc[i + 1], md[i + 1], w);
                         b = Lerp(mc[i - 1], mu[i - 1], w);
                     }
                     else
                     {
                         float const w = Ratio(ax, ay);
                         a = Lerp(md[i], md[i + 1], w);
                         b = Lerp(mu[i], mu[i - 1], w);
                     }

                     float const m = mc[i];
                     ++histogram[HistogramBin(m)];
                     bool const survives = kFromGrey ? (m >= a && m >= b) : (m > a && m > b);
                     if (survives)
                         out[i] = EdgeScale<T>::FromLength(m);
                 }
             });
}

template <class T>
void SetThresholds(EdgeTraceState<T>& state, uint32_t const* histogram, int64_t area, bool histogramRule,
                   float fraction)
{
    T high;
    if (!histogramRule)
    {
        high = EdgeScale<T>::FromFraction(fraction);
    }
    else
    {
        // Kept as a float rather than converted to an integer, so a huge or NaN fraction cannot
        // overflow the conversion; the comparison with the running count is the same.
        float const target = std::ceil(static_cast<float>(area) * fraction);
        uint64_t running = histogram[0];
        int chosen = kHistogramBins;
        for (int i = 1; i < kHistogramBins; ++i)
        {
            running += histogram[i];
            if (static_cast<double>(running) > static_cast<double>(target))
            {
                chosen = i;
                break;
            }
        }
        high = EdgeScale<T>::FromBin(chosen);
    }
    state.high = high;
    state.low = EdgeScale<T>::Low(high);
}

// Raw access to the edge map and the two masks over the interior, shared by the scan and the
// walks so that a walk costs no more than a few index computations per step.
template <class T> struct Tracer
{
    IntRect interior;
    T low;
    T* edge;
    ptrdiff_t edgeRow;
    bool* visited;
    ptrdiff_t visitedRow;
    bool* kept;
    ptrdiff_t keptRow;

    Tracer(EdgeTraceState<T> const& state, SingleChannelImage<T>& edgeMap,
           SingleChannelImage<bool>& visitedMask, SingleChannelImage<bool>& keptMask,
           IntRect const& interior_)
        : interior(interior_), low(state.low), edge(edgeMap.PixelAddress(interior_.x0, interior_.y0)),
          edgeRow(edgeMap.rowStep), visited(visitedMask.PixelAddress(interior_.x0, interior_.y0)),
          visitedRow(visitedMask.rowStep), kept(keptMask.PixelAddress(interior_.x0, interior_.y0)),
          keptRow(keptMask.rowStep)
    {
    }

    T& Edge(int x, int y) const { return edge[(y - interior.y0) * edgeRow + (x - interior.x0)]; }
    bool& Visited(int x, int y) const { return visited[(y - interior.y0) * visitedRow + (x - interior.x0)]; }
    bool& Kept(int x, int y) const { return kept[(y - interior.y0) * keptRow + (x - interior.x0)]; }

    void Follow(int x, int y) const
    {
        static constexpr int kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
        static constexpr int kDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
        for (;;)
        {
            Visited(x, y) = true;
            Kept(x, y) = true;
            int n = 0;
            for (; n < 8; ++n)
            {
                int const nx = x + kDx[n];
                int const ny = y + kDy[n];
                if (interior.Contains(nx, ny) && !Visited(nx, ny) && Edge(nx, ny) > low)
                {
                    x = nx;
                    y = ny;
                    break;
                }
            }
            if (n == 8)
                return;
        }
    }
};

bool MasksCover(SingleChannelImage<bool> const* visited, SingleChannelImage<bool> const* kept,
                IntRect const& interior)
{
    return visited && kept && Covers(*visited, interior) && Covers(*kept, interior);
}

std::shared_ptr<SingleChannelImage<bool>> NewMask(IntRect const& bounds)
{
    auto mask = std::make_shared<SingleChannelImage<bool>>(bounds);
    mask->Fill(false, bounds);
    mask->outsideValue = false;
    return mask;
}

template <class T, bool kFromGrey>
void BuildEdgeMap(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                  SingleChannelImage<float> const& M, SingleChannelImage<float> const* directionX,
                  SingleChannelImage<float> const* directionY, SingleChannelImage<unsigned short> const* grey,
                  bool histogramRule, float fraction, AbortTester const& abort, ProgressUpdateSink& progress)
{
    IntRect const bounds = edgeMap.bounds();
    // Every neighbour read lies inside the bounds, so inputs that cover them are all the
    // suppression needs; anything less is refused before the map is touched.
    bool const inputsCover =
        kFromGrey ? Covers(*grey, bounds) : Covers(*directionX, bounds) && Covers(*directionY, bounds);
    if (!Covers(M, bounds) || !inputsCover)
        throw RenderException();

    edgeMap.Fill(T(0), bounds);
    abort.ThrowIfAborted();
    ProgressRange suppressionRange(progress, 0.0, 0.5);
    ProgressRange tracingRange(progress, 0.5, 1.0);
    std::vector<uint32_t> histogram(kHistogramBins, 0);
    abort.ThrowIfAborted();
    state.visited = NewMask(bounds);
    abort.ThrowIfAborted();
    state.kept = NewMask(bounds);
    abort.ThrowIfAborted();

    IntRect const interior = bounds.Expanded(-1);
    if (interior.IsEmpty())
        return;

    SuppressNonMaxima<T, kFromGrey>(edgeMap, M, directionX, directionY, grey, interior, histogram.data(),
                                    abort, suppressionRange);
    SetThresholds(state, histogram.data(), static_cast<int64_t>(interior.Width()) * interior.Height(),
                  histogramRule, fraction);
    abort.ThrowIfAborted();
    reference::TraceEdges(state, edgeMap, *state.visited, *state.kept, tracingRange, abort)
        .ThrowIfNotSucceeded();
}

template <class T>
JzResult TraceEdges(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                    SingleChannelImage<bool>& visited, SingleChannelImage<bool>& kept,
                    ProgressUpdateSink& progress, AbortTester const& abort)
{
    IntRect const interior = edgeMap.bounds().Expanded(-1);
    if (interior.IsEmpty())
        return JzResult(JzResult::kSuccess);
    // The walks read the state's masks, so the ones passed here must be the same.
    if (state.visited.get() != &visited || state.kept.get() != &kept ||
        !MasksCover(&visited, &kept, interior))
        return JzResult(JzResult::kFailed);

    Tracer<T> const tracer(state, edgeMap, visited, kept, interior);
    T const low = state.low;
    T const high = state.high;

    WalkRows(interior.y0, interior.y1, abort, progress,
             [&](int32_t y)
             {
                 for (int x = interior.x0; x < interior.x1; ++x)
                 {
                     if (tracer.Visited(x, y))
                         continue;
                     T& v = tracer.Edge(x, y);
                     if (v <= low)
                     {
                         v = T(0);
                         tracer.Visited(x, y) = true;
                         tracer.Kept(x, y) = false;
                     }
                     else if (v < high)
                     {
                         // Stays unvisited: a walk from a strong pixel further on may still take it.
                         tracer.Kept(x, y) = false;
                     }
                     else
                     {
                         tracer.Follow(x, y);
                     }
                 }
             });

    WalkRows(interior.y0, interior.y1, abort, NoProgress(),
             [&](int32_t y)
             {
                 for (int x = interior.x0; x < interior.x1; ++x)
                     if (!tracer.Kept(x, y))
                         tracer.Edge(x, y) = T(0);
             });
    return JzResult(JzResult::kSuccess);
}

template <class T>
void CannyEdgeMap(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                  SingleChannelImage<float> const& gradientLength,
                  SingleChannelImage<float> const& directionX, SingleChannelImage<float> const& directionY,
                  bool histogramRule, float fraction, AbortTester const& abort, ProgressUpdateSink& progress)
{
    BuildEdgeMap<T, false>(state, edgeMap, gradientLength, &directionX, &directionY, nullptr, histogramRule,
                           fraction, abort, progress);
}

template <class T>
void EdgeHysteresis(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                    SingleChannelImage<float> const& gradientLength,
                    SingleChannelImage<unsigned short> const& grey, bool histogramRule, float fraction,
                    AbortTester const& abort, ProgressUpdateSink& progress)
{
    BuildEdgeMap<T, true>(state, edgeMap, gradientLength, nullptr, nullptr, &grey, histogramRule, fraction,
                          abort, progress);
}

// Luminance on the source's scale to the 16-bit grey scale (0..32768).
inline unsigned short GreyFromLuminance(unsigned char L)
{
    return SampleTo16Bit(L);
}

inline unsigned short GreyFromLuminance(unsigned short L)
{
    return L;
}

inline unsigned short GreyFromLuminance(float L)
{
    float const v = std::floor(L * 32768.0f + 0.5f);
    // Written so that NaN ends at 0 rather than in an undefined conversion.
    if (!(v > 0.0f))
        return 0;
    return static_cast<unsigned short>(std::min(v, 32768.0f));
}

template <class T>
void GreyPass(Image<T> const& source, SingleChannelImage<unsigned short>& grey, AbortTester const& abort)
{
    IntRect const b = source.bounds();
    ConstPixel<T> pixel(source.organization);
    WalkRows(b.y0, b.y1, abort, NoProgress(),
             [&](int32_t y)
             {
                 T const* s = source.PixelAddress(b.x0, y);
                 unsigned short* g = grey.PixelAddress(b.x0, y);
                 for (int x = 0; x < b.Width(); ++x, s += source.pixelStep)
                 {
                     pixel.samples = s;
                     g[x] = GreyFromLuminance(pixel.Luminance());
                 }
             });
}

// Forward differences over the interior, 0 on the one-pixel frame; returns the largest length.
template <bool kL1>
float GradientPass(SingleChannelImage<unsigned short> const& grey, SingleChannelImage<float>& length,
                   AbortTester const& abort, ProgressUpdateSink& progress)
{
    IntRect const b = grey.bounds();
    ptrdiff_t const gs = grey.rowStep;
    float maximum = 0.0f;
    WalkRows(b.y0, b.y1, abort, progress,
             [&](int32_t y)
             {
                 float* out = length.PixelAddress(b.x0, y);
                 int const last = b.Width() - 1;
                 if (y == b.y0 || y == b.y1 - 1 || last < 2)
                 {
                     std::fill(out, out + b.Width(), 0.0f);
                 }
                 else
                 {
                     unsigned short const* g = grey.PixelAddress(b.x0, y);
                     out[0] = 0.0f;
                     out[last] = 0.0f;
                     for (int x = 1; x < last; ++x)
                     {
                         float const dx =
                             static_cast<float>(static_cast<int>(g[x + 1]) - static_cast<int>(g[x]));
                         float const dy =
                             static_cast<float>(static_cast<int>(g[x + gs]) - static_cast<int>(g[x]));
                         float const v = kL1 ? std::fabs(dy) + std::fabs(dx) : std::sqrt(dx * dx + dy * dy);
                         out[x] = v;
                         maximum = std::max(maximum, v);
                     }
                 }
             });
    return maximum;
}

// A zero maximum (a uniform picture, or one without interior) makes every quotient NaN; those
// become 0, so the edge map that follows is all 0 in both families.
void Normalise(SingleChannelImage<float>& length, float maximum, AbortTester const& abort)
{
    IntRect const b = length.bounds();
    WalkRows(b.y0, b.y1, abort, NoProgress(),
             [&](int32_t y)
             {
                 float* v = length.PixelAddress(b.x0, y);
                 for (int x = 0; x < b.Width(); ++x)
                 {
                     float const q = v[x] / maximum;
                     v[x] = q >= 0.0f ? std::min(q, 1.0f) : 0.0f;
                 }
             });
}

template <class T, bool kL1>
void BuildImageEdgeMap(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap, Image<T> const& source,
                       bool histogramRule, AbortTester const& abort, ProgressUpdateSink& progress,
                       float fraction, float sigma)
{
    IntRect const b = source.bounds();
    if (!edgeMap.bounds().EnclosedBy(b))
        throw RenderException();

    ProgressRange blurRange(progress, 0.05, 0.1);
    ProgressRange gradientRange(progress, 0.1, 0.15);
    ProgressRange edgeRange(progress, 0.15, 1.0);
    SingleChannelImage<unsigned short> grey(b);
    SingleChannelImage<float> length(b);

    GreyPass(source, grey, abort);
    if (sigma != 0.0f)
        RecursiveGaussianBlur(grey, abort, true, blurRange, static_cast<double>(sigma), 0.0, 1.0)
            .ThrowIfNotSucceeded();
    float const maximum = GradientPass<kL1>(grey, length, abort, gradientRange);
    Normalise(length, maximum, abort);
    reference::EdgeHysteresis(state, edgeMap, length, grey, histogramRule, fraction, abort, edgeRange);
}

} // namespace reference

namespace
{

using allcores::PoolSize;

// Scene values of the photograph in [0, 1] at (x, y) of bounds, channel c (3: alpha).
double SceneValue(IntRect const& bounds, int x, int y, int c)
{
    double rgba[4];
    harness::photo_detail::Scene(x - bounds.x0, y - bounds.y0, bounds.Width(), bounds.Height(), rgba);
    return c < 4 ? rgba[c] : 0.299 * rgba[0] + 0.587 * rgba[1] + 0.114 * rgba[2];
}

template <class T> T SampleOf(double f);
template <> unsigned char SampleOf<unsigned char>(double f)
{
    return static_cast<unsigned char>(std::lround(std::clamp(f, 0.0, 1.0) * 255.0));
}
template <> unsigned short SampleOf<unsigned short>(double f)
{
    return static_cast<unsigned short>(std::lround(std::clamp(f, 0.0, 1.0) * 32768.0));
}
// Floats keep values beyond [0, 1], so the grey conversion's clamping is reached too.
template <> float SampleOf<float>(double f)
{
    return static_cast<float>(1.2 * f - 0.1);
}

// Samples compared by their bits: a float NaN or -0 is then held to the reference as well.
template <class T> std::vector<unsigned char> Bits(SingleChannelImage<T> const& image)
{
    IntRect const b = image.bounds();
    std::vector<unsigned char> bits;
    size_t const rowBytes = static_cast<size_t>(b.Width()) * sizeof(T);
    for (int y = b.y0; y < b.y1; ++y)
    {
        auto const* row = reinterpret_cast<unsigned char const*>(image.PixelAddress(b.x0, y));
        bits.insert(bits.end(), row, row + rowBytes);
    }
    return bits;
}

template <class T> bool SameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
void ExpectSameResult(EdgeTraceState<T> const& expectedState, SingleChannelImage<T> const& expected,
                      EdgeTraceState<T> const& actualState, SingleChannelImage<T> const& actual)
{
    EXPECT_TRUE(SameBits(actualState.low, expectedState.low));
    EXPECT_TRUE(SameBits(actualState.high, expectedState.high));
    EXPECT_TRUE(Bits(actual) == Bits(expected)) << "edge maps differ";
    ASSERT_TRUE(actualState.visited && actualState.kept);
    EXPECT_TRUE(Bits(*actualState.visited) == Bits(*expectedState.visited)) << "visited masks differ";
    EXPECT_TRUE(Bits(*actualState.kept) == Bits(*expectedState.kept)) << "kept masks differ";
}

// Gradients of the photograph's grey over inputBounds: central differences as direction, their
// length scaled into [0, 1], and a sprinkling of lengths above 1, below 0 and NaN, and NaN
// directions, which no caller promises never to pass.
struct Gradients
{
    std::unique_ptr<SingleChannelImage<float>> length, dirX, dirY;
    std::unique_ptr<SingleChannelImage<unsigned short>> grey;

    explicit Gradients(IntRect const& b)
        : length(testimg::MakeMask<float>(b)), dirX(testimg::MakeMask<float>(b)),
          dirY(testimg::MakeMask<float>(b)), grey(testimg::MakeMask<unsigned short>(b))
    {
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
                *grey->PixelAddress(x, y) = SampleOf<unsigned short>(SceneValue(b, x, y, 4));
        float const nan = std::numeric_limits<float>::quiet_NaN();
        uint32_t n = 0;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x, ++n)
            {
                auto g = [&](int u, int v) {
                    return static_cast<float>(
                        grey->ValueAt(std::clamp(u, b.x0, b.x1 - 1), std::clamp(v, b.y0, b.y1 - 1)));
                };
                float const gx = (g(x + 1, y) - g(x - 1, y)) / 32768.0f;
                float const gy = (g(x, y + 1) - g(x, y - 1)) / 32768.0f;
                float m = std::sqrt(gx * gx + gy * gy) * 1.5f;
                if (n % 97 == 5)
                    m = 1.5f;
                else if (n % 89 == 7)
                    m = -0.25f;
                else if (n % 211 == 3)
                    m = nan;
                *length->PixelAddress(x, y) = m;
                *dirX->PixelAddress(x, y) = n % 223 == 11 ? nan : gx;
                *dirY->PixelAddress(x, y) = gy;
            }
    }
};

struct Rule
{
    bool histogramRule;
    float fraction;
};

template <class T> std::vector<Rule> Rules()
{
    // The last two leave 8-bit thresholds one apart (2 and 1, 1 and 0): no 8-bit value is weak.
    std::vector<Rule> rules = {{true, 0.9f},   {true, 0.4f},    {false, 0.3f},
                               {false, 0.05f}, {false, 0.008f}, {false, 0.004f}};
    // A negative float threshold leaves 0 above the lower one: the scan must settle in its order.
    if (std::is_same<T, float>::value)
        rules.push_back({false, -0.2f});
    return rules;
}

// Edge-map bounds, and the bounds of the inputs around them.
struct Area
{
    IntRect map;
    IntRect inputs;
};

std::vector<Area> const& Areas()
{
    static std::vector<Area> const areas = {
        {IntRect(0, 0, 257, 190), IntRect(0, 0, 257, 190)},   // odd sizes, a dozen strips
        {IntRect(-7, 13, 124, 90), IntRect(-7, 13, 124, 90)}, // away from the origin
        {IntRect(20, 10, 201, 171), IntRect(0, 0, 240, 200)}, // a part of larger inputs
        {IntRect(0, 0, 97, 5), IntRect(0, 0, 97, 5)},         // three interior rows
        {IntRect(0, 0, 5, 97), IntRect(0, 0, 5, 97)},         // three interior columns
        {IntRect(0, 0, 3, 3), IntRect(0, 0, 3, 3)},           // one interior pixel
        {IntRect(0, 0, 2, 40), IntRect(0, 0, 2, 40)},         // no interior
    };
    return areas;
}

template <class T> class EdgeMapReference : public testing::Test
{
};
using SampleTypes = testing::Types<unsigned char, unsigned short, float>;
TYPED_TEST_SUITE(EdgeMapReference, SampleTypes);

TYPED_TEST(EdgeMapReference, CannyAndHysteresisMatchTheFormerCodeOnAnyThreadCount)
{
    using T = TypeParam;
    AbortTester const& never = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    for (Area const& area : Areas())
    {
        Gradients const in(area.inputs);
        for (Rule const& rule : Rules<T>())
            for (bool canny : {true, false})
            {
                EdgeTraceState<T> expectedState;
                auto expected = testimg::MakeMask<T>(area.map, T(9));
                if (canny)
                    reference::CannyEdgeMap(expectedState, *expected, *in.length, *in.dirX, *in.dirY,
                                            rule.histogramRule, rule.fraction, never, sink);
                else
                    reference::EdgeHysteresis(expectedState, *expected, *in.length, *in.grey,
                                              rule.histogramRule, rule.fraction, never, sink);
                for (int threads : {0, 1, 2, 3, 8})
                {
                    SCOPED_TRACE(testing::Message()
                                 << (canny ? "canny" : "hysteresis") << " " << area.map.Width() << " x "
                                 << area.map.Height() << ", histogram " << rule.histogramRule << ", fraction "
                                 << rule.fraction << ", threads " << threads << " (0: one-thread call)");
                    PoolSize const pool(std::max(threads, 1));
                    EdgeTraceState<T> state;
                    auto actual = testimg::MakeMask<T>(area.map, T(7));
                    if (canny && threads == 0)
                        CannyEdgeMap(state, *actual, *in.length, *in.dirX, *in.dirY, rule.histogramRule,
                                     rule.fraction, never, sink);
                    else if (canny)
                        CannyEdgeMapOnAllCores(state, *actual, *in.length, *in.dirX, *in.dirY,
                                               rule.histogramRule, rule.fraction, never, sink);
                    else if (threads == 0)
                        EdgeHysteresis(state, *actual, *in.length, *in.grey, rule.histogramRule,
                                       rule.fraction, never, sink);
                    else
                        EdgeHysteresisOnAllCores(state, *actual, *in.length, *in.grey, rule.histogramRule,
                                                 rule.fraction, never, sink);
                    ExpectSameResult(expectedState, *expected, state, *actual);
                }
            }
    }
}

// The suppression's loops for the wider vector units against the baseline's, at every level this
// processor has: odd widths (rows that are no multiple of any vector), maps inside larger inputs
// (row steps wider than the rows), and lengths that are NaN, negative or above 1.
TYPED_TEST(EdgeMapReference, WideVectorPathsMatchTheBaseline)
{
    using T = TypeParam;
    AbortTester const& never = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    for (Area const& area : Areas())
    {
        Gradients const in(area.inputs);
        for (bool canny : {true, false})
        {
            auto const run = [&](EdgeTraceState<T>& state, SingleChannelImage<T>& map)
            {
                if (canny)
                    CannyEdgeMap(state, map, *in.length, *in.dirX, *in.dirY, true, 0.6f, never, sink);
                else
                    EdgeHysteresis(state, map, *in.length, *in.grey, true, 0.6f, never, sink);
            };
            EdgeTraceState<T> baselineState;
            auto baseline = testimg::MakeMask<T>(area.map, T(9));
            {
                ScopedSimdCeiling const ceiling(SimdLevel::Baseline);
                run(baselineState, *baseline);
            }
            for (int level = 1; level < SimdLevelsAvailable(); ++level)
            {
                SCOPED_TRACE(testing::Message()
                             << (canny ? "canny" : "hysteresis") << " " << area.map.Width() << " x "
                             << area.map.Height() << ", " << SimdLevelName(static_cast<SimdLevel>(level)));
                ScopedSimdCeiling const ceiling(static_cast<SimdLevel>(level));
                EdgeTraceState<T> state;
                auto actual = testimg::MakeMask<T>(area.map, T(7));
                run(state, *actual);
                ExpectSameResult(baselineState, *baseline, state, *actual);
            }
        }
    }
}

template <class T> std::unique_ptr<Image<T>> PhotoImage(PixelOrganization const& org, IntRect const& b)
{
    auto image = testimg::MakeImage<T>(org, b);
    int const channels = org.totalChannels;
    for (int y = b.y0; y < b.y1; ++y)
    {
        T* p = image->PixelAddress(b.x0, y);
        for (int x = b.x0; x < b.x1; ++x, p += channels)
            for (int c = 0; c < channels; ++c)
                p[c] = SampleOf<T>(
                    SceneValue(b, x, y, channels == 1 ? 4 : (c == channels - 1 && org.hasAlpha ? 3 : c)));
    }
    return image;
}

TYPED_TEST(EdgeMapReference, PictureEdgeMapsMatchTheFormerCodeOnAnyThreadCount)
{
    using T = TypeParam;
    AbortTester const& never = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    struct Case
    {
        PixelOrganization org;
        IntRect source;
        IntRect map;
    };
    Case const cases[] = {
        {PixelOrganization(ColorSpace::RGB, 3, true), IntRect(0, 0, 203, 151), IntRect(0, 0, 203, 151)},
        {testimg::Gray(), IntRect(-5, 3, 120, 77), IntRect(10, 9, 99, 60)},
        {testimg::Gray(), IntRect(0, 0, 4, 60), IntRect(0, 0, 4, 60)},
    };
    for (Case const& c : cases)
    {
        auto const source = PhotoImage<T>(c.org, c.source);
        for (float sigma : {0.0f, 1.5f})
            for (bool l1 : {false, true})
                for (Rule const& rule : {Rule{true, 0.85f}, Rule{false, 0.2f}})
                {
                    EdgeTraceState<T> expectedState;
                    auto expected = testimg::MakeMask<T>(c.map, T(9));
                    auto build =
                        l1 ? reference::BuildImageEdgeMap<T, true> : reference::BuildImageEdgeMap<T, false>;
                    build(expectedState, *expected, *source, rule.histogramRule, never, sink, rule.fraction,
                          sigma);
                    for (int threads : {0, 1, 2, 3, 8})
                    {
                        SCOPED_TRACE(testing::Message()
                                     << c.source.Width() << " x " << c.source.Height() << ", sigma " << sigma
                                     << ", L1 " << l1 << ", histogram " << rule.histogramRule << ", threads "
                                     << threads << " (0: one-thread call)");
                        PoolSize const pool(std::max(threads, 1));
                        EdgeTraceState<T> state;
                        auto actual = testimg::MakeMask<T>(c.map, T(7));
                        auto call = threads == 0
                                        ? (l1 ? ImageEdgeMapL1<T> : ImageEdgeMap<T>)
                                        : (l1 ? ImageEdgeMapL1OnAllCores<T> : ImageEdgeMapOnAllCores<T>);
                        call(state, *actual, *source, rule.histogramRule, never, sink, rule.fraction, sigma);
                        ExpectSameResult(expectedState, *expected, state, *actual);
                    }
                }
    }
}

// Canny from the given gradients (lower threshold 0.8, 8 bits) as the reference traces it, on
// pools of each thread count; 0 stands for the one-thread call.
void ExpectTracedAsTheReference(Gradients const& in, IntRect const& bounds,
                                std::initializer_list<int> threadCounts)
{
    AbortTester const& never = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    EdgeTraceState<unsigned char> expectedState;
    auto expected = testimg::MakeMask<unsigned char>(bounds);
    reference::CannyEdgeMap(expectedState, *expected, *in.length, *in.dirX, *in.dirY, false, 0.8f, never,
                            sink);
    for (int threads : threadCounts)
    {
        SCOPED_TRACE(testing::Message() << "threads " << threads << " (0: one-thread call)");
        PoolSize const pool(std::max(threads, 1));
        EdgeTraceState<unsigned char> state;
        auto actual = testimg::MakeMask<unsigned char>(bounds);
        if (threads == 0)
            CannyEdgeMap(state, *actual, *in.length, *in.dirX, *in.dirY, false, 0.8f, never, sink);
        else
            CannyEdgeMapOnAllCores(state, *actual, *in.length, *in.dirX, *in.dirY, false, 0.8f, never, sink);
        ExpectSameResult(expectedState, *expected, state, *actual);
    }
}

// A map with long, branching edges across every strip border: walks that start in one strip and
// end in another, junctions where the walk's order decides which branch is kept, and more strips
// than the pool has threads.
TEST(EdgeMapReference, WalksAcrossStripsKeepTheScanOrder)
{
    IntRect const bounds(0, 0, 300, 1100);
    Gradients in(bounds);
    // Zig-zag lines of weak lengths with a strong pixel every so often, crossing each other.
    for (int y = 1; y < bounds.y1 - 1; ++y)
        for (int k = 0; k < 6; ++k)
        {
            int const x = 20 + 45 * k + ((y / 37) % 2 ? y % 37 : 36 - y % 37);
            *in.length->PixelAddress(x, y) = (y * 7 + k) % 131 == 0 ? 0.95f : 0.6f;
            *in.dirX->PixelAddress(x, y) = 1.0f;
            *in.dirY->PixelAddress(x, y) = 0.0f;
        }
    ExpectTracedAsTheReference(in, bounds, {1, 3, 8});
}

// A square spiral of weak lengths with a strong pixel every so often, and a diagonal through its
// arms, on an empty map: few candidates, all of them in groups with weak pixels, so that those
// groups alone are walked. The arms cross every strip border going down on the right and up on
// the left, and the junctions with the diagonal make the walks' order matter.
TEST(EdgeMapReference, WalksOfASpiralKeepTheScanOrder)
{
    IntRect const bounds(0, 0, 120, 240);
    Gradients in(bounds);
    in.length->Fill(0.0f, bounds);
    in.dirX->Fill(0.0f, bounds);
    in.dirY->Fill(0.0f, bounds);
    auto const put = [&](int x, int y, int n, float dirX, float dirY)
    {
        *in.length->PixelAddress(x, y) = n % 61 == 30 ? 0.95f : 0.6f;
        *in.dirX->PixelAddress(x, y) = dirX;
        *in.dirY->PixelAddress(x, y) = dirY;
    };
    // Sides right, down, left, up, each bound moving in by the gap once its side is drawn.
    int const gap = 10;
    int bound[4] = {5, bounds.x1 - 6, bounds.y1 - 6, 5}; // top, right, bottom, left
    int x = bound[3];
    int y = bound[0];
    int n = 0;
    for (int side = 0; bound[1] - bound[3] > 2 && bound[2] - bound[0] > 2; ++side)
    {
        int const d = side % 4;
        int const stepX = d == 0 ? 1 : d == 2 ? -1 : 0;
        int const stepY = d == 1 ? 1 : d == 3 ? -1 : 0;
        int const end = d == 0 ? bound[1] : d == 1 ? bound[2] : d == 2 ? bound[3] : bound[0];
        while ((stepX != 0 ? x : y) != end)
        {
            x += stepX;
            y += stepY;
            // The gradient lies across the side.
            put(x, y, n++, stepX != 0 ? 0.0f : 1.0f, stepX != 0 ? 1.0f : 0.0f);
        }
        bound[d] += d == 0 || d == 3 ? gap : -gap;
    }
    for (int k = 0; k < 100; ++k)
        put(10 + k, 180 - k, k + 11, 0.7071f, 0.7071f);

    ExpectTracedAsTheReference(in, bounds, {0, 1, 3, 8});
}

} // namespace
