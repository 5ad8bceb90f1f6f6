/*
 * Tests the mask area list, the brush strokes drawn into each area, and the rasterizing of those
 * strokes into 8-bit and 16-bit masks. MaskLayers reads and writes the area text, while BrushMask
 * does the same for the stroke text of one slot. Both are tested for tolerating missing tokens,
 * for refusing impossible counts without changing anything, and for writing text that reads back
 * to itself. The later tests follow a stroke from its dab size through dab positions and stamping
 * to RasterizeMaskArea, where a tile must match the same pixels of the whole image. The expected
 * numbers depend on one another: the 0.36 peak of a full-flow dab and its centre one pixel right
 * and below return in the stamping and tile tests.
 */
#include "imaging/core/AbortTester.h"
#include "render/masks/MaskLayers.h"
#include "render/masks/MaskRasterizer.h"
#include "render/parameters/CommonParameters.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/parameters/ProductParameters.h"
#include "tests/support/AbortTesters.h"

#include <QImage>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace ParamId;

namespace
{

// Layout of an area text: area count, selected index, then for each area an entry count followed
// by its entries. An entry is an id, the number of blank-separated parts in its value, and those
// parts. Here there is one area, index 0 is selected, and 11 entries follow, the last giving id
// 1111847785 the single part -30.
QString const kDefaultAreas = QStringLiteral(
    "1 0 11 1111843436 1 0 1111843443 1 0 1111843444 1 26 1111843695 1 0 1111843701 1 0 1111843702 1 0 "
    "1111847026 1 80 1111847027 1 0 1111847780 1 0 1111847781 1 error 1111847785 1 -30");

/// The token string of an area that holds only the ten overridable ids at 0, as written.
QString ZeroArea()
{
    // The leading 10 is the entry count, so it has to change together with the id list below.
    QString area = QStringLiteral("10");
    // The ids stand in ascending order because the writer sorts its entries and the tests compare
    // the whole text.
    for (int id : {BEbl, BEbs, BEbt, BEco, BEcu, BEcv, BEpr, BEps, BEsd, BEsi})
        area += QStringLiteral(" %1 1 0").arg(id);
    return area;
}

/// The ten overridable ids, each with the real number 0.0, and nothing else.
bool HoldsOnlyZeroOverrides(LayerParameters const& p)
{
    // The size check rules out extra ids; the loop below would not notice them.
    if (p.values.size() != 10)
        return false;
    // The type is checked besides the value because QVariant equality can convert between numeric
    // types, so an integer 0 could pass as 0.0. An absent id yields an invalid variant and fails
    // as well.
    for (int id : p.overridableIds)
        if (p.values.value(id) != QVariant(0.0) || p.values.value(id).userType() != QMetaType::Double)
            return false;
    return true;
}

// ---- Area list texts ------------------------------------------------------------------------

TEST(MaskAreaTexts, DefaultAreaListIsWrittenByteForByte)
{
    MaskLayers layers;
    EXPECT_EQ(layers.ToText(), QStringLiteral("0"));
    // AddLayer returns the index of the slot it filled, and the new area becomes the selected one.
    EXPECT_EQ(layers.AddLayer(DefaultMaskAreaOverrides()), 0);
    EXPECT_EQ(layers.Selected(), 0);
    EXPECT_EQ(layers.ToText(), kDefaultAreas);

    ParameterRegistry registry;
    RegisterProductParameters(registry);
    // The registry holds the same default as literal text, so a change to the default overrides
    // must reach both places.
    EXPECT_EQ(registry.GetDefault(PBco), QVariant(kDefaultAreas));
}

// Each row gives a text, the count and selection it must produce, and the exact text written back.
// Reading is lenient about missing tokens, but writing is strict: sorted ids, with the ten
// overridable ids present in each area.
TEST(MaskAreaTexts, ReadTolerantlyAndWriteBackExactly)
{
    QString const zero = ZeroArea();
    struct Row
    {
        char const* name;
        QString text;
        int count;
        int selected;
        QString written;
    };
    // Example of the repair: "2 7 0 0" asks for two areas with selection 7, so the selection drops
    // to 1, and the two entry counts of 0 become two full areas of ten zeros. A count that is
    // negative or not a number gives no areas and selection -1.
    Row const rows[] = {
        {"no areas", QStringLiteral("0"), 0, -1, QStringLiteral("0")},
        {"empty text", QString(), 0, -1, QStringLiteral("0")},
        {"negative count", QStringLiteral("-3"), 0, -1, QStringLiteral("0")},
        {"count that is no number", QStringLiteral("two"), 0, -1, QStringLiteral("0")},
        {"count alone", QStringLiteral("2"), 2, 0, QStringLiteral("2 0 ") + zero + QLatin1Char(' ') + zero},
        {"selection beyond the count is limited", QStringLiteral("2 7 0 0"), 2, 1,
         QStringLiteral("2 1 ") + zero + QLatin1Char(' ') + zero},
        {"negative selection is limited", QStringLiteral("1 -1 0"), 1, 0, QStringLiteral("1 0 ") + zero},
        {"the registry default", kDefaultAreas, 1, 0, kDefaultAreas},
        {"missing overridable ids appear as 0", QStringLiteral("1 0 1 1111847785 1 -30"), 1, 0,
         QStringLiteral("1 0 10 1111843436 1 0 1111843443 1 0 1111843444 1 0 1111843695 1 0 1111843701 1 0 "
                        "1111843702 1 0 1111847026 1 0 1111847027 1 0 1111847780 1 0 1111847785 1 -30")},
        {"entries are sorted and a repeated id keeps its last value",
         QStringLiteral("1 0 3 1111847785 1 5 1111843436 1 7 1111847785 1 9"), 1, 0,
         QStringLiteral("1 0 10 1111843436 1 7 1111843443 1 0 1111843444 1 0 1111843695 1 0 1111843701 1 0 "
                        "1111843702 1 0 1111847026 1 0 1111847027 1 0 1111847780 1 0 1111847785 1 9")},
        {"value with a doubled blank and one with a leading blank",
         QStringLiteral("1 0 2 1111847781 3 a  b 1111847782 2  x"), 1, 0,
         QStringLiteral("1 0 12 1111843436 1 0 1111843443 1 0 1111843444 1 0 1111843695 1 0 1111843701 1 0 "
                        "1111843702 1 0 1111847026 1 0 1111847027 1 0 1111847780 1 0 1111847781 3 a  b "
                        "1111847782 2  x 1111847785 1 0")},
        {"fewer areas than the count: later slots copy the last one read",
         QStringLiteral("3 2 1 1111847781 1 x"), 3, 2,
         QStringLiteral(
             "3 2 11 1111843436 1 0 1111843443 1 0 1111843444 1 0 1111843695 1 0 1111843701 1 0 "
             "1111843702 1 0 1111847026 1 0 1111847027 1 0 1111847780 1 0 1111847781 1 x 1111847785 1 0 "
             "11 1111843436 1 0 1111843443 1 0 1111843444 1 0 1111843695 1 0 1111843701 1 0 "
             "1111843702 1 0 1111847026 1 0 1111847027 1 0 1111847780 1 0 1111847781 1 x 1111847785 1 0 "
             "11 1111843436 1 0 1111843443 1 0 1111843444 1 0 1111843695 1 0 1111843701 1 0 "
             "1111843702 1 0 1111847026 1 0 1111847027 1 0 1111847780 1 0 1111847781 1 x 1111847785 1 0")},
        {"three full areas",
         QStringLiteral("3 1 ") + zero + QLatin1Char(' ') + zero + QLatin1Char(' ') + zero, 3, 1,
         QStringLiteral("3 1 ") + zero + QLatin1Char(' ') + zero + QLatin1Char(' ') + zero},
    };
    for (Row const& r : rows)
    {
        SCOPED_TRACE(r.name);
        MaskLayers layers;
        EXPECT_TRUE(layers.FromText(r.text));
        EXPECT_EQ(layers.Count(), r.count);
        EXPECT_EQ(layers.Selected(), r.selected);
        EXPECT_EQ(layers.ToText(), r.written);
        // A second record reads the output, so that nothing left in the first one can hide a value
        // missing from the text.
        MaskLayers again;
        EXPECT_TRUE(again.FromText(layers.ToText()));
        EXPECT_EQ(again.ToText(), r.written) << "what is written reads back to itself";
    }
}

// Resetting the list must also drop old override values, in the slots beyond the new count too.
TEST(MaskAreaTexts, ResetAndBareCountGiveFreshParameterRecords)
{
    for (char const* text : {"0", "", "-3", "2", "2 7 0 0"})
    {
        SCOPED_TRACE(text);
        MaskLayers layers;
        // Fills slot 0 with non-zero overrides first; without this the loop below would pass on
        // untouched records.
        layers.AddLayer(DefaultMaskAreaOverrides());
        ASSERT_TRUE(layers.FromText(QString::fromLatin1(text)));
        for (int slot = 0; slot < MaskLayers::kSlotCount; ++slot)
            EXPECT_TRUE(HoldsOnlyZeroOverrides(*layers.Parameters(slot))) << "slot " << slot;
    }
}

// Values read from text stay strings, unlike values passed to AddLayer, which keep the type they
// were given. Code that reads an override therefore has to convert it, as toInt does here.
TEST(MaskAreaTexts, OverridesReadAsTexts)
{
    MaskLayers layers;
    ASSERT_TRUE(layers.FromText(kDefaultAreas));
    ParameterMap const& values = layers.Parameters(0)->values;
    EXPECT_EQ(values.value(BEsi), QVariant(QStringLiteral("-30")));
    EXPECT_EQ(values.value(BEse), QVariant(QStringLiteral("error")));
    EXPECT_EQ(values.value(BEsi).toInt(), -30);
}

// A count is checked against what can really follow it before anything is replaced, so a huge
// number causes neither a long loop nor a large allocation. In "1 0 3 1111847785 1" the entry
// count 3 is followed by two tokens and is refused. The area count is held to the three slots
// instead, which is why "2" alone is still accepted.
TEST(MaskAreaTexts, CountsBeyondTheTextAreRefusedAndChangeNothing)
{
    struct Row
    {
        char const* name;
        QString text;
    };
    Row const rows[] = {
        {"more areas than slots", QStringLiteral("4 0 0 0 0 0")},
        {"a count of two billion areas", QStringLiteral("2000000000")},
        {"entry count far beyond the tokens", QStringLiteral("1 0 1000000000")},
        {"entry count one beyond the tokens", QStringLiteral("1 0 3 1111847785 1")},
        {"part count far beyond the tokens", QStringLiteral("1 0 1 1111847781 2000000000 x")},
        {"part count beyond the tokens of the second area", QStringLiteral("2 0 0 1 1111847781 5 a b")},
    };
    for (Row const& r : rows)
    {
        SCOPED_TRACE(r.name);
        MaskLayers layers;
        ASSERT_TRUE(layers.FromText(kDefaultAreas));
        // Taken before the refused read, so that the check below compares identity and not just
        // equal contents.
        auto const parameters = layers.Parameters(0);
        EXPECT_FALSE(layers.FromText(r.text));
        EXPECT_EQ(layers.Count(), 1);
        EXPECT_EQ(layers.Selected(), 0);
        EXPECT_EQ(layers.Parameters(0), parameters) << "the slot object is the same one";
        EXPECT_EQ(layers.ToText(), kDefaultAreas);
    }
}

// ---- Stroke list texts ----------------------------------------------------------------------

TEST(MaskStrokeTexts, ReadTolerantlyAndWriteBackExactly)
{
    // The stroke text is a stroke count, then for each stroke its size, feather, flow and point
    // count, followed by x and y of each point. A lone -1 stands for an absent area, which differs
    // from 0, an area in use without strokes.
    struct Row
    {
        char const* name;
        QString text;
        bool absent;
        int strokes;
        QString written;
    };
    // Size and feather are limited to 0 through 1, as "2 -3" becoming "1 0" shows, while points
    // may lie outside that range. Numbers are written with six significant digits, so 0.333333333
    // comes back as 0.333333 and a second pass changes nothing more.
    Row const rows[] = {
        {"absent area", QStringLiteral("-1"), true, 0, QStringLiteral("-1")},
        {"no strokes", QStringLiteral("0"), false, 0, QStringLiteral("0")},
        {"empty text", QString(), false, 0, QStringLiteral("0")},
        {"one erasing stroke through two points", QStringLiteral("1 0.25 0.5 -0.6 2 0.1 0.2 0.3 0.4"), false,
         1, QStringLiteral("1 0.25 0.5 -0.6 2 0.1 0.2 0.3 0.4")},
        {"sizes out of range are clamped", QStringLiteral("1 2 -3 0.5 1 0.1 0.2"), false, 1,
         QStringLiteral("1 1 0 0.5 1 0.1 0.2")},
        {"a stroke without points", QStringLiteral("1 0.5 0.5 1 0"), false, 1,
         QStringLiteral("1 0.5 0.5 1 0")},
        {"two strokes, points outside the image kept",
         QStringLiteral("2 0 1 1 1 -0.5 1.5 0.125 0.75 0.25 2 0 0 1 1"), false, 2,
         QStringLiteral("2 0 1 1 1 -0.5 1.5 0.125 0.75 0.25 2 0 0 1 1")},
        {"six significant digits and exponents",
         QStringLiteral("1 0.1 0.333333333 1 2 0.00005 1234567 1e-9 0.5"), false, 1,
         QStringLiteral("1 0.1 0.333333 1 2 5e-05 1.23457e+06 1e-09 0.5")},
        {"negative zero is written 0", QStringLiteral("1 0 -0 -0 1 -0 0"), false, 1,
         QStringLiteral("1 0 0 0 1 0 0")},
        {"missing tokens of the last stroke read as 0", QStringLiteral("2 0.5 0.5 0.5 0"), false, 2,
         QStringLiteral("2 0.5 0.5 0.5 0 0 0 0 0")},
        {"a missing y reads as 0", QStringLiteral("1 0.5 0.5 0.5 2 0.1 0.2 0.3"), false, 1,
         QStringLiteral("1 0.5 0.5 0.5 2 0.1 0.2 0.3 0")},
        {"tokens that are no finite number read as 0", QStringLiteral("1 x nan 0.5 1 inf 0.2"), false, 1,
         QStringLiteral("1 0 0 0.5 1 0 0.2")},
        {"the point count is read as a float and truncated", QStringLiteral("1 0.5 0.5 0.5 1.9 0.1 0.2"),
         false, 1, QStringLiteral("1 0.5 0.5 0.5 1 0.1 0.2")},
        {"negative point count reads no points", QStringLiteral("1 0.5 0.5 0.5 -4"), false, 1,
         QStringLiteral("1 0.5 0.5 0.5 0")},
    };
    for (Row const& r : rows)
    {
        SCOPED_TRACE(r.name);
        BrushMask mask;
        // Starts from the opposite flag, so the read has to set it in both directions.
        mask.absent = !r.absent;
        EXPECT_TRUE(mask.FromText(r.text));
        EXPECT_EQ(mask.absent, r.absent);
        EXPECT_EQ(static_cast<int>(mask.strokes.size()), r.strokes);
        EXPECT_EQ(mask.ToText(), r.written);
        EXPECT_EQ(BrushMask(mask.ToText()).ToText(), r.written) << "what is written reads back to itself";
    }
}

// The text form rounds to six digits, so the values in memory are checked directly here.
TEST(MaskStrokeTexts, ReadValuesKeepFloatPrecision)
{
    BrushMask const mask(QStringLiteral("1 2 -3 0.5 1 0.1 0.2"));
    ASSERT_EQ(mask.strokes.size(), 1u);
    MaskBrushStroke const& s = *mask.strokes[0];
    EXPECT_EQ(s.size, 1.0f);
    EXPECT_EQ(s.feather, 0.0f);
    EXPECT_EQ(s.flow, 0.5f);
    ASSERT_EQ(s.points.size(), 1u);
    // Coordinates pass through float before they are stored as double: 0.1f widened is about
    // 0.1000000015, not 0.1. Parsing straight to double would fail this comparison.
    EXPECT_EQ(s.points[0], QPointF(static_cast<double>(0.1f), static_cast<double>(0.2f)));
}

// A stroke or point count may not exceed the number of tokens left. "5 0.5 0.5 0.5" asks for five
// strokes from three tokens and is refused, while two strokes from four tokens are accepted
// elsewhere, with the missing tokens read as 0.
TEST(MaskStrokeTexts, CountsBeyondTheTextAreRefusedAndChangeNothing)
{
    struct Row
    {
        char const* name;
        QString text;
    };
    Row const rows[] = {
        {"a billion strokes", QStringLiteral("1000000000")},
        {"one stroke without any token", QStringLiteral("1")},
        {"more strokes than tokens", QStringLiteral("5 0.5 0.5 0.5")},
        {"a billion points", QStringLiteral("1 0.5 0.5 0.5 1e9")},
        {"points beyond the tokens of the second stroke", QStringLiteral("2 0 0 0 0 0.5 0.5 0.5 3 0.1 0.2")},
    };
    for (Row const& r : rows)
    {
        SCOPED_TRACE(r.name);
        BrushMask mask(QStringLiteral("1 0.25 0.5 -0.6 2 0.1 0.2 0.3 0.4"));
        // Kept so that the check after the refused read can tell the same stroke object from an
        // equal new one.
        auto const stroke = mask.strokes.at(0);
        EXPECT_FALSE(mask.FromText(r.text));
        ASSERT_EQ(mask.strokes.size(), 1u);
        EXPECT_EQ(mask.strokes[0], stroke);
        EXPECT_FALSE(mask.absent);

        // FromTokens works on the caller's list, so a refusal must also leave that list whole for
        // whoever reads on.
        QStringList tokens = r.text.split(QLatin1Char(' '));
        QStringList const before = tokens;
        EXPECT_FALSE(mask.FromTokens(tokens));
        EXPECT_EQ(tokens, before) << "a refused text consumes no tokens";

        MaskLayers layers;
        // Puts slot 0 in use first, so a count of 1 afterwards shows that the refused text for
        // slot 2 changed nothing.
        ASSERT_TRUE(layers.SetLayerStrokes(0, QStringLiteral("0")));
        EXPECT_FALSE(layers.SetLayerStrokes(2, r.text));
        EXPECT_EQ(layers.Count(), 1) << "a refused stroke text brings no slot into use";
    }
}

// Stroke texts can be embedded in a longer token list: FromTokens takes exactly the tokens of its
// strokes and leaves the rest to the caller.
TEST(MaskStrokeTexts, TokensAreConsumedFromTheFront)
{
    QStringList tokens = {QStringLiteral("1"), QStringLiteral("0.5 0.5 0.5 1"), QStringLiteral("0.1 0.2"),
                          QStringLiteral("rest")};
    // Joining and splitting again breaks the grouped strings above into single tokens. Seven of
    // them belong to the stroke, 1 + 4 + 2, and "rest" stays.
    tokens = tokens.join(QLatin1Char(' ')).split(QLatin1Char(' '));
    BrushMask mask;
    EXPECT_TRUE(mask.FromTokens(tokens));
    EXPECT_EQ(tokens, QStringList{QStringLiteral("rest")});
    EXPECT_EQ(BrushMask::TakeToken(tokens), QStringLiteral("rest"));
    EXPECT_TRUE(tokens.isEmpty());
    // Taking from an empty list gives an empty string, which is how missing tokens at the end of a
    // text can be tolerated.
    EXPECT_TRUE(BrushMask::TakeToken(tokens).isEmpty());
}

// Feeds random mixtures of valid ids, counts, odd numbers and blanks to both readers. Accepted
// text must reach a stable written form at once, and refused text must leave the earlier contents
// in place.
TEST(MaskTexts, RandomTokenSoupIsReadSafelyAndWhatIsAcceptedIsStable)
{
    // Same seed, same texts: a failure here reproduces.
    std::mt19937 random(20240611u);
    // The empty entry produces doubled blanks, and the last entry holds a blank itself and so adds
    // two tokens in one pick.
    char const* const alphabet[] = {"0",   "1",   "2",    "3",          "4",          "-1",
                                    "7",   "0.5", "-0.6", "1e9",        "2000000000", "nan",
                                    "inf", "x",   "",     "1111847785", "1111847781", "0.25 0.5"};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(alphabet)) - 1);
    std::uniform_int_distribution<int> length(0, 24);
    int accepted = 0;
    int refused = 0;
    for (int round = 0; round < 3000; ++round)
    {
        QStringList parts;
        for (int i = length(random); i > 0; --i)
            parts << QString::fromLatin1(alphabet[pick(random)]);
        QString const text = parts.join(QLatin1Char(' '));
        SCOPED_TRACE(text.toStdString());

        MaskLayers layers;
        // A known starting list makes the refusal branch meaningful, since the text must still
        // equal it afterwards.
        ASSERT_TRUE(layers.FromText(kDefaultAreas));
        if (layers.FromText(text))
        {
            ++accepted;
            ASSERT_LE(layers.Count(), 3);
            QString const written = layers.ToText();
            MaskLayers again;
            ASSERT_TRUE(again.FromText(written));
            ASSERT_EQ(again.ToText(), written);
        }
        else
        {
            ++refused;
            ASSERT_EQ(layers.ToText(), kDefaultAreas);
        }

        BrushMask mask(QStringLiteral("1 0.25 0.5 -0.6 1 0.1 0.2"));
        if (mask.FromText(text))
        {
            // Each accepted stroke needs at least one token after the count, and a part yields at
            // most two tokens, so twice the number of parts bounds the strokes.
            ASSERT_LE(mask.strokes.size(), static_cast<size_t>(parts.size()) * 2);
            QString const written = mask.ToText();
            ASSERT_EQ(BrushMask(written).ToText(), written);
        }
        else
        {
            ASSERT_EQ(mask.ToText(), QStringLiteral("1 0.25 0.5 -0.6 1 0.1 0.2"));
        }
    }
    // Guards the generator itself: if a change to the alphabet made nearly all area texts fall on
    // one side, the other branch would hardly be tested.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

// ---- The record -----------------------------------------------------------------------------

TEST(MaskLayers, StrokeTextsBringSlotsIntoUseAndOutOfIt)
{
    MaskLayers layers;
    ASSERT_TRUE(layers.FromText(QStringLiteral("3 2")));
    // Slot 1 becomes absent, so the count falls from 3 to 1 although slot 2 was not touched, and
    // the selection is pulled from 2 to 0.
    EXPECT_TRUE(layers.SetLayerStrokes(1, QStringLiteral("-1")));
    EXPECT_EQ(layers.Count(), 1);
    EXPECT_EQ(layers.Selected(), 0);
    // Making slot 2 present also brings slot 1 back into use, because areas in use have no gaps.
    EXPECT_TRUE(layers.SetLayerStrokes(2, QStringLiteral("0")));
    EXPECT_EQ(layers.Count(), 3);
    EXPECT_TRUE(layers.Strokes(2)->strokes.empty());
    EXPECT_FALSE(layers.SetLayerStrokes(3, QStringLiteral("0")));
    EXPECT_FALSE(layers.SetLayerStrokes(-1, QStringLiteral("0")));
    EXPECT_EQ(layers.Count(), 3);
}

// The default area text counts one area, yet the record rebuilt from the full default parameters
// has three. FromParameters therefore does more than read that text.
TEST(MaskLayers, TheDefaultParametersRebuildThreeEmptyAreas)
{
    ParameterRegistry registry;
    RegisterProductParameters(registry);
    ParameterMap defaults;
    SetDefaultParameters(defaults, registry);
    MaskLayers layers;
    EXPECT_TRUE(layers.FromParameters(defaults));
    EXPECT_EQ(layers.Count(), 3);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_TRUE(layers.Strokes(slot)->strokes.empty());
    EXPECT_EQ(layers.Parameters(0)->values.value(BEsi), QVariant(QStringLiteral("-30")));
}

TEST(MaskLayers, AddLayerFillsTheNextSlotUpToThree)
{
    MaskLayers layers;
    // Leaves a stroke and the absent flag in a slot that is not in use yet, to prove that AddLayer
    // clears both.
    layers.Strokes(0)->FromText(QStringLiteral("1 0.5 0 1 1 0.5 0.5"));
    layers.Strokes(0)->absent = true;
    ParameterMap overrides;
    SetParameter(overrides, BEsi, 12);
    for (int expected = 0; expected < 3; ++expected)
    {
        EXPECT_EQ(layers.AddLayer(overrides), expected);
        EXPECT_EQ(layers.Selected(), expected);
    }
    EXPECT_EQ(layers.Count(), 3);
    EXPECT_TRUE(layers.Strokes(0)->strokes.empty()) << "the added area starts without strokes";
    EXPECT_FALSE(layers.Strokes(0)->absent);
    // A given override keeps its integer type, and ids that were not given are filled in with the
    // real number 0.0.
    EXPECT_EQ(layers.Parameters(2)->values.value(BEsi), QVariant(12));
    EXPECT_EQ(layers.Parameters(2)->values.value(BEcu), QVariant(0.0));
    QString const before = layers.ToText();
    EXPECT_EQ(layers.AddLayer(overrides), -1) << "a fourth area is refused";
    EXPECT_EQ(layers.Count(), 3);
    EXPECT_EQ(layers.ToText(), before);
}

/// Three areas whose strokes and 'BEsi' values tell them apart; area 2 selected.
MaskLayers ThreePaintedAreas()
{
    MaskLayers layers;
    for (int i = 0; i < 3; ++i)
    {
        ParameterMap overrides;
        SetParameter(overrides, BEsi, 10 * (i + 1));
        layers.AddLayer(overrides);
        layers.SetLayerStrokes(i, QStringLiteral("1 0.5 0 1 1 0.%1 0.5").arg(i + 1));
    }
    return layers;
}

// Removal shifts stroke and parameter slots together, so each area keeps its own overrides. The
// selection follows: with area 2 selected, removing area 0 leaves 1, and removing the last area
// leaves -1.
TEST(MaskLayers, RemoveLayerMovesLaterAreasDown)
{
    MaskLayers layers = ThreePaintedAreas();
    // Copies the list of stroke pointers, so the later comparison checks that the same objects
    // moved down.
    auto const secondStrokes = layers.Strokes(1)->strokes;
    layers.RemoveLayer(0);
    EXPECT_EQ(layers.Count(), 2);
    EXPECT_EQ(layers.Selected(), 1);
    EXPECT_EQ(layers.Strokes(0)->strokes, secondStrokes) << "stroke objects are shared, not cloned";
    EXPECT_EQ(layers.Strokes(1)->ToText(), QStringLiteral("1 0.5 0 1 1 0.3 0.5"));
    EXPECT_EQ(layers.Strokes(2)->ToText(), QStringLiteral("-1"));
    EXPECT_EQ(layers.Parameters(0)->values.value(BEsi), QVariant(20));
    EXPECT_EQ(layers.Parameters(1)->values.value(BEsi), QVariant(30));
    // Two slots now share one parameter record, so changing a record in place through one of them
    // would show in the other.
    EXPECT_EQ(layers.Parameters(1), layers.Parameters(2)) << "the freed slot refers to the moved record";

    layers.RemoveLayer(1);
    EXPECT_EQ(layers.Count(), 1);
    EXPECT_EQ(layers.Selected(), 0);

    // Index 1 equals the count at this point, so it tests the upper limit exactly; indexes outside
    // the used range are ignored.
    for (int index : {-1, 1, 5})
    {
        layers.RemoveLayer(index);
        EXPECT_EQ(layers.Count(), 1);
    }
    layers.RemoveLayer(0);
    EXPECT_EQ(layers.Count(), 0);
    EXPECT_EQ(layers.Selected(), -1);
    EXPECT_EQ(layers.ToText(), QStringLiteral("0"));
}

TEST(MaskLayers, ClearSelectedStrokesEmptiesOnlyTheSelectedArea)
{
    MaskLayers layers = ThreePaintedAreas();
    // Moves the selection to area 1 by means of the area text. This leaves the strokes alone, as
    // the checks on areas 0 and 2 show.
    ASSERT_TRUE(layers.FromText(QStringLiteral("3 1")));
    layers.ClearSelectedStrokes();
    EXPECT_EQ(layers.Strokes(0)->strokes.size(), 1u);
    EXPECT_TRUE(layers.Strokes(1)->strokes.empty());
    EXPECT_FALSE(layers.Strokes(1)->absent);
    EXPECT_EQ(layers.Strokes(2)->strokes.size(), 1u);

    // With no area selected the call has nothing to clear and must not index a slot with -1.
    MaskLayers none;
    none.ClearSelectedStrokes();
    EXPECT_EQ(none.Count(), 0);
}

// Copying a record is shallow. Stroke changes go into the shared object and show in the copies,
// while reading an area text installs new parameter records and leaves the old ones to the copy.
// Count belongs to each copy, so the copy still has three areas after the original drops to one.
TEST(MaskLayers, CopiesShareSlotsUntilOneIsReplaced)
{
    MaskLayers original = ThreePaintedAreas();
    MaskLayers const copy = original;
    EXPECT_EQ(copy.OverlayColors()[5], QColor(255, 0, 0));

    original.SetLayerStrokes(0, QStringLiteral("0"));
    EXPECT_TRUE(copy.Strokes(0)->strokes.empty()) << "stroke lists change in place for every copy";

    original.FromText(QStringLiteral("1 0 1 1111847785 1 99"));
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.Parameters(0)->values.value(BEsi), QVariant(10))
        << "a replaced parameter slot stays in the copy";

    // Only the two named ids survive the restriction. BEco was not in the text read above, yet it
    // comes out as 0.
    original.RestrictLayerParameters({BEsi, BEco});
    EXPECT_EQ(original.Parameters(0)->values.keys(), (QList<int>{BEco, BEsi}));
    EXPECT_EQ(original.Parameters(0)->values.value(BEco), QVariant(QStringLiteral("0")));
    EXPECT_EQ(original.Parameters(0)->values.value(BEsi), QVariant(QStringLiteral("99")));
}

// ---- Dabs and stamping ----------------------------------------------------------------------

TEST(MaskDabs, SizesAndSpacingOnA3000By2000Image)
{
    struct Row
    {
        char const* name;
        float size, feather, flow;
        float base;
        int side, half, spacing;
    };
    // The base extents fit 0.3 times the image diagonal times size to the power 1.5: the diagonal
    // is 3605.55, so size 1 gives 1081.67 and size 0.5 gives 382.43. Below 5 pixels the floor
    // applies. Feather widens the side but not the base, and an erasing flow of -1 spaces its dabs
    // like +1.
    Row const rows[] = {
        {"half size, hard, full flow", 0.5f, 0.0f, 1.0f, 382.43f, 403, 201, 20},
        {"half size, half feather, half flow", 0.5f, 0.5f, 0.5f, 382.43f, 585, 292, 58},
        {"half size erasing spaces like adding", 0.5f, 0.0f, -1.0f, 382.43f, 403, 201, 20},
        {"size 0 gives the 5-pixel floor", 0.0f, 0.0f, 1.0f, 5.0f, 7, 3, 1},
        {"full size, full feather, no flow", 1.0f, 1.0f, 0.0f, 1081.67f, 2165, 1082, 271},
    };
    for (Row const& r : rows)
    {
        SCOPED_TRACE(r.name);
        MaskDabGeometry const g = ComputeMaskDabGeometry(r.size, r.feather, r.flow, 3000, 2000);
        EXPECT_NEAR(g.baseExtent, r.base, 0.01f);
        EXPECT_EQ(g.side, r.side);
        EXPECT_EQ(g.halfSide, r.half);
        EXPECT_EQ(g.spacing, r.spacing);
        // An odd side leaves one middle pixel, so the half side, 201 for 403, is the same to both
        // sides of it.
        EXPECT_EQ(g.side % 2, 1);
    }
}

TEST(MaskDabs, SmallestDabIsSevenPixelsWithTheDiscOneRightAndBelow)
{
    MaskBrushStroke const stroke(0.0f, 0.0f, 1.0f);
    auto const dab = MakeMaskBrushImage(stroke, QRect(0, 0, 3000, 2000), Qt::white);
    ASSERT_TRUE(dab);
    ASSERT_EQ(dab->size(), QSize(7, 7));
    EXPECT_EQ(dab->format(), QImage::Format_ARGB32_Premultiplied);
    // The peak is the square of 0.6 times the flow, cut to a whole number: 0.36 * 255 = 91.8 gives
    // 91. The image is premultiplied, so a white dab has the same value in red as in alpha.
    int const peak = static_cast<int>(0.36f * 255.0f);
    EXPECT_EQ(qAlpha(dab->pixel(4, 4)), peak);
    EXPECT_EQ(qRed(dab->pixel(4, 4)), peak);
    int maxAlpha = 0;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
        {
            int const a = qAlpha(dab->pixel(x, y));
            maxAlpha = std::max(maxAlpha, a);
            // The disc is centred on pixel 4 rather than the middle pixel 3, so columns and rows 0
            // and 1 have no mirror partner inside the image and must be empty. The other pixels
            // pair up, for example 2 with 6.
            if (x < 2 || y < 2)
            {
                EXPECT_EQ(a, 0) << x << "," << y;
            }
            else
            {
                EXPECT_EQ(a, qAlpha(dab->pixel(8 - x, 8 - y))) << "symmetric about (4, 4)";
            }
        }
    EXPECT_EQ(maxAlpha, peak);

    EXPECT_FALSE(MakeMaskBrushImage(stroke, QRect(0, 0, 0, 2000), Qt::white)) << "no area, no dab";
    auto const coloured =
        MakeMaskBrushImage(MaskBrushStroke(0.0f, 0.0f, -0.5f), QRect(0, 0, 10, 10), QColor(200, 100, 0));
    // A negative flow counts by its magnitude here: (0.6 * 0.5) squared is 0.09, so alpha is 22.95
    // cut to 22. Erasing is a matter of how the dab is stamped, not of its pixels.
    float const a = (0.6f * 0.5f) * (0.6f * 0.5f);
    EXPECT_EQ(qAlpha(coloured->pixel(4, 4)), static_cast<int>(a * 255.0f));
    EXPECT_EQ(qRed(coloured->pixel(4, 4)), static_cast<int>(200.0f * a));
    EXPECT_EQ(qGreen(coloured->pixel(4, 4)), static_cast<int>(100.0f * a));
}

/// A target over the whole of a W x H image.
struct WholeTarget
{
    QImage image;
    MaskPaintTarget target;
    // The target keeps a pointer to the image member, so an object of this type has to stay where
    // it was built; a copy would still paint into the first image. The fill is needed because
    // QImage leaves new pixels uninitialised.
    WholeTarget(int w, int h, uint32_t fill = 0)
    {
        image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(fill);
        target.image = &image;
        target.SetRects(QRectF(0, 0, w, h), QRectF(0, 0, w, h));
    }
};

// Points are fractions of the image and are turned into pixels before the segment is divided
// evenly and cut to whole pixels. In these rows the number of positions is |dx| + |dy| divided by
// the spacing, but at least two: (10 + 10) / 5 gives four.
TEST(MaskDabs, SegmentPositionsIncludeBothEnds)
{
    WholeTarget t(1000, 100);
    struct Row
    {
        char const* name;
        QPointF a, b;
        int spacing;
        std::vector<QPoint> expected;
    };
    Row const rows[] = {
        {"10 pixels with spacing 20 still gets both ends",
         {0.1, 0.5},
         {0.11, 0.5},
         20,
         {{100, 50}, {110, 50}}},
        {"40 pixels with spacing 10: four positions",
         {0.1, 0.5},
         {0.14, 0.5},
         10,
         {{100, 50}, {113, 50}, {126, 50}, {140, 50}}},
        {"backwards and down", {0.2, 0.1}, {0.19, 0.2}, 5, {{200, 10}, {196, 13}, {193, 16}, {190, 20}}},
        {"a point repeated", {0.3, 0.3}, {0.3, 0.3}, 1, {{300, 30}, {300, 30}}},
    };
    for (Row const& r : rows)
    {
        SCOPED_TRACE(r.name);
        std::vector<QPoint> positions;
        MaskBrushStroke::AppendSegmentDabs(positions, r.a, r.b, t.target, r.spacing, NeverAborted());
        EXPECT_EQ(positions, r.expected);
    }
}

// A segment may be vastly longer than the image, so its positions must be limited to the
// neighbourhood of the tile; one dab per pixel over the full length would exhaust memory and time.
TEST(MaskDabs, CoordinatesFarOutsideTheImageStampOnlyNearTheTile)
{
    WholeTarget t(300, 200);
    std::vector<QPoint> positions;
    MaskBrushStroke::AppendSegmentDabs(positions, {-1.0e30, 0.5}, {1.0e30, 0.5}, t.target, 1, NeverAborted());
    EXPECT_LT(positions.size(), 100000u) << "the list stays near the tile's size";
    for (QPoint const& p : positions)
    {
        EXPECT_GT(p.x(), -3000);
        EXPECT_LT(p.x(), 3300);
    }
    positions.clear();
    // The ends still fit into a float, but their difference of 6.0e38 does not, so this covers
    // overflow in the length of the segment.
    MaskBrushStroke::AppendSegmentDabs(positions, {-3.0e38, 0.5}, {3.0e38, 0.5}, t.target, 1, NeverAborted());
    EXPECT_LT(positions.size(), 100000u);

    // Along the image's own row the far segment still covers it, as a short one would.
    MaskBrushStroke stroke(0.0f, 0.0f, 1.0f);
    stroke.points = {{-1000.0, 0.5}, {1000.0, 0.5}};
    stroke.Paint(t.target, Qt::white, NeverAborted());
    // Relative y 0.5 is row 100, and the disc sits one pixel lower, hence row 101. Row 150 is far
    // beyond a 7-pixel dab and shows that the limited segment kept its height.
    EXPECT_GT(qAlpha(t.image.pixel(150, 101)), 0);
    EXPECT_EQ(qAlpha(t.image.pixel(150, 150)), 0);
}

// Returns the alpha where a dab is strongest, which is one pixel right and below the position it
// was stamped at.
int CentreAlpha(QImage const& image, QPoint stamped)
{
    return qAlpha(image.pixel(stamped + QPoint(1, 1)));
}

// An adding dab covers a share of what is still open, and an erasing dab keeps a share of what is
// there. Two full dabs give 1 - 0.64 * 0.64 = 0.59, and one erasing dab on a full mask leaves
// 0.64.
TEST(MaskStamping, AddingTwiceAndErasing)
{
    struct Row
    {
        char const* name;
        uint32_t fill;
        QStringList strokes;
        double coverage;
    };
    Row const rows[] = {
        {"one dab adds 0.36", 0u, {QStringLiteral("1 0 0 1 1 0.5 0.5")}, 0.36},
        {"two strokes at one spot",
         0u,
         {QStringLiteral("1 0 0 1 1 0.5 0.5"), QStringLiteral("1 0 0 1 1 0.5 0.5")},
         1.0 - 0.64 * 0.64},
        {"erasing a full mask", 0xFFFFFFFFu, {QStringLiteral("1 0 0 -1 1 0.5 0.5")}, 0.64},
        {"erasing with half flow", 0xFFFFFFFFu, {QStringLiteral("1 0 0 -0.5 1 0.5 0.5")}, 1.0 - 0.09},
        {"erasing nothing leaves nothing", 0u, {QStringLiteral("1 0 0 -1 1 0.5 0.5")}, 0.0},
        {"negative zero flow adds nothing", 0u, {QStringLiteral("1 0 0 -0 1 0.5 0.5")}, 0.0},
    };
    for (Row const& r : rows)
    {
        SCOPED_TRACE(r.name);
        WholeTarget t(64, 64, r.fill);
        BrushMask mask(QStringLiteral("0"));
        for (QString const& s : r.strokes)
            mask.strokes.push_back(BrushMask(s).strokes.at(0));
        mask.Paint(t.target, NeverAborted(), Qt::white);
        // The tolerance of two 8-bit steps allows for the peak being cut to 91 and for rounding in
        // each blend.
        EXPECT_NEAR(CentreAlpha(t.image, {32, 32}) / 255.0, r.coverage, 2.0 / 255.0);
        // The strokes are shared objects, and painting leaves a spacing of at least 1 in them, so
        // that dividing a segment cannot divide by zero.
        EXPECT_GE(mask.strokes[0]->spacing, 1);
    }
}

TEST(MaskStamping, OnePointStampsOnceAndTwoPointsStampTheFirstTwice)
{
    // Each dab at the size floor adds 0.36 at its centre, so the coverage counts the dabs. Two
    // points at one spot stamp the first point, then both ends of the segment: three dabs.
    WholeTarget one(100, 20);
    BrushMask(QStringLiteral("1 0 0 1 1 0.5 0.5")).Paint(one.target, NeverAborted(), Qt::white);
    WholeTarget two(100, 20);
    BrushMask(QStringLiteral("1 0 0 1 2 0.5 0.5 0.5 0.5")).Paint(two.target, NeverAborted(), Qt::white);
    EXPECT_NEAR(CentreAlpha(one.image, {50, 10}), 91, 1);
    EXPECT_NEAR(CentreAlpha(two.image, {50, 10}) / 255.0, 1.0 - 0.64 * 0.64 * 0.64, 2.0 / 255.0);

    WholeTarget none(100, 20);
    BrushMask(QStringLiteral("1 0.5 0.5 1 0")).Paint(none.target, NeverAborted(), Qt::white);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(none.image.pixel(x, y), 0u) << "a stroke without points paints nothing";
}

// Drawing with the pointer must give the same pixels as a later redraw from the recorded points,
// or the mask would change when it is rendered again.
TEST(MaskStamping, InteractiveStrokeMatchesTheRedrawnOne)
{
    MaskBrushStroke stroke(0.1f, 0.3f, 1.0f);
    WholeTarget live(200, 100);
    auto const dab = MakeMaskBrushImage(stroke, QRect(0, 0, 200, 100), Qt::white);
    QRect const imageRect(0, 0, 200, 100);
    stroke.BeginAt({40, 50}, live.target, *dab, imageRect);
    EXPECT_EQ(stroke.points.size(), 1u);
    // A move that is too short records no point. If it did, the redraw would stamp a segment that
    // the live image does not have.
    EXPECT_FALSE(stroke.ExtendTo({41, 50}, live.target, *dab, imageRect)) << "closer than the spacing";
    EXPECT_EQ(stroke.points.size(), 1u);
    EXPECT_TRUE(stroke.ExtendTo({120, 60}, live.target, *dab, imageRect));
    EXPECT_EQ(stroke.points.size(), 2u);

    WholeTarget redrawn(200, 100);
    // The redraw works from the recorded points alone; the live calls took pixel positions inside
    // the image rectangle.
    MaskBrushStroke copy = stroke;
    copy.Paint(redrawn.target, Qt::white, NeverAborted());
    EXPECT_EQ(live.image, redrawn.image);
}

// ---- Tile masks -----------------------------------------------------------------------------

/// Small strokes, a near-largest dab reaching over many tiles, and an erasing stroke.
BrushMask SomeStrokes()
{
    return BrushMask(QStringLiteral("4 0.1 0.4 1 3 0.2 0.3 0.5 0.6 0.9 0.2 0.05 0 0.7 1 0.4 0.4 "
                                    "0.95 1 0.3 1 0.97 0.05 0.2 0 -0.8 2 0.1 0.5 0.9 0.5"));
}

// Callers name T explicitly, since a plain 0 is an int and would conflict with the sample type
// deduced from the mask.
template <class T> void Fill(SingleChannelImage<T>& mask, T value)
{
    mask.Fill(value, mask.bounds());
}

// Tiles are rendered independently, so a dab that crosses a border must come out the same from
// both sides. Dab size and position therefore have to follow the whole rectangle and not the tile.
TEST(RasterizeMaskArea, TilesGiveTheSamePixelsAsTheWholeImage)
{
    IntRect const whole(0, 0, 300, 200);
    AbortTester const& abort = NeverAborted();
    SingleChannelImage<unsigned char> reference(whole);
    Fill<unsigned char>(reference, 0);
    RasterizeMaskArea(SomeStrokes(), whole, reference, abort);

    int covered = 0;
    for (int y = 0; y < 200; y += 64)
        for (int x = 0; x < 300; x += 64)
        {
            // The last tiles are cut to the image: 256 to 300 across and 192 to 200 down, which
            // tests tiles that are not square.
            IntRect const tile(x, y, std::min(x + 64, 300), std::min(y + 64, 200));
            SingleChannelImage<unsigned char> mask(tile);
            Fill<unsigned char>(mask, 0);
            RasterizeMaskArea(SomeStrokes(), whole, mask, abort);
            for (int ty = tile.y0; ty < tile.y1; ++ty)
                for (int tx = tile.x0; tx < tile.x1; ++tx)
                {
                    ASSERT_EQ(*mask.PixelAddress(tx, ty), *reference.PixelAddress(tx, ty)) << tx << "," << ty;
                    ++covered;
                }
        }
    // Confirms that the tiles cover the image exactly once, so no pixel escaped the comparison.
    EXPECT_EQ(covered, 300 * 200);

    int painted = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            painted += *reference.PixelAddress(x, y) > 0;
    // Without this the comparison could pass with both results empty.
    EXPECT_GT(painted, 1000) << "the strokes cover something";
}

// Rasterizing adds to the samples already in the mask, so a caller that wants the strokes alone
// has to clear it first.
TEST(RasterizeMaskArea, EightBitTileKeepsItsSamplesAndAddsTheStroke)
{
    IntRect const whole(0, 0, 300, 200);
    IntRect const tile(120, 80, 184, 144);
    AbortTester const& abort = NeverAborted();
    SingleChannelImage<unsigned char> mask(tile);
    for (int y = tile.y0; y < tile.y1; ++y)
        for (int x = tile.x0; x < tile.x1; ++x)
            *mask.PixelAddress(x, y) = static_cast<unsigned char>((x * 7 + y) & 0xFF);

    RasterizeMaskArea(BrushMask(QStringLiteral("0")), whole, mask, abort);
    for (int y = tile.y0; y < tile.y1; ++y)
        for (int x = tile.x0; x < tile.x1; ++x)
            ASSERT_EQ(*mask.PixelAddress(x, y), (x * 7 + y) & 0xFF) << "no strokes: every sample comes back";

    Fill<unsigned char>(mask, 0);
    // One dab of size 0 at (150, 100): its centre lies on pixel (151, 101).
    RasterizeMaskArea(BrushMask(QStringLiteral("1 0 0 1 1 0.5 0.5")), whole, mask, abort);
    EXPECT_EQ(*mask.PixelAddress(151, 101), 91);
    EXPECT_EQ(*mask.PixelAddress(140, 101), 0);
    EXPECT_EQ(*mask.PixelAddress(151, 95), 0);
}

// A 16-bit mask passes through 8-bit alpha and back, with 32768 as full coverage, so its samples
// lose precision even where no stroke lands. Sample 16449 becomes alpha 128 and returns as (128 *
// 32768 + 128) / 255 = 16448, and sample 100 is below one step and becomes 0.
TEST(RasterizeMaskArea, SixteenBitTileRescalesTheAlpha)
{
    IntRect const whole(0, 0, 300, 200);
    IntRect const tile(120, 80, 184, 144);
    AbortTester const& abort = NeverAborted();
    SingleChannelImage<unsigned short> mask(tile);
    Fill<unsigned short>(mask, 0);
    *mask.PixelAddress(120, 80) = 32768;
    *mask.PixelAddress(121, 80) = 100;
    *mask.PixelAddress(122, 80) = 16449;
    *mask.PixelAddress(123, 80) = 65535;
    RasterizeMaskArea(BrushMask(QStringLiteral("1 0 0 1 1 0.5 0.5")), whole, mask, abort);
    EXPECT_EQ(*mask.PixelAddress(120, 80), 32768) << "full coverage survives";
    EXPECT_EQ(*mask.PixelAddress(121, 80), 0) << "below one 8-bit step is lost";
    EXPECT_EQ(*mask.PixelAddress(122, 80), 16448) << "alpha 128 gives 16448";
    EXPECT_EQ(*mask.PixelAddress(123, 80), 32768) << "samples above full scale count as full";
    // The dab centre has alpha 91, which rescales to 11694.
    EXPECT_EQ(*mask.PixelAddress(151, 101), (91 * 32768 + 128) / 255);

    // Property: the 16-bit result is the 8-bit one rescaled.
    SingleChannelImage<unsigned char> eight(tile);
    Fill<unsigned char>(eight, 0);
    SingleChannelImage<unsigned short> sixteen(tile);
    Fill<unsigned short>(sixteen, 0);
    RasterizeMaskArea(SomeStrokes(), whole, eight, abort);
    RasterizeMaskArea(SomeStrokes(), whole, sixteen, abort);
    for (int y = tile.y0; y < tile.y1; ++y)
        for (int x = tile.x0; x < tile.x1; ++x)
            ASSERT_EQ(*sixteen.PixelAddress(x, y), (*eight.PixelAddress(x, y) * 32768 + 128) / 255);
}

TEST(RasterizeMaskArea, AbortThrowsAndEmptyInputsPaintNothing)
{
    IntRect const whole(0, 0, 300, 200);
    SingleChannelImage<unsigned char> mask(IntRect(0, 0, 64, 64));
    Fill<unsigned char>(mask, 7);
    // The abort has to surface as an exception and not as a mask that looks finished.
    testabort::AbortAfter abort(3);
    EXPECT_THROW(RasterizeMaskArea(SomeStrokes(), whole, mask, abort), RenderAbortException);

    AbortTester const& never = NeverAborted();
    // Refilled because the aborted run may have left part of its work in the mask.
    Fill<unsigned char>(mask, 7);
    RasterizeMaskArea(SomeStrokes(), IntRect(0, 0, 0, 200), mask, never);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(*mask.PixelAddress(x, y), 7) << "a whole rectangle without area";

    SingleChannelImage<unsigned char> empty(IntRect(5, 5, 5, 5));
    // A tile without pixels has nothing to compare; the call just has to return without throwing.
    RasterizeMaskArea(SomeStrokes(), whole, empty, never);
}

} // namespace
