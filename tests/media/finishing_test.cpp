#include "media/toolkit/finishing/ColorAndTone.h"
#include "media/toolkit/finishing/Lighting.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/finishing/Vignette.h"
#include "render/color/JzColor.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "tests/support/OperationImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// The finishing layers of a colour medium's render task, one after the other on a synthetic tile:
// canvas colour and a painted pattern, paper tile, colour and tone, lighting with the canvas
// slope, vignette. The result is compared with a stored image per sample depth.
//
// The stored images are tests/data/finishing_chain_8.pam and finishing_chain_16.pam (PAM, RGB_ALPHA,
// 16-bit samples big-endian). They are rewritten only when BRUSHFOLD_REGENERATE_GOLDEN is set to 1;
// on a mismatch the actual and the expected image are written to the test output folder of the
// build.

namespace
{

/// Largest difference allowed per sample: the chain runs sine, tangent, power and square root
/// from the C library, whose last bit may differ between platforms, and a truncation to integer
/// samples can turn that bit into one step of the sample.
constexpr int kGoldenTolerance8 = 1;
constexpr int kGoldenTolerance16 = 2;

constexpr char kRegenerateVariable[] = "BRUSHFOLD_REGENERATE_GOLDEN";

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
    TilePaperTexture<T>(*texture, paper, nullptr, nullptr);

    ColorToneControls const tone = ColorToneControlsFromParameters(map);
    ColorToneAdjuster<T>(tile.get())
        .AdjustColorTone(nullptr, nullptr, tone.warmth, tone.saturation, tone.contrast, tone.brightness);
    LightWithPaper(*tile, paper, map);
    ApplyVignette(*tile, rp, nullptr, nullptr);
    return tile;
}

// ---- PAM files ------------------------------------------------------------------------------

template <class T> bool WritePam(Image<T> const& image, QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray header = QString("P7\nWIDTH %1\nHEIGHT %2\nDEPTH 4\nMAXVAL %3\nTUPLTYPE RGB_ALPHA\nENDHDR\n")
                            .arg(image.width())
                            .arg(image.height())
                            .arg(FullScale<T>())
                            .toLatin1();
    QByteArray data;
    IntRect const b = image.bounds();
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
            for (int c = 0; c < 4; ++c)
            {
                unsigned const v = image.PixelAddress(x, y)[c];
                if (sizeof(T) == 2)
                    data.append(static_cast<char>(v >> 8));
                data.append(static_cast<char>(v & 0xFF));
            }
    return file.write(header) == header.size() && file.write(data) == data.size();
}

/// The samples of a stored image, row by row; empty when the file is missing or not of the
/// expected size and depth.
template <class T> std::vector<T> ReadPam(QString const& path, int width, int height)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray const all = file.readAll();
    int const end = all.indexOf("ENDHDR\n");
    if (end < 0)
        return {};
    QString const header = QString::fromLatin1(all.left(end));
    QString const expected = QString("P7\nWIDTH %1\nHEIGHT %2\nDEPTH 4\nMAXVAL %3\nTUPLTYPE RGB_ALPHA\n")
                                 .arg(width)
                                 .arg(height)
                                 .arg(FullScale<T>());
    if (header != expected)
        return {};
    QByteArray const data = all.mid(end + 7);
    size_t const count = size_t(width) * size_t(height) * 4;
    if (size_t(data.size()) != count * sizeof(T))
        return {};
    std::vector<T> samples(count);
    auto const* bytes = reinterpret_cast<unsigned char const*>(data.constData());
    for (size_t i = 0; i < count; ++i)
        samples[i] = sizeof(T) == 2 ? static_cast<T>((bytes[2 * i] << 8) | bytes[2 * i + 1])
                                    : static_cast<T>(bytes[i]);
    return samples;
}

template <class T> void CompareWithGolden(char const* name, int tolerance)
{
    auto const actual = RunFinishingChain<T>();
    QString const golden = QString(BRUSHFOLD_TEST_DATA_DIR) + "/" + name + ".pam";
    char const* regenerate = std::getenv(kRegenerateVariable);
    if (regenerate && std::string(regenerate) == "1")
    {
        ASSERT_TRUE(WritePam(*actual, golden)) << "cannot write " << golden.toStdString();
        GTEST_SKIP() << "regenerated " << golden.toStdString();
    }

    std::vector<T> const expected = ReadPam<T>(golden, actual->width(), actual->height());
    std::vector<T> const samples = testimg::AllSamples(*actual);
    int worst = 0;
    size_t worstAt = 0;
    if (expected.size() == samples.size())
    {
        for (size_t i = 0; i < samples.size(); ++i)
        {
            int const d = std::abs(int(samples[i]) - int(expected[i]));
            if (d > worst)
            {
                worst = d;
                worstAt = i;
            }
        }
    }
    bool const same = expected.size() == samples.size() && worst <= tolerance;
    if (!same)
    {
        QString const out = QString(BRUSHFOLD_TEST_OUTPUT_DIR);
        QDir().mkpath(out);
        WritePam(*actual, out + "/" + name + ".actual.pam");
        QFile::remove(out + "/" + name + ".expected.pam");
        QFile::copy(golden, out + "/" + name + ".expected.pam");
    }
    ASSERT_EQ(expected.size(), samples.size())
        << golden.toStdString() << " is missing or of another size; run with " << kRegenerateVariable
        << "=1 to write it";
    EXPECT_LE(worst, tolerance) << "sample " << worstAt % 4 << " of pixel " << worstAt / 4
                                << "; actual and expected images are in " << BRUSHFOLD_TEST_OUTPUT_DIR;
}

TEST(FinishingChain, EightBitTileMatchesTheStoredImage)
{
    CompareWithGolden<unsigned char>("finishing_chain_8", kGoldenTolerance8);
}

TEST(FinishingChain, SixteenBitTileMatchesTheStoredImage)
{
    CompareWithGolden<unsigned short>("finishing_chain_16", kGoldenTolerance16);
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
