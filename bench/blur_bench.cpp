// Planned Gaussian blur of a 24-megapixel photograph. The decimation should keep the cost nearly
// flat as sigma grows; below it (sigma under about 2.73) the whole-image blur sweeps all channels
// at once.

#include "bench/BenchSize.h"
#include "imaging/blur/AnisotropicBlur.h"
#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SimdLevel.h"
#include "platform/memory/AllocatorTuning.h"

#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>

namespace
{

int const kWidth = BenchSize(6000);
int const kHeight = BenchSize(4000);

template <class T> void FillPhoto(Image<T>& image, double top)
{
    IntRect const& b = image.bounds();
    uint32_t state = 12345;
    int const channels = image.organization.totalChannels;
    for (int y = b.y0; y < b.y1; ++y)
    {
        T* p = image.PixelAddress(b.x0, y);
        for (int i = 0; i < b.Width() * channels; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // Smooth gradients with a little grain, like a photograph.
            double const v =
                0.5 + 0.3 * ((y + i / channels) % 997) / 997.0 + 0.2 * ((state >> 8) & 0xFF) / 255.0;
            p[i] = static_cast<T>(v * top);
        }
    }
}

void BM_GaussianBlurFloat(benchmark::State& state)
{
    float const sigma = static_cast<float>(state.range(0));
    IntRect const bounds(0, 0, kWidth, kHeight);
    SingleChannelImage<float> image(bounds);
    FillPhoto(image, 1.0);
    GaussianBlurPlan plan;
    plan.Init(bounds, 1, sigma, sigma);
    AbortTester const& abort = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    for (auto _ : state)
    {
        plan.Apply(image, abort, sink, 0.0, 1.0);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_GaussianBlurFloat)->Arg(1)->Arg(2)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

// Blurs a photograph of this organisation in place, over and over, on the calling thread or on
// Qt's global pool.
void BlurImage(benchmark::State& state, PixelOrganization const& organization, bool allCores)
{
    float const sigma = static_cast<float>(state.range(0));
    IntRect const bounds(0, 0, kWidth, kHeight);
    Image<unsigned char> image(organization, bounds);
    FillPhoto(image, 255.0);
    AbortTester const& abort = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    for (auto _ : state)
    {
        if (allCores)
            GaussianBlurImageOnAllCores(image, bounds, 1, abort, sink, sigma, sigma, 0.0, 1.0);
        else
            GaussianBlurImage(image, bounds, 1, abort, sink, sigma, sigma, 0.0, 1.0);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

void BM_GaussianBlurImageRgb8(benchmark::State& state)
{
    BlurImage(state, PixelOrganization(ColorSpace::RGB, 3, false), false);
}
BENCHMARK(BM_GaussianBlurImageRgb8)
    ->Arg(1)
    ->Arg(2)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

// A photograph with alpha on Qt's global pool, as the media's set-up analysis blurs it.
void BM_GaussianBlurImageOnAllCoresRgba8(benchmark::State& state)
{
    BlurImage(state, PixelOrganization(ColorSpace::RGB, 3, true), true);
}
BENCHMARK(BM_GaussianBlurImageOnAllCoresRgba8)
    ->Arg(1)
    ->Arg(2)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The whole-image blur of an RGBA photograph at each vector unit, side by side in one run (the
// wider units give the same bits): range(0) is the level (0 baseline, 1 AVX2, 2 AVX-512), range(1)
// sigma, range(2) the threads (1, or 0 for all, through the all-cores path).
void BM_GaussianBlurImageSimdLevel(benchmark::State& state)
{
    SimdLevel const level = static_cast<SimdLevel>(state.range(0));
    if (static_cast<int>(level) >= SimdLevelsAvailable())
    {
        state.SkipWithError("the processor lacks this unit");
        return;
    }
    // As the program sets its allocator at start-up.
    platform::KeepFreedLargeBlocks();
    float const sigma = static_cast<float>(state.range(1));
    bool const allCores = state.range(2) == 0;
    int const saved = QThreadPool::globalInstance()->maxThreadCount();
    if (!allCores)
        QThreadPool::globalInstance()->setMaxThreadCount(1);
    IntRect const bounds(0, 0, kWidth, kHeight);
    Image<unsigned char> photo(PixelOrganization(ColorSpace::RGB, 3, true), bounds);
    FillPhoto(photo, 255.0);
    Image<unsigned char> image(PixelOrganization(ColorSpace::RGB, 3, true), bounds);
    AbortTester const& abort = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    ScopedSimdCeiling const ceiling(level);
    for (auto _ : state)
    {
        state.PauseTiming();
        image.CopyFrom(photo, bounds);
        state.ResumeTiming();
        if (allCores)
            GaussianBlurImageOnAllCores(image, bounds, 1, abort, sink, sigma, sigma, 0.0, 1.0);
        else
            GaussianBlurImage(image, bounds, 1, abort, sink, sigma, sigma, 0.0, 1.0);
        benchmark::DoNotOptimize(image.data());
    }
    QThreadPool::globalInstance()->setMaxThreadCount(saved);
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_GaussianBlurImageSimdLevel)
    ->ArgsProduct({{0, 1, 2}, {1, 5}, {1, 0}})
    ->ArgNames({"level", "sigma", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The edge-following smoothing of a 24-megapixel mask, as the stylize shading and the comics ink
// use it: flat 0 and full areas parted by curved edges of every direction. range(0) is the
// threshold in thousandths (0: every inner pixel).
template <class T> void BM_AnisotropicBlur(benchmark::State& state)
{
    double const threshold = static_cast<double>(state.range(0)) * 0.001;
    int const full = sizeof(T) == 1 ? 255 : 32768;
    IntRect const bounds(0, 0, kWidth, kHeight);
    SingleChannelImage<T> mask(bounds);
    for (int y = bounds.y0; y < bounds.y1; ++y)
    {
        T* p = mask.PixelAddress(bounds.x0, y);
        for (int x = bounds.x0; x < bounds.x1; ++x)
        {
            int64_t const rings =
                (int64_t(x - 2500) * (x - 2500) + int64_t(y - 1800) * (y - 1800) * 3) / 90000;
            *p++ = static_cast<T>(((rings + x / 211 + y / 157) % 2) * full);
        }
    }
    SingleChannelImage<T> image(bounds);
    AbortTester const& abort = NeverAborted();
    for (auto _ : state)
    {
        state.PauseTiming();
        image.CopyFrom(mask);
        state.ResumeTiming();
        ProgressRange range(NoProgress(), 0.0, 1.0);
        JzImageUtils::AnisotropicBlur(image, threshold, abort, range);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK_TEMPLATE(BM_AnisotropicBlur, unsigned char)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_AnisotropicBlur, unsigned short)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
