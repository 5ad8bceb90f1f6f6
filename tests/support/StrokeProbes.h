#pragma once

// Hand-derived probes of single marks: one dab or stroke placed by the test at a known position,
// with a known colour, a two-level texture the test draws and a known opacity, whose pixels well
// inside, at the edge (the texture's low band: partial coverage) and just outside are worked out
// here from the medium's formulas rather than by calling the code under test.
//
// The texture is laid one texel per pixel (the mark's quad is exactly as long and wide as the
// texture's sampled extent, axis-aligned, at whole-pixel corners), so every pixel reads a single
// texel with no bilinear blend, and the expected values follow the integer truncations exactly:
// the probes compare to the unit.

#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/SampleTraits.h"
#include "strokes/dabs/DabStamping.h"
#include "strokes/render/StrokeRecords.h"
#include "strokes/textures/PaintOperationSets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace probe
{

/// Side of the probe brush in texels, and the width of its low band along every border.
constexpr int kBrushSide = 10;
constexpr int kBand = 3;
/// The brush's straight alpha on the band and inside it.
constexpr int kEdgeAlpha = 128;
constexpr int kInnerAlpha = 255;

/// Straight alpha of the probe brush at texel (x, y).
inline int BrushAlpha(int x, int y)
{
    int const d = std::min({x, y, kBrushSide - 1 - x, kBrushSide - 1 - y});
    return d < kBand ? kEdgeAlpha : kInnerAlpha;
}

/// An 8-bit grey brush with straight alpha, grey full everywhere (so a shading jitter, which
/// only darkens by the grey, leaves it alone) and the two alpha levels of BrushAlpha.
inline std::shared_ptr<Image<unsigned char>> TwoLevelBrush()
{
    auto brush = std::make_shared<Image<unsigned char>>(PixelOrganization(ColorSpace::Gray, 1, true),
                                                        IntRect(0, 0, kBrushSide, kBrushSide));
    for (int y = 0; y < kBrushSide; ++y)
        for (int x = 0; x < kBrushSide; ++x)
        {
            brush->PixelAddress(x, y)[0] = 255;
            brush->PixelAddress(x, y)[1] = static_cast<unsigned char>(BrushAlpha(x, y));
        }
    return brush;
}

/// The mark's colour: three different channels, so that a swap shows.
inline Pixel<unsigned char> ProbeColor()
{
    Pixel<unsigned char> c(PixelOrganization(ColorSpace::RGB, 3, true));
    c[0] = 200;
    c[1] = 90;
    c[2] = 30;
    c[3] = 255;
    return c;
}

/// The colour a pipeline of T paints with: 16 bits widen each sample, (v x 32768 + 128) / 255.
template <class T> uint32_t PaintedSample(int v)
{
    return sizeof(T) == 1 ? static_cast<uint32_t>(v) : (static_cast<uint32_t>(v) * 32768u + 128u) / 255u;
}

/// A premultiplied RGBA canvas, all 0, as every stroke renderer starts its layers.
template <class T> Image<T> ClearCanvas(IntRect const& r)
{
    Image<T> canvas(PixelOrganization(ColorSpace::RGB, 3, true, /*straightAlpha=*/false), r);
    canvas.Fill(T(0), r);
    return canvas;
}

/// One probe pixel and the samples expected there (colour channels, alpha last).
struct ExpectedPixel
{
    std::string where;
    int x = 0;
    int y = 0;
    std::vector<uint32_t> samples;
};

template <class T> void ExpectPixels(Image<T> const& image, std::vector<ExpectedPixel> const& pixels)
{
    for (ExpectedPixel const& p : pixels)
        for (size_t c = 0; c < p.samples.size(); ++c)
            EXPECT_EQ(static_cast<uint32_t>(image.PixelAddress(p.x, p.y)[c]), p.samples[c])
                << p.where << " (" << p.x << ", " << p.y << "), sample " << c;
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

/// The probe dab: 10 analysis pixels wide, round (no reach), starting at (20, 20) on a 40 x 40
/// canvas under the identity mapping; its texture is kBrushSide texels plus the empty outer ring,
/// so the quad [15, 25)^2 reads texel (x - 15, y - 15), that is brush texel (x - 16, y - 16).
constexpr int kDabX = 20;
constexpr int kDabY = 20;
constexpr float kDabTextureSide = kBrushSide + 2;

/// The operations a medium gives its dabs, made on the canvas and height image from the brush
/// group (one brush) with textures of the given side.
template <class T>
using DabOperationMaker = std::function<std::vector<std::shared_ptr<ColorOperation<T>>>(
    Image<T>& canvas, Image<unsigned short>& height, float textureSide,
    std::vector<std::shared_ptr<Image<unsigned char>>> const& group)>;

/// Prints the probe dab with the medium's operations and checks a pixel inside, one at its edge
/// (on the brush's band), the pixels just outside on the left and right, and the height image
/// inside and at the edge, against texture (the recipe of the operation the dab gets: the first,
/// a round dab at index 0).
template <class T> void ExpectProbeDab(DabOperationMaker<T> const& make, DabTexture const& texture)
{
    SCOPED_TRACE(sizeof(T) == 1 ? "8 bits" : "16 bits");
    IntRect const r(0, 0, 40, 40);
    Image<T> canvas = ClearCanvas<T>(r);
    Image<unsigned short> height(PixelOrganization(ColorSpace::Gray, 1, true, false), r);
    height.Fill(static_cast<unsigned short>(0), r);
    auto const operations = make(canvas, height, kDabTextureSide, {TwoLevelBrush()});

    BrushDab dab;
    dab.position = Vector2<float>(kDabX, kDabY);
    dab.size = kBrushSide;
    dab.color = ProbeColor();
    DummyAbortTester never;
    StampDabs<T>({dab}, canvas, height, r, operations, CoordinateMapping<float>(), never, nullptr);

    // Texel of a paint-operation texture from brush alpha a (grey full): coverage is the
    // clamped intensity on the 32768 scale, truncated; the shading is coverage times
    // (jitter x 1 + 1 - jitter) = coverage; the height the unclamped intensity times the base
    // plus the full-grey level.
    auto texel = [&](int a, uint32_t& coverage, uint32_t& heightSample)
    {
        double const intensity = a / 255.0 * texture.opacity;
        coverage = static_cast<uint32_t>(std::trunc(std::clamp(intensity, 0.0, 1.0) * 32768));
        int const raised = std::min(32768, texture.heightBase + texture.heightLevel);
        heightSample = std::min<uint32_t>(32768, static_cast<uint32_t>(std::trunc(intensity * raised)));
    };
    // Over a clear pixel the premultiplied over leaves the deposit: colour x shading >> 15 and
    // alpha x coverage >> 15.
    Pixel<unsigned char> const color = ProbeColor();
    auto painted = [&](std::string const& where, int x, int y, int a)
    {
        uint32_t coverage = 0, h = 0;
        texel(a, coverage, h);
        ExpectedPixel p{where, x, y, {}};
        for (int c = 0; c < 4; ++c)
            p.samples.push_back((coverage * PaintedSample<T>(color[c])) >> 15);
        return p;
    };
    auto heightAt = [&](std::string const& where, int x, int y, int a)
    {
        uint32_t coverage = 0, h = 0;
        texel(a, coverage, h);
        return ExpectedPixel{where, x, y, {h, coverage}};
    };
    ExpectedPixel const clear{"just outside", 0, 0, {0, 0, 0, 0}};
    auto outside = [&](int x, int y)
    {
        ExpectedPixel p = clear;
        p.x = x;
        p.y = y;
        return p;
    };
    // Brush texel (4, 4) lies kBand + 1 from every border; brush column 0 is on the band.
    int const first = kDabX - kBrushSide / 2 + 1;
    ExpectPixels(canvas, {painted("inside", kDabX, kDabY, kInnerAlpha),
                          painted("at the edge", first, kDabY, kEdgeAlpha),
                          painted("at the top edge", kDabX, first, kEdgeAlpha), outside(first - 1, kDabY),
                          outside(kDabX + kBrushSide / 2, kDabY), outside(kDabX, first - 1)});
    ExpectPixels(height, {heightAt("height inside", kDabX, kDabY, kInnerAlpha),
                          heightAt("height at the edge", first, kDabY, kEdgeAlpha),
                          ExpectedPixel{"height just outside", first - 1, kDabY, {0, 0}}});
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
