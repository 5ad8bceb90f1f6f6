#include "strokes/seeds/SeedPoints.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/PoolRun.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/geometry/RandomGenerator.h"
#include "strokes/seeds/GeneratorJump.h"
#include "strokes/seeds/PoissonDiskSampler.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

namespace
{

constexpr int kTileCount = 5;
// About 1 / (1.48 r^2) points per unit area: dense enough that most of a tile is covered
// before darts start failing.
constexpr double kDensity = 1.48;
constexpr int kTryFactor = 2;

// Start of the tile along one axis. A corner in [-side, 0] (the origin, or a rectangle grown
// by a margin) starts the tile there; any other corner would give an empty, negative or huge
// tile, so the tile starts at 0 and its copies are laid from the corner instead.
int TileStart(int corner, int side)
{
    return (corner >= -side && corner <= 0) ? corner : 0;
}

/// The least and greatest coordinates of a tile's points; an empty tile passes every test.
struct TileExtent
{
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;

    void Include(Vector2<double> const& p)
    {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
};

int64_t CeilDivPositive(int64_t a, int64_t b)
{
    return a <= 0 ? 0 : (a + b - 1) / b;
}

} // namespace

int SeedTileSide(double spacing)
{
    double const s = std::ceil(20.0 * spacing);
    if (!(s >= 10.0))
        return 10; // also NaN
    if (s > 1000.0)
        return 1000;
    return static_cast<int>(s);
}

IntRect SeedTileRect(IntRect const& rect, int side)
{
    return IntRect(TileStart(rect.x0, side), TileStart(rect.y0, side), side, side);
}

int GeneratePoissonDiskPoints(std::vector<Vector2<double>>& points, IntRect const& R, uint32_t seed,
                              AbortTester const& abort, ProgressUpdateSink& progress, double spacing)
{
    if (!(spacing > 0.0) || !std::isfinite(spacing))
        throw std::invalid_argument("seed points: the spacing must be positive and finite");

    int const s = SeedTileSide(spacing);
    IntRect const T = SeedTileRect(R, s);
    int64_t const Tw = int64_t(T.x1) - T.x0;
    int64_t const Th = int64_t(T.y1) - T.y0;

    // The tiles are independent runs, each from its own seed, so they are thrown side by side.
    // Pool threads must not call the caller's tester or sink, so the tiles ask and report
    // nothing; the tester is asked before and after them instead.
    abort.ThrowIfAborted();
    std::vector<Vector2<double>> tiles[kTileCount];
    RunOnPool(kTileCount,
              [&](size_t i)
              {
                  // Unsigned sum, then a truncating remainder: a sum beyond INT_MAX gives a
                  // negative seed, which the generator folds into its range.
                  int const tileSeed = static_cast<int>(uint32_t(i) + seed) % 1000;
                  PoissonDiskSampler sampler;
                  sampler.Initialize(tileSeed, T, true, 1, spacing);
                  sampler.ThrowDarts(NeverAborted(), NoProgress(), kTryFactor, 0.0, 1.0, kDensity);
                  sampler.GetPoints(tiles[i], 1.0);
              });
    abort.ThrowIfAborted();

    // Widths in 64 bits: a rectangle spanning most of the int range has no int width.
    int64_t const Rw = int64_t(R.x1) - R.x0;
    int64_t const Rh = int64_t(R.y1) - R.y0;
    int64_t const nx = CeilDivPositive(Rw, Tw);
    int64_t const ny = CeilDivPositive(Rh, Th);

    if (nx > 0 && ny > 0)
    {
        // Room for the expected points up front: a request too large to hold fails here,
        // before anything is appended, instead of part way through.
        size_t total = 0;
        for (auto const& t : tiles)
            total += t.size();
        double const expected =
            std::ceil(double(total) / kTileCount * (double(Rw) / double(Tw)) * (double(Rh) / double(Th)));
        if (expected > double(points.max_size() - points.size()))
            throw std::length_error("seed points: too many points");
        points.reserve(points.size() + static_cast<size_t>(expected));
    }

    // A rounded sum never passes a larger one, so a copy whose tile's extreme coordinates land
    // inside the rectangle lands there with every point: those copies are appended untested.
    TileExtent extents[kTileCount];
    for (int i = 0; i < kTileCount; ++i)
        for (Vector2<double> const& p : tiles[i])
            extents[i].Include(p);

    double const rx0 = R.x0, ry0 = R.y0, rx1 = R.x1, ry1 = R.y1;
    RandomGenerator chooser(static_cast<int>(seed));
    for (int64_t j = 0; j < ny; ++j)
    {
        progress.SetProgress(0.5 + 0.5 * double(j) / double(ny));
        double const oy = double(Th * j + R.y0);
        for (int64_t i = 0; i < nx; ++i)
        {
            abort.ThrowIfAborted();
            int const which = chooser.NextInt(0, kTileCount);
            double const ox = double(Tw * i + R.x0);
            std::vector<Vector2<double>> const& tile = tiles[which];
            TileExtent const& e = extents[which];
            if (rx0 <= e.x0 + ox && e.x1 + ox < rx1 && ry0 <= e.y0 + oy && e.y1 + oy < ry1)
            {
                size_t const at = points.size();
                points.resize(at + tile.size());
                Vector2<double>* out = points.data() + at;
                for (Vector2<double> const& p : tile)
                    *out++ = Vector2<double>(p.x + ox, p.y + oy);
                continue;
            }
            for (Vector2<double> const& p : tile)
            {
                double const x = p.x + ox, y = p.y + oy;
                if (rx0 <= x && x < rx1 && ry0 <= y && y < ry1)
                    points.push_back(Vector2<double>(x, y));
            }
        }
    }
    return static_cast<int>(points.size());
}

void ShuffleSeedPoints(std::vector<Vector2<double>>& points, int seed)
{
    size_t const n = points.size();
    int const count = static_cast<int>(n);
    // Every partner takes one step, so the partners are drawn side by side. The swaps depend on
    // each other and follow in order; a partner some swaps ahead is asked for early, so that it is
    // in the cache when its swap comes instead of one miss after the other across a large list.
    std::unique_ptr<int[]> const partners(new int[n]);
    DrawOneStepEach(n, seed, [&](RandomGenerator& random, size_t k) { partners[k] = random.NextInt(count); });
    constexpr size_t kAhead = 16;
    for (size_t k = 0; k < n; ++k)
    {
        if (k + kAhead < n)
            __builtin_prefetch(&points[static_cast<size_t>(partners[k + kAhead])]);
        std::swap(points[k], points[static_cast<size_t>(partners[k])]);
    }
}
