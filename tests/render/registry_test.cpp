/*
 * Checks the parameter registry and the two functions that fill it: which ids exist, their types,
 * defaults and names, the groups they belong to, and whether they are saved for a given mode.
 * Small hand-made registries pin the rules first; then ProductRegistry supplies a filled one that
 * is compared with literal tables kept here. The last part follows values through the registry's
 * ranges, from single integers to whole parameter maps and the area text inside one parameter.
 * Most tests build their own registry, and one uses the process-wide instance, whose contents
 * outlive that test.
 */
#include "render/parameters/CommonParameters.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/parameters/ProductParameters.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace ParamId;

namespace
{

constexpr int kBool = QMetaType::Bool;
constexpr int kInt = QMetaType::Int;
constexpr int kMap = QMetaType::QVariantMap;
constexpr int kString = QMetaType::QString;
// Registered by neither the product nor the common function, so it stands for an unknown id in the
// tests on filled registries.
constexpr int kX = FourCharId("XXid");
// A mode under which nothing is ever registered. It tests the rule that a mode without a group
// does not filter by medium.
constexpr int kNoGroup = FourCharId("ZZZZ");

// The order matters as well, since ProductMediumIds is compared with this list element by element.
QVector<int> const kMedia = {FiCO, FiCP, FiIM, FiIN, FiOP, FiPA, FiPO, FiPS, FiST, FiWA};

/// The registry the product filter leaves behind: its own table, then the common one.
ParameterRegistry ProductRegistry()
{
    // The arguments 4 and false give a registry with the new-layer id but without the intensity
    // id, which later tests rely on when they use Intn as an unregistered id.
    ParameterRegistry registry;
    RegisterProductParameters(registry);
    RegisterCommonParameters(4, false, registry);
    return registry;
}

QString Id(int id)
{
    return ParameterIdToText(id);
}

// ---- The registry itself -------------------------------------------------------------------

TEST(ParameterRegistry, FreshRegistryAnswersNeutrallyAndInsertsNothing)
{
    // An unknown id has type 0, a null name and an invalid default, yet counts as saved for any
    // mode asked here. The registry is const and is checked for emptiness at the end, so a lookup
    // must not create entries or groups.
    ParameterRegistry const registry;
    EXPECT_EQ(registry.GetType(kX), 0);
    EXPECT_TRUE(registry.GetName(kX).isNull());
    EXPECT_FALSE(registry.GetDefault(kX).isValid());
    EXPECT_TRUE(registry.IsSaved(kX));
    for (int mode : {FiCO, kNoGroup, 0})
        EXPECT_TRUE(registry.IsSavedForMode(kX, mode));
    EXPECT_TRUE(registry.Entries().isEmpty());
    EXPECT_TRUE(registry.KeysByGroup().isEmpty());
}

// A medium restricts an id only once some id has been registered under that medium. Here kX
// belongs to FiST alone: asking for FiCO gives true at first, and false as soon as the second id
// creates the FiCO group. A mode that is no group still gives true.
TEST(ParameterRegistry, MediumOnlyIdIsSavedForItsMediumAndForModesThatAreNoGroup)
{
    ParameterRegistry registry;
    registry.Register(kX, kInt, 1, QStringLiteral("X"), FiST, true);
    EXPECT_TRUE(registry.IsSavedForMode(kX, FiST));
    EXPECT_TRUE(registry.IsSavedForMode(kX, FiCO)) << "'FiCO' is no group yet";
    registry.Register(FourCharId("Yid1"), kInt, 0, QStringLiteral("Y"), FiCO, true);
    EXPECT_FALSE(registry.IsSavedForMode(kX, FiCO));
    EXPECT_TRUE(registry.IsSavedForMode(kX, kNoGroup));
    EXPECT_TRUE(registry.IsSaved(kX));
}

// The unsaved mark under FMAF wins over the rule for modes without a group, so even kNoGroup and 0
// give false.
TEST(ParameterRegistry, UnsavedInEveryMediumGroupIsUnsavedForEveryMode)
{
    ParameterRegistry registry;
    registry.Register(kX, kBool, false, QStringLiteral("X"), FMAF, false);
    registry.Register(FourCharId("Yid1"), kInt, 0, QStringLiteral("Y"), FiCO, true);
    EXPECT_FALSE(registry.IsSaved(kX));
    for (int mode : {FiCO, FiST, kNoGroup, 0})
        EXPECT_FALSE(registry.IsSavedForMode(kX, mode));
}

// The type, default and name come from the last registration, but saved = true does not lift an
// earlier unsaved mark. Whoever registers an id twice therefore cannot turn saving back on.
TEST(ParameterRegistry, ReRegistrationOverwritesButKeepsTheUnsavedMark)
{
    ParameterRegistry registry;
    registry.Register(kX, kInt, 1, QStringLiteral("first"), 0, false);
    registry.Register(kX, kString, 5, QStringLiteral("second"), 0, true);
    EXPECT_FALSE(registry.IsSaved(kX));
    EXPECT_EQ(registry.GetDefault(kX), QVariant(5));
    EXPECT_EQ(registry.GetType(kX), kString);
    EXPECT_EQ(registry.GetName(kX), QStringLiteral("second"));
    EXPECT_EQ(registry.Entries().keys(), QList<int>{kX});
}

// The ids are registered here in descending order, so the result shows sorting by id and not
// insertion order.
TEST(ParameterRegistry, EntriesComeInAscendingIdOrder)
{
    ParameterRegistry registry;
    registry.Register(RndS, kInt, 1, QStringLiteral("Random Seed"), 0, true);
    registry.Register(FiMO, kInt, FiOP, QStringLiteral("Filter Mode"), FMAF, true);
    registry.Register(Clr_, kString, QString(), QStringLiteral("Highlight Color"), FMAF, true);
    EXPECT_EQ(registry.Entries().keys(), (QList<int>{Clr_, FiMO, RndS}));
}

// The id has one entry however many groups list it, so the group sets grow while the entry count
// stays at 1. An empty list is not shorthand for every medium: nothing is registered at all, and
// the type stays 0.
TEST(ParameterRegistry, RegisterForGroupsRegistersOncePerGroup)
{
    ParameterRegistry registry;
    RegisterForGroups(kX, kInt, 3, QStringLiteral("X"), {FiCO, FiST}, true, registry);
    EXPECT_TRUE(registry.KeysByGroup().value(FiCO).contains(kX));
    EXPECT_TRUE(registry.KeysByGroup().value(FiST).contains(kX));
    EXPECT_EQ(registry.Entries().size(), 1);
    RegisterForGroups(FourCharId("Yid1"), kInt, 3, QStringLiteral("Y"), {}, true, registry);
    EXPECT_EQ(registry.GetType(FourCharId("Yid1")), 0) << "an empty group list registers nothing";
}

// ---- Common parameters ---------------------------------------------------------------------

TEST(CommonParameters, NewLayerIdsFollowTheFiltersAnswers)
{
    // The new-layer id needs a nonzero mode. The intensity id needs both a nonzero mode and the
    // intensity answer, so the first row, with intensity but mode 0, gets neither.
    struct Row
    {
        char const* name;
        int newLayerMode;
        bool outputIntensity;
        bool hasNewLayer;
        bool hasIntensity;
    };
    Row const rows[] = {
        {"no new-layer mode, with intensity", 0, true, false, false},
        {"no new-layer mode", 0, false, false, false},
        {"the product: mode 4 without intensity", 4, false, true, false},
        {"a filter with intensity", 4, true, true, true},
    };
    for (Row const& r : rows)
    {
        SCOPED_TRACE(r.name);
        ParameterRegistry registry;
        RegisterCommonParameters(r.newLayerMode, r.outputIntensity, registry);
        EXPECT_EQ(registry.GetType(NLnl), r.hasNewLayer ? kInt : 0);
        EXPECT_EQ(registry.GetType(Intn), r.hasIntensity ? kInt : 0);
        if (r.hasNewLayer)
        {
            // The new-layer id sits in group 0 and is unsaved, while the intensity id below sits
            // in FMAF and is saved.
            EXPECT_TRUE(registry.UnsavedKeysByGroup().value(0).contains(NLnl));
            EXPECT_EQ(registry.GetDefault(NLnl), QVariant(1));
        }
        if (r.hasIntensity)
        {
            EXPECT_TRUE(registry.KeysByGroup().value(FMAF).contains(Intn));
            EXPECT_TRUE(registry.IsSaved(Intn));
            EXPECT_EQ(registry.GetDefault(Intn), QVariant(100));
        }
    }
}

// These ids all go into group 0, the common one. Of the ten, only the user flag, the modified mark
// and the random seed are saved with a setting.
TEST(CommonParameters, RegisterTheSettingBookkeeping)
{
    struct Row
    {
        int id;
        int type;
        QVariant value;
        char const* name;
        bool saved;
    };
    Row const rows[] = {
        {Jzsf, kBool, false, "Suppress final rendering", false},
        {SEna, kString, QStringLiteral("Factory Default"), "Setting Name", false},
        {SEca, kString, QStringLiteral("Default"), "Setting Category", false},
        {SEde, kString, QStringLiteral(""), "Setting Description", false},
        {SEus, kBool, false, "Is a User Setting", true},
        {SEmo, kBool, false, "Setting has been modified", true},
        {SEls, kMap, QVariantMap(), "Multi-language Setting Name", false},
        {SElc, kMap, QVariantMap(), "Multi-language Category Name", false},
        {SEld, kMap, QVariantMap(), "Multi-language Description", false},
        {RndS, kInt, 1, "Random Seed", true},
    };
    ParameterRegistry registry;
    RegisterCommonParameters(4, false, registry);
    for (Row const& r : rows)
    {
        SCOPED_TRACE(Id(r.id).toStdString());
        EXPECT_EQ(registry.GetType(r.id), r.type);
        EXPECT_EQ(registry.GetDefault(r.id), r.value);
        // QVariant can compare values of different types as equal after converting them, so the
        // stored type is checked separately.
        EXPECT_EQ(registry.GetDefault(r.id).userType(), r.type);
        EXPECT_EQ(registry.GetName(r.id), QString::fromLatin1(r.name));
        EXPECT_TRUE(registry.KeysByGroup().value(0).contains(r.id));
        EXPECT_EQ(registry.IsSaved(r.id), r.saved);
    }
}

// ---- Product parameters ----------------------------------------------------------------------

struct ProductRow
{
    int id;
    int type;
    QVariant value;
    char const* name;
    QVector<int> media; // empty: every medium ('FMAF')
    bool saved;
};

// The text has a three-number head whose last number is the count of entries, here 11, followed by
// entries of three fields: an id, a 1 and a value. One value is the word error, so readers cannot
// assume that each value is a number.
QString const kDefaultAreas = QStringLiteral(
    "1 0 11 1111843436 1 0 1111843443 1 0 1111843444 1 26 1111843695 1 0 1111843701 1 0 1111843702 1 0 "
    "1111847026 1 80 1111847027 1 0 1111847780 1 0 1111847781 1 error 1111847785 1 -30");

/// Every product parameter as the product's parameter tables give it.
QVector<ProductRow> ProductTable()
{
    // Stays empty on purpose: in the media column an empty list means registration under FMAF
    // instead of under single media.
    QVector<int> const all;
    // The eight media that take the colour parameters. The two left out, FiIN and FiPS, have the
    // tone and channel-strength parameters at the end of the table instead.
    QVector<int> const colorMedia = {FiCO, FiCP, FiIM, FiOP, FiPA, FiPO, FiST, FiWA};
    // The values are spelled out instead of being read from the registry, so a changed default,
    // name or media list fails a test until this table is changed too. Each id may appear once
    // only; the size check in the test below depends on it.
    return {
        {FiMO, kInt, FiOP, "Filter Mode (artistic media)", all, true},
        {FOst, kInt, 10, "Selection Strength", all, true},
        {FUsC, kBool, false, "Unsaved Changes", all, false},
        {PBco, kString, kDefaultAreas, "Painting Control", all, true},
        {PBm1, kString, QStringLiteral("0"), "Mask for layer", all, true},
        {PBm2, kString, QStringLiteral("0"), "Mask for layer", all, true},
        {PBm3, kString, QStringLiteral("0"), "Mask for layer", all, true},
        {BEse, kString, QStringLiteral("Factory: Detail"), "Painting Control", all, true},
        {BEsi, kInt, -30, "Brush Effect Size", all, true},
        {BEla, kBool, true, "", all, false},
        {PTbs, kInt, 25, "Brush Size", all, true},
        {RndS, kInt, 1, "Random Seed", all, true},
        {CObb, kInt, 0, "Brightness", all, true},
        {COcb, kInt, 15, "Contrast", all, true},
        {PRca, kString, QStringLiteral("Factory: Default"), "Canvas Preset", all, true},
        {CVpa, kInt, 25, "Canvas Thickness", all, true},
        {CVcs, kInt, 0, "Canvas Zoom", all, true},
        {CVpt, kInt, CVp1, "Canvas Texture", all, true},
        {CVct, kString, QStringLiteral("RGB: 255 255 255 "), "Canvas Color", all, true},
        {CVpr, kBool, false, "Preserve Transparency", all, true},
        {PRvi, kString, QStringLiteral("Factory: None"), "Vignette Preset", all, true},
        {BKva, kInt, 0, "Vignette Opacity", all, true},
        {BKvs, kInt, 10, "Vignette Size", all, true},
        {BKvf, kInt, 75, "Vignette Feather", all, true},
        {BKda, kInt, 10, "Vignette Distortion Amount", all, true},
        {BKvc, kString, QStringLiteral("RGB: 0 0 0 "), "Vignette Color", all, true},
        {PRli, kString, QStringLiteral("Factory: Default"), "Lighting Preset", all, true},
        {Brgh, kInt, 40, "Highlight Brightness", all, true},
        {Shrp, kInt, 30, "Highlight Size", all, true},
        {Drct, kInt, 135, "Direction", all, true},
        {INcl, kInt, 65, "Inclination", all, true},
        {Clr_, kString, QStringLiteral("RGB: 255 248 227 "), "Highlight Color", all, true},
        {DEc1, kBool, true, "Debug Checkbox", all, false},
        {DEc2, kBool, true, "Debug Checkbox", all, false},
        {DEc3, kBool, true, "Debug Checkbox", all, false},
        {DEc4, kBool, true, "Debug Checkbox", all, false},
        {DEs1, kInt, 0, "Debug Slider", all, false},
        {DEs2, kInt, 0, "Debug Slider", all, false},
        {DEs3, kInt, 0, "Debug Slider", all, false},

        {BEbs, kInt, -20, "Brush Effect Brush Style", {FiCO, FiIM, FiIN, FiOP, FiPA, FiPS, FiWA}, true},
        {BEps, kInt, 0, "Brush Effect Pen Style", {FiST}, true},
        {BEpr,
         kInt,
         80,
         "Brush Effect Photorealism",
         {FiCP, FiIM, FiIN, FiOP, FiPA, FiPO, FiPS, FiST, FiWA},
         true},
        {BEbt, kInt, 26, "Brush Effect Brush Thickness", {FiCO, FiCP, FiOP, FiPA, FiPO, FiPS, FiST}, true},
        {BEbl, kInt, 0, "Brush Effect Brush Length", {FiIM, FiIN, FiOP, FiPA, FiPO, FiPS, FiWA}, true},
        {BEsd, kInt, 0, "Brush Effect Brush Direction", {FiCP, FiIN, FiPS}, true},
        {BEcu, kInt, 0, "Brush Effect Brush Curvature", {FiCP, FiIM, FiPS, FiST}, true},
        {BEco,
         kInt,
         0,
         "Brush Effect Brush Coverage",
         {FiCO, FiCP, FiIM, FiIN, FiPO, FiPS, FiST, FiWA},
         true},
        {BEcv, kInt, 0, "Brush Effect Variation", {FiCP, FiIM, FiOP, FiPA, FiPO, FiWA}, true},
        {PTbp, kInt, 0, "Brush Style", {FiCO, FiIM, FiIN, FiOP, FiPA, FiPS, FiWA}, true},
        {PTet, kInt, 25, "Photorealism Amount", {FiCO, FiCP, FiIM, FiIN, FiOP, FiPA, FiPO, FiPS, FiWA}, true},
        {PTth, kInt, 50, "Paint Thickness", {FiCO, FiCP, FiIM, FiOP, FiPA, FiPO, FiPS, FiWA}, true},
        {PTco, kInt, 50, "Coverage", {FiCP, FiIM, FiIN, FiPO, FiPS, FiWA}, true},
        {PTma, kInt, 50, "Paint Stroke Length", {FiIM, FiIN, FiOP, FiPA, FiPO, FiPS, FiWA}, true},
        {PIsd, kInt, 45, "Stroke Direction", {FiCP, FiIN, FiPS}, true},
        {PTsc, kInt, 25, "Stroke Curvature", {FiCP, FiIM, FiPS}, true},
        {COcv, kInt, 25, "Random Color Variation", {FiCP, FiIM, FiOP, FiPA, FiPO, FiWA}, true},
        {COsm, kInt, COcm, "Comics Mode", {FiCO}, true},
        {STtr, kInt, 20, "Shading Amount", {FiCO, FiST}, true},
        {COss, kInt, 20, "Shading Scale", {FiCO}, true},
        {STcl, kInt, 8, "Posterization", {FiCO, FiST}, true},
        {BEpe, kString, QStringLiteral("Factory: Default"), "Pen Preset", {FiST}, true},
        {STsm, kInt, STcm, "Stylize Mode", {FiST}, true},
        {STnl, kInt, 70, "Number of Lines", {FiST}, true},
        {STpw, kInt, 50, "Pen Width", {FiST}, true},
        {STec, kString, QStringLiteral("RGB: 0 0 0 "), "Pen Color", {FiST}, true},
        {STss, kInt, 50, "Pen Style Effect", {FiST}, true},
        {STpa, kInt, 50, "Line Flexibility", {FiST}, true},
        {PTst, kInt, 0, "Brush Style", {FiST}, true},
        {PRco, kString, QStringLiteral("Factory: Default"), "Color Preset", colorMedia, true},
        {COsb, kInt, 15, "Saturation", colorMedia, true},
        {COwa, kInt, 0, "Color Temperature (cool/warm)", colorMedia, true},
        {PRto, kString, QStringLiteral("Factory: Default"), "Tone Preset", {FiIN, FiPS}, true},
        {PSau, kBool, true, "Automatic Color Conversion", {FiIN, FiPS}, true},
        {PSrc, kInt, 80, "Red Channel Strength (%)", {FiIN, FiPS}, true},
        {PSgc, kInt, 45, "Green Channel Strength (%)", {FiIN, FiPS}, true},
        {PSbc, kInt, 20, "Blue Channel Strength (%)", {FiIN, FiPS}, true},
    };
}

// Each row is checked in both directions: the id must be in the groups its row names and absent
// from the other media. The registry also holds the common parameters, so a common registration
// that altered a product id would be noticed here.
TEST(ProductParameters, EveryParameterIsRegisteredWithItsTypeDefaultNameAndGroups)
{
    ParameterRegistry const registry = ProductRegistry();
    QVector<ProductRow> const table = ProductTable();
    for (ProductRow const& r : table)
    {
        SCOPED_TRACE(Id(r.id).toStdString());
        EXPECT_EQ(registry.GetType(r.id), r.type);
        EXPECT_EQ(registry.GetDefault(r.id), r.value);
        EXPECT_EQ(registry.GetDefault(r.id).userType(), r.type);
        EXPECT_EQ(registry.GetName(r.id), QString::fromLatin1(r.name));
        EXPECT_EQ(registry.IsSaved(r.id), r.saved);

        bool const everyMedium = r.media.isEmpty();
        // Ids for single media must stay out of FMAF, since membership there would make them count
        // for every medium.
        EXPECT_EQ(registry.KeysByGroup().value(FMAF).contains(r.id), everyMedium);
        EXPECT_EQ(registry.UnsavedKeysByGroup().value(FMAF).contains(r.id), everyMedium && !r.saved);
        for (int medium : kMedia)
        {
            SCOPED_TRACE(Id(medium).toStdString());
            EXPECT_EQ(registry.KeysByGroup().value(medium).contains(r.id), r.media.contains(medium));
            // Saved for a medium means not marked unsaved, and registered either for every medium
            // or for this one. BEps, for instance, is saved for FiST and for none of the other
            // nine.
            EXPECT_EQ(registry.IsSavedForMode(r.id, medium),
                      r.saved && (everyMedium || r.media.contains(medium)));
        }
    }

    // The table is the whole product: nothing registered by it is missing from the list.
    ParameterRegistry productOnly;
    // A registry without the common parameters is needed here, because ids such as the setting
    // name are not in the table and would upset the count.
    RegisterProductParameters(productOnly);
    QSet<int> listed;
    for (ProductRow const& r : table)
        listed.insert(r.id);
    // Equal sizes together with the loop below make the two sets equal. A row entered twice would
    // also fail, since there would then be fewer distinct ids than rows.
    EXPECT_EQ(productOnly.Entries().size(), table.size());
    for (int id : productOnly.Entries().keys())
        EXPECT_TRUE(listed.contains(id)) << Id(id).toStdString();
}

// Holds the same assignments as ProductTable, but listed by medium, so a slip in one table is
// caught by the other. Adding a medium-specific parameter means changing both.
TEST(ProductParameters, EachMediumGroupHoldsExactlyItsIds)
{
    struct Row
    {
        int medium;
        QVector<int> ids;
    };
    // FiOP and FiPA have exactly the same ids and share this list.
    QVector<int> const paint = {BEbs, BEpr, BEbt, BEbl, BEcv, PTbp, PTet, PTth, PTma, COcv, PRco, COsb, COwa};
    Row const rows[] = {
        {FiCO, {BEbs, BEbt, BEco, PTbp, PTet, PTth, COsm, STtr, COss, STcl, PRco, COsb, COwa}},
        {FiCP, {BEpr, BEbt, BEsd, BEcu, BEco, BEcv, PTet, PTth, PTco, PIsd, PTsc, COcv, PRco, COsb, COwa}},
        {FiIM,
         {BEbs, BEpr, BEbl, BEcu, BEco, BEcv, PTbp, PTet, PTth, PTco, PTma, PTsc, COcv, PRco, COsb, COwa}},
        {FiIN, {BEbs, BEpr, BEbl, BEsd, BEco, PTbp, PTet, PTco, PTma, PIsd, PRto, PSau, PSrc, PSgc, PSbc}},
        {FiOP, paint},
        {FiPA, paint},
        {FiPO, {BEpr, BEbt, BEbl, BEco, BEcv, PTet, PTth, PTco, PTma, COcv, PRco, COsb, COwa}},
        {FiPS,
         {BEbs, BEpr, BEbt, BEbl, BEsd, BEcu, BEco, PTbp, PTet, PTth, PTco, PTma, PIsd, PTsc, PRto, PSau,
          PSrc, PSgc, PSbc}},
        {FiST,
         {BEps, BEpr, BEbt, BEcu, BEco, STtr, STcl, BEpe, STsm, STnl, STpw, STec, STss, STpa, PTst, PRco,
          COsb, COwa}},
        {FiWA, {BEbs, BEpr, BEbl, BEco, BEcv, PTbp, PTet, PTth, PTco, PTma, COcv, PRco, COsb, COwa}},
    };
    ParameterRegistry const registry = ProductRegistry();
    for (Row const& r : rows)
    {
        SCOPED_TRACE(Id(r.medium).toStdString());
        QSet<int> const expected(r.ids.begin(), r.ids.end());
        // Turning the list into a set would hide an id typed twice, so the sizes are compared
        // first.
        EXPECT_EQ(expected.size(), r.ids.size());
        EXPECT_EQ(registry.KeysByGroup().value(r.medium), expected);
        // Unsaved ids occur only among the common and every-medium ones, so a medium must not even
        // have a key in the unsaved map.
        EXPECT_FALSE(registry.UnsavedKeysByGroup().contains(r.medium));
    }
    EXPECT_EQ(ProductMediumIds(), kMedia);
}

// Covers the combinations of saved mark and group, asked with each medium and with a mode that is
// no group.
TEST(ProductParameters, SavedMatrixPerMediumMode)
{
    ParameterRegistry const registry = ProductRegistry();
    QVector<int> modes = kMedia;
    modes << kNoGroup;

    struct Row
    {
        char const* name;
        QVector<int> ids;
        bool isSaved;
        bool savedForMedia; // IsSavedForMode for every medium id
        bool savedForNoGroup;
    };
    // In the last row an unregistered id is saved in general and for kNoGroup, but not for a
    // medium. In the filled registry each medium is a group, and the id is in none of them; in an
    // empty registry the same question gives true.
    Row const rows[] = {
        {"common ids registered unsaved",
         {NLnl, Jzsf, SEna, SEca, SEde, SEls, SElc, SEld},
         false,
         false,
         false},
        {"user flag, modified mark, seed", {SEus, SEmo, RndS}, true, true, true},
        {"every-medium ids registered unsaved",
         {FUsC, BEla, DEc1, DEc2, DEc3, DEc4, DEs1, DEs2, DEs3},
         false,
         false,
         false},
        {"other every-medium ids", {FiMO, PBco, PBm1, BEsi, PTbs, CVct, Clr_, Drct}, true, true, true},
        {"unregistered ids", {kX, Intn}, true, false, true},
    };
    for (Row const& r : rows)
    {
        SCOPED_TRACE(r.name);
        for (int id : r.ids)
        {
            SCOPED_TRACE(Id(id).toStdString());
            EXPECT_EQ(registry.IsSaved(id), r.isSaved);
            for (int medium : kMedia)
                EXPECT_EQ(registry.IsSavedForMode(id, medium), r.savedForMedia);
            EXPECT_EQ(registry.IsSavedForMode(id, kNoGroup), r.savedForNoGroup);
        }
    }

    // Medium-specific ids count as saved only for their own media.
    EXPECT_EQ(registry.GetType(BEpr), kInt);
    // BEpr is registered for every medium except FiCO, and BEco for every one except FiOP, so
    // these modes must refuse them although both ids are saved in general.
    EXPECT_FALSE(registry.IsSavedForMode(BEpr, FiCO));
    EXPECT_TRUE(registry.IsSavedForMode(BEbt, FiCO));
    EXPECT_TRUE(registry.IsSavedForMode(BEco, FiST));
    EXPECT_FALSE(registry.IsSavedForMode(BEco, FiOP));
    EXPECT_TRUE(registry.IsSavedForMode(BEco, kNoGroup));
    EXPECT_TRUE(registry.IsSaved(BEco));
    EXPECT_EQ(registry.GetType(Intn), 0);
}

// Both fill functions register the seed, one under FMAF and the other under 0. Group membership
// adds up across registrations, so the second call does not move the id out of the first group.
TEST(ProductParameters, RandomSeedIsRegisteredCommonAndForEveryMedium)
{
    ParameterRegistry const registry = ProductRegistry();
    EXPECT_TRUE(registry.KeysByGroup().value(FMAF).contains(RndS));
    EXPECT_TRUE(registry.KeysByGroup().value(0).contains(RndS));
    EXPECT_EQ(registry.GetDefault(RndS), QVariant(1));
}

// Entries are keyed by id and groups are sets, so a second pass over both functions must add no
// key, no member and no unsaved mark. The state is copied before the second pass so that there is
// something to compare with.
TEST(ProductParameters, RegisteringAgainChangesNothing)
{
    ParameterRegistry registry = ProductRegistry();
    auto const entries = registry.Entries().keys();
    auto const groups = registry.KeysByGroup();
    auto const unsaved = registry.UnsavedKeysByGroup();
    RegisterProductParameters(registry);
    RegisterCommonParameters(4, false, registry);
    EXPECT_EQ(registry.Entries().keys(), entries);
    EXPECT_EQ(registry.KeysByGroup(), groups);
    EXPECT_EQ(registry.UnsavedKeysByGroup(), unsaved);
    // The defaults are compared with a newly built registry, because the one under test has
    // already been overwritten by the second pass.
    for (int id : entries)
        EXPECT_EQ(registry.GetDefault(id), ProductRegistry().GetDefault(id));
}

// Contrasts two ways of filling a map. SetDefaultParameters replaces the contents, so the unknown
// id disappears and FiMO returns from FiST to FiOP. StoreRegisteredDefaults only writes the
// registered ids over what is there.
TEST(ProductParameters, DefaultsHoldExactlyTheRegisteredIds)
{
    ParameterRegistry const registry = ProductRegistry();
    ParameterMap map;
    SetParameter(map, kX, 99);
    SetParameter(map, FiMO, FiST);

    SetDefaultParameters(map, registry);
    EXPECT_FALSE(map.contains(kX)) << "an id nobody registered is dropped";
    EXPECT_EQ(map.keys(), registry.Entries().keys());
    for (int id : map.keys())
        EXPECT_EQ(map.value(id), registry.GetDefault(id)) << Id(id).toStdString();
    EXPECT_EQ(GetIntParameter(map, FiMO), FiOP);
    for (int id : {PBm1, PBm2, PBm3})
        EXPECT_EQ(map.value(id), QVariant(QStringLiteral("0")));
    EXPECT_EQ(map.value(CVct), QVariant(QStringLiteral("RGB: 255 255 255 ")));
    EXPECT_EQ(map.value(BEla), QVariant(true));
    EXPECT_TRUE(map.contains(DEc1)) << "unsaved ids are defaults too";

    ParameterMap kept;
    SetParameter(kept, kX, 99);
    StoreRegisteredDefaults(kept, registry);
    EXPECT_EQ(GetIntParameter(kept, kX), 99) << "storing defaults alone keeps other ids";
    // The extra one is kX, which survives next to the registered defaults.
    EXPECT_EQ(kept.size(), registry.Entries().size() + 1);
}

// Called without a registry, the fill functions write to the shared instance, and
// SetDefaultParameters reads from it.
TEST(ProductParameters, ProcessWideRegistryIsFilledByTheFreeFunctions)
{
    RegisterProductParameters();
    RegisterCommonParameters(4, false);
    ParameterMap map;
    SetDefaultParameters(map);
    // The shared instance keeps its contents for the life of the process, so this count holds only
    // while no other test there registers further ids.
    EXPECT_EQ(map.size(), ProductRegistry().Entries().size());
    EXPECT_EQ(&ParameterRegistry::Instance(), &ParameterRegistry::Instance());
}

// ---- Value ranges ---------------------------------------------------------------------------

TEST(ParameterRanges, EveryIntParameterHasARangeThatHoldsItsDefault)
{
    // A new integer parameter registered without a range, or with a default outside it, fails
    // here. This is what allows clamping to run over a fresh map without altering it.
    ParameterRegistry const registry = ProductRegistry();
    auto const& entries = registry.Entries();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
    {
        if (it.value().type != kInt)
            continue;
        SCOPED_TRACE(Id(it.key()).toStdString());
        EXPECT_NE(registry.Range(it.key()).kind, ParameterValueRange::Kind::None);
        int const value = it.value().defaultValue.toInt();
        // A default that is its own clamped value lies inside the range, or is one of the
        // permitted choices.
        EXPECT_EQ(registry.ClampToRange(it.key(), value), value);
    }
    ParameterMap defaults;
    SetDefaultParameters(defaults, registry);
    ParameterMap const before = defaults;
    // The return value tells whether anything was changed, so for untouched defaults it must be
    // false and the map must stay equal.
    EXPECT_FALSE(ClampParametersToRanges(defaults, registry));
    EXPECT_EQ(defaults, before);
}

// Shows four kinds of treatment: sliders and lists stop at the nearest end, directions wrap
// around, choices fall back to the default when the value is unknown, and ids without a range pass
// through unchanged.
TEST(ParameterRanges, ClampToRangeFollowsTheControls)
{
    struct Row
    {
        char const* name;
        int id;
        int value;
        int expected;
    };
    // Directions wrap by 360, so 400 becomes 40 and -90 becomes 270. The lowest int leaves a
    // remainder of -128, and adding 360 gives 232; it has no positive counterpart in an int, so
    // code that negates it first would overflow. The seed does not wrap: 0 becomes 1 and 12345
    // becomes 9999.
    Row const rows[] = {
        {"huge brush size", PTbs, 1000000, 100},
        {"negative brush size", PTbs, -5, 0},
        {"brush size in range", PTbs, 37, 37},
        {"area size override below -100", BEsi, -1000, -100},
        {"posterization below 3", STcl, 0, 3},
        {"posterization above 12", STcl, 99, 12},
        {"shading scale", COss, INT32_MAX, 100},
        {"vignette size is signed", BKvs, -100, -100},
        {"seed 0", RndS, 0, 1},
        {"seed above four digits", RndS, 12345, 9999},
        {"inclination", INcl, 120, 90},
        {"direction wraps", Drct, 400, 40},
        {"negative direction wraps", Drct, -90, 270},
        {"stroke direction wraps", PIsd, 720, 0},
        {"stroke direction at the lowest int", PIsd, INT32_MIN, 232},
        {"brush style list", PTbp, 7, 3},
        {"pen style list", PTst, -1, 0},
        {"unknown medium falls back to the default", FiMO, FourCharId("FiXX"), FiOP},
        {"known medium is kept", FiMO, FiPA, FiPA},
        {"unknown canvas texture", CVpt, FourCharId("CVpZ"), CVp1},
        {"known canvas texture", CVpt, CVpG, CVpG},
        {"comics mode", COsm, CObm, CObm},
        {"unknown stylize mode", STsm, 3, STcm},
        {"new layer switch", NLnl, 5, 1},
        {"text parameters have no range", PBco, 12345, 12345},
        {"unregistered ids keep their value", kX, -77, -77},
    };
    ParameterRegistry const registry = ProductRegistry();
    for (Row const& r : rows)
    {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(registry.ClampToRange(r.id, r.value), r.expected);
    }
}

// Settings may hold numbers as text, doubles or 64-bit integers, so clamping has to judge the
// stored value before it is narrowed to int. Converting a double such as 1.0e300 to int first
// would be undefined in C++.
TEST(ParameterRanges, HostileSettingValuesAreBroughtIntoRange)
{
    ParameterRegistry const registry = ProductRegistry();
    ParameterMap map;
    SetDefaultParameters(map, registry);
    SetParameter(map, PTbs, QStringLiteral("99999"));
    SetParameter(map, COss, 1.0e300);
    // NaN compares false with both ends of a range, so an ordinary minimum and maximum test would
    // let it through. It is replaced by the default, 10, whereas the infinity below goes to the
    // nearest end.
    SetParameter(map, BKvs, std::numeric_limits<double>::quiet_NaN());
    SetParameter(map, Brgh, -std::numeric_limits<double>::infinity());
    SetParameter(map, STcl, qlonglong(5000000000000));
    // Larger than a signed 64-bit integer can hold. Read as signed it would turn negative and end
    // at the lower limit instead of 100.
    SetParameter(map, STnl, qulonglong(18000000000000000000ull));
    // Text that reads as a number inside the range is left as text; a value is rewritten as an int
    // only when it has to change.
    SetParameter(map, PTet, QStringLiteral("42"));
    // Not a number and so not one of the known media, which gives the default FiOP.
    SetParameter(map, FiMO, QStringLiteral("Paint"));
    SetParameter(map, kX, 1 << 30);
    EXPECT_EQ(GetIntParameter(map, PTbs), 99999) << "the accessor itself never clamps";

    // True because at least one value was changed, though others in the same map, such as the
    // unregistered kX, are kept as they were.
    EXPECT_TRUE(ClampParametersToRanges(map, registry));
    EXPECT_EQ(map.value(PTbs), QVariant(100));
    EXPECT_EQ(map.value(COss), QVariant(100));
    EXPECT_EQ(map.value(BKvs), QVariant(10)) << "NaN becomes the default";
    EXPECT_EQ(map.value(Brgh), QVariant(0));
    EXPECT_EQ(map.value(STcl), QVariant(12));
    EXPECT_EQ(map.value(STnl), QVariant(100));
    EXPECT_EQ(map.value(PTet), QVariant(QStringLiteral("42"))) << "in range: kept as stored";
    EXPECT_EQ(map.value(FiMO), QVariant(FiOP));
    EXPECT_EQ(map.value(kX), QVariant(1 << 30));
    EXPECT_EQ(map.value(CVct), QVariant(QStringLiteral("RGB: 255 255 255 ")));
}

// PBco has no integer range, but its text carries values for other parameters, and those are
// limited one by one. The expected text is empty where the input must come back unchanged, so the
// same column also tells which return value to expect.
TEST(ParameterRanges, MaskedAreaOverridesAreBroughtIntoRange)
{
    ParameterRegistry const registry = ProductRegistry();
    struct Row
    {
        char const* name;
        QString text;
        QString expected; // empty: unchanged
    };
    // Gives three entries, out of id order, with a value far too low, an infinite one and a word.
    QString const hostile = QStringLiteral("1 0 3 1111847785 1 -5000 1111843695 1 inf 1111847781 1 Factory:");
    // A change makes the whole text be written anew, with all 11 entries in ascending id order.
    // -5000 becomes -100, inf becomes 100 and the word is kept. The ids that the input left out
    // get 0, not the values from kDefaultAreas, so 1111847026 reads 0 here and 80 there.
    QString const clamped = QStringLiteral(
        "1 0 11 1111843436 1 0 1111843443 1 0 1111843444 1 0 1111843695 1 100 1111843701 1 0 1111843702 1 0 "
        "1111847026 1 0 1111847027 1 0 1111847780 1 0 1111847781 1 Factory: 1111847785 1 -100");
    // 12.5 is within range and keeps its fraction, as nothing is rewritten. Text that starts with
    // 9 instead of 1 is refused as a whole, so its -5000 stays in place and the result is reported
    // as unchanged.
    Row const rows[] = {
        {"huge and infinite overrides", hostile, clamped},
        {"the default areas are in range", kDefaultAreas, QString()},
        {"fractional override in range", QStringLiteral("1 0 1 1111847785 1 12.5"), QString()},
        {"refused text is left for the readers to refuse", QStringLiteral("9 0 1 1111847785 1 -5000"),
         QString()},
    };
    for (Row const& r : rows)
    {
        SCOPED_TRACE(r.name);
        ParameterMap map;
        SetParameter(map, PBco, r.text);
        bool const changed = ClampParametersToRanges(map, registry);
        // The flag and the text have to agree: a rewritten text reported as unchanged would
        // mislead a caller that relies on the flag.
        EXPECT_EQ(changed, !r.expected.isEmpty());
        EXPECT_EQ(GetStringParameter(map, PBco), r.expected.isEmpty() ? r.text : r.expected);
    }
}

} // namespace
