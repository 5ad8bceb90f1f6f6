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

constexpr int kStrokeCount = 100000;

struct Lcg
{
    uint32_t state;
    double Next()
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    }
    double Range(double lo, double hi) { return lo + (hi - lo) * Next(); }
};

/// A pencil brush: grey and alpha, the alpha a round tip that fades to nothing at its rim and is
/// streaked by the paper, so that many texels are empty as in the medium's brushes.
std::shared_ptr<Image<unsigned char>> PencilBrush(uint32_t seed)
{
    int const side = 32;
    auto brush = std::make_shared<Image<unsigned char>>(PixelOrganization(ColorSpace::Gray, 1, true),
                                                        IntRect(0, 0, side, side));
    Lcg rnd{seed};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            double const dx = (x + 0.5) / side * 2.0 - 1.0, dy = (y + 0.5) / side * 2.0 - 1.0;
            double const r = std::sqrt(dx * dx + dy * dy);
            double const tip = r >= 1.0 ? 0.0 : std::min(1.0, (1.0 - r) * 3.0);
            unsigned char* p = brush->PixelAddress(x, y);
            p[0] = static_cast<unsigned char>(rnd.Range(0, 255));
            p[1] = static_cast<unsigned char>(rnd.Next() < 0.3 ? 0.0 : tip * 255.0);
        }
    return brush;
}

/// Short strokes over the layer's analysis area, greys of a drawing.
std::vector<StrokePath> PencilStrokes(Vector2<double> size, double width)
{
    Lcg rnd{3};
    std::vector<StrokePath> strokes(kStrokeCount);
    for (StrokePath& s : strokes)
    {
        s.width = width * rnd.Range(0.7, 1.3);
        Vector2<double> p(rnd.Range(0, size.x), rnd.Range(0, size.y));
        double const angle = rnd.Range(0, 6.283185307179586);
        s.points.push_back(p);
        for (int k = 1; k <= 3; ++k)
            s.points.push_back(
                Vector2<double>(p.x + std::cos(angle) * width * k, p.y + std::sin(angle) * width * k));
        s.color = Pixel<unsigned char>(PixelOrganization(ColorSpace::Gray, 1, false));
        s.color[0] = static_cast<unsigned char>(rnd.Range(20, 120));
    }
    return strokes;
}

/// Argument: the vector unit (0 baseline, 1 AVX2, 2 AVX-512), skipped above this processor's.
template <class T> void LayPencilStrokes(benchmark::State& state)
{
    SimdLevel const level = static_cast<SimdLevel>(state.range(0));
    if (static_cast<int>(level) >= SimdLevelsAvailable())
    {
        state.SkipWithError("the processor lacks this vector unit");
        return;
    }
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
    state.SetItemsProcessed(state.iterations() * kStrokeCount);
    state.SetLabel(SimdLevelName(level));
}

/// Argument: the vector unit, as for LayPencilStrokes.
template <class T> void LayPencilSpans(benchmark::State& state)
{
    SimdLevel const level = static_cast<SimdLevel>(state.range(0));
    if (static_cast<int>(level) >= SimdLevelsAvailable())
    {
        state.SkipWithError("the processor lacks this vector unit");
        return;
    }
    ScopedSimdCeiling const ceiling(level);
    IntRect const rect(0, 0, 512, 512);
    Image<T> layer(PencilLayerLayout(), rect);
    layer.Fill(T(0), rect);
    std::vector<std::shared_ptr<ColorOperation<T>>> operations;
    CreatePencilSketchOperations(layer, operations, 20, 5, {PencilBrush(1), PencilBrush(2)}, 20.0f, 0.8);
    Lcg rnd{9};
    for (auto& op : operations)
    {
        Pixel<T> colour(PencilLayerLayout());
        colour[1] = static_cast<T>(SampleTraits<T>::kFull);
        colour[0] = static_cast<T>(rnd.Range(0.1, 0.5) * SampleTraits<T>::kFull);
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
        s.op = static_cast<int>(rnd.Next() * 20.0);
        s.y = static_cast<int>(rnd.Next() * 512.0);
        s.x0 = static_cast<int>(rnd.Next() * 480.0);
        s.x1 = s.x0 + 1 + static_cast<int>(rnd.Next() * 24.0);
        s.uv = Vector2<fixdec>(fixdec::FromRaw(static_cast<int32_t>(rnd.Range(0, 19) * 65536.0)),
                               fixdec::FromRaw(static_cast<int32_t>(rnd.Range(0, 19) * 65536.0)));
        s.step = Vector2<fixdec>(fixdec::FromRaw(static_cast<int32_t>(rnd.Range(-0.8, 0.8) * 65536.0)),
                                 fixdec::FromRaw(static_cast<int32_t>(rnd.Range(-0.8, 0.8) * 65536.0)));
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
BENCHMARK(BM_PencilSketchSpans8)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PencilSketchSpans16)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
