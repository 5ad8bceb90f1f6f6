// Edge maps and the recursive Gaussian on a 24-megapixel photograph; the set-up's colour edge
// fields on an analysis image of 1000 x 666 cut from it. The recursive blur should
// cost the same for every sigma from 0.5 up. The edge maps run at a ceiling on the vector unit
// (0 baseline, 1 AVX2, 2 AVX-512; lowered to what the processor has) and on one thread or all of
// Qt's pool, so that the wide paths and the scaling can be compared within one run.

#include "bench/BenchSize.h"
#include "imaging/blur/RecursiveGaussian.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SimdLevel.h"
#include "imaging/edges/EdgeMap.h"
#include "imaging/edges/ImageEdgeMap.h"
#include "media/toolkit/analysis/EdgeFields.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>

namespace
{

IntRect const kPhoto = BenchPhoto();

// Soft shapes with sharp borders and some grain, so that the maps have real edges to trace.
double PhotoValue(int x, int y, uint32_t& grain)
{
    grain = grain * 1664525u + 1013904223u;
    double const shape = ((x / 300 + y / 200) % 3) * 0.25;
    double const ramp = 0.2 * std::sin(x * 0.002) * std::cos(y * 0.003);
    return 0.2 + shape + ramp + 0.03 * ((grain >> 8) & 0xFF) / 255.0;
}

void FillPhoto(Image<unsigned char>& image)
{
    uint32_t grain = 7;
    int const channels = image.organization.totalChannels;
    for (int y = kPhoto.y0; y < kPhoto.y1; ++y)
    {
        unsigned char* p = image.PixelAddress(kPhoto.x0, y);
        for (int x = kPhoto.x0; x < kPhoto.x1; ++x)
            for (int c = 0; c < channels; ++c)
                *p++ = static_cast<unsigned char>(255.0 * PhotoValue(x + 40 * c, y, grain));
    }
}

void BM_RecursiveGaussianBlur16(benchmark::State& state)
{
    double const sigma = state.range(0) / 10.0;
    SingleChannelImage<unsigned short> grey(kPhoto);
    uint32_t grain = 11;
    for (int y = kPhoto.y0; y < kPhoto.y1; ++y)
        for (int x = kPhoto.x0; x < kPhoto.x1; ++x)
            *grey.PixelAddress(x, y) = static_cast<unsigned short>(32768.0 * PhotoValue(x, y, grain));
    AbortTester const& never = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    for (auto _ : state)
    {
        JzResult const r = RecursiveGaussianBlur(grey, never, true, sink, sigma, 0.0, 1.0);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPhoto.Width()) * kPhoto.Height());
}
BENCHMARK(BM_RecursiveGaussianBlur16)->Arg(3)->Arg(18)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_RecursiveGaussianBlurRGBA8(benchmark::State& state)
{
    Image<unsigned char> image(PixelOrganization(ColorSpace::RGB, 3, true), kPhoto);
    FillPhoto(image);
    AbortTester const& never = NeverAborted();
    for (auto _ : state)
    {
        JzResult const r = RecursiveGaussianBlur(image, never, false, NoProgress(), 1.8, 0.0, 1.0);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPhoto.Width()) * kPhoto.Height());
}
BENCHMARK(BM_RecursiveGaussianBlurRGBA8)->Unit(benchmark::kMillisecond);

struct GradientFields
{
    SingleChannelImage<float> length{kPhoto}, dirX{kPhoto}, dirY{kPhoto};
};

// Gradient fields of the kind the media derive from a photograph.
GradientFields const& PhotoGradients()
{
    static GradientFields const fields = []
    {
        GradientFields f;
        uint32_t grain = 3;
        for (int y = kPhoto.y0; y < kPhoto.y1; ++y)
            for (int x = kPhoto.x0; x < kPhoto.x1; ++x)
            {
                double const here = PhotoValue(x, y, grain);
                double const right = PhotoValue(x + 1, y, grain);
                double const below = PhotoValue(x, y + 1, grain);
                double const gx = right - here;
                double const gy = below - here;
                *f.length.PixelAddress(x, y) =
                    static_cast<float>(std::fmin(1.0, std::sqrt(gx * gx + gy * gy)));
                *f.dirX.PixelAddress(x, y) = static_cast<float>(gx);
                *f.dirY.PixelAddress(x, y) = static_cast<float>(gy);
            }
        return f;
    }();
    return fields;
}

// range(0): the vector unit's ceiling; range(1): 1 for all cores.
void BM_CannyEdgeMap8(benchmark::State& state)
{
    ScopedSimdCeiling const ceiling(static_cast<SimdLevel>(state.range(0)));
    bool const allCores = state.range(1) != 0;
    GradientFields const& g = PhotoGradients();
    SingleChannelImage<unsigned char> map(kPhoto);
    AbortTester const& never = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    for (auto _ : state)
    {
        EdgeTraceState<unsigned char> trace;
        if (allCores)
            CannyEdgeMapOnAllCores(trace, map, g.length, g.dirX, g.dirY, true, 0.9f, never, sink);
        else
            CannyEdgeMap(trace, map, g.length, g.dirX, g.dirY, true, 0.9f, never, sink);
        benchmark::DoNotOptimize(map.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPhoto.Width()) * kPhoto.Height());
}
BENCHMARK(BM_CannyEdgeMap8)
    ->ArgNames({"simd", "allCores"})
    ->ArgsProduct({{0, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

Image<unsigned char> const& PhotoRgb()
{
    static Image<unsigned char> const photo = []
    {
        Image<unsigned char> image(PixelOrganization(ColorSpace::RGB, 3, false), kPhoto);
        FillPhoto(image);
        return image;
    }();
    return photo;
}

// range(0): 1 for the |dx| + |dy| length; range(1): the vector unit's ceiling; range(2): 1 for all
// cores.
void BM_ImageEdgeMap8(benchmark::State& state)
{
    bool const l1 = state.range(0) != 0;
    ScopedSimdCeiling const ceiling(static_cast<SimdLevel>(state.range(1)));
    bool const allCores = state.range(2) != 0;
    Image<unsigned char> const& photo = PhotoRgb();
    SingleChannelImage<unsigned char> map(kPhoto);
    AbortTester const& never = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    for (auto _ : state)
    {
        EdgeTraceState<unsigned char> trace;
        if (allCores)
            (l1 ? ImageEdgeMapL1OnAllCores<unsigned char>
                : ImageEdgeMapOnAllCores<unsigned char>)(trace, map, photo, true, never, sink, 0.9f, 1.5f);
        else
            (l1 ? ImageEdgeMapL1<unsigned char> : ImageEdgeMap<unsigned char>)(trace, map, photo, true, never,
                                                                               sink, 0.9f, 1.5f);
        benchmark::DoNotOptimize(map.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kPhoto.Width()) * kPhoto.Height());
}
BENCHMARK(BM_ImageEdgeMap8)
    ->ArgNames({"L1", "simd", "allCores"})
    ->ArgsProduct({{0, 1}, {0, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The colour media's edge fields over their analysis image. range(0): 1 for the smoothed
// variant (sigma 3.2); range(1): the vector unit's ceiling; range(2): 1 for all cores.
void BM_ColourEdgeFields8(benchmark::State& state)
{
    bool const smoothed = state.range(0) != 0;
    ScopedSimdCeiling const ceiling(static_cast<SimdLevel>(state.range(1)));
    bool const allCores = state.range(2) != 0;
    IntRect const analysis(0, 0, std::min(1000, kPhoto.Width()), std::min(666, kPhoto.Height()));
    Image<unsigned char> photo(PixelOrganization(ColorSpace::RGB, 3, false), analysis);
    photo.CopyFrom(PhotoRgb(), analysis);
    SingleChannelImage<float> strength(analysis), u(analysis), v(analysis);
    AbortTester const& never = NeverAborted();
    ProgressUpdateSink& sink = NoProgress();
    for (auto _ : state)
    {
        if (smoothed)
            ComputeSmoothedEdgeField(photo, strength, u, v, never, sink, 3.2f, allCores);
        else
            ComputeEdgeField(photo, strength, u, v, true, never, sink, allCores);
        benchmark::DoNotOptimize(strength.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(analysis.Width()) * analysis.Height());
}
BENCHMARK(BM_ColourEdgeFields8)
    ->ArgNames({"smoothed", "simd", "allCores"})
    ->ArgsProduct({{0, 1}, {0, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
