/*
 * Times two ways of shrinking one large synthetic RGB photograph: a single tiled reduction to a
 * quarter of each side, at 8 and 16 bits, and the build of a whole image pyramid at 8 bits. Both
 * read the same lazily made source buffer, which is kept for the life of the process, so its
 * filling stays outside the timed loops. The reduction returns when its result is ready, whereas
 * the pyramid may finish later and is then awaited in an event loop.
 */
#include "bench/BenchSize.h"
#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/resample/ResampleImage.h"
#include "render/pyramid/ImagePyramid.h"
#include "render/pyramid/ImageResize.h"
#include "tests/support/TestApplication.h"

#include <QEventLoop>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>

namespace
{

// The host adapter's reduced reads of a 24-megapixel photograph (a quarter of its side, tiled
// on every thread, as ReadScaledSourcePixels does) and a whole pyramid build of it.

PixelOrganization const kRGB(ColorSpace::RGB, 3, false);

template <class T> std::shared_ptr<JzImageBuffer> const& PhotoBuffer()
{
    // One buffer exists per sample type; the first caller fills it and later callers share it, so
    // nobody may write to it.
    static std::shared_ptr<JzImageBuffer> const photo = []
    {
        auto buffer = std::make_shared<JzImageBuffer>(BenchPhoto(), static_cast<int>(sizeof(T)), 3);
        // Full scale is 32768 for 16-bit samples, not 65535, and the modulo by full + 1 keeps that
        // top value reachable. At x = 5, y = 2, c = 1 the sum is 10 + 4 + 7 * 7 = 63.
        uint32_t const full = sizeof(T) == 1 ? 255u : 32768u;
        for (int y = buffer->bounds.y0; y < buffer->bounds.y1; ++y)
        {
            T* row = reinterpret_cast<T*>(buffer->PixelAddress(0, y));
            for (int x = 0; x < buffer->Width(); ++x)
                for (int c = 0; c < 3; ++c)
                    row[x * 3 + c] = static_cast<T>(
                        (uint32_t(x) * (c + 1) + uint32_t(y) * (3 - c) + ((x ^ y) & 15u) * 7u) % (full + 1));
        }
        return buffer;
    }();
    return photo;
}

template <class T> void BM_ReadScaledQuarter24Mp(benchmark::State& state)
{
    JzImageBuffer const& source = *PhotoBuffer<T>();
    IntRect const quarter(0, 0, source.Width() / 4, source.Height() / 4);
    JzImageBuffer target(quarter, static_cast<int>(sizeof(T)), 3);
    int const jobs = QThread::idealThreadCount();
    // This untimed pass keeps first-call costs, such as first touching the target's memory, out of
    // the figures.
    ImageResize::ScaleImageTiled(target, source, sizeof(T), kRGB, source.bounds, quarter, kResampleTent,
                                 jobs);
    for (auto _ : state)
    {
        JzResult const r = ImageResize::ScaleImageTiled(target, source, sizeof(T), kRGB, source.bounds,
                                                        quarter, kResampleTent, jobs);
        if (!r.Succeeded())
            state.SkipWithError("scale failed");
        benchmark::DoNotOptimize(target.data);
        benchmark::ClobberMemory();
    }
    // The rate counts target pixels: a 6000 x 4000 source gives 1500 x 1000, or 1.5 million per
    // iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(quarter.Width()) * quarter.Height());
    state.SetLabel(std::to_string(jobs) + " jobs");
}
BENCHMARK_TEMPLATE(BM_ReadScaledQuarter24Mp, unsigned char)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ReadScaledQuarter24Mp, unsigned short)->Unit(benchmark::kMillisecond)->UseRealTime();

/// state.range(0): 0 for the pyramid's own tiles per level (half the threads), 1 for a tile per thread.
void BM_PyramidBuild24Mp(benchmark::State& state)
{
    // The pyramid's level runs end through the event loop.
    testapp::EnsureApplication();
    JzImageBuffer const& source = *PhotoBuffer<unsigned char>();
    auto image = std::make_shared<Image<unsigned char>>(kRGB, source.bounds, source.data, source.rowBytes);
    ImagePyramid pyramid;
    if (state.range(0) != 0)
        pyramid.SetJobsPerLevel(QThread::idealThreadCount());
    for (auto _ : state)
    {
        QEventLoop loop;
        // Connected before Build so that the completion signal cannot be missed.
        QObject::connect(&pyramid, &ImagePyramid::PyramidCompleted, &loop, &QEventLoop::quit);
        // The loop is entered only while work is pending: a quit sent before exec has no effect,
        // and the wait would never end.
        if (pyramid.Build(image, nullptr).Succeeded() && pyramid.IsBuilding())
            loop.exec();
        if (pyramid.BuildCounter() != pyramid.LevelCount())
            state.SkipWithError("pyramid incomplete");
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(pyramid.LevelCount()) + " levels, " +
                   std::to_string(pyramid.JobsPerLevel()) + " jobs per level");
    pyramid.Reset();
}
BENCHMARK(BM_PyramidBuild24Mp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
