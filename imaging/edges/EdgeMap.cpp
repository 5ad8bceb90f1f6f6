#include "imaging/edges/EdgeMap.h"

#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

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
                       uint32_t* histogram, AbortTester* abort, ProgressUpdateSink& progress)
{
    int const width = interior.Width();
    ptrdiff_t const ms = M.rowStep;
    ptrdiff_t const gs = kFromGrey ? grey->rowStep : 0;

    WalkRows(interior.y0, interior.y1, abort, &progress,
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
                  bool histogramRule, float fraction, AbortTester* abort, ProgressUpdateSink* progress)
{
    IntRect const bounds = edgeMap.bounds();
    // Every neighbour read lies inside the bounds, so inputs that cover them are all the
    // suppression needs; anything less is refused before the map is touched.
    bool const inputsCover =
        kFromGrey ? Covers(*grey, bounds) : Covers(*directionX, bounds) && Covers(*directionY, bounds);
    if (!abort || !progress || !Covers(M, bounds) || !inputsCover)
        throw RenderException();

    edgeMap.Fill(T(0), bounds);
    abort->ThrowIfAborted();
    ProgressRange suppressionRange(progress, 0.0, 0.5);
    ProgressRange tracingRange(progress, 0.5, 1.0);
    std::vector<uint32_t> histogram(kHistogramBins, 0);
    abort->ThrowIfAborted();
    state.visited = NewMask(bounds);
    abort->ThrowIfAborted();
    state.kept = NewMask(bounds);
    abort->ThrowIfAborted();

    IntRect const interior = bounds.Expanded(-1);
    if (interior.IsEmpty())
        return;

    SuppressNonMaxima<T, kFromGrey>(edgeMap, M, directionX, directionY, grey, interior, histogram.data(),
                                    abort, suppressionRange);
    SetThresholds(state, histogram.data(), static_cast<int64_t>(interior.Width()) * interior.Height(),
                  histogramRule, fraction);
    abort->ThrowIfAborted();
    TraceEdges(state, edgeMap, *state.visited, *state.kept, &tracingRange, abort).ThrowIfNotSucceeded();
}

} // namespace

template <class T>
void CannyEdgeMap(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                  SingleChannelImage<float> const& gradientLength,
                  SingleChannelImage<float> const& directionX, SingleChannelImage<float> const& directionY,
                  bool histogramRule, float fraction, AbortTester* abort, ProgressUpdateSink* progress)
{
    BuildEdgeMap<T, false>(state, edgeMap, gradientLength, &directionX, &directionY, nullptr, histogramRule,
                           fraction, abort, progress);
}

template <class T>
void EdgeHysteresis(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                    SingleChannelImage<float> const& gradientLength,
                    SingleChannelImage<unsigned short> const& grey, bool histogramRule, float fraction,
                    AbortTester* abort, ProgressUpdateSink* progress)
{
    BuildEdgeMap<T, true>(state, edgeMap, gradientLength, nullptr, nullptr, &grey, histogramRule, fraction,
                          abort, progress);
}

template <class T>
JzResult TraceEdges(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                    SingleChannelImage<bool>& visited, SingleChannelImage<bool>& kept,
                    ProgressUpdateSink* progress, AbortTester* abort)
{
    IntRect const interior = edgeMap.bounds().Expanded(-1);
    if (interior.IsEmpty())
        return JzResult(JzResult::kSuccess);
    // The walks read the state's masks, so the ones passed here must be the same.
    if (!abort || state.visited.get() != &visited || state.kept.get() != &kept ||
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

    WalkRows(interior.y0, interior.y1, abort, nullptr,
             [&](int32_t y)
             {
                 for (int x = interior.x0; x < interior.x1; ++x)
                     if (!tracer.Kept(x, y))
                         tracer.Edge(x, y) = T(0);
             });
    return JzResult(JzResult::kSuccess);
}

template <class T>
void FollowEdge(EdgeTraceState<T>& state, Vector2<int> const& start, SingleChannelImage<T>& edgeMap)
{
    IntRect const interior = edgeMap.bounds().Expanded(-1);
    if (!interior.Contains(start) || !MasksCover(state.visited.get(), state.kept.get(), interior))
        throw RenderException();
    Tracer<T>(state, edgeMap, *state.visited, *state.kept, interior).Follow(start.x, start.y);
}

#define BRUSHFOLD_INSTANTIATE_EDGE_MAP(T)                                                                    \
    template void CannyEdgeMap<T>(EdgeTraceState<T>&, SingleChannelImage<T>&,                                \
                                  SingleChannelImage<float> const&, SingleChannelImage<float> const&,        \
                                  SingleChannelImage<float> const&, bool, float, AbortTester*,               \
                                  ProgressUpdateSink*);                                                      \
    template void EdgeHysteresis<T>(                                                                         \
        EdgeTraceState<T>&, SingleChannelImage<T>&, SingleChannelImage<float> const&,                        \
        SingleChannelImage<unsigned short> const&, bool, float, AbortTester*, ProgressUpdateSink*);          \
    template JzResult TraceEdges<T>(EdgeTraceState<T>&, SingleChannelImage<T>&, SingleChannelImage<bool>&,   \
                                    SingleChannelImage<bool>&, ProgressUpdateSink*, AbortTester*);           \
    template void FollowEdge<T>(EdgeTraceState<T>&, Vector2<int> const&, SingleChannelImage<T>&);

BRUSHFOLD_INSTANTIATE_EDGE_MAP(unsigned char)
BRUSHFOLD_INSTANTIATE_EDGE_MAP(unsigned short)
BRUSHFOLD_INSTANTIATE_EDGE_MAP(float)
