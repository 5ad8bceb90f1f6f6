// The pencil sketch medium's stroke laying, at each vector unit this processor has (the baseline
// loop and the wide ones lay the same bytes): 100 000 pencil strokes rasterised into one pencil
// layer (grey and alpha) through a set of the medium's operations, and the operations' spans
// alone, a million of a dozen pixels on average as in the medium's renders, on a layer that stays
// in the cache.

#include "bench/BenchSize.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/pencils/PencilSketchOperation.h"
#include "media/pencils/PencilSketchStrokeRenderer.h"
#include "strokes/render/StrokeRenderer.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

/// The strokes of one layer; a smoke run, whose layer is a twentieth as long, lays fewer.
int StrokeCount()
{
    return BenchSmokeRun() ? 5000 : 100000;
}

/// The vector unit a benchmark asks for in range(0) (0 baseline, 1 AVX2, 2 AVX-512); false, with
/// the benchmark skipped, above this processor's.
bool UnitAvailable(benchmark::State& state)
{
    if (state.range(0) < SimdLevelsAvailable())
        return true;
    state.SkipWithError("the processor lacks this vector unit");
    return false;
}

/// A pencil brush: grey and alpha, the alpha a round tip that fades to nothing at its rim and is
/// streaked by the paper, so that many texels are empty as in the medium's brushes.
std::shared_ptr<Image<unsigned char>> PencilBrush(uint32_t seed)
{
    int const side = 32;
    auto brush = std::make_shared<Image<unsigned char>>(PixelOrganization(ColorSpace::Gray, 1, true),
                                                        IntRect(0, 0, side, side));
    RandomGenerator rnd(static_cast<int>(seed));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            double const dx = (x + 0.5) / side * 2.0 - 1.0, dy = (y + 0.5) / side * 2.0 - 1.0;
            double const r = std::sqrt(dx * dx + dy * dy);
            double const tip = r >= 1.0 ? 0.0 : std::min(1.0, (1.0 - r) * 3.0);
            unsigned char* p = brush->PixelAddress(x, y);
            p[0] = static_cast<unsigned char>(rnd.NextDouble(0, 255));
            p[1] = static_cast<unsigned char>(rnd.NextInt(10) < 3 ? 0.0 : tip * 255.0);
        }
    return brush;
}

/// Short strokes over the layer's analysis area, greys of a drawing.
std::vector<StrokePath> PencilStrokes(Vector2<double> size, double width)
{
    RandomGenerator rnd(3);
    std::vector<StrokePath> strokes(static_cast<size_t>(StrokeCount()));
    for (StrokePath& s : strokes)
    {
        s.width = width * rnd.NextDouble(0.7, 1.3);
        Vector2<double> p(rnd.NextDouble(0, size.x), rnd.NextDouble(0, size.y));
        double const angle = rnd.NextDouble(0, 6.283185307179586);
        s.points.push_back(p);
        for (int k = 1; k <= 3; ++k)
            s.points.push_back(
                Vector2<double>(p.x + std::cos(angle) * width * k, p.y + std::sin(angle) * width * k));
        s.color = Pixel<unsigned char>(PixelOrganization(ColorSpace::Gray, 1, false));
        s.color[0] = static_cast<unsigned char>(rnd.NextDouble(20, 120));
    }
    return strokes;
}

/// Argument: the vector unit.
template <class T> void LayPencilStrokes(benchmark::State& state)
{
    if (!UnitAvailable(state))
        return;
    SimdLevel const level = static_cast<SimdLevel>(state.range(0));
    ScopedSimdCeiling const ceiling(level);
    IntRect const tile(0, 0, BenchSize(1500), BenchSize(2000));
    Image<T> layer(PencilLayerLayout(), tile);
    std::vector<std::shared_ptr<Image<unsigned char>>> const brushes{PencilBrush(1), PencilBrush(2),
                                                                     PencilBrush(3)};
    std::vector<std::shared_ptr<ColorOperation<T>>> operations;
    CreatePencilSketchOperations(layer, operations, 20, 5, brushes, 14.0f, 0.8);
    // Analysis 200 x 267 at scale 7.5: strokes about 14 px wide, spans of a dozen pixels.
    std::vector<StrokePath> const strokes =
        PencilStrokes(Vector2<double>(BenchSize(200), BenchSize(267)), 1.9);
    CoordinateMapping<double> mapping;
    mapping.scale = Vector2<double>(7.5, 7.5);

    for (auto _ : state)
    {
        state.PauseTiming();
        layer.Fill(T(0), tile);
        state.ResumeTiming();
        StrokeRenderer<T, unsigned char>::RasterizeStrokes(strokes, layer, operations, mapping,
                                                           NeverAborted());
        benchmark::DoNotOptimize(layer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * StrokeCount());
    state.SetLabel(SimdLevelName(level));
}

/// A span length drawn as often as the preview of a photograph draws it (at 540 x 360 and
/// 1620 x 1080 after a change of the brush size): 23 % one pixel, 31 % two, 19 % three, 11 %
/// four, 9 % five or six, the rest seven to twenty-one.
int PreviewSpanLength(RandomGenerator& rnd)
{
    int const share = rnd.NextInt(100);
    if (share < 23)
        return 1;
    if (share < 54)
        return 2;
    if (share < 73)
        return 3;
    if (share < 84)
        return 4;
    if (share < 93)
        return 5 + rnd.NextInt(2);
    return 7 + rnd.NextInt(15);
}

/// Arguments: the vector unit, as for LayPencilStrokes, and the spans' lengths: 0 any from 1 to
/// 24 pixels, 1 as a preview's strokes draw them (three quarters of them three pixels or fewer).
template <class T> void LayPencilSpans(benchmark::State& state)
{
    if (!UnitAvailable(state))
        return;
    SimdLevel const level = static_cast<SimdLevel>(state.range(0));
    ScopedSimdCeiling const ceiling(level);
    IntRect const rect(0, 0, 512, 512);
    Image<T> layer(PencilLayerLayout(), rect);
    layer.Fill(T(0), rect);
    std::vector<std::shared_ptr<ColorOperation<T>>> operations;
    CreatePencilSketchOperations(layer, operations, 20, 5, {PencilBrush(1), PencilBrush(2)}, 20.0f, 0.8);
    RandomGenerator rnd(9);
    for (auto& op : operations)
    {
        Pixel<T> colour(PencilLayerLayout());
        colour[1] = static_cast<T>(SampleTraits<T>::kFull);
        colour[0] = static_cast<T>(rnd.NextDouble(0.1, 0.5) * SampleTraits<T>::kFull);
        op->SetColor(colour);
    }
    struct Span
    {
        int op, x0, x1, y;
        Vector2<fixdec> uv, step;
    };
    std::vector<Span> spans(static_cast<size_t>(BenchSmokeRun() ? 10000 : 1000000));
    for (Span& s : spans)
    {
        s.op = rnd.NextInt(20);
        s.y = rnd.NextInt(512);
        s.x0 = rnd.NextInt(480);
        s.x1 = s.x0 + (state.range(1) == 0 ? 1 + rnd.NextInt(24) : PreviewSpanLength(rnd));
        s.uv = Vector2<fixdec>(fixdec::FromRaw(static_cast<int32_t>(rnd.NextDouble(0, 19) * 65536.0)),
                               fixdec::FromRaw(static_cast<int32_t>(rnd.NextDouble(0, 19) * 65536.0)));
        s.step = Vector2<fixdec>(fixdec::FromRaw(static_cast<int32_t>(rnd.NextDouble(-0.8, 0.8) * 65536.0)),
                                 fixdec::FromRaw(static_cast<int32_t>(rnd.NextDouble(-0.8, 0.8) * 65536.0)));
    }
    for (auto _ : state)
    {
        for (Span const& s : spans)
            operations[static_cast<size_t>(s.op)]->ApplySpan(s.uv, s.step, s.x0, s.x1, s.y);
        benchmark::DoNotOptimize(layer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(spans.size()));
    state.SetLabel(SimdLevelName(level));
}

void BM_PencilSketchStrokes8(benchmark::State& state)
{
    LayPencilStrokes<unsigned char>(state);
}
void BM_PencilSketchStrokes16(benchmark::State& state)
{
    LayPencilStrokes<unsigned short>(state);
}

void BM_PencilSketchSpans8(benchmark::State& state)
{
    LayPencilSpans<unsigned char>(state);
}
void BM_PencilSketchSpans16(benchmark::State& state)
{
    LayPencilSpans<unsigned short>(state);
}

} // namespace

BENCHMARK(BM_PencilSketchStrokes8)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PencilSketchStrokes16)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PencilSketchSpans8)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PencilSketchSpans16)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
