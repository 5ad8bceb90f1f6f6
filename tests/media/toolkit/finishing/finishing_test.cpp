#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/toolkit/finishing/ColorAndTone.h"
#include "media/toolkit/finishing/Lighting.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/finishing/Vignette.h"
#include "render/color/JzColor.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/OperationImages.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// The finishing layers of a colour medium's render task, one after the other on a synthetic tile:
// canvas colour and a painted pattern, paper tile, colour and tone, lighting with the canvas
// slope, vignette. The result is compared exactly with a stored image per sample depth
// (tests/data/finishing_chain_8.pam and finishing_chain_16.pam): the build is reproducible to the
// bit, so any change of a single sample is a change of the result. A few probe pixels are
// recomputed by hand from the layers' formulas, so that the stored images are checked as well.

namespace
{

IntRect const kLayer(0, 0, 96, 64);
// A tile away from the origin and touching the layer's border, so that the paper's wrap-around,
// the vignette's edge and absolute positions all matter.
IntRect const kTile(40, 24, 96, 64);

template <class T> constexpr int FullScale()
{
    return sizeof(T) == 1 ? 255 : 32768;
}

ParameterMap FinishingParameters()
{
    using namespace ParamId;
    ParameterMap map;
    SetParameter(map, CVct, QString("RGB: 232 222 200 "));
    SetParameter(map, CVpa, 60);
    SetParameter(map, COwa, 25);
    SetParameter(map, COsb, 15);
    SetParameter(map, COcb, 15);
    SetParameter(map, CObb, 10);
    SetParameter(map, Clr_, QString("RGB: 255 248 227 "));
    SetParameter(map, Brgh, 40);
    SetParameter(map, Shrp, 30);
    SetParameter(map, Drct, 135);
    SetParameter(map, INcl, 65);
    SetParameter(map, BKva, 80);
    SetParameter(map, BKvs, -40);
    SetParameter(map, BKvf, 75);
    SetParameter(map, BKda, 30);
    SetParameter(map, BKvc, QString("RGB: 40 20 10 "));
    SetParameter(map, RndS, 17);
    return map;
}

/// A small grey weave, as a set-up would have scaled it.
std::shared_ptr<ScaledPaperTexture> SyntheticPaper()
{
    auto paper = std::make_shared<ScaledPaperTexture>(IntRect(0, 0, 13, 11));
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x)
        {
            double const weave = std::sin(x * 0.9) * std::cos(y * 1.3);
            *paper->PixelAddress(x, y) =
                static_cast<unsigned char>(128 + 100 * weave + ((x * 7 + y * 3) % 11));
        }
    paper->MeasureRange();
    return paper;
}

/// Canvas colour, then a painted pattern standing in for the medium's strokes: a colour ramp and a
/// disc of saturated paint, with a partly transparent corner.
template <class T> void PaintCanvasAndStrokes(Image<T>& tile, ParameterMap const& map)
{
    int const S = FullScale<T>();
    JzColor canvas(0, 0, 0);
    canvas.FromString(GetStringParameter(map, ParamId::CVct));
    Pixel<T> canvasPixel(tile.organization);
    canvas.ToPixel(canvasPixel);
    canvasPixel.samples[canvasPixel.AlphaIndex()] = static_cast<T>(S);
    tile.Fill(canvasPixel, tile.bounds());

    IntRect const b = tile.bounds();
    for (int y = b.y0; y < b.y1; ++y)
    {
        for (int x = b.x0; x < b.x1; ++x)
        {
            T* p = tile.PixelAddress(x, y);
            double const dx = x - 70.0, dy = y - 40.0;
            if (dx * dx + dy * dy < 15.0 * 15.0)
            {
                p[0] = static_cast<T>(S * 0.15);
                p[1] = static_cast<T>(S * 0.35);
                p[2] = static_cast<T>(S * 0.80);
            }
            else if ((x + y) % 3 == 0)
            {
                p[0] = static_cast<T>(S * x / 100);
                p[1] = static_cast<T>(S * y / 80);
                p[2] = static_cast<T>(S / 3);
            }
            if (x > 88 && y > 56)
                p[3] = static_cast<T>(S / 2);
        }
    }
}

/// Lighting of every pixel with the slope of the paper tile, the way the thick media light their
/// canvas: central differences of the paper as fractions, times the canvas thickness.
template <class T>
void LightWithPaper(Image<T>& tile, SingleChannelImage<T> const& paper, ParameterMap const& map)
{
    float const S = static_cast<float>(FullScale<T>());
    float const thickness = static_cast<float>(GetIntParameter(map, ParamId::CVpa) * 0.01);
    LightingModel model;
    model.Initialize(LightingParametersFromMap(map));
    Pixel<float> highlight = HighlightPixelFromMap(map, tile.organization);
    Pixel<float> shadow = ShadowPixel(tile.organization);
    Pixel<float> work(tile.organization);
    int const channels = tile.organization.totalChannels;
    IntRect const b = tile.bounds();
    for (int y = b.y0; y < b.y1; ++y)
    {
        for (int x = b.x0; x < b.x1; ++x)
        {
            T* p = tile.PixelAddress(x, y);
            for (int c = 0; c < channels; ++c)
                work.samples[c] = static_cast<float>(p[c]) / S;
            float const slope[2] = {
                (paper.ValueAt(x + 1, y) - float(paper.ValueAt(x - 1, y))) / S * thickness,
                (paper.ValueAt(x, y + 1) - float(paper.ValueAt(x, y - 1))) / S * thickness};
            float const length = slope[0] * slope[0] + slope[1] * slope[1];
            ApplyLighting(work, highlight, shadow, slope, length, model, 1.0f, 1.0f);
            for (int c = 0; c < channels; ++c)
            {
                float const v = work.samples[c];
                p[c] = v < 0.0f ? T(0) : static_cast<T>(std::min(v, 1.0f) * S);
            }
        }
    }
}

template <class T> std::unique_ptr<Image<T>> RunFinishingChain()
{
    ParameterMap const map = FinishingParameters();
    RenderParameters<T> rp;
    rp.layerRect = rp.selectionRect = rp.imageRect = rp.hostLayerRect = rp.scaledLayerRect = kLayer;
    rp.outputRect = rp.scaledSelectionRect = kLayer;
    rp.parameters = &map;
    rp.pixelScale = 1.0;

    auto tile = testimg::MakeImage<T>(testimg::Rgb(true), kTile);
    PaintCanvasAndStrokes(*tile, map);

    // The paper tile reaches one pixel past the tile for the slopes at its border.
    SingleChannelImage<T> paper(kTile.Expanded(1));
    auto const texture = SyntheticPaper();
    TilePaperTexture<T>(*texture, paper, NeverAborted(), NoProgress());

    ColorToneControls const tone = ColorToneControlsFromParameters(map);
    ColorToneAdjuster<T>(tile.get())
        .AdjustColorTone(NeverAborted(), NoProgress(), tone.warmth, tone.saturation, tone.contrast,
                         tone.brightness);
    LightWithPaper(*tile, paper, map);
    ApplyVignette(*tile, rp, NeverAborted(), NoProgress());
    return tile;
}

// ---- Probe pixels computed by hand ---------------------------------------------------------
//
// The goldens were written by the code they check, so a few pixels are recomputed here from the
// layers' formulas, step by step, without calling the layers: the canvas and pattern as painted,
// colour and tone in double precision, the lighting in single precision with a light model and a
// paper slope derived here, and the vignette fade. The probes lie where the vignette mask does
// not depend on the noise: deep inside the inner ellipse (mask full, the fade keeps the pixel) or
// beyond the outer one (mask 0, the pixel moves toward the vignette colour by the opacity).

struct Probe
{
    char const* name;
    int x, y;
    bool faded; // beyond the outer ellipse; otherwise inside the inner one
};

Probe const kProbes[] = {
    {"canvas near the centre", 46, 30, false},
    {"saturated disc", 68, 38, false},
    {"opaque canvas outside the ellipse", 90, 56, true},
    {"half-transparent canvas in the corner", 95, 63, true},
    {"half-transparent ramp in the corner", 94, 62, true},
};

void HsvToRgb(double h, double s, double v, double rgb[3])
{
    double const h6 = h * 6.0;
    int const sector = static_cast<int>(std::floor(h6)) % 6;
    double const f = h6 - std::floor(h6);
    double const p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double const table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    for (int c = 0; c < 3; ++c)
        rgb[c] = table[sector][c];
}

double Hue(double const rgb[3])
{
    double const top = std::max({rgb[0], rgb[1], rgb[2]});
    double const delta = top - std::min({rgb[0], rgb[1], rgb[2]});
    double h = top == rgb[0]
                   ? (rgb[1] - rgb[2]) / delta
                   : (top == rgb[1] ? 2.0 + (rgb[2] - rgb[0]) / delta : 4.0 + (rgb[0] - rgb[1]) / delta);
    h /= 6.0;
    return h < 0.0 ? h + 1.0 : h;
}

/// Colour and tone of one pixel (samples as fractions), warmth >= 0 and contrast > 0.
void ColorAndToneByHand(double px[4], ParameterMap const& map)
{
    double const w = GetIntParameter(map, ParamId::COwa) * 0.01;
    double const s = GetIntParameter(map, ParamId::COsb) * 0.01;
    double const c = GetIntParameter(map, ParamId::COcb) * 0.01;
    double const b = GetIntParameter(map, ParamId::CObb) * 0.01;

    double warm[3], cool[3], target[3], opposite[3];
    HsvToRgb(0.097, 0.25, 1.0, warm);
    HsvToRgb(0.531, 0.25, 1.0, cool);
    HsvToRgb(Hue(warm), 0.4, 1.0, target);
    HsvToRgb(Hue(cool), 0.4, 1.0, opposite);
    for (int k = 0; k < 3; ++k)
    {
        float const ratio = static_cast<float>(target[k] / opposite[k]);
        float const factor = static_cast<float>(double(ratio - 1.0f) * std::abs(0.4 * w)) + 1.0f;
        px[k] *= factor;
    }
    double const gain = 1.0 + 0.75 * s;
    double const L = 0.2125 * px[0] + 0.7154 * px[1] + 0.0721 * px[2];
    double const d = b * 0.20000000298023224, lo = 0.5 - d, hi = 0.5 + d;
    double const k = (1.0 - lo) * hi / (hi - lo), m = (k - 1.0) * k;
    double y = std::min(std::max(L, 0.0), 1.0);
    y = std::min(std::max(m / (1.0 - y - k) + k, 0.0), 1.0);
    double const a = c * 3.141592654;
    y = std::min(std::max((std::sin((y - 0.5) * a) / std::sin(0.5 * a) + 1.0) * 0.5, 0.0), 1.0);
    for (int ch = 0; ch < 3; ++ch)
        px[ch] = std::min(std::max((px[ch] - L) * gain + y, 0.0), 1.0);
}

/// Lays `source` (colour, with opacity `sa`) over `px` (colour and alpha), as straight colours.
void LayOver(float px[4], float const source[3], float sa)
{
    float const ba = px[3] * (1.0f - sa);
    float const a = sa + ba;
    if (a > 0.0f)
        for (int c = 0; c < 3; ++c)
            px[c] = (px[c] * ba + source[c] * sa) / a;
    px[3] = a;
}

/// The lighting of one pixel (samples as fractions) with the given slope, coverage and strength 1.
void LightingByHand(float px[4], float const slope[2], ParameterMap const& map)
{
    float const toRadians = 0.01745329238f;
    float const direction = float(GetIntParameter(map, ParamId::Drct)) * toRadians;
    float const inclination = float(GetIntParameter(map, ParamId::INcl)) * toRadians;
    float const lx = std::cos(inclination) * std::cos(direction);
    float const ly = -(std::cos(inclination) * std::sin(direction));
    float const lz = std::sin(inclination);
    float const g = 1.0f - 0.01f * float(GetIntParameter(map, ParamId::Shrp));
    float const h = 0.14062504f / (1.0f - g + 0.12500004f) - 0.12500004f;
    float const exponent = std::min(h, 1.0f) * 200.0f + 3.0f;
    float const brightness = float(GetIntParameter(map, ParamId::Brgh)) * 0.01f;
    float const black[3] = {0.0f, 0.0f, 0.0f};
    float const light[3] = {1.0f, 248.0f / 255.0f, 227.0f / 255.0f}; // 'Clr_' 255 248 227

    float const lengthSquared = slope[0] * slope[0] + slope[1] * slope[1];
    float const d = lz - lx * slope[0] - ly * slope[1];
    ASSERT_GT(d, 0.0f) << "the probes face the light";
    LayOver(px, black, 0.0f); // full coverage: no shadow of its own
    float const darkening = (1.0f - d / std::sqrt(lengthSquared + 1.0f));
    LayOver(px, black, std::min(std::max(darkening, 0.0f), 1.0f));
    float const r = 2.0f * d / (lengthSquared + 1.0f) - lz;
    if (r > 0.0f)
        LayOver(px, light, std::min(std::max(std::pow(r, exponent) * brightness, 0.0f), 1.0f));
}

/// The paper tile's value at (x, y): the synthetic texture repeated, stretched by the smallest and
/// the largest value of the whole paper tile (divided by the largest, not by the range), and
/// values below a quarter of full scale dropped.
template <class T> int PaperByHand(ScaledPaperTexture const& texture, IntRect const& paperTile, int x, int y)
{
    int const tw = texture.width(), th = texture.height();
    auto raw = [&](int px, int py)
    { return int(*texture.PixelAddress(((px % tw) + tw) % tw, ((py % th) + th) % th)); };
    int smallest = 255, largest = 0;
    for (int py = paperTile.y0; py < paperTile.y1; ++py)
        for (int px = paperTile.x0; px < paperTile.x1; ++px)
        {
            smallest = std::min(smallest, raw(px, py));
            largest = std::max(largest, raw(px, py));
        }
    int const v = (raw(x, y) - smallest) * FullScale<T>() / std::max(largest, 1);
    return 4 * v < FullScale<T>() ? 0 : v;
}

/// The expected samples of a probe after the whole chain, from the tile as painted.
template <class T> std::vector<int> ProbeByHand(Image<T> const& painted, Probe const& probe)
{
    ParameterMap const map = FinishingParameters();
    double const S = FullScale<T>();
    T const* in = painted.PixelAddress(probe.x, probe.y);

    double tone[4];
    for (int c = 0; c < 4; ++c)
        tone[c] = in[c] / S;
    ColorAndToneByHand(tone, map);
    float lit[4];
    for (int c = 0; c < 4; ++c)
        lit[c] = static_cast<float>(static_cast<T>(std::min(tone[c], 1.0) * S)) / float(S);

    auto const texture = SyntheticPaper();
    IntRect const paperTile = kTile.Expanded(1);
    auto paper = [&](int x, int y) { return float(PaperByHand<T>(*texture, paperTile, x, y)); };
    float const thickness = static_cast<float>(GetIntParameter(map, ParamId::CVpa) * 0.01);
    float const fS = float(S);
    float const slope[2] = {(paper(probe.x + 1, probe.y) - paper(probe.x - 1, probe.y)) / fS * thickness,
                            (paper(probe.x, probe.y + 1) - paper(probe.x, probe.y - 1)) / fS * thickness};
    LightingByHand(lit, slope, map);
    std::vector<int> out(4);
    for (int c = 0; c < 4; ++c)
        out[c] = lit[c] < 0.0f ? 0 : int(static_cast<T>(std::min(lit[c], 1.0f) * fS));

    if (probe.faded)
    {
        // Mask 0: the pixel keeps 1 - opacity of itself. 'BKvc' is 40 20 10.
        float const opacity = static_cast<float>(GetIntParameter(map, ParamId::BKva) * 0.01);
        float const keep = (0.0f - 1.0f) * opacity + 1.0f;
        int const vignette8[3] = {40, 20, 10};
        for (int c = 0; c < 3; ++c)
        {
            int const colour = sizeof(T) == 1 ? vignette8[c] : (vignette8[c] * 32768 + 128) / 255;
            out[c] = int(static_cast<T>(float(colour) * (1.0f - keep) + float(out[c]) * keep));
        }
    }
    return out;
}

template <class T> void CheckGoldenAndProbes(char const* name)
{
    auto const actual = RunFinishingChain<T>();
    EXPECT_TRUE(testgolden::MatchesGolden(*actual, name));

    auto painted = testimg::MakeImage<T>(testimg::Rgb(true), kTile);
    PaintCanvasAndStrokes(*painted, FinishingParameters());
    for (Probe const& probe : kProbes)
    {
        SCOPED_TRACE(probe.name);
        std::vector<int> const expected = ProbeByHand(*painted, probe);
        std::vector<int> got;
        for (T v : testimg::Get(*actual, probe.x, probe.y))
            got.push_back(int(v));
        EXPECT_EQ(got, expected) << "at (" << probe.x << ", " << probe.y << ")";
    }
}

TEST(FinishingChain, EightBitTileMatchesTheStoredImageAndTheProbes)
{
    CheckGoldenAndProbes<unsigned char>("finishing_chain_8");
}

TEST(FinishingChain, SixteenBitTileMatchesTheStoredImageAndTheProbes)
{
    CheckGoldenAndProbes<unsigned short>("finishing_chain_16");
}

TEST(FinishingChain, RunsTheSameTwiceAndEveryLayerLeavesItsMark)
{
    auto const first = RunFinishingChain<unsigned char>();
    auto const second = RunFinishingChain<unsigned char>();
    EXPECT_EQ(testimg::AllSamples(*first), testimg::AllSamples(*second));

    // The corner of the layer lies outside the vignette's ellipse: faded toward its colour.
    auto const corner = testimg::Get(*first, 95, 63);
    auto const inner = testimg::Get(*first, 45, 50); // canvas, well inside the ellipse
    EXPECT_LT(corner[0], inner[0]);
    // Opaque pixels stay opaque; the lighting's shadow, laid over a half-transparent pixel,
    // covers some of it, and nothing else touches alpha.
    EXPECT_EQ(inner[3], 255);
    EXPECT_GT(corner[3], 127);
    EXPECT_LT(corner[3], 255);
}

} // namespace
