/*
 * Checks the edge map functions on small synthetic inputs whose right answer can be worked out by
 * hand. Inputs holds gradient lengths, directions and a grey map; its Canny and Hysteresis helpers
 * each run one form on a prefilled map and return it, while thresholds and the visited and kept
 * masks come back through the EdgeTraceState the test passes in. Tests that call TraceEdges or
 * FollowEdge directly have to prepare that state themselves. The last group starts from whole
 * pictures, where grey conversion, optional blur and normalisation come before the same steps.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/edges/EdgeMap.h"
#include "imaging/edges/ImageEdgeMap.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <pthread.h>
#include <random>
#include <type_traits>
#include <vector>

namespace
{

using testabort::AbortAfter;
using testimg::AllSamples;
using testimg::MakeMask;
using testprogress::RecordingSink;

using FloatImage = SingleChannelImage<float>;

// Edge value of a survivor of length m on the scale of T.
template <class T> T Scaled(float m);
// Truncates rather than rounds: 0.7 gives about 178.5 and so 178, 0.9 gives 229. Lengths above 1
// are cut to 1 before the cast, because a larger product would not fit the type. Nothing limits m
// from below, so it must not be negative.
template <> unsigned char Scaled<unsigned char>(float m)
{
    return static_cast<unsigned char>(255.0f * std::min(m, 1.0f));
}
// Full scale is 32768, not 65535, so a length of 0.5 gives 16384.
template <> unsigned short Scaled<unsigned short>(float m)
{
    return static_cast<unsigned short>(32768.0f * std::min(m, 1.0f));
}
// Float maps carry the length itself, neither limited to 1 nor rounded, so tests can compare with
// exact equality.
template <> float Scaled<float>(float m)
{
    return m;
}

// Everything one call needs besides the state and the map, with a tester that never aborts.
struct Inputs
{
    // Shared by the four images and by the maps that Canny and Hysteresis create. Coordinates are
    // absolute: with a rectangle starting at (-5, 7), that is also the address of the first pixel.
    IntRect bounds;
    std::unique_ptr<FloatImage> length;
    // Only the Canny form is given dirX and dirY. The hysteresis form takes its direction from
    // grey, so a test that runs both forms along one direction has to set both.
    std::unique_ptr<FloatImage> dirX;
    std::unique_ptr<FloatImage> dirY;
    std::unique_ptr<SingleChannelImage<unsigned short>> grey;

    // Flat grey has zero differences, so until a test writes to grey the hysteresis form sees
    // direction (0, 0), whatever gx and gy are.
    explicit Inputs(IntRect const& b, float m = 0.0f, float gx = 0.0f, float gy = 0.0f)
        : bounds(b), length(MakeMask<float>(b, m)), dirX(MakeMask<float>(b, gx)),
          dirY(MakeMask<float>(b, gy)), grey(MakeMask<unsigned short>(b, 16000))
    {
    }

    void M(int x, int y, float v) { *length->PixelAddress(x, y) = v; }

    // A grey ramp whose central differences point along (gx, gy).
    void GreyRamp(float gx, float gy)
    {
        // The offset of 20000 keeps the values inside unsigned short for the small rectangles and
        // slopes used here: on a 5 x 5 map, (-0.5, -1) runs from 20000 down to 14000. Slopes in
        // steps of one half give whole numbers, so the cast loses nothing and the ratio between
        // the two differences stays exact.
        for (int y = bounds.y0; y < bounds.y1; ++y)
            for (int x = bounds.x0; x < bounds.x1; ++x)
                *grey->PixelAddress(x, y) = static_cast<unsigned short>(20000 + 1000 * (gx * x + gy * y));
    }

    template <class T>
    std::unique_ptr<SingleChannelImage<T>> Canny(EdgeTraceState<T>& state, bool histogramRule, float fraction,
                                                 ProgressUpdateSink& sink = NoProgress()) const
    {
        // The map starts at 9 so that a pixel the function never writes shows up as non-zero,
        // above all on the frame, which has to end as 0.
        auto map = MakeMask<T>(bounds, T(9));
        CannyEdgeMap(state, *map, *length, *dirX, *dirY, histogramRule, fraction, NeverAborted(), sink);
        return map;
    }

    template <class T>
    std::unique_ptr<SingleChannelImage<T>> Hysteresis(EdgeTraceState<T>& state, bool histogramRule,
                                                      float fraction) const
    {
        auto map = MakeMask<T>(bounds, T(9));
        EdgeHysteresis(state, *map, *length, *grey, histogramRule, fraction, NeverAborted(), NoProgress());
        return map;
    }
};

// On a map fewer than three pixels wide or high the frame is the whole map. A NaN fails the check
// too, since NaN != 0 is true.
template <class T> bool FrameIsZero(SingleChannelImage<T> const& map)
{
    IntRect const b = map.bounds();
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
            if ((x == b.x0 || y == b.y0 || x == b.x1 - 1 || y == b.y1 - 1) && *map.PixelAddress(x, y) != T(0))
                return false;
    return true;
}

// Lists the sites row by row, left to right within a row. Tests compare the result with
// operator==, so an expected list must be in that same order. NaN counts as non-zero and would be
// listed.
template <class T> std::vector<std::pair<int, int>> NonZero(SingleChannelImage<T> const& map)
{
    std::vector<std::pair<int, int>> out;
    IntRect const b = map.bounds();
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
            if (*map.PixelAddress(x, y) != T(0))
                out.emplace_back(x, y);
    return out;
}

using Sites = std::vector<std::pair<int, int>>;

// Holds no state; it only carries the sample type, so that one test body runs for both integer
// scales and for float.
template <class T> class EdgeMapTyped : public testing::Test
{
};
using SampleTypes = testing::Types<unsigned char, unsigned short, float>;
TYPED_TEST_SUITE(EdgeMapTyped, SampleTypes);

// ---- Thresholds --------------------------------------------------------------------------

struct ThresholdRow
{
    char const* name;
    bool histogramRule;
    float fraction;
    // A double holds each value of the three sample types exactly, so one row can serve them all.
    // The integer low is 0.7 of the already truncated high: fraction 0.5 gives 127.5, hence 127,
    // and 127 * 0.7 = 88.9 gives 88, whereas 0.7 of 127.5 would have given 89.
    double high8, low8, high16, low16, highF, lowF;
};

// Runs both threshold rules for the three sample types. With the histogram rule, high comes from
// the first bin at which the running count exceeds fraction * 64. For 0.25 the target is 16: bin
// 100 brings the count to 16, which is not above it, and bin 200 brings it to 32, so high is 200 /
// 1024, or 49.8 and thus 49 in 8 bits. With the fixed rule, integer types limit the fraction to
// 0..1 while float keeps it as it is, even -0.1 or 2.
TEST(EdgeMap, ThresholdsFromTheFractionOrTheHistogram)
{
    // The interior of a 10 x 10 map holds 64 lengths: 16 each in bins 100, 200, 300 and 400.
    ThresholdRow const rows[] = {
        {"fixed 0.5", false, 0.5f, 127, 88, 16384, 11468, 0.5f, 0.5f * 0.7f},
        {"fixed -0.1", false, -0.1f, 0, 0, 0, 0, -0.1f, -0.1f * 0.7f},
        {"fixed 2", false, 2.0f, 255, 178, 32768, 22937, 2.0f, 2.0f * 0.7f},
        {"histogram 0.25: first bin past 16", true, 0.25f, 49, 34, 6400, 4480, 200 / 1024.0f,
         200 / 1024.0f * 0.7f},
        {"histogram 0.5: a count equal to the target is not enough", true, 0.5f, 74, 51, 9600, 6720,
         300 / 1024.0f, 300 / 1024.0f * 0.7f},
        {"histogram 1: no bin passes, 1024", true, 1.0f, 255, 178, 32768, 22937, 1.0f, 0.7f},
        {"histogram 3", true, 3.0f, 255, 178, 32768, 22937, 1.0f, 0.7f},
        {"histogram 0: the first bin with a count", true, 0.0f, 24, 16, 3200, 2240, 100 / 1024.0f,
         100 / 1024.0f * 0.7f},
        {"histogram NaN: no bin passes", true, std::nanf(""), 255, 178, 32768, 22937, 1.0f, 0.7f},
    };
    Inputs in(IntRect(0, 0, 10, 10));
    // Fills x and y from 1 to 8, exactly the interior, with 16 pixels per length. The extra 0.5
    // puts each length in the middle of its bin, so a rounding error in the division by 1023
    // cannot move it into the next one.
    for (int i = 0; i < 64; ++i)
        in.M(1 + i % 8, 1 + i / 8, ((i / 16 + 1) * 100 + 0.5f) / 1023.0f);

    for (ThresholdRow const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row gets new states, so no threshold can be left over from the row before.
        EdgeTraceState<unsigned char> s8;
        EdgeTraceState<unsigned short> s16;
        EdgeTraceState<float> sF;
        in.Canny(s8, row.histogramRule, row.fraction);
        in.Canny(s16, row.histogramRule, row.fraction);
        in.Canny(sF, row.histogramRule, row.fraction);
        EXPECT_EQ(s8.high, row.high8);
        EXPECT_EQ(s8.low, row.low8);
        EXPECT_EQ(s16.high, row.high16);
        EXPECT_EQ(s16.low, row.low16);
        // The row's value was computed in float and widened to double, so casting it back restores
        // the same bits and exact equality is justified.
        EXPECT_EQ(sF.high, static_cast<float>(row.highF));
        EXPECT_EQ(sF.low, static_cast<float>(row.lowF));
    }
}

// Feeds constant lengths that a careless bin index would turn into an access outside the table.
// For 1.5 all counts land in bin 1023, so high is 1023 / 1024 * 255 = 254.75, truncated to 254,
// and low is 254 * 0.7 = 177.8, truncated to 177. The edge value itself is limited to 1 and
// reaches 255, above high.
TEST(EdgeMap, LengthsOutsideTheUnitRangeNeverLeaveTheHistogram)
{
    // Lengths above 1 are counted in the last bin; NaN and negative ones in the first.
    struct Row
    {
        char const* name;
        float m;
        unsigned char high, low, value;
    };
    Row const rows[] = {
        {"1.5 counts as 1", 1.5f, 254, 177, 255},
        {"1e30 counts as 1", 1e30f, 254, 177, 255},
        // Bin 0 alone exceeds the target, yet the search begins at bin 1.
        {"NaN counts as 0", std::nanf(""), 0, 0, 0},
        {"-0.5 counts as 0", -0.5f, 0, 0, 0},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Inputs in(IntRect(3, 4, 40, 30), row.m);
        EdgeTraceState<unsigned char> state;
        // Constant lengths all survive the non-strict test, and the thresholds decide.
        auto map = in.Hysteresis(state, true, 0.5f);
        EXPECT_EQ(state.high, row.high);
        EXPECT_EQ(state.low, row.low);
        EXPECT_TRUE(FrameIsZero(*map));
        EXPECT_EQ(*map->PixelAddress(10, 10), row.value);
        // The rectangle is 37 x 26, so its interior is 35 x 24. Rows with value 0 leave nothing,
        // because both thresholds are 0 and a pixel must lie above low to stay.
        EXPECT_EQ(NonZero(*map).size(), row.value ? 35u * 24u : 0u);
    }
}

// ---- Suppression ------------------------------------------------------------------------

TEST(EdgeMap, ConstantLengthSurvivesOnlyTheNonStrictTest)
{
    // The direction is given twice, as dirX and dirY for the Canny form and as a grey ramp for the
    // hysteresis form, so both compare along the same line.
    Inputs in(IntRect(0, 0, 12, 9), 0.6f, 0.3f, -0.2f);
    in.GreyRamp(0.3f, -0.2f);
    EdgeTraceState<unsigned char> canny, hysteresis;
    // With equal lengths everywhere, a strict comparison with the neighbours fails at each
    // interior pixel. The threshold plays no part: 0.6 gives 153, above the high of 127.
    EXPECT_TRUE(NonZero(*in.Canny(canny, false, 0.5f)).empty());
    auto map = in.Hysteresis(hysteresis, false, 0.5f);
    EXPECT_EQ(NonZero(*map).size(), 10u * 7u);
    EXPECT_EQ(*map->PixelAddress(5, 5), 153);
    EXPECT_TRUE(FrameIsZero(*map));
}

// With direction (0, 0) the axis is a matter of convention. The empty Canny map shows that its
// form looks left and right: there the ridge only ties, and a tie fails the strict test, whereas a
// look up and down would have found 0 on both sides and kept it.
TEST(EdgeMap, ZeroDirectionComparesAcrossDifferentAxesInTheTwoForms)
{
    // A horizontal ridge: equal to its left and right neighbours, above the rows around it.
    Inputs in(IntRect(0, 0, 9, 7));
    for (int x = 0; x < 9; ++x)
        in.M(x, 3, 0.8f);
    EdgeTraceState<unsigned char> canny, hysteresis;
    EXPECT_TRUE(NonZero(*in.Canny(canny, false, 0.1f)).empty());
    Sites expected;
    // The ridge spans the full width, but x = 0 and x = 8 lie on the frame and are cleared.
    for (int x = 1; x < 8; ++x)
        expected.emplace_back(x, 3);
    EXPECT_EQ(NonZero(*in.Hysteresis(hysteresis, false, 0.1f)), expected);
}

TEST(EdgeMap, NeighboursAreInterpolatedAlongTheDirection)
{
    // The centre (2, 2) of a 5 x 5 map is compared with a = lerp(A0, A1) and b = lerp(B0, B1);
    // each pair holds 0.25 and 0.75 and the weight is 0.5, so both neighbours are 0.5.
    struct Row
    {
        char const* name;
        float gx, gy;
        int a0x, a0y, a1x, a1y, b0x, b0y, b1x, b1y;
    };
    // The weight is the smaller direction component divided by the larger, here 0.5 / 1. The
    // larger one picks the axis of the first neighbour and the signs pick the diagonal: for (1,
    // -0.5) the first pair is (3, 2) and (3, 1), giving 0.25 * 0.5 + 0.75 * 0.5 = 0.5, and the
    // opposite pair mirrors it through the centre.
    Row const rows[] = {
        {"opposite signs, nearer horizontal", 1.0f, -0.5f, 3, 2, 3, 1, 1, 2, 1, 3},
        {"opposite signs, nearer vertical", 0.5f, -1.0f, 2, 1, 3, 1, 2, 3, 1, 3},
        {"same signs, nearer horizontal", 1.0f, 0.5f, 3, 2, 3, 3, 1, 2, 1, 1},
        {"same signs, nearer vertical", 0.5f, 1.0f, 2, 3, 3, 3, 2, 1, 1, 1},
        {"both negative, nearer vertical", -0.5f, -1.0f, 2, 3, 3, 3, 2, 1, 1, 1},
    };
    for (Row const& row : rows)
    {
        // The middle value ties with both interpolated neighbours and so separates the strict test
        // from the non-strict one; the outer two show that the limit is really 0.5. These quarters
        // and halves are exact in float, so the tie is a true one.
        for (float centre : {0.49f, 0.5f, 0.51f})
        {
            SCOPED_TRACE(testing::Message() << row.name << ", centre " << centre);
            Inputs in(IntRect(0, 0, 5, 5), 0.0f, row.gx, row.gy);
            // The ramp's differences have the same signs and the same 2:1 ratio as the direction
            // images, so one set of neighbours fits both forms.
            in.GreyRamp(row.gx, row.gy);
            in.M(row.a0x, row.a0y, 0.25f);
            in.M(row.a1x, row.a1y, 0.75f);
            in.M(row.b0x, row.b0y, 0.25f);
            in.M(row.b1x, row.b1y, 0.75f);
            in.M(2, 2, centre);
            EdgeTraceState<float> canny, hysteresis;
            // Fixed threshold 0: every survivor stays.
            float const cannyValue = *in.Canny(canny, false, 0.0f)->PixelAddress(2, 2);
            float const hysteresisValue = *in.Hysteresis(hysteresis, false, 0.0f)->PixelAddress(2, 2);
            EXPECT_EQ(cannyValue, centre > 0.5f ? centre : 0.0f);
            EXPECT_EQ(hysteresisValue, centre >= 0.5f ? centre : 0.0f);
        }
    }
}

// Checks rules that must hold for any input instead of a computed answer: the frame is 0, a pixel
// is non-zero exactly where the kept mask is set, and a survivor holds its own scaled length,
// above low. Random data exercises all direction cases, and the negative origin catches indexing
// that ignores the bounds.
TYPED_TEST(EdgeMapTyped, FrameIsZeroAndSurvivorsHoldTheirScaledLength)
{
    using T = TypeParam;
    // The fixed seed makes the generator start from the same state on each run.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> signedUnit(-1.0f, 1.0f);
    Inputs in(IntRect(-5, 7, 35, 33));
    for (int y = 7; y < 33; ++y)
        for (int x = -5; x < 35; ++x)
        {
            in.M(x, y, unit(rng));
            *in.dirX->PixelAddress(x, y) = signedUnit(rng);
            *in.dirY->PixelAddress(x, y) = signedUnit(rng);
            *in.grey->PixelAddress(x, y) = static_cast<unsigned short>(unit(rng) * 32768);
        }
    for (bool canny : {true, false})
    {
        for (bool histogramRule : {true, false})
        {
            SCOPED_TRACE(testing::Message()
                         << (canny ? "canny" : "hysteresis") << ", histogram " << histogramRule);
            EdgeTraceState<T> state;
            auto map =
                canny ? in.Canny(state, histogramRule, 0.7f) : in.Hysteresis(state, histogramRule, 0.7f);
            EXPECT_TRUE(FrameIsZero(*map));
            auto sites = NonZero(*map);
            // Without this check an all-zero map would pass the loop below without testing a
            // single survivor.
            EXPECT_FALSE(sites.empty());
            int kept = 0;
            for (int y = 7; y < 33; ++y)
                for (int x = -5; x < 35; ++x)
                {
                    T const v = *map->PixelAddress(x, y);
                    bool const isKept = *state.kept->PixelAddress(x, y);
                    kept += isKept;
                    ASSERT_EQ(isKept, v != T(0)) << x << ", " << y;
                    if (v != T(0))
                    {
                        ASSERT_EQ(v, Scaled<T>(*in.length->PixelAddress(x, y))) << x << ", " << y;
                        // Strictly above: a pixel equal to low is dropped, not treated as weak.
                        ASSERT_GT(v, state.low);
                    }
                }
            EXPECT_EQ(kept, static_cast<int>(sites.size()));
        }
    }
}

// A map needs at least three pixels in both directions to have an interior. Without one there are
// no lengths to count, so the thresholds from the previous call stay, yet the masks are still
// replaced by cleared ones of the map's size. The old masks are filled with true so that reuse
// would be noticed.
TYPED_TEST(EdgeMapTyped, MapsWithoutInteriorStayZeroAndKeepTheThresholds)
{
    using T = TypeParam;
    for (IntRect bounds :
         {IntRect(0, 0, 1, 9), IntRect(0, 0, 2, 9), IntRect(0, 0, 9, 1), IntRect(3, 3, 5, 5)})
    {
        SCOPED_TRACE(testing::Message() << bounds.Width() << " x " << bounds.Height());
        Inputs in(bounds, 0.9f);
        EdgeTraceState<T> state;
        state.low = T(3);
        state.high = T(5);
        auto oldVisited = MakeMask<bool>(bounds, true);
        auto oldKept = MakeMask<bool>(bounds, true);
        state.visited = std::move(oldVisited);
        state.kept = std::move(oldKept);
        // Only the addresses are kept, for comparison. They tell old from new as long as the new
        // mask is allocated while the old one still exists; otherwise the allocator could hand out
        // the same address again.
        auto const* previousVisited = state.visited.get();
        auto const* previousKept = state.kept.get();

        auto map = in.Canny(state, true, 0.5f);
        EXPECT_TRUE(NonZero(*map).empty());
        EXPECT_EQ(state.low, T(3));
        EXPECT_EQ(state.high, T(5));
        // Fatal on purpose, because the lines below dereference both masks.
        ASSERT_TRUE(state.visited && state.kept);
        EXPECT_NE(state.visited.get(), previousVisited);
        EXPECT_NE(state.kept.get(), previousKept);
        EXPECT_EQ(state.visited->bounds(), bounds);
        EXPECT_EQ(AllSamples<bool>(*state.visited),
                  std::vector<bool>(bounds.Width() * bounds.Height(), false));
        EXPECT_EQ(AllSamples<bool>(*state.kept), std::vector<bool>(bounds.Width() * bounds.Height(), false));
    }
}

// ---- Tracing -----------------------------------------------------------------------------

TEST(EdgeMap, WeakPixelsStayOnlyWhenAWalkFromAStrongOneReachesThem)
{
    // Direction (0, 1): each pixel is compared with the pixels above and below, so single rows
    // of lengths survive as they are. Fraction 0.8: high 204, low 142.
    Inputs in(IntRect(0, 0, 12, 9), 0.0f, 0.0f, 1.0f);
    // The empty rows above and below let these pixels through suppression, so what remains or goes
    // is decided by the thresholds and the walk alone.
    in.M(3, 2, 0.7f); // weak (178), left of the strong pixel: scanned first, taken by the walk
    in.M(4, 2, 0.9f); // strong (229)
    in.M(5, 2, 0.5f); // 127, at or below low: dropped although it touches the strong pixel
    for (int x = 3; x < 7; ++x)
        in.M(x, 5, 0.7f); // a weak chain touching no strong pixel
    in.M(7, 6, 0.7f);     // ... also diagonally
    EdgeTraceState<unsigned char> state;
    auto map = in.Canny(state, false, 0.8f);
    // The weak and strong roles of the lengths above depend on these two numbers, so the test
    // stops here if they differ.
    ASSERT_EQ(state.high, 204);
    ASSERT_EQ(state.low, 142);

    EXPECT_EQ(NonZero(*map), (Sites{{3, 2}, {4, 2}}));
    EXPECT_EQ(*map->PixelAddress(3, 2), 178);
    EXPECT_EQ(*map->PixelAddress(4, 2), 229);
    EXPECT_TRUE(*state.kept->PixelAddress(3, 2));
    EXPECT_TRUE(*state.visited->PixelAddress(3, 2));
    // Visited means settled, not accepted: a pixel at or below low is marked visited without being
    // kept. Only the kept mask tells which pixels remain.
    EXPECT_TRUE(*state.visited->PixelAddress(5, 2));
    EXPECT_FALSE(*state.kept->PixelAddress(5, 2));
    // The weak chain was never settled: unvisited and not kept.
    EXPECT_FALSE(*state.visited->PixelAddress(4, 5));
    EXPECT_FALSE(*state.kept->PixelAddress(4, 5));
    EXPECT_FALSE(*state.visited->PixelAddress(7, 6));
}

// For tests that call TraceEdges or FollowEdge directly and therefore bring their own masks. The
// masks start all false, and the state owns them; assigning frees any earlier pair.
template <class T> void GiveFreshMasks(EdgeTraceState<T>& state, IntRect const& bounds)
{
    state.visited = MakeMask<bool>(bounds, false);
    state.kept = MakeMask<bool>(bounds, false);
}

TEST(EdgeMap, AWalkFollowsA2000PixelEdge)
{
    // One strong pixel at the right end of a 2000-pixel weak row: the scan passes all the weak
    // ones first, then the walk from the strong end takes every one of them.
    IntRect const bounds(0, 0, 2002, 3);
    auto map = MakeMask<unsigned char>(bounds, 0);
    for (int x = 1; x <= 2000; ++x)
        *map->PixelAddress(x, 1) = x == 2000 ? 200 : 100;
    EdgeTraceState<unsigned char> state;
    state.low = 50;
    state.high = 150;
    GiveFreshMasks(state, bounds);
    AbortTester const& never = NeverAborted();
    // The masks passed in have to be the state's own objects, hence the dereferenced members. A
    // return value of 0 means success.
    EXPECT_EQ(TraceEdges(state, *map, *state.visited, *state.kept, NoProgress(), never), 0);
    EXPECT_EQ(NonZero(*map).size(), 2000u);
    for (int x = 1; x <= 2000; ++x)
    {
        ASSERT_TRUE(*state.kept->PixelAddress(x, 1)) << x;
        ASSERT_EQ(*map->PixelAddress(x, 1), x == 2000 ? 200 : 100) << x;
    }
}

// A serpentine of about 200,000 weak pixels with one strong pixel at its start, laid out so that
// the walk's fixed neighbour order takes every pixel: runs on odd rows joined at alternate ends.
struct Serpentine
{
    // Declared before map, whose initialiser reads it; swapping the two would build the map from
    // uninitialised bounds.
    IntRect bounds{0, 0, 1002, 403};
    std::unique_ptr<SingleChannelImage<unsigned char>> map = MakeMask<unsigned char>(bounds, 0);
    size_t length = 0;

    // Marks 101 rightward rows of 1000 pixels, 100 leftward rows of 999 and 200 joints, 201,100 in
    // all. The strong value is written last, because Mark would overwrite it with 100.
    Serpentine()
    {
        for (int y = 1; y < 402; y += 2)
        {
            bool const rightward = (y / 2) % 2 == 0;
            // A leftward row stops at 999, so the joint at x = 1000 above it meets the row only
            // diagonally. A pixel at 1000 would give the walk two ways on, and taking the diagonal
            // one could leave the other behind.
            int const end = rightward ? 1000 : 999;
            for (int x = 1; x <= end; ++x)
                Mark(x, y);
            // The last row, y = 401, has no row after it and so gets no joint. Elsewhere the joint
            // is the only pixel on its even row, which keeps neighbouring runs from touching
            // anywhere else.
            if (y + 2 < 402)
                Mark(rightward ? 1000 : 1, y + 1);
        }
        *map->PixelAddress(1, 1) = 200;
    }
    void Mark(int x, int y)
    {
        *map->PixelAddress(x, y) = 100;
        ++length;
    }
};

// Carries arguments and result across the thread boundary. It owns neither pointer, so both
// objects must live until the thread is joined. The initial -99 differs from success, so a thread
// that never stored its result would fail the check.
struct TraceJob
{
    Serpentine* serpentine;
    EdgeTraceState<unsigned char>* state;
    int result = -99;
};

// Has the signature pthread_create requires. The outcome goes back through the job, and the test
// checks it after joining.
void* RunTrace(void* arg)
{
    auto* job = static_cast<TraceJob*>(arg);
    AbortTester const& never = NeverAborted();
    job->result = TraceEdges(*job->state, *job->serpentine->map, *job->state->visited, *job->state->kept,
                             NoProgress(), never);
    return nullptr;
}

TEST(EdgeMap, WalksTakeConstantStackWhateverTheEdgeLength)
{
    // Built on the calling thread, so the small stack is used for the tracing alone.
    Serpentine serpentine;
    ASSERT_GT(serpentine.length, 200000u);
    EdgeTraceState<unsigned char> state;
    state.low = 50;
    state.high = 150;
    GiveFreshMasks(state, serpentine.bounds);

    // 256 KB of stack: far too little for one frame per pixel of the edge.
    pthread_attr_t attr;
    // The attribute object must be initialised before the size is set, and the size must be set
    // before the thread is created. Spread over 201,100 pixels, 256 KB is about 1.3 bytes per
    // pixel, so a walk that recursed per pixel would overflow.
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    TraceJob job{&serpentine, &state};
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, RunTrace, &job), 0);
    // Joining first makes the stored result visible here and ends the thread's use of the locals
    // it points to.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);

    EXPECT_EQ(job.result, 0);
    EXPECT_EQ(NonZero(*serpentine.map).size(), serpentine.length);
}

// The two entry points refuse differently: TraceEdges returns kFailed and leaves the map as it
// was, while FollowEdge throws.
TEST(EdgeMap, TracingRefusesMasksThatAreNotTheStates)
{
    IntRect const bounds(0, 0, 8, 8);
    auto map = MakeMask<unsigned char>(bounds, 100);
    EdgeTraceState<unsigned char> state;
    GiveFreshMasks(state, bounds);
    auto otherVisited = MakeMask<bool>(bounds, false);
    AbortTester const& never = NeverAborted();
    EXPECT_EQ(TraceEdges(state, *map, *otherVisited, *state.kept, NoProgress(), never), JzResult::kFailed);
    EXPECT_EQ(AllSamples(*map), std::vector<unsigned char>(64, 100));

    // A walk looks at the neighbours of its pixel, and a pixel on the frame has some outside the
    // map.
    EXPECT_THROW(FollowEdge(state, Vector2<int>(0, 3), *map), RenderException); // on the frame
    // The point (2, 2) and its eight neighbours lie inside the 4 x 4 mask, so the refusal comes
    // from comparing the bounds, not from the starting point.
    state.kept = MakeMask<bool>(IntRect(0, 0, 4, 4), false);
    EXPECT_THROW(FollowEdge(state, Vector2<int>(2, 2), *map), RenderException); // mask too small
}

// ---- Arguments, abort, progress ----------------------------------------------------------

TEST(EdgeMap, InputsThatDoNotCoverTheMapAreRefusedBeforeWriting)
{
    IntRect const bounds(0, 0, 10, 10);
    Inputs in(bounds, 0.5f);
    AbortTester const& never = NeverAborted();
    RecordingSink sink;
    // One column is missing on the right here and one on the left in smallGrey, so a check of just
    // one side would let one of them through.
    auto small = MakeMask<float>(IntRect(0, 0, 9, 10), 0.5f);
    auto smallGrey = MakeMask<unsigned short>(IntRect(1, 0, 10, 10), 0);
    auto map = MakeMask<unsigned char>(bounds, 7);
    EdgeTraceState<unsigned char> state;
    EXPECT_THROW(CannyEdgeMap(state, *map, *small, *in.dirX, *in.dirY, true, 0.9f, never, sink),
                 RenderException);
    EXPECT_THROW(CannyEdgeMap(state, *map, *in.length, *in.dirX, *small, true, 0.9f, never, sink),
                 RenderException);
    EXPECT_THROW(EdgeHysteresis(state, *map, *in.length, *smallGrey, true, 0.9f, never, sink),
                 RenderException);
    // Map, masks and sink are all untouched, which shows that the inputs are checked before the
    // first fill, allocation or progress report.
    EXPECT_EQ(AllSamples(*map), std::vector<unsigned char>(100, 7));
    EXPECT_FALSE(state.visited);
    EXPECT_TRUE(sink.values.empty());
}

// Stops the call at chosen checks and looks at what is left. A mask counts as new once its own
// check has been reached: with 2 checks allowed, the third one throws, after the visited mask was
// replaced and before the kept mask was. The state therefore holds usable masks after an abort at
// any of these points.
TEST(EdgeMap, AbortThrowsAndLeavesTheNewMasksInTheState)
{
    // Checks: after the fill (1), the histogram (2), each mask (3, 4), each of the 6 suppression
    // rows (5..10), the thresholds (11), each row of the three tracing passes (settling 12..17,
    // walks 18..23, clearing 24..29).
    struct Row
    {
        char const* name;
        int allowed;
        bool newVisited, newKept;
    };
    Row const rows[] = {
        {"after the fill", 0, false, false},   {"after the visited mask", 2, true, false},
        {"in the suppression", 6, true, true}, {"after the thresholds", 10, true, true},
        {"in the walks", 20, true, true},      {"in the clearing", 26, true, true},
    };
    IntRect const bounds(0, 0, 10, 8);
    Inputs in(bounds, 0.5f, 1.0f, 0.0f);
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        EdgeTraceState<unsigned char> state;
        GiveFreshMasks(state, bounds);
        auto const* oldVisited = state.visited.get();
        auto const* oldKept = state.kept.get();
        auto map = MakeMask<unsigned char>(bounds, 7);
        AbortAfter tester(row.allowed);
        RecordingSink sink;
        EXPECT_THROW(CannyEdgeMap(state, *map, *in.length, *in.dirX, *in.dirY, true, 0.9f, tester, sink),
                     RenderAbortException);
        // The allowed checks pass and the next one throws, so the count also proves that nothing
        // asks again after the abort.
        EXPECT_EQ(tester.calls, row.allowed + 1);
        EXPECT_EQ(state.visited.get() != oldVisited, row.newVisited);
        EXPECT_EQ(state.kept.get() != oldKept, row.newKept);
        // Holds even when the very first check aborts, because the map is filled with zeros before
        // it.
        EXPECT_TRUE(FrameIsZero(*map));
    }
    // With no abort the call asks exactly the 29 questions counted above.
    EdgeTraceState<unsigned char> state;
    AbortAfter counter(1000);
    RecordingSink sink;
    auto map = MakeMask<unsigned char>(bounds, 7);
    CannyEdgeMap(state, *map, *in.length, *in.dirX, *in.dirY, true, 0.9f, counter, sink);
    // 1 fill, 1 histogram, 2 masks, 6 suppression rows, 1 thresholds and 3 * 6 tracing rows make
    // 29. An added or removed check shifts the numbers in the table above as well.
    EXPECT_EQ(counter.calls, 29);
}

TEST(EdgeMap, ProgressRunsOnceThroughTheWholeRange)
{
    Inputs in(IntRect(0, 0, 10, 8), 0.5f, 1.0f, 0.0f);
    RecordingSink sink;
    EdgeTraceState<unsigned char> state;
    in.Canny(state, true, 0.9f, sink);
    // One report per interior row in the suppression and in the first tracing pass.
    ASSERT_EQ(sink.values.size(), 12u);
    // Suppression covers the first half of the range in 6 equal steps and tracing the second half,
    // so the sixth report is exactly 0.5 and the twelfth 1.
    EXPECT_DOUBLE_EQ(sink.values.front(), 0.5 / 6);
    EXPECT_DOUBLE_EQ(sink.values[5], 0.5);
    EXPECT_DOUBLE_EQ(sink.values.back(), 1.0);
    for (size_t i = 1; i < sink.values.size(); ++i)
        EXPECT_LT(sink.values[i - 1], sink.values[i]);
}

// ---- Edge maps of whole pictures ---------------------------------------------------------

template <class T>
std::unique_ptr<Image<T>> ColumnsImage(IntRect const& bounds, std::vector<T> const& columns)
{
    // Each column has one value, which makes all gradients horizontal. The vector is indexed from
    // the left edge of the bounds and needs at least as many entries as the image is wide.
    auto image = testimg::MakeImage<T>(testimg::Gray(), bounds);
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x)
            *image->PixelAddress(x, y) = columns[static_cast<size_t>(x - bounds.x0)];
    return image;
}

template <class T>
std::unique_ptr<SingleChannelImage<T>>
RunImageEdgeMap(bool l1, EdgeTraceState<T>& state, Image<T> const& source, float sigma = 0.0f,
                ProgressUpdateSink& sink = NoProgress(), bool histogramRule = false, float fraction = 0.0f)
{
    // By default there is no blur and the fixed threshold is 0, so any non-zero length that
    // survives suppression is kept and the map shows the gradient stage directly.
    auto map = MakeMask<T>(source.bounds(), T(9));
    if (l1)
        ImageEdgeMapL1(state, *map, source, histogramRule, NeverAborted(), sink, fraction, sigma);
    else
        ImageEdgeMap(state, *map, source, histogramRule, NeverAborted(), sink, fraction, sigma);
    return map;
}

TEST(ImageEdgeMap, GreyConversionClampsFloatsAndScales8Bit)
{
    // Two steps of the grey map; with fixed threshold 0 each step column keeps its normalised
    // length. Float -0.1, 0.5 and 1.2 become 0, 16384 and 32768: two equal steps.
    IntRect const bounds(0, 0, 10, 6);
    auto floats =
        ColumnsImage<float>(bounds, {-0.1f, -0.1f, -0.1f, 0.5f, 0.5f, 0.5f, 1.2f, 1.2f, 1.2f, 1.2f});
    EdgeTraceState<float> fs;
    auto fmap = RunImageEdgeMap(false, fs, *floats);
    Sites expected;
    for (int y = 1; y < 5; ++y)
    {
        // Differences are taken forward, so a step between columns 2 and 3 belongs to column 2.
        expected.emplace_back(2, y);
        expected.emplace_back(5, y);
    }
    EXPECT_EQ(NonZero(*fmap), expected);
    EXPECT_EQ(*fmap->PixelAddress(2, 3), 1.0f);
    EXPECT_EQ(*fmap->PixelAddress(5, 3), 1.0f);

    // 8-bit 1, 128 and 255 become 129, 16448 and 32768: steps of 16319 and 16320.
    auto bytes = ColumnsImage<unsigned char>(bounds, {1, 1, 1, 128, 128, 128, 255, 255, 255, 255});
    EdgeTraceState<unsigned char> bs;
    auto bmap = RunImageEdgeMap(false, bs, *bytes);
    EXPECT_EQ(NonZero(*bmap), expected);
    // Lengths are divided by the largest one: 16319 / 16320 * 255 is just under 255 and truncates
    // to 254, while the larger step gives exactly 255.
    EXPECT_EQ(*bmap->PixelAddress(2, 3), 254);
    EXPECT_EQ(*bmap->PixelAddress(5, 3), 255);
}

TEST(ImageEdgeMap, EuclideanAndL1LengthsAreNormalisedByTheirMaximum)
{
    // A lone bright pixel (forward differences -J and -J: the longest gradient) and, further
    // right, a vertical step of height J, whose length is 1/sqrt(2) or 1/2 of the maximum.
    IntRect const bounds(0, 0, 16, 10);
    auto image = testimg::MakeImage<float>(testimg::Gray(), bounds, 0.0f);
    *image->PixelAddress(4, 4) = 0.5f;
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 16; ++x)
            *image->PixelAddress(x, y) = 0.5f;
    float const J = 16384.0f;
    struct Row
    {
        char const* name;
        bool l1;
        float step;
    };
    // At the bright pixel the length is sqrt(2) * J in the Euclidean form and 2 * J in the L1
    // form; the step has length J in both. Dividing by that maximum gives 0.707 and 0.5.
    Row const rows[] = {{"Euclidean", false, J / std::sqrt(J * J + J * J)}, {"L1", true, 0.5f}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        EdgeTraceState<float> state;
        auto map = RunImageEdgeMap(row.l1, state, *image);
        // The pixels left of and above the bright one also have length J, but their gradients
        // point at it, so the longer length there suppresses them.
        Sites expected{{4, 4}};
        for (int y = 1; y < 9; ++y)
            expected.emplace_back(9, y);
        // Puts the lone pixel between the step's sites in the row order that NonZero uses.
        std::sort(expected.begin(), expected.end(),
                  [](auto const& a, auto const& b)
                  { return a.second != b.second ? a.second < b.second : a.first < b.first; });
        EXPECT_EQ(NonZero(*map), expected);
        EXPECT_EQ(*map->PixelAddress(4, 4), 1.0f);
        EXPECT_EQ(*map->PixelAddress(9, 6), row.step);
    }
}

TYPED_TEST(EdgeMapTyped, PicturesWithoutGradientGiveAnAllZeroMap)
{
    // A zero maximum makes every normalised length 0/0; both families must end with zeros, not NaN.
    using T = TypeParam;
    // The value is arbitrary as long as it is constant; 0.4 stays within the 0..1 range of float
    // samples.
    T const grey = std::is_same<T, float>::value ? T(0.4) : T(100);
    // The first rectangle has an interior and so reaches the normalisation; the other two are too
    // thin to have one.
    for (IntRect bounds : {IntRect(0, 0, 12, 9), IntRect(0, 0, 2, 9), IntRect(0, 0, 9, 1)})
    {
        for (bool l1 : {false, true})
        {
            for (bool histogramRule : {false, true})
            {
                SCOPED_TRACE(testing::Message() << bounds.Width() << " x " << bounds.Height()
                                                << (l1 ? ", L1" : ", L2") << ", histogram " << histogramRule);
                auto image = testimg::MakeImage<T>(testimg::Rgb(), bounds, grey);
                EdgeTraceState<T> state;
                GiveFreshMasks(state, bounds);
                auto const* oldKept = state.kept.get();
                auto map = RunImageEdgeMap(l1, state, *image, 1.0f, NoProgress(), histogramRule, 0.9f);
                for (T v : AllSamples(*map))
                    ASSERT_EQ(v, T(0));
                EXPECT_NE(state.kept.get(), oldKept);
                EXPECT_EQ(AllSamples<bool>(*state.kept),
                          std::vector<bool>(static_cast<size_t>(bounds.Width() * bounds.Height()), false));
            }
        }
    }
}

// Pins the range in which the first report falls. Without blur it lies above 0.1 and at most at
// 0.10625; with blur it may come as early as 0.05.
TEST(ImageEdgeMap, ProgressStartsAtTheBlurOrAfterIt)
{
    auto image =
        ColumnsImage<unsigned char>(IntRect(0, 0, 10, 8), {0, 0, 0, 0, 200, 200, 200, 200, 200, 200});
    for (float sigma : {0.0f, 0.3f, 1.5f})
    {
        SCOPED_TRACE(sigma);
        RecordingSink sink;
        EdgeTraceState<unsigned char> state;
        RunImageEdgeMap(false, state, *image, sigma, sink, true, 0.9f);
        ASSERT_FALSE(sink.values.empty());
        if (sigma == 0.0f)
            EXPECT_GT(sink.values.front(), 0.1);
        else
            EXPECT_GE(sink.values.front(), 0.05);
        EXPECT_LE(sink.values.front(), 0.1 + 0.05 / 8);
        for (size_t i = 1; i < sink.values.size(); ++i)
            EXPECT_LE(sink.values[i - 1], sink.values[i] + 1e-12);
        EXPECT_DOUBLE_EQ(sink.values.back(), 1.0);
    }
}

TEST(ImageEdgeMap, BlurSoftensTheGradientBeforeItIsMeasured)
{
    // A lone bright pixel: unblurred it is the one edge pixel; blurred, its gradient spreads over
    // a ring and the map gains pixels.
    IntRect const bounds(0, 0, 20, 20);
    auto image = testimg::MakeImage<unsigned char>(testimg::Gray(), bounds, 0);
    *image->PixelAddress(10, 10) = 255;
    EdgeTraceState<unsigned char> sharpState, softState;
    auto sharp = RunImageEdgeMap(false, sharpState, *image, 0.0f);
    auto soft = RunImageEdgeMap(false, softState, *image, 2.0f);
    // The neighbours of the bright pixel have shorter gradients pointing at it and are suppressed,
    // so one site remains.
    EXPECT_EQ(NonZero(*sharp), (Sites{{10, 10}}));
    EXPECT_GT(NonZero(*soft).size(), 4u);
}

TEST(ImageEdgeMap, MapOutsideTheSourceOrAbortIsReportedAsAnException)
{
    auto image = testimg::MakeImage<unsigned char>(testimg::Rgb(), IntRect(0, 0, 10, 10), 50);
    // Reaches two columns past the right edge of the source. It has 7 x 5 pixels, hence the 35
    // values compared below.
    auto outside = MakeMask<unsigned char>(IntRect(5, 5, 12, 10), 7);
    EdgeTraceState<unsigned char> state;
    AbortTester const& never = NeverAborted();
    RecordingSink sink;
    EXPECT_THROW(ImageEdgeMap(state, *outside, *image, true, never, sink, 0.9f, 0.0f), RenderException);
    EXPECT_THROW(ImageEdgeMapL1(state, *outside, *image, true, NeverAborted(), sink, 0.9f, 0.0f),
                 RenderException);
    EXPECT_EQ(AllSamples(*outside), std::vector<unsigned char>(35, 7));

    // A map inside the source works on its own bounds.
    auto inside = MakeMask<unsigned char>(IntRect(2, 2, 8, 8), 7);
    ImageEdgeMap(state, *inside, *image, true, never, sink, 0.9f, 0.0f);
    // The masks follow the bounds of the map, not those of the larger source.
    EXPECT_EQ(state.kept->bounds(), IntRect(2, 2, 8, 8));

    // The limits spread the abort over different points of the call, blur included in the work
    // since sigma is 1; wherever it strikes, the caller must see RenderAbortException and not the
    // general error.
    for (int allowed : {0, 5, 12, 40})
    {
        SCOPED_TRACE(allowed);
        AbortAfter tester(allowed);
        auto map = MakeMask<unsigned char>(image->bounds(), 7);
        EXPECT_THROW(ImageEdgeMap(state, *map, *image, true, tester, sink, 0.9f, 1.0f), RenderAbortException);
    }
}

} // namespace
