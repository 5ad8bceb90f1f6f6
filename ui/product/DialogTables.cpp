/*
 * Supplies the data from which the dialog builds its style list and its Lighting, Vignette, Canvas
 * and Debug groups. Each accessor fills a function-local static on its first call and returns a
 * reference to that same object afterwards, so the reference stays valid while the program runs.
 * The dialog walks the rows from first to last, which makes their order part of the layout. Texts
 * are stored untranslated.
 */
#include "ui/product/DialogTables.h"

#include "render/parameters/ParameterIds.h"
#include "render/parameters/ProductParameters.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>

namespace dialogtables
{

namespace
{

using namespace ParamId;
using panels::ControlKind;
using panels::ControlSpec;
using panels::GroupSpec;
using panels::ListItem;

// QT_TRANSLATE_NOOP yields the plain literal and translates nothing itself. The lookup at run time
// must use the same context, "BrushfoldDialog", or the source text is shown.
#define TXT(text) QT_TRANSLATE_NOOP("BrushfoldDialog", text)

// A row with a range and no list items; min and max come before alwaysVisible, the reverse of
// their weight for the layout.
ControlSpec Slider(int key, char const* label, char const* tooltip, int min, int max, bool alwaysVisible)
{
    return {key, ControlKind::Slider, label, tooltip, min, max, {}, alwaysVisible};
}

// For kinds that need neither a range nor list items: both limits are 0 and the row is not always
// visible. Direction, Inclination and List rows are spelled out in full because they need one or
// the other.
ControlSpec Other(int key, ControlKind kind, char const* label, char const* tooltip)
{
    return {key, kind, label, tooltip, 0, 0, {}, false};
}

} // namespace

QVector<ListItem> const& StyleItems()
{
    // The selector lists the media by their names, not by their ids.
    static QVector<ListItem> const items = []
    {
        QVector<ListItem> byName;
        // Takes over the pointer to the name, not its characters, so the names must live as long
        // as this static list.
        for (ProductMedium const& medium : ProductMedia())
            byName.push_back({medium.id, medium.name});
        // Compares the bytes of the source names, before translation. Capitals sort ahead of small
        // letters, so "Z" would come before "a", and a translated list need not be alphabetical. A
        // null name is not allowed, as strcmp would read through it.
        std::sort(byName.begin(), byName.end(),
                  [](ListItem const& a, ListItem const& b) { return std::strcmp(a.text, b.text) < 0; });
        return byName;
    }();
    return items;
}

GroupSpec const& LightingGroup()
{
    // Direction must stay ahead of Inclination, since CreateLightingGroups adds the shared dial
    // row when it reaches Inclination. Direction ends at 359 because 360 degrees is the same angle
    // as 0, while Inclination runs from 0 to 90, from flat along the page to upright.
    static GroupSpec const group{
        PRli,
        FourCharId("DSli"),
        TXT("Lighting"),
        TXT("Select the preset for the lighting"),
        QStringLiteral("Lighting"),
        {
            Slider(Brgh, TXT("Highlight Brightness"), TXT("Intensity of the shiny highlights"), 0, 100, true),
            Slider(Shrp, TXT("Highlight Size"), TXT("Size of the shiny highlights"), 0, 100, true),
            {Drct,
             ControlKind::Direction,
             TXT("Direction"),
             TXT("The direction of the light (0 to 360 degrees)."),
             0,
             359,
             {},
             false},
            {INcl,
             ControlKind::Inclination,
             TXT("Angle"),
             TXT("Angle formed between the light and the page (Inclination)"),
             0,
             90,
             {},
             false},
            Other(Clr_, ControlKind::Colour, TXT("Highlight Color"), TXT("Color of the shiny highlights")),
        },
    };
    return group;
}

GroupSpec const& VignetteGroup()
{
    // Amount is the one row marked always visible. Size is the one slider with a signed range,
    // -100 to 100, so that 0 lies in the middle between shrinking and enlarging; the others run
    // from 0 to 100.
    static GroupSpec const group{
        PRvi,
        FourCharId("DSvi"),
        TXT("Vignette"),
        TXT("Select the preset for the vignette"),
        QStringLiteral("Vignette"),
        {
            Slider(BKva, TXT("Amount"),
                   TXT("Intensity of vignette. If you set the value to 0, the vignette will disappear."), 0,
                   100, true),
            Slider(BKvs, TXT("Size"),
                   TXT("The radius of the vignette. Negative values shrink the vignette, positive values "
                       "enlarge it."),
                   -100, 100, false),
            Slider(BKvf, TXT("Softness"), TXT("Controls how abruptly the art fades to the canvas color"), 0,
                   100, false),
            Slider(BKda, TXT("Distortion"),
                   TXT("Randomly displace the edge of the vignette for a more handmade look"), 0, 100, false),
            Other(BKvc, ControlKind::Colour, TXT("Color"), TXT("The color of the canvas")),
        },
    };
    return group;
}

GroupSpec const& CanvasGroup()
{
    // CreateCanvasGroup finds the CVpa, CVcs and CVpt rows by key to tie them to the canvas
    // switch, so changing one of these keys takes its control out of that set. The textures are
    // listed by kind in the order written here, which is not the order of their ids; unlike the
    // styles they are not sorted.
    static GroupSpec const group{
        PRca,
        FourCharId("DSca"),
        "",
        TXT("Select the preset for the paper type"),
        QStringLiteral("Canvas"),
        {
            Slider(CVpa, TXT("Thickness"), TXT("The strength of the canvas effect on the media and lighting"),
                   0, 100, true),
            Slider(CVcs, TXT("Zoom"), TXT("The size of the canvas pattern"), 0, 100, false),
            {CVpt,
             ControlKind::List,
             TXT("Texture"),
             TXT("The pattern used for the canvas"),
             0,
             0,
             {
                 {CVp0, TXT("None")},
                 {CVp3, TXT("Canvas, close weave")},
                 {CVpB, TXT("Canvas, cloth")},
                 {CVp1, TXT("Canvas, default")},
                 {CVp9, TXT("Canvas, rough weave")},
                 {CVpG, TXT("Paper, cold press")},
                 {CVp5, TXT("Paper, rough")},
                 {CVpC, TXT("Paper, hot press")},
                 {CVpF, TXT("Paper, natural fiber")},
                 {CVp4, TXT("Paper, parchment")},
                 {CVp7, TXT("Paper, drawing paper")},
                 {CVpA, TXT("Other, brick wall")},
                 {CVp8, TXT("Other, cardboard")},
                 {CVpD, TXT("Other, leather")},
                 {CVpE, TXT("Other, wood")},
             },
             false},
            Other(CVct, ControlKind::Colour, TXT("Color"), TXT("The color of the canvas")),
            Other(CVpr, ControlKind::Checkbox, TXT("Preserve Transparency"),
                  TXT("When selected, the canvas will not overwrite the transparency of the layer")),
        },
    };
    return group;
}

QVector<ControlSpec> const& DebugControls()
{
    // CreateDebugGroup does not read alwaysVisible, unlike the code that adds the lighting,
    // vignette and canvas rows; it hides the group as a whole.
    static QVector<ControlSpec> const controls{
        Other(DEc1, ControlKind::Checkbox, TXT("Scribble"), TXT("Debug Checkbox1")),
        Other(DEc2, ControlKind::Checkbox, TXT("Cross Hatch"), TXT("Debug Checkbox2")),
        Other(DEc3, ControlKind::Checkbox, TXT("Tone"), TXT("Debug Checkbox2")),
        Other(DEc4, ControlKind::Checkbox, TXT("Edge"), TXT("Debug Checkbox2")),
        Slider(DEs1, TXT("Debug Slider1"), TXT("Debug Slider"), 0, 100, false),
        Slider(DEs2, TXT("Debug Slider2"), TXT("Debug Slider"), 0, 100, false),
        Slider(DEs3, TXT("Debug Slider3"), TXT("Debug Slider"), 0, 100, false),
    };
    return controls;
}

} // namespace dialogtables
