#pragma once

// Hand-derived probes of single marks: one dab or stroke placed by the test at a known position,
// with a known colour, a two-level texture the test draws and a known opacity, whose pixels well
// inside, at the edge (the texture's low band: partial coverage) and just outside are worked out
// from the medium's formulas rather than by calling the code under test. The media's golden tests
// write their own formulas; the parts several media share (the paint-operation texel, the
// converted brush texel, the straight-alpha over) are written out once here. Marks without a
// texture (a pen disc, a halftone dot) check their own pixels with ExpectPixelsAt.
//
// A texture is laid one texel per pixel (the mark's quad is exactly as long and wide as the
// texture's sampled extent, axis-aligned, at whole-pixel corners), so every pixel reads a single
// texel with no bilinear blend, and the expected values follow the integer truncations exactly:
// the probes compare to the unit.

#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SampleTraits.h"
#include "strokes/dabs/DabStamping.h"
#include "strokes/raster/StrokeRasterizer.h"
#include "strokes/render/StrokeRecords.h"
#include "strokes/textures/PaintOperationSets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace probe
{

/// Side of the probe brush in texels, and the width of its low band along every border.
constexpr int kBrushSide = 10;
constexpr int kBand = 3;
/// The brush's straight alpha on the band and inside it.
constexpr int kEdgeAlpha = 128;
constexpr int kInnerAlpha = 255;

/// Straight alpha of a two-level brush of the given side at texel (x, y).
inline int BrushAlpha(int x, int y, int side = kBrushSide)
{
    int const d = std::min({x, y, side - 1 - x, side - 1 - y});
    return d < kBand ? kEdgeAlpha : kInnerAlpha;
}

/// An 8-bit grey brush with straight alpha over side x side pixels from (origin, origin): the two
/// alpha levels of BrushAlpha (of the brush's own texel), grey full on the band and innerGrey
/// inside it. Full grey throughout suits the paint media, whose shading jitter only darkens by
/// the grey and is drawn at random.
inline std::shared_ptr<Image<unsigned char>> TwoLevelBrush(int side = kBrushSide, int innerGrey = 255,
                                                           int origin = 0)
{
    auto brush = std::make_shared<Image<unsigned char>>(
        PixelOrganization(ColorSpace::Gray, 1, true), IntRect(origin, origin, origin + side, origin + side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            int const a = BrushAlpha(x, y, side);
            unsigned char* p = brush->PixelAddress(origin + x, origin + y);
            p[0] = static_cast<unsigned char>(a == kInnerAlpha ? innerGrey : 255);
            p[1] = static_cast<unsigned char>(a);
        }
    return brush;
}

/// The mark's colour: three different channels, so that a swap shows; or one grey.
inline Pixel<unsigned char> ProbeColor()
{
    Pixel<unsigned char> c(PixelOrganization(ColorSpace::RGB, 3, true));
    c[0] = 200;
    c[1] = 90;
    c[2] = 30;
    c[3] = 255;
    return c;
}
inline Pixel<unsigned char> ProbeGrey()
{
    Pixel<unsigned char> c(PixelOrganization(ColorSpace::Gray, 1, true));
    c[0] = 90;
    c[1] = 255;
    return c;
}

/// The colour a pipeline of T paints with: 16 bits widen each sample, (v x 32768 + 128) / 255.
template <class T> uint32_t PaintedSample(int v)
{
    return sizeof(T) == 1 ? static_cast<uint32_t>(v) : (static_cast<uint32_t>(v) * 32768u + 128u) / 255u;
}

/// A layer of the layout (premultiplied), all 0, as every stroke renderer starts its layers.
template <class T>
Image<T> ClearCanvas(IntRect const& r,
                     PixelOrganization const& layout = PixelOrganization(ColorSpace::RGB, 3, true, false))
{
    Image<T> canvas(layout, r);
    canvas.Fill(T(0), r);
    return canvas;
}

/// The samples expected at a pixel the mark reads from brush texel (bx, by).
using TexelExpectation = std::function<std::vector<uint32_t>(int bx, int by)>;

/// Where the probe marks lie: centred on (kMarkX, kMarkY), their pixels [first, end) each way read
/// brush texel (x - first, y - first).
constexpr int kMarkX = 20;
constexpr int kMarkY = 20;

/// Checks a mark painted over [first, end)^2 of a clear image: a pixel well inside (kBand + 1 or
/// more texels from every border); on the band at the left and top edges; the last band texel
/// and the first inner one beside it across the row and down the column, so that a texture read
/// one texel off either way shows; and the pixels just outside on the left, right and top
/// untouched: still the background's samples (all 0 when none are given).
template <class T>
void ExpectMark(Image<T> const& image, int first, int end, TexelExpectation const& expected,
                std::vector<uint32_t> background = {})
{
    if (background.empty())
        background.assign(static_cast<size_t>(image.channels()), 0);
    struct Spot
    {
        char const* where;
        int x, y;
        bool painted;
    };
    Spot const spots[] = {{"inside", kMarkX, kMarkY, true},
                          {"at the left edge", first, kMarkY, true},
                          {"at the top edge", kMarkX, first, true},
                          {"on the band's last column", first + kBand - 1, kMarkY, true},
                          {"on the first inner column", first + kBand, kMarkY, true},
                          {"on the band's last row", kMarkX, first + kBand - 1, true},
                          {"on the first inner row", kMarkX, first + kBand, true},
                          {"just outside on the left", first - 1, kMarkY, false},
                          {"just outside on the right", end, kMarkY, false},
                          {"just outside at the top", kMarkX, first - 1, false}};
    for (Spot const& s : spots)
    {
        std::vector<uint32_t> const samples = s.painted ? expected(s.x - first, s.y - first) : background;
        for (size_t c = 0; c < samples.size(); ++c)
            EXPECT_EQ(static_cast<uint32_t>(image.PixelAddress(s.x, s.y)[c]), samples[c])
                << s.where << " (" << s.x << ", " << s.y << "), sample " << c;
    }
}

/// Checks each pixel (x, y) of the list against expected(x, y), sample by sample.
template <class T>
void ExpectPixelsAt(Image<T> const& image, std::vector<std::pair<int, int>> const& pixels,
                    std::function<std::vector<uint32_t>(int x, int y)> const& expected)
{
    for (auto const& [x, y] : pixels)
    {
        std::vector<uint32_t> const samples = expected(x, y);
        for (size_t c = 0; c < samples.size(); ++c)
            EXPECT_EQ(static_cast<uint32_t>(image.PixelAddress(x, y)[c]), samples[c])
                << "(" << x << ", " << y << "), sample " << c;
    }
}

/// Straight-alpha over of a colour at alpha fa on a held colour at alpha ba (colours then alpha):
/// nothing for fa = 0; else w = ba (full - fa) / full (16 bits: >> 15), alpha fa + w, each colour
/// (f fa + b w) / alpha, all in integers; an opaque colour thus replaces the held one.
template <class T>
std::vector<uint32_t> StraightOver(std::vector<uint32_t> const& f, uint32_t fa,
                                   std::vector<uint32_t> const& held)
{
    if (fa == 0)
        return held;
    uint32_t const full = sizeof(T) == 1 ? 255 : 32768;
    uint32_t const ba = held.back();
    uint32_t const w = sizeof(T) == 1 ? ba * (full - fa) / full : (ba * (full - fa)) >> 15;
    uint32_t const a = fa + w;
    std::vector<uint32_t> out;
    for (size_t c = 0; c < f.size(); ++c)
        out.push_back((f[c] * fa + held[c] * w) / a);
    out.push_back(a);
    return out;
}

/// Lays op over the quad [15, 25)^2 around the mark with the rasteriser every stroke and hatch
/// goes through, texture coordinates running over texels 0 to side - 1 each way, as the hatch
/// functions lay a texture of `side` texels: pixel (x, y) reads texel (x - 15, y - 15).
inline void DrawProbeQuad(IRasterizerOperation& op, IntRect const& clip, int side)
{
    int const a = kMarkX - kBrushSide / 2, b = kMarkX + kBrushSide / 2;
    Vector2<int> const corners[4] = {{a, b}, {a, a}, {b, b}, {b, a}};
    Vector2<int> const uv[4] = {{0, side - 1}, {0, 0}, {side - 1, side - 1}, {side - 1, 0}};
    StrokeRasterizer rasterizer(clip);
    rasterizer.RasterizeTriangle(op, 3, corners, uv);
    rasterizer.RasterizeTriangleReversed(op, 3, corners + 1, uv + 1);
}

/// ConvertBrushTexture's texel from brush alpha a and grey g: coverage = the alpha widened to 16
/// bits times the opacity, shading = coverage x (g / 255 x grain + 1 - grain), both truncated.
struct ConvertedTexel
{
    uint32_t shading = 0;
    uint32_t coverage = 0;
};
inline ConvertedTexel ConvertedTexelOf(int a, int g, double opacity, double grain)
{
    ConvertedTexel t;
    t.coverage = std::min<uint32_t>(
        32768, static_cast<uint32_t>(std::trunc(PaintedSample<unsigned short>(a) * opacity)));
    t.shading = std::min<uint32_t>(
        32768, static_cast<uint32_t>(std::trunc(t.coverage * (g / 255.0 * grain + (1.0 - grain)))));
    return t;
}

// ---- Dabs printed by StampDabs through paint-operation textures ----

/// What the texel of a paint-operation texture is made of, for the operation a dab is given.
struct DabTexture
{
    double opacity = 1.0;
    int heightBase = 0;
    int heightLevel = 0;
};

/// Operation i of CreatePaintOperations(count, opacity, heightBias): its height base is
/// 1 - bias and its level rises from opacity / 2 to 1 as (i + 1) / count.
inline DabTexture PaintOperationTexture(int i, int count, double opacity, double heightBias)
{
    DabTexture t;
    t.opacity = opacity;
    t.heightBase =
        1.0 - heightBias < 0.0 ? 0 : static_cast<int>(std::trunc(std::min(1.0, 1.0 - heightBias) * 32768));
    double const level = static_cast<double>(i + 1) / count * (1.0 - 0.5 * opacity) + 0.5 * opacity;
    t.heightLevel = !(level > 0.0) ? 0 : static_cast<int>(std::trunc(std::min(level, 1.0) * 32768));
    return t;
}

/// The probe dab: 10 analysis pixels wide, round (no reach), starting at the mark's centre on a
/// 40 x 40 canvas under the identity mapping; its texture is kBrushSide texels plus the empty
/// outer ring, so the quad [15, 25)^2 reads texture texel (x - 15, y - 15): the ring at x = 15,
/// brush texel (x - 16, y - 16) from x = 16 on.
constexpr float kDabTextureSide = kBrushSide + 2;

/// The operations a medium gives its dabs, made on the canvas and height image from the brush
/// group (one brush) with textures of the given side.
template <class T>
using DabOperationMaker = std::function<std::vector<std::shared_ptr<ColorOperation<T>>>(
    Image<T>& canvas, Image<unsigned short>& height, float textureSide,
    std::vector<std::shared_ptr<Image<unsigned char>>> const& group)>;

/// Prints the probe dab with the medium's operations and checks its colour, alpha and height
/// (ExpectMark) against texture, the recipe of the operation the dab gets (the first: a round
/// dab at index 0).
template <class T> void ExpectProbeDab(DabOperationMaker<T> const& make, DabTexture const& texture)
{
    SCOPED_TRACE(sizeof(T) == 1 ? "8 bits" : "16 bits");
    IntRect const r(0, 0, 40, 40);
    Image<T> canvas = ClearCanvas<T>(r);
    Image<unsigned short> height(PixelOrganization(ColorSpace::Gray, 1, true, false), r);
    height.Fill(static_cast<unsigned short>(0), r);
    // The brush lies where the texture's inner texels do, from (1, 1): a brush of the inner
    // rectangle's size is copied texel for texel, by its own coordinates.
    auto const operations = make(canvas, height, kDabTextureSide, {TwoLevelBrush(kBrushSide, 255, 1)});

    BrushDab dab;
    dab.position = Vector2<float>(kMarkX, kMarkY);
    dab.size = kBrushSide;
    dab.color = ProbeColor();
    AbortTester const& never = NeverAborted();
    StampDabs<T>({dab}, canvas, height, r, operations, CoordinateMapping<float>(), never, NoProgress());

    // Texel of a paint-operation texture from brush alpha a (grey full): coverage is the
    // clamped intensity on the 32768 scale, truncated; the shading is coverage times
    // (jitter x 1 + 1 - jitter) = coverage; the height the unclamped intensity times the base
    // plus the full-grey level.
    auto texel = [&](int bx, int by, uint32_t& coverage, uint32_t& heightSample)
    {
        double const intensity = BrushAlpha(bx, by) / 255.0 * texture.opacity;
        coverage = static_cast<uint32_t>(std::trunc(std::clamp(intensity, 0.0, 1.0) * 32768));
        int const raised = std::min(32768, texture.heightBase + texture.heightLevel);
        heightSample = std::min<uint32_t>(32768, static_cast<uint32_t>(std::trunc(intensity * raised)));
    };
    // Over a clear pixel the premultiplied over leaves the deposit: colour x shading >> 15 and
    // alpha x coverage >> 15.
    Pixel<unsigned char> const color = ProbeColor();
    int const first = kMarkX - kBrushSide / 2 + 1;
    int const end = kMarkX + kBrushSide / 2;
    ExpectMark(canvas, first, end,
               [&](int bx, int by)
               {
                   uint32_t coverage = 0, h = 0;
                   texel(bx, by, coverage, h);
                   std::vector<uint32_t> samples;
                   for (int c = 0; c < 4; ++c)
                       samples.push_back((coverage * PaintedSample<T>(color[c])) >> 15);
                   return samples;
               });
    ExpectMark(height, first, end,
               [&](int bx, int by)
               {
                   uint32_t coverage = 0, h = 0;
                   texel(bx, by, coverage, h);
                   return std::vector<uint32_t>{h, coverage};
               });
}

/// The probe dab with the paint media's operation set as their renderers make it for a layer:
/// CreatePaintOperations with 20 operations, any seed (the full-grey brush hides the shading
/// jitter it draws), and the layer's opacity, height bias and jitter range.
template <class T> void ExpectPaintOperationDab(double opacity, double heightBias, float jitterRange)
{
    ExpectProbeDab<T>(
        [&](Image<T>& canvas, Image<unsigned short>& height, float side,
            std::vector<std::shared_ptr<Image<unsigned char>>> const& group)
        {
            std::vector<std::shared_ptr<ColorOperation<T>>> operations;
            CreatePaintOperations(canvas, height, operations, 20, 7, side, opacity, heightBias, jitterRange,
                                  group);
            return operations;
        },
        PaintOperationTexture(0, 20, opacity, heightBias));
}

} // namespace probe
