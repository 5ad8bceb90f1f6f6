// The preview against the saved file, for every medium with a painted detail area. At 1:1 the
// preview renders the visible part of the picture as one block of a preview pass: that part must
// equal the same crop of the full-resolution render. At Fit the preview is a render at the view's
// scale, which may differ from the full render only as its sizes are scaled (strokes drawn at the
// view's scale, never below their smallest size): no ink or paint that the full render lacks, so
// the picture, looked at in cells of a few strokes, has the tones of the full render made small.

#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediaRegistration.h"
#include "tests/support/MediaTest.h"
#include "tests/support/MediumGoldenSuite.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

using namespace ParamId;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

class PreviewScale : public harness::MediaTest
{
protected:
    /// The medium's defaults (paper grain included) with, when asked, one painted area over the
    /// disc and the sky, its strokes thickened and its photorealism raised, as a user paints more
    /// detail into a part.
    static ParameterMap Parameters(int medium, bool paintedArea = true)
    {
        ParameterMap map = harness::DefaultParameters(medium);
        if (!paintedArea)
            return map;
        ParameterMap overrides;
        overrides.insert(BEsi, 60);
        overrides.insert(BEpr, 80);
        harness::AddPaintedArea(map, overrides);
        return map;
    }

    static std::shared_ptr<JzImageBuffer> FullRender(ParameterMap const& map, double scale)
    {
        harness::FinalRender r;
        r.source = harness::MakePhoto(kWidth, kHeight, 1);
        r.organization = harness::PhotoLayout().Organization();
        r.parameters = map;
        r.threads = 2;
        r.scale = scale;
        EXPECT_EQ(r.Run().code, 0);
        return r.output;
    }

    harness::FixtureTextures textures_;
    harness::HostSession host_;
};

/// The grey (mean of the colour samples) of cell (cx, cy) of side `cell` of an 8-bit buffer.
double CellGrey(JzImageBuffer const& b, int cx, int cy, int cell)
{
    double sum = 0.0;
    for (int y = cy * cell; y < (cy + 1) * cell; ++y)
        for (int x = cx * cell; x < (cx + 1) * cell; ++x)
            sum +=
                harness::SampleOf(b, x, y, 0) + harness::SampleOf(b, x, y, 1) + harness::SampleOf(b, x, y, 2);
    return sum / (3.0 * cell * cell);
}

TEST_F(PreviewScale, AtOneToOneAPreviewBlockIsTheSameCropOfTheFullRender)
{
    // The visible part of a 1:1 view that holds the painted area's edge, the disc's rim and the
    // horizon; it starts at neither edge of the image, so tiles and grain of the preview lie
    // elsewhere than the full render's.
    IntRect const crop(160, 200, 700, 620);
    for (int const medium : harness::RegisteredMedia())
        for (bool const area : {false, true})
        {
            SCOPED_TRACE(ParameterIdToText(medium).toStdString() + (area ? ", painted area" : ", defaults"));
            ParameterMap const map = Parameters(medium, area);
            std::shared_ptr<JzImageBuffer> const full = FullRender(map, 1.0);
            ASSERT_TRUE(full);

            EXPECT_EQ(harness::OneToOnePreviewDifferences(harness::MakePhoto(kWidth, kHeight, 1),
                                                          harness::PhotoLayout().Organization(), map, *full,
                                                          crop, 2),
                      0)
                << "samples of the 1:1 preview that the saved file does not have (-1: it failed)";
        }
}

TEST_F(PreviewScale, AtFitThePreviewIsTheRenderAtTheViewsScaleWithTheTonesOfTheFullRender)
{
    // The view's scale of a 1280 x 800 photograph fitted into a 512 x 320 preview.
    double const scale = 0.4;
    // Cells a few strokes wide: 16 preview pixels, 40 photograph pixels.
    int const cell = 16;
    int const fullCell = 40;
    int const columns = static_cast<int>(kWidth * scale) / cell;
    int const rows = static_cast<int>(kHeight * scale) / cell;
    // Grey levels out of 255. Stroke sizes scaled to the view and their smallest widths move a
    // cell's tone by a few levels; pen and ink drawn with its dabs' smallest width in view pixels
    // rather than photograph pixels was 66 levels off at worst and 16 on average.
    double const worstLimit = 24.0;
    double const meanLimit = 4.0;
    for (int const medium : harness::RegisteredMedia())
    {
        SCOPED_TRACE(ParameterIdToText(medium).toStdString());
        ParameterMap map = Parameters(medium);
        // The grain is drawn in view pixels, finer on the picture than the full render's: the
        // tones of the strokes are compared without it.
        SetParameter(map, CVpa, 0);
        std::shared_ptr<JzImageBuffer> const full = FullRender(map, 1.0);
        std::shared_ptr<JzImageBuffer> const fit = FullRender(map, scale);
        ASSERT_TRUE(full && fit);

        // The preview pass at Fit is the render at the view's scale, sample for sample.
        harness::BlockRunner<unsigned char> preview(harness::MakePhoto(kWidth, kHeight, 1),
                                                    harness::PhotoLayout().Organization());
        preview.parameters = map;
        preview.taskCount = 2;
        preview.maskPass = 2;
        preview.scale = scale;
        ASSERT_EQ(preview.Run().code, 0);
        ASSERT_EQ(preview.output->bounds(), fit->bounds);
        long long differing = 0;
        for (int y = 0; y < fit->Height(); ++y)
            for (int x = 0; x < fit->Width(); ++x)
                for (int c = 0; c < fit->channels; ++c)
                    differing +=
                        preview.output->PixelAddress(x, y)[c] != harness::SampleOf(*fit, x, y, c) ? 1 : 0;
        EXPECT_EQ(differing, 0);

        double worst = 0.0;
        double sum = 0.0;
        for (int cy = 0; cy < rows; ++cy)
            for (int cx = 0; cx < columns; ++cx)
            {
                double const d = std::abs(CellGrey(*fit, cx, cy, cell) - CellGrey(*full, cx, cy, fullCell));
                worst = std::max(worst, d);
                sum += d;
            }
        EXPECT_LE(worst, worstLimit);
        EXPECT_LE(sum / (rows * columns), meanLimit);
    }
}

} // namespace

// The areas come from the golden suite's helper; its own cases run in the media's golden tests.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MediumGoldenSuite);
