// Stroke painting: 100 000 textured strokes rasterised into one render tile, the inner loop of
// every textured medium. Two placements: all strokes inside a 1024 x 1024 tile (pixel
// throughput), and the strokes of a whole 24-megapixel photograph drawn into one of its eight
// tiles, as the render tasks do (strokes are not culled before the rasteriser clips them).

#include "bench/BenchSize.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"
#include "media/pen_ink_watercolour/WatercolorOperation.h"
#include "media/pen_ink_watercolour/WatercolorStrokeRenderer.h"
#include "strokes/dabs/DabStamping.h"
#include "strokes/raster/PaintOperation.h"
#include "strokes/render/StrokeRenderer.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{

constexpr int kStrokeCount = 100000;
/// A stroke layer's operations, each with its own texture.
constexpr int kOperations = 20;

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

/// A round brush with soft edges and bristle streaks: coverage falls off at the rim, shading
/// (premultiplied, never above coverage) and height vary across the bristles.
void FillBrush(Image<unsigned short>& tex, uint32_t seed)
{
    Lcg rnd{seed};
    int const w = tex.width(), h = tex.height();
    std::vector<double> bristle(static_cast<size_t>(h));
    for (double& b : bristle)
        b = rnd.Range(0.55, 1.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            double const dy = (y + 0.5) / h * 2.0 - 1.0;
            double const dx = (x + 0.5) / w * 2.0 - 1.0;
            double const r = std::sqrt(0.25 * dx * dx + dy * dy);
            double const coverage = r >= 1.0 ? 0.0 : std::min(1.0, (1.0 - r) * 4.0);
            unsigned short* p = tex.PixelAddress(x, y);
            p[2] = static_cast<unsigned short>(coverage * 32768.0);
            p[0] = static_cast<unsigned short>(coverage * bristle[static_cast<size_t>(y)] * 32768.0);
            p[1] = static_cast<unsigned short>(coverage * (0.3 + 0.7 * bristle[static_cast<size_t>(y)]) *
                                               32768.0);
        }
}

/// Strokes in analysis coordinates over [0, size): one to three pieces wandering from a random
/// start, a third of them bent, colours from a photograph-like spread.
std::vector<StrokePath> MakeStrokes(Vector2<double> size, double width, uint32_t seed)
{
    Lcg rnd{seed};
    std::vector<StrokePath> strokes(kStrokeCount);
    for (StrokePath& s : strokes)
    {
        int const pieces = 1 + static_cast<int>(rnd.Next() * 3.0);
        s.width = width * rnd.Range(0.7, 1.3);
        Vector2<double> p(rnd.Range(0, size.x), rnd.Range(0, size.y));
        double angle = rnd.Range(0, 6.283185307179586);
        s.points.push_back(p);
        for (int i = 0; i < pieces; ++i)
        {
            double const length = width * rnd.Range(1.5, 3.0);
            double const bend = rnd.Next() < 0.33 ? rnd.Range(-0.6, 0.6) : 0.0;
            for (int k = 1; k <= 3; ++k)
            {
                double const a = angle + bend * k;
                p = Vector2<double>(p.x + std::cos(a) * length / 3.0, p.y + std::sin(a) * length / 3.0);
                s.points.push_back(p);
            }
            angle += bend * 3.0;
        }
        s.color = Pixel<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, false));
        for (int c = 0; c < 3; ++c)
            s.color[c] = static_cast<unsigned char>(rnd.Range(30, 230));
    }
    return strokes;
}

/// A layer's paint operations on target and height, with brush textures of the given side.
template <class T>
std::vector<std::shared_ptr<ColorOperation<T>>>
MakeOperations(Image<T>& target, Image<unsigned short>& height, int side, uint32_t seed)
{
    std::vector<std::shared_ptr<ColorOperation<T>>> operations;
    for (int i = 0; i < kOperations; ++i)
    {
        auto op = std::make_shared<PaintOperation<T>>(target, height);
        Image<unsigned short>* tex =
            op->CreateTexture(PixelOrganization(ColorSpace::Gray, 2, true, false), IntRect(0, 0, side, side));
        FillBrush(*tex, seed + static_cast<uint32_t>(i));
        operations.push_back(op);
    }
    return operations;
}

template <class T>
void PaintStrokes(benchmark::State& state, IntRect const& tile, Vector2<double> analysisSize, double scale,
                  double analysisWidth)
{
    PixelOrganization const rgba(ColorSpace::RGB, 3, true, false);
    Image<T> target(rgba, tile);
    Image<unsigned short> height(PixelOrganization(ColorSpace::Gray, 1, true, false), tile);
    target.Fill(T(0), tile);
    height.Fill(static_cast<unsigned short>(0), tile);

    int const side = static_cast<int>(std::ceil(analysisWidth * scale));
    std::vector<std::shared_ptr<ColorOperation<T>>> const operations =
        MakeOperations(target, height, side, 100u);
    std::vector<StrokePath> const strokes = MakeStrokes(analysisSize, analysisWidth, 7);
    CoordinateMapping<double> mapping;
    mapping.scale = Vector2<double>(scale, scale);
    AbortTester const& abort = NeverAborted();

    for (auto _ : state)
    {
        StrokeRenderer<T, unsigned char>::RasterizeStrokes(strokes, target, operations, mapping, abort);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kStrokeCount);
}

// All strokes inside a 1024 x 1024 tile: analysis 256 x 256 at scale 4, strokes about 28 px wide.
void BM_StrokesInTile8(benchmark::State& state)
{
    PaintStrokes<unsigned char>(state, IntRect(0, 0, BenchSize(1024), BenchSize(1024)),
                                Vector2<double>(BenchSize(256), BenchSize(256)), 4.0, 7.0);
}
void BM_StrokesInTile16(benchmark::State& state)
{
    PaintStrokes<unsigned short>(state, IntRect(0, 0, BenchSize(1024), BenchSize(1024)),
                                 Vector2<double>(BenchSize(256), BenchSize(256)), 4.0, 7.0);
}

// A 6000 x 4000 photograph analysed at 800 x 533 (scale 7.5, brush about 58 px): every stroke
// of the image drawn into the second of eight 1500 x 2000 tiles.
void BM_PhotoStrokesIntoOneTile8(benchmark::State& state)
{
    PaintStrokes<unsigned char>(state, IntRect(BenchSize(1500), 0, BenchSize(3000), BenchSize(2000)),
                                Vector2<double>(BenchSize(800), BenchSize(533)), 7.5, 7.8);
}
void BM_PhotoStrokesIntoOneTile16(benchmark::State& state)
{
    PaintStrokes<unsigned short>(state, IntRect(BenchSize(1500), 0, BenchSize(3000), BenchSize(2000)),
                                 Vector2<double>(BenchSize(800), BenchSize(533)), 7.5, 7.8);
}

/// Dab stamping, the inner loop of the oil paint, impasto, pastel and pointillism media: 30 000
/// dabs, half round, half long, 22 to 68 px wide at scale 7.5, over a 1024 x 1024 tile through
/// 20 operations whose textures are 195 texels wide, as a 24-megapixel render's are. The
/// argument is the vector unit ceiling: 0 the baseline, 2 the widest the processor has. At the
/// preview's scale of 1.5 the same dabs are 4 to 14 px wide over 39-texel textures, their
/// spans a dozen pixels long, so the cost per span and per partial group of eight shows.
///
/// The preview's low-resolution pass draws the lists of an 800 x 533 analysis image at a third
/// of the full pass's size (scale 0.675, a 540 x 360 picture): there 90 000 dabs over the whole
/// analysis image, 2 to 6 px wide, are drawn into one of the picture's eight 135 x 180 tiles,
/// its target grown by a margin and printed over the tile and its ring, as the paint media
/// print it. Most of the cost is then per dab and per span of a few pixels.
struct DabLayout
{
    double scale;
    /// The analysis image the dabs spread over.
    Vector2<double> spread;
    int count;
    /// The target's rectangle, the rectangle whose dabs are printed, and the printed pixels
    /// (the whole target when empty).
    IntRect target;
    IntRect culled;
    IntRect printed;
};

template <class T> void StampDabsInTile(benchmark::State& state, DabLayout const& layout)
{
    ScopedSimdCeiling ceiling(static_cast<SimdLevel>(state.range(0)));
    IntRect const tile = layout.target;
    PixelOrganization const rgba(ColorSpace::RGB, 3, true, false);
    Image<T> target(rgba, tile);
    Image<unsigned short> height(PixelOrganization(ColorSpace::Gray, 1, true, false), tile);
    target.Fill(T(0), tile);
    height.Fill(static_cast<unsigned short>(0), tile);
    int const side = static_cast<int>(std::ceil(26.0 * layout.scale));
    std::vector<std::shared_ptr<ColorOperation<T>>> const operations =
        MakeOperations(target, height, side, 300u);
    Lcg rnd{11};
    std::vector<BrushDab> dabs(static_cast<size_t>(layout.count));
    for (BrushDab& d : dabs)
    {
        d.position = Vector2<float>(static_cast<float>(rnd.Range(0, layout.spread.x)),
                                    static_cast<float>(rnd.Range(0, layout.spread.y)));
        d.size = static_cast<float>(rnd.Range(3.0, 9.0));
        double const angle = rnd.Range(0, 6.283185307179586),
                     reach = rnd.Next() < 0.5 ? 0.0 : rnd.Range(4.0, 9.0);
        d.reach = Vector2<float>(static_cast<float>(std::cos(angle) * reach),
                                 static_cast<float>(std::sin(angle) * reach));
        d.color = Pixel<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, true, false));
        for (int c = 0; c < 3; ++c)
            d.color[c] = static_cast<unsigned char>(rnd.Range(30, 230));
        d.color[3] = 255;
    }
    CoordinateMapping<float> mapping;
    mapping.scale = Vector2<float>(static_cast<float>(layout.scale), static_cast<float>(layout.scale));
    AbortTester const& abort = NeverAborted();
    DabPrintArea const area{layout.printed, {}};
    DabPrintArea const* const printed = layout.printed.IsEmpty() ? nullptr : &area;
    for (auto _ : state)
    {
        StampDabs<T>(dabs, target, height, layout.culled, operations, mapping, abort, NoProgress(), printed);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(dabs.size()));
}

DabLayout InTile(double scale)
{
    IntRect const tile(0, 0, BenchSize(1024), BenchSize(1024));
    Vector2<double> const spread(tile.Width() / scale, tile.Height() / scale);
    return {scale, spread, 30000, tile, tile, IntRect()};
}

/// The low pass's tile in the second row and column, so that dabs reach it from every side. Its
/// margin of 8 px and the culling rectangle's 13 (the longest dab's reach and width) are the
/// paint media's.
DabLayout LowPassTile()
{
    IntRect const tile(135, 180, 270, 360);
    return {0.675, Vector2<double>(800, 533), 90000, tile.Expanded(8), tile.Expanded(21), tile.Expanded(1)};
}

void BM_DabsInTile8(benchmark::State& state)
{
    StampDabsInTile<unsigned char>(state, InTile(7.5));
}
void BM_DabsInTile16(benchmark::State& state)
{
    StampDabsInTile<unsigned short>(state, InTile(7.5));
}
void BM_PreviewDabsInTile8(benchmark::State& state)
{
    StampDabsInTile<unsigned char>(state, InTile(1.5));
}
void BM_PreviewDabsInTile16(benchmark::State& state)
{
    StampDabsInTile<unsigned short>(state, InTile(1.5));
}
void BM_LowPassDabsInTile8(benchmark::State& state)
{
    StampDabsInTile<unsigned char>(state, LowPassTile());
}
void BM_LowPassDabsInTile16(benchmark::State& state)
{
    StampDabsInTile<unsigned short>(state, LowPassTile());
}

/// What a watercolour wash bench lays: strokes over an analysis image that maps to the wash at
/// `scale`, through 20 operations of the given brush size.
struct WashCase
{
    IntRect tile;
    float brushSize;
    Vector2<double> analysisSize;
    double strokeWidth;
    double scale;
    int strokes;
};

/// Lays the case's strokes into the wash over a paper of random grain, once per iteration. The
/// first argument is the vector unit ceiling.
template <class T> void LayWash(benchmark::State& state, WashCase const& c)
{
    using Renderer = WatercolorStrokeRenderer<T, unsigned char>;
    ScopedSimdCeiling ceiling(static_cast<SimdLevel>(state.range(0)));
    IntRect const tile = c.tile;
    Image<T> wash(PixelOrganization(ColorSpace::RGB, 3, true, false, true), tile);
    wash.Fill(T(0), tile);
    SingleChannelImage<T> paper(tile);
    Lcg rnd{5};
    for (int y = tile.y0; y < tile.y1; ++y)
        for (int x = tile.x0; x < tile.x1; ++x)
            *paper.PixelAddress(x, y) =
                static_cast<T>(rnd.Next() * static_cast<double>(SampleTraits<T>::kFull) * 0.4);
    // A round brush, grey with straight alpha, soft at the rim.
    auto brush = std::make_shared<Image<unsigned char>>(
        PixelOrganization(ColorSpace::Gray, 1, true, true, true), IntRect(0, 0, 64, 64));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            double const dx = (x + 0.5) / 32.0 - 1.0, dy = (y + 0.5) / 32.0 - 1.0;
            double const r = std::sqrt(dx * dx + dy * dy);
            unsigned char* p = brush->PixelAddress(x, y);
            p[0] = static_cast<unsigned char>(rnd.Range(60, 255));
            p[1] = static_cast<unsigned char>(r >= 1.0 ? 0.0 : std::min(1.0, (1.0 - r) * 3.0) * 255.0);
        }
    BrushTexture::Group const group{brush};
    typename Renderer::Operations operations;
    Renderer::CreateWatercolorOperations(wash, paper, operations, kOperations, 3, c.brushSize, 0.65, 0.5,
                                         group);
    std::vector<StrokePath> strokes = MakeStrokes(c.analysisSize, c.strokeWidth, 9);
    strokes.resize(static_cast<size_t>(c.strokes));
    CoordinateMapping<double> mapping;
    mapping.scale = Vector2<double>(c.scale, c.scale);
    AbortTester const& abort = NeverAborted();
    for (auto _ : state)
    {
        Renderer::RasterizeWatercolorStrokes(strokes, wash, tile, operations, mapping, abort, NoProgress());
        benchmark::DoNotOptimize(wash.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * c.strokes);
}

/// Watercolour washes: the strokes of a 24-megapixel photograph (brush about 96 px, as such a
/// render's are) laid into a 3000 x 4000 wash, as each of two render tasks does; the analysis
/// image maps to the wash at scale 7.5.
template <class T> void WatercolorWash(benchmark::State& state)
{
    LayWash<T>(state, WashCase{IntRect(0, 0, BenchSize(3000), BenchSize(4000)), 96.0f,
                               Vector2<double>(BenchSize(400), BenchSize(533)), 12.8, 7.5, 3000});
}
void BM_WatercolorWash8(benchmark::State& state)
{
    WatercolorWash<unsigned char>(state);
}
void BM_WatercolorWash16(benchmark::State& state)
{
    WatercolorWash<unsigned short>(state);
}

/// The washes of a preview's pass: strokes a few pixels wide (the second argument), mapped one to
/// one, whose rows average three to five pixels, so what each row costs to set up counts as much
/// as its pixels.
template <class T> void WatercolorFineWash(benchmark::State& state)
{
    double const width = static_cast<double>(state.range(1));
    LayWash<T>(state, WashCase{IntRect(0, 0, BenchSize(640), BenchSize(480)), static_cast<float>(width),
                               Vector2<double>(BenchSize(640), BenchSize(480)), width, 1.0, 20000});
}
void BM_WatercolorFineWash8(benchmark::State& state)
{
    WatercolorFineWash<unsigned char>(state);
}
void BM_WatercolorFineWash16(benchmark::State& state)
{
    WatercolorFineWash<unsigned short>(state);
}

} // namespace

BENCHMARK(BM_WatercolorWash8)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatercolorWash16)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatercolorFineWash8)->ArgsProduct({{0, 1, 2}, {6, 12}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatercolorFineWash16)->ArgsProduct({{0, 1, 2}, {6, 12}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DabsInTile8)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DabsInTile16)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewDabsInTile8)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewDabsInTile16)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowPassDabsInTile8)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowPassDabsInTile16)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokesInTile8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokesInTile16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoStrokesIntoOneTile8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoStrokesIntoOneTile16)->Unit(benchmark::kMillisecond);
