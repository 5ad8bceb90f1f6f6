// Colour segmentation of a 24-megapixel photograph: the k-means clustering of the set-up (on a
// reduced analysis copy, as the media make it, and on the full image, as a full-size render does)
// and the labelling of every render tile.

#include "bench/BenchSize.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/toolkit/analysis/ColorSegmentation.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

int const kWidth = BenchSize(6000);
int const kHeight = BenchSize(4000);
constexpr int kTile = 512;
constexpr int kClusters = 8;

/// Broad colour gradients with a little grain, like a photograph; opaque.
template <class T> std::unique_ptr<Image<T>> MakePhoto(IntRect const& bounds, int top)
{
    auto image = std::make_unique<Image<T>>(PixelOrganization(ColorSpace::RGB, 3, true), bounds);
    uint32_t state = 12345;
    for (int y = bounds.y0; y < bounds.y1; ++y)
    {
        T* p = image->PixelAddress(bounds.x0, y);
        for (int x = bounds.x0; x < bounds.x1; ++x, p += image->pixelStep)
        {
            state = state * 1664525u + 1013904223u;
            double const grain = ((state >> 8) & 0x1F) / 255.0;
            double const u = double(x - bounds.x0) / bounds.Width(),
                         v = double(y - bounds.y0) / bounds.Height();
            p[0] = static_cast<T>((0.15 + 0.6 * u + grain) * top);
            p[1] = static_cast<T>((0.2 + 0.5 * v + grain) * top);
            p[2] = static_cast<T>((0.7 - 0.5 * u * v + grain) * top);
            p[3] = static_cast<T>(top);
        }
    }
    return image;
}

/// range(0): the analysis copy's reduction (1: the full image).
void BM_SegmenterInitialize(benchmark::State& state)
{
    int const reduction = static_cast<int>(state.range(0));
    IntRect const layer(0, 0, kWidth, kHeight);
    auto analysis = MakePhoto<unsigned char>(IntRect(0, 0, kWidth / reduction, kHeight / reduction), 255);
    AbortTester const& abort = NeverAborted();
    for (auto _ : state)
    {
        Segmenter<unsigned char, unsigned char> segmenter(layer, 3, 100);
        segmenter.Initialize(*analysis, kClusters, 7, abort, NoProgress(), 0.0);
        benchmark::DoNotOptimize(segmenter.Centers().data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(analysis->width()) * analysis->height());
}
BENCHMARK(BM_SegmenterInitialize)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);

/// Every tile of the photograph labelled in turn, as the render tasks do.
template <class T> void BM_SegmenterLabelPixels(benchmark::State& state)
{
    int const top = sizeof(T) == 1 ? 255 : 32768;
    IntRect const layer(0, 0, kWidth, kHeight);
    auto analysis = MakePhoto<unsigned char>(IntRect(0, 0, kWidth / 4, kHeight / 4), 255);
    Segmenter<T, unsigned char> segmenter(layer, 3, 100);
    AbortTester const& abort = NeverAborted();
    segmenter.Initialize(*analysis, kClusters, 7, abort, NoProgress(), 0.0);
    auto photo = MakePhoto<T>(layer, top);
    std::vector<IntRect> tiles;
    for (int y = 0; y < kHeight; y += kTile)
        for (int x = 0; x < kWidth; x += kTile)
            tiles.push_back(IntRect(x, y, std::min(x + kTile, kWidth), std::min(y + kTile, kHeight)));
    for (auto _ : state)
    {
        for (IntRect const& r : tiles)
        {
            Image<T> tile(photo->organization, r);
            tile.CopyFrom(*photo, r);
            segmenter.LabelPixels(tile, abort, NoProgress());
            benchmark::DoNotOptimize(tile.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK_TEMPLATE(BM_SegmenterLabelPixels, unsigned char)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SegmenterLabelPixels, unsigned short)->Unit(benchmark::kMillisecond);

} // namespace
