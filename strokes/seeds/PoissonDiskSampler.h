#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/Vector2.h"
#include "imaging/geometry/RandomGenerator.h"
#include "strokes/seeds/AccelerationGrid.h"

#include <memory>
#include <vector>

class AbortTester;
class ProgressUpdateSink;

/// One dart-throwing run: random candidates over a rectangle, each kept when no kept point
/// lies closer than the spacing. Serves one run at a time: Initialize, ThrowDarts once, then
/// GetPoints. Belongs to one caller.
class PoissonDiskSampler
{
public:
    PoissonDiskSampler() = default;
    PoissonDiskSampler(PoissonDiskSampler const&) = delete;
    PoissonDiskSampler& operator=(PoissonDiskSampler const&) = delete;

    /// Sets up a run over rect with spacing r and k points per grid cell. A tilable run
    /// treats rect as one period of a torus and lowers r to a fifth of its smaller side when
    /// larger; otherwise darts land in rect grown by ceil(2.5 r) on every side, so points near
    /// rect's edges are spaced like those inside. Throws std::invalid_argument unless r is
    /// positive and finite, or when a tilable rect is empty.
    void Initialize(int seed, IntRect const& rect, bool tilable, int k, double r);

    /// Throws darts until ceil(A / (r^2 d)) points are placed (A the dart area) or a point
    /// fails (n + 1) m + 20 times in a row. Polls abort every 1000 tries and then reports
    /// p0 + (n / N)(p1 - p0) to progress when n changed. Returns the points placed inside the
    /// inner rectangle. Throws std::invalid_argument for m < 0, d <= 0
    /// or a sampler that was not initialised; RenderAbortException on abort.
    int ThrowDarts(AbortTester const& abort, ProgressUpdateSink& progress, int m, double p0, double p1,
                   double d);

    /// Replaces points by the placed points times 1 / scale: all of them when tilable, else
    /// those inside the inner rectangle (tested before scaling).
    void GetPoints(std::vector<Vector2<double>>& points, double scale) const;
    /// Diagnostics: GetPoints without the inner-rectangle filter.
    void GetAllPoints(std::vector<Vector2<double>>& points, double scale) const;

    bool Tilable() const { return tilable; }
    IntRect const& InnerRect() const { return inner; }
    IntRect const& OuterRect() const { return outer; }
    /// The spacing in use (after the tilable lowering).
    double Spacing() const { return r; }
    AccelerationGrid const* Grid() const { return grid.get(); }
    /// Destroys the grid of the last run.
    void ReleaseGrid() { grid.reset(); }

private:
    bool tilable = false;
    IntRect inner;
    IntRect outer;
    double r = 0.0;
    double margin = 0.0;
    RandomGenerator generator{0};
    std::unique_ptr<AccelerationGrid> grid;
};
