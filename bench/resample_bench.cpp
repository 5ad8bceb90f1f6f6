#include "bench/BenchSize.h"
#include "imaging/core/Image.h"
#include "imaging/resample/ResampleImage.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>

namespace
{

// A 24-megapixel RGB photograph, scaled as the pyramid and thumbnails do (down by 4) and as
// the texture fitting and previews do (up by 2), with the cubic and the reducing sinc filter.
int const kWidth = BenchSize(6000);
int const kHeight = BenchSize(4000);

template <class T> Image<T> const& Photo()
{
    static std::unique_ptr<Image<T>> const photo = []
    {
        const IntRect bounds(0, 0, kWidth, kHeight);
        auto image = std::make_unique<Image<T>>(PixelOrganization(ColorSpace::RGB, 3, false), bounds);
        const uint32_t full = sizeof(T) == 1 ? 255u : 32768u;
        // Smooth gradients with fine detail on top, so no branch or cache sees a flat image.
        for (int y = 0; y < kHeight; ++y)
        {
            T* row = image->PixelAddress(0, y);
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    const uint32_t v =
                        (uint32_t(x) * (c + 1) + uint32_t(y) * (3 - c) + ((x ^ y) & 15u) * 7u) % (full + 1);
                    row[x * 3 + c] = static_cast<T>(v);
                }
        }
        return image;
    }();
    return *photo;
}

/// state.range(0): filter code; state.range(1): 1 to reduce by 4, 0 to enlarge by 2.
template <class T> void BM_Resample24Mp(benchmark::State& state)
{
    const int code = static_cast<int>(state.range(0));
    const bool reduce = state.range(1) != 0;
    Image<T> const& src = Photo<T>();
    const IntRect dstRect =
        reduce ? IntRect(0, 0, kWidth / 4, kHeight / 4) : IntRect(0, 0, kWidth * 2, kHeight * 2);
    Image<T> dst(src.organization, dstRect);
    // One untimed call first, so the first touch of the destination's fresh pages is not
    // counted in the calls that take over a second and run only once.
    ResampleImage(dst, src, src.bounds(), dstRect, code);
    for (auto _ : state)
    {
        ResampleImage(dst, src, src.bounds(), dstRect, code);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(dstRect.Width()) * dstRect.Height());
    state.SetLabel(reduce ? "down by 4" : "up by 2");
}

void Cases(benchmark::internal::Benchmark* b)
{
    for (int code : {kResampleCubic, kResampleSincReduce})
        for (int reduce : {1, 0})
            b->Args({code, reduce});
    b->ArgNames({"code", "reduce"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_TEMPLATE(BM_Resample24Mp, unsigned char)->Apply(Cases);
BENCHMARK_TEMPLATE(BM_Resample24Mp, unsigned short)->Apply(Cases);

} // namespace
