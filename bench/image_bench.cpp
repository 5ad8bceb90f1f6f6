/*
 * Times copies between pixel layouts for three sample types, and a pixel-by-pixel walk over a
 * one-channel mask. Kinds passes each layout pair as a number, which BM_CopyFrom turns back into a
 * source layout.
 */
#include "bench/BenchSize.h"
#include "imaging/core/Image.h"

#include <benchmark/benchmark.h>

namespace
{

IntRect const kPhoto = BenchPhoto();

// These values appear as the kind argument in benchmark names, so reordering them breaks
// comparison with earlier results.
enum Kind
{
    kSameLayout,
    kAlphaFirstToLast,
    kPremultipliedToStraight,
    kRgbToRgba
};

template <class T> void BM_CopyFrom(benchmark::State& state)
{
    Kind const kind = static_cast<Kind>(state.range(0));
    PixelOrganization src(ColorSpace::RGB, 3, true);
    // The target stays straight RGBA with alpha last; the cases below change only the source.
    PixelOrganization dst(ColorSpace::RGB, 3, true);
    switch (kind)
    {
    case kSameLayout:
        break;
    case kAlphaFirstToLast:
        src = PixelOrganization(ColorSpace::RGB, 3, true, true, false);
        break;
    case kPremultipliedToStraight:
        src = PixelOrganization(ColorSpace::RGB, 3, true, false, true);
        break;
    case kRgbToRgba:
        src = PixelOrganization(ColorSpace::RGB, 3, false);
        break;
    }
    Image<T> source(src, kPhoto);
    Image<T> target(dst, kPhoto);
    source.Fill(static_cast<T>(1), kPhoto);
    // Touches the target's pages now, so the first timed copy does not pay their page faults.
    target.Fill(static_cast<T>(0), kPhoto);
    for (auto _ : state)
    {
        target.CopyFrom(source, kPhoto);
        benchmark::ClobberMemory();
    }
    // Counts bytes written, four channels even from an RGB source: 6000 x 4000 shorts make
    // 192,000,000 per copy.
    state.SetBytesProcessed(state.iterations() * int64_t(kPhoto.Width()) * kPhoto.Height() * 4 * sizeof(T));
}

void Kinds(benchmark::internal::Benchmark* b)
{
    b->ArgName("kind")
        ->Arg(kSameLayout)
        ->Arg(kAlphaFirstToLast)
        ->Arg(kPremultipliedToStraight)
        ->Arg(kRgbToRgba);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_CopyFrom, unsigned char)->Apply(Kinds);
BENCHMARK_TEMPLATE(BM_CopyFrom, unsigned short)->Apply(Kinds);
BENCHMARK_TEMPLATE(BM_CopyFrom, float)->Apply(Kinds);

void BM_RowIteratorWalk(benchmark::State& state)
{
    SingleChannelImage<unsigned char> mask(kPhoto);
    mask.Fill(static_cast<unsigned char>(3), kPhoto);
    for (auto _ : state)
    {
        SingleChannelImage<unsigned char>::LeftToRightTopToBottomConstIterator it(mask);
        // At 3 per pixel, 24 million pixels sum to 72 million, which fits.
        unsigned sum = 0;
        for (it.Start(NoProgress(), 0, 1); it.Iterating(); it++)
            sum += *it.current;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RowIteratorWalk)->Unit(benchmark::kMillisecond);

} // namespace
