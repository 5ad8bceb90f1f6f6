/*
 * Checks the lighting in three steps: the light model built from parameters, the operations that
 * light one pixel, and the versions that light a whole row. The model and the single-pixel
 * operations are compared with values derived from the geometry, mostly within a small tolerance.
 * The row lighting is then held to the single-pixel results bit for bit, and the two sample
 * conversions to integer references written out here. The row comparisons repeat at each vector
 * level the processor offers. The operations write the opacity they used into the alpha of the
 * highlight and shadow pixels passed in, so many tests read their results from there, and a pixel
 * reused between calls carries the last opacity.
 */
#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"
#include "media/toolkit/finishing/Lighting.h"
#include "media/toolkit/finishing/LightingRows.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/OperationImages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{

using testimg::MakePixel;
using testimg::Rgb;

// Builds a model from percentages and degrees. Initialize does the derivation, so tests that need
// another light pass other arguments here and leave the light vector alone. The defaults are the
// light most expected numbers below refer to.
LightingModel Model(float brightness = 40, float size = 30, float direction = 135, float inclination = 65)
{
    LightingModel model;
    LightingParameters p;
    p.brightness = brightness;
    p.highlightSize = size;
    p.direction = direction;
    p.inclination = inclination;
    model.Initialize(p);
    return model;
}

// For the highlight and shadow pixels this is the opacity the last lighting call laid them on
// with, which makes the shading visible apart from the blended colour. The pixel's organization
// must have an alpha channel.
float Alpha(Pixel<float> const& p)
{
    return p.samples[p.AlphaIndex()];
}

// The light is (cos i * cos d, -cos i * sin d, sin i) for direction d and inclination i. With 135
// and 65 degrees, cos 65 = 0.42262 times cos 135 = -0.70711 gives -0.29884 for x, and y comes out
// the same. The y axis points down the image, so a negative y is a light from above. The squares
// must sum to 1, because the shading uses the dot product with the light as a cosine.
TEST(LightingModel, DefaultLightPointsUpLeftAndTowardTheViewer)
{
    LightingModel const m = Model();
    EXPECT_NEAR(m.light[0], -0.29884f, 1e-5);
    EXPECT_NEAR(m.light[1], -0.29884f, 1e-5);
    EXPECT_NEAR(m.light[2], 0.90631f, 1e-5);
    EXPECT_NEAR(m.light[0] * m.light[0] + m.light[1] * m.light[1] + m.light[2] * m.light[2], 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(m.brightness, 0.4f);

    // Inclination 0 puts the light in the plane of the surface, so z vanishes and x and y show the
    // direction alone.
    struct Row
    {
        char const* name;
        float direction;
        float x, y;
    } const rows[] = {{"direction 0: right", 0, 1, 0},
                      {"direction 90: above", 90, 0, -1},
                      {"direction 180: left", 180, -1, 0}};
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        LightingModel const r = Model(40, 30, row.direction, 0);
        EXPECT_NEAR(r.light[0], row.x, 1e-6);
        EXPECT_NEAR(r.light[1], row.y, 1e-6);
        EXPECT_NEAR(r.light[2], 0.0f, 1e-6);
    }
}

// The rows fit exponent = 200 * (0.140625 / (size / 100 + 0.125) - 0.125) + 3. Size 50 gives
// 0.140625 / 0.625 = 0.225, less 0.125 is 0.1, hence 23; size 0 gives the upper end 203 and size
// 100 the lower end 3. A larger size means a smaller exponent and so a wider highlight.
TEST(LightingModel, HighlightSizeSetsTheSpecularExponent)
{
    struct Row
    {
        char const* name;
        float size;
        float exponent;
    } const rows[] = {{"size 0: small highlight", 0, 203},
                      {"size 30", 30, 44.18f},
                      {"size 50", 50, 23.0f},
                      {"size 100: large", 100, 3}};
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(Model(40, row.size).specularExponent, row.exponent, 0.01);
    }
}

// Brightness and highlight size are limited to 0..100 when read from the map, so 250 becomes 100
// and -20 becomes 0. The direction passes through as it is, since an angle of 400 degrees gives
// the same sine and cosine as 40. Small whole numbers are exact as floats, which allows the
// comparison with EXPECT_EQ.
TEST(LightingModel, ParametersAreClampedFromTheMap)
{
    struct Row
    {
        char const* name;
        int brgh, shrp;
        float brightness, size;
    } const rows[] = {{"negative brightness", -20, 30, 0, 30},
                      {"brightness 250", 250, 130, 100, 100},
                      {"in range", 40, 0, 40, 0}};
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        ParameterMap map;
        SetParameter(map, ParamId::Brgh, row.brgh);
        SetParameter(map, ParamId::Shrp, row.shrp);
        SetParameter(map, ParamId::Drct, 400);
        SetParameter(map, ParamId::INcl, 65);
        LightingParameters const p = LightingParametersFromMap(map);
        EXPECT_EQ(p.brightness, row.brightness);
        EXPECT_EQ(p.highlightSize, row.size);
        EXPECT_EQ(p.direction, 400.0f); // not clamped
        EXPECT_EQ(p.inclination, 65.0f);
    }
}

TEST(LightingModel, SpecularPowerIsTheFloatPowerWhateverCameBefore)
{
    // Many values share a remembered slot, values repeat, and the exponent changes between
    // calls (also to 0 and below, where the never-filled entries' r = 0 must not read 0).
    LightingModel m = Model();
    // The edge values come first: 0 and 1, a tiny value and one just below 1. An even grid over
    // (0, 1] follows.
    std::vector<float> rs = {0.0f, 1.0f, 0.5f, 0.25f, 1e-30f, 0.999999f};
    for (int i = 1; i <= 20000; ++i)
        rs.push_back(static_cast<float>(i) / 20000.0f);
    // Asks for the first 20000 values again in a scattered order. 7919 shares no factor with
    // 20000, so i * 7919 % 20000 reaches each index once, and a repeated value comes back after
    // many others may have taken its slot.
    for (int i = 0; i < 20000; ++i)
        rs.push_back(rs[static_cast<size_t>(i * 7919 % 20000)]);
    // One model serves the whole loop, so powers remembered under one exponent are still around
    // when the next begins. Starting with -1 makes pow(0, -1) infinite, and exponent 0 makes
    // pow(0, 0) equal 1; an answer left from another exponent would show at once.
    for (float const exponent : {-1.0f, m.specularExponent, 203.0f, 0.0f, 3.0f, 57.5f})
    {
        SCOPED_TRACE(exponent);
        // The field is set directly, without Initialize, so SpecularPower itself has to notice
        // that the exponent changed.
        m.specularExponent = exponent;
        for (float const r : rs)
        {
            float const expected = std::pow(r, exponent);
            float const got = m.SpecularPower(r);
            // Comparing bytes demands the identical float, not merely a close one.
            ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << r;
        }
    }
}

// On a flat surface the cosine is simply light[2] = 0.90631, so the black shadow is laid at 1 -
// 0.90631 = 0.0937. The mirrored light also has r = 0.90631, and 0.90631 to the power 44.18 times
// the brightness 0.4 is about 0.0052.
TEST(ApplyLighting, FlatSurfaceGetsTheDiffuseShadowThenTheHighlight)
{
    LightingModel const m = Model();
    auto pixel = MakePixel<float>(Rgb(), {0.5f, 0.5f, 0.5f});
    auto highlight = MakePixel<float>(Rgb(true), {1.0f, 1.0f, 1.0f, 1.0f});
    auto shadow = MakePixel<float>(Rgb(true), {0.0f, 0.0f, 0.0f, 1.0f});
    float const slope[2] = {0, 0};
    float const length = 0;
    ApplyLighting(pixel, highlight, shadow, slope, length, m, 1.0f, 1.0f);
    float const t = 1.0f - m.light[2];
    float const h = std::pow(m.light[2], m.specularExponent) * 0.4f;
    EXPECT_NEAR(Alpha(shadow), 0.0937f, 1e-4);
    EXPECT_NEAR(Alpha(highlight), 0.0052f, 1e-4);
    EXPECT_FLOAT_EQ(Alpha(shadow), t);
    EXPECT_FLOAT_EQ(Alpha(highlight), h);
    // The order shows in the result: 0.5 is first darkened to 0.4532, then the white highlight is
    // laid over that darkened value, giving about 0.4560.
    float const shaded = 0.5f * (1.0f - t);
    float const expected = (1.0f - shaded) * h + shaded;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pixel.samples[c], expected, 1e-6);
}

TEST(ApplyLighting, SlopeFacingTheLightIsNotDarkenedAndMirrorsTheLightOntoItself)
{
    LightingModel const m = Model();
    // Normal (-gx, -gy, 1) parallel to the light: the cosine is 1, so no darkening; the light
    // mirrored about such a normal is the light itself, so r = Lz.
    float const slope[2] = {-m.light[0] / m.light[2], -m.light[1] / m.light[2]};
    // Despite its name, this argument is the squared length of the slope; here it is about 0.217.
    // The lighting adds 1 to it to get the squared length of the normal.
    float const length = slope[0] * slope[0] + slope[1] * slope[1];
    auto pixel = MakePixel<float>(Rgb(), {0.2f, 0.4f, 0.6f});
    auto highlight = MakePixel<float>(Rgb(true), {1.0f, 0.0f, 0.0f, 1.0f});
    auto shadow = MakePixel<float>(Rgb(true), {0.0f, 0.0f, 0.0f, 1.0f});
    ApplyLighting(pixel, highlight, shadow, slope, length, m, 1.0f, 1.0f);
    EXPECT_NEAR(Alpha(shadow), 0.0f, 1e-6);
    float const h = std::pow(m.light[2], m.specularExponent) * 0.4f;
    EXPECT_NEAR(Alpha(highlight), h, 1e-6);
    // A pure red highlight separates the two sides of the blend: red rises toward 1 while green is
    // only scaled down by 1 - h.
    EXPECT_NEAR(pixel.samples[0], 0.2f + 0.8f * h, 1e-5);
    EXPECT_NEAR(pixel.samples[1], 0.4f * (1.0f - h), 1e-5);
}

TEST(ApplyLighting, NormalHalfwayBetweenLightAndViewerGetsTheFullBrightness)
{
    LightingModel const m = Model();
    // Normal along light + view: the mirrored light points at the viewer, r = 1.
    float const hz = m.light[2] + 1.0f;
    // Dividing the sum of light and view, (-0.29884, -0.29884, 1.90631), by its z and negating
    // gives the slope whose normal is (-gx, -gy, 1). With r = 1 the power is 1 for whatever
    // exponent, so the highlight's opacity is the brightness 0.4 alone.
    float const slope[2] = {-m.light[0] / hz, -m.light[1] / hz};
    float const length = slope[0] * slope[0] + slope[1] * slope[1];
    auto pixel = MakePixel<float>(Rgb(), {0.2f, 0.4f, 0.6f});
    auto highlight = MakePixel<float>(Rgb(true), {1.0f, 1.0f, 1.0f, 1.0f});
    auto shadow = MakePixel<float>(Rgb(true), {0.0f, 0.0f, 0.0f, 1.0f});
    ApplyLighting(pixel, highlight, shadow, slope, length, m, 1.0f, 1.0f);
    EXPECT_NEAR(Alpha(highlight), 0.4f, 1e-4);
    // Half the angle between light and view: cos(12.5 degrees) for inclination 65.
    EXPECT_NEAR(Alpha(shadow), 1.0f - std::cos(12.5f * 0.01745329238f), 1e-5);
}

// With inclination 90 the light, the normal and the viewer coincide: the cosine is 1, so there is
// no shadow, and r is 1, so the highlight has the full brightness. The tolerances absorb the tiny
// remainder of cos 90 degrees in floats.
TEST(ApplyLighting, LightStraightInFrontOfAFlatSurface)
{
    LightingModel const m = Model(40, 30, 135, 90);
    auto pixel = MakePixel<float>(Rgb(), {0.5f, 0.5f, 0.5f});
    auto highlight = MakePixel<float>(Rgb(true), {1.0f, 1.0f, 1.0f, 1.0f});
    auto shadow = MakePixel<float>(Rgb(true), {0.0f, 0.0f, 0.0f, 1.0f});
    float const slope[2] = {0, 0};
    ApplyLighting(pixel, highlight, shadow, slope, 0.0f, m, 1.0f, 1.0f);
    EXPECT_NEAR(Alpha(shadow), 0.0f, 1e-6);
    EXPECT_NEAR(Alpha(highlight), 0.4f, 1e-5);
}

// The dot product of light and normal is 0.906 - 2 * 2.988, about -5.07, so the surface faces
// away. The shadow then takes the strength 0.75 as its opacity and leaves 0.8 * 0.25 = 0.2 of the
// paint.
TEST(ApplyLighting, SurfaceTurnedAwayTakesTheShadowAtStrengthAndNoHighlight)
{
    LightingModel const m = Model();
    float const slope[2] = {-10.0f, -10.0f}; // steep toward the lower right, away from the light
    float const length = 200.0f;
    auto pixel = MakePixel<float>(Rgb(true), {0.8f, 0.8f, 0.8f, 1.0f});
    // The odd alpha 0.123 is a marker: it must still be there afterwards, since the branch for
    // surfaces turned away does not touch the highlight.
    auto highlight = MakePixel<float>(Rgb(true), {1.0f, 1.0f, 1.0f, 0.123f});
    auto shadow = MakePixel<float>(Rgb(true), {0.0f, 0.0f, 0.0f, 1.0f});
    ApplyLighting(pixel, highlight, shadow, slope, length, m, 1.0f, 0.75f);
    EXPECT_FLOAT_EQ(Alpha(shadow), 0.75f);
    EXPECT_FLOAT_EQ(Alpha(highlight), 0.123f);
    EXPECT_NEAR(pixel.samples[0], 0.8f * 0.25f, 1e-6);
    EXPECT_FLOAT_EQ(Alpha(pixel), 1.0f);
}

TEST(ApplyLighting, StrengthScalesShadingAndHighlightAndCoverageOneAddsNothing)
{
    LightingModel const m = Model();
    float const slope[2] = {0.3f, -0.2f};
    float const length = 0.13f;
    auto full = MakePixel<float>(Rgb(), {0.5f, 0.5f, 0.5f});
    auto half = full;
    auto highlight = MakePixel<float>(Rgb(true), {1.0f, 1.0f, 1.0f, 1.0f});
    auto shadow = MakePixel<float>(Rgb(true), {0.0f, 0.0f, 0.0f, 1.0f});
    ApplyLighting(full, highlight, shadow, slope, length, m, 1.0f, 1.0f);
    // Both opacities are read before the second call, which overwrites them in the same highlight
    // and shadow pixels.
    float const fullShadow = Alpha(shadow), fullHighlight = Alpha(highlight);
    ApplyLighting(half, highlight, shadow, slope, length, m, 1.0f, 0.5f);
    EXPECT_NEAR(Alpha(shadow), fullShadow * 0.5f, 1e-6);
    EXPECT_NEAR(Alpha(highlight), fullHighlight * 0.5f, 1e-6);

    // Coverage 0 lays the shadow at the strength first.
    auto uncovered = MakePixel<float>(Rgb(), {0.5f, 0.5f, 0.5f});
    // This is 0.5 already darkened by a black shadow of opacity 0.5. Lighting it with coverage 1
    // must therefore match lighting the original 0.5 with coverage 0 and strength 0.5.
    auto expected = MakePixel<float>(Rgb(), {0.25f, 0.25f, 0.25f});
    ApplyLighting(uncovered, highlight, shadow, slope, length, m, 0.0f, 0.5f);
    ApplyLighting(expected, highlight, shadow, slope, length, m, 1.0f, 0.5f);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(uncovered.samples[c], expected.samples[c], 1e-6);
}

// This operation takes no shadow, coverage or strength, so the pixel moves from 0.5 toward white
// by h and is never darkened.
TEST(ApplySpecularHighlight, AddsOnlyTheHighlight)
{
    LightingModel const m = Model();
    float const flat[2] = {0, 0};
    auto pixel = MakePixel<float>(Rgb(), {0.5f, 0.5f, 0.5f});
    auto highlight = MakePixel<float>(Rgb(true), {1.0f, 1.0f, 1.0f, 1.0f});
    ApplySpecularHighlight(pixel, highlight, flat, 0.0f, m);
    float const h = std::pow(m.light[2], m.specularExponent) * 0.4f;
    EXPECT_FLOAT_EQ(Alpha(highlight), h);
    EXPECT_NEAR(pixel.samples[0], 0.5f + 0.5f * h, 1e-6);

    // A surface turned away leaves both the pixel and the highlight's alpha alone, so the alpha
    // still holds h from the call before.
    float const away[2] = {-10.0f, -10.0f};
    auto untouched = MakePixel<float>(Rgb(), {0.5f, 0.5f, 0.5f});
    ApplySpecularHighlight(untouched, highlight, away, 200.0f, m);
    EXPECT_EQ(untouched.samples[0], 0.5f);
    EXPECT_FLOAT_EQ(Alpha(highlight), h);
}

// With an alpha in the base, the result's alpha is sa + ba * (1 - sa), and the colours are
// weighted by their shares of it. Half over half has shares 0.5 and 0.25, so the alpha is 0.75 and
// the colour (0.2 * 0.25 + 1 * 0.5) / 0.75 = 0.733. When both are clear the sum is 0 and the
// colour must stay, as there is nothing to divide by.
TEST(BlendPixelByCoverage, MixesByTheSourceAlphaWithAndWithoutBaseAlpha)
{
    struct Row
    {
        char const* name;
        bool baseAlpha;
        float base, baseA, source, sourceA;
        float colour, alpha;
    } const rows[] = {
        {"no base alpha: linear mix", false, 0.2f, 0, 1.0f, 0.25f, 0.4f, 0},
        {"opaque base", true, 0.2f, 1.0f, 1.0f, 0.25f, 0.4f, 1.0f},
        {"half over half", true, 0.2f, 0.5f, 1.0f, 0.5f, (0.2f * 0.25f + 0.5f) / 0.75f, 0.75f},
        {"both clear: colour kept", true, 0.2f, 0.0f, 1.0f, 0.0f, 0.2f, 0.0f},
        {"clear base under opaque source", true, 0.2f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Pixel<float> base = row.baseAlpha
                                ? MakePixel<float>(Rgb(true), {row.base, row.base, row.base, row.baseA})
                                : MakePixel<float>(Rgb(), {row.base, row.base, row.base});
        if (!row.baseAlpha)
            base.values[3] = -7.0f; // must stay: there is no alpha to write
        auto source = MakePixel<float>(Rgb(true), {row.source, row.source, row.source, row.sourceA});
        // The base is passed twice, so the blend works in place and must not read a channel it has
        // already replaced.
        BlendPixelByCoverage(base, source, base);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(base.samples[c], row.colour, 1e-6);
        if (row.baseAlpha)
            EXPECT_FLOAT_EQ(Alpha(base), row.alpha);
        else
            EXPECT_EQ(base.values[3], -7.0f);
    }
}

TEST(LightingPixels, HighlightColourComesFromTheMapAndBothGetAlphaOne)
{
    ParameterMap map;
    // An empty map yields the default colour 255 248 227. The layout passed in has no alpha, yet
    // the result has one, because the lighting needs it to hold the highlight's opacity.
    Pixel<float> const defaultHighlight = HighlightPixelFromMap(map, Rgb());
    ASSERT_TRUE(defaultHighlight.organization.hasAlpha);
    EXPECT_FLOAT_EQ(defaultHighlight.samples[0], 1.0f);
    EXPECT_FLOAT_EQ(defaultHighlight.samples[1], 248 / 255.0f);
    EXPECT_FLOAT_EQ(defaultHighlight.samples[2], 227 / 255.0f);
    EXPECT_FLOAT_EQ(Alpha(defaultHighlight), 1.0f);

    SetParameter(map, ParamId::Clr_, QString("RGB: 10 20 30 "));
    Pixel<float> const chosen = HighlightPixelFromMap(map, Rgb(true));
    EXPECT_FLOAT_EQ(chosen.samples[0], 10 / 255.0f);
    EXPECT_FLOAT_EQ(chosen.samples[2], 30 / 255.0f);
    EXPECT_FLOAT_EQ(Alpha(chosen), 1.0f);

    Pixel<float> const shadow = ShadowPixel(Rgb());
    EXPECT_EQ(shadow.samples[0], 0.0f);
    EXPECT_EQ(Alpha(shadow), 1.0f);
}

// The row lighting must give the per-pixel operations' bits pixel by pixel, at every vector width
// the processor has, for every row length (whole vectors and the few pixels after them), every
// branch of the lighting (turned away, facing without highlight, highlight) and pixels that are
// not opaque.

uint32_t Bits(float v)
{
    // Comparing the bits treats a NaN as equal to the same NaN and tells -0 from +0; comparing the
    // floats with == would do the opposite in both cases.
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

/// The slopes and samples of pixel i: a walk over steep and gentle slopes both ways, with flat
/// pixels, runs of one slope (the remembered powers) and a few samples that are not finite.
struct Case
{
    // The slope of the surface in x and y; the squared length is derived from these where it is
    // needed.
    float gx, gy;
    // Room for four colours, the CMYK case; layouts with fewer use the first ones.
    float colour[4];
    float alpha;
};

// The result depends on i alone, so a failing pixel index can be reproduced. For i = 13, gx is
// steps[2] = -0.02 and gy is steps[(1 + 39) % 11] = steps[7] = 3.0. The two lists of steps and
// alphas have lengths 11 and 8, so slopes and opacities pair up differently along the row.
Case CaseAt(int i)
{
    float const steps[] = {0.0f, 0.01f, -0.02f, 0.15f, -0.3f, 0.7f, -1.5f, 3.0f, -6.0f, 0.45f, 1e-6f};
    float const alphas[] = {1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.999f, 0.25f};
    int const n = static_cast<int>(std::size(steps));
    Case c{};
    c.gx = steps[i % n];
    c.gy = steps[(i / n + 3 * i) % n] * (i % 7 == 0 ? -1.0f : 1.0f);
    if (i % 5 == 2)
        c.gy = c.gx; // repeated slopes
    for (int k = 0; k < 4; ++k)
        c.colour[k] = static_cast<float>((i * 37 + k * 11) % 256) / 255.0f;
    c.alpha = alphas[i % static_cast<int>(std::size(alphas))];
    // The values that are not finite are set last, so the repeated-slope rule cannot overwrite
    // them. They lie at 61 and 67, so only rows of 101 and 400 pixels contain them, and only when
    // the row is not flat.
    if (i == 61)
        c.gx = std::numeric_limits<float>::quiet_NaN();
    if (i == 67)
        c.gy = std::numeric_limits<float>::infinity();
    return c;
}

// One colour gives grey, four give CMYK and other counts RGB. The callers find samples through
// ColorStart and AlphaIndex and do not assume where a layout puts its alpha.
PixelOrganization Layout(int colours)
{
    ColorSpace const space =
        colours == 1 ? ColorSpace::Gray : (colours == 4 ? ColorSpace::CMYK : ColorSpace::RGB);
    return PixelOrganization(space, colours, true, false, true);
}

enum class Operation
{
    Lighting,
    Highlight
};

// One lighting set-up to run over the rows. Coverage and strength matter to Operation::Lighting
// only, since the highlight operation takes neither.
struct Setting
{
    char const* name;
    Operation operation;
    float coverage, strength;
    LightingModel model;
};

/// Lights a row of `count` pixels both ways and compares every sample's bits.
void ExpectRowIsPixelByPixel(Setting const& setting, int colours, int count, bool flat)
{
    PixelOrganization const layout = Layout(colours);
    Pixel<float> highlight(layout);
    // Each channel gets a different highlight value, 1.0, 0.95, 0.90 and 0.85, so a row that mixed
    // up its colour planes would not pass.
    for (int k = 0; k < colours; ++k)
        highlight.samples[layout.ColorStart() + k] = 1.0f - 0.05f * static_cast<float>(k);
    highlight.samples[layout.AlphaIndex()] = 1.0f;
    Pixel<float> shadow(layout);
    shadow.samples[layout.AlphaIndex()] = 1.0f;

    // The row keeps each colour in an array of its own, with alpha in the last one. The LitRow
    // only points into these vectors and is lit in place, so they must not be resized while it is
    // in use.
    std::vector<std::vector<float>> planes(static_cast<size_t>(colours + 1), std::vector<float>(count));
    std::vector<float> gx(count), gy(count);
    LitRow row;
    row.colours = colours;
    row.count = count;
    for (int k = 0; k < colours; ++k)
        row.colour[k] = planes[static_cast<size_t>(k)].data();
    row.alpha = planes[static_cast<size_t>(colours)].data();
    std::vector<Pixel<float>> expected;
    // Pixel loop and row each work on their own copy of the model, so nothing held in the model
    // during one run can help or hide an error in the other.
    LightingModel const pixelModel = setting.model;
    for (int i = 0; i < count; ++i)
    {
        Case c = CaseAt(i);
        if (flat) // one slope over the whole row, as the uniform highlight's
            c.gx = c.gy = 0.0f;
        gx[i] = c.gx;
        gy[i] = c.gy;
        Pixel<float> p(layout);
        for (int k = 0; k < colours; ++k)
            p.samples[layout.ColorStart() + k] = row.colour[k][i] = c.colour[k];
        p.samples[layout.AlphaIndex()] = row.alpha[i] = c.alpha;
        float const slope[2] = {c.gx, c.gy};
        // The row functions receive only gx and gy and have to form this squared length
        // themselves; a different rounding there would show up in the bits.
        float const length = c.gx * c.gx + c.gy * c.gy;
        // Fresh copies for each pixel, because the operations write their opacity into the alpha.
        // The originals keep alpha 1 for the row call below.
        Pixel<float> h = highlight, s = shadow;
        if (setting.operation == Operation::Lighting)
            ApplyLighting(p, h, s, slope, length, pixelModel, setting.coverage, setting.strength);
        else
            ApplySpecularHighlight(p, h, slope, length, pixelModel);
        expected.push_back(p);
    }
    LightingModel const rowModel = setting.model;
    // Up to here the row still holds the unlit samples, which were stored together with those of
    // the expected pixels; this call replaces them in place.
    if (setting.operation == Operation::Lighting)
        ApplyLightingRow(row, gx.data(), gy.data(), highlight, shadow, rowModel, setting.coverage,
                         setting.strength);
    else
        ApplySpecularHighlightRow(row, gx.data(), gy.data(), highlight, rowModel);
    for (int i = 0; i < count; ++i)
    {
        for (int k = 0; k < colours; ++k)
            ASSERT_EQ(Bits(row.colour[k][i]), Bits(expected[i].samples[layout.ColorStart() + k]))
                << "pixel " << i << " colour " << k << ": " << row.colour[k][i] << " vs "
                << expected[i].samples[layout.ColorStart() + k];
        ASSERT_EQ(Bits(row.alpha[i]), Bits(expected[i].samples[layout.AlphaIndex()]))
            << "pixel " << i << " alpha: " << row.alpha[i] << " vs "
            << expected[i].samples[layout.AlphaIndex()];
    }
}

TEST(LightingRows, EveryPixelOfARowHasThePerPixelOperationsBitsAtEveryWidth)
{
    std::vector<Setting> const settings = {
        {"lighting", Operation::Lighting, 1.0f, 1.0f, Model(40, 30, 135, 65)},
        {"paint strength", Operation::Lighting, 1.0f, 0.75f, Model(40, 30, 135, 65)},
        {"partial coverage", Operation::Lighting, 0.3f, 0.6f, Model(100, 0, 20, 30)},
        {"low light, small highlight", Operation::Lighting, 1.0f, 1.0f, Model(70, 100, 250, 10)},
        {"highlight", Operation::Highlight, 1.0f, 1.0f, Model(40, 30, 135, 65)},
        {"highlight, light in front", Operation::Highlight, 1.0f, 1.0f, Model(100, 60, 0, 90)},
    };
    // Level 0 is included, so the narrowest code is compared too, even on a processor that would
    // normally choose a wider one. The ceiling holds until the end of the loop body and is lifted
    // before the next level is set.
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
    {
        ScopedSimdCeiling const ceiling{static_cast<SimdLevel>(level)};
        for (Setting const& setting : settings)
            for (int colours : {1, 3, 4})
                for (int count : {0, 1, 3, 4, 5, 8, 15, 16, 17, 33, 101, 400})
                    for (bool flat : {false, true})
                    {
                        SCOPED_TRACE(testing::Message()
                                     << SimdLevelName(static_cast<SimdLevel>(level)) << ", " << setting.name
                                     << ", " << colours << " colours, " << count << " pixels"
                                     << (flat ? ", flat" : ""));
                        ExpectRowIsPixelByPixel(setting, colours, count, flat);
                    }
    }
}

// Both row functions must reject a colour count below 1 or above 4 with an exception. The sample
// and slope arrays cover the row's two pixels, so the colour count is the only thing to object to.
TEST(LightingRows, ARowOfNoColourOrTooManyIsRefused)
{
    LightingModel const model = Model(40, 30, 135, 65);
    PixelOrganization const layout = Layout(3);
    Pixel<float> const highlight(layout), shadow(layout);
    std::vector<float> samples(6, 0.5f), slopes(2, 0.1f);
    for (int colours : {0, 5})
    {
        LitRow row;
        row.colours = colours;
        row.count = 2;
        row.alpha = samples.data();
        for (int k = 0; k < colours; ++k)
            row.colour[k] = samples.data();
        EXPECT_THROW(
            ApplyLightingRow(row, slopes.data(), slopes.data(), highlight, shadow, model, 1.0f, 1.0f),
            std::invalid_argument);
        EXPECT_THROW(ApplySpecularHighlightRow(row, slopes.data(), slopes.data(), highlight, model),
                     std::invalid_argument);
    }
}

/// The reference of OverOpaqueCanvasRow: the integer composite stored as a sample, then read as
/// its fraction.
template <class T> float OverOpaqueReference(int f, int fa, int under)
{
    // Alpha is capped at full scale before the mix, because a 16-bit sample can reach 65535 while
    // full scale is 32768. In 8 bits, colour 200 with alpha 128 over 100 gives (200 * 128 + 100 *
    // 127) / 255 = 150 after truncation. The largest sum, 65535 * 32768, still fits in 32 bits.
    unsigned const full = static_cast<unsigned>(SampleTraits<T>::kFull);
    unsigned const a = std::min(static_cast<unsigned>(fa), full);
    T const q =
        static_cast<T>((static_cast<unsigned>(f) * a + static_cast<unsigned>(under) * (full - a)) / full);
    return static_cast<float>(q) / static_cast<float>(full);
}

template <class T>
void ExpectOverOpaqueRows(std::vector<int> const& colours, std::vector<int> const& alphas,
                          std::vector<int> const& unders)
{
    // Every colour with every alpha, in one row whose length is no whole number of vectors.
    std::vector<int32_t> f, fa;
    for (int a : alphas)
        for (int c : colours)
        {
            f.push_back(c);
            fa.push_back(a);
        }
    // One more pair makes the length odd, 65537 for the 8-bit test, so some pixels remain after
    // the last whole vector and go through the remainder as well.
    f.push_back(colours.back());
    fa.push_back(alphas.back());
    int const count = static_cast<int>(f.size());
    std::vector<float> out(f.size());
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
    {
        ScopedSimdCeiling const ceiling{static_cast<SimdLevel>(level)};
        for (int under : unders)
        {
            SCOPED_TRACE(testing::Message()
                         << SimdLevelName(static_cast<SimdLevel>(level)) << ", under " << under);
            OverOpaqueCanvasRow<T>(f.data(), fa.data(), under, count, out.data());
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(Bits(out[i]), Bits(OverOpaqueReference<T>(f[i], fa[i], under)))
                    << "colour " << f[i] << " alpha " << fa[i];
        }
    }
}

TEST(OverOpaqueCanvasRow, EveryEightBitColourAndAlphaIsTheIntegerComposite)
{
    std::vector<int> all;
    for (int v = 0; v < 256; ++v)
        all.push_back(v);
    ExpectOverOpaqueRows<unsigned char>(all, all, {0, 1, 128, 192, 254, 255});
}

// Steps of 127 end at 65532, so the largest value is added separately. The alphas 32767, 32768 and
// 32769 straddle full scale, where the cap begins to act. Colours above full scale give fractions
// above 1, which must come out unclamped.
TEST(OverOpaqueCanvasRow, SixteenBitSamplesUpToTheirLargestValueAreTheIntegerComposite)
{
    std::vector<int> values;
    for (int v = 0; v <= 65535; v += 127)
        values.push_back(v);
    values.push_back(65535);
    std::vector<int> const alphas = {0, 1, 2, 255, 16384, 32767, 32768, 32769, 40000, 65535};
    ExpectOverOpaqueRows<unsigned short>(values, alphas, {0, 1, 24672, 32767, 32768});
}

/// The reference of LitSamplesRow: the sample a fraction stores, through the gain.
template <class T> int32_t LitSampleReference(float v, double gain)
{
    int const full = SampleTraits<T>::kFull;
    // A NaN stores 0, as its truncation does on this processor (INT_MIN, whose low bits are 0).
    if (std::isnan(v))
        return 0;
    // Truncation happens twice, once when the fraction becomes a sample and again after the gain.
    // In 8 bits, 0.5 becomes 127 (from 127.5), and with gain 1.2 it becomes 152 (from 152.4);
    // applying the gain to the fraction directly would give 153.
    int const s =
        v < 0.0f ? 0 : static_cast<T>(static_cast<int>(std::min(v, 1.0f) * static_cast<float>(full)));
    return std::clamp(static_cast<int>(s * gain), 0, full);
}

template <class T> void ExpectLitSamples()
{
    float const full = static_cast<float>(SampleTraits<T>::kFull);
    // The fractions every sample reads as, the float steps on either side of each, and values
    // outside [0, 1] or not finite.
    std::vector<float> v;
    for (int s = 0; s <= SampleTraits<T>::kFull; s += sizeof(T) == 1 ? 1 : 97)
    {
        float const f = static_cast<float>(s) / full;
        // The neighbours matter because storing truncates: one float step below s / full can
        // already fall to s - 1, so a row that rounds or multiplies differently is caught here.
        v.push_back(f);
        v.push_back(std::nextafter(f, 0.0f));
        v.push_back(std::nextafter(f, 2.0f));
    }
    for (float f :
         {-0.0f, -1e-30f, -0.5f, -1e9f, 1.0000001f, 1.5f, 1e30f, std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        v.push_back(f);
    std::vector<int32_t> out(v.size());
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
    {
        ScopedSimdCeiling const ceiling{static_cast<SimdLevel>(level)};
        // Gain 3 drives 8-bit samples above 85 into the upper limit, 0.5 and 1.2 exercise the
        // second truncation, and 1 must leave the stored sample unchanged.
        for (double gain : {1.0, 1.2, 0.5, 3.0})
        {
            SCOPED_TRACE(testing::Message()
                         << SimdLevelName(static_cast<SimdLevel>(level)) << ", gain " << gain);
            LitSamplesRow<T>(v.data(), static_cast<int>(v.size()), gain, out.data());
            for (size_t i = 0; i < v.size(); ++i)
                ASSERT_EQ(out[i], LitSampleReference<T>(v[i], gain)) << "fraction " << v[i];
        }
    }
}

TEST(LitSamplesRow, EverySampleAndItsNeighbouringFractionsStoreAsThePixelLoopStores)
{
    ExpectLitSamples<unsigned char>();
    ExpectLitSamples<unsigned short>();
}

} // namespace
