#include "strokes/dabs/DabStamping.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "strokes/dabs/DabRasterizer.h"
#include "strokes/render/StrokeColor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

int RoundSaturated(float v)
{
    float const f = std::floor(v + 0.5f);
    if (!(f >= -2147483648.0f))
        return INT32_MIN;
    if (f >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int>(f);
}

namespace
{

Vector2<int> RoundVertex(float x, float y)
{
    return Vector2<int>(RoundSaturated(x), RoundSaturated(y));
}

/// A dab ready to print: its quad, operation and the colour SetColor gave the operation for it.
template <class T> struct PlacedDab
{
    /// The part of the target its quad may touch: [x0, x1) x [y0, y1), set by BatchPrinter::Add.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Vector2<int> vertices[4];
    Vector2<int> textureCoordinates[4];
    ColorOperation<T>* operation = nullptr;
    Pixel<T> color;
};

/// Side of the square blocks that printing walks through; a block of the target and its height
/// image stays in the core's cache while every dab of a batch that touches it is printed.
constexpr int kBlockSide = 128;
/// A batch is printed once its dabs' boxes add up to this many times the target's area (or it
/// holds kMaxBatch dabs): large enough for blocks to be reused, small enough that the abort
/// polls between batches stay frequent.
constexpr int64_t kBatchCoverage = 8;
constexpr size_t kMaxBatch = 1 << 14;

/// Prints a batch of dabs block by block. Each pixel still receives its dabs in list order, and
/// a dab clipped to a block sets exactly the pixels (and values) it sets unclipped there, so the
/// result is that of printing the dabs one after another over the whole target; only the order
/// of memory accesses changes. With a print area only its rectangle and its single pixels are
/// printed, each of them as over the whole target.
template <class T> class BatchPrinter
{
public:
    BatchPrinter(DabRasterizer<T>& rasterizer_, IntRect const& bounds_, DabPrintArea const* area)
        : rasterizer(rasterizer_), bounds(bounds_), whole(area ? area->whole.Intersection(bounds_) : bounds_),
          columns(bounds_.IsEmpty() ? 0 : (bounds_.Width() + kBlockSide - 1) / kBlockSide),
          rows(bounds_.IsEmpty() ? 0 : (bounds_.Height() + kBlockSide - 1) / kBlockSide),
          bins(static_cast<size_t>(columns) * static_cast<size_t>(rows)),
          limit(kBatchCoverage * static_cast<int64_t>(bounds_.Width()) * bounds_.Height())
    {
        if (!area || area->pixels.empty() || bins.empty())
            return;
        // A pixel given twice (or inside the rectangle) must still receive each dab once.
        std::vector<Vector2<int>> pixels;
        for (Vector2<int> const& p : area->pixels)
            if (bounds.Contains(p.x, p.y) && !whole.Contains(p.x, p.y))
                pixels.push_back(p);
        std::sort(pixels.begin(), pixels.end(),
                  [](Vector2<int> const& a, Vector2<int> const& b)
                  { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        pixels.erase(std::unique(pixels.begin(), pixels.end(),
                                 [](Vector2<int> const& a, Vector2<int> const& b)
                                 { return a.x == b.x && a.y == b.y; }),
                     pixels.end());
        blockPixels.resize(bins.size());
        for (Vector2<int> const& p : pixels)
            blockPixels[static_cast<size_t>((p.y - bounds.y0) / kBlockSide) * static_cast<size_t>(columns) +
                        static_cast<size_t>((p.x - bounds.x0) / kBlockSide)]
                .push_back(p);
    }

    /// Adds a dab (its vertices rounded); one whose quad misses the target is dropped.
    void Add(PlacedDab<T> const& placed)
    {
        Vector2<int> const* V = placed.vertices;
        int64_t minX = V[0].x, maxX = minX, minY = V[0].y, maxY = minY;
        for (int k = 1; k < 4; ++k)
        {
            minX = std::min<int64_t>(minX, V[k].x);
            maxX = std::max<int64_t>(maxX, V[k].x);
            minY = std::min<int64_t>(minY, V[k].y);
            maxY = std::max<int64_t>(maxY, V[k].y);
        }
        // The rasteriser draws nothing outside [minX, maxX) x [minY, maxY). Without single
        // pixels to print nothing outside the whole rectangle is printed either.
        IntRect const& reach = blockPixels.empty() ? whole : bounds;
        if (bins.empty() || reach.IsEmpty() || maxX <= reach.x0 || minX >= reach.x1 || maxY <= reach.y0 ||
            minY >= reach.y1)
            return;
        int64_t const x0 = std::max<int64_t>(minX, reach.x0), x1 = std::min<int64_t>(maxX, reach.x1);
        int64_t const y0 = std::max<int64_t>(minY, reach.y0), y1 = std::min<int64_t>(maxY, reach.y1);
        uint32_t const index = static_cast<uint32_t>(batch.size());
        batch.push_back(placed);
        PlacedDab<T>& added = batch.back();
        added.x0 = static_cast<int>(x0);
        added.x1 = static_cast<int>(x1);
        added.y0 = static_cast<int>(y0);
        added.y1 = static_cast<int>(y1);
        int const bx0 = static_cast<int>((x0 - bounds.x0) / kBlockSide);
        int const bx1 = static_cast<int>((x1 - 1 - bounds.x0) / kBlockSide);
        int const by0 = static_cast<int>((y0 - bounds.y0) / kBlockSide);
        int const by1 = static_cast<int>((y1 - 1 - bounds.y0) / kBlockSide);
        for (int by = by0; by <= by1; ++by)
            for (int bx = bx0; bx <= bx1; ++bx)
                bins[static_cast<size_t>(by) * static_cast<size_t>(columns) + static_cast<size_t>(bx)]
                    .push_back(index);
        covered += (x1 - x0) * (y1 - y0);
    }

    bool Full() const { return covered >= limit || batch.size() >= kMaxBatch; }

    void Print()
    {
        if (batch.empty())
            return;
        for (int by = 0; by < rows; ++by)
            for (int bx = 0; bx < columns; ++bx)
            {
                std::vector<uint32_t>& bin =
                    bins[static_cast<size_t>(by) * static_cast<size_t>(columns) + static_cast<size_t>(bx)];
                if (bin.empty())
                    continue;
                int const x0 = bounds.x0 + bx * kBlockSide, y0 = bounds.y0 + by * kBlockSide;
                IntRect const block(x0, y0, std::min(x0 + kBlockSide, bounds.x1),
                                    std::min(y0 + kBlockSide, bounds.y1));
                IntRect const clip = block.Intersection(whole);
                if (!clip.IsEmpty())
                {
                    rasterizer.SetClip(clip);
                    // A clip smaller than the block (a print area's edge) misses some of its
                    // dabs altogether: they are passed over without setting up their quads.
                    // Each dab's pixels are asked for while the one before it prints.
                    PlacedDab<T> const* ready = nullptr;
                    for (uint32_t const index : bin)
                    {
                        PlacedDab<T> const& p = batch[index];
                        if (!(p.x0 < clip.x1 && clip.x0 < p.x1 && p.y0 < clip.y1 && clip.y0 < p.y1))
                            continue;
                        rasterizer.Prefetch(IntRect(p.x0, p.y0, p.x1, p.y1).Intersection(clip));
                        if (ready)
                            PrintDab(*ready);
                        ready = &p;
                    }
                    if (ready)
                        PrintDab(*ready);
                }
                if (!blockPixels.empty())
                    for (Vector2<int> const& q :
                         blockPixels[static_cast<size_t>(by) * static_cast<size_t>(columns) +
                                     static_cast<size_t>(bx)])
                    {
                        rasterizer.SetClip(IntRect(q.x, q.y, q.x + 1, q.y + 1));
                        for (uint32_t const index : bin)
                        {
                            PlacedDab<T> const& p = batch[index];
                            if (p.x0 <= q.x && q.x < p.x1 && p.y0 <= q.y && q.y < p.y1)
                                PrintDab(p);
                        }
                    }
                bin.clear();
            }
        // Each operation ends with the colour of its last dab, as printing dab after dab leaves it.
        for (PlacedDab<T> const& p : batch)
            p.operation->color = p.color;
        batch.clear();
        covered = 0;
        rasterizer.SetClip(bounds);
    }

private:
    void PrintDab(PlacedDab<T> const& p)
    {
        p.operation->color = p.color;
        rasterizer.RasterizeQuad(*p.operation, p.vertices, p.textureCoordinates);
    }

    DabRasterizer<T>& rasterizer;
    IntRect const bounds;
    /// What is printed in full: the print area's rectangle within the target.
    IntRect const whole;
    int const columns;
    int const rows;
    /// Per block, the batch entries touching it, in list order.
    std::vector<std::vector<uint32_t>> bins;
    /// Per block, the print area's single pixels in it (none without them).
    std::vector<std::vector<Vector2<int>>> blockPixels;
    std::vector<PlacedDab<T>> batch;
    int64_t covered = 0;
    int64_t const limit;
};

} // namespace

template <class T>
void StampDabs(std::vector<BrushDab> const& dabs, Image<T>& target, Image<unsigned short>& height,
               IntRect const& rect, std::vector<std::shared_ptr<ColorOperation<T>>> const& operations,
               CoordinateMapping<float> const& mapping, AbortTester const& abort,
               ProgressUpdateSink& progress, DabPrintArea const* area)
{
    if (dabs.empty())
        return;
    if (operations.size() < 2)
        throw std::invalid_argument("StampDabs: needs at least one pair of operations");
    for (auto const& op : operations)
    {
        if (!op || !op->texture)
            throw std::invalid_argument("StampDabs: an operation or its texture is missing");
        PixelOrganization const& o = op->texture->organization;
        if (o.totalChannels != 3 || !o.hasAlpha || o.alphaLast == 0)
            throw std::invalid_argument(
                "StampDabs: dab textures hold shading, height and coverage, alpha last");
    }
    DabRasterizer<T> rasterizer(target, height);

    size_t const n = dabs.size();
    size_t const pairs = operations.size() / 2;
    float const meanScale = (mapping.scale.x + mapping.scale.y) * 0.5f;
    BatchPrinter<T> printer(rasterizer, target.bounds(), area);
    PlacedDab<T> placed;
    Vector2<int>* V = placed.vertices;
    Vector2<int>* UV = placed.textureCoordinates;

    // Only dabs that start inside rect count towards the polls, so a tile asks as often per
    // printed dab whatever share of the picture's dabs it holds. An abort keeps the dabs before
    // it: they count as printed.
    auto stamp = [&](size_t i)
    {
        BrushDab const& dab = dabs[i];
        float const size = std::max(2.0f, dab.size * meanScale);
        Vector2<float> const reach(dab.reach.x * mapping.scale.x, dab.reach.y * mapping.scale.y);
        Vector2<float> const P = mapping.Map(dab.position);
        // A dab is printed wholly or not at all, decided by its start point alone.
        if (!(rect.x0 <= P.x && P.x < rect.x1 && rect.y0 <= P.y && P.y < rect.y1))
            return false;

        float const reachLength = std::sqrt(reach.x * reach.x + reach.y * reach.y);
        float const C = std::max(size / 2.0f, reachLength);
        bool const elongated = C / (size * 0.5f) >= 1.5f;
        ColorOperation<T>& op = *operations[(i % pairs) * 2 + (elongated ? 1 : 0)];
        op.SetColor(StrokeColor<T>::From(dab.color));

        Vector2<float> const e = reachLength < 1e-10f
                                     ? Vector2<float>(1.0f, 0.0f)
                                     : Vector2<float>(reach.x / reachLength, reach.y / reachLength);
        Vector2<float> const w(e.x * 0.5f * size, e.y * 0.5f * size);
        Vector2<float> const k(-w.y, w.x);
        Vector2<float> const front(e.x * C, e.y * C);
        int const W = op.texture->width(), H = op.texture->height();
        V[0] = RoundVertex(P.x - w.x + k.x, P.y - w.y + k.y);
        V[1] = RoundVertex(P.x - w.x - k.x, P.y - w.y - k.y);
        V[2] = RoundVertex(P.x + front.x + k.x, P.y + front.y + k.y);
        V[3] = RoundVertex(P.x + front.x - k.x, P.y + front.y - k.y);
        UV[0] = Vector2<int>(0, H - 2);
        UV[1] = Vector2<int>(0, 0);
        UV[2] = Vector2<int>(W - 2, H - 2);
        UV[3] = Vector2<int>(W - 2, 0);
        placed.operation = &op;
        placed.color = op.color;
        // A texture under 2 x 2 has no interior to sample (and paint textures that small are
        // empty): nothing to print.
        if (W >= 2 && H >= 2)
        {
            printer.Add(placed);
            // Printing sooner or later changes no pixel (see BatchPrinter), only how long a
            // batch's blocks stay in the cache.
            if (printer.Full())
                printer.Print();
        }
        return true;
    };
    try
    {
        WalkItems(n, abort, progress, stamp);
    }
    catch (...)
    {
        printer.Print();
        throw;
    }
    printer.Print();
}

template void StampDabs<unsigned char>(std::vector<BrushDab> const&, Image<unsigned char>&,
                                       Image<unsigned short>&, IntRect const&,
                                       std::vector<std::shared_ptr<ColorOperation<unsigned char>>> const&,
                                       CoordinateMapping<float> const&, AbortTester const&,
                                       ProgressUpdateSink&, DabPrintArea const*);
template void StampDabs<unsigned short>(std::vector<BrushDab> const&, Image<unsigned short>&,
                                        Image<unsigned short>&, IntRect const&,
                                        std::vector<std::shared_ptr<ColorOperation<unsigned short>>> const&,
                                        CoordinateMapping<float> const&, AbortTester const&,
                                        ProgressUpdateSink&, DabPrintArea const*);
