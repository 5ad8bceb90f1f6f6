// The recursive Gaussian on a 24-megapixel photograph: the 16-bit grey form the edge maps use and
// the 8-bit RGBA form, at each vector width this processor has (the baseline width is the
// reference the wider paths are measured against in the same run), and the 16-bit form on all
// cores. The cost should not grow with sigma.

#include "bench/BenchMachine.h"
#include "bench/BenchSize.h"
#include "imaging/blur/RecursiveGaussian.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SimdLevel.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>

namespace
{

IntRect const kPhoto = BenchPhoto();

template <class T> void FillGrain(Image<T>& image, uint32_t top)
{
    IntRect const& b = image.bounds();
    uint32_t state = 2024;
    int const samples = b.Width() * image.organization.totalChannels;
    for (int y = b.y0; y < b.y1; ++y)
    {
        T* p = image.PixelAddress(b.x0, y);
        for (int i = 0; i < samples; ++i)
        {
            state = state * 1664525u + 1013904223u;
            p[i] = static_cast<T>((state >> 8) % (top + 1));
        }
    }
}

std::unique_ptr<SingleChannelImage<unsigned short>> MakeImage(SingleChannelImage<unsigned short>*)
{
    auto grey = std::make_unique<SingleChannelImage<unsigned short>>(kPhoto);
    FillGrain(*grey, 32768);
    return grey;
}

std::unique_ptr<Image<unsigned char>> MakeImage(Image<unsigned char>*)
{
    auto rgba = std::make_unique<Image<unsigned char>>(PixelOrganization(ColorSpace::RGB, 3, true), kPhoto);
    FillGrain(*rgba, 255);
    return rgba;
}

// range(0): sigma; range(1): the widest vector unit allowed (SimdLevel). The image is blurred again
// and again in place: the filter's cost does not depend on the samples.
template <class Img, bool kAllCores> void RunBlur(benchmark::State& state)
{
    auto const level = static_cast<SimdLevel>(state.range(1));
    if (static_cast<int>(level) >= SimdLevelsAvailable())
    {
        state.SkipWithError("this processor lacks the vector unit");
        return;
    }
    ScopedSimdCeiling const ceiling{level};
    double const sigma = static_cast<double>(state.range(0));
    auto const image = MakeImage(static_cast<Img*>(nullptr));
    AbortTester const& never = NeverAborted();
    state.counters["load"] = LoadAverage();
    for (auto _ : state)
    {
        JzResult const r =
            kAllCores ? RecursiveGaussianBlurOnAllCores(*image, never, true, NoProgress(), sigma, 0.0, 1.0)
                      : RecursiveGaussianBlur(*image, never, true, NoProgress(), sigma, 0.0, 1.0);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPhoto.Width()) * kPhoto.Height());
    state.SetLabel(SimdLevelName(level));
}

void BM_RecursiveGaussianBlurGrey16(benchmark::State& state)
{
    RunBlur<SingleChannelImage<unsigned short>, false>(state);
}

void BM_RecursiveGaussianBlurGrey16OnAllCores(benchmark::State& state)
{
    RunBlur<SingleChannelImage<unsigned short>, true>(state);
}

void BM_RecursiveGaussianBlurRgba8(benchmark::State& state)
{
    RunBlur<Image<unsigned char>, false>(state);
}

void BM_RecursiveGaussianBlurRgba8OnAllCores(benchmark::State& state)
{
    RunBlur<Image<unsigned char>, true>(state);
}

void EveryLevel(benchmark::internal::Benchmark* b)
{
    for (int sigma : {1, 5, 20})
        for (int level = 0; level <= static_cast<int>(SimdLevel::Avx512); ++level)
            b->Args({sigma, level});
    b->ArgNames({"sigma", "simd"});
}

void WidestLevel(benchmark::internal::Benchmark* b)
{
    for (int sigma : {1, 5, 20})
        b->Args({sigma, static_cast<int>(SimdLevel::Avx512)});
    b->ArgNames({"sigma", "simd"});
}

BENCHMARK(BM_RecursiveGaussianBlurGrey16)->Apply(EveryLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecursiveGaussianBlurGrey16OnAllCores)
    ->Apply(WidestLevel)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RecursiveGaussianBlurRgba8)->Apply(EveryLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecursiveGaussianBlurRgba8OnAllCores)
    ->Apply(WidestLevel)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
