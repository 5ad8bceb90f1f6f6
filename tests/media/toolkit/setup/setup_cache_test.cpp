/*
 * Checks the cache that lets a set-up skip work when its parameters are those of the last finished
 * run. It answers two questions of different strictness: Matches compares the whole stored map,
 * while ParameterChanged compares one key read as an integer. An empty cache matches nothing and
 * reports every key asked about as changed. The last test runs the calls in the order a set-up
 * needs: ask about single keys first, then begin a token, which empties the cache for the length
 * of the rebuild.
 */
#include "media/toolkit/setup/SetupParameterCache.h"
#include "render/parameters/ParameterIds.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace
{

using namespace ParamId;

ParameterMap SomeMap()
{
    ParameterMap m;
    SetParameter(m, CVpt, CVp4);
    SetParameter(m, CVcs, 25);
    // A number kept as text, beside the integers above, lets the tests below compare values across
    // types.
    SetParameter(m, CVpa, QString("7"));
    return m;
}

TEST(SetupParameterCache, FreshCacheNeverMatchesAndReportsEveryChange)
{
    SetupParameterCache const cache;
    EXPECT_TRUE(cache.IsEmpty());
    EXPECT_FALSE(cache.Matches(ParameterMap())) << "not even the empty map";
    EXPECT_FALSE(cache.Matches(SomeMap()));
    // An absent key reads as 0 once a map is stored, yet here it must count as changed: with
    // nothing stored there is no earlier value to agree with, and a first set-up has to load
    // everything.
    EXPECT_TRUE(cache.ParameterChanged(ParameterMap(), CVpt));
    EXPECT_TRUE(cache.ParameterChanged(SomeMap(), FourCharId("none")));
}

TEST(SetupParameterCache, MatchesOnlyTheStoredMapWithEveryKey)
{
    SetupParameterCache cache;
    cache.Store(SomeMap());
    EXPECT_FALSE(cache.IsEmpty());
    EXPECT_TRUE(cache.Matches(SomeMap()));

    struct Row
    {
        char const* name;
        ParameterMap map;
    };
    ParameterMap extra = SomeMap();
    // The value 0 is the telling case: ParameterChanged would not tell it from an absent key, but
    // Matches must.
    SetParameter(extra, FourCharId("zzzz"), 0); // a key no medium reads still counts
    ParameterMap missing = SomeMap();
    missing.remove(CVpa);
    ParameterMap changed = SomeMap();
    SetParameter(changed, CVcs, 26);
    Row const rows[] = {{"one more key", extra},
                        {"one key less", missing},
                        {"one value changed", changed},
                        {"the empty map", ParameterMap()}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(cache.Matches(row.map));
    }
    // Values compare as variants: the same number stored as a real matches.
    ParameterMap real = SomeMap();
    SetParameter(real, CVcs, 25.0);
    EXPECT_TRUE(cache.Matches(real));
}

// This test is looser than Matches. In the row with 'new0' the map has a key more than the stored
// one, so Matches would refuse it, yet the key reads 0 on both sides and counts as unchanged.
TEST(SetupParameterCache, ChangeTestReadsIntegersWithAbsentAsZero)
{
    SetupParameterCache cache;
    ParameterMap stored = SomeMap();
    SetParameter(stored, FourCharId("zero"), 0);
    cache.Store(stored);

    struct Row
    {
        char const* name;
        int id;
        ParameterMap map;
        bool changed;
    };
    ParameterMap otherTexture = SomeMap();
    SetParameter(otherTexture, CVpt, CVp5);
    ParameterMap zeroHere = SomeMap();
    SetParameter(zeroHere, FourCharId("new0"), 0);
    ParameterMap textAsNumber = SomeMap();
    SetParameter(textAsNumber, CVcs, QString("25"));
    ParameterMap numberForText = SomeMap();
    SetParameter(numberForText, CVpa, 7);
    ParameterMap notANumber = SomeMap();
    // The stored text "7" reads as 7 and "seven" as 0, so the row that uses this map expects a
    // change.
    SetParameter(notANumber, CVpa, QString("seven"));
    Row const rows[] = {
        {"same value", CVpt, SomeMap(), false},
        {"another texture", CVpt, otherTexture, true},
        {"absent from both maps", FourCharId("gone"), SomeMap(), false},
        {"0 stored, absent now", FourCharId("zero"), SomeMap(), false},
        {"absent stored, 0 now", FourCharId("new0"), zeroHere, false},
        {"a text that reads as the same integer", CVcs, textAsNumber, false},
        {"an integer against the stored text of it", CVpa, numberForText, false},
        {"a text that is no integer reads 0", CVpa, notANumber, true},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cache.ParameterChanged(row.map, row.id), row.changed);
    }
}

TEST(SetupParameterCache, ResetForgetsTheStoredSetUp)
{
    SetupParameterCache cache;
    cache.Store(SomeMap());
    cache.Reset();
    EXPECT_TRUE(cache.IsEmpty());
    EXPECT_FALSE(cache.Matches(SomeMap()));
    EXPECT_TRUE(cache.ParameterChanged(SomeMap(), CVpt));
    // This key is in neither map, so a stored map would report it unchanged. Reset must therefore
    // return the cache to holding no map at all, which differs from storing an empty one.
    EXPECT_TRUE(cache.ParameterChanged(SomeMap(), FourCharId("gone")));
}

// The set-up's use of the cache through its token: a change of 'CVpt' only reloads the paper and
// also rebuilds, a second run with the same map skips both; the cache is empty while a rebuild
// runs, and a set-up that throws during its rebuild (an abort) leaves it empty, so the next one
// rebuilds.
TEST(SetupParameterCache, SetUpProtocol)
{
    SetupParameterCache cache;
    int loads = 0;
    int rebuilds = 0;
    auto setUp = [&](ParameterMap const& map, bool failDuringRebuild = false)
    {
        // This question has to come before the token begins. Begin empties the cache, after which
        // every key would count as changed and the paper would load on each rebuild.
        if (cache.ParameterChanged(map, CVpt))
            ++loads;
        // The token lives until the lambda ends, so its scope spans the rebuild. After a normal
        // return the cache holds the map, which is why the second run with the same map skips;
        // after a throw it stays empty.
        SetupCacheToken token;
        if (!token.Begin(cache, map))
            return;
        EXPECT_TRUE(cache.IsEmpty()) << "a rebuild under way is never taken for a finished one";
        ++rebuilds;
        if (failDuringRebuild)
            throw std::runtime_error("aborted");
    };
    ParameterMap first = SomeMap();
    setUp(first);
    ParameterMap second = first;
    SetParameter(second, CVpt, CVp9);
    setUp(second);
    setUp(second);
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(rebuilds, 2);

    EXPECT_THROW(setUp(first, /*failDuringRebuild=*/true), std::runtime_error);
    EXPECT_TRUE(cache.IsEmpty());
    setUp(first);
    // Two rebuilds came before, the failed one was counted before it threw, and this run makes the
    // fourth. Had the failed run left its map in the cache, this run would have matched and
    // stopped at three.
    EXPECT_EQ(rebuilds, 4) << "nothing half-built is taken for valid";
}

} // namespace
