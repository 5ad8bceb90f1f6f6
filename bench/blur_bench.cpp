// Planned Gaussian blur of a 24-megapixel photograph. The decimation should keep the cost nearly
// flat as sigma grows; below it (sigma under about 2.73) the whole-image blur sweeps all channels
// at once.

#include "bench/BenchSize.h"
#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>

namespace
{

int const kWidth = BenchSize(6000);
int const kHeight = BenchSize(4000);

class NullSink : public ProgressUpdateSink
{
public:
    void SetProgress(double) override {}
};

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
    DummyAbortTester abort;
    NullSink sink;
    for (auto _ : state)
    {
        plan.Apply(image, &abort, &sink, 0.0, 1.0);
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
    DummyAbortTester abort;
    NullSink sink;
    for (auto _ : state)
    {
        if (allCores)
            GaussianBlurImageOnAllCores(image, bounds, 1, &abort, &sink, sigma, sigma, 0.0, 1.0);
        else
            GaussianBlurImage(image, bounds, 1, &abort, &sink, sigma, sigma, 0.0, 1.0);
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

} // namespace
