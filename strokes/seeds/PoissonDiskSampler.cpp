/*
 * Fills a rectangle with random points that keep a minimum spacing, by throwing darts and letting
 * the grid refuse those that land too close. Initialize fixes the seed, the rectangles, the
 * spacing and a fresh grid; ThrowDarts draws from the generator and stores accepted points in that
 * grid alone; the getters read them back. So the calls must come in that order, and a getter
 * called with no grid gives an empty list.
 */
#include "strokes/seeds/PoissonDiskSampler.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

void PoissonDiskSampler::Initialize(int seed, IntRect const& rect, bool tilable_, int k, double r_)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(r_ > 0.0) || !std::isfinite(r_))
        throw std::invalid_argument("seed points: the spacing must be positive and finite");
    // Dropped before the rectangle checks below: a run they refuse leaves no grid, so ThrowDarts
    // throws instead of using the previous run's points.
    grid.reset();
    tilable = tilable_;
    inner = rect;
    outer = rect;
    r = r_;
    generator.SetSeed(seed);
    if (tilable)
    {
        if (rect.IsEmpty())
            throw std::invalid_argument("seed points: a tile needs a non-empty rectangle");
        // A tile must hold several spacings across, or its periodic copies crowd each other.
        double const fifth = std::min(double(rect.x1) - rect.x0, double(rect.y1) - rect.y0) / 5.0;
        // For a 100 x 60 tile the limit is 12, so a spacing of 20 becomes 12 and one of 5 stays.
        r = std::min(r, fifth);
        margin = 2.5 * r;
        grid = std::make_unique<AccelerationGridTilable>(outer, k, r);
    }
    else
    {
        margin = 2.5 * r;
        double const grow = std::ceil(margin);
        double const limit = std::numeric_limits<int32_t>::max();
        // Tested in double because the int arithmetic of Expand could overflow. With r = 3 the
        // margin is 7.5 and each side moves out by 8.
        if (double(rect.x0) - grow < -limit || double(rect.y0) - grow < -limit ||
            double(rect.x1) + grow > limit || double(rect.y1) + grow > limit)
            throw std::invalid_argument(
                "seed points: the rectangle grown by the margin leaves the coordinate range");
        outer.Expand(static_cast<int>(grow));
        grid = std::make_unique<AccelerationGridNonTilable>(outer, k, r);
    }
}

int PoissonDiskSampler::ThrowDarts(AbortTester const& abort, ProgressUpdateSink& progress, int m, double p0,
                                   double p1, double d)
{
    if (!grid)
        throw std::invalid_argument("seed points: the sampler was not initialised");
    if (m < 0)
        throw std::invalid_argument("seed points: the try factor must not be negative");
    if (!(d > 0.0))
        throw std::invalid_argument("seed points: the density must be positive");

    // The area is an integer product; in 64 bits it cannot wrap for any int rectangle.
    double const area = double(int64_t(outer.x1) - outer.x0) * double(int64_t(outer.y1) - outer.y0);
    // A 100 x 100 area with r = 5 and d = 1.48 gives 270.27, hence 271 points. An empty area gives
    // 0 and the loop never runs.
    double const target = area > 0.0 ? std::ceil(area / (r * r * d)) : 0.0;
    // Beyond the int range the grid could never hold the points; the run ends on failures.
    int const N = target >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                    : static_cast<int>(target);
    double const x0 = outer.x0, x1 = outer.x1, y0 = outer.y0, y1 = outer.y1;

    int n = 0;
    int64_t tries = 0;
    int lastReported = 0;
    int inside = 0;
    while (n < N)
    {
        double const v = p0 + (double(n) / double(N)) * (p1 - p0);
        // The allowance grows as the area fills: with m = 2 the first point gets 22 tries, the
        // eleventh 42.
        int64_t const allowed = (int64_t(n) + 1) * m + 20;
        bool placed = false;
        for (int64_t attempt = 0; attempt < allowed; ++attempt)
        {
            ++tries;
            if (tries % 1000 == 0)
            {
                abort.ThrowIfAborted();
                if (n != lastReported)
                {
                    progress.SetProgress(v);
                    lastReported = n;
                }
            }
            // x is drawn before y; swapping the two would change every point a seed gives.
            double const x = generator.NextDouble(x0, x1);
            double const y = generator.NextDouble(y0, y1);
            Vector2<double> const candidate(x, y);
            if (!grid->InsertIfFree(candidate))
                continue;
            // Darts in the margin count towards N but not towards the result.
            if (inner.x0 <= x && x < inner.x1 && inner.y0 <= y && y < inner.y1)
                ++inside;
            ++n;
            placed = true;
            break;
        }
        // Running out of tries is a normal end: the points placed so far stay in the grid.
        if (!placed)
            break;
    }
    return inside;
}

void PoissonDiskSampler::GetPoints(std::vector<Vector2<double>>& points, double scale) const
{
    points.clear();
    if (!grid)
        return;
    if (tilable)
    {
        grid->GetAllPoints(points, scale);
        return;
    }
    std::vector<Vector2<double>> all;
    // Fetched unscaled, since inner is in unscaled coordinates.
    grid->GetAllPoints(all, 1.0);
    double const f = 1.0 / scale;
    for (Vector2<double> const& p : all)
        if (inner.x0 <= p.x && p.x < inner.x1 && inner.y0 <= p.y && p.y < inner.y1)
            points.push_back(Vector2<double>(p.x * f, p.y * f));
}

void PoissonDiskSampler::GetAllPoints(std::vector<Vector2<double>>& points, double scale) const
{
    points.clear();
    if (grid)
        grid->GetAllPoints(points, scale);
}
