/*
 * Turns seed points into hatch strokes and coarsens their colours. PlaceHatchStrokes scatters and
 * shuffles points, then passes PlaceKeptMarks three callbacks: one decides from the images and the
 * prepared tone draws which points stay, one skips random numbers, and one fills a stroke. The
 * skipping has to match the draws made while filling exactly, or the strokes would depend on how
 * the work is cut into pieces.
 */
#include "media/pencils/HatchStrokes.h"

#include "imaging/color/ColorConversion.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/blend/Blends.h"
#include "strokes/seeds/GeneratorJump.h"
#include "strokes/seeds/KeptPointMarks.h"
#include "strokes/seeds/SeedPoints.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

/// A unit vector along (x, y); (1, 0) for one too short to have a direction.
Vector2<float> UnitOr(float x, float y)
{
    float const length = std::sqrt(x * x + y * y);
    // Written as a negation so that a NaN length also falls back to (1, 0).
    if (!(length >= 1e-10f))
        return Vector2<float>(1.0f, 0.0f);
    return Vector2<float>(x / length, y / length);
}

// Truncates instead of rounding: 0.5 becomes 127.
unsigned char ToByte(double v)
{
    return static_cast<unsigned char>(std::clamp(v, 0.0, 1.0) * 255.0);
}

/// ceil(v x steps / 256) / steps on a byte, the ceiling taken in integers.
double SnapUp(unsigned char v, int steps)
{
    // With 20 steps, 1 gives level 1 (0.05), 128 gives level 10 (0.5) and 255 gives level 20
    // (1.0); 0 stays 0.
    int const level = (static_cast<int>(v) * steps + 255) / 256;
    return static_cast<double>(level) / static_cast<double>(steps);
}

} // namespace

float BiasCurve(float p, float x)
{
    return BiasedWeight(x, static_cast<double>(p));
}

// Draws no random numbers: the result depends on the colour and the amount alone, so calling it
// for some strokes only leaves the generators in step.
void JitterHatchColor(Pixel<unsigned char>& color, float amount)
{
    // A reference into the caller's pixel: the straightAlpha flag changed below has to be set back
    // before returning.
    PixelOrganization& org = color.organization;
    if (org.space != ColorSpace::RGB || org.colorChannels < 3)
        return;
    // Outside [0, 1] the level count could reach 0 and divide by it.
    float const a = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
    int const start = org.ColorStart();
    int const alphaAt = org.hasAlpha ? org.AlphaIndex() : -1;
    bool const premultiplied = org.hasAlpha && org.straightAlpha == 0;
    unsigned const alpha = alphaAt >= 0 ? color[alphaAt] : 255u;
    if (premultiplied)
    {
        org.straightAlpha = 1;
        // Rounded division: 64 at alpha 128 becomes 128. At alpha 0 there is nothing to divide by,
        // and the channels stay as they are.
        if (alpha > 0)
            for (int k = 0; k < 3; ++k)
                color[start + k] =
                    static_cast<unsigned char>(std::min(255u, (color[start + k] * 255u + alpha / 2) / alpha));
    }

    double rgb[3];
    for (int k = 0; k < 3; ++k)
        rgb[k] = color[start + k] / 255.0;
    double hsv[3];
    RGBToHSV(rgb, hsv);
    // An amount of 0 gives 8 levels, 0.5 gives 12 and 1 gives 15.
    int const saturationLevels = static_cast<int>(std::ceil(a * 7.0f + 8.0f));
    double const snapped[3] = {SnapUp(ToByte(hsv[0]), 30), SnapUp(ToByte(hsv[1]), saturationLevels),
                               SnapUp(ToByte(hsv[2]), 20)};
    // The snapped values pass through a byte again, so 0.05 becomes 12 / 255.
    double const stored[3] = {ToByte(snapped[0]) / 255.0, ToByte(snapped[1]) / 255.0,
                              ToByte(snapped[2]) / 255.0};
    HSVToRGB(stored, rgb);
    for (int k = 0; k < 3; ++k)
        color[start + k] = ToByte(rgb[k]);

    if (premultiplied)
    {
        org.straightAlpha = 0;
        for (int k = 0; k < 3; ++k)
            color[start + k] = static_cast<unsigned char>((alpha * color[start + k] + 127u) / 255u);
    }
}

void PlaceHatchStrokes(std::vector<BrushDab>& out, AbortTester const& abortTester,
                       Image<unsigned char> const& color, SingleChannelImage<float> const& edgeStrength,
                       SingleChannelImage<unsigned short> const& luminance, int angleDegrees, float size,
                       float minimumWidth, double lengthFactor, float coverage, float curvature,
                       float colorVariation, int seed, ProgressUpdateSink& progress)
{
    IntRect const R = color.bounds();
    // Gradients read one pixel to each side, so their centre must stay one pixel inside R; an
    // image two pixels wide already has no such centre.
    IntRect const inner = R.Expanded(-1);
    if (inner.IsEmpty())
        return;
    AbortTester const& abort = abortTester;
    ProgressUpdateSink& sink = progress;

    float const L0 = std::max(0.8f * minimumWidth, size);
    // The spacing falls from 0.6 L0 at coverage 0 to 0.4 L0 at 1: for L0 = 10, from 6 to 4. The
    // floor keeps it above zero.
    double const spacing =
        std::max(0.1, (0.6 + (0.4 - 0.6) * static_cast<double>(coverage)) * static_cast<double>(L0));

    std::vector<Vector2<double>> points;
    {
        ProgressRange range(sink, 0.0, 0.5);
        // Points beyond the border let strokes anchored outside still reach into the image.
        int const grow = static_cast<int>(std::ceil(std::max(size, 0.0f)));
        GeneratePoissonDiskPoints(points, R.Expanded(grow), static_cast<uint32_t>(seed), abort, range,
                                  spacing);
    }
    ShuffleSeedPoints(points, seed);

    // d0 is the direction across the strokes, as the axis is later turned by 90 degrees: angle 0
    // gives d0 = (0, 1) and a horizontal stroke.
    float const a = static_cast<float>(90 - angleDegrees) * 0.017453292f;
    Vector2<float> const d0 = UnitOr(std::cos(a), std::sin(a));

    float const B = 0.7f + (0.99f - 0.7f) * coverage;
    float const jitter = 0.25f * curvature + 0.25f;
    float const strokeLength = static_cast<float>(static_cast<double>(L0) * lengthFactor);
    // At variation 0 the gate is 1 and no draw exceeds it; at 0.5 it is about 0.1, so some nine
    // strokes in ten are snapped.
    float const colorGate = BiasCurve(0.9f, 1.0f - colorVariation);
    PixelOrganization const& org = color.organization;
    int const alphaAt = org.hasAlpha ? org.AlphaIndex() : -1;
    auto lum = [&](int x, int y) { return static_cast<float>(*luminance.PixelAddress(x, y)); };
    // Adding 0.5 and taking the floor rounds negative coordinates like positive ones, which a
    // plain cast would not do.
    auto pixelOf = [](Vector2<double> const& point)
    {
        return Vector2<int>(static_cast<int>(std::floor(point.x + 0.5)),
                            static_cast<int>(std::floor(point.y + 0.5)));
    };

    // Below full coverage the tone generator draws once for every point, kept or not: those draws
    // come first. Every kept point then takes two directions, one length, one width, and the
    // colour gate plus the three draws JitterStrokeColor takes from an RGB colour (none from
    // another).
    size_t const count = points.size();
    std::vector<float> toneDraws;
    if (coverage < 1.0f)
    {
        toneDraws.resize(count);
        DrawOneStepEach(count, seed,
                        [&](RandomGenerator& tone, size_t i) { toneDraws[i] = tone.NextFloat(0.05f, 1.0f); });
    }
    int const colorDraws = 1 + (org.space == ColorSpace::RGB && org.colorChannels >= 3 ? 3 : 0);
    // All four start from the same seed but advance separately, so the draws for one property do
    // not shift the others.
    struct Generators
    {
        RandomGenerator direction, length, width, colors;
    };
    Generators const generators{RandomGenerator(seed), RandomGenerator(seed), RandomGenerator(seed),
                                RandomGenerator(seed)};

    auto kind = [&](size_t i) -> unsigned char
    {
        Vector2<int> const A = R.NearestInside(pixelOf(points[i]));
        // Brighter points are dropped more often. At coverage 0, B is 0.7 and a luminance of 16384
        // bends to 0.3, so a draw below 0.3 drops the point; black is kept because draws start at
        // 0.05.
        if (coverage < 1.0f && BiasCurve(B, lum(A.x, A.y) / 32768.0f) > toneDraws[i])
            return 0;
        if (alphaAt >= 0 && color.PixelAddress(A)[alphaAt] == 0)
            return 0;
        return 1;
    };
    // Each count mirrors the draws in place; adding a draw there means changing the jump here.
    auto skip = [&](Generators& g, unsigned char, uint64_t marks)
    {
        g.direction.Jump(2 * marks);
        g.length.Jump(marks);
        g.width.Jump(marks);
        g.colors.Jump(static_cast<uint64_t>(colorDraws) * marks);
    };
    auto place = [&](Generators& g, size_t i, unsigned char, BrushDab& dab)
    {
        Vector2<double> const& point = points[i];
        Vector2<int> const q = pixelOf(point);
        Vector2<int> const A = R.NearestInside(q);
        Vector2<int> const E = inner.NearestInside(q);
        Pixel<unsigned char> stroke(org);
        unsigned char const* src = color.PixelAddress(A);
        for (int c = 0; c < org.totalChannels; ++c)
            stroke[c] = src[c];

        float const e = *edgeStrength.PixelAddress(E);
        // The differences stay in raw luminance units, so even a small weight w can let a strong
        // gradient outweigh the unit vector d0.
        float const gx = (lum(E.x + 1, E.y) - lum(E.x - 1, E.y)) * 0.5f;
        float const gy = (lum(E.x, E.y + 1) - lum(E.x, E.y - 1)) * 0.5f;
        // Y both turns and widens the stroke; at curvature 0 it is 0, leaving the chosen direction
        // and width apart from the random variation.
        float const Y = BiasCurve(0.95f, std::clamp(e, 0.0f, 1.0f)) * curvature;
        float const w = e < 0.05f - 0.05f * curvature ? 0.0f : Y;
        float const dx = d0.x + (gx - d0.x) * w;
        float const dy = d0.y + (gy - d0.y) * w;
        float const j1 = g.direction.NextFloat(-0.5f, 0.5f);
        float const j2 = g.direction.NextFloat(-0.5f, 0.5f);
        // Turning the vector by 90 degrees makes a stroke run along an edge, since the gradient
        // points across it.
        Vector2<float> const u = UnitOr(-(dy + jitter * j2), dx + jitter * j1);
        float const r = g.length.NextFloat(0.5f, 1.5f);

        dab.reach = Vector2<float>(u.x * r * strokeLength, u.y * r * strokeLength);
        // With Y = 1, L0 = 10 and a draw of 1, the width is 20.
        dab.size = std::max(minimumWidth, (Y + 1.0f) * L0 * g.width.NextFloat(0.75f, 1.25f));
        dab.position = Vector2<float>(static_cast<float>(point.x), static_cast<float>(point.y));
        // The gate number is drawn for every stroke, snapped or not, which keeps the count that
        // skip relies on fixed.
        if (g.colors.NextFloat(1.0f) > colorGate)
            JitterHatchColor(stroke, colorVariation);
        JitterStrokeColor(stroke, g.colors, 0.5f * colorVariation);
        dab.color = stroke;
    };
    PlaceKeptMarks(out, count, generators, abort, sink, 0.5, 1.0, kind, skip, place);
}
