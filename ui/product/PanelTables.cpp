/*
 * Holds the control tables of the ten media as plain data: which parameter a row edits, its kind,
 * texts, range and list items, and how rows are gathered into panels, the pen group, the mask
 * effect groups and the colour and tone groups. Small helpers fill in the common fields, the Make
 * functions assemble the rows, and function-local statics keep the finished tables. The lookups
 * hand out pointers and references into those statics, so the tables must stay unchanged once
 * built. Texts remain untranslated source strings until a builder passes them to Translated.
 */
#include "ui/product/PanelTables.h"

#include "render/parameters/ParameterIds.h"

#include <QCoreApplication>

namespace panels
{

namespace
{

using namespace ParamId;

// Marked for the translation tools here; translated when a widget is made from the row.
#define TXT(text) QT_TRANSLATE_NOOP("BrushfoldDialog", text)

// The optional arguments are positional, so a row that should stay visible in a folded group has
// to spell out its range as well, as Number of Lines does with 0, 100, true. The flag counts only
// inside groups: CreateMediumControls does not read it for the controls it places straight into a
// section.
ControlSpec Slider(int key, char const* label, char const* tooltip, int min = 0, int max = 100,
                   bool alwaysVisible = false)
{
    return {key, ControlKind::Slider, label, tooltip, min, max, {}, alwaysVisible};
}

/// The effect groups' sliders are relative to the background value.
ControlSpec Relative(int key, char const* label, char const* tooltip, bool alwaysVisible = false)
{
    // Zero sits in the middle of the range, so a masked area can go as far below the background as
    // above it.
    return Slider(key, label, tooltip, -100, 100, alwaysVisible);
}

// A list has no numeric range, so min and max are filled with 0 and MakeControl ignores them. The
// items are taken by value and moved into the row, which lets callers pass either a braced list or
// a shared vector.
ControlSpec List(int key, char const* label, char const* tooltip, QVector<ListItem> items,
                 bool alwaysVisible = false)
{
    return {key, ControlKind::List, label, tooltip, 0, 0, std::move(items), alwaysVisible};
}

// Used by the panels for an absolute stroke direction over the full circle; 359 is the last value
// because 360 would be the same direction as 0.
ControlSpec Direction(int key, char const* label, char const* tooltip)
{
    return {key, ControlKind::Direction, label, tooltip, 0, 359, {}, false};
}

// Used by the effect groups, where the angle is an offset from the background strokes. It
// therefore goes with BEsd, while the panels' Direction rows edit PIsd.
ControlSpec Inclination(int key, char const* label, char const* tooltip)
{
    return {key, ControlKind::Inclination, label, tooltip, 0, 90, {}, false};
}

// Rows that several panels repeat word for word.
ControlSpec BrushSize()
{
    // PTbs is also the parameter behind Pencil Width, Pen Width and Feature Size. Only the label
    // and tooltip differ by medium, so a size set in one panel is the size the other panels show
    // too.
    return Slider(PTbs, TXT("Brush Size"),
                  TXT("Size of features in the rendering.  Smaller gives more detailed results."));
}
ControlSpec Photorealism()
{
    // FiIN and FiCO edit this same key under other labels, Edge Detail and Edge Strength.
    return Slider(PTet, TXT("Photorealism"),
                  TXT("Higher values make the art look more like the original photo"));
}
ControlSpec BrushStrokeLength()
{
    // The pencil, pastel and ink panels write their own PTma row instead, because their tooltips
    // speak of pencil, drawing and pen strokes.
    return Slider(PTma, TXT("Stroke Length"), TXT("The average length of the brush strokes"));
}
ControlSpec ColorVariation()
{
    return Slider(COcv, TXT("Color Variation"), TXT("Randomly alter the colors for a more painterly look"));
}
ControlSpec PaintCoverage()
{
    // The label does not identify the key. PTco is Coverage here, but Paint Thickness in the FiIM
    // panel and Tone in the FiIN panel, while FiPA puts its Coverage on PTth. Check the key before
    // moving or reusing a row.
    return Slider(PTco, TXT("Coverage"),
                  TXT("The amount the painting covers the canvas. When coverage is high, more brush strokes "
                      "are placed on edges."));
}
ControlSpec PencilWidth()
{
    // Same key and range as BrushSize, with pencil wording; shared by FiPS and FiCP.
    return Slider(PTbs, TXT("Pencil Width"),
                  TXT("Controls the width of the pencil and the size of the features in the rendering"));
}
ControlSpec StrokeBend()
{
    // Same parameter as the Stroke Curvature slider of FiIM, so both labels edit one value.
    return Slider(PTsc, TXT("Stroke Bend"),
                  TXT("Low values keep strokes straight.  High values let them wander."));
}
ControlSpec PencilCoverage()
{
    // Differs from PaintCoverage in its tooltip alone; the key and range are the same.
    return Slider(PTco, TXT("Coverage"), TXT("Increase the density of the pencil strokes"));
}
ControlSpec Pressure()
{
    // PTth again, which FiOP and FiPO label Paint Thickness and FiCO labels Halftoning.
    return Slider(PTth, TXT("Pressure"), TXT("Higher values create darker strokes and higher contrast"));
}
ControlSpec FeatureSize()
{
    // Shared by FiCO and FiST, the two panels that also end up with a Posterization slider.
    return Slider(PTbs, TXT("Feature Size"),
                  TXT("Controls the size of features, halftone dots and shading pattern"));
}
ControlSpec Posterization()
{
    // The range is 3 to 12 instead of the default 0 to 100: 3 gives the strongest colour reduction
    // and 12 the mildest.
    return Slider(STcl, TXT("Posterization"),
                  TXT("The amount of color reduction in the image. Low values result in less colors."), 3,
                  12);
}
QVector<ListItem> ShadingPatterns()
{
    // Serves both the FiCO panel (PTbp) and its effect group (BEbs), so a value such as 2 means
    // Lattice in both. Changing a number here changes what both parameters select.
    return {{0, TXT("Default")}, {1, TXT("Angled")}, {2, TXT("Lattice")}, {3, TXT("Braided")}};
}

// Effect group rows.
ControlSpec EffectBrushSize()
{
    // Stays visible while the effect group is folded, as EffectPhotorealism does; the other shared
    // effect rows below fold away.
    return Relative(BEsi, TXT("Brush Size"),
                    TXT("Relative size (to the background) of the brush strokes in the masked area"), true);
}
ControlSpec EffectPhotorealism()
{
    return Relative(BEpr, TXT("Photorealism"), TXT("Amount the masked area resembles a photograph"), true);
}
ControlSpec EffectBrushLength()
{
    // FiPA and the pencil, ink and comics groups do not use this row; where they offer a stroke
    // length, they write their own BEbl row with fitting wording.
    return Relative(BEbl, TXT("Stroke Length"),
                    TXT("The average length of the brush strokes in the masked area"));
}
ControlSpec EffectColorVariation()
{
    return Relative(BEcv, TXT("Color Variation"),
                    TXT("Randomly alter the colors for a more painterly look in the masked area"));
}
ControlSpec EffectPaintCoverage()
{
    // The source text equals that of PaintCoverage word for word, so one translation entry serves
    // both. Rewording just one of them would create a second entry to translate.
    return Relative(
        BEco, TXT("Coverage"),
        TXT("The amount the painting covers the canvas. When coverage is high, more brush strokes "
            "are placed on edges."));
}
ControlSpec EffectStrokeBend()
{
    return Relative(BEcu, TXT("Stroke Bend"),
                    TXT("Low values keep strokes straight.  High values let them wander."));
}
ControlSpec EffectBrushStyle(QVector<ListItem> items)
{
    // The items differ by medium and come from the caller, but the key is BEbs throughout. The
    // pencil, ink and comics groups call List directly because they need another label.
    return List(BEbs, TXT("Brush Style"), TXT("The style of the brush pattern"), std::move(items));
}

// Colour and tone rows: every control shows while the group is folded.
ControlSpec Brightness()
{
    // Used by both the colour and the tone group. Since the key is the same, brightness carries
    // over when the user switches between a colour and a grey medium; Contrast works the same way.
    return Slider(CObb, TXT("Brightness"), TXT("Brighten or darken the image"), -100, 100, true);
}
ControlSpec Contrast()
{
    return Slider(COcb, TXT("Contrast"),
                  TXT("Control how dramatic the differences are between highlights and shadows"), -100, 100,
                  true);
}

GroupSpec MakePenGroup()
{
    // The fields follow the order preset key, disclosure id, title, combo tooltip, preset folder,
    // rows. Number of Lines is the one row that remains when the group is folded. The colour row
    // is written out because no helper covers its kind, and its 0, 0 range is not used by
    // MakeControl.
    return {
        BEpe,
        FourCharId("DSpe"),
        TXT("Pen"),
        TXT("Select the preset for the pen layer"),
        QStringLiteral("Stylize-Pen"),
        {
            Slider(STnl, TXT("Number of Lines"), TXT("Higher values cover more edges with lines"), 0, 100,
                   true),
            Slider(STpw, TXT("Pen Width"),
                   TXT("The width of the pen relative to the choice of feature size")),
            {STec,
             ControlKind::Colour,
             TXT("Pen Color"),
             TXT("The color of the pen lines and shading"),
             0,
             0,
             {},
             false},
            List(PTst, TXT("Pen Style"), TXT("Stylistic manner in which the pen strokes are drawn"),
                 {{0, TXT("Tapered Stroke")}, {1, TXT("Fat Stroke")}, {2, TXT("Wavy Stroke")}}),
            Slider(STss, TXT("Pen Style Effect"), TXT("The influence of the pen style on the lines")),
            Slider(STpa, TXT("Line Flexibility"),
                   TXT("The ability of the pen strokes to hug the edges. Low values produce straighter, more "
                       "stylized lines.")),
        }};
}

QVector<MediumPanelSpec> MakePanels()
{
    // FiST's entry stores the address of this object, so it has to be static: an automatic
    // variable would be gone when the function returns, and the panel table would keep a dangling
    // pointer.
    static GroupSpec const pen = MakePenGroup();
    // Rows appear on screen in the order given here, since CreateMediumControls appends them one
    // after another. A key must not occur twice within a panel, as the second control would edit
    // the same value. FiST alone has a pen group; the other nine entries pass nullptr and the
    // builder stops after their plain controls.
    return {
        {FiOP,
         {BrushSize(), Photorealism(),
          Slider(PTth, TXT("Paint Thickness"),
                 TXT("The density of the paint. Lower values create a softer look with less highlights.")),
          BrushStrokeLength(), ColorVariation(),
          List(PTbp, TXT("Brush Style"), TXT("The style of the brush pattern"),
               {{0, TXT("Default Brush")},
                {1, TXT("Soft Brush")},
                {2, TXT("Rough Brush")},
                {3, TXT("Bristle Brush")}})},
         nullptr},
        {FiIM,
         {BrushSize(), Photorealism(),
          Slider(PTsc, TXT("Stroke Curvature"),
                 TXT("The amount the strokes bend. A low value yields straight (unbending) strokes.")),
          BrushStrokeLength(),
          Slider(PTco, TXT("Paint Thickness"),
                 TXT("The amount and thickness of the paint. Lower values create a softer look with less "
                     "highlights.")),
          ColorVariation(),
          List(PTbp, TXT("Brush Style"), TXT("The style of the brush pattern"),
               {{0, TXT("Default Brush")},
                {1, TXT("Thick Bristles")},
                {2, TXT("Fine Bristles")},
                {3, TXT("Texture")}})},
         nullptr},
        {FiWA,
         {BrushSize(), Photorealism(), PaintCoverage(), BrushStrokeLength(), ColorVariation(),
          List(PTbp, TXT("Brush Style"), TXT("The style of the brush pattern"),
               {{0, TXT("Default Brush")}, {1, TXT("Dry Brush")}, {2, TXT("Wet Brush")}, {3, TXT("Wash")}})},
         nullptr},
        {FiPO,
         {BrushSize(), Photorealism(), PaintCoverage(),
          Slider(PTth, TXT("Paint Thickness"),
                 TXT("The density of the paint. Lower values create a softer look")),
          BrushStrokeLength(), ColorVariation()},
         nullptr},
        {FiPA,
         {BrushSize(), Photorealism(),
          Slider(PTth, TXT("Coverage"), TXT("The amount the drawing covers the canvas")),
          Slider(PTma, TXT("Stroke Length"), TXT("The average length of the drawing strokes")),
          ColorVariation(),
          List(PTbp, TXT("Pastel Type"), TXT("The type of pastel used for drawing strokes"),
               {{0, TXT("Soft Pastel")},
                {1, TXT("Hard Pastel")},
                {2, TXT("Oil Pastel")},
                {3, TXT("Wax Crayon")}})},
         nullptr},
        {FiPS,
         {PencilWidth(), Photorealism(), StrokeBend(), PencilCoverage(), Pressure(),
          Slider(PTma, TXT("Stroke Length"), TXT("The average length of the pencil strokes")),
          List(PTbp, TXT("Pencil Type"), TXT("The type of pencil"),
               {{0, TXT("Default Pencil")},
                {1, TXT("Hard Pencil")},
                {2, TXT("Charcoal")},
                {3, TXT("Sketch")}}),
          Direction(PIsd, TXT("Stroke Direction"), TXT("The direction of most of the pencil strokes"))},
         nullptr},
        {FiIN,
         {Slider(PTbs, TXT("Pen Width"),
                 TXT("Controls the width of the pen and the size of the features in the rendering")),
          Slider(PTco, TXT("Tone"),
                 TXT("The tone (brightness) boundary between light and dark regions in the image")),
          Slider(PTet, TXT("Edge Detail"), TXT("Increase the darkening around edges")),
          Slider(PTma, TXT("Stroke Length"), TXT("The average length of the pen strokes")),
          // "Dense" stands first although it carries 1: the default 0 selects the second item.
          List(
              PTbp, TXT("Shading Pattern"), TXT("The type of drawing pattern"),
              {{1, TXT("Dense")}, {0, TXT("Sparse")}, {2, TXT("Dense Stipple")}, {3, TXT("Sparse Stipple")}}),
          Direction(PIsd, TXT("Stroke Direction"), TXT("The direction of most of the pen strokes"))},
         nullptr},
        {FiCP,
         {PencilWidth(), Photorealism(), StrokeBend(), PencilCoverage(), Pressure(), ColorVariation(),
          Direction(PIsd, TXT("Stroke Direction"), TXT("The direction of most of the pencil strokes"))},
         nullptr},
        {FiCO,
         {FeatureSize(),
          Slider(PTet, TXT("Edge Strength"), TXT("Increases the number and thickness of the black outlines")),
          Slider(PTth, TXT("Halftoning"),
                 TXT("The opacity of the halftone dots in color mode, the thresold for the halftoning in "
                     "black and "
                     "white mode")),
          Slider(STtr, TXT("Shading"),
                 TXT("The range of dark tones affected by shading. Higher values allow the shading in more "
                     "regions.")),
          Slider(COss, TXT("Shading Scale"),
                 TXT("The size of the pattern used in the shadows and dark regions")),
          Posterization(),
          List(PTbp, TXT("Shading Pattern"),
               TXT("Pattern used to shade the shadows and dark regions of the image"), ShadingPatterns())},
         nullptr},
        {FiST,
         {FeatureSize(),
          Slider(STtr, TXT("Shadow Threshold"), TXT("Higher values increase the area covered by shadows")),
          Posterization()},
         &pen},
    };
}

// All ten effect groups share the preset key BEse and one disclosure id, so what sets them apart
// is the medium they are stored under, the preset folder and the rows.
GroupSpec EffectGroupOf(char const* folderWord, QVector<ControlSpec> controls)
{
    // The folder is formed from the word, for example "Ink" gives "Ink-LayerEffect". It names a
    // preset location and is not marked for translation, so it stays the same in any language. The
    // word is read as Latin-1, and the empty title makes MakeGroup skip the translation.
    return {BEse,
            FourCharId("DSse"),
            "",
            TXT("Select the preset for the currently selected mask"),
            QLatin1String(folderWord) + QStringLiteral("-LayerEffect"),
            std::move(controls)};
}

// Effect keys cannot be derived from the panel keys. In FiCO, Shading is STtr in the panel but
// BEco here, and Shading Scale is COss there but BEbt here. One effect key also changes its role
// with the medium: BEco is Tone for FiIN and Number of Lines for FiST.
QVector<QPair<int, GroupSpec>> MakeEffectGroups()
{
    // These values have to agree with the Brush Style list in the FiOP panel, so that a number
    // picks the same brush for the background and for a masked area.
    QVector<ListItem> const paintBrushes = {{0, TXT("Default Brush")},
                                            {1, TXT("Soft Brush")},
                                            {2, TXT("Rough Brush")},
                                            {3, TXT("Bristle Brush")}};
    // Shared by FiOP, which puts it on BEbt, and FiIM, which puts it on BEco. Rows store the bare
    // pointer; that works because a string literal lives as long as the program. TXT must wrap the
    // literal itself, as the translation tools collect marked literals and not variables.
    char const* const paintThickness = TXT("Density of the paint relative to the background. Lower values "
                                           "create a softer look with less highlights.");
    // Not every panel row has a counterpart: FiCO's Halftoning and Posterization are left out, and
    // so is FiST's pen colour. The FiST rows mirror the pen group, not the plain controls of its
    // panel. Item values match the panels' lists, including the FiIN list, where Dense carries 1
    // and stands before Sparse with 0.
    return {
        {FiOP,
         EffectGroupOf("Paint", {EffectBrushSize(), EffectPhotorealism(),
                                 Relative(BEbt, TXT("Paint Thickness"), paintThickness), EffectBrushLength(),
                                 EffectColorVariation(), EffectBrushStyle(paintBrushes)})},
        {FiPA, EffectGroupOf("Pastel",
                             {EffectBrushSize(), EffectPhotorealism(),
                              Relative(BEbt, TXT("Coverage"),
                                       TXT("The amount the drawing covers the canvas in the masked area")),
                              Relative(BEbl, TXT("Stroke Length"),
                                       TXT("The average length of the drawing strokes in the masked area")),
                              EffectColorVariation(),
                              EffectBrushStyle({{0, TXT("Soft Pastel")},
                                                {1, TXT("Hard Pastel")},
                                                {2, TXT("Oil Pastel")},
                                                {3, TXT("Wax Crayon")}})})},
        {FiIM,
         EffectGroupOf(
             "Impasto",
             {EffectBrushSize(), EffectPhotorealism(),
              Relative(BEcu, TXT("Stroke Curvature"),
                       TXT("The amount the strokes bend. A low value yields straight (unbending) strokes.")),
              EffectBrushLength(), Relative(BEco, TXT("Paint Thickness"), paintThickness),
              EffectColorVariation(),
              EffectBrushStyle({{0, TXT("Default Brush")},
                                {1, TXT("Thick Bristles")},
                                {2, TXT("Fine Bristles")},
                                {3, TXT("Texture")}})})},
        {FiWA, EffectGroupOf("Watercolor", {EffectBrushSize(), EffectPhotorealism(), EffectPaintCoverage(),
                                            EffectBrushLength(), EffectColorVariation(),
                                            EffectBrushStyle({{0, TXT("Default Brush")},
                                                              {1, TXT("Dry Brush")},
                                                              {2, TXT("Wet Brush")},
                                                              {3, TXT("Wash")}})})},
        {FiPO,
         EffectGroupOf("Pointillism",
                       {EffectBrushSize(), EffectPhotorealism(), EffectPaintCoverage(),
                        Relative(BEbt, TXT("Paint Thickness"),
                                 TXT("Density of the paint relative to the background. Lower values create a "
                                     "softer look.")),
                        EffectBrushLength(), EffectColorVariation()})},
        {FiPS,
         EffectGroupOf(
             "PencilSketch",
             {Relative(BEsi, TXT("Pencil Width"),
                       TXT("Relative size (to the background) of the pencil strokes in the masked area"),
                       true),
              EffectPhotorealism(), EffectStrokeBend(),
              Relative(BEco, TXT("Coverage"),
                       TXT("Increase the density of the pencil strokes in the masked area")),
              Relative(BEbt, TXT("Pressure"),
                       TXT("Higher values create darker strokes and higher contrast in the masked area")),
              Relative(BEbl, TXT("Stroke Length"),
                       TXT("The average length of the pencil strokes in the masked area")),
              List(BEbs, TXT("Pencil Type"), TXT("The type of pencil"),
                   {{0, TXT("Default Pencil")},
                    {1, TXT("Hard Pencil")},
                    {2, TXT("Charcoal")},
                    {3, TXT("Sketch")}}),
              Inclination(BEsd, TXT("Stroke Offset"),
                          TXT("The direction of most of the pencil strokes relative to the background "
                              "strokes"))})},
        {FiCP,
         EffectGroupOf(
             "ColorPencil",
             {Relative(BEsi, TXT("Relative Pencil Width"),
                       TXT("Relative size (to the background) of the pencil strokes in the masked area"),
                       true),
              EffectPhotorealism(), EffectStrokeBend(),
              Relative(BEco, TXT("Coverage"), TXT("Increase the density of the pencil strokes")),
              Relative(BEbt, TXT("Pressure"), TXT("Higher values create darker strokes and higher contrast")),
              Relative(BEcv, TXT("Color Variation"),
                       TXT("Randomly alter the colors for a more painterly look in the brushed area")),
              Inclination(BEsd, TXT("Stroke Offset"),
                          TXT("The direction of most of the pen strokes relative to the background "
                              "strokes."))})},
        {FiIN,
         EffectGroupOf(
             "Ink",
             {Relative(BEsi, TXT("Pen Width"),
                       TXT("Relative size (to the background) of the pen strokes in the masked area"), true),
              Relative(BEco, TXT("Tone"),
                       TXT("The tone (brightness) boundary between light and dark regions in the image"),
                       true),
              Relative(BEpr, TXT("Edge Detail"), TXT("Increase the darkening around edges")),
              Relative(BEbl, TXT("Stroke Length"), TXT("The average length of the pen strokes")),
              List(BEbs, TXT("Shading Pattern"), TXT("The type of drawing pattern"),
                   {{1, TXT("Dense")},
                    {0, TXT("Sparse")},
                    {2, TXT("Dense Stipple")},
                    {3, TXT("Sparse Stipple")}}),
              Inclination(BEsd, TXT("Stroke Offset"),
                          TXT("The direction of most of the pen strokes relative to the background "
                              "strokes"))})},
        {FiCO,
         EffectGroupOf(
             "Comics",
             {Relative(BEsi, TXT("Feature Size"),
                       TXT("Controls the size of features and shading pattern in the masked area"), true),
              Relative(BEpr, TXT("Edge Strength"),
                       TXT("Increases the number and thickness of the black outlines in the masked area"),
                       true),
              Relative(BEco, TXT("Shading"),
                       TXT("The range of dark tones affected by shading. Higher values allow the "
                           "shading in more regions.")),
              Relative(BEbt, TXT("Shading Scale"),
                       TXT("The size of the pattern used in the shadows and dark regions")),
              List(BEbs, TXT("Shading Pattern"),
                   TXT("Pattern used to shade the shadows and dark regions of the image"),
                   ShadingPatterns())})},
        {FiST, EffectGroupOf(
                   "Stylize",
                   {Relative(BEco, TXT("Number of Lines"),
                             TXT("Higher values cover more edges with lines in the masked area"), true),
                    Relative(BEsi, TXT("Pen Width"),
                             TXT("The width of the pen relative to the choice of feature size in the masked "
                                 "area")),
                    List(BEps, TXT("Pen Style"),
                         TXT("Stylistic manner in which the pen strokes are drawn in the masked area"),
                         {{0, TXT("Tapered Stroke")}, {1, TXT("Fat Stroke")}, {2, TXT("Wavy Stroke")}}),
                    Relative(BEbt, TXT("Pen Style Effect"),
                             TXT("The influence of the pen style on the lines in the masked area")),
                    Relative(BEcu, TXT("Line Flexibility"),
                             TXT("The ability of the pen strokes to hug the edges. Low values produce "
                                 "straighter, more stylized lines."))})},
    };
}

// Built on the first call and then kept, so code running during static initialisation elsewhere
// can already ask for a panel. The initialisation of a local static is thread-safe.
QVector<MediumPanelSpec> const& Panels()
{
    // Keep this const: MediumPanel returns addresses of its elements, and appending to or
    // detaching the vector would invalidate them.
    static QVector<MediumPanelSpec> const panels = MakePanels();
    return panels;
}

// Kept apart from the panels, so asking for an effect group does not build the panel table. The
// same rule holds as for Panels: EffectGroup points into it, so it must not be modified.
QVector<QPair<int, GroupSpec>> const& EffectGroups()
{
    static QVector<QPair<int, GroupSpec>> const groups = MakeEffectGroups();
    return groups;
}

} // namespace

// The ids are listed by hand in the sequence of MakePanels. A medium added to one has to be added
// to the other, because nothing derives this list from the table.
QVector<int> const& PanelMediumOrder()
{
    static QVector<int> const order = {FiOP, FiIM, FiWA, FiPO, FiPA, FiPS, FiIN, FiCP, FiCO, FiST};
    return order;
}

// Follows the sequence of MakeEffectGroups, which is not that of the panels: FiPA is second here
// but fifth there, and FiCP comes before FiIN. The two lists are therefore not interchangeable by
// index.
QVector<int> const& EffectGroupOrder()
{
    static QVector<int> const order = {FiOP, FiPA, FiIM, FiWA, FiPO, FiPS, FiCP, FiIN, FiCO, FiST};
    return order;
}

// Searches by id, so the position of an entry does not matter and the first match wins. The
// pointer stays valid until the program ends and must not be deleted; an unknown id gives null,
// which callers have to test.
MediumPanelSpec const* MediumPanel(int medium)
{
    for (MediumPanelSpec const& panel : Panels())
        if (panel.medium == medium)
            return &panel;
    return nullptr;
}

// Works as MediumPanel does, on the effect table. Each medium has one entry there; a second one
// under the same id would never be reached.
GroupSpec const* EffectGroup(int medium)
{
    for (auto const& entry : EffectGroups())
        if (entry.first == medium)
            return &entry.second;
    return nullptr;
}

// Relies on FiST being in the panel table with a pen group, and dereferences both without a test.
// It returns the very object that CreateMediumControls reads, not a copy.
GroupSpec const& PenGroup()
{
    return *MediumPanel(FiST)->penGroup;
}

// The preset key and folder are separate from those of ToneGroup, so presets of the two groups do
// not mix although both contain Brightness and Contrast.
GroupSpec const& ColourGroup()
{
    static GroupSpec const group = {
        PRco,
        FourCharId("DSco"),
        "",
        TXT("Select the preset for the image colors"),
        QStringLiteral("Colors"),
        {Brightness(), Contrast(),
         Slider(COsb, TXT("Saturation"), TXT("Affects the vividness of the colors"), -100, 100, true),
         Slider(COwa, TXT("Temperature (cool/warm)"),
                TXT("Positive values warm the image, negative values cool it"), -100, 100, true)}};
    return group;
}

// The automatic conversion checkbox governs the three channel sliders below it:
// UpdateChannelSliders finds them by PSrc, PSgc and PSbc and disables them while it is on, so a
// changed key has to be changed there too. The channels are independent sliders from 0 to 100, and
// nothing here makes them add up to 100.
GroupSpec const& ToneGroup()
{
    // Both groups open and close together: they share the disclosure id.
    static GroupSpec const group = {PRto,
                                    FourCharId("DSco"),
                                    "",
                                    TXT("Select the preset for the image tone"),
                                    QStringLiteral("Tone"),
                                    {Brightness(),
                                     Contrast(),
                                     {PSau,
                                      ControlKind::Checkbox,
                                      TXT("Automatic Color Conversion"),
                                      TXT("Standard color to grayscale conversion"),
                                      0,
                                      1,
                                      {},
                                      true},
                                     Slider(PSrc, TXT("Red Channel Strength (%)"),
                                            TXT("Amount that red influences the grayscale conversion. A high "
                                                "value makes reds become a light "
                                                "tone."),
                                            0, 100, true),
                                     Slider(PSgc, TXT("Green Channel Strength (%)"),
                                            TXT("Amount that green influences the grayscale conversion. A "
                                                "high value makes greens become a light "
                                                "tone."),
                                            0, 100, true),
                                     Slider(PSbc, TXT("Blue Channel Strength (%)"),
                                            TXT("Amount that blue influences the grayscale conversion. A "
                                                "high value makes blues become a light "
                                                "tone."),
                                            0, 100, true)}};
    return group;
}

// Decides between the tone and the colour group in ShowMediumWidgets. FiCP is not included
// although it shares most pencil rows with FiPS: its panel has a Color Variation slider and it
// keeps the colour group.
bool IsToneMedium(int medium)
{
    return medium == FiPS || medium == FiIN;
}

// The context has to be the one named in the TXT markers, or the lookup finds nothing and Qt
// returns the source text unchanged. The result depends on the translators installed at the moment
// of the call, so widgets built earlier keep their old texts after a language change.
QString Translated(char const* text)
{
    return QCoreApplication::translate(kTextContext, text);
}

} // namespace panels

#undef TXT
