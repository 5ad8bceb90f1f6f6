// Compositing and depth conversion over a 24-megapixel photograph (6000 x 4000), the sizes at
// which every render composites its painted pixels and every 16-bit source is read as 8-bit.

#include "bench/BenchSize.h"
#include "imaging/core/Image.h"
#include "imaging/operations/Compositing.h"
#include "imaging/operations/RegionCopy.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>

namespace
{

// Times one library call per iteration, either a composite or a sample-depth conversion, over
// whole images that share this rectangle. Buffers are allocated and filled before each timed loop,
// so only the pixel work is measured. Fixed seeds give the same input on every run, and throughput
// is reported in pixels so that the sample types can be compared.
IntRect const kPhoto = BenchPhoto();

PixelOrganization Rgba(bool alpha = true)
{
    return PixelOrganization(ColorSpace::RGB, 3, alpha, true, true);
}

/// Deterministic content with alphas spread over the whole range, so that the opaque and
/// transparent shortcuts occur about as rarely as inside soft strokes.
template <class T>
std::unique_ptr<Image<T>> MakePhoto(PixelOrganization const& org, uint32_t seed, uint32_t fullScale)
{
    // fullScale is the largest sample value and must fit T, or the cast below would wrap it. Alpha
    // is filled like the colour channels, with no premultiplication.
    auto image = std::make_unique<Image<T>>(org, kPhoto);
    uint32_t state = seed;
    for (int y = kPhoto.y0; y < kPhoto.y1; ++y)
    {
        T* p = image->PixelAddress(kPhoto.x0, y);
        // Addressing each row afresh makes no assumption that rows are contiguous. With four
        // channels a 6000-pixel row takes 24000 samples.
        int64_t const count = static_cast<int64_t>(kPhoto.Width()) * org.totalChannels;
        for (int64_t i = 0; i < count; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // The low bits of a generator modulo 2^32 repeat after short periods, so eight are
            // dropped. The + 1 makes fullScale itself reachable. Seed 1 gives state 1015568748,
            // shifted to 3967065, and modulo 256 the first byte is 89.
            p[i] = static_cast<T>((state >> 8) % (fullScale + 1));
        }
    }
    return image;
}

int64_t PixelCount()
{
    return static_cast<int64_t>(kPhoto.Width()) * kPhoto.Height();
}

template <class T> void BM_Composite(benchmark::State& state, uint32_t fullScale, bool backgroundAlpha)
{
    auto fg = MakePhoto<T>(Rgba(), 1, fullScale);
    auto bg = MakePhoto<T>(Rgba(backgroundAlpha), 2, fullScale);
    // The destination takes the background's alpha setting, so both have one layout. Filling it
    // also touches its memory before timing starts.
    auto dst = MakePhoto<T>(Rgba(backgroundAlpha), 3, fullScale);
    for (auto _ : state)
    {
        JzImageUtils::CompositeFramebuffer<T>(kPhoto, *fg, *bg, *dst);
        // Nothing reads the result, so this and the clobber force the compiler to treat the
        // written pixels as used.
        benchmark::DoNotOptimize(dst->data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PixelCount());
}

void BM_Composite8(benchmark::State& state)
{
    BM_Composite<unsigned char>(state, 255, true);
}
void BM_Composite8OverOpaque(benchmark::State& state)
{
    BM_Composite<unsigned char>(state, 255, false);
}
void BM_Composite16(benchmark::State& state)
{
    // 16-bit samples run from 0 to 32768 here, not to 65535, so the fill takes its values modulo
    // 32769.
    BM_Composite<unsigned short>(state, 32768, true);
}
void BM_Composite16OverOpaque(benchmark::State& state)
{
    BM_Composite<unsigned short>(state, 32768, false);
}

void BM_SixteenToEight(benchmark::State& state)
{
    auto source = MakePhoto<unsigned short>(Rgba(), 4, 32768);
    Image<unsigned char> destination(Rgba(), kPhoto);
    for (auto _ : state)
    {
        JzImageUtils::CopyRegionToByte(*source, destination, kPhoto);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PixelCount());
}

void BM_EightToSixteen(benchmark::State& state)
{
    auto source = MakePhoto<unsigned char>(Rgba(), 5, 255);
    Image<unsigned short> destination(Rgba(), kPhoto);
    for (auto _ : state)
    {
        JzImageUtils::CopyFromByteImage(*source, destination, kPhoto);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PixelCount());
}

void BM_FloatToEight(benchmark::State& state)
{
    Image<float> source(Rgba(), kPhoto);
    auto bytes = MakePhoto<unsigned char>(Rgba(), 6, 255);
    // The generator yields whole numbers only, so the float source is made from bytes through the
    // library's own conversion, untimed. It therefore holds just the values that 8-bit samples map
    // to.
    JzImageUtils::CopyFromByteImage(*bytes, source);
    Image<unsigned char> destination(Rgba(), kPhoto);
    for (auto _ : state)
    {
        JzImageUtils::CopyRegionToByte(source, destination, kPhoto);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PixelCount());
}

void BM_EightToFloat(benchmark::State& state)
{
    auto source = MakePhoto<unsigned char>(Rgba(), 7, 255);
    Image<float> destination(Rgba(), kPhoto);
    for (auto _ : state)
    {
        JzImageUtils::CopyFromByteImage(*source, destination, kPhoto);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PixelCount());
}

} // namespace

BENCHMARK(BM_Composite8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Composite8OverOpaque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Composite16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Composite16OverOpaque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixteenToEight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightToSixteen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatToEight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightToFloat)->Unit(benchmark::kMillisecond);
