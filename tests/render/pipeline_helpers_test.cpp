/*
 * Tests two small helpers of the pipeline: the comparison of two parameter maps, which needs the
 * same ids with equal values, and the progress object, which stores the last fraction written
 * through its sink interface.
 */
#include "render/pipeline/ParameterMapsEqual.h"
#include "render/pipeline/RenderStageTaskProgress.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace
{

TEST(ParameterMapsEqual, SameIdsAndEqualValues)
{
    struct Case
    {
        char const* name;
        ParameterMap a;
        ParameterMap b;
        bool equal;
    };
    // The row with a real takes its expected result from QVariant itself, so it fixes no rule of
    // its own. The extra id holds 0, which a reader also returns for an absent id, yet the maps
    // must count as different.
    Case const cases[] = {
        {"two empty maps", {}, {}, true},
        {"same int", {{1, 5}}, {{1, 5}}, true},
        {"int and equal real follow QVariant equality", {{1, 5}}, {{1, 5.0}}, QVariant(5) == QVariant(5.0)},
        {"different value", {{1, 5}}, {{1, 6}}, false},
        {"extra id in the second", {{1, 5}}, {{1, 5}, {2, 0}}, false},
        {"extra id in the first", {{1, 5}, {2, 0}}, {{1, 5}}, false},
        {"same size, different ids", {{1, 5}}, {{2, 5}}, false},
        {"texts", {{1, QStringLiteral("RGB: 1 2 3 ")}}, {{1, QStringLiteral("RGB: 1 2 3 ")}}, true},
        {"language maps", {{1, QVariantMap{{"en-us", "A"}}}}, {{1, QVariantMap{{"en-us", "B"}}}}, false},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParameterMapsEqual(c.a, c.b), c.equal);
        // Swapped arguments expose a comparison that walks only one of the maps.
        EXPECT_EQ(ParameterMapsEqual(c.b, c.a), c.equal);
    }
}

TEST(RenderStageTaskProgress, RemembersTheLastFraction)
{
    RenderStageTaskProgress progress;
    EXPECT_EQ(progress.GetProgress(), 0.0);
    ProgressUpdateSink& sink = progress;
    sink.SetProgress(0.25);
    sink.SetProgress(0.75);
    EXPECT_EQ(progress.GetProgress(), 0.75);
}

} // namespace
