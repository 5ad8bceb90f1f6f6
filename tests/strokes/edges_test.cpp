#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/geometry/RandomGenerator.h"
#include "strokes/edges/CurvedEdgeStrokes.h"
#include "strokes/edges/PaintEdgeStrokes.h"
#include "strokes/edges/StrokeFitting.h"
#include "tests/imaging/AllCoresTesting.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <QThreadPool>
#include <algorithm>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace
{

using V2 = Vector2<double>;
using Points = std::vector<V2>;
using testabort::AbortAtCall;
using testprogress::RecordingSink;

AbortTester const& kNoAbort = NeverAborted();

double Length(V2 const& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}
double Cross(V2 const& a, V2 const& b)
{
    return a.x * b.y - a.y * b.x;
}

/// Images for the tracers: an edge map with the given pixels set, a flat grey map and a grey
/// colour image over the same rectangle.
struct Maps
{
    std::unique_ptr<SingleChannelImage<unsigned char>> edges;
    std::unique_ptr<SingleChannelImage<unsigned short>> grey;
    std::unique_ptr<Image<unsigned char>> color;

    explicit Maps(IntRect const& bounds)
        : edges(testimg::MakeMask<unsigned char>(bounds, 0)),
          grey(testimg::MakeMask<unsigned short>(bounds, 16384, 16384)),
          color(testimg::MakeImage<unsigned char>(testimg::Rgb(true), bounds, 128))
    {
    }
    void Set(int x, int y) { *edges->PixelAddress(x, y) = 255; }
    void Line(int x0, int x1, int y)
    {
        for (int x = x0; x <= x1; ++x)
            Set(x, y);
    }
};

/// Hands every piece back as a stroke of its points instead of fitting it, so that the strokes
/// show the pieces in the order the trace cut them. Pieces are emitted on the pool, so the
/// lengths they came with are gathered under a lock, in no particular order.
class PieceRecorder : public CurvedEdgeStrokes<unsigned char>
{
public:
    PieceRecorder(Maps const& m, double threshold, double factor = 0.75)
        : CurvedEdgeStrokes<unsigned char>(*m.edges, *m.grey, *m.color)
    {
        turnThreshold = threshold;
        spacingFactor = factor;
    }
    void EmitStroke(std::vector<StrokePath>& strokes, Points const& piece, float length,
                    EmitScratch&) const override
    {
        {
            std::lock_guard<std::mutex> const lock(mutex);
            lengths.push_back(length);
        }
        StrokePath s;
        s.width = emittedWidth;
        s.points = piece;
        strokes.push_back(s);
    }
    void AssignColor(StrokePath&) override { ++colored; }

    mutable std::mutex mutex;
    mutable std::vector<float> lengths;
    double emittedWidth = 1.0;
    int colored = 0;
};

std::vector<Points> PiecesOf(std::vector<StrokePath> const& strokes)
{
    std::vector<Points> pieces;
    for (StrokePath const& s : strokes)
        pieces.push_back(s.points);
    return pieces;
}

Points Xs(std::initializer_list<int> xs, int y)
{
    Points p;
    for (int x : xs)
        p.push_back(V2(x, y));
    return p;
}

// ---- Walking and cutting ------------------------------------------------------------------

TEST(EdgeTraceTest, HorizontalChainKeepsPointsASpacingApart)
{
    struct Row
    {
        char const* name;
        int end;
        Points run;
    } const rows[] = {
        {"ending at 33: the pixel before the end closes the run", 33, Xs({10, 16, 22, 28, 32}, 20)},
        {"ending at 34: the end itself is a full spacing away", 34, Xs({10, 16, 22, 28, 34}, 20)},
        {"ending at 30: too close for either", 30, Xs({10, 16, 22, 28}, 20)},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Maps m(IntRect(0, 0, 60, 40));
        m.Line(10, row.end, 20);
        PieceRecorder tracer(m, 0.0);
        std::vector<StrokePath> strokes;
        tracer.TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 8.0f, 0.0f);
        EXPECT_DOUBLE_EQ(tracer.Spacing(), 6.0);
        ASSERT_EQ(PiecesOf(strokes).size(), 1u);
        EXPECT_EQ(PiecesOf(strokes)[0], row.run);
        EXPECT_EQ(tracer.lengths[0], 8.0f);
    }
}

TEST(EdgeTraceTest, SpacingHasAFloorOfThreeAndLengthAFloorOfTwo)
{
    Maps m(IntRect(0, 0, 40, 10));
    m.Line(2, 20, 5);
    PieceRecorder tracer(m, 0.0);
    std::vector<StrokePath> strokes;
    tracer.TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 1.0f, 0.0f);
    EXPECT_DOUBLE_EQ(tracer.Spacing(), 3.0);
    ASSERT_EQ(PiecesOf(strokes).size(), 1u);
    EXPECT_EQ(tracer.lengths[0], 2.0f);
    EXPECT_EQ(PiecesOf(strokes)[0], Xs({2, 5, 8, 11, 14, 17, 20}, 5));
}

// An upturned V with its apex on top: the scan meets the apex first, walks the left arm (the
// lower-left neighbour comes first), resumes at the apex and appends the right arm.
TEST(EdgeTraceTest, UpturnedVIsOneRunCutAtTheApexOnlyWhenAcute)
{
    struct Row
    {
        char const* name;
        bool acute;
    } const rows[] = {{"right angle (cosine exactly 0) stays one piece", false},
                      {"acute angle is cut, both pieces share the apex", true}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Maps m(IntRect(0, 0, 60, 40));
        V2 const apex(30, 10);
        m.Set(30, 10);
        for (int k = 1; k <= 12; ++k)
        {
            int const dx = row.acute ? (k + 1) / 2 : k;
            m.Set(30 - dx, 10 + k);
            m.Set(30 + dx, 10 + k);
        }
        PieceRecorder tracer(m, 0.0);
        std::vector<StrokePath> strokes;
        tracer.TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 8.0f, 0.0f);
        if (!row.acute)
        {
            ASSERT_EQ(PiecesOf(strokes).size(), 1u);
            EXPECT_EQ(PiecesOf(strokes)[0], (Points{V2(20, 20), V2(25, 15), apex, V2(35, 15), V2(40, 20)}));
        }
        else
        {
            std::vector<Points> const pieces = PiecesOf(strokes);
            ASSERT_EQ(pieces.size(), 2u);
            Points const& left = pieces[0];
            Points const& right = pieces[1];
            EXPECT_EQ(left.back(), apex);
            EXPECT_EQ(right.front(), apex);
            EXPECT_LT(left.front().x, 30.0); // from the end of the left arm
            EXPECT_GT(right.back().x, 30.0); // to the end of the right arm
            EXPECT_GE(left.size(), 2u);
            EXPECT_GE(right.size(), 2u);
        }
        EXPECT_EQ(tracer.colored, int(PiecesOf(strokes).size()));
    }
}

TEST(EdgeTraceTest, ThresholdsDecideWhichTurnsCut)
{
    // The acute V: the arms leave the apex along (-3, 6) and (3, 6), a cosine of 0.6.
    struct Row
    {
        char const* name;
        double threshold;
        size_t pieces;
    } const rows[] = {{"threshold 0 cuts an acute turn", 0.0, 2},
                      {"threshold 0.5 cuts it (cosine 0.6)", 0.5, 2},
                      {"threshold 1 never cuts", 1.0, 1}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Maps v(IntRect(0, 0, 60, 40));
        v.Set(30, 10);
        for (int k = 1; k <= 12; ++k)
        {
            v.Set(30 - (k + 1) / 2, 10 + k);
            v.Set(30 + (k + 1) / 2, 10 + k);
        }
        PieceRecorder tracer(v, row.threshold);
        std::vector<StrokePath> strokes;
        tracer.TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 8.0f, 0.0f);
        EXPECT_EQ(PiecesOf(strokes).size(), row.pieces);
    }
}

TEST(EdgeTraceTest, ShortRunsAndTheOuterRingGiveNoStroke)
{
    struct Row
    {
        char const* name;
        int minimum;
        std::vector<std::pair<int, int>> pixels;
        size_t pieces;
    } const rows[] = {
        {"three pixels make a run of one point", 2, {{10, 10}, {11, 10}, {12, 10}}, 0},
        {"the same run with a minimum of one", 1, {{10, 10}, {11, 10}, {12, 10}}, 1},
        {"a chain on the outermost row is never a start", 1, {{3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}, 0},
        {"a chain on the outermost column likewise", 1, {{0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}}, 0},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Maps m(IntRect(0, 0, 30, 20));
        for (auto const& p : row.pixels)
            m.Set(p.first, p.second);
        PieceRecorder tracer(m, 0.0);
        std::vector<StrokePath> strokes;
        tracer.TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), row.minimum, 8.0f, 0.0f);
        EXPECT_EQ(strokes.size(), row.pieces);
    }
}

// The backward search looks at the whole map, outer ring included: a neighbour of the start on
// the outermost row that touches an unvisited edge pixel turns the run round.
TEST(EdgeTraceTest, BackwardSearchMayResumeFromTheOuterRing)
{
    for (bool outer : {false, true})
    {
        SCOPED_TRACE(outer ? "with an edge pixel on the outer row" : "without");
        Maps m(IntRect(0, 0, 30, 10));
        m.Line(3, 15, 1);
        if (outer)
            m.Set(1, 0);
        PieceRecorder tracer(m, 0.0);
        std::vector<StrokePath> strokes;
        tracer.TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 8.0f, 0.0f);
        ASSERT_EQ(PiecesOf(strokes).size(), 1u);
        Points const forward = Xs({3, 9, 15}, 1);
        Points const reversed = Xs({15, 9, 3}, 1);
        EXPECT_EQ(PiecesOf(strokes)[0], outer ? reversed : forward);
    }
}

TEST(EdgeTraceTest, WidthsAreRaisedToTheMinimumAndColoursAssignedLast)
{
    Maps m(IntRect(0, 0, 60, 40));
    m.Line(5, 40, 10);
    m.Line(5, 40, 30);
    PieceRecorder tracer(m, 0.0);
    tracer.emittedWidth = 1.5;
    std::vector<StrokePath> strokes(3); // replaced, not appended to
    tracer.TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 8.0f, 4.0f);
    ASSERT_EQ(strokes.size(), 2u);
    for (StrokePath const& s : strokes)
        EXPECT_EQ(s.width, 4.0);
    EXPECT_EQ(tracer.colored, 2);
    tracer.emittedWidth = 7.25;
    tracer.TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 8.0f, 4.0f);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].width, 7.25);
}

TEST(EdgeTraceTest, ProgressPerRowAbortAtRowStartAndEmptyScanArea)
{
    Maps m(IntRect(0, 0, 40, 12));
    m.Line(5, 30, 3);
    m.Line(5, 30, 8);
    PieceRecorder tracer(m, 0.0);
    std::vector<StrokePath> strokes;
    RecordingSink sink;
    tracer.TraceEdgeStrokes(strokes, kNoAbort, sink, 2, 8.0f, 0.0f);
    ASSERT_EQ(sink.values.size(), 10u);
    for (size_t i = 0; i < sink.values.size(); ++i)
        EXPECT_DOUBLE_EQ(sink.values[i], double(i + 1) / 10.0);

    // Abort at the start of row 5 (the fifth poll): the first chain's stroke is kept, widths
    // and colours are not finished.
    PieceRecorder aborted(m, 0.0);
    aborted.emittedWidth = 1.0;
    AbortAtCall abort(5);
    strokes.clear();
    EXPECT_THROW(aborted.TraceEdgeStrokes(strokes, abort, NoProgress(), 2, 8.0f, 4.0f), RenderAbortException);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].width, 1.0);
    EXPECT_EQ(aborted.colored, 0);

    Maps thin(IntRect(0, 0, 40, 2));
    thin.Line(0, 39, 0);
    PieceRecorder none(thin, 0.0);
    std::vector<StrokePath> kept(2);
    none.TraceEdgeStrokes(kept, kNoAbort, sink, 2, 8.0f, 0.0f);
    EXPECT_EQ(kept.size(), 2u);
}

TEST(EdgeTraceTest, EveryEdgePixelIsVisitedOnceOnALargeMap)
{
    // A dense grid of chains: each pixel belongs to at most one run, so the kept points of all
    // runs are distinct edge pixels and there are no more of them than edge pixels.
    IntRect const bounds(0, 0, 300, 200);
    Maps m(bounds);
    int edgePixels = 0;
    for (int y = 2; y < 198; y += 4)
        for (int x = 2; x < 298; ++x)
        {
            m.Set(x, y);
            ++edgePixels;
        }
    for (int x = 10; x < 298; x += 37)
        for (int y = 2; y < 198; ++y)
            if (!*m.edges->PixelAddress(x, y))
            {
                m.Set(x, y);
                ++edgePixels;
            }
    PieceRecorder tracer(m, 1.0, 0.1); // spacing 3, never cut
    std::vector<StrokePath> strokes;
    tracer.TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 1, 2.0f, 0.0f);
    std::vector<char> seen(size_t(bounds.Width() * bounds.Height()), 0);
    size_t kept = 0;
    for (Points const& piece : PiecesOf(strokes))
        for (size_t i = 0; i < piece.size(); ++i)
        {
            int const x = int(piece[i].x), y = int(piece[i].y);
            ASSERT_TRUE(*m.edges->PixelAddress(x, y));
            char& mark = seen[size_t(y * bounds.Width() + x)];
            ASSERT_EQ(mark, 0) << "pixel (" << x << ", " << y << ") kept twice";
            mark = 1;
            ++kept;
        }
    EXPECT_GT(kept, size_t(edgePixels / 4));
    EXPECT_LE(kept, size_t(edgePixels));
}

// ---- Curve fitting ----------------------------------------------------------------------

TEST(StrokeFittingTest, ControlPointCountsAndInterpolation)
{
    auto grey = testimg::MakeMask<unsigned short>(IntRect(0, 0, 50, 50), 1000, 1000);
    for (size_t n = 1; n <= 6; ++n)
    {
        SCOPED_TRACE(n);
        Points run;
        for (size_t i = 0; i < n; ++i)
            run.push_back(V2(5.0 + 6.0 * i, 10.0 + (i % 2) * 4.0));
        Points c{V2(99, 99)};
        FitStrokeBezier(*grey, run, c, 8.0);
        size_t const expected = n == 1 ? 4 : 3 * (n - 1) + 1;
        ASSERT_EQ(c.size(), expected);
        if (n >= 2)
        {
            for (size_t i = 0; i < n; ++i)
                EXPECT_EQ(c[3 * i], run[i]); // passes through every point
        }
        for (size_t i = 1; i + 1 < n && n >= 3; ++i)
        {
            // C1 at every inner point: incoming and outgoing handles on one line through it.
            V2 const in = c[3 * i] - c[3 * i - 1];
            V2 const out = c[3 * i + 1] - c[3 * i];
            EXPECT_NEAR(Cross(in, out), 0.0, 1e-9);
            EXPECT_GT(in.x * out.x + in.y * out.y, 0.0);
            EXPECT_NEAR(Length(out), Length(run[i + 1] - run[i]) / 3.0, 1e-9);
        }
    }
    Points empty, out;
    EXPECT_THROW(FitStrokeBezier(*grey, empty, out, 8.0), std::invalid_argument);
}

TEST(StrokeFittingTest, OneAndTwoPointsFollowTheGreyMapOrLieStraight)
{
    // A vertical step: the gradient points along x, so edges run along y.
    auto step = testimg::MakeMask<unsigned short>(IntRect(0, 0, 40, 40), 0, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 40; ++x)
            *step->PixelAddress(x, y) = 30000;
    auto flat = testimg::MakeMask<unsigned short>(IntRect(0, 0, 40, 40), 500, 500);

    Points c;
    FitStrokeBezier(*flat, Points{V2(10, 10)}, c, 8.0);
    EXPECT_EQ(c,
              (Points{V2(6, 10), V2(6 + 8.0 / 3.0, 10), V2(6 + 8.0 * 0.6666666666666666, 10), V2(14, 10)}));

    FitStrokeBezier(*step, Points{V2(20, 10)}, c, 8.0);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_DOUBLE_EQ(c[0].x, 20.0);
    EXPECT_DOUBLE_EQ(std::fabs(c[3].y - c[0].y), 8.0);

    // Two points on a flat map: the straight curve with handles at a third and two thirds.
    V2 const p(5, 5), q(17, 14);
    FitStrokeBezier(*flat, Points{p, q}, c, 8.0);
    Points const thirds{p, V2(9, 8), V2(13, 11), q};
    ASSERT_EQ(c.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(c[i].x, thirds[i].x, 1e-12);
        EXPECT_NEAR(c[i].y, thirds[i].y, 1e-12);
    }
    // Too close to the border for the gradient: straight as well.
    FitStrokeBezier(*step, Points{V2(0, 5), V2(20, 9)}, c, 8.0);
    EXPECT_EQ(c[1], V2(0 + 20.0 / 3.0, 5 + 4.0 / 3.0));

    // Across the step the handles follow the edge (vertical), each turned towards the other end.
    V2 const a(20, 10), b(20, 25);
    FitStrokeBezier(*step, Points{a, b}, c, 8.0);
    EXPECT_EQ(c[0], a);
    EXPECT_EQ(c[3], b);
    EXPECT_DOUBLE_EQ(c[1].x, 20.0);
    EXPECT_DOUBLE_EQ(c[1].y, 15.0);
    EXPECT_DOUBLE_EQ(c[2].x, 20.0);
    EXPECT_DOUBLE_EQ(c[2].y, 20.0);

    EXPECT_EQ(CentralDifferenceGradient<double>(*step, Vector2<int>(20, 5)), V2(15000, 0));
    EXPECT_EQ(CentralDifferenceGradient<double>(*step, Vector2<int>(39, 5)),
              V2(-15000, 0)); // outside reads 0
}

TEST(StrokeFittingTest, ExtendStrokeEndsMovesOutwardAndClampsToTheBorder)
{
    IntRect const rect(0, 0, 100, 50);
    Points p{V2(0, 20), V2(10, 20), V2(20, 20), V2(30, 25)};
    ExtendStrokeEnds(p, rect, 4.0);
    EXPECT_EQ(p[0], V2(0, 20)); // moved to -4, clamped back onto the border column
    EXPECT_EQ(p[1], V2(10, 20));
    V2 const dir = V2(10, 5) * (1.0 / Length(V2(10, 5)));
    EXPECT_NEAR(p[3].x, 30 + 4 * dir.x, 1e-12);
    EXPECT_NEAR(p[3].y, 25 + 4 * dir.y, 1e-12);

    Points edge{V2(50, 49), V2(50, 40)};
    ExtendStrokeEnds(edge, rect, 3.0);
    EXPECT_EQ(edge[0], V2(50, 49)); // onto the last row, not past it
    EXPECT_EQ(edge[1], V2(50, 37));

    Points same{V2(5, 5), V2(5, 5)};
    ExtendStrokeEnds(same, rect, 2.0);
    EXPECT_EQ(same[0], V2(7, 5)); // no direction: (1, 0)
    Points one{V2(5, 5)};
    ExtendStrokeEnds(one, rect, 2.0);
    EXPECT_EQ(one[0], V2(5, 5));

    EXPECT_EQ(QuadBoundingRect(V2(1.5, 2.5), V2(-3.2, 7), V2(4, -1.1), V2(0, 0)), IntRect(-4, -2, 4, 7));
}

// ---- Single and pen edge strokes --------------------------------------------------------

TEST(SingleEdgeStrokesTest, WidthsFollowTheCurveLengthAndColoursAreOpaqueBlack)
{
    Maps m(IntRect(0, 0, 200, 40));
    m.Line(10, 130, 20); // 21 kept points: 61 control points, c = 1
    m.Line(10, 24, 30);  // 3 kept points: 7 control points
    SingleEdgeStrokes<unsigned char> single(*m.edges, *m.grey, *m.color, 0.75);
    std::vector<StrokePath> strokes;
    single.TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 8.0f, 0.0f);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].points.size(), 61u);
    EXPECT_EQ(strokes[0].width, 8.0); // (0.5 + 0.5) x 8
    EXPECT_EQ(strokes[1].points.size(), 7u);
    EXPECT_EQ(strokes[1].width, double(std::max(2.0f, (0.5f + 0.5f * (7.0f / 25.0f)) * 8.0f)));
    // Ends pushed outward by 0.2 x width.
    EXPECT_DOUBLE_EQ(strokes[0].points.front().x, 10 - 0.2 * 8.0);
    EXPECT_DOUBLE_EQ(strokes[0].points.back().x, 130 + 0.2 * 8.0);
    for (StrokePath const& s : strokes)
    {
        EXPECT_TRUE(s.color.organization.hasAlpha);
        EXPECT_EQ(s.color.organization.space, ColorSpace::RGB);
        EXPECT_EQ(s.color[0], 0);
        EXPECT_EQ(s.color[1], 0);
        EXPECT_EQ(s.color[2], 0);
        EXPECT_EQ(s.color[3], 255);
    }
}

TEST(SingleEdgeStrokesTest, OnePieceStrokeIsNoWiderThanItsChordButAtLeastHalf)
{
    Maps m(IntRect(0, 0, 60, 40));
    SingleEdgeStrokes<unsigned char> single(*m.edges, *m.grey, *m.color, 0.75);
    SingleEdgeStrokes<unsigned char>::EmitScratch scratch;
    struct Row
    {
        char const* name;
        Points piece;
        double width;
    } const rows[] = {
        {"chord 6 under half the width of 20.88: half of it",
         {V2(10, 10), V2(16, 10)},
         0.5 * double((0.5f + 0.5f * 4 / 25.0f) * 36.0f)},
        {"chord 30 above the width: the width",
         {V2(10, 10), V2(40, 10)},
         double((0.5f + 0.5f * 4 / 25.0f) * 36.0f)},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<StrokePath> strokes;
        single.EmitStroke(strokes, row.piece, 36.0f, scratch);
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_FLOAT_EQ(float(strokes[0].width), float(row.width));
    }
    std::vector<StrokePath> strokes;
    single.EmitStroke(strokes, Points{V2(10, 10), V2(25, 10)}, 20.0f, scratch);
    // width (0.5 + 0.5 x 0.16) x 20 = 11.6 < chord 15: kept
    EXPECT_FLOAT_EQ(float(strokes[0].width), 11.6f);
}

TEST(SingleEdgeStrokesTest, PenWidthVariesWithItsVariation)
{
    Maps m(IntRect(0, 0, 200, 40));
    m.Line(10, 24, 20); // 3 kept points, 7 control points
    struct Row
    {
        char const* name;
        double variation;
        float fraction;
    } const rows[] = {{"no variation: always the full length", 0.0, 1.0f},
                      {"full variation: the curve's share", 1.0, 7.0f / 25.0f},
                      {"half", 0.5, float(0.5 * (7.0f / 25.0f) + 0.5)}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        PenEdgeStrokes<unsigned char> pen(*m.edges, *m.grey, *m.color, 0.75, 1.0, row.variation);
        std::vector<StrokePath> strokes;
        pen.TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 10.0f, 0.0f);
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_FLOAT_EQ(float(strokes[0].width), std::max(2.0f, row.fraction * 10.0f));
    }
}

// ---- Painted edge strokes -----------------------------------------------------------------

/// A jitter for the tests: one draw of the object's generator written into the red sample, so
/// the colours show the order of the draws.
void MarkJitter(Pixel<unsigned char>& color, RandomGenerator& random, float)
{
    color[0] = static_cast<unsigned char>(random.NextInt(256));
}

void NoJitter(Pixel<unsigned char>&, RandomGenerator&, float) {}

/// Three draws, as the media's jitter of an RGB colour takes: the first and the last are kept.
void MarkThreeDraws(Pixel<unsigned char>& color, RandomGenerator& random, float)
{
    color[0] = static_cast<unsigned char>(random.NextInt(256));
    random.Next();
    color[1] = static_cast<unsigned char>(random.NextInt(256));
}

/// More draws than any jitter takes: no fixed count the strokes could be jumped by.
void TooManyDraws(Pixel<unsigned char>&, RandomGenerator& random, float)
{
    for (int i = 0; i < 100; ++i)
        random.Next();
}

struct PaintMaps : Maps
{
    std::unique_ptr<SingleChannelImage<float>> strength;
    explicit PaintMaps(IntRect const& bounds) : Maps(bounds), strength(testimg::MakeMask<float>(bounds, 0.5f))
    {
    }
    void Paint(IntRect const& r, std::initializer_list<unsigned char> rgba)
    {
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                testimg::Set<unsigned char>(*color, x, y, rgba);
    }
};

std::unique_ptr<PaintEdgeStrokes<unsigned char>> MakePaint(PaintMaps const& m, double tolerance, double limit,
                                                           StrokeColorJitter jitter = NoJitter, int seed = 1)
{
    return std::make_unique<PaintEdgeStrokes<unsigned char>>(
        *m.color, *m.grey, *m.edges, *m.strength, seed, tolerance, 0.5, 0.0, limit, 0.75, 0.75, 0.3f, jitter);
}

using Segment = PaintEdgeStrokes<unsigned char>::Segment;

TEST(PaintEdgeStrokesTest, OffsetSegmentShiftsAlongTheEndNormals)
{
    Segment const straight{V2(0, 0), V2(3, 0), V2(6, 0), V2(9, 0)};
    Segment q;
    PaintEdgeStrokes<unsigned char>::OffsetSegment(straight, q, 2.0, 1);
    EXPECT_EQ(q[0], V2(0, 2));
    EXPECT_EQ(q[3], V2(9, 2));
    EXPECT_EQ(q[1], V2(3, 2));
    PaintEdgeStrokes<unsigned char>::OffsetSegment(straight, q, 2.0, 2);
    EXPECT_EQ(q[0], V2(0, -2));
    EXPECT_EQ(q[2], V2(6, -2));

    // Curved: the ends move along their own normals, the handles keep their directions.
    Segment const bend{V2(0, 0), V2(0, 3), V2(3, 6), V2(6, 6)};
    PaintEdgeStrokes<unsigned char>::OffsetSegment(bend, q, 1.0, 1);
    EXPECT_EQ(q[0], V2(-1, 0));
    EXPECT_EQ(q[3], V2(6, 7));
    double const h = Length(q[3] - q[0]) / 3.0;
    EXPECT_NEAR(q[1].x, -1.0, 1e-12);
    EXPECT_NEAR(q[1].y, h, 1e-12);
    EXPECT_NEAR(q[2].x, 6.0 - h, 1e-12);
    EXPECT_NEAR(q[2].y, 7.0, 1e-12);

    // A tangent of no length gives the normal (1, 0) on either side.
    Segment const stub{V2(5, 5), V2(5, 5), V2(8, 5), V2(9, 5)};
    PaintEdgeStrokes<unsigned char>::OffsetSegment(stub, q, 1.0, 2);
    EXPECT_EQ(q[0], V2(6, 5));
}

TEST(PaintEdgeStrokesTest, SubSegmentKeepsTheCurveAndItsEndTangents)
{
    Segment const s{V2(0, 0), V2(0, 4), V2(4, 8), V2(8, 8)};
    Segment r;
    PaintEdgeStrokes<unsigned char>::SubSegment(s, r, 0.0, 1.0);
    EXPECT_EQ(r[0], s[0]);
    EXPECT_EQ(r[3], s[3]);
    double const h = Length(s[3] - s[0]) / 3.0;
    EXPECT_NEAR(r[1].x, 0.0, 1e-12); // the segment's own start direction (0, 1)
    EXPECT_NEAR(r[1].y, h, 1e-12);
    EXPECT_NEAR(r[2].x, 8.0 - h, 1e-12); // and end direction (1, 0)
    EXPECT_NEAR(r[2].y, 8.0, 1e-12);
    PaintEdgeStrokes<unsigned char>::SubSegment(s, r, 0.5, 0.6);
    EXPECT_NEAR(r[0].x, 0.125 * 0 + 0.375 * 0 + 0.375 * 4 + 0.125 * 8, 1e-12);
    EXPECT_NEAR(r[0].y, 0.375 * 4 + 0.375 * 8 + 0.125 * 8, 1e-12);
}

// Over one colour only the segment limit cuts: the first stroke of a pass takes floor(limit) + 1
// whole segments and is cut in the next; later strokes take floor(limit) after their partial one.
TEST(PaintEdgeStrokesTest, OneColourIsCutOnlyByTheSegmentLimit)
{
    PaintMaps m(IntRect(0, 0, 220, 60));
    m.Line(10, 160, 30); // kept every 6 pixels: 26 points, 25 straight segments of chord 6
    auto paint = MakePaint(m, 0.05, 10.0);
    std::vector<StrokePath> strokes;
    paint->TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 8.0f, 4.0f);
    // Per side: segments 0..10 whole, cut in 11; 10 more whole, cut in 22; the rest (23, 24).
    ASSERT_EQ(strokes.size(), 6u);
    size_t const counts[3] = {1 + 11 * 3 + 3, 4 + 10 * 3 + 3, 4 + 2 * 3};
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 3; ++k)
        {
            SCOPED_TRACE(side * 3 + k);
            StrokePath const& s = strokes[side * 3 + k];
            EXPECT_EQ(s.points.size(), counts[k]);
            EXPECT_DOUBLE_EQ(s.width, 6.0); // min(L = 8, chord 6)
            // Side 1 lies below the edge (right of the travel direction), side 2 above it.
            double const y = s.points[1].y;
            EXPECT_NEAR(y, side == 0 ? 30 + 0.5 * 8 * 0.75 : 30 - 0.5 * 8 * 0.75, 1e-9);
        }
    // The cut stroke ends at the middle of segment 11 (x = 76 + 3 = 79), before extension by 0.5 W.
    EXPECT_NEAR(strokes[0].points.back().x, 79 + 0.5 * 6.0, 1e-9);
    // The next one starts at t = 0.6 of that segment (x = 76 + 3.6).
    EXPECT_NEAR(strokes[1].points.front().x, 79.6 - 0.5 * 6.0, 1e-9);
}

TEST(PaintEdgeStrokesTest, AColourChangeCutsTheStrokeUnlessTheToleranceIsOne)
{
    struct Row
    {
        char const* name;
        std::initializer_list<unsigned char> left, right;
        double tolerance;
        size_t perSide;
    } const rows[] = {
        {"red to blue is a change", {200, 0, 0, 255}, {0, 0, 200, 255}, 0.05, 2},
        {"tolerance 1: only the limit cuts", {200, 0, 0, 255}, {0, 0, 200, 255}, 1.0, 1},
        // Tolerance 12: a step of 12 in every sample is 12 exactly, but the rounded root and
        // division make it 12.000000000000002, a change; one sample less is 11.68, none.
        {"a distance of 12 in rounded arithmetic", {100, 100, 100, 255}, {112, 112, 112, 255}, 0.05, 2},
        {"just below 12", {100, 100, 100, 255}, {112, 112, 111, 255}, 0.05, 1},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        PaintMaps m(IntRect(0, 0, 220, 60));
        m.Paint(IntRect(0, 0, 100, 60), row.left);
        m.Paint(IntRect(100, 0, 220, 60), row.right);
        m.Line(10, 190, 30);
        auto paint = MakePaint(m, row.tolerance, 100.0);
        std::vector<StrokePath> strokes;
        paint->TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 8.0f, 4.0f);
        ASSERT_EQ(strokes.size(), 2 * row.perSide);
        if (row.perSide == 2)
        {
            // Cut where the samples change, the colour taken near each stroke's start.
            EXPECT_GT(strokes[0].points.back().x, 90.0);
            EXPECT_LT(strokes[0].points.back().x, 110.0);
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_EQ(strokes[0].color[c], row.left.begin()[c]);
                EXPECT_EQ(strokes[1].color[c], row.right.begin()[c]);
            }
        }
    }
}

TEST(PaintEdgeStrokesTest, ShortPiecesBecomeTwoStraightStrokesOrNone)
{
    PaintMaps m(IntRect(0, 0, 60, 60));
    auto paint = MakePaint(m, 0.05, 10.0);
    double const L = 8.0, w0 = 0.5 * L * 0.75;
    std::vector<StrokePath> strokes;
    PaintEdgeStrokes<unsigned char>::EmitScratch scratch;
    paint->EmitStroke(strokes, Points{V2(20, 20), V2(25, 20)}, float(L), scratch); // chord 5 < 0.75 L
    ASSERT_EQ(strokes.size(), 2u);
    for (int side = 0; side < 2; ++side)
    {
        SCOPED_TRACE(side);
        StrokePath const& s = strokes[side];
        ASSERT_EQ(s.points.size(), 4u);
        EXPECT_DOUBLE_EQ(s.points[1].y, side == 0 ? 20 + 0.5 * w0 : 20 - 0.5 * w0);
        EXPECT_DOUBLE_EQ(s.width, 5.0);                       // min(L, chord) and not below half of L
        EXPECT_DOUBLE_EQ(s.points.front().x, 20 - 0.2 * 5.0); // extended by 0.2 W
    }
    strokes.clear();
    paint->EmitStroke(strokes, Points{V2(20, 20), V2(21.5, 20)}, float(L),
                      scratch); // chord 1.5 after the shift
    EXPECT_TRUE(strokes.empty());
}

TEST(PaintEdgeStrokesTest, StrengthAboveOneBlocksTheLastStrokeOfAPass)
{
    PaintMaps m(IntRect(0, 0, 220, 60));
    m.Line(10, 160, 30);
    for (int x = 0; x < 220; ++x)
        *m.strength->PixelAddress(x, 33) = 1.5f; // under side 1 only
    auto paint = MakePaint(m, 0.05, 10.0);
    std::vector<StrokePath> strokes;
    paint->TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 8.0f, 4.0f);
    ASSERT_EQ(strokes.size(), 5u); // side 1 loses its final stroke, cut strokes stay
    EXPECT_GT(strokes[0].points[1].y, 30.0);
    EXPECT_GT(strokes[1].points[1].y, 30.0);
    EXPECT_LT(strokes[2].points[1].y, 30.0);
}

TEST(PaintEdgeStrokesTest, ColoursComeFromTheSecondPointAndJitterInListOrder)
{
    PaintMaps m(IntRect(0, 0, 220, 60));
    m.Paint(IntRect(0, 0, 220, 30), {10, 100, 0, 255});
    m.Paint(IntRect(0, 30, 220, 60), {10, 0, 100, 255});
    m.Line(10, 160, 30);
    m.Line(10, 160, 50);
    auto first = MakePaint(m, 1.0, 10.0, MarkJitter, 77);
    std::vector<StrokePath> strokes;
    first->TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 8.0f, 4.0f);
    ASSERT_GE(strokes.size(), 4u);
    RandomGenerator expected(77);
    for (StrokePath const& s : strokes)
    {
        EXPECT_EQ(s.color[0], expected.NextInt(256));
        bool const below = s.points[1].y >= 29.5;
        EXPECT_EQ(s.color[1], below ? 0 : 100);
        EXPECT_EQ(s.color[2], below ? 100 : 0);
        EXPECT_EQ(s.color[3], 255);
        EXPECT_EQ(s.color.organization, m.color->organization);
    }
    auto second = MakePaint(m, 1.0, 10.0, MarkJitter, 77);
    std::vector<StrokePath> again;
    second->TraceEdgeStrokes(again, kNoAbort, NoProgress(), 2, 8.0f, 4.0f);
    ASSERT_EQ(again.size(), strokes.size());
    for (size_t i = 0; i < again.size(); ++i)
    {
        EXPECT_EQ(again[i].points, strokes[i].points);
        EXPECT_EQ(again[i].color[0], strokes[i].color[0]);
    }
    EXPECT_THROW(MakePaint(m, 1.0, 10.0, nullptr), std::invalid_argument);
    EXPECT_THROW(MakePaint(m, 1.0, 10.0, TooManyDraws), std::invalid_argument);
}

/// Hundreds of chains of varied lengths over coloured stripes: several batches of pieces and of
/// strokes, cuts by colour and by the segment limit.
PaintMaps ManyChains(size_t& chains)
{
    PaintMaps m(IntRect(0, 0, 400, 300));
    for (int x = 0; x < 400; x += 7)
        m.Paint(IntRect(x, 0, std::min(x + 7, 400), 300),
                {static_cast<unsigned char>(x * 5 % 256), static_cast<unsigned char>(x % 200), 90, 255});
    chains = 0;
    for (int y = 2; y < 298; y += 3)
        for (int x = 2 + y % 11; x + 8 < 398; x += 14 + (x + y) % 40)
        {
            int const end = std::min(397, x + 8 + (x * y) % 33);
            m.Line(x, end, y);
            x = end;
            ++chains;
        }
    return m;
}

// The pieces are turned into strokes side by side on the pool: the strokes, in their order, must
// be those of one thread whatever the pool's size. Hundreds of chains of varied lengths over
// coloured stripes give several batches of pieces, cuts by colour and by the segment limit.
TEST(PaintEdgeStrokesTest, StrokesAreTheSameForEveryPoolSize)
{
    size_t chains = 0;
    PaintMaps const m = ManyChains(chains);
    ASSERT_GT(chains, 300u);
    {
        // One piece a chain, gathered in the order the walk met the chains' first pixels.
        PieceRecorder recorder(m, 0.0);
        std::vector<StrokePath> strokes;
        recorder.TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 8.0f, 0.0f);
        ASSERT_EQ(strokes.size(), chains);
        for (size_t i = 1; i < strokes.size(); ++i)
        {
            V2 const a = strokes[i - 1].points.front(), b = strokes[i].points.front();
            ASSERT_TRUE(a.y < b.y || (a.y == b.y && a.x < b.x)) << i;
        }
    }
    int const pool = QThreadPool::globalInstance()->maxThreadCount();
    auto trace = [&](int threads)
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        auto paint = MakePaint(m, 0.05, 3.0, MarkJitter, 5);
        std::vector<StrokePath> strokes;
        paint->TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 8.0f, 4.0f);
        return strokes;
    };
    std::vector<StrokePath> const one = trace(1);
    ASSERT_GT(one.size(), 2 * chains);
    for (int threads : {2, 5})
    {
        SCOPED_TRACE(threads);
        std::vector<StrokePath> const many = trace(threads);
        ASSERT_EQ(many.size(), one.size());
        for (size_t i = 0; i < one.size(); ++i)
        {
            ASSERT_EQ(many[i].points, one[i].points) << i;
            ASSERT_EQ(many[i].width, one[i].width) << i;
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(many[i].color[c], one[i].color[c]) << i;
        }
    }
    QThreadPool::globalInstance()->setMaxThreadCount(pool);
}

// The strokes are coloured side by side on the pool, each piece of them from the generator jumped
// past the draws of the strokes before it: every stroke must take the jitter's numbers of one
// walk over the list in order, whatever the pool's size, and leave the generator where that walk
// leaves it.
TEST(PaintEdgeStrokesTest, ColoursTakeTheDrawsOfOneWalkInListOrderAtEveryPoolSize)
{
    size_t chains = 0;
    PaintMaps const m = ManyChains(chains);
    for (int threads : {1, 2, 3, 5, 8})
    {
        SCOPED_TRACE(threads);
        allcores::PoolSize const pool(threads);
        auto paint = MakePaint(m, 0.05, 3.0, MarkThreeDraws, 31);
        std::vector<StrokePath> strokes;
        paint->TraceEdgeStrokes(strokes, kNoAbort, NoProgress(), 2, 8.0f, 4.0f);
        ASSERT_GT(strokes.size(), 4 * 256u);
        RandomGenerator expected(31);
        for (size_t i = 0; i < strokes.size(); ++i)
        {
            ASSERT_EQ(strokes[i].color[0], expected.NextInt(256)) << i;
            expected.Next();
            ASSERT_EQ(strokes[i].color[1], expected.NextInt(256)) << i;
        }
        // One more stroke coloured after the trace continues the sequence.
        StrokePath extra = strokes.front();
        paint->AssignColor(extra);
        EXPECT_EQ(extra.color[0], expected.NextInt(256));
    }
}

} // namespace
