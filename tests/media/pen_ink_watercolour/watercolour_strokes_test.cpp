// The watercolour medium's parts on small hand-made images: the stroke margin, the flow strokes
// (seed tests, direction, the walk, reproducibility), the deposit of one pixel and the operation
// set, and what each layer of the stroke pass is placed and drawn with.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/pen_ink_watercolour/WatercolorMedium.h"
#include "media/pen_ink_watercolour/WatercolorOperation.h"
#include "media/pen_ink_watercolour/WatercolorStrokeRenderer.h"
#include "media/toolkit/analysis/Luminance.h"
#include "media/toolkit/blend/Blends.h"
#include "media/toolkit/finishing/Lighting.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/raster/FixedPointSampler.h"
#include "strokes/render/StrokeColor.h"
#include "strokes/scale/BrushScaleContext.h"
#include "strokes/seeds/SeedPoints.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/OperationImages.h"
#include "tests/support/SpanPieces.h"
#include "tests/support/TestApplication.h"

#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace
{

using namespace ParamId;
using Renderer = WatercolorStrokeRenderer<unsigned char, unsigned char>;

// Takes the map by value, so the caller's stays without the area. The layer travels as text in the
// PBco parameter, which is how the code under test gets its areas; AddLayer must return 0 for this
// one layer.
ParameterMap WithArea(ParameterMap map, ParameterMap const& overrides)
{
    MaskLayers areas;
    EXPECT_EQ(areas.AddLayer(overrides), 0);
    SetParameter(map, PBco, areas.ToText());
    return map;
}

TEST(WatercolorMargin, TwoBrushesOrFourStrokeLengthsAndAreasWithTheirOwnSize)
{
    testapp::EnsureApplication();
    RenderParameters<unsigned char> request;
    request.layerRect = IntRect(0, 0, 1000, 1000);
    ParameterMap map = harness::DefaultParameters(FiWA);
    // The margin is checked against the scale worked out from the same map and request, so the
    // expectations are multiples of S and areaS rather than fixed pixel figures that would move
    // with the defaults.
    BrushScaleContext const context = ComputeMediumScale(WatercolorConstants(), map, request, true);
    float const S = context.brushSize;
    ASSERT_GT(S, 5.0f);
    // The area's own brush in render pixels, measured as the margin does.
    float const areaS = context.analysisBrushSize * AnalysisToRenderRatio(context, 1.0);
    struct Row
    {
        int ptma;
        bool area;
        int besi;
        int bebl;
        float expected;
    };
    // Without an area the rows follow the larger of 2 S and 4 L S, with L = 0.25 + 0.75 * PTma /
    // 100. At PTma 30, L is 0.475 and 4 L S gives 1.9 S, so two brushes still win; at 50, L is
    // 0.625 and the strokes take over with 2.5 S.
    Row const rows[] = {
        {0, false, 0, 0, 2.0f * S},
        {30, false, 0, 0, 2.0f * S},
        {50, false, 0, 0, 4.0f * 0.625f * S},
        {100, false, 0, 0, 4.0f * S},
        // +100 doubles the area's brush: twice the 4 L S term.
        {100, true, 100, 0, 8.0f * areaS},
        // A shorter area stroke and the smallest brush leave the whole image's term.
        {100, true, -100, -100, 4.0f * S},
        // 50 % moved by +50 % is 75 %.
        {50, true, 0, 50, 4.0f * (0.25f + 0.75f * 0.75f) * areaS},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(testing::Message()
                     << "PTma " << row.ptma << " BEsi " << row.besi << " BEbl " << row.bebl);
        ParameterMap overrides;
        overrides.insert(BEsi, row.besi);
        overrides.insert(BEbl, row.bebl);
        // Each row works on its own map, made from the untouched one, so no area or stroke length
        // of one row reaches the next. For rows without an area the overrides are filled in but
        // not used.
        ParameterMap m = row.area ? WithArea(map, overrides) : map;
        SetParameter(m, PTma, row.ptma);
        // The tolerance grows with S because the expected margins do; it allows float rounding and
        // no more.
        EXPECT_NEAR(WatercolorStrokeMargin(m, request, true), row.expected, 1e-4f * S);
    }
}

/// Analysis maps over rect: one colour (alpha as given), no edges, a flat luminance.
struct Maps
{
    IntRect rect;
    std::unique_ptr<Image<unsigned char>> color;
    std::unique_ptr<SingleChannelImage<unsigned char>> edges;
    std::unique_ptr<SingleChannelImage<unsigned short>> luminance;
    std::unique_ptr<SingleChannelImage<float>> strength, dx, dy;

    // The image is filled with 100 in its channels, alpha included, so the alpha has to be written
    // afterwards; it is sample 3 because the layout keeps it last. The default luminance of 10000
    // is about 0.31 of the full 32768.
    explicit Maps(IntRect const& r, int alpha = 255, unsigned short lum = 10000) : rect(r)
    {
        color = testimg::MakeImage<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, true, false, true), r,
                                                  100);
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                color->PixelAddress(x, y)[3] = static_cast<unsigned char>(alpha);
        edges = testimg::MakeMask<unsigned char>(r);
        luminance = testimg::MakeMask<unsigned short>(r, lum);
        strength = testimg::MakeMask<float>(r);
        dx = testimg::MakeMask<float>(r);
        dy = testimg::MakeMask<float>(r);
    }

    // The set holds bare pointers into this object's images. It may be used as long as the Maps
    // lives, and moving the Maps keeps it valid because the images themselves stay where they are
    // on the heap.
    AnalysisImages Set() const
    {
        AnalysisImages s;
        s.color = color.get();
        s.strength = strength.get();
        s.edgeMap = edges.get();
        s.luminance = luminance.get();
        s.directionU = dx.get();
        s.directionV = dy.get();
        return s;
    }

    // The analysis rectangle and the seed are filled in here; the other fields keep their
    // defaults. The rectangle has to be that of the maps, since seeds are spread over it and
    // reflected back into it.
    BrushScaleContext Context(int seed) const
    {
        BrushScaleContext c;
        c.analysisRect = rect;
        c.randomSeed = seed;
        return c;
    }
};

// Runs the placement with the figures these tests don't vary held fixed. The brush size a and the
// coverage c remain open, and c also sets the seed spacing.
std::vector<StrokePath> Place(Maps const& maps, int seed, float c, float a = 4.0f)
{
    std::vector<StrokePath> strokes;
    // After a come the least width, the coverage, the spacing as a share of a, the edge figure
    // handed to the trace, the length factor and the colour jitter, here 0. The spacing share is
    // worked out in float and then widened, as SeedCount does, so that both ask for the same
    // points.
    Renderer::PlaceFlowStrokes(strokes, maps.Set(), maps.Context(seed), NoProgress(), NeverAborted(), a, 1.0f,
                               c, static_cast<double>(0.3f - 0.10000001f * c), 0.05f, 1.5f, 0.0f);
    return strokes;
}

// Counts the seeds before any coverage or alpha test by asking the point generator for the same
// points the placement starts from. Rectangle, seed and spacing must all stay in step with the
// placement, or the comparisons with Place lose their meaning.
size_t SeedCount(Maps const& maps, int seed, float c, float a = 4.0f)
{
    std::vector<Vector2<double>> seeds;
    AbortTester const& never = NeverAborted();
    ProgressUpdateSink& silent = NoProgress();
    // With a = 4 and c = 1 the share is 0.2 and the spacing 0.8; at c = 0.5 it is 0.25 and 1.0.
    // The lower limit of 0.5 comes into play for small brushes.
    double const spacing =
        std::max(0.5, static_cast<double>(a) * static_cast<double>(0.3f - 0.10000001f * c));
    // The rectangle grows by half a brush on each side, rounded up, so 2 pixels for a = 4. Strokes
    // starting just outside can still reach into the image.
    GeneratePoissonDiskPoints(seeds, maps.rect.Expanded(static_cast<int>(std::ceil(a * 0.5f))),
                              static_cast<uint32_t>(seed), never, silent, spacing);
    return seeds.size();
}

TEST(WatercolorFlowStrokes, FullCoverageTracesEverySeedOfAlpha63AndDropsAlpha62)
{
    IntRect const r(0, 0, 40, 30);
    // Bright seeds would fail the coverage test; at coverage 1 there is none.
    Maps const kept(r, 63, 32768);
    // This count is taken at spacing 0.8, while coverage 0.5 spaces its seeds 1.0 apart and so has
    // about 0.64 times as many. The wider spacing alone would therefore not bring the strokes
    // below half of this number: seeds must really be dropped.
    size_t const seeds = SeedCount(kept, 7, 1.0f);
    ASSERT_GT(seeds, 100u);
    EXPECT_EQ(Place(kept, 7, 1.0f).size(), seeds);
    EXPECT_TRUE(Place(Maps(r, 62), 7, 1.0f).empty());
    // Below full coverage bright seeds pass rarely, dark ones always.
    EXPECT_LT(Place(kept, 7, 0.5f).size(), seeds / 2);
    // Luminance 0 stays 0 after the bending towards the coverage, and the coverage draws start at
    // 0.5, so no dark seed is dropped. The seeds are counted at coverage 0.5 as well, since the
    // coverage changes their spacing.
    Maps const dark(r, 255, 0);
    EXPECT_EQ(Place(dark, 7, 0.5f).size(), SeedCount(dark, 7, 0.5f));
}

TEST(WatercolorFlowStrokes, WithoutEdgesStrokesRunAlmostLevelAndFollowTheSeed)
{
    Maps const maps(IntRect(0, 0, 60, 40));
    std::vector<StrokePath> const a = Place(maps, 3, 1.0f);
    ASSERT_FALSE(a.empty());
    size_t walked = 0;
    for (StrokePath const& s : a)
    {
        ASSERT_GE(s.points.size(), 4u);
        Vector2<double> const d(s.points.back().x - s.points.front().x,
                                s.points.back().y - s.points.front().y);
        // Away from the border every walk appends; near it a walk may append nothing and the
        // fit lays the stroke along the flat luminance instead.
        Vector2<double> const& f = s.points.front();
        // Leaves out strokes that start within 8 pixels of an edge of the 60 x 40 map, where a
        // walk can end before its first point.
        if (f.x < 8.0 || f.x > 52.0 || f.y < 8.0 || f.y > 32.0)
            continue;
        ASSERT_NE(d.x, 0.0);
        EXPECT_LE(std::fabs(d.y / d.x), 0.1 + 1e-9);
        // Adds 1 for a stroke running to the right. The inner 44 x 24 pixels are about 0.375 of
        // the 64 x 44 the seeds cover, so passing a third of all strokes needs nearly every inner
        // stroke to run that way.
        walked += d.x > 0.0;
    }
    EXPECT_GT(walked, a.size() / 3) << "walked strokes run along (1, -h)";
    // The second run is held to exact equality, not to a tolerance: the same seed has to repeat
    // the same draws and the same arithmetic.
    std::vector<StrokePath> const again = Place(maps, 3, 1.0f);
    ASSERT_EQ(again.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ(again[i].points.size(), a[i].points.size());
        for (size_t k = 0; k < a[i].points.size(); ++k)
        {
            EXPECT_EQ(again[i].points[k].x, a[i].points[k].x);
            EXPECT_EQ(again[i].points[k].y, a[i].points[k].y);
        }
    }
    std::vector<StrokePath> const other = Place(maps, 4, 1.0f);
    // A different number of strokes already settles it. The loop runs when the counts agree, which
    // also means other[i] exists for each i it visits.
    bool differs = other.size() != a.size();
    for (size_t i = 0; !differs && i < a.size(); ++i)
        differs = other[i].points.front().x != a[i].points.front().x;
    EXPECT_TRUE(differs);
}

/// Whether two lists hold the same strokes in the same order: widths, points and colours.
testing::AssertionResult SameStrokes(std::vector<StrokePath> const& a, std::vector<StrokePath> const& b)
{
    // The counts are compared first, since the loop below indexes both lists by the first one's
    // size.
    if (a.size() != b.size())
        return testing::AssertionFailure() << a.size() << " strokes against " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Widths, points and colours are compared exactly, because the tests claim the same draws
        // and arithmetic and not merely similar strokes. The message names the first stroke that
        // differs, which tells where the draws went out of step.
        bool same = a[i].width == b[i].width && a[i].points == b[i].points;
        for (int c = 0; same && c < 4; ++c)
            same = a[i].color[c] == b[i].color[c];
        if (!same)
            return testing::AssertionFailure() << "stroke " << i << " differs";
    }
    return testing::AssertionSuccess();
}

/// Colour patches, some of them too transparent for a seed, over random luminance, with the edge
/// field strong in two patches of three.
Maps PatchyMaps()
{
    IntRect const r(0, 0, 90, 70);
    Maps maps(r);
    // The draws are taken pixel by pixel in row order from one generator, so the maps are the same
    // on each call. Adding a draw inside the loops changes every sample after it, and with them
    // the stroke counts the tests ask for.
    RandomGenerator random(5);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
        {
            unsigned char* p = maps.color->PixelAddress(x, y);
            // Patches are 11 pixels wide and 9 high. The number sets the colour, the strength and
            // the direction of the edge field together, so a stroke crossing into another patch
            // can meet changes in all three.
            int const patch = (x / 11) * 7 + y / 9;
            // The base is below 200 and the noise adds at most 19, so the sum stays within a byte.
            // The noise is small beside most steps between patches, which lets walks run inside a
            // patch and stop at its border.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<unsigned char>((patch * (37 + 29 * c)) % 200 + random.NextInt(20));
            // About one pixel in ten gets alpha 40, below the 63 a seed needs, so rejected seeds
            // lie scattered among kept ones.
            p[3] = static_cast<unsigned char>(random.NextInt(10) == 0 ? 40 : 255);
            *maps.luminance->PixelAddress(x, y) = static_cast<unsigned short>(random.NextInt(32769));
            *maps.strength->PixelAddress(x, y) = (patch % 3 == 0) ? 0.0f : 0.5f;
            *maps.dx->PixelAddress(x, y) = static_cast<float>(std::cos(0.1 * patch));
            *maps.dy->PixelAddress(x, y) = static_cast<float>(std::sin(0.1 * patch));
        }
    return maps;
}

// The strokes are traced side by side: every pool size must give the very list of one thread,
// each stroke with its own seed's draws, on maps where seeds fail the coverage and alpha tests
// here and there, walks stop at colour steps and follow the edge field where it is strong.
TEST(WatercolorFlowStrokes, EveryPoolSizeGivesTheOneThreadStrokes)
{
    Maps const maps = PatchyMaps();
    // Coverage 0.6 makes the coverage draws happen and a jitter of 0.4 makes the colour draws
    // count, so a generator set to the wrong place in a later piece shows up in the strokes.
    auto place = [&]
    {
        std::vector<StrokePath> strokes;
        Renderer::PlaceFlowStrokes(strokes, maps.Set(), maps.Context(9), NoProgress(), NeverAborted(), 3.0f,
                                   1.0f, 0.6f, 0.5, 0.3f, 1.5f, 0.4f);
        return strokes;
    };
    int const pool = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    std::vector<StrokePath> const one = place();
    ASSERT_GT(one.size(), 300u) << "enough strokes for several pieces";
    for (int threads : {2, 4, 7})
    {
        SCOPED_TRACE(threads);
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        ASSERT_TRUE(SameStrokes(place(), one));
    }
    QThreadPool::globalInstance()->setMaxThreadCount(pool);
}

// The strokes are drawn in pieces of seeds, each piece's generators stepped ahead over the draws
// of the kept seeds before it: every stroke must get the numbers of one walk over the seeds in
// order, each generator drawing for a kept seed in turn. Below full coverage every seed, kept or
// not, first takes one coverage draw of its own generator, and a seed brighter than its draw (on
// the luminance bent towards the coverage) is dropped.
TEST(WatercolorFlowStrokes, EveryStrokeTakesTheDrawsOfOneWalkOverTheSeeds)
{
    Maps const maps = PatchyMaps();
    // These figures go both to the placement and to the walk below. A spacing share of 0.5 with a
    // = 3 puts the seeds 1.5 apart.
    int const seed = 9;
    float const a = 3.0f, b = 1.0f, e = 0.3f, g = 1.5f, v = 0.4f;
    double const d = 0.5;
    for (float const c : {1.0f, 0.6f, 0.0f})
    {
        SCOPED_TRACE(c);
        std::vector<StrokePath> placed;
        Renderer::PlaceFlowStrokes(placed, maps.Set(), maps.Context(seed), NoProgress(), NeverAborted(), a, b,
                                   c, d, e, g, v);

        std::vector<Vector2<double>> seeds;
        // The growth of 2 is half the brush size of 3 rounded up, written out here. It has to
        // change with a, or the walk starts from other points than the placement.
        GeneratePoissonDiskPoints(seeds, maps.rect.Expanded(2), static_cast<uint32_t>(seed), NeverAborted(),
                                  NoProgress(), std::max(0.5, static_cast<double>(a) * d));
        // The seeds are put in a random order before any other draw. Each place is swapped with
        // one drawn from the whole list, not from the rest of it, so the loop must be kept in this
        // very form: another shuffle would give another order and other draws to each seed.
        RandomGenerator shuffle(seed);
        for (size_t i = 0; i < seeds.size(); ++i)
            std::swap(seeds[i], seeds[static_cast<size_t>(shuffle.NextInt(static_cast<int>(seeds.size())))]);
        // t is the luminance up to which a seed is sure to pass: 0.6 at coverage 0, 0.726 at 0.6.
        // It stays above 0.5 for coverages from 0 to 1, so the division for t1 on the next line
        // never meets zero.
        float const t = 0.6f + 0.34999996f * c * c;
        double const t1 = (1.0 - static_cast<double>(t)) * 0.5 / (0.5 - static_cast<double>(t));
        // Four generators start from the same seed but run on their own. A dropped seed uses up a
        // coverage draw and nothing else, so the lengths, directions and colours of the kept ones
        // depend on how many were kept before them.
        RandomGenerator coverage(seed), lengths(seed), tracing(seed), colors(seed);
        std::vector<StrokePath> walked;
        size_t dark = 0;
        for (Vector2<double> const& at : seeds)
        {
            Vector2<int> const p(static_cast<int>(at.x), static_cast<int>(at.y));
            // A seed can lie up to 2 pixels outside the maps. Its luminance and colour are read at
            // the mirrored place inside, while the stroke itself still starts at the unmirrored p.
            Vector2<int> const q = maps.rect.ReflectInside(p);
            if (c < 1.0f)
            {
                // Drawn before both tests and for each seed, even one the alpha test then drops.
                // Moving it behind the alpha test would shift all later coverage draws.
                float const draw = coverage.NextFloat(0.5f, 1.0f);
                double const y = static_cast<double>(maps.luminance->ValueAt(q.x, q.y)) / 32768.0;
                // The bending keeps 0 and 1 and takes 0.5 to 1 - t. At coverage 0, t1 is -2 and a
                // luminance of 0.5 becomes 6 / 2.5 - 2 = 0.4, under the least draw of 0.5, so the
                // seed stays; 0.6 becomes exactly 0.5, and brighter seeds may go.
                if (std::clamp((t1 - 1.0) * t1 / ((1.0 - y) - t1) + t1, 0.0, 1.0) > draw)
                    continue;
                ++dark;
            }
            unsigned char const* src = maps.color->PixelAddress(q);
            // The alpha test follows the coverage test, and a seed failing it takes no length,
            // tracing or colour draw.
            if (src[3] < 63)
                continue;
            Pixel<unsigned char> color(maps.color->organization);
            for (int k = 0; k < 4; ++k)
                color[k] = src[k];
            StrokePath stroke;
            // With a = 3 and g = 1.5 the lengths run from 2.25 to 4.5. The product is formed in
            // float and widened last; doing it in double would change low bits and break the exact
            // comparison.
            double const length = static_cast<double>(lengths.NextFloat(0.5f, 1.0f) * g * a);
            ASSERT_EQ(Renderer::TraceFlowStroke(stroke, maps.Set(), p, color, tracing, a, length, e, 0.0f),
                      0);
            // The trace sets the width; b then acts as its lower limit.
            stroke.width = std::max(static_cast<double>(b), stroke.width);
            stroke.color = color;
            // The jitter comes after the trace, so the walk compares the image with the colour as
            // sampled and the drawn colour varies without affecting the path.
            JitterStrokeColor(stroke.color, colors, v);
            walked.push_back(std::move(stroke));
        }
        // At full coverage no seed takes the coverage test and dark stays 0, so the count of
        // dropped seeds means something below 1 alone.
        if (c < 1.0f)
        {
            EXPECT_GT(seeds.size() - dark, 100u) << "the coverage drops seeds here and there";
        }
        ASSERT_GT(walked.size(), 500u) << "strokes from several pieces of seeds";
        EXPECT_TRUE(SameStrokes(placed, walked));
    }
}

TEST(WatercolorFlowStrokes, ASizeOfOneAndAHalfAppendsAtOneAndThreeSteps)
{
    Maps const maps(IntRect(0, 0, 60, 40));
    RandomGenerator trace(11);
    // A second generator with the same seed foretells the slope h the trace will draw first. D is
    // the unit vector along (1, -h), the way a walk goes where there are no edges to follow.
    RandomGenerator copy(11);
    double const h = copy.NextDouble(-0.1, 0.1);
    Vector2<double> const D(1.0 / std::sqrt(1.0 + h * h), -h / std::sqrt(1.0 + h * h));
    Pixel<unsigned char> color(maps.color->organization);
    for (int k = 0; k < 4; ++k)
        color[k] = maps.color->PixelAddress(20, 20)[k];
    StrokePath stroke;
    // s = L / a = 2, N = 2, K = 1: P1 = start + s D, P2 = P1 + 2 s D.
    ASSERT_EQ(Renderer::TraceFlowStroke(stroke, maps.Set(), Vector2<int>(20, 20), color, trace, 1.5f, 3.0,
                                        0.05f, 0.0f),
              0);
    // Seven points are two cubic pieces sharing their middle point: 1 + 3 for each. Index 3 is
    // therefore the first appended point, 2 steps along D, and index 6 the second, at 2 + 4 = 6
    // steps before the lengthening.
    ASSERT_EQ(stroke.points.size(), 7u);
    EXPECT_NEAR(stroke.points[3].x, 20.0 + 2.0 * D.x, 1e-9);
    EXPECT_NEAR(stroke.points[3].y, 20.0 + 2.0 * D.y, 1e-9);
    // The last point is P2 extended by a / 2 along the stroke.
    EXPECT_NEAR(stroke.points[6].x, 20.0 + 6.0 * D.x + 0.75 * D.x, 1e-6);
    EXPECT_NEAR(stroke.points[6].y, 20.0 + 6.0 * D.y + 0.75 * D.y, 1e-6);
    EXPECT_EQ(stroke.width, 1.5);
    // A colour step right after the start leaves the start alone.
    Maps changed(IntRect(0, 0, 60, 40));
    // The first channel jumps from 100 to 200 one pixel to the right of the start at x = 20, so
    // the walk heading right meets the step before it can append a point.
    for (int y = 0; y < 40; ++y)
        for (int x = 21; x < 60; ++x)
            changed.color->PixelAddress(x, y)[0] = 200;
    RandomGenerator again(11);
    // Seed 11 again gives the same direction as before, so the colour step alone explains the
    // shorter result. The stroke object is the one already holding seven points; the four found
    // afterwards show that they are replaced and not added to.
    ASSERT_EQ(Renderer::TraceFlowStroke(stroke, changed.Set(), Vector2<int>(20, 20), color, again, 1.5f, 3.0,
                                        0.05f, 0.0f),
              0);
    EXPECT_EQ(stroke.points.size(), 4u);
}

/// An operation over a 3 x 3 target with a flat 4 x 4 texture of the given grey and alpha.
template <class T> struct Deposit
{
    // The operation is built on the target and the paper, so they are declared before it: members
    // are destroyed in reverse order, and the operation goes first.
    std::unique_ptr<Image<T>> target;
    std::unique_ptr<SingleChannelImage<T>> paper;
    std::unique_ptr<WatercolorOperation<T>> op;

    Deposit(PixelOrganization const& org, unsigned short grey, unsigned short alpha)
    {
        target = testimg::MakeImage<T>(org, IntRect(0, 0, 3, 3));
        paper = testimg::MakeMask<T>(IntRect(0, 0, 3, 3));
        op = std::make_unique<WatercolorOperation<T>>(*target, *paper);
        Image<unsigned short>* t =
            op->CreateTexture(PixelOrganization(ColorSpace::Gray, 1, true, false, true), IntRect(0, 0, 4, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                t->PixelAddress(x, y)[0] = grey;
                t->PixelAddress(x, y)[1] = alpha;
            }
    }

    // Takes the texture at (1, 1), where the surroundings are equal texels, so interpolation
    // returns the grey and alpha the constructor was given. The pixel is the middle one of the
    // target.
    void Apply() { op->Apply(Vector2<fixdec>(fixdec::FromInt(1), fixdec::FromInt(1)), Vector2<int>(1, 1)); }
    T const* At() const { return target->PixelAddress(1, 1); }
};

TEST(WatercolorDeposit, NoPaperDarkensEachColourBy12_75AndATransparentTexelLeavesTheTarget)
{
    PixelOrganization const rgba(ColorSpace::RGB, 3, true, false, true);
    // A full texel with grey equal to alpha leaves the stroke colour undiluted. The three equal
    // channels are their own mean, so no contrast is added and just the darkening shows: 100 -
    // 0.05 * 255 = 87.25, truncated to 87, over an empty target.
    Deposit<unsigned char> d(rgba, 32768, 32768);
    Pixel<unsigned char> c(PixelOrganization(ColorSpace::RGB, 3, true, true, true));
    c[0] = 100;
    c[1] = 100;
    c[2] = 100;
    c[3] = 255;
    d.op->SetColor(c);
    d.Apply();
    EXPECT_EQ(d.At()[0], 87);
    EXPECT_EQ(d.At()[1], 87);
    EXPECT_EQ(d.At()[2], 87);
    EXPECT_EQ(d.At()[3], 255);

    Deposit<unsigned char> none(rgba, 0, 0);
    none.op->SetColor(c);
    none.Apply();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(none.At()[k], 0);
}

TEST(WatercolorDeposit, SixteenBitColoursWidenAndAGreyTargetTakesItsOneChannel)
{
    Pixel<unsigned char> c(PixelOrganization(ColorSpace::RGB, 3, true, true, true));
    c[0] = 255;
    c[1] = 128;
    c[2] = 0;
    c[3] = 255;
    // The byte range 0 to 255 is stretched to 0 to 32768: 128 becomes 128 * 32768 / 255 = 16448.25
    // and is stored as 16448.
    Pixel<unsigned short> const wide = StrokeColor<unsigned short>::From(c);
    EXPECT_EQ(wide[0], 32768);
    EXPECT_EQ(wide[1], 16448);
    EXPECT_EQ(wide[3], 32768);

    // Grey with alpha first: the mean is the one grey sample; alpha lands where the layout has it.
    PixelOrganization const grey(ColorSpace::Gray, 1, true, false, false);
    Deposit<unsigned short> d(grey, 32768, 32768);
    Pixel<unsigned short> g(PixelOrganization(ColorSpace::Gray, 1, true, true, false));
    g[0] = 16384; // alpha
    g[1] = 32768; // grey
    d.op->SetColor(g);
    d.Apply();
    // (32768 - 1638.4) truncated, times alpha 0.5: 15564.
    EXPECT_EQ(d.At()[0], 16384);
    EXPECT_EQ(d.At()[1], 15564);
}

/// The deposit of one pixel as first written, pixel by pixel in doubles: the reference the row
/// form must match byte for byte.
template <class T>
void ReferenceDeposit(Image<T>& target, SingleChannelImage<T> const& paper,
                      Image<unsigned short> const& texture, Pixel<T> const& S, double paperStrength,
                      Vector2<fixdec> const& uv, Vector2<int> const& xy)
{
    // A pixel outside the target or an empty texture is a quiet no-op, which lets the callers walk
    // whole rows without clipping them first.
    if (texture.bounds().IsEmpty() || !target.bounds().Contains(xy))
        return;
    Pixel<unsigned short> t(texture.organization);
    JzInterpolate::Interpolate<unsigned short, unsigned short, fixdec>(texture, uv, t);
    double const a = t[t.AlphaIndex()] / 32768.0;
    if (a == 0.0)
        return;
    // The texture's grey is stored already multiplied by its alpha, so dividing gives the density.
    // The cap at 1 matters because random textures can hold more grey than alpha, and the return
    // above keeps a zero alpha out of the division.
    double const d = std::min(1.0, (t[t.ColorStart()] / 32768.0) / a);
    double const M = SampleTraits<T>::kFull;
    Pixel<T> W = S;
    double const e = paperStrength;
    double const p = static_cast<double>(paper.ValueAt(xy.x, xy.y)) / M;
    // h is 1 - e + p e. With strength e = 0.5, bare paper p = 0 gives h = 0.5, contrast E = 1.25
    // and cover G = 0.75; p = 1 gives h = 1, E = 1.5 and G = 0.5. At e = 0 the paper has no
    // effect: E and G are both 1.
    double const h = (1.0 - p) * (1.0 - e) + p;
    double const E = 1.0 + e * h;
    double const delta = 0.05 * E * M;
    int const cs = W.ColorStart();
    // At most three colour channels have their contrast raised and are darkened. The fourth of a
    // CMYK colour skips this step but is still scaled with the others further down.
    int const pushed = std::min(3, W.organization.colorChannels);
    double sum = 0.0;
    for (int k = 0; k < pushed; ++k)
        sum += W[cs + k];
    double const mean = std::trunc(sum / pushed);
    for (int k = 0; k < pushed; ++k)
    {
        // Pushes each channel away from the mean by E and then darkens it. For 200, 90, 40 in
        // bytes with E = 1.25 the mean is 110 and delta 15.94, giving 206, 69 and 6. Both the mean
        // and the result are truncated, which the row form has to copy to agree in every byte.
        double const v = std::trunc((W[cs + k] - mean) * E + mean - delta);
        W[cs + k] = static_cast<T>(std::clamp(v, 0.0, M));
    }
    double const G = std::clamp(1.0 - h * e, 0.0, 1.0);
    int const wa = W.AlphaIndex();
    // Reads the colour's own alpha before it is overwritten below, so the colour loop must come
    // first. This also multiplies the straight colour by its alpha, as the blend at the end
    // expects.
    double const s = (W[wa] / M) * d * a * G;
    for (int k = 0; k < W.organization.colorChannels; ++k)
        W[cs + k] = static_cast<T>(std::trunc(W[cs + k] * s));
    // The density d is missing here on purpose of the formula: a thin texel lowers the colour but
    // not the cover, so it lays down a darker tone and not a more transparent one.
    W[wa] = static_cast<T>(std::trunc(a * G * W[wa]));
    PixelOrganization const& to = target.organization;
    T* px = target.PixelAddress(xy);
    double const alpha = W[wa];
    // Lays the colour over the pixel, rounding the covered share down. With w = 87, alpha 128 and
    // q = 200 the share is 100.39, taken as 100, and the result is 187. Rounding the share to
    // nearest instead would alter some bytes by one.
    auto over = [&](T w, T& q) { q = static_cast<T>(w + q - static_cast<long>(std::floor(alpha * q / M))); };
    // Channels are matched by position for as many as both layouts have, each counted from its own
    // first colour sample. A grey target given an RGB colour takes the first channel alone.
    int const n = std::min(to.colorChannels, W.organization.colorChannels);
    for (int k = 0; k < n; ++k)
        over(W[cs + k], px[to.ColorStart() + k]);
    over(W[wa], px[to.AlphaIndex()]);
}

/// Random rows through random textures, papers, colours and paper strengths, with the colour and
/// the strength changed between some rows and kept for others, rows reaching past the target, and
/// single pixels in between: every byte as the pixel-by-pixel deposit leaves it. With strokeRows,
/// the rows between two changes are laid as one stroke's (but for every fourth, laid on its own
/// between two strokes), so a stroke takes what changed before it and a row after one asks anew.
template <class T>
void ExpectRowsDepositAsPixels(PixelOrganization const& targetOrg, PixelOrganization const& colorOrg,
                               bool strokeRows)
{
    int const full = SampleTraits<T>::kFull;
    IntRect const area(-2, 3, 21, 14);
    RandomGenerator random(17);
    auto fast = testimg::MakeImage<T>(targetOrg, area);
    // The paper covers less than the target: columns -2, -1 and 18 to 20 and rows 3, 12 and 13 of
    // the target lie beyond it, so rows also run over places where the paper has no sample of its
    // own.
    auto paper = testimg::MakeMask<T>(IntRect(0, 4, 18, 12), T(0), static_cast<T>(full / 3));
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x)
        {
            T* px = fast->PixelAddress(x, y);
            for (int k = 0; k < targetOrg.totalChannels; ++k)
                px[k] = static_cast<T>(random.NextInt(full + 1));
        }
    for (int y = 4; y < 12; ++y)
        for (int x = 0; x < 18; ++x)
            *paper->PixelAddress(x, y) = static_cast<T>(random.NextInt(full + 1));
    auto slow = testimg::MakeImage<T>(targetOrg, area);
    // Both images begin with the same random bytes. From here on one is changed by the operation
    // and the other by the reference, so any difference comes from the deposit.
    slow->CopyFrom(*fast, area);

    WatercolorOperation<T> op(*fast, *paper);
    Image<unsigned short>* texture =
        op.CreateTexture(PixelOrganization(ColorSpace::Gray, 1, true, false, true), IntRect(0, 0, 9, 7));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
        {
            unsigned short* t = texture->PixelAddress(x, y);
            // A third transparent; grey sometimes above alpha.
            t[1] = random.NextInt(3) == 0 ? 0 : static_cast<unsigned short>(random.NextInt(32769));
            t[0] = static_cast<unsigned short>(random.NextInt(32769));
        }

    Pixel<T> color(colorOrg);
    // Holding a value means a stroke is open on the operation; reset ends it. It outlives single
    // rows so that several can be laid within one stroke.
    std::optional<IRasterizerOperation::Stroke> stroke;
    for (int row = 0; row < 600; ++row)
    {
        // An open stroke is ended before the colour or the strength may change, and before each
        // fourth row. The order counts: end, change, then begin again, so that a new stroke starts
        // with the new settings.
        if (row % 7 == 0 || row % 5 == 0 || row % 4 == 3)
            stroke.reset();
        if (row % 7 == 0)
        {
            for (int k = 0; k < colorOrg.totalChannels; ++k)
                color[k] = static_cast<T>(random.NextInt(full + 1));
            op.SetColor(color);
        }
        // One strength in about four is exactly 0, where the paper drops out of the formula; the
        // others lie between 0 and 1.
        if (row % 5 == 0)
            op.paperStrength = random.NextInt(4) == 0 ? 0.0 : random.NextDouble(0.0, 1.0);
        if (strokeRows && row % 4 != 3 && !stroke)
            stroke.emplace(op);
        // Raw values count 65536 to the texel. Columns start between -3 and 11 on a texture 9
        // wide, rows between -2 and 9 on one 7 high, so many samples fall outside or on the rim.
        Vector2<fixdec> const uv(fixdec::FromRaw(random.NextInt(-3 * 65536, 11 * 65536)),
                                 fixdec::FromRaw(random.NextInt(-2 * 65536, 9 * 65536)));
        Vector2<fixdec> const step(fixdec::FromRaw(random.NextInt(-65536, 65536)),
                                   fixdec::FromRaw(random.NextInt(-65536, 65536)));
        // Rows can start up to four pixels left of the target, end beyond its right side, be
        // empty, or lie above or below it. Nothing may be written out of bounds and the target
        // must stay as the reference leaves it.
        int const x0 = random.NextInt(area.x0 - 4, area.x1);
        int const x1 = x0 + random.NextInt(0, 30);
        int const y = random.NextInt(area.y0 - 1, area.y1 + 1);
        if (row % 11 == 3)
            op.Apply(uv, Vector2<int>(x0, y));
        else if (row % 3 == 1)
            testspans::ApplyInPieces(op, uv, step, x0, x1, y, static_cast<unsigned>(row));
        else
            op.ApplySpan(uv, step, x0, x1, y);
        // The reference steps through the texture in unsigned arithmetic, where wrapping round is
        // defined, and turns back to signed for each sample. Adding step by step matches the
        // fixed-point walk of a row exactly.
        uint32_t u = static_cast<uint32_t>(uv.x.v), v = static_cast<uint32_t>(uv.y.v);
        int const end = row % 11 == 3 ? x0 + 1 : x1;
        for (int x = x0; x < end;
             ++x, u += static_cast<uint32_t>(step.x.v), v += static_cast<uint32_t>(step.y.v))
            ReferenceDeposit(*slow, *paper, *texture, op.color, op.paperStrength,
                             Vector2<fixdec>(fixdec::FromRaw(static_cast<int32_t>(u)),
                                             fixdec::FromRaw(static_cast<int32_t>(v))),
                             Vector2<int>(x, y));
        // The whole image is compared after each row, so a stray write beside the row is caught
        // too and the message names the first row that goes wrong.
        ASSERT_EQ(testimg::AllSamples(*fast), testimg::AllSamples(*slow)) << "row " << row;
    }
}

TEST(WatercolorDeposit, RowsDepositExactlyAsPixelByPixel)
{
    PixelOrganization const rgba(ColorSpace::RGB, 3, true, false, true);
    PixelOrganization const straightRgba(ColorSpace::RGB, 3, true, true, true);
    PixelOrganization const greyFirst(ColorSpace::Gray, 1, true, false, false);
    PixelOrganization const cmyka(ColorSpace::CMYK, 4, true, false, true);
    // Every vector unit this processor has, each held to the same reference, row by row and in
    // strokes.
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
        for (bool const strokeRows : {false, true})
        {
            SCOPED_TRACE(testing::Message() << SimdLevelName(static_cast<SimdLevel>(level))
                                            << (strokeRows ? " in strokes" : " row by row"));
            // Limits the vector unit for this pass and lifts the limit when the pass ends.
            ScopedSimdCeiling const ceiling(static_cast<SimdLevel>(level));
            ExpectRowsDepositAsPixels<unsigned char>(rgba, straightRgba, strokeRows);
            ExpectRowsDepositAsPixels<unsigned short>(rgba, straightRgba, strokeRows);
            ExpectRowsDepositAsPixels<unsigned char>(
                greyFirst, PixelOrganization(ColorSpace::Gray, 1, true, true, false), strokeRows);
            ExpectRowsDepositAsPixels<unsigned short>(greyFirst, straightRgba, strokeRows);
            ExpectRowsDepositAsPixels<unsigned char>(
                cmyka, PixelOrganization(ColorSpace::CMYK, 4, true, false, true), strokeRows);
            ExpectRowsDepositAsPixels<unsigned short>(rgba, PixelOrganization(ColorSpace::RGB, 3, false),
                                                      strokeRows);
        }
}

/// A target and a paper of random samples.
struct DepositImages
{
    std::unique_ptr<Image<unsigned char>> target;
    std::unique_ptr<SingleChannelImage<unsigned char>> paper;
};

DepositImages RandomDepositImages(RandomGenerator& random, IntRect const& area, IntRect const& paperArea)
{
    DepositImages made{
        testimg::MakeImage<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, true, false, true), area),
        testimg::MakeMask<unsigned char>(paperArea)};
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x)
            for (int k = 0; k < 4; ++k)
                made.target->PixelAddress(x, y)[k] = static_cast<unsigned char>(random.NextInt(256));
    for (int y = paperArea.y0; y < paperArea.y1; ++y)
        for (int x = paperArea.x0; x < paperArea.x1; ++x)
            *made.paper->PixelAddress(x, y) = static_cast<unsigned char>(random.NextInt(256));
    return made;
}

// Makes a new texture for the operation, so a pointer to the former one should not be kept across
// a call. Grey and alpha are drawn separately; grey above alpha exercises the cap on the density.
void FillRandomTexture(RandomGenerator& random, WatercolorOperation<unsigned char>& op, IntRect const& rect)
{
    Image<unsigned short>* texture =
        op.CreateTexture(PixelOrganization(ColorSpace::Gray, 1, true, false, true), rect);
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
        {
            unsigned short* t = texture->PixelAddress(x, y);
            t[1] = static_cast<unsigned short>(random.NextInt(32769));
            t[0] = static_cast<unsigned short>(random.NextInt(32769));
        }
}

/// A stroke drawn by the stroke renderer reads the colour, the paper strength and the texture when
/// it begins; whatever changed since the last stroke of the operation shows in the next exactly as
/// in a stroke of an operation that never drew before.
TEST(WatercolorDeposit, EveryStrokeBeginsWithWhatWasSetBeforeIt)
{
    enum class Change
    {
        Colour,
        PaperStrength,
        Texture,
        TexelsInPlace,
        // A grey colour on the colour target takes the deposit of any layout, straight back to
        // the colour's.
        GreyColour
    };
    // The grey colour stands between two changes on the colour layout, so the operation has to
    // switch its way of depositing there and back while the texture and the target stay the same.
    std::vector<Change> const changes = {Change::Colour,        Change::PaperStrength, Change::Texture,
                                         Change::TexelsInPlace, Change::GreyColour,    Change::Colour,
                                         Change::PaperStrength};
    IntRect const area(0, 0, 40, 24);
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
    {
        SCOPED_TRACE(SimdLevelName(static_cast<SimdLevel>(level)));
        ScopedSimdCeiling const ceiling(static_cast<SimdLevel>(level));
        RandomGenerator random(53);
        DepositImages reused = RandomDepositImages(random, area, area);
        auto fresh = testimg::MakeImage<unsigned char>(reused.target->organization, area);
        fresh->CopyFrom(*reused.target, area);
        WatercolorOperation<unsigned char> op(*reused.target, *reused.paper);
        FillRandomTexture(random, op, IntRect(0, 0, 12, 6));
        op.paperStrength = 0.3;
        PixelOrganization const rgba(ColorSpace::RGB, 3, true, true, true);
        Pixel<unsigned char> color(rgba);
        color[0] = 40, color[1] = 150, color[2] = 210, color[3] = 240;
        op.SetColor(color);
        StrokeRasterizer rasterizer(area);
        // Stroke 0 is drawn with the first settings; stroke k follows change k - 1, which makes
        // eight strokes for seven changes. Both targets pile up all the strokes, so an early error
        // stays visible.
        for (size_t k = 0; k <= changes.size(); ++k)
        {
            SCOPED_TRACE(testing::Message() << "stroke " << k);
            if (k > 0)
                switch (changes[k - 1])
                {
                case Change::Colour:
                    // The pixel is made anew because the change before may have left it in the
                    // grey layout, which has just two samples.
                    color = Pixel<unsigned char>(rgba);
                    for (int c = 0; c < 4; ++c)
                        color[c] = static_cast<unsigned char>(random.NextInt(256));
                    op.SetColor(color);
                    break;
                case Change::PaperStrength:
                    // Goes from 0.3 to 0.9 and then to 0.2, so the strength really differs each
                    // time. Comparing with == works since the value was assigned from the same
                    // literal.
                    op.paperStrength = op.paperStrength == 0.9 ? 0.2 : 0.9;
                    break;
                case Change::GreyColour:
                    color = Pixel<unsigned char>(PixelOrganization(ColorSpace::Gray, 1, true, true, true));
                    color[0] = 120, color[1] = 250;
                    op.SetColor(color);
                    break;
                case Change::Texture:
                    FillRandomTexture(random, op, IntRect(0, 0, 7, 9));
                    break;
                case Change::TexelsInPlace:
                    // Rewrites the grey samples while the texture keeps its address and size, so
                    // anything that recognises a texture by those two alone would draw with old
                    // texels.
                    for (int y = 0; y < op.texture->height(); ++y)
                        for (int x = 0; x < op.texture->width(); ++x)
                            op.texture->PixelAddress(x, y)[0] =
                                static_cast<unsigned short>(random.NextInt(32769));
                    break;
                }
            StrokePath stroke;
            stroke.width = 6.0 + static_cast<double>(k);
            // Each stroke lies 3 rows lower and is 1 wider. The last starts at row 25, below the
            // image's last row 23, but with a width of 13 it still paints some of it.
            double const y = 4.0 + 3.0 * static_cast<double>(k);
            using P = Vector2<double>;
            stroke.points = {P(2.0, y), P(12.0, y + 5.0), P(24.0, y - 3.0), P(37.0, y + 2.0)};
            std::vector<unsigned char> const before = testimg::AllSamples(*reused.target);
            StrokeRenderer<unsigned char, unsigned char>::RasterizeStroke(rasterizer, stroke, op, true,
                                                                          CoordinateMapping<double>());
            // A new operation for each stroke has nothing left from earlier ones. It shares the
            // texture and takes over the texel, strength and colour, and so shows what the reused
            // operation has to produce.
            WatercolorOperation<unsigned char> first(*fresh, *reused.paper);
            first.texture = op.texture;
            first.texel = op.texel;
            first.paperStrength = op.paperStrength;
            first.SetColor(color);
            StrokeRenderer<unsigned char, unsigned char>::RasterizeStroke(rasterizer, stroke, first, true,
                                                                          CoordinateMapping<double>());
            // Without this check the equality below would also hold if neither operation had
            // painted.
            ASSERT_NE(testimg::AllSamples(*reused.target), before);
            ASSERT_EQ(testimg::AllSamples(*reused.target), testimg::AllSamples(*fresh));
        }
    }
}

/// The rows of one colour share what they read of the texture and the images; a texture made
/// anew (of another size, at whatever address), another target or another paper between two rows
/// of the same colour and strength must be read from the next row on.
TEST(WatercolorDeposit, RowsFollowATextureOrImageReplacedBetweenThem)
{
    enum class Replaced
    {
        Texture,
        Target,
        Paper
    };
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
        for (Replaced const replaced : {Replaced::Texture, Replaced::Target, Replaced::Paper})
        {
            SCOPED_TRACE(testing::Message() << SimdLevelName(static_cast<SimdLevel>(level)) << " case "
                                            << static_cast<int>(replaced));
            ScopedSimdCeiling const ceiling(static_cast<SimdLevel>(level));
            RandomGenerator random(29);
            // The second target and paper lie elsewhere and differ in size, so a row laid by the
            // first's terms would land on other bytes.
            DepositImages first = RandomDepositImages(random, IntRect(0, 0, 24, 8), IntRect(0, 0, 24, 8));
            DepositImages second = RandomDepositImages(random, IntRect(-5, 2, 30, 9), IntRect(-5, 1, 31, 10));
            auto expectedFirst =
                testimg::MakeImage<unsigned char>(first.target->organization, first.target->bounds());
            expectedFirst->CopyFrom(*first.target, first.target->bounds());
            auto expectedSecond =
                testimg::MakeImage<unsigned char>(second.target->organization, second.target->bounds());
            expectedSecond->CopyFrom(*second.target, second.target->bounds());

            WatercolorOperation<unsigned char> op(*first.target, *first.paper);
            FillRandomTexture(random, op, IntRect(0, 0, 9, 7));
            op.paperStrength = 0.6;
            Pixel<unsigned char> color(PixelOrganization(ColorSpace::RGB, 3, true, true, true));
            color[0] = 200;
            color[1] = 90;
            color[2] = 40;
            color[3] = 230;
            op.SetColor(color);
            Image<unsigned char>* expected = expectedFirst.get();
            for (int row = 0; row < 40; ++row)
            {
                // The replacement falls in the middle of the rows, with colour and strength left
                // alone, so the operation gets no call to SetColor that could make it read its
                // images again.
                if (row == 20)
                {
                    if (replaced == Replaced::Texture)
                        FillRandomTexture(random, op, IntRect(0, 0, 5, 12));
                    else if (replaced == Replaced::Target)
                    {
                        // The expectation moves along with the target, so the reference now writes
                        // to the second copy. The first image is still compared after every row,
                        // which shows up any write that goes on into the old target.
                        op.target = second.target.get();
                        expected = expectedSecond.get();
                    }
                    else
                        op.paper = second.paper.get();
                }
                Vector2<fixdec> const uv(fixdec::FromRaw(random.NextInt(0, 8 * 65536)),
                                         fixdec::FromRaw(random.NextInt(0, 6 * 65536)));
                Vector2<fixdec> const step(fixdec::FromRaw(random.NextInt(-30000, 30000)),
                                           fixdec::FromRaw(random.NextInt(-30000, 30000)));
                int const x0 = random.NextInt(-3, 12);
                int const x1 = x0 + random.NextInt(1, 20);
                // Row 8 lies below the first target, and rows 0 and 1 above the second, so some
                // rows must leave the images untouched.
                int const y = random.NextInt(0, 9);
                op.ApplySpan(uv, step, x0, x1, y);
                uint32_t u = static_cast<uint32_t>(uv.x.v), v = static_cast<uint32_t>(uv.y.v);
                for (int x = x0; x < x1;
                     ++x, u += static_cast<uint32_t>(step.x.v), v += static_cast<uint32_t>(step.y.v))
                    ReferenceDeposit(*expected, *op.paper, *op.texture, op.color, op.paperStrength,
                                     Vector2<fixdec>(fixdec::FromRaw(static_cast<int32_t>(u)),
                                                     fixdec::FromRaw(static_cast<int32_t>(v))),
                                     Vector2<int>(x, y));
                ASSERT_EQ(testimg::AllSamples(*first.target), testimg::AllSamples(*expectedFirst))
                    << "row " << row;
                ASSERT_EQ(testimg::AllSamples(*second.target), testimg::AllSamples(*expectedSecond))
                    << "row " << row;
            }
        }
}

/// A stroke begun before the operation has a texture lays nothing, and what it found does not
/// outlast it: the next row, laid after a texture is made, deposits as the pixel-by-pixel form.
TEST(WatercolorDeposit, AStrokeWithoutTextureLaysNothingAndLeavesTheNextRowsToAsk)
{
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
    {
        SCOPED_TRACE(SimdLevelName(static_cast<SimdLevel>(level)));
        ScopedSimdCeiling const ceiling(static_cast<SimdLevel>(level));
        RandomGenerator random(31);
        DepositImages made = RandomDepositImages(random, IntRect(0, 0, 24, 8), IntRect(0, 0, 24, 8));
        std::vector<unsigned char> const before = testimg::AllSamples(*made.target);
        auto expected = testimg::MakeImage<unsigned char>(made.target->organization, made.target->bounds());
        expected->CopyFrom(*made.target, made.target->bounds());
        WatercolorOperation<unsigned char> op(*made.target, *made.paper);
        op.paperStrength = 0.4;
        Pixel<unsigned char> color(PixelOrganization(ColorSpace::RGB, 3, true, true, true));
        color[0] = 30;
        color[1] = 160;
        color[2] = 220;
        color[3] = 250;
        op.SetColor(color);
        // The row starts at texel (2, 3) and moves by about 0.137 and -0.061 texels a pixel. After
        // 18 steps it is near (4.47, 1.90), so all its samples lie inside the 9 x 7 texture made
        // later.
        Vector2<fixdec> const uv(fixdec::FromRaw(2 * 65536), fixdec::FromRaw(3 * 65536));
        Vector2<fixdec> const step(fixdec::FromRaw(9000), fixdec::FromRaw(-4000));
        {
            // The braces end the stroke before the texture is made. The row after them is
            // therefore laid outside any stroke and has to look up the texture for itself.
            IRasterizerOperation::Stroke const stroke(op);
            op.ApplySpan(uv, step, 1, 20, 4);
        }
        ASSERT_EQ(testimg::AllSamples(*made.target), before);
        FillRandomTexture(random, op, IntRect(0, 0, 9, 7));
        op.ApplySpan(uv, step, 1, 20, 4);
        uint32_t u = static_cast<uint32_t>(uv.x.v), v = static_cast<uint32_t>(uv.y.v);
        for (int x = 1; x < 20;
             ++x, u += static_cast<uint32_t>(step.x.v), v += static_cast<uint32_t>(step.y.v))
            ReferenceDeposit(*expected, *op.paper, *op.texture, op.color, op.paperStrength,
                             Vector2<fixdec>(fixdec::FromRaw(static_cast<int32_t>(u)),
                                             fixdec::FromRaw(static_cast<int32_t>(v))),
                             Vector2<int>(x, 4));
        EXPECT_NE(testimg::AllSamples(*made.target), before);
        EXPECT_EQ(testimg::AllSamples(*made.target), testimg::AllSamples(*expected));
    }
}

TEST(WatercolorDeposit, OperationIIsTheSameForASeed)
{
    auto target = testimg::MakeImage<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, true, false, true),
                                                    IntRect(0, 0, 8, 8));
    auto paper = testimg::MakeMask<unsigned char>(IntRect(0, 0, 8, 8));
    auto brush = testimg::MakeImage<unsigned char>(PixelOrganization(ColorSpace::Gray, 1, true, true, true),
                                                   IntRect(0, 0, 6, 6), 200);
    BrushTexture::Group const group{std::shared_ptr<Image<unsigned char>>(std::move(brush))};
    Renderer::Operations a, b, c;
    // a and b are made with equal arguments, c with another seed alone; whatever differs between a
    // and c must come from the seed.
    Renderer::CreateWatercolorOperations(*target, *paper, a, 20, 5, 6.0f, 0.65, 0.5, group);
    Renderer::CreateWatercolorOperations(*target, *paper, b, 20, 5, 6.0f, 0.65, 0.5, group);
    Renderer::CreateWatercolorOperations(*target, *paper, c, 20, 6, 6.0f, 0.65, 0.5, group);
    ASSERT_EQ(a.size(), 20u);
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ(a[i]->paperStrength, b[i]->paperStrength);
        // For a strength of 0.5 the operations hold values between a quarter of it and the whole.
        EXPECT_GE(a[i]->paperStrength, 0.125);
        EXPECT_LE(a[i]->paperStrength, 0.5);
        EXPECT_EQ(a[i]->texture->PixelAddress(3, 3)[1], b[i]->texture->PixelAddress(3, 3)[1]);
        // Every tile asks for the same set: it is converted once and shared, never copied.
        EXPECT_EQ(a[i]->texture, b[i]->texture);
    }
    EXPECT_NE(a[0]->texture, c[0]->texture);
    EXPECT_NE(a[0]->paperStrength, c[0]->paperStrength);
    EXPECT_NE(a[0]->paperStrength, a[1]->paperStrength);
}

TEST(WatercolorRasterize, AStrokeJustOutsideTheLayerStillPaintsWhatItsWidthReaches)
{
    PixelOrganization const rgba(ColorSpace::RGB, 3, true, false, true);
    auto brush = testimg::MakeImage<unsigned char>(PixelOrganization(ColorSpace::Gray, 1, true, true, true),
                                                   IntRect(0, 0, 8, 8), 255);
    BrushTexture::Group const group{std::shared_ptr<Image<unsigned char>>(std::move(brush))};
    // Paints one level stroke of width 8 at height y on an empty 16 x 8 layer and counts the
    // painted pixels of the top row. At y = -3 the half width of 4 reaches down to 1, into row 0;
    // at -30 it ends at -26 and nothing may show.
    auto paint = [&](double y)
    {
        auto target = testimg::MakeImage<unsigned char>(rgba, IntRect(0, 0, 16, 8));
        auto paper = testimg::MakeMask<unsigned char>(IntRect(0, 0, 16, 8));
        Renderer::Operations ops;
        Renderer::CreateWatercolorOperations(*target, *paper, ops, 20, 1, 8.0f, 0.9, 0.0, group);
        StrokePath stroke;
        stroke.width = 8.0;
        stroke.points = {Vector2<double>(2, y), Vector2<double>(6, y), Vector2<double>(10, y),
                         Vector2<double>(14, y)};
        stroke.color = Pixel<unsigned char>(rgba);
        stroke.color[0] = stroke.color[1] = stroke.color[2] = 100;
        stroke.color[3] = 255;
        AbortTester const& never = NeverAborted();
        // The rectangle handed over is far larger than the target, so both test strokes lie inside
        // it and the target's own bounds decide what can be painted.
        Renderer::RasterizeWatercolorStrokes({stroke}, *target, IntRect(-100, -100, 100, 100), ops,
                                             CoordinateMapping<double>{}, never, NoProgress());
        int painted = 0;
        for (int x = 0; x < 16; ++x)
            painted += target->PixelAddress(x, 0)[3] != 0;
        return painted;
    };
    EXPECT_GT(paint(-3.0), 0);
    EXPECT_EQ(paint(-30.0), 0);
}

TEST(WatercolorRasterize, PaintingByTilesEqualsPaintingAtOnceWhereOutlinesBulge)
{
    // Strokes with short end tangents, whose outlines bulge far past their points and width: the
    // tiles they reach through the bulge alone must draw them too.
    PixelOrganization const rgba(ColorSpace::RGB, 3, true, false, true);
    auto brush = testimg::MakeImage<unsigned char>(PixelOrganization(ColorSpace::Gray, 1, true, true, true),
                                                   IntRect(0, 0, 8, 8), 255);
    BrushTexture::Group const group{std::shared_ptr<Image<unsigned char>>(std::move(brush))};
    using V = Vector2<double>;
    std::vector<StrokePath> strokes;
    // Each list is two cubic pieces joined at the fourth point. The handle at each end is about 1
    // long while its neighbour along the curve lies up to 119 away, which is what makes the
    // outline swell.
    for (std::vector<V> const& points :
         {std::vector<V>{V(20, 70), V(20.01, 71), V(139.99, 71), V(140, 70), V(140.01, 69), V(159.99, 69),
                         V(160, 70)},
          std::vector<V>{V(140, 10), V(141, 10.01), V(141, 109.99), V(140, 110), V(139, 110.01),
                         V(139, 129.99), V(140, 130)}})
    {
        StrokePath stroke;
        stroke.width = 8.0;
        stroke.points = points;
        stroke.color = Pixel<unsigned char>(rgba);
        stroke.color[0] = 100, stroke.color[1] = 150, stroke.color[2] = 30, stroke.color[3] = 255;
        strokes.push_back(stroke);
    }
    IntRect const picture(0, 0, 190, 140);
    // Every call gets a new empty target and operations made from the same seed, so two results
    // differ by the rectangle given and nothing else. Null stands for painting the whole picture.
    auto paint = [&](IntRect const* painted)
    {
        auto target = testimg::MakeImage<unsigned char>(rgba, picture);
        auto paper = testimg::MakeMask<unsigned char>(picture);
        Renderer::Operations ops;
        Renderer::CreateWatercolorOperations(*target, *paper, ops, 20, 1, 8.0f, 0.9, 0.0, group);
        Renderer::RasterizeWatercolorStrokes(strokes, *target, picture, ops, CoordinateMapping<double>{},
                                             NeverAborted(), NoProgress(), painted);
        return target;
    };
    auto const whole = paint(nullptr);
    // The bulges paint where the points grown by the width do not reach.
    EXPECT_NE(whole->PixelAddress(70, 96)[3], 0);
    // The first stroke's points grown by 8 cover rows 61 to 79 and the second's columns 131 to
    // 149. Pixel (164, 60) is outside both, as is (70, 96) above, so paint there can come from a
    // bulge alone.
    EXPECT_NE(whole->PixelAddress(164, 60)[3], 0);
    for (int side : {13, 40})
        for (int y = 0; y < picture.y1; y += side)
            for (int x = 0; x < picture.x1; x += side)
            {
                // Neither 13 nor 40 divides the picture's 190 x 140, so the last tiles are cut
                // down to its edge: with side 13 the last column runs from 182 to 190.
                IntRect const tile = IntRect(x, y, x + side, y + side).Intersection(picture);
                SCOPED_TRACE(testing::Message() << "tile " << tile.x0 << ", " << tile.y0 << " side " << side);
                auto const part = paint(&tile);
                // The comparison stays within the tile, since what a tile's pass leaves outside
                // its rectangle is not part of the promise.
                for (int ty = tile.y0; ty < tile.y1; ++ty)
                    for (int tx = tile.x0; tx < tile.x1; ++tx)
                        for (int c = 0; c < 4; ++c)
                            ASSERT_EQ(part->PixelAddress(tx, ty)[c], whole->PixelAddress(tx, ty)[c])
                                << tx << ", " << ty << " channel " << c;
            }
}

TEST(WatercolorLayers, PlacementAndLookOfTheWholeImageAndOfAreas)
{
    testapp::EnsureApplication();
    ParameterMap map = harness::DefaultParameters(FiWA);
    BrushScaleContext context;
    context.analysisBrushSize = 8.0f;
    context.smallestBrushSize = 5.0f;
    // Sets a single override for an area. The map is taken by reference, so the parameters set
    // further down also apply to later calls.
    auto area = [&](int id, int value)
    {
        ParameterMap o;
        o.insert(id, value);
        return WatercolorAreaPlacement(map, o, context);
    };
    EXPECT_FLOAT_EQ(area(BEsi, -100).flowSize, 5.0f);
    // The size runs evenly from the smallest brush, 5, at -100 to twice the image's brush, 16, at
    // +100. The middle is therefore 10.5 and not the image's own 8.
    EXPECT_FLOAT_EQ(area(BEsi, 0).flowSize, 8.0f + 2.5f);
    EXPECT_FLOAT_EQ(area(BEsi, 100).flowSize, 16.0f);
    EXPECT_FLOAT_EQ(area(BEbl, -100).flowLength, 0.75f);
    EXPECT_DOUBLE_EQ(area(BEbl, -100).edgeLength, 2.25);
    SetParameter(map, PTco, 100);
    // The spacing is expected to the last bit, so the figure is formed in float and widened just
    // as the flow stroke tests do; 0.2 written as a double would not match.
    EXPECT_DOUBLE_EQ(WatercolorImagePlacement(map, context).spacing, static_cast<double>(0.3f - 0.10000001f));
    EXPECT_FLOAT_EQ(WatercolorImagePlacement(map, context).coverage, 1.0f);
    SetParameter(map, PTco, 50);
    // A coverage override beyond -100 counts as -100.
    EXPECT_FLOAT_EQ(area(BEco, -300).coverage, 0.0f);

    SetParameter(map, PTet, 100);
    EXPECT_FLOAT_EQ(WatercolorImageLook(map, 10.0f).photorealism, 0.25f);
    SetParameter(map, PTbp, 7);
    EXPECT_EQ(WatercolorImageLook(map, 10.0f).brushSet, 7);
    struct Row
    {
        int beco;
        double opacity;
    };
    // The opacities fit 0.4 + 0.5 * coverage. From PTco 50, an override of +50 goes halfway to
    // full and gives 0.75 and 0.775; -50 halves it to 0.25 and 0.525; -100 and anything below
    // leave 0 and 0.4.
    for (Row const& row : {Row{50, 0.775}, Row{-50, 0.525}, Row{-100, 0.4}, Row{-300, 0.4}})
    {
        ParameterMap o;
        o.insert(BEco, row.beco);
        WatercolorLook const look = WatercolorAreaLook(map, o, 10.0f, 5.0f);
        EXPECT_NEAR(look.opacity, row.opacity, 1e-6) << row.beco;
        EXPECT_EQ(look.brushSet, 0) << "an area without 'BEbs' uses set 0";
    }
    ParameterMap o;
    o.insert(BEsi, -100);
    EXPECT_FLOAT_EQ(WatercolorAreaLook(map, o, 10.0f, 5.0f).size, 5.0f);
    // Replaces the -100 put in before. The 300 counts as 100, which gives twice the image's size
    // of 10; carried on in a straight line it would have given 35.
    o.insert(BEsi, 300);
    EXPECT_FLOAT_EQ(WatercolorAreaLook(map, o, 10.0f, 5.0f).size, 20.0f);
}

TEST(WatercolorLayers, DefaultLightAndPhotorealismFigures)
{
    testapp::EnsureApplication();
    ParameterMap map = harness::DefaultParameters(FiWA);
    LightingModel model;
    model.Initialize(LightingParametersFromMap(map));
    EXPECT_NEAR(model.specularExponent, 44.2, 0.05);

    // A flat surface: the shadow of the relief shading, then the uniform highlight laid over all.
    PixelOrganization const rgba(ColorSpace::RGB, 3, true, true, true);
    Pixel<float> lit(rgba);
    lit[0] = lit[1] = lit[2] = 0.5f;
    lit[3] = 1.0f;
    Pixel<float> highlight = HighlightPixelFromMap(map, rgba);
    Pixel<float> shadow = ShadowPixel(rgba);
    // No slope in either direction, so the figures below come from the light and the defaults
    // alone and not from any relief.
    float const flat[2] = {0.0f, 0.0f};
    ApplyLighting(lit, highlight, shadow, flat, 0.0f, model, 1.0f, 1.0f);
    // The shadow and highlight pixels are changed by the calls they are passed to, so their alphas
    // are read afterwards. The highlight is looked at once the specular step has run.
    EXPECT_NEAR(shadow[shadow.AlphaIndex()], 0.094, 5e-4);
    ApplySpecularHighlight(lit, highlight, flat, 0.0f, model);
    EXPECT_NEAR(highlight[highlight.AlphaIndex()], 0.0052, 5e-5);

    // The share of the photograph mixed back: about 0.571 at 'PTet' 100 and 0.21 at the default 25.
    struct Row
    {
        int photorealism;
        double share;
    };
    // The look's weight reaches 0.25 at PTet 100, and the shares fit w / (w + (1 - w) / 4): 0.25 /
    // 0.4375 = 0.5714. For 25 the weight is 0.0625 and the share 0.0625 / 0.2969 = 0.2105, so a
    // small setting shows more of the photograph than its weight suggests.
    for (Row const& row : {Row{100, 0.5714}, Row{25, 0.2105}, Row{0, 0.0}})
    {
        SetParameter(map, PTet, row.photorealism);
        float const w = WatercolorImageLook(map, 10.0f).photorealism;
        EXPECT_NEAR(BiasedWeight(w, kWatercolorPhotoBias), row.share, 5e-4) << row.photorealism;
    }
}

} // namespace
