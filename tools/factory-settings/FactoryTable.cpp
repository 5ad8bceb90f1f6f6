/*
 * Holds the factory content as three constant tables: presets for single groups, presets shared by
 * the detail-mask effect groups, and complete settings. Two small helpers build the entries, and
 * each accessor creates its table on the first call and then hands out the same one by reference.
 * Nothing is checked here: BuildTree in FactoryTree.cpp reads the tables, fills in the registered
 * defaults and stops with an error on an unregistered id, an int out of range, an unmatched folder
 * or a repeated name. Settings refer to presets only by key and name, so renaming a preset means
 * changing the settings that name it.
 */
#include "tools/factory-settings/FactoryTable.h"

#include "render/parameters/ParameterIds.h"

// The factory settings as they differ from the registered defaults. Read a row as "this setting
// is the defaults, except …". The preset groups' own keys never appear in a complete setting:
// it names a group preset ({PRli, "Evening Sun"}) and takes that preset's values, so that
// loading it shows every group as its preset and not as modified.
//
// Each group's default preset ("Default", "None" for the vignette, "Detail" for the effects)
// is made from the registered defaults alone and is not listed here.

using namespace ParamId;

namespace factory
{

namespace
{

Value I(int id, int number)
{
    return Value{id, number, nullptr};
}

// Builds a text entry, used in these tables for colours. The pointer is stored and not the
// characters, so pass a string literal or something else that outlives the tables. It must not be
// null, since a null text turns the entry into the number 0. The text is later read as UTF-8 and
// converted to the registered type without being trimmed first, so the space at the end of "RGB:
// 255 244 220 " is part of the value.
Value T(int id, char const* text)
{
    // The 0 is a filler: the number is not read while the text is set.
    return Value{id, 0, text};
}

} // namespace

// The folder of an entry must equal a folder from PresetGroups letter for letter, or BuildTree
// reports that there is no such group. The ids must be among that group's keys, and a name may
// occur only once per folder. The group's default name counts as taken, so a Lighting preset
// called "Default" would be refused, and an effect folder also cannot reuse a name from
// AuthoredEffectPresets. The same name in two folders does no harm.
std::vector<AuthoredPreset> const& AuthoredPresets()
{
    // A key that is left out takes its registered default, not zero, so a zero that matters has to
    // be written. Matte sets Brgh to 0 and Shrp to 10, and leaves the direction, inclination and
    // colour of the light to the registry. Sepia changes STec alone. BEbs is the exception: no
    // default is filled in for it, so a preset either states it, as Soft Brush does with 1, or
    // does not contain the key.
    static std::vector<AuthoredPreset> const presets = {
        // Lighting: where the light comes from and how much the paint shines in it.
        {"Lighting",
         "Soft Morning",
         "Gentle light from the upper left, warm and low in shine",
         {I(Brgh, 25), I(Shrp, 20), I(Drct, 135), I(INcl, 75), T(Clr_, "RGB: 255 244 220 ")}},
        {"Lighting",
         "Evening Sun",
         "Low warm light from the right that brings out the relief",
         {I(Brgh, 45), I(Shrp, 40), I(Drct, 20), I(INcl, 58), T(Clr_, "RGB: 255 225 180 ")}},
        {"Lighting",
         "Gallery Spot",
         "Strong light from above with crisp highlights",
         {I(Brgh, 50), I(Shrp, 45), I(Drct, 90), I(INcl, 70), T(Clr_, "RGB: 255 255 255 ")}},
        {"Lighting",
         "Cool Window",
         "Cool daylight from the left",
         {I(Brgh, 40), I(Shrp, 30), I(Drct, 180), I(INcl, 65), T(Clr_, "RGB: 225 235 255 ")}},
        {"Lighting", "Matte", "No shine: the paint relief shows only as shading", {I(Brgh, 0), I(Shrp, 10)}},

        // Vignette: the fade of the picture's edges towards a colour.
        {"Vignette",
         "Soft Dark",
         "A wide, soft darkening of the corners",
         {I(BKva, 55), I(BKvs, 15), I(BKvf, 90), I(BKda, 10)}},
        {"Vignette",
         "Dark Oval",
         "A strong oval frame that draws the eye to the centre",
         {I(BKva, 85), I(BKvs, -25), I(BKvf, 60), I(BKda, 5)}},
        {"Vignette",
         "White Sketchbook",
         "Edges that fade into white paper, ragged as if painted by hand",
         {I(BKva, 90), I(BKvs, 0), I(BKvf, 55), I(BKda, 60), T(BKvc, "RGB: 255 255 255 ")}},
        {"Vignette",
         "Cream Paper",
         "A light fade into warm paper",
         {I(BKva, 70), I(BKvs, 10), I(BKvf, 70), I(BKda, 35), T(BKvc, "RGB: 245 236 215 ")}},

        // Canvas: the support under the paint.
        {"Canvas", "Fine Canvas", "A close weave that barely shows", {I(CVpt, CVp3), I(CVpa, 15)}},
        {"Canvas", "Rough Canvas", "A coarse weave for heavy paint", {I(CVpt, CVp9), I(CVpa, 30)}},
        {"Canvas", "Cloth", "Loose cloth", {I(CVpt, CVpB), I(CVpa, 30)}},
        {"Canvas", "Cold Press Paper", "Watercolour paper with a light tooth", {I(CVpt, CVpG), I(CVpa, 30)}},
        {"Canvas",
         "Rough Paper",
         "Paper with a strong tooth for pastel and charcoal",
         {I(CVpt, CVp5), I(CVpa, 45)}},
        {"Canvas", "Hot Press Paper", "Smooth paper for pencil and ink", {I(CVpt, CVpC), I(CVpa, 15)}},
        {"Canvas", "Drawing Paper", "Ordinary drawing paper", {I(CVpt, CVp7), I(CVpa, 25)}},
        {"Canvas",
         "Parchment",
         "Old parchment, warm in tone",
         {I(CVpt, CVp4), I(CVpa, 35), T(CVct, "RGB: 247 238 214 ")}},
        {"Canvas", "Brick Wall", "Painted on a wall", {I(CVpt, CVpA), I(CVpa, 50), I(CVcs, 40)}},
        {"Canvas", "Smooth", "No texture at all", {I(CVpt, CVp0), I(CVpa, 0)}},

        // Colors: the colour mood of the colour media.
        {"Colors", "Vivid", "Rich, saturated colour", {I(COsb, 45), I(COcb, 25)}},
        {"Colors", "Muted", "Quiet, greyed colour", {I(COsb, -20), I(COcb, 5)}},
        {"Colors", "Warm", "A golden cast", {I(COwa, 20)}},
        {"Colors", "Cool", "A blue cast", {I(COwa, -25)}},
        {"Colors", "Bright and Airy", "Lighter, with soft contrast", {I(CObb, 20), I(COcb, 0), I(COsb, 10)}},
        {"Colors", "Dramatic", "Deep shadows and strong colour", {I(CObb, -10), I(COcb, 45), I(COsb, 30)}},

        // Tone: the grey conversion of the grey media.
        {"Tone", "Soft", "Light and low in contrast", {I(CObb, 10), I(COcb, 0)}},
        {"Tone", "High Contrast", "Deep blacks and clean whites", {I(COcb, 45)}},
        {"Tone", "Red Filter", "Dark skies, light skin", {I(PSau, 0), I(PSrc, 100), I(PSgc, 35), I(PSbc, 0)}},
        {"Tone",
         "Green Filter",
         "Light foliage, darker skin",
         {I(PSau, 0), I(PSrc, 40), I(PSgc, 100), I(PSbc, 20)}},

        // Stylize-Pen: the pen layer of the stylize medium.
        {"Stylize-Pen",
         "Bold Marker",
         "Fat, confident lines",
         {I(STnl, 80), I(STpw, 80), I(PTst, 1), I(STss, 60)}},
        {"Stylize-Pen", "Fine Liner", "Thin lines on the main edges only", {I(STnl, 55), I(STpw, 25)}},
        {"Stylize-Pen", "Wavy Brush Pen", "Loose wavy lines", {I(PTst, 2), I(STss, 70), I(STpa, 70)}},
        {"Stylize-Pen", "Sepia", "Brown ink", {T(STec, "RGB: 94 60 35 ")}},

        // Detail-mask effects of single media.
        {"Paint-LayerEffect",
         "Soft Brush",
         "Smaller, softer strokes",
         {I(BEsi, -40), I(BEpr, 85), I(BEbs, 1)}},
        {"Impasto-LayerEffect",
         "Fine Bristles",
         "Smaller strokes with fine bristles",
         {I(BEsi, -40), I(BEpr, 85), I(BEbs, 2)}},
        {"Pastel-LayerEffect", "Hard Pastel", "Crisper marks", {I(BEsi, -40), I(BEpr, 80), I(BEbs, 1)}},
        {"Watercolor-LayerEffect",
         "Dry Brush",
         "Dry detail strokes",
         {I(BEsi, -40), I(BEpr, 80), I(BEbs, 1)}},
        {"PencilSketch-LayerEffect",
         "Hard Pencil",
         "Fine hard-pencil detail",
         {I(BEsi, -40), I(BEpr, 85), I(BEbs, 1)}},
        {"Ink-LayerEffect", "Dense Stipple", "Dots in place of hatching", {I(BEsi, -30), I(BEbs, 2)}},
        {"Comics-LayerEffect",
         "Lattice Shading",
         "Finer features with lattice shading",
         {I(BEsi, -30), I(BEbs, 2)}},
        {"Stylize-LayerEffect", "Fat Lines", "Broader pen strokes", {I(BEsi, 20), I(BEps, 1)}},
    };
    // Entries can be reordered freely: BuildTree keeps the presets in maps sorted by name within
    // each folder, so their place in this table does not change the files it makes. The settings
    // table is different, because its order is the order in which the settings' files are listed.
    return presets;
}

// These presets go to the detail-mask group of every medium, though the media do not share one set
// of controls. MakePreset therefore skips a value whose key the group lacks, while in the table
// above a foreign key stops the build. A mistyped id is dropped just as quietly, so compare a new
// entry with EffectKeys. A value that is taken still has to pass the type and range checks.
std::vector<AuthoredEffectPreset> const& AuthoredEffectPresets()
{
    // Fine Detail shows the selection at work. EffectKeys lists BEsi, BEpr, BEbl and BEbt for
    // FiOP, so that group can take -65, 95, -30 and 20, but not the 30 for BEco. For FiST it lists
    // BEsi, BEco and BEbt, so BEpr and BEbl fall away there, and Photo comes down to BEsi -50.
    // None of these presets sets BEbs, so they leave the brush style out.
    static std::vector<AuthoredEffectPreset> const presets = {
        {"Fine Detail",
         "Much smaller strokes that keep faces and small forms",
         {I(BEsi, -65), I(BEpr, 95), I(BEbl, -30), I(BEco, 30), I(BEbt, 20)}},
        {"Softer",
         "Larger, looser strokes that let the masked area recede",
         {I(BEsi, 35), I(BEpr, 20), I(BEbl, 25), I(BEco, -20), I(BEbt, -20)}},
        {"Photo", "Almost the photograph itself", {I(BEsi, -50), I(BEpr, 100)}},
    };
    // One entry here yields a file in each medium's effect folder, so an addition multiplies by
    // the number of media.
    return presets;
}

// BuildTree makes one file of each row: the registered defaults first, then the medium, the row's
// own values, and last the values of the presets it names. An id that is a key of some group is
// refused among a row's own values even when that group does not serve the medium, so PTst cannot
// be set on a FiOP row. Category and name together must be unique over all media, because the
// settings share one folder: a second "Portraits" / "Soft" for pastel would be rejected.
std::vector<AuthoredSetting> const& AuthoredSettings()
{
    // A named preset must exist in a group that serves the row's medium. FiIN and FiPS rows can
    // therefore choose a PRto preset but no PRco preset, the other media the reverse, and BEpe is
    // open to FiST alone. A group that a row does not mention keeps its registered defaults, as
    // with Cross Hatch, whose preset list is empty. Classic Oil combines five values of its own
    // with Brgh 50 and Shrp 45 from Gallery Spot and CVpa 30 from Rough Canvas.
    static std::vector<AuthoredSetting> const settings = {
        // Oil paint.
        {FiOP,
         "Portraits",
         "Soft",
         "Smooth small strokes that keep the face, under a soft light",
         {I(PTbs, 18), I(PTet, 45), I(PTth, 40), I(PTma, 40), I(COcv, 15), I(PTbp, 1)},
         {{PRli, "Soft Morning"}, {PRca, "Fine Canvas"}, {PRvi, "Soft Dark"}}},
        {FiOP,
         "Landscapes",
         "Broad Strokes",
         "Long, loose strokes and lively colour",
         {I(PTbs, 36), I(PTet, 20), I(PTth, 60), I(PTma, 70), I(COcv, 35), I(PTbp, 3)},
         {{PRco, "Vivid"}, {PRli, "Evening Sun"}}},
        {FiOP,
         "Still Life",
         "Classic Oil",
         "Rich paint on canvas under gallery light",
         {I(PTbs, 25), I(PTet, 30), I(PTth, 65), I(PTma, 50), I(COcv, 25)},
         {{PRli, "Gallery Spot"}, {PRca, "Rough Canvas"}}},
        {FiOP,
         "City",
         "Rough Sketch",
         "Quick rough strokes",
         {I(PTbs, 32), I(PTet, 10), I(PTth, 55), I(PTma, 60), I(COcv, 30), I(PTbp, 2)},
         {{PRco, "Muted"}}},

        // Impasto.
        {FiIM,
         "Portraits",
         "Thick Paint",
         "Heavy paint that still keeps the features",
         {I(PTbs, 20), I(PTet, 40), I(PTth, 70), I(PTco, 60), I(PTma, 40), I(PTsc, 20), I(COcv, 15)},
         {{PRli, "Soft Morning"}}},
        {FiIM,
         "Landscapes",
         "Palette Knife",
         "Bold slabs of paint under low light",
         {I(PTbs, 32), I(PTet, 25), I(PTth, 80), I(PTco, 70), I(PTma, 65), I(PTsc, 35), I(COcv, 30),
          I(PTbp, 1)},
         {{PRli, "Evening Sun"}, {PRco, "Vivid"}}},
        {FiIM,
         "Still Life",
         "Textured",
         "Dense textured strokes",
         {I(PTbs, 28), I(PTet, 25), I(PTth, 65), I(PTco, 55), I(PTma, 50), I(COcv, 25), I(PTbp, 3)},
         {{PRli, "Gallery Spot"}, {PRca, "Rough Canvas"}}},

        // Pastel.
        {FiPA,
         "Portraits",
         "Soft Pastel",
         "Soft chalk on toned paper",
         {I(PTbs, 20), I(PTet, 40), I(PTth, 45), I(PTma, 40), I(COcv, 15)},
         {{PRca, "Rough Paper"}, {PRvi, "Cream Paper"}, {PRli, "Matte"}}},
        {FiPA,
         "Landscapes",
         "Oil Pastel",
         "Waxy oil pastel in strong colour",
         {I(PTbs, 35), I(PTet, 15), I(PTth, 65), I(PTma, 60), I(COcv, 35), I(PTbp, 2)},
         {{PRco, "Vivid"}, {PRca, "Drawing Paper"}}},
        {FiPA,
         "Still Life",
         "Chalk Study",
         "Hard pastel over rough paper",
         {I(PTbs, 25), I(PTet, 25), I(PTth, 40), I(PTma, 50), I(PTbp, 1)},
         {{PRca, "Rough Paper"}, {PRli, "Matte"}}},

        // Pointillism.
        {FiPO,
         "Landscapes",
         "Summer Dots",
         "Bright dots of pure colour",
         {I(PTbs, 25), I(PTet, 15), I(PTco, 70), I(COcv, 30)},
         {{PRco, "Vivid"}}},
        {FiPO,
         "Portraits",
         "Fine Dots",
         "Small dots that keep the face",
         {I(PTbs, 12), I(PTet, 40), I(PTco, 75), I(COcv, 20)},
         {{PRli, "Soft Morning"}}},
        {FiPO,
         "City",
         "Evening Dots",
         "Large dots in an evening light",
         {I(PTbs, 35), I(PTet, 20), I(PTco, 60), I(COcv, 35)},
         {{PRco, "Warm"}, {PRli, "Evening Sun"}}},

        // Pencil sketch.
        {FiPS,
         "Portraits",
         "Soft Pencil",
         "Soft graphite that follows the face",
         {I(PTbs, 15), I(PTet, 40), I(PTth, 45), I(PTco, 55), I(PTma, 40), I(PTsc, 30)},
         {{PRto, "Soft"}, {PRca, "Drawing Paper"}}},
        {FiPS,
         "Landscapes",
         "Charcoal",
         "Dark charcoal on rough paper",
         {I(PTbs, 30), I(PTet, 20), I(PTth, 70), I(PTco, 65), I(PTma, 55), I(PTbp, 2)},
         {{PRto, "High Contrast"}, {PRca, "Rough Paper"}}},
        {FiPS,
         "City",
         "Hatched Sketch",
         "Straight hatching at an angle",
         {I(PTbs, 20), I(PTet, 25), I(PTth, 55), I(PTco, 60), I(PTma, 50), I(PIsd, 60), I(PTsc, 5),
          I(PTbp, 3)},
         {{PRto, "Red Filter"}}},

        // Pen and ink. A fine pen and strong edge marks keep faces readable; the dark tones are
        // hatched solid, so the coverage stays moderate and dark photographs get the lighter tone.
        {FiIN,
         "Portraits",
         "Fine Pen",
         "Fine hatching with a thin pen",
         {I(PTbs, 12), I(PTet, 70), I(PTco, 55), I(PTma, 40)},
         {{PRto, "Soft"}, {PRca, "Hot Press Paper"}}},
        {FiIN,
         "City",
         "Cross Hatch",
         "Dense hatching for architecture",
         {I(PTbs, 15), I(PTet, 55), I(PTco, 50), I(PTma, 55), I(PIsd, 30), I(PTbp, 1)},
         {}},
        {FiIN,
         "Still Life",
         "Stipple",
         "Dots of ink in place of lines",
         {I(PTbs, 12), I(PTet, 60), I(PTco, 40), I(PTbp, 2)},
         {{PRto, "Soft"}, {PRca, "Hot Press Paper"}}},
        {FiIN,
         "Landscapes",
         "Light Sketch",
         "Open hatching with long strokes",
         {I(PTbs, 12), I(PTet, 70), I(PTco, 40), I(PTma, 60)},
         {{PRto, "Soft"}}},

        // Colour pencil.
        {FiCP,
         "Portraits",
         "Soft Colour",
         "Soft strokes of colour pencil",
         {I(PTbs, 15), I(PTet, 40), I(PTth, 45), I(PTco, 60), I(PTsc, 25), I(COcv, 15)},
         {{PRca, "Drawing Paper"}, {PRli, "Matte"}}},
        {FiCP,
         "Landscapes",
         "Bright Pencils",
         "Strong pencil colour and long strokes",
         {I(PTbs, 25), I(PTet, 20), I(PTth, 60), I(PTco, 70), I(PIsd, 30), I(COcv, 35)},
         {{PRco, "Vivid"}, {PRca, "Cold Press Paper"}}},
        {FiCP,
         "Still Life",
         "Pencil Study",
         "Quiet colour with visible hatching",
         {I(PTbs, 20), I(PTet, 30), I(PTth, 50), I(PTco, 55), I(PIsd, 60), I(PTsc, 10)},
         {{PRco, "Muted"}, {PRli, "Matte"}}},

        // Watercolour.
        {FiWA,
         "Landscapes",
         "Loose Wash",
         "Loose washes with soft edges",
         {I(PTbs, 35), I(PTet, 15), I(PTth, 35), I(PTco, 55), I(PTma, 60), I(COcv, 30), I(PTbp, 3)},
         {{PRca, "Cold Press Paper"}, {PRvi, "White Sketchbook"}, {PRli, "Matte"}}},
        {FiWA,
         "Portraits",
         "Gentle Wash",
         "Smaller washes that keep the face",
         {I(PTbs, 20), I(PTet, 40), I(PTth, 40), I(PTco, 60), I(PTma, 45), I(COcv, 15), I(PTbp, 2)},
         {{PRca, "Cold Press Paper"}, {PRco, "Bright and Airy"}, {PRli, "Matte"}}},
        {FiWA,
         "City",
         "Dry Brush",
         "Dry strokes over rough paper",
         {I(PTbs, 25), I(PTet, 25), I(PTth, 55), I(PTco, 65), I(PTma, 50), I(COcv, 25), I(PTbp, 1)},
         {{PRca, "Rough Paper"}, {PRli, "Matte"}}},

        // Comics.
        {FiCO,
         "Portraits",
         "Clean Inks",
         "Clean outlines and flat colour",
         {I(PTbs, 20), I(PTet, 30), I(STtr, 15), I(STcl, 7)},
         {{PRco, "Vivid"}, {PRli, "Matte"}}},
        {FiCO,
         "City",
         "Noir",
         "Black and white with heavy shadows",
         {I(COsm, CObm), I(PTbs, 25), I(PTth, 85), I(PTet, 45), I(STtr, 60), I(COss, 30), I(STcl, 5),
          I(PTbp, 1)},
         {{PRco, "Dramatic"}, {PRli, "Matte"}}},
        {FiCO,
         "Landscapes",
         "Pop",
         "Bold posterized colour",
         {I(PTbs, 30), I(STtr, 25), I(STcl, 5), I(PTbp, 2)},
         {{PRco, "Vivid"}, {PRli, "Matte"}}},

        // Stylize.
        {FiST,
         "Portraits",
         "Ink Illustration",
         "Coloured illustration with fine lines",
         {I(PTbs, 20), I(STtr, 15), I(STcl, 8)},
         {{BEpe, "Fine Liner"}, {PRli, "Matte"}}},
        {FiST,
         "City",
         "Line Art",
         "Lines only",
         {I(STsm, STla), I(PTbs, 15)},
         {{BEpe, "Fine Liner"}, {PRli, "Matte"}}},
        {FiST,
         "Landscapes",
         "Poster",
         "Strong lines over posterized colour",
         {I(PTbs, 30), I(STtr, 30), I(STcl, 5)},
         {{BEpe, "Wavy Brush Pen"}, {PRco, "Vivid"}, {PRli, "Matte"}}},
    };
    // A row's presets are applied in the order listed, but that order makes no difference here. Of
    // the groups, only Colors and Tone share keys other than the effect groups among themselves,
    // namely CObb and COcb, and no medium belongs to both.
    return settings;
}

} // namespace factory
