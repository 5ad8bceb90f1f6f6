#include "media/toolkit/analysis/ColorSegmentation.h"

#include "imaging/blur/AnisotropicBlur.h"
#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/color/ColorConversion.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/operations/Alpha.h"
#include "media/toolkit/analysis/RecentInputs.h"
#include "media/toolkit/analysis/StripRows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <emmintrin.h> // SSE2, part of every x86-64 processor
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace
{

template <class T> float ToUnit(T v)
{
    return static_cast<float>(v) / FullScaleOf<T, float>();
}

/// Labelling always sees 8-bit colours, whatever the tile's depth.
inline unsigned char LabelByte(unsigned char v)
{
    return v;
}

inline unsigned char LabelByte(unsigned short v)
{
    return SampleTo8Bit(v);
}

/// db^2 + (da^2 + dL^2) in single precision, in the order of ColorDistance.
inline float DistanceSquared(float const* p, float const* c)
{
    float const dL = p[0] - c[0];
    float const da = p[1] - c[1];
    float const db = p[2] - c[2];
    return db * db + (da * da + dL * dL);
}

/// The centres as packed triples for the scans: the nearest-centre search runs per pixel.
std::vector<float> PackCenters(std::vector<Pixel<float>> const& centers)
{
    std::vector<float> packed(centers.size() * 3);
    for (size_t i = 0; i < centers.size(); ++i)
        for (int c = 0; c < 3; ++c)
            packed[i * 3 + static_cast<size_t>(c)] = centers[i][c];
    return packed;
}

/// Nearest centre by a linear scan in index order. The root is monotonic and, for single-precision
/// squares, strictly so in double precision: comparing the squares picks the same centre, with
/// the same ties, as comparing distances; only the final "closer than 1e8" test needs the root.
inline int NearestPacked(float const* lab, float const* centers, int count)
{
    int best = 0;
    float bestSquared = std::numeric_limits<float>::infinity();
    for (int i = 0; i < count; ++i)
    {
        float const d = DistanceSquared(lab, centers + 3 * i);
        if (d < bestSquared)
        {
            bestSquared = d;
            best = i;
        }
    }
    return std::sqrt(static_cast<double>(bestSquared)) < 1e8 ? best : 0;
}

PixelOrganization const kLabOrganization(ColorSpace::Lab, 3, false);

/// The largest tile whose labelling keeps its Lab colours for the lightness pass: a preview's
/// tiles, not the few large ones of a full-size render.
constexpr int64_t kMostKeptLabPixels = int64_t(1) << 20;

/// A label's colour: its Lab and its nearest centre.
struct LabAndCenter
{
    float lab[3];
    int nearest;
};

inline uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

/// Whether two Lab colours are the same to the bit.
inline bool SameLab(float const* a, float const* b)
{
    return std::memcmp(a, b, 3 * sizeof(float)) == 0;
}

/// Whether any of the sixteen labels from `labels` lies in first..end-1.
inline bool AnyLabelIn(unsigned char const* labels, int first, int end)
{
    __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(labels));
    __m128i const d = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(first)));
    __m128i const last = _mm_set1_epi8(static_cast<char>(end - first - 1));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, last), d)) != 0;
}

/// Adds the Lab colours of the pixels labelled first..end-1 (transparent ones left out) to their
/// clusters' sums and counts, each cluster in raster order. A run of one label adds up in
/// registers and is stored when another label of the range begins: the same additions in the
/// same order as adding every pixel to the stored sum at once.
template <class LabelT>
void SumClusters(Image<float> const& lab, Image<unsigned char> const& analysis,
                 SingleChannelImage<LabelT> const& labels, bool hasAlpha, int alphaIndex, int first, int end,
                 float* sums, int64_t* counts)
{
    IntRect const& lb = lab.bounds();
    int current = -1;
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f;
    int64_t count = 0;
    auto store = [&]
    {
        if (current < 0)
            return;
        float* s = sums + static_cast<ptrdiff_t>(current) * 3;
        s[0] = s0;
        s[1] = s1;
        s[2] = s2;
        counts[current] = count;
    };
    // A range of one centre (as the pool's pieces have) finds its pixels mostly in patches among
    // the others': blocks of sixteen byte labels without one of its own are passed over at once.
    constexpr int kBlock = 16;
    bool const blocks = sizeof(LabelT) == 1 && labels.pixelStep == 1;
    for (int32_t y = lb.y0; y < lb.y1; ++y)
    {
        float const* p = lab.PixelAddress(lb.x0, y);
        unsigned char const* a = analysis.PixelAddress(lb.x0, y) + alphaIndex;
        LabelT const* label = labels.PixelAddress(lb.x0, y);
        auto add = [&](int32_t i)
        {
            int const k = static_cast<int>(label[i * labels.pixelStep]);
            if (k < first || k >= end || (hasAlpha && a[i * analysis.pixelStep] == 0))
                return;
            if (k != current)
            {
                store();
                current = k;
                float const* s = sums + static_cast<ptrdiff_t>(k) * 3;
                s0 = s[0];
                s1 = s[1];
                s2 = s[2];
                count = counts[k];
            }
            float const* q = p + static_cast<ptrdiff_t>(i) * lab.pixelStep;
            s0 += q[0];
            s1 += q[1];
            s2 += q[2];
            ++count;
        };
        int32_t const w = lb.Width();
        int32_t i = 0;
        if (blocks)
            for (; i + kBlock <= w; i += kBlock)
                if (AnyLabelIn(reinterpret_cast<unsigned char const*>(label + i), first, end))
                    for (int32_t j = i; j < i + kBlock; ++j)
                        add(j);
        for (; i < w; ++i)
            add(i);
    }
    store();
}

} // namespace

template <class T, class LabelT>
Segmenter<T, LabelT>::Segmenter(IntRect const& seedRect_, int maxIterations_, int changeLimit_)
    : maxIterations(maxIterations_), changeLimit(changeLimit_), seedRect(seedRect_)
{
}

template <class T, class LabelT>
double Segmenter<T, LabelT>::ColorDistance(Pixel<float> const& a, Pixel<float> const& b)
{
    return std::sqrt(static_cast<double>(DistanceSquared(a.samples, b.samples)));
}

template <class T, class LabelT> int Segmenter<T, LabelT>::NearestCenter(float const* lab) const
{
    std::vector<float> const packed = PackCenters(centers);
    return NearestPacked(lab, packed.data(), static_cast<int>(centers.size()));
}

template <class T, class LabelT>
JzResult Segmenter<T, LabelT>::Initialize(Image<unsigned char> const& analysis, int clusterCount_, int seed_,
                                          AbortTester const& abortTester, ProgressUpdateSink& sink,
                                          double blackThreshold_, bool onAllCores)
{
    if (analysis.bounds().IsEmpty())
        throw std::invalid_argument("Segmenter::Initialize: empty analysis image");
    if (analysis.organization.colorChannels < 3)
        throw std::invalid_argument("Segmenter::Initialize: the analysis image needs three colour channels");
    if (seedRect.IsEmpty())
        throw std::invalid_argument("Segmenter::Initialize: empty seed rectangle");

    // Worked out on a copy and taken over only when complete, so that an abort leaves the
    // segmenter as it was rather than with half-drawn centres.
    Segmenter next(*this);
    double const t = std::isnan(blackThreshold_) ? 0.0 : std::min(1.0, std::max(0.0, blackThreshold_));
    next.blackThreshold = static_cast<int32_t>(t * FullScaleOf<T>());
    // Labels of LabelT cannot tell more clusters apart; more would index centres past the end.
    next.clusterCount = std::min(kMaxClusters, std::max(kMinClusters, clusterCount_));
    next.seed = seed_;

    ProgressUpdateSink& parent = sink;
    Image<float> lab(kLabOrganization, analysis.bounds());
    ProgressRange converting(parent, 0.2, 0.3);
    next.ConvertColors(analysis, lab, abortTester, converting, onAllCores);
    ProgressRange clustering(parent, 0.3, 0.4);
    next.FindClusterCenters(analysis, lab, abortTester, clustering, onAllCores);
    *this = std::move(next);
    return JzResult(0);
}

template <class T, class LabelT>
void Segmenter<T, LabelT>::ConvertColors(Image<unsigned char> const& analysis, Image<float>& lab,
                                         AbortTester const& abortTester, ProgressUpdateSink& progress,
                                         bool onAllCores)
{
    IntRect const& b = analysis.bounds();
    int const colorStart = analysis.organization.ColorStart();
    // One cache per strip, made by its first row: strips run side by side.
    std::vector<std::shared_ptr<RecentInputs<std::array<float, 3>>>> recent;
    analysisrows::WalkRows(
        onAllCores, b, abortTester, progress,
        [&](int32_t y, int strip)
        {
            std::shared_ptr<RecentInputs<std::array<float, 3>>>& cache = recent[static_cast<size_t>(strip)];
            if (!cache)
                cache = std::make_shared<RecentInputs<std::array<float, 3>>>(11);
            unsigned char const* p = analysis.PixelAddress(b.x0, y) + colorStart;
            float* out = lab.PixelAddress(b.x0, y);
            // Neighbours often share their colour, in the smooth areas of a blurred copy above
            // all: the conversion, the costly part, is then copied from the pixel before.
            unsigned char const* before = nullptr;
            for (int32_t x = b.x0; x < b.x1; ++x, p += analysis.pixelStep, out += lab.pixelStep)
            {
                if (before != nullptr && p[0] == before[0] && p[1] == before[1] && p[2] == before[2])
                {
                    float const* previous = out - lab.pixelStep;
                    out[0] = previous[0];
                    out[1] = previous[1];
                    out[2] = previous[2];
                }
                else
                {
                    bool found = false;
                    std::array<float, 3>& converted = cache->Find(p[0], p[1], p[2], found);
                    if (!found)
                        RGB8ToLab(p, converted.data());
                    std::copy(converted.begin(), converted.end(), out);
                }
                before = p;
            }
        },
        0.0, 1.0, &recent);
}

template <class T, class LabelT>
void Segmenter<T, LabelT>::FindClusterCenters(Image<unsigned char> const& analysis, Image<float> const& lab,
                                              AbortTester const& abortTester, ProgressUpdateSink& progress,
                                              bool onAllCores)
{
    IntRect const& lb = lab.bounds();
    int const n = clusterCount;

    centers.clear();
    RandomGenerator random(seed);
    // One scale for both axes: the analysis image is the layer reduced by one factor.
    double const m = static_cast<double>(lb.Width()) / static_cast<double>(seedRect.Width());
    for (int i = 0; i < n; ++i)
    {
        double const x = random.NextDouble(seedRect.x0, seedRect.x1);
        double const y = random.NextDouble(seedRect.y0, seedRect.y1);
        // Clamped in double before the conversion, so a far-off draw cannot overflow an int.
        Vector2<double> const inside = lb.NearestInside(Vector2<double>(
            lb.x0 + std::trunc((x - seedRect.x0) * m), lb.y0 + std::trunc((y - seedRect.y0) * m)));
        Pixel<float> center(kLabOrganization);
        float const* v = lab.PixelAddress(static_cast<int>(inside.x), static_cast<int>(inside.y));
        for (int c = 0; c < 3; ++c)
            center[c] = v[c];
        centers.push_back(center);
    }

    if (maxIterations < 1)
        return;

    SingleChannelImage<LabelT> labels(lb);
    labels.Fill(LabelT(0), lb);
    std::vector<float> sums(static_cast<size_t>(n) * 3, 0.0f);
    std::vector<int64_t> counts(static_cast<size_t>(n), 0);
    bool const hasAlpha = analysis.organization.hasAlpha;
    // Without alpha the pointer below stays on the pixel and is never read.
    int const alphaIndex = hasAlpha ? analysis.organization.AlphaIndex() : 0;
    int64_t changes = static_cast<int64_t>(lb.Width()) * lb.Height();
    int pass = 0;

    while (changes > changeLimit)
    {
        abortTester.ThrowIfAborted();
        progress.SetProgress(static_cast<double>(pass) / maxIterations);
        std::vector<float> const packed = PackCenters(centers);
        // The labels first, row by row (side by side with onAllCores); then the sums in raster
        // order, so that every centre adds up its pixels in the one order a single walk has.
        std::vector<int64_t> changed;
        analysisrows::WalkRows(
            onAllCores, lb, abortTester, NoProgress(),
            [&](int32_t y, int strip)
            {
                int64_t rowChanges = 0;
                float const* p = lab.PixelAddress(lb.x0, y);
                unsigned char const* a = analysis.PixelAddress(lb.x0, y) + alphaIndex;
                LabelT* label = labels.PixelAddress(lb.x0, y);
                float const* same = nullptr;
                int k = 0;
                for (int32_t x = lb.x0; x < lb.x1;
                     ++x, p += lab.pixelStep, a += analysis.pixelStep, label += labels.pixelStep)
                {
                    // Transparent pixels have no colour to vote with.
                    if (hasAlpha && *a == 0)
                    {
                        *label = LabelT(0);
                        continue;
                    }
                    // A colour the same as the last one's (whole patches of a smooth area) has its
                    // nearest centre.
                    if (same == nullptr || !SameLab(p, same))
                    {
                        k = NearestPacked(p, packed.data(), n);
                        same = p;
                    }
                    if (*label != k)
                    {
                        ++rowChanges;
                        *label = static_cast<LabelT>(k);
                    }
                }
                changed[static_cast<size_t>(strip)] += rowChanges;
            },
            0.0, 1.0, &changed);
        changes = 0;
        for (int64_t c : changed)
            changes += c;
        // A centre's sum is a chain of single-precision additions in raster order, which no split
        // of the pixels could repeat; the centres' chains are independent, though, so with
        // onAllCores every centre walks the labels for its own pixels side by side.
        auto sumClusters = [&](int first, int end)
        { SumClusters(lab, analysis, labels, hasAlpha, alphaIndex, first, end, sums.data(), counts.data()); };
        if (onAllCores)
            RunOnPool(static_cast<size_t>(n),
                      [&](size_t k) { sumClusters(static_cast<int>(k), static_cast<int>(k) + 1); });
        else
            sumClusters(0, n);
        for (int k = 0; k < n; ++k)
        {
            int64_t const count = counts[static_cast<size_t>(k)];
            if (count == 0)
                continue; // an empty cluster keeps its centre
            for (int c = 0; c < 3; ++c)
                centers[static_cast<size_t>(k)][c] =
                    sums[static_cast<size_t>(k) * 3 + static_cast<size_t>(c)] / static_cast<float>(count);
        }
        std::fill(sums.begin(), sums.end(), 0.0f);
        std::fill(counts.begin(), counts.end(), 0);
        if (++pass >= maxIterations)
            break;
    }
}

template <class T, class LabelT>
void Segmenter<T, LabelT>::SmoothLabels(SingleChannelImage<LabelT>& labels, AbortTester const& abortTester)
{
    IntRect const& b = labels.bounds();
    if (b.Width() < 3 || b.Height() < 3)
        return;
    // Every label is decided from the labels before the pass, never from ones it has already
    // changed: a label then depends on its 3 x 3 neighbourhood alone, so a tile grown by one
    // pixel cleans its own labels exactly as the whole image would, wherever its walk begins.
    // Row y reads rows y - 1 to y + 1 as they were before the pass, and the walk goes down: copies
    // of those three rows serve, row y + 1 copied before row y is written, instead of a copy of
    // every label of the tile.
    int32_t const width = b.Width();
    std::vector<LabelT> kept(3 * static_cast<size_t>(width));
    LabelT* rows[3] = {kept.data(), kept.data() + width, kept.data() + 2 * static_cast<size_t>(width)};
    auto load = [&](LabelT* row, int32_t y)
    {
        LabelT const* q = labels.PixelAddress(b.x0, y);
        for (int32_t i = 0; i < width; ++i, q += labels.pixelStep)
            row[i] = *q;
    };
    load(rows[0], b.y0);
    load(rows[1], b.y0 + 1);
    WalkRows(b.y0 + 1, b.y1 - 1, abortTester, NoProgress(),
             [&](int32_t y)
             {
                 load(rows[2], y + 1);
                 LabelT const* up = rows[0];
                 LabelT const* mid = rows[1];
                 LabelT const* down = rows[2];
                 LabelT* p = labels.PixelAddress(b.x0 + 1, y);
                 for (int32_t i = 1; i < width - 1; ++i, p += labels.pixelStep)
                 {
                     LabelT const c = mid[i];
                     // The eight neighbours in the order of the rule; the last differing one wins a
                     // minority.
                     LabelT const around[8] = {up[i - 1],  up[i],       up[i + 1], mid[i - 1],
                                               mid[i + 1], down[i - 1], down[i],   down[i + 1]};
                     int same = 0;
                     LabelT last = c;
                     for (LabelT v : around)
                     {
                         if (v == c)
                             ++same;
                         else
                             last = v;
                     }
                     if (same <= 2)
                         *p = last;
                 }
                 std::rotate(rows, rows + 1, rows + 3);
             });
}

template <class T, class LabelT>
JzResult Segmenter<T, LabelT>::LabelPixels(Image<T>& tile, AbortTester const& abortTester,
                                           ProgressUpdateSink& sink) const
{
    if (centers.empty())
        throw std::logic_error("Segmenter::LabelPixels before Initialize");
    if (tile.organization.colorChannels < 3)
        throw std::invalid_argument("Segmenter::LabelPixels: the tile needs three colour channels");
    IntRect const& b = tile.bounds();
    if (b.IsEmpty())
        return JzResult(0);

    SingleChannelImage<LabelT> labels(b);
    // An 8-bit tile is labelled from the very colours its lightness pass converts, so the Lab
    // colours are kept for that pass: the conversion is the costly part of the work. The copy
    // takes twelve bytes a pixel, though, in every task at once; a tile of a full-size render
    // (several megapixels) converts its colours again instead, which with the lightness pass's
    // cache of recent inputs takes no longer than faulting in and filling that much memory.
    bool const keepLab = sizeof(T) == 1 && static_cast<int64_t>(b.Width()) * b.Height() <= kMostKeptLabPixels;
    std::unique_ptr<Image<float>> tileLab;
    if (keepLab)
        tileLab = std::make_unique<Image<float>>(kLabOrganization, b);
    std::vector<float> const packed = PackCenters(centers);
    int const n = static_cast<int>(centers.size());
    int const colorStart = tile.organization.ColorStart();
    bool const hasAlpha = tile.organization.hasAlpha;
    int const alphaIndex = tile.organization.AlphaIndex();
    RecentInputs<LabAndCenter> recent;
    WalkRows(b.y0, b.y1, abortTester, NoProgress(),
             [&](int32_t y)
             {
                 T const* p = tile.PixelAddress(b.x0, y);
                 LabelT* label = labels.PixelAddress(b.x0, y);
                 float* kept = keepLab ? tileLab->PixelAddress(b.x0, y) : nullptr;
                 // Neighbours often share their 8-bit colour: its conversion, the costly part, and
                 // its nearest centre are then those of the last colour converted.
                 bool converted = false;
                 unsigned char last[3] = {0, 0, 0};
                 float lastLab[3] = {0.0f, 0.0f, 0.0f};
                 int lastNearest = 0;
                 for (int32_t x = b.x0; x < b.x1; ++x, p += tile.pixelStep, label += labels.pixelStep)
                 {
                     bool const transparent = hasAlpha && p[alphaIndex] == T(0);
                     if (!keepLab && transparent)
                     {
                         *label = LabelT(0);
                         continue;
                     }
                     T const* c = p + colorStart;
                     unsigned char const v[3] = {LabelByte(c[0]), LabelByte(c[1]), LabelByte(c[2])};
                     float local[3];
                     float* lab = keepLab ? kept : local;
                     if (converted && v[0] == last[0] && v[1] == last[1] && v[2] == last[2])
                     {
                         std::copy(lastLab, lastLab + 3, lab);
                     }
                     else
                     {
                         bool found = false;
                         LabAndCenter& e = recent.Find(v[0], v[1], v[2], found);
                         if (!found)
                         {
                             RGB8ToLab(v, e.lab);
                             e.nearest = NearestPacked(e.lab, packed.data(), n);
                         }
                         std::copy(e.lab, e.lab + 3, lab);
                         std::copy(v, v + 3, last);
                         std::copy(lab, lab + 3, lastLab);
                         lastNearest = e.nearest;
                         converted = true;
                     }
                     if (keepLab)
                         kept += tileLab->pixelStep;
                     *label = transparent ? LabelT(0) : static_cast<LabelT>(lastNearest);
                 }
             });
    SmoothLabels(labels, abortTester);

    ProgressRange lightness(sink, 0.7, 1.0);
    ApplyClusterLightness(tile, labels, tileLab.get(), abortTester, lightness);
    return JzResult(0);
}

template <class T, class LabelT>
void Segmenter<T, LabelT>::ApplyClusterLightness(Image<T>& tile, SingleChannelImage<LabelT>& labels,
                                                 Image<float> const* tileLab, AbortTester const& abortTester,
                                                 ProgressRange& progress) const
{
    constexpr int32_t U = FullScaleOf<T>();
    IntRect const& b = tile.bounds();
    int const colorStart = tile.organization.ColorStart();

    // The lightness of every cluster on the tile's scale, worked out once.
    std::vector<T> clusterLightness(static_cast<size_t>(kMaxClusters), T(0));
    for (size_t k = 0; k < centers.size(); ++k)
    {
        double const l = std::min(1.0, std::max(0.0, static_cast<double>(centers[k][0]) * 0.01));
        clusterLightness[k] = static_cast<T>(l * U);
    }

    // Each pixel's label is read once, by its own lightness: where the two share a type the
    // lightness takes the labels' place, and a tile holds one plane the fewer at once.
    std::unique_ptr<SingleChannelImage<T>> own;
    SingleChannelImage<T>* plane = nullptr;
    if constexpr (std::is_same_v<T, LabelT>)
        plane = &labels;
    else
    {
        own = std::make_unique<SingleChannelImage<T>>(b);
        plane = own.get();
    }
    SingleChannelImage<T>& lightness = *plane;
    ProgressRange first(progress, 0.0, 0.2);
    Pixel<T> pixel(tile.organization);
    WalkRows(b.y0, b.y1, abortTester, first,
             [&](int32_t y)
             {
                 pixel.samples = tile.PixelAddress(b.x0, y);
                 LabelT const* label = labels.PixelAddress(b.x0, y);
                 T* out = lightness.PixelAddress(b.x0, y);
                 for (int32_t x = b.x0; x < b.x1; ++x, pixel.samples += tile.pixelStep,
                              label += labels.pixelStep, out += lightness.pixelStep)
                 {
                     *out = static_cast<int32_t>(pixel.Luminance()) < blackThreshold
                                ? T(0)
                                : clusterLightness[*label];
                 }
             });

    AbortTester const& tester = abortTester;
    ProgressRange second(progress, 0.2, 0.4);
    JzImageUtils::AnisotropicBlur(lightness, 0.01, tester, second);
    ProgressRange third(progress, 0.4, 0.6);
    JzImageUtils::AnisotropicBlur(lightness, 0.01, tester, third);

    ProgressRange last(progress, 0.6, 1.0);
    // Keyed by the lightness and the chroma's bits, or the colour: the inputs of the conversion.
    RecentInputs<std::array<T, 3>> recent;
    WalkRows(b.y0, b.y1, abortTester, last,
             [&](int32_t y)
             {
                 T* p = tile.PixelAddress(b.x0, y) + colorStart;
                 T const* l = lightness.PixelAddress(b.x0, y);
                 float const* kept = tileLab != nullptr ? tileLab->PixelAddress(b.x0, y) : nullptr;
                 // A pixel with the very inputs of the one before (its lightness and chroma, or
                 // colour) takes its colour: flat patches convert once.
                 bool converted = false;
                 T lastLightness = T(0);
                 float lastChroma[2] = {0.0f, 0.0f};
                 T lastColor[3] = {T(0), T(0), T(0)};
                 T lastOut[3] = {T(0), T(0), T(0)};
                 for (int32_t x = b.x0; x < b.x1; ++x, p += tile.pixelStep, l += lightness.pixelStep)
                 {
                     bool const same =
                         converted && *l == lastLightness &&
                         (kept != nullptr ? std::memcmp(kept + 1, lastChroma, sizeof(lastChroma)) == 0
                                          : std::equal(p, p + 3, lastColor));
                     if (same)
                     {
                         std::copy(lastOut, lastOut + 3, p);
                         if (kept != nullptr)
                             kept += tileLab->pixelStep;
                         continue;
                     }
                     lastLightness = *l;
                     uint32_t first = 0;
                     uint32_t second = 0;
                     if (kept != nullptr)
                     {
                         std::copy(kept + 1, kept + 3, lastChroma);
                         first = FloatBits(kept[1]);
                         second = FloatBits(kept[2]);
                     }
                     else
                     {
                         std::copy(p, p + 3, lastColor);
                         first = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 16);
                         second = static_cast<uint32_t>(p[2]);
                     }
                     bool found = false;
                     std::array<T, 3>& out = recent.Find(static_cast<uint32_t>(*l), first, second, found);
                     if (!found)
                     {
                         float rgb[3];
                         float lab[3];
                         if (kept != nullptr)
                         {
                             lab[1] = kept[1];
                             lab[2] = kept[2];
                         }
                         else if constexpr (std::is_same_v<T, unsigned char>)
                         {
                             RGB8ToLab(p, lab);
                         }
                         else
                         {
                             rgb[0] = ToUnit(p[0]);
                             rgb[1] = ToUnit(p[1]);
                             rgb[2] = ToUnit(p[2]);
                             RGBToLab(rgb, lab);
                         }
                         lab[0] = static_cast<float>(static_cast<double>(*l) / U * 100.0);
                         LabToRGB(lab, rgb);
                         // The alpha sample is left as it is: it would come back unchanged from the
                         // round trip.
                         for (int c = 0; c < 3; ++c)
                         {
                             float const f = rgb[c] < 0.0f ? 0.0f : (rgb[c] > 1.0f ? 1.0f : rgb[c]);
                             out[static_cast<size_t>(c)] = static_cast<T>(f * static_cast<float>(U));
                         }
                     }
                     if (kept != nullptr)
                         kept += tileLab->pixelStep;
                     std::copy(out.begin(), out.end(), p);
                     std::copy(p, p + 3, lastOut);
                     converted = true;
                 }
             });
}

namespace
{

bool Opaque(Image<unsigned char> const& image)
{
    if (!image.organization.hasAlpha)
        return true;
    IntRect const& b = image.bounds();
    int const alpha = image.organization.AlphaIndex();
    for (int32_t y = b.y0; y < b.y1; ++y)
    {
        unsigned char const* a = image.PixelAddress(b.x0, y) + alpha;
        for (int32_t x = b.x0; x < b.x1; ++x, a += image.pixelStep)
            if (*a != 255)
                return false;
    }
    return true;
}

} // namespace

void BlurForSegmentation(Image<unsigned char>& copy, float sigma, AbortTester const& abortTester,
                         ProgressUpdateSink& sink)
{
    // An alpha of 255 leaves every colour sample as it is both ways: an opaque copy (the usual
    // photograph) is its own premultiplied form and needs neither pass, nor the pass back where
    // the blur kept it opaque.
    bool const premultiplied = !Opaque(copy);
    if (premultiplied)
        PremultiplyAlpha(copy, true);
    GaussianBlurImageOnAllCores(copy, copy.bounds(), 1, abortTester, sink, sigma, sigma, 0.0, 1.0);
    if (premultiplied || !Opaque(copy))
        UnpremultiplyAlpha(copy, true);
    else if (copy.organization.hasAlpha)
        copy.organization.straightAlpha = 1;
}

template class Segmenter<unsigned char, unsigned char>;
template class Segmenter<unsigned short, unsigned char>;

template <class T>
JzResult LabelPixelsOfAnyLayout(Segmenter<T, unsigned char> const& segmenter, Image<T>& tile,
                                AbortTester const& abortTester, ProgressUpdateSink& sink)
{
    PixelOrganization const& o = tile.organization;
    if (o.colorChannels >= 3)
        return segmenter.LabelPixels(tile, abortTester, sink);
    IntRect const r = tile.bounds();
    Image<T> colour(PixelOrganization(ColorSpace::RGB, 3, true, o.straightAlpha != 0, true), r);
    int const grey = o.ColorStart();
    // A grey tile without alpha counts as opaque: its one sample is all the pixel has.
    int const alpha = o.hasAlpha ? o.AlphaIndex() : -1;
    for (int y = r.y0; y < r.y1; ++y)
    {
        T const* s = tile.PixelAddress(r.x0, y);
        T* d = colour.PixelAddress(r.x0, y);
        for (int x = r.x0; x < r.x1; ++x, s += tile.pixelStep, d += colour.pixelStep)
        {
            d[0] = d[1] = d[2] = s[grey];
            d[3] = alpha >= 0 ? s[alpha] : static_cast<T>(SampleTraits<T>::kFull);
        }
    }
    JzResult const result = segmenter.LabelPixels(colour, abortTester, sink);
    for (int y = r.y0; y < r.y1; ++y)
    {
        T const* s = colour.PixelAddress(r.x0, y);
        T* d = tile.PixelAddress(r.x0, y);
        for (int x = r.x0; x < r.x1; ++x, s += colour.pixelStep, d += tile.pixelStep)
            d[grey] = static_cast<T>(
                (static_cast<int>(s[0]) + static_cast<int>(s[1]) + static_cast<int>(s[2]) + 1) / 3);
    }
    return result;
}

template JzResult LabelPixelsOfAnyLayout(Segmenter<unsigned char, unsigned char> const&,
                                         Image<unsigned char>&, AbortTester const&, ProgressUpdateSink&);
template JzResult LabelPixelsOfAnyLayout(Segmenter<unsigned short, unsigned char> const&,
                                         Image<unsigned short>&, AbortTester const&, ProgressUpdateSink&);
