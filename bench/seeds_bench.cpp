// Seed points and dab stamping over a 24-megapixel photograph: the blue-noise points that every
// scattering medium starts from, and the background dabs printed through one render pass.

#include "bench/BenchSize.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/geometry/RandomGenerator.h"
#include "strokes/dabs/DabStamping.h"
#include "strokes/raster/PaintOperation.h"
#include "strokes/seeds/SeedPoints.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

// Times point generation by itself, then dab printing with its inputs prepared outside the timed
// loop. For the second, a fresh set of points becomes a list of dabs, which is stamped through a
// set of textured operations into a colour image and a height image of equal bounds. Fixed seeds
// give repeated runs the same input, so timings can be compared.
int const kWidth = BenchSize(6000);
int const kHeight = BenchSize(4000);

// Spacing in pixels: 2 (the dense dots of the pointillism medium) to 20 (large dabs).
void BM_SeedPoints(benchmark::State& state)
{
    double const spacing = static_cast<double>(state.range(0));
    AbortTester const& abort = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    std::vector<Vector2<double>> points;
    for (auto _ : state)
    {
        // Empties the vector but keeps its capacity, so a later iteration need not grow the buffer
        // from nothing.
        points.clear();
        GeneratePoissonDiskPoints(points, IntRect(-8, -8, kWidth + 8, kHeight + 8), 1234, abort, sink,
                                  spacing);
        benchmark::DoNotOptimize(points.data());
    }
    // Reported because the count depends on the spacing: ten times the spacing leaves roughly a
    // hundredth of the points. The size is the last iteration's, and multiplying it by the
    // iterations relies on the fixed seed giving the same count each time.
    state.counters["points"] = static_cast<double>(points.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_SeedPoints)->Arg(2)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

/// A round brush: coverage falling off towards the rim, shading a little below it.
template <class T>
std::vector<std::shared_ptr<ColorOperation<T>>> MakeOperations(Image<T>& target,
                                                               Image<unsigned short>& height, int side)
{
    // The operations share target and height, but each fills a texture of its own. side must be at
    // least 2, since the radius below is divided by c, which is 0 for a side of 1.
    std::vector<std::shared_ptr<ColorOperation<T>>> ops;
    for (int i = 0; i < 20; ++i)
    {
        auto op = std::make_shared<PaintOperation<T>>(target, height);
        Image<unsigned short>* tex = op->CreateTexture(
            PixelOrganization(ColorSpace::Gray, 2, true, false, true), IntRect(0, 0, side, side));
        double const c = 0.5 * (side - 1);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                double const r = std::hypot(x - c, y - c) / c;
                // With side 24, c is 11.5: texel (11, 11) has r of about 0.06 and coverage near
                // 32640, while a corner has r of about 1.41 and gets 0.
                auto const coverage = static_cast<unsigned short>(r >= 1.0 ? 0 : 32768 * (1.0 - r * r));
                unsigned short* p = tex->PixelAddress(x, y);
                // The factor runs from 0.70 to 0.89 over the twenty operations, so the textures
                // differ and this sample never exceeds the coverage in p[2].
                p[0] = static_cast<unsigned short>(coverage * (0.7 + 0.01 * i));
                p[1] = static_cast<unsigned short>(coverage / 2);
                p[2] = coverage;
            }
        ops.push_back(op);
    }
    return ops;
}

std::vector<BrushDab> MakeDabs(double spacing, float size)
{
    AbortTester const& abort = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    std::vector<Vector2<double>> points;
    GeneratePoissonDiskPoints(points, IntRect(0, 0, kWidth, kHeight), 99, abort, sink, spacing);
    // The draws below run in a fixed order: size, angle, length, then three colours. Reordering
    // them or adding one changes the dabs and so the measured work.
    RandomGenerator random(7);
    std::vector<BrushDab> dabs(points.size());
    for (size_t i = 0; i < points.size(); ++i)
    {
        BrushDab& d = dabs[i];
        d.position = Vector2<float>(static_cast<float>(points[i].x), static_cast<float>(points[i].y));
        d.size = size * random.NextFloat(0.9f, 1.1f);
        // The length is bounded by the nominal size, not the varied d.size: up to 36 for a size of
        // 24.
        float const angle = random.NextFloat(0.0f, 6.2831853f), length = random.NextFloat(0.0f, 1.5f * size);
        d.reach = Vector2<float>(length * std::cos(angle), length * std::sin(angle));
        d.color = Pixel<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, true));
        for (int c = 0; c < 3; ++c)
            d.color[c] = static_cast<unsigned char>(random.NextInt(256));
        d.color[3] = 255;
    }
    return dabs;
}

// Background dabs of size 24 at the spacing of density 0.9 (0.26 x size), printed over the whole
// photograph in one pass, 8-bit and 16-bit.
template <class T> void BM_StampDabs(benchmark::State& state)
{
    float const size = 24.0f;
    std::vector<BrushDab> const dabs = MakeDabs(0.26 * size, size);
    IntRect const bounds(0, 0, kWidth, kHeight);
    Image<T> target(PixelOrganization(ColorSpace::RGB, 3, true, false, true), bounds);
    Image<unsigned short> height(PixelOrganization(ColorSpace::Gray, 1, true, false, true), bounds);
    // Writing both images here also touches their memory before timing starts. They are not
    // cleared between iterations, so later passes print over earlier paint.
    target.Fill(T(0), bounds);
    height.Fill(static_cast<unsigned short>(0), bounds);
    // Declared after target and height, so the operations built on those images are destroyed
    // before them.
    auto const ops = MakeOperations(target, height, static_cast<int>(std::ceil(size)));
    CoordinateMapping<float> const identity;
    AbortTester const& abort = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    for (auto _ : state)
    {
        StampDabs<T>(dabs, target, height, bounds, ops, identity, abort, sink);
        benchmark::ClobberMemory();
    }
    state.counters["dabs"] = static_cast<double>(dabs.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(dabs.size()));
}
BENCHMARK_TEMPLATE(BM_StampDabs, unsigned char)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StampDabs, unsigned short)->Unit(benchmark::kMillisecond);

} // namespace
