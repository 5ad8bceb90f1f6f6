/*
 * Describes the product's own parameters to a registry and brings parameter maps in line with that
 * description. RegisterProductParameters enters each id for all media or for the media that use
 * it, then attaches the allowed ranges, which needs the entries to exist. SetDefaultParameters
 * fills a map from the registered defaults, and ClampParametersToRanges limits a map's values,
 * including those packed into the mask-area text under PBco. The media table supplies the medium
 * ids both for the groups and for the choices of FiMO. Overloads without a registry argument work
 * on the process-wide one.
 */
#include "render/parameters/ProductParameters.h"

#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{

using namespace ParamId;

constexpr int kBool = QMetaType::Bool;
constexpr int kInt = QMetaType::Int;
constexpr int kString = QMetaType::QString;

// The two text forms below are those of the preset entry and the colour value. They are
// written out here rather than made by those types so that the registry, which every layer
// reads, does not depend on the setting-file code behind the preset entry.

/// The reference to a factory preset of a preset group's folder; the folder is not part of the
/// text, and these names need no escaping.
QString FactoryPreset(char const* /*folder*/, char const* name)
{
    // FactoryPreset("Colors", "Default") and FactoryPreset("Canvas", "Default") both give
    // "Factory: Default"; only the parameter id the text is stored under tells them apart.
    return QStringLiteral("Factory: ") + QLatin1String(name);
}

/// An RGB colour's text: the space word, then each component followed by one blank.
QString RgbText(int red, int green, int blue)
{
    return QStringLiteral("RGB: %1 %2 %3 ").arg(red).arg(green).arg(blue);
}

/// The media of the filter's list that use a parameter, in the list's ascending order.
QVector<int> MediaUsing(std::initializer_list<int> users)
{
    QVector<int> groups;
    // Looping over the product's list and not over users fixes the order of the result and drops
    // an id that is no medium: {FiST, FiCO} comes back as FiCO, FiST.
    for (int medium : ProductMediumIds())
        if (std::find(users.begin(), users.end(), medium) != users.end())
            groups.append(medium);
    return groups;
}

// One row of the range table. It has no room for a choice list, and ApplyProductRanges treats a
// kind other than Wrap as a clamp.
struct RangeRow
{
    int id;
    ParameterValueRange::Kind kind;
    int minimum;
    int maximum;
};

// The range each control allows. Percent sliders run 0 to 100, signed sliders and the masked
// areas' relative overrides -100 to 100, directions wrap at 360 degrees, inclinations run 0 to
// 90, and choice lists over small integers are ranges of their item values. 'BEbs' reaches down
// to -20 because that is its registered default (the renderers read any negative style as the
// first); 'FOst' has no control and is taken as a percentage like its neighbours.
constexpr ParameterValueRange::Kind kClamp = ParameterValueRange::Kind::Clamp;
constexpr ParameterValueRange::Kind kWrap = ParameterValueRange::Kind::Wrap;
RangeRow const kProductRanges[] = {
    {FOst, kClamp, 0, 100},    {BEsi, kClamp, -100, 100}, {PTbs, kClamp, 0, 100},
    {RndS, kClamp, 1, 9999},   {CObb, kClamp, -100, 100}, {COcb, kClamp, -100, 100},
    {CVpa, kClamp, 0, 100},    {CVcs, kClamp, 0, 100},    {BKva, kClamp, 0, 100},
    {BKvs, kClamp, -100, 100}, {BKvf, kClamp, 0, 100},    {BKda, kClamp, 0, 100},
    {Brgh, kClamp, 0, 100},    {Shrp, kClamp, 0, 100},    {Drct, kWrap, 0, 359},
    {INcl, kClamp, 0, 90},     {DEs1, kClamp, 0, 100},    {DEs2, kClamp, 0, 100},
    {DEs3, kClamp, 0, 100},    {BEbs, kClamp, -20, 3},    {BEps, kClamp, 0, 2},
    {BEpr, kClamp, -100, 100}, {BEbt, kClamp, -100, 100}, {BEbl, kClamp, -100, 100},
    {BEsd, kClamp, 0, 90},     {BEcu, kClamp, -100, 100}, {BEco, kClamp, -100, 100},
    {BEcv, kClamp, -100, 100}, {PTbp, kClamp, 0, 3},      {PTet, kClamp, 0, 100},
    {PTth, kClamp, 0, 100},    {PTco, kClamp, 0, 100},    {PTma, kClamp, 0, 100},
    {PIsd, kWrap, 0, 359},     {PTsc, kClamp, 0, 100},    {COcv, kClamp, 0, 100},
    {STtr, kClamp, 0, 100},    {COss, kClamp, 0, 100},    {STcl, kClamp, 3, 12},
    {STnl, kClamp, 0, 100},    {STpw, kClamp, 0, 100},    {STss, kClamp, 0, 100},
    {STpa, kClamp, 0, 100},    {PTst, kClamp, 0, 2},      {COsb, kClamp, -100, 100},
    {COwa, kClamp, -100, 100}, {PSrc, kClamp, 0, 100},    {PSgc, kClamp, 0, 100},
    {PSbc, kClamp, 0, 100},
};

// The answers of the Set calls are not looked at, so a row whose id is not registered yet has no
// effect.
void ApplyProductRanges(ParameterRegistry& registry)
{
    for (RangeRow const& row : kProductRanges)
    {
        if (row.kind == kWrap)
            registry.SetWrappingRange(row.id, row.minimum, row.maximum);
        else
            registry.SetRange(row.id, row.minimum, row.maximum);
    }
    // Medium and mode ids are large numbers with unused ones between them, so a lowest and a
    // highest limit would let meaningless values through. A value off the list becomes the
    // registered default: FiOP for FiMO, COcm for COsm, STcm for STsm and CVp1 for CVpt. Each
    // default therefore has to be on its own list.
    registry.SetChoices(FiMO, ProductMediumIds());
    registry.SetChoices(COsm, {COcm, CObm});
    registry.SetChoices(STsm, {STcm, STla});
    registry.SetChoices(
        CVpt, {CVp0, CVp3, CVpB, CVp1, CVp9, CVpG, CVp5, CVpC, CVpF, CVp4, CVp7, CVpA, CVp8, CVpD, CVpE});
}

/// An override text out of its id's range, as the int it is brought to; the text itself when it
/// is in range or reads as no number (the renderers read that as 0).
bool ClampOverrideText(ParameterRegistry const& registry, int id, QVariant& value)
{
    ParameterValueRange const range = registry.Range(id);
    // Only clamp ranges count here. An override of a wrapping or choice id stays as written, and
    // so does one of an unregistered id, whose range kind is None.
    if (range.kind != ParameterValueRange::Kind::Clamp || registry.GetType(id) != kInt)
        return false;
    bool ok = false;
    // Read as a real number, so "12.5" with limits 0 to 100 stays as it is and is not rounded.
    double const number = value.toString().toDouble(&ok);
    if (!ok)
        return false;
    if (number >= range.minimum && number <= range.maximum)
        return false;
    int clamped = 0;
    // NaN fails both comparisons above and arrives here. It counts as 0 brought into the limits,
    // whereas ClampMapToRanges uses the registered default for it. An infinity takes the limit on
    // its side.
    if (std::isnan(number))
        clamped = std::clamp(0, range.minimum, range.maximum);
    else
        clamped = number < range.minimum ? range.minimum : range.maximum;
    // The result goes back as text: "250" with limits -100 to 100 becomes "100".
    value = QString::number(clamped);
    return true;
}

} // namespace

QVector<ProductMedium> const& ProductMedia()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid. The
    // entries ascend by id, and ProductMediumIds and MediaUsing pass that order on, so a new
    // medium belongs at its numeric place. QT_TRANSLATE_NOOP only marks a text for translation and
    // leaves it unchanged here.
    static QVector<ProductMedium> const media = {
        {FiCO, "Comics", QT_TRANSLATE_NOOP("BrushfoldDialog", "Comics")},
        {FiCP, "ColorPencil", QT_TRANSLATE_NOOP("BrushfoldDialog", "Color Pencil")},
        {FiIM, "Impasto", QT_TRANSLATE_NOOP("BrushfoldDialog", "Impasto")},
        {FiIN, "Ink", QT_TRANSLATE_NOOP("BrushfoldDialog", "Pen & Ink")},
        {FiOP, "Paint", QT_TRANSLATE_NOOP("BrushfoldDialog", "Oil Paint")},
        {FiPA, "Pastel", QT_TRANSLATE_NOOP("BrushfoldDialog", "Pastel")},
        {FiPO, "Pointillism", QT_TRANSLATE_NOOP("BrushfoldDialog", "Pointillism")},
        {FiPS, "PencilSketch", QT_TRANSLATE_NOOP("BrushfoldDialog", "Pencil Sketch")},
        {FiST, "Stylize", QT_TRANSLATE_NOOP("BrushfoldDialog", "Stylize")},
        {FiWA, "Watercolor", QT_TRANSLATE_NOOP("BrushfoldDialog", "Watercolor")},
    };
    return media;
}

QVector<int> ProductMediumIds()
{
    QVector<int> ids;
    for (ProductMedium const& medium : ProductMedia())
        ids.push_back(medium.id);
    return ids;
}

// These starting values have two uses. They become the single default area inside PBco, and
// RegisterProductParameters takes the top-level defaults of BEsi, BEpr, BEbt, BEbl, BEcv and BEco
// from them, so both places start equal. BEse and BEbs are registered with defaults of their own.
ParameterMap DefaultMaskAreaOverrides()
{
    ParameterMap area;
    SetParameter(area, BEse, QStringLiteral("error"));
    SetParameter(area, BEbs, 0);
    SetParameter(area, BEsi, -30);
    SetParameter(area, BEpr, 80);
    SetParameter(area, BEbt, 26);
    SetParameter(area, BEbl, 0);
    SetParameter(area, BEcv, 0);
    SetParameter(area, BEco, 0);
    return area;
}

// Each pass overwrites the same entry with the same data and adds the id to one more group. With
// an empty list nothing is registered, and a later range for the id is refused.
void RegisterForGroups(int id, int type, QVariant const& defaultValue, QString const& name,
                       QVector<int> const& groups, bool saved, ParameterRegistry& registry)
{
    for (int group : groups)
        registry.Register(id, type, defaultValue, name, group, saved);
}

void RegisterProductParameters(ParameterRegistry& registry)
{
    ParameterMap const area = DefaultMaskAreaOverrides();
    MaskLayers defaultAreas;
    // The layer must be added before ToText is called for PBco, or the default text would lack
    // this area.
    defaultAreas.AddLayer(area);

    auto every = [&](int id, int type, QVariant const& value, char const* name, bool saved = true)
    { registry.Register(id, type, value, QString::fromLatin1(name), FMAF, saved); };
    // Enters an id in the group of each medium that uses it and saves it in all of them.
    // IsSavedForMode can then refuse it for the other media, which an entry in FMAF would not
    // allow.
    auto some =
        [&](int id, int type, QVariant const& value, char const* name, std::initializer_list<int> users)
    { RegisterForGroups(id, type, value, QString::fromLatin1(name), MediaUsing(users), true, registry); };

    every(FiMO, kInt, FiOP, "Filter Mode (artistic media)");
    every(FOst, kInt, 10, "Selection Strength");
    every(FUsC, kBool, false, "Unsaved Changes", false);
    every(PBco, kString, defaultAreas.ToText(), "Painting Control");
    every(PBm1, kString, QStringLiteral("0"), "Mask for layer");
    every(PBm2, kString, BrushMask().ToText(), "Mask for layer");
    every(PBm3, kString, BrushMask().ToText(), "Mask for layer");
    every(BEse, kString, FactoryPreset("Paint-LayerEffect", "Detail"), "Painting Control");
    some(BEbs, kInt, -20, "Brush Effect Brush Style", {FiCO, FiIM, FiIN, FiOP, FiPA, FiPS, FiWA});
    some(BEps, kInt, 0, "Brush Effect Pen Style", {FiST});
    some(BEpr, kInt, GetIntParameter(area, BEpr), "Brush Effect Photorealism",
         {FiCP, FiIM, FiIN, FiOP, FiPA, FiPO, FiPS, FiST, FiWA});
    every(BEsi, kInt, GetIntParameter(area, BEsi), "Brush Effect Size");
    some(BEbt, kInt, GetIntParameter(area, BEbt), "Brush Effect Brush Thickness",
         {FiCO, FiCP, FiOP, FiPA, FiPO, FiPS, FiST});
    some(BEbl, kInt, GetIntParameter(area, BEbl), "Brush Effect Brush Length",
         {FiIM, FiIN, FiOP, FiPA, FiPO, FiPS, FiWA});
    some(BEsd, kInt, 0, "Brush Effect Brush Direction", {FiCP, FiIN, FiPS});
    some(BEcu, kInt, 0, "Brush Effect Brush Curvature", {FiCP, FiIM, FiPS, FiST});
    some(BEco, kInt, GetIntParameter(area, BEco), "Brush Effect Brush Coverage",
         {FiCO, FiCP, FiIM, FiIN, FiPO, FiPS, FiST, FiWA});
    some(BEcv, kInt, GetIntParameter(area, BEcv), "Brush Effect Variation",
         {FiCP, FiIM, FiOP, FiPA, FiPO, FiWA});
    // Unsaved in FMAF, so IsSavedForMode answers false for every medium, yet a map filled with
    // defaults still contains it.
    every(BEla, kBool, true, "", false);
    some(PTbp, kInt, 0, "Brush Style", {FiCO, FiIM, FiIN, FiOP, FiPA, FiPS, FiWA});
    every(PTbs, kInt, 25, "Brush Size");
    some(PTet, kInt, 25, "Photorealism Amount", {FiCO, FiCP, FiIM, FiIN, FiOP, FiPA, FiPO, FiPS, FiWA});
    some(PTth, kInt, 50, "Paint Thickness", {FiCO, FiCP, FiIM, FiOP, FiPA, FiPO, FiPS, FiWA});
    some(PTco, kInt, 50, "Coverage", {FiCP, FiIM, FiIN, FiPO, FiPS, FiWA});
    some(PTma, kInt, 50, "Paint Stroke Length", {FiIM, FiIN, FiOP, FiPA, FiPO, FiPS, FiWA});
    some(PIsd, kInt, 45, "Stroke Direction", {FiCP, FiIN, FiPS});
    some(PTsc, kInt, 25, "Stroke Curvature", {FiCP, FiIM, FiPS});
    some(COcv, kInt, 25, "Random Color Variation", {FiCP, FiIM, FiOP, FiPA, FiPO, FiWA});
    // A later RegisterCommonParameters on the same registry overwrites this entry with equal
    // values and adds the common group; the membership in FMAF stays.
    every(RndS, kInt, 1, "Random Seed");
    some(COsm, kInt, COcm, "Comics Mode", {FiCO});
    some(STtr, kInt, 20, "Shading Amount", {FiCO, FiST});
    some(COss, kInt, 20, "Shading Scale", {FiCO});
    some(STcl, kInt, 8, "Posterization", {FiCO, FiST});
    some(BEpe, kString, FactoryPreset("Stylize-Pen", "Default"), "Pen Preset", {FiST});
    some(STsm, kInt, STcm, "Stylize Mode", {FiST});
    some(STnl, kInt, 70, "Number of Lines", {FiST});
    some(STpw, kInt, 50, "Pen Width", {FiST});
    some(STec, kString, RgbText(0, 0, 0), "Pen Color", {FiST});
    some(STss, kInt, 50, "Pen Style Effect", {FiST});
    some(STpa, kInt, 50, "Line Flexibility", {FiST});
    // Shares its display name with PTbp, which is not registered for FiST. The registry tells the
    // two apart by id, so equal names do no harm there.
    some(PTst, kInt, 0, "Brush Style", {FiST});
    some(PRco, kString, FactoryPreset("Colors", "Default"), "Color Preset",
         {FiCO, FiCP, FiIM, FiOP, FiPA, FiPO, FiST, FiWA});
    every(CObb, kInt, 0, "Brightness");
    some(COsb, kInt, 15, "Saturation", {FiCO, FiCP, FiIM, FiOP, FiPA, FiPO, FiST, FiWA});
    every(COcb, kInt, 15, "Contrast");
    some(COwa, kInt, 0, "Color Temperature (cool/warm)", {FiCO, FiCP, FiIM, FiOP, FiPA, FiPO, FiST, FiWA});
    // The tone and channel settings from here to PSbc belong to FiIN and FiPS, the two media left
    // out of PRco, COsb and COwa.
    some(PRto, kString, FactoryPreset("Tone", "Default"), "Tone Preset", {FiIN, FiPS});
    some(PSau, kBool, true, "Automatic Color Conversion", {FiIN, FiPS});
    some(PSrc, kInt, 80, "Red Channel Strength (%)", {FiIN, FiPS});
    some(PSgc, kInt, 45, "Green Channel Strength (%)", {FiIN, FiPS});
    some(PSbc, kInt, 20, "Blue Channel Strength (%)", {FiIN, FiPS});
    every(PRca, kString, FactoryPreset("Canvas", "Default"), "Canvas Preset");
    every(CVpa, kInt, 25, "Canvas Thickness");
    every(CVcs, kInt, 0, "Canvas Zoom");
    every(CVpt, kInt, CVp1, "Canvas Texture");
    every(CVct, kString, RgbText(255, 255, 255), "Canvas Color");
    every(CVpr, kBool, false, "Preserve Transparency");
    every(PRvi, kString, FactoryPreset("Vignette", "None"), "Vignette Preset");
    every(BKva, kInt, 0, "Vignette Opacity");
    every(BKvs, kInt, 10, "Vignette Size");
    every(BKvf, kInt, 75, "Vignette Feather");
    every(BKda, kInt, 10, "Vignette Distortion Amount");
    every(BKvc, kString, RgbText(0, 0, 0), "Vignette Color");
    every(PRli, kString, FactoryPreset("Lighting", "Default"), "Lighting Preset");
    every(Brgh, kInt, 40, "Highlight Brightness");
    every(Shrp, kInt, 30, "Highlight Size");
    every(Drct, kInt, 135, "Direction");
    every(INcl, kInt, 65, "Inclination");
    every(Clr_, kString, RgbText(255, 248, 227), "Highlight Color");
    for (int id : {DEc1, DEc2, DEc3, DEc4})
        every(id, kBool, true, "Debug Checkbox", false);
    for (int id : {DEs1, DEs2, DEs3})
        every(id, kInt, 0, "Debug Slider", false);

    ApplyProductRanges(registry);
}

void RegisterProductParameters()
{
    RegisterProductParameters(ParameterRegistry::Instance());
}

void StoreRegisteredDefaults(ParameterMap& map, ParameterRegistry const& registry)
{
    auto const& entries = registry.Entries();
    // Goes through every entry, including the unsaved ones. Ids already in the map are
    // overwritten, and ids unknown to the registry stay.
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        SetParameter(map, it.key(), it.value().defaultValue);
}

void SetDefaultParameters(ParameterMap& map, ParameterRegistry const& registry)
{
    // Without this, ids from an earlier use of the map that are not in the registry would survive.
    map.clear();
    StoreRegisteredDefaults(map, registry);
}

void SetDefaultParameters(ParameterMap& map)
{
    SetDefaultParameters(map, ParameterRegistry::Instance());
}

bool ClampParametersToRanges(ParameterMap& map, ParameterRegistry const& registry)
{
    // The first pass handles the map's own int values. PBco is registered as a text, so this call
    // passes over it and the overrides inside.
    bool changed = registry.ClampMapToRanges(map);
    if (!map.contains(PBco))
        return changed;

    MaskLayers areas;
    // A text that FromText does not accept is kept as it stands, and the answer then covers the
    // first pass only.
    if (!areas.FromText(GetStringParameter(map, PBco)))
        return changed;
    bool areasChanged = false;
    for (int i = 0; i < areas.Count(); ++i)
    {
        // The loop edits a copy, which goes back through ReplaceParameters only if one of its
        // values changed.
        ParameterMap values = areas.Parameters(i)->values;
        bool areaChanged = false;
        // The clamp call stands left of ||, so it runs for each value. The other way round, the
        // first change would cause the remaining values to be skipped.
        for (auto it = values.begin(); it != values.end(); ++it)
            areaChanged = ClampOverrideText(registry, it.key(), it.value()) || areaChanged;
        if (areaChanged)
        {
            areas.ReplaceParameters(i, values);
            areasChanged = true;
        }
    }
    // The text is rebuilt only after a change, so a PBco whose overrides need no clamping keeps
    // its exact text. An area with BEsi at "250" is written back with "100".
    if (areasChanged)
        SetParameter(map, PBco, areas.ToText());
    return changed || areasChanged;
}

bool ClampParametersToRanges(ParameterMap& map)
{
    return ClampParametersToRanges(map, ParameterRegistry::Instance());
}
