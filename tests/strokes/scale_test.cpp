/*
 * Checks how BrushScaleContext turns an image rectangle, a brush percentage and a set of size
 * constants into a brush size for rendering and a reduced rectangle and brush size for analysis.
 * Each test builds a ParameterMap, passes it to Compute and reads the public fields back. The
 * expected numbers are worked by hand from the mean of the image's two sides and the ratio of
 * analysis size to image size. Several tests call Compute repeatedly on one context, so they also
 * rely on each call replacing the earlier results.
 */
#include "render/parameters/ParameterIds.h"
#include "strokes/scale/BrushScaleContext.h"

#include <gtest/gtest.h>

namespace
{

// The default seed of 7 is what WorkedRows expects back in randomSeed, so the two must change
// together.
ParameterMap Params(int brushPercent, int seed = 7)
{
    ParameterMap map;
    SetParameter(map, ParamId::PTbs, brushPercent);
    SetParameter(map, ParamId::RndS, seed);
    return map;
}

struct ScaleRow
{
    char const* name;
    IntRect image;
    int analysisSide;
    // Brush size at 0 % and at 100 %, as fractions of the mean image side; percentages between are
    // interpolated linearly.
    double smallFraction, largeFraction;
    // Lower limit for brushSize only: the 300 x 200 row gives 2.921875, which is raised to 6 for
    // rendering but kept for analysis.
    float smallest;
    // Divides brushSize but not analysisBrushSize. In the last row 0.051 x 5000 = 255, so the
    // rendered brush is 255 / 4 = 63.75, while the analysis brush is 255 x 1000 / 6000 = 42.5.
    double scale;
    int brushPercent;
    float brushSize;
    IntRect analysis;
    float analysisBrushSize;
};

TEST(BrushScaleContext, WorkedRows)
{
    // First row: the mean side is 750, so the limits are 3.1875 and 38.25, and 25 % gives 3.1875 +
    // 0.25 x 35.0625 = 11.953125. The analysis rectangle is half as wide, which halves the brush
    // to 5.9765625.
    ScaleRow const rows[] = {
        {"wide photo, oil paint constants", IntRect(0, 0, 1000, 500), 500, 0.00425, 0.051, 5, 1, 25,
         11.953125f, IntRect(0, 0, 500, 250), 5.9765625f},
        {"small image analysed at full size", IntRect(0, 0, 300, 200), 400, 0.00425, 0.034, 6, 1, 25, 6.0f,
         IntRect(0, 0, 300, 200), 2.921875f},
        {"24-megapixel photo", IntRect(0, 0, 6000, 4000), 400, 0.00425, 0.034, 6, 1, 25, 58.4375f,
         IntRect(0, 0, 800, 533), 7.7916670f},
        {"thin strip scaled up to ten rows", IntRect(0, 0, 10000, 20), 400, 0.00425, 0.034, 6, 1, 25,
         58.554375f, IntRect(0, 0, 5000, 10), 29.277187f},
        {"quarter-size preview at full brush", IntRect(0, 0, 6000, 4000), 500, 0.00425, 0.051, 5, 4, 100,
         63.75f, IntRect(0, 0, 1000, 666), 42.5f},
    };
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        BrushScaleContext c;
        // The canvas flag is passed as false because it defaults to true; otherwise the check
        // below would pass even if Compute ignored the argument.
        c.Compute(Params(r.brushPercent), r.analysisSide, r.image, false, r.smallFraction, r.largeFraction,
                  r.smallest, r.scale);
        EXPECT_FLOAT_EQ(c.brushSize, r.brushSize);
        EXPECT_EQ(c.analysisRect, r.analysis);
        EXPECT_FLOAT_EQ(c.analysisBrushSize, r.analysisBrushSize);
        EXPECT_EQ(c.imageRect, r.image);
        EXPECT_EQ(c.randomSeed, 7);
        EXPECT_FLOAT_EQ(c.sizeFraction, r.brushPercent * 0.01f);
        EXPECT_FLOAT_EQ(c.smallestBrushSize, r.smallest);
        EXPECT_FALSE(c.canvasEnabled);
    }
}

TEST(BrushScaleContext, ExactValuesOfTheFirstRow)
{
    // Exactly representable: the single-precision order of operations must reproduce them bit for bit.
    BrushScaleContext c;
    c.Compute(Params(25), 500, IntRect(0, 0, 1000, 500), true, 0.00425, 0.051, 5, 1);
    // EXPECT_EQ rather than EXPECT_FLOAT_EQ, which would accept a result a few units in the last
    // place away.
    EXPECT_EQ(c.brushSize, 11.953125f);
    EXPECT_EQ(c.analysisBrushSize, 5.9765625f);
}

TEST(BrushScaleContext, Defaults)
{
    BrushScaleContext c;
    EXPECT_TRUE(c.parameters.isEmpty());
    EXPECT_EQ(c.imageRect, IntRect());
    EXPECT_EQ(c.analysisRect, IntRect());
    EXPECT_EQ(c.brushSize, 10.0f);
    EXPECT_EQ(c.randomSeed, 0);
    EXPECT_EQ(c.blurFactor, 0.15);
    EXPECT_EQ(c.smallestBrushSize, 5.0f);
    EXPECT_TRUE(c.canvasEnabled);
}

TEST(BrushScaleContext, AnalysisLongSideIsOneFifthClampedToOneToTwoTimesTheTarget)
{
    struct Row
    {
        char const* name;
        int longSide;
        int expected;
    } const rows[] = {
        {"at most 5a gives a", 2000, 400},     {"just above 5a gives side / 5", 2004, 400},
        {"between gives side / 5", 3000, 600}, {"integer division", 3004, 600},
        {"10a or more gives 2a", 4000, 800},   {"far beyond gives 2a", 20000, 800},
    };
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        BrushScaleContext c;
        // Twice as wide as high, so the long side is the analysis width.
        c.Compute(Params(25), 400, IntRect(0, 0, r.longSide, r.longSide / 2), true, 0.00425, 0.034, 6, 1);
        EXPECT_EQ(c.analysisRect.Width(), r.expected);
    }
}

TEST(BrushScaleContext, SquareAndTallImagesTakeTheHeightBranch)
{
    BrushScaleContext c;
    c.Compute(Params(25), 400, IntRect(0, 0, 3000, 3000), true, 0.00425, 0.034, 6, 1);
    // 3000 / 5 = 600 lies between 400 and 800, so it is used unclamped for both sides.
    EXPECT_EQ(c.analysisRect, IntRect(0, 0, 600, 600));
    c.Compute(Params(25), 400, IntRect(0, 0, 2000, 4000), true, 0.00425, 0.034, 6, 1);
    EXPECT_EQ(c.analysisRect, IntRect(0, 0, 400, 800));
}

TEST(BrushScaleContext, OriginIsKeptUnlessASideIsScaledUp)
{
    BrushScaleContext c;
    c.Compute(Params(25), 400, IntRect(100, 50, 6100, 4050), true, 0.00425, 0.034, 6, 1);
    // The size is 800 x 533, since 4000 x 800 / 6000 is truncated, and it is added to the unscaled
    // origin (100, 50).
    EXPECT_EQ(c.analysisRect, IntRect(100, 50, 900, 583));
    // A thin strip is scaled by 10 / 1.6 = 6.25 as a whole, origin included.
    c.Compute(Params(25), 400, IntRect(16, 8, 10016, 28), true, 0.00425, 0.034, 6, 1);
    EXPECT_EQ(c.analysisRect, IntRect(100, 50, 5100, 60));
}

TEST(BrushScaleContext, BrushPercentRunsFromTheSmallestToTheLargestFraction)
{
    BrushScaleContext c;
    c.Compute(Params(0), 400, IntRect(0, 0, 6000, 4000), true, 0.00425, 0.034, 6, 1);
    EXPECT_FLOAT_EQ(c.brushSize, 21.25f); // 0.00425 x 5000
    c.Compute(Params(100), 400, IntRect(0, 0, 6000, 4000), true, 0.00425, 0.034, 6, 1);
    EXPECT_FLOAT_EQ(c.brushSize, 170.0f); // 0.034 x 5000
}

TEST(BrushScaleContext, OnlyTheRenderedBrushIsHeldAtTheSmallestSize)
{
    BrushScaleContext c;
    // A = 0.00425 x 500 = 2.125 at 0 %, a quarter of it at scale 4.
    c.Compute(Params(0), 400, IntRect(0, 0, 600, 400), true, 0.00425, 0.034, 6, 4);
    EXPECT_EQ(c.brushSize, 6.0f);
    // The analysis brush is about 2.125 x 400 / 600 = 1.42, well under the limit that holds
    // brushSize at 6.
    EXPECT_LT(c.analysisBrushSize, 6.0f);
}

TEST(BrushScaleContext, MissingParametersReadAsZeroAndRecomputingKeepsTheBlurFactor)
{
    BrushScaleContext c;
    // Differs from the default 0.15, so a Compute that reset the field would be caught.
    c.blurFactor = 0.12;
    c.Compute(ParameterMap(), 400, IntRect(0, 0, 6000, 4000), true, 0.00425, 0.034, 6, 1);
    EXPECT_EQ(c.randomSeed, 0);
    EXPECT_EQ(c.sizeFraction, 0.0f);
    EXPECT_EQ(c.blurFactor, 0.12);
    c.Compute(Params(50, 99), 400, IntRect(0, 0, 1000, 500), true, 0.00425, 0.034, 6, 1);
    EXPECT_EQ(c.randomSeed, 99);
    EXPECT_EQ(c.blurFactor, 0.12);
    EXPECT_EQ(GetIntParameter(c.parameters, ParamId::PTbs), 50);
}

TEST(BrushScaleContext, DegenerateImageRectanglesStayDefined)
{
    // Not checked by design, but an empty rectangle must not reach an undefined conversion.
    BrushScaleContext c;
    c.Compute(Params(25), 400, IntRect(), true, 0.00425, 0.034, 6, 1);
    // Both sides are zero, so the computed brush is zero and only the lower limit gives it a size.
    EXPECT_EQ(c.brushSize, 6.0f);
    c.Compute(Params(25), 400, IntRect(0, 0, 0, 300), true, 0.00425, 0.034, 6, 1);
    EXPECT_EQ(c.analysisRect.Width(), 0);
}

} // namespace
