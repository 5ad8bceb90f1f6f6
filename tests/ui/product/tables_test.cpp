// The built panels and groups against the control tables: every medium's panel in screen order,
// the Stylize pen group, the ten detail-mask effect groups and the colour and tone groups, with
// their texts (two blanks after a full stop where the texts have them), ranges, list items and
// visibility while folded; and the preset folders against the generated factory settings.

#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/parameters/ProductParameters.h"
#include "render/settings/SettingFileXml.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/product/PanelTestHost.h"
#include "ui/controls/ColorControl.h"
#include "ui/controls/PresetComboBox.h"
#include "ui/controls/RotationControl.h"

#include <QDir>
#include <QGroupBox>
#include <QSet>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

using namespace paneltest;
using K = panels::ControlKind;

// One entry of a list control. The position in Row::items is the place on screen and `value` is
// what the entry stands for, so the two may differ: the ink Shading Pattern shows value 1 "Dense"
// first and value 0 "Sparse" second.
struct Item
{
    // Compared with the combo item's data read as an int. An item that carries no data also reads
    // as 0, so a match on 0 alone does not show that data was set; the other entries of the list
    // do that.
    int value;
    char const* text;
};

/// One control as the screen must show it. `group` names the medium (or "PEN" for the Stylize
/// pen group, "PRco"/"PRto" for the colour and tone groups).
struct Row
{
    // Selects the rows in RowsOf. For a medium it has to be the very text that ParameterIdToText
    // gives, because the tests look their rows up by that text.
    char const* group;
    // The four characters of the parameter id, turned into the number by Id. A key alone does not
    // identify a row: BEsi occurs once for each medium in GroupRows, and CObb stands under both
    // PRco and PRto.
    char const* key;
    // The kind that KindOf must find from the control's class and, for a dial, from its largest
    // angle.
    K kind;
    char const* label;
    // Compared character for character, as the label is, so blanks and spelling count. A text
    // changed in the panel has to be changed here in the same way.
    char const* tooltip;
    // Read only for a control that is a SliderControl. The largest value is also read for dials,
    // where it decides what wrapping must give. The zeros in the list and colour rows are
    // placeholders for a range those kinds do not have.
    int min;
    int max;
    // The list's entries from top to bottom; empty for the other kinds. The combo box must hold
    // exactly this many, so an added entry fails the test until its row has it too.
    std::vector<Item> items;
    // Whether the control stays visible while its group is folded. ExpectAlwaysVisible reads it
    // for the pen, effect, colour and tone groups; the mediums' own panel rows carry false and it
    // is not compared for them.
    bool alwaysVisible;
};

// Packs four characters into an int, the first in the highest byte, which is how the tables' texts
// become comparable with the keys of the controls. "PTbs" is 0x50, 0x54, 0x62, 0x73 and gives
// 0x50546273. The length is not checked, so the text has to have its four characters.
int Id(char const* text)
{
    // Going through uchar keeps a character above 0x7F from being sign-extended over the higher
    // bytes, and shifting as unsigned keeps the top byte from overflowing a signed int. With plain
    // ASCII letters the result is a positive int.
    return static_cast<int>((unsigned(uchar(text[0])) << 24) | (unsigned(uchar(text[1])) << 16) |
                            (unsigned(uchar(text[2])) << 8) | unsigned(uchar(text[3])));
}

// Built once, on the first call, and handed out by reference for the rest of the run. Within a
// group the order of the rows is the expected order on screen, because RowsOf keeps it and
// ExpectRows compares by position; the order of the groups among themselves has no effect. FiST
// has only three rows here since its remaining controls sit in the pen group, under "PEN".
std::vector<Row> const& PanelRows()
{
    // The rows as the texts stand, one control a line.
    // clang-format off
    static std::vector<Row> const rows = {
        // FiOP
        {"FiOP", "PTbs", K::Slider, "Brush Size", "Size of features in the rendering.  Smaller gives more detailed results.", 0, 100, {}, false},
        {"FiOP", "PTet", K::Slider, "Photorealism", "Higher values make the art look more like the original photo", 0, 100, {}, false},
        {"FiOP", "PTth", K::Slider, "Paint Thickness", "The density of the paint. Lower values create a softer look with less highlights.", 0, 100, {}, false},
        {"FiOP", "PTma", K::Slider, "Stroke Length", "The average length of the brush strokes", 0, 100, {}, false},
        {"FiOP", "COcv", K::Slider, "Color Variation", "Randomly alter the colors for a more painterly look", 0, 100, {}, false},
        {"FiOP", "PTbp", K::List, "Brush Style", "The style of the brush pattern", 0, 0, {{0, "Default Brush"}, {1, "Soft Brush"}, {2, "Rough Brush"}, {3, "Bristle Brush"}}, false},
        // FiIM
        {"FiIM", "PTbs", K::Slider, "Brush Size", "Size of features in the rendering.  Smaller gives more detailed results.", 0, 100, {}, false},
        {"FiIM", "PTet", K::Slider, "Photorealism", "Higher values make the art look more like the original photo", 0, 100, {}, false},
        {"FiIM", "PTsc", K::Slider, "Stroke Curvature", "The amount the strokes bend. A low value yields straight (unbending) strokes.", 0, 100, {}, false},
        {"FiIM", "PTma", K::Slider, "Stroke Length", "The average length of the brush strokes", 0, 100, {}, false},
        {"FiIM", "PTco", K::Slider, "Paint Thickness", "The amount and thickness of the paint. Lower values create a softer look with less highlights.", 0, 100, {}, false},
        {"FiIM", "COcv", K::Slider, "Color Variation", "Randomly alter the colors for a more painterly look", 0, 100, {}, false},
        {"FiIM", "PTbp", K::List, "Brush Style", "The style of the brush pattern", 0, 0, {{0, "Default Brush"}, {1, "Thick Bristles"}, {2, "Fine Bristles"}, {3, "Texture"}}, false},
        // FiWA
        {"FiWA", "PTbs", K::Slider, "Brush Size", "Size of features in the rendering.  Smaller gives more detailed results.", 0, 100, {}, false},
        {"FiWA", "PTet", K::Slider, "Photorealism", "Higher values make the art look more like the original photo", 0, 100, {}, false},
        {"FiWA", "PTco", K::Slider, "Coverage", "The amount the painting covers the canvas. When coverage is high, more brush strokes are placed on edges.", 0, 100, {}, false},
        {"FiWA", "PTma", K::Slider, "Stroke Length", "The average length of the brush strokes", 0, 100, {}, false},
        {"FiWA", "COcv", K::Slider, "Color Variation", "Randomly alter the colors for a more painterly look", 0, 100, {}, false},
        {"FiWA", "PTbp", K::List, "Brush Style", "The style of the brush pattern", 0, 0, {{0, "Default Brush"}, {1, "Dry Brush"}, {2, "Wet Brush"}, {3, "Wash"}}, false},
        // FiPO
        {"FiPO", "PTbs", K::Slider, "Brush Size", "Size of features in the rendering.  Smaller gives more detailed results.", 0, 100, {}, false},
        {"FiPO", "PTet", K::Slider, "Photorealism", "Higher values make the art look more like the original photo", 0, 100, {}, false},
        {"FiPO", "PTco", K::Slider, "Coverage", "The amount the painting covers the canvas. When coverage is high, more brush strokes are placed on edges.", 0, 100, {}, false},
        {"FiPO", "PTth", K::Slider, "Paint Thickness", "The density of the paint. Lower values create a softer look", 0, 100, {}, false},
        {"FiPO", "PTma", K::Slider, "Stroke Length", "The average length of the brush strokes", 0, 100, {}, false},
        {"FiPO", "COcv", K::Slider, "Color Variation", "Randomly alter the colors for a more painterly look", 0, 100, {}, false},
        // FiPA
        {"FiPA", "PTbs", K::Slider, "Brush Size", "Size of features in the rendering.  Smaller gives more detailed results.", 0, 100, {}, false},
        {"FiPA", "PTet", K::Slider, "Photorealism", "Higher values make the art look more like the original photo", 0, 100, {}, false},
        {"FiPA", "PTth", K::Slider, "Coverage", "The amount the drawing covers the canvas", 0, 100, {}, false},
        {"FiPA", "PTma", K::Slider, "Stroke Length", "The average length of the drawing strokes", 0, 100, {}, false},
        {"FiPA", "COcv", K::Slider, "Color Variation", "Randomly alter the colors for a more painterly look", 0, 100, {}, false},
        {"FiPA", "PTbp", K::List, "Pastel Type", "The type of pastel used for drawing strokes", 0, 0, {{0, "Soft Pastel"}, {1, "Hard Pastel"}, {2, "Oil Pastel"}, {3, "Wax Crayon"}}, false},
        // FiPS
        {"FiPS", "PTbs", K::Slider, "Pencil Width", "Controls the width of the pencil and the size of the features in the rendering", 0, 100, {}, false},
        {"FiPS", "PTet", K::Slider, "Photorealism", "Higher values make the art look more like the original photo", 0, 100, {}, false},
        {"FiPS", "PTsc", K::Slider, "Stroke Bend", "Low values keep strokes straight.  High values let them wander.", 0, 100, {}, false},
        {"FiPS", "PTco", K::Slider, "Coverage", "Increase the density of the pencil strokes", 0, 100, {}, false},
        {"FiPS", "PTth", K::Slider, "Pressure", "Higher values create darker strokes and higher contrast", 0, 100, {}, false},
        {"FiPS", "PTma", K::Slider, "Stroke Length", "The average length of the pencil strokes", 0, 100, {}, false},
        {"FiPS", "PTbp", K::List, "Pencil Type", "The type of pencil", 0, 0, {{0, "Default Pencil"}, {1, "Hard Pencil"}, {2, "Charcoal"}, {3, "Sketch"}}, false},
        {"FiPS", "PIsd", K::Direction, "Stroke Direction", "The direction of most of the pencil strokes", 0, 359, {}, false},
        // FiIN
        {"FiIN", "PTbs", K::Slider, "Pen Width", "Controls the width of the pen and the size of the features in the rendering", 0, 100, {}, false},
        {"FiIN", "PTco", K::Slider, "Tone", "The tone (brightness) boundary between light and dark regions in the image", 0, 100, {}, false},
        {"FiIN", "PTet", K::Slider, "Edge Detail", "Increase the darkening around edges", 0, 100, {}, false},
        {"FiIN", "PTma", K::Slider, "Stroke Length", "The average length of the pen strokes", 0, 100, {}, false},
        {"FiIN", "PTbp", K::List, "Shading Pattern", "The type of drawing pattern", 0, 0, {{1, "Dense"}, {0, "Sparse"}, {2, "Dense Stipple"}, {3, "Sparse Stipple"}}, false},
        {"FiIN", "PIsd", K::Direction, "Stroke Direction", "The direction of most of the pen strokes", 0, 359, {}, false},
        // FiCP
        {"FiCP", "PTbs", K::Slider, "Pencil Width", "Controls the width of the pencil and the size of the features in the rendering", 0, 100, {}, false},
        {"FiCP", "PTet", K::Slider, "Photorealism", "Higher values make the art look more like the original photo", 0, 100, {}, false},
        {"FiCP", "PTsc", K::Slider, "Stroke Bend", "Low values keep strokes straight.  High values let them wander.", 0, 100, {}, false},
        {"FiCP", "PTco", K::Slider, "Coverage", "Increase the density of the pencil strokes", 0, 100, {}, false},
        {"FiCP", "PTth", K::Slider, "Pressure", "Higher values create darker strokes and higher contrast", 0, 100, {}, false},
        {"FiCP", "COcv", K::Slider, "Color Variation", "Randomly alter the colors for a more painterly look", 0, 100, {}, false},
        {"FiCP", "PIsd", K::Direction, "Stroke Direction", "The direction of most of the pencil strokes", 0, 359, {}, false},
        // FiCO
        {"FiCO", "PTbs", K::Slider, "Feature Size", "Controls the size of features, halftone dots and shading pattern", 0, 100, {}, false},
        {"FiCO", "PTet", K::Slider, "Edge Strength", "Increases the number and thickness of the black outlines", 0, 100, {}, false},
        {"FiCO", "PTth", K::Slider, "Halftoning", "The opacity of the halftone dots in color mode, the thresold for the halftoning in black and white mode", 0, 100, {}, false},
        {"FiCO", "STtr", K::Slider, "Shading", "The range of dark tones affected by shading. Higher values allow the shading in more regions.", 0, 100, {}, false},
        {"FiCO", "COss", K::Slider, "Shading Scale", "The size of the pattern used in the shadows and dark regions", 0, 100, {}, false},
        {"FiCO", "STcl", K::Slider, "Posterization", "The amount of color reduction in the image. Low values result in less colors.", 3, 12, {}, false},
        {"FiCO", "PTbp", K::List, "Shading Pattern", "Pattern used to shade the shadows and dark regions of the image", 0, 0, {{0, "Default"}, {1, "Angled"}, {2, "Lattice"}, {3, "Braided"}}, false},
        // FiST
        {"FiST", "PTbs", K::Slider, "Feature Size", "Controls the size of features, halftone dots and shading pattern", 0, 100, {}, false},
        {"FiST", "STtr", K::Slider, "Shadow Threshold", "Higher values increase the area covered by shadows", 0, 100, {}, false},
        {"FiST", "STcl", K::Slider, "Posterization", "The amount of color reduction in the image. Low values result in less colors.", 3, 12, {}, false},
        // PEN
        {"PEN", "STnl", K::Slider, "Number of Lines", "Higher values cover more edges with lines", 0, 100, {}, true},
        {"PEN", "STpw", K::Slider, "Pen Width", "The width of the pen relative to the choice of feature size", 0, 100, {}, false},
        {"PEN", "STec", K::Colour, "Pen Color", "The color of the pen lines and shading", 0, 0, {}, false},
        {"PEN", "PTst", K::List, "Pen Style", "Stylistic manner in which the pen strokes are drawn", 0, 0, {{0, "Tapered Stroke"}, {1, "Fat Stroke"}, {2, "Wavy Stroke"}}, false},
        {"PEN", "STss", K::Slider, "Pen Style Effect", "The influence of the pen style on the lines", 0, 100, {}, false},
        {"PEN", "STpa", K::Slider, "Line Flexibility", "The ability of the pen strokes to hug the edges. Low values produce straighter, more stylized lines.", 0, 100, {}, false},
    };
    // clang-format on
    return rows;
}

// Kept apart from PanelRows because both tables use the mediums' names as group names: in one
// table, RowsOf("FiOP") would return the panel's six rows and the effect group's six together. As
// there, the order inside a group is the order to be shown. The sliders of the effect groups run
// from -100 to 100, relative to the background, where most panel sliders run from 0 to 100.
std::vector<Row> const& GroupRows()
{
    // The rows as the texts stand, one control a line.
    // clang-format off
    static std::vector<Row> const rows = {
        // FiOP Paint-LayerEffect
        {"FiOP", "BEsi", K::Slider, "Brush Size", "Relative size (to the background) of the brush strokes in the masked area", -100, 100, {}, true},
        {"FiOP", "BEpr", K::Slider, "Photorealism", "Amount the masked area resembles a photograph", -100, 100, {}, true},
        {"FiOP", "BEbt", K::Slider, "Paint Thickness", "Density of the paint relative to the background. Lower values create a softer look with less highlights.", -100, 100, {}, false},
        {"FiOP", "BEbl", K::Slider, "Stroke Length", "The average length of the brush strokes in the masked area", -100, 100, {}, false},
        {"FiOP", "BEcv", K::Slider, "Color Variation", "Randomly alter the colors for a more painterly look in the masked area", -100, 100, {}, false},
        {"FiOP", "BEbs", K::List, "Brush Style", "The style of the brush pattern", 0, 0, {{0, "Default Brush"}, {1, "Soft Brush"}, {2, "Rough Brush"}, {3, "Bristle Brush"}}, false},
        // FiPA Pastel-LayerEffect
        {"FiPA", "BEsi", K::Slider, "Brush Size", "Relative size (to the background) of the brush strokes in the masked area", -100, 100, {}, true},
        {"FiPA", "BEpr", K::Slider, "Photorealism", "Amount the masked area resembles a photograph", -100, 100, {}, true},
        {"FiPA", "BEbt", K::Slider, "Coverage", "The amount the drawing covers the canvas in the masked area", -100, 100, {}, false},
        {"FiPA", "BEbl", K::Slider, "Stroke Length", "The average length of the drawing strokes in the masked area", -100, 100, {}, false},
        {"FiPA", "BEcv", K::Slider, "Color Variation", "Randomly alter the colors for a more painterly look in the masked area", -100, 100, {}, false},
        {"FiPA", "BEbs", K::List, "Brush Style", "The style of the brush pattern", 0, 0, {{0, "Soft Pastel"}, {1, "Hard Pastel"}, {2, "Oil Pastel"}, {3, "Wax Crayon"}}, false},
        // FiIM Impasto-LayerEffect
        {"FiIM", "BEsi", K::Slider, "Brush Size", "Relative size (to the background) of the brush strokes in the masked area", -100, 100, {}, true},
        {"FiIM", "BEpr", K::Slider, "Photorealism", "Amount the masked area resembles a photograph", -100, 100, {}, true},
        {"FiIM", "BEcu", K::Slider, "Stroke Curvature", "The amount the strokes bend. A low value yields straight (unbending) strokes.", -100, 100, {}, false},
        {"FiIM", "BEbl", K::Slider, "Stroke Length", "The average length of the brush strokes in the masked area", -100, 100, {}, false},
        {"FiIM", "BEco", K::Slider, "Paint Thickness", "Density of the paint relative to the background. Lower values create a softer look with less highlights.", -100, 100, {}, false},
        {"FiIM", "BEcv", K::Slider, "Color Variation", "Randomly alter the colors for a more painterly look in the masked area", -100, 100, {}, false},
        {"FiIM", "BEbs", K::List, "Brush Style", "The style of the brush pattern", 0, 0, {{0, "Default Brush"}, {1, "Thick Bristles"}, {2, "Fine Bristles"}, {3, "Texture"}}, false},
        // FiWA Watercolor-LayerEffect
        {"FiWA", "BEsi", K::Slider, "Brush Size", "Relative size (to the background) of the brush strokes in the masked area", -100, 100, {}, true},
        {"FiWA", "BEpr", K::Slider, "Photorealism", "Amount the masked area resembles a photograph", -100, 100, {}, true},
        {"FiWA", "BEco", K::Slider, "Coverage", "The amount the painting covers the canvas. When coverage is high, more brush strokes are placed on edges.", -100, 100, {}, false},
        {"FiWA", "BEbl", K::Slider, "Stroke Length", "The average length of the brush strokes in the masked area", -100, 100, {}, false},
        {"FiWA", "BEcv", K::Slider, "Color Variation", "Randomly alter the colors for a more painterly look in the masked area", -100, 100, {}, false},
        {"FiWA", "BEbs", K::List, "Brush Style", "The style of the brush pattern", 0, 0, {{0, "Default Brush"}, {1, "Dry Brush"}, {2, "Wet Brush"}, {3, "Wash"}}, false},
        // FiPO Pointillism-LayerEffect
        {"FiPO", "BEsi", K::Slider, "Brush Size", "Relative size (to the background) of the brush strokes in the masked area", -100, 100, {}, true},
        {"FiPO", "BEpr", K::Slider, "Photorealism", "Amount the masked area resembles a photograph", -100, 100, {}, true},
        {"FiPO", "BEco", K::Slider, "Coverage", "The amount the painting covers the canvas. When coverage is high, more brush strokes are placed on edges.", -100, 100, {}, false},
        {"FiPO", "BEbt", K::Slider, "Paint Thickness", "Density of the paint relative to the background. Lower values create a softer look.", -100, 100, {}, false},
        {"FiPO", "BEbl", K::Slider, "Stroke Length", "The average length of the brush strokes in the masked area", -100, 100, {}, false},
        {"FiPO", "BEcv", K::Slider, "Color Variation", "Randomly alter the colors for a more painterly look in the masked area", -100, 100, {}, false},
        // FiPS PencilSketch-LayerEffect
        {"FiPS", "BEsi", K::Slider, "Pencil Width", "Relative size (to the background) of the pencil strokes in the masked area", -100, 100, {}, true},
        {"FiPS", "BEpr", K::Slider, "Photorealism", "Amount the masked area resembles a photograph", -100, 100, {}, true},
        {"FiPS", "BEcu", K::Slider, "Stroke Bend", "Low values keep strokes straight.  High values let them wander.", -100, 100, {}, false},
        {"FiPS", "BEco", K::Slider, "Coverage", "Increase the density of the pencil strokes in the masked area", -100, 100, {}, false},
        {"FiPS", "BEbt", K::Slider, "Pressure", "Higher values create darker strokes and higher contrast in the masked area", -100, 100, {}, false},
        {"FiPS", "BEbl", K::Slider, "Stroke Length", "The average length of the pencil strokes in the masked area", -100, 100, {}, false},
        {"FiPS", "BEbs", K::List, "Pencil Type", "The type of pencil", 0, 0, {{0, "Default Pencil"}, {1, "Hard Pencil"}, {2, "Charcoal"}, {3, "Sketch"}}, false},
        {"FiPS", "BEsd", K::Inclination, "Stroke Offset", "The direction of most of the pencil strokes relative to the background strokes", 0, 90, {}, false},
        // FiCP ColorPencil-LayerEffect
        {"FiCP", "BEsi", K::Slider, "Relative Pencil Width", "Relative size (to the background) of the pencil strokes in the masked area", -100, 100, {}, true},
        {"FiCP", "BEpr", K::Slider, "Photorealism", "Amount the masked area resembles a photograph", -100, 100, {}, true},
        {"FiCP", "BEcu", K::Slider, "Stroke Bend", "Low values keep strokes straight.  High values let them wander.", -100, 100, {}, false},
        {"FiCP", "BEco", K::Slider, "Coverage", "Increase the density of the pencil strokes", -100, 100, {}, false},
        {"FiCP", "BEbt", K::Slider, "Pressure", "Higher values create darker strokes and higher contrast", -100, 100, {}, false},
        {"FiCP", "BEcv", K::Slider, "Color Variation", "Randomly alter the colors for a more painterly look in the brushed area", -100, 100, {}, false},
        {"FiCP", "BEsd", K::Inclination, "Stroke Offset", "The direction of most of the pen strokes relative to the background strokes.", 0, 90, {}, false},
        // FiIN Ink-LayerEffect
        {"FiIN", "BEsi", K::Slider, "Pen Width", "Relative size (to the background) of the pen strokes in the masked area", -100, 100, {}, true},
        {"FiIN", "BEco", K::Slider, "Tone", "The tone (brightness) boundary between light and dark regions in the image", -100, 100, {}, true},
        {"FiIN", "BEpr", K::Slider, "Edge Detail", "Increase the darkening around edges", -100, 100, {}, false},
        {"FiIN", "BEbl", K::Slider, "Stroke Length", "The average length of the pen strokes", -100, 100, {}, false},
        {"FiIN", "BEbs", K::List, "Shading Pattern", "The type of drawing pattern", 0, 0, {{1, "Dense"}, {0, "Sparse"}, {2, "Dense Stipple"}, {3, "Sparse Stipple"}}, false},
        {"FiIN", "BEsd", K::Inclination, "Stroke Offset", "The direction of most of the pen strokes relative to the background strokes", 0, 90, {}, false},
        // FiCO Comics-LayerEffect
        {"FiCO", "BEsi", K::Slider, "Feature Size", "Controls the size of features and shading pattern in the masked area", -100, 100, {}, true},
        {"FiCO", "BEpr", K::Slider, "Edge Strength", "Increases the number and thickness of the black outlines in the masked area", -100, 100, {}, true},
        {"FiCO", "BEco", K::Slider, "Shading", "The range of dark tones affected by shading. Higher values allow the shading in more regions.", -100, 100, {}, false},
        {"FiCO", "BEbt", K::Slider, "Shading Scale", "The size of the pattern used in the shadows and dark regions", -100, 100, {}, false},
        {"FiCO", "BEbs", K::List, "Shading Pattern", "Pattern used to shade the shadows and dark regions of the image", 0, 0, {{0, "Default"}, {1, "Angled"}, {2, "Lattice"}, {3, "Braided"}}, false},
        // FiST Stylize-LayerEffect
        {"FiST", "BEco", K::Slider, "Number of Lines", "Higher values cover more edges with lines in the masked area", -100, 100, {}, true},
        {"FiST", "BEsi", K::Slider, "Pen Width", "The width of the pen relative to the choice of feature size in the masked area", -100, 100, {}, false},
        {"FiST", "BEps", K::List, "Pen Style", "Stylistic manner in which the pen strokes are drawn in the masked area", 0, 0, {{0, "Tapered Stroke"}, {1, "Fat Stroke"}, {2, "Wavy Stroke"}}, false},
        {"FiST", "BEbt", K::Slider, "Pen Style Effect", "The influence of the pen style on the lines in the masked area", -100, 100, {}, false},
        {"FiST", "BEcu", K::Slider, "Line Flexibility", "The ability of the pen strokes to hug the edges. Low values produce straighter, more stylized lines.", -100, 100, {}, false},
        // colour
        {"PRco", "CObb", K::Slider, "Brightness", "Brighten or darken the image", -100, 100, {}, true},
        {"PRco", "COcb", K::Slider, "Contrast", "Control how dramatic the differences are between highlights and shadows", -100, 100, {}, true},
        {"PRco", "COsb", K::Slider, "Saturation", "Affects the vividness of the colors", -100, 100, {}, true},
        {"PRco", "COwa", K::Slider, "Temperature (cool/warm)", "Positive values warm the image, negative values cool it", -100, 100, {}, true},
        // tone
        {"PRto", "CObb", K::Slider, "Brightness", "Brighten or darken the image", -100, 100, {}, true},
        {"PRto", "COcb", K::Slider, "Contrast", "Control how dramatic the differences are between highlights and shadows", -100, 100, {}, true},
        {"PRto", "PSau", K::Checkbox, "Automatic Color Conversion", "Standard color to grayscale conversion", 0, 1, {}, true},
        {"PRto", "PSrc", K::Slider, "Red Channel Strength (%)", "Amount that red influences the grayscale conversion. A high value makes reds become a light tone.", 0, 100, {}, true},
        {"PRto", "PSgc", K::Slider, "Green Channel Strength (%)", "Amount that green influences the grayscale conversion. A high value makes greens become a light tone.", 0, 100, {}, true},
        {"PRto", "PSbc", K::Slider, "Blue Channel Strength (%)", "Amount that blue influences the grayscale conversion. A high value makes blues become a light tone.", 0, 100, {}, true},
    };
    // clang-format on
    return rows;
}

// Copies the rows of one group in table order. A name that no row carries gives an empty vector
// and no failure here; ExpectRows then demands that there are no controls, so a misspelt group
// name shows up as a difference in count.
std::vector<Row> RowsOf(char const* group, std::vector<Row> const& all)
{
    std::vector<Row> rows;
    // Wrapping one side in a QByteArray makes == compare characters. Between two plain char
    // pointers it would compare addresses, and the names the tests take from ParameterIdToText lie
    // elsewhere than the table's literals.
    for (Row const& row : all)
        if (QByteArray(row.group) == group)
            rows.push_back(row);
    return rows;
}

// Names a control's kind by trying the classes one after another; the first cast that succeeds
// decides. Whatever is none of the special kinds has to be an integer slider.
K KindOf(ParameterControl* control)
{
    if (qobject_cast<ListBoxControl*>(control))
        return K::List;
    // Direction and inclination are the same class, so only the largest angle tells them apart: a
    // dial ending at 90 is an inclination and any other a direction, such as the pencil's Stroke
    // Direction ending at 359. A new dial with another limit would count as a direction.
    if (auto* dial = qobject_cast<RotationControl*>(control))
        return dial->Maximum() == 90 ? K::Inclination : K::Direction;
    if (qobject_cast<ColorControl*>(control))
        return K::Colour;
    if (qobject_cast<CheckboxControl*>(control))
        return K::Checkbox;
    // An unknown class is reported here and still answered as a slider. EXPECT is needed because a
    // fatal ASSERT returns without a value, which a function returning K cannot do.
    EXPECT_TRUE(qobject_cast<IntSliderControl*>(control) != nullptr);
    return K::Slider;
}

/// The controls against the rows, one for one and in order.
void ExpectRows(QList<ParameterControl*> const& controls, std::vector<Row> const& rows)
{
    // Fatal, since the loop below indexes the rows by the controls' positions and would run past
    // the shorter list. ASSERT leaves only this function: the calling test goes on with its next
    // check.
    ASSERT_EQ(controls.size(), int(rows.size()));
    for (int i = 0; i < controls.size(); ++i)
    {
        Row const& row = rows[i];
        ParameterControl* control = controls[i];
        // Puts the row in front of every failure in this round of the loop, counted from 1, for
        // example "FiOP row 1 'PTbs'".
        SCOPED_TRACE(QString("%1 row %2 '%3'").arg(row.group).arg(i + 1).arg(row.key).toStdString());
        // The whole key list is compared, so a control that writes a second parameter fails even
        // if its first key is right.
        EXPECT_EQ(control->GetKeys(), QVector<int>{Id(row.key)});
        // Fatal, because the checks further down choose themselves by the control's class: with
        // the wrong kind they would compare the wrong columns or be skipped without a word. The
        // casts to int make a failure print both kinds as numbers.
        ASSERT_EQ(int(KindOf(control)), int(row.kind));
        EXPECT_EQ(LabelOf(control), QString(row.label));
        EXPECT_EQ(TooltipOf(control), QString(row.tooltip));
        if (auto* slider = qobject_cast<SliderControl*>(control))
        {
            // The limits are compared as ints. Most panel sliders have 0 and 100, but
            // Posterization has 3 and 12, so the limits cannot be taken for granted.
            EXPECT_EQ(slider->MinimumIntValue(), row.min);
            EXPECT_EQ(slider->MaximumIntValue(), row.max);
        }
        if (auto* dial = qobject_cast<RotationControl*>(control))
        {
            // A direction wraps past its largest angle; an inclination stops at it.
            EXPECT_EQ(dial->Wrap(row.max), row.max);
            // One step past the end tells the two dials apart. For a direction with maximum 359,
            // Wrap(360) must be 0; for an inclination with maximum 90, Wrap(91) must stay 90.
            EXPECT_EQ(dial->Wrap(row.max + 1), row.kind == K::Direction ? 0 : row.max);
        }
        if (auto* list = qobject_cast<ListBoxControl*>(control))
        {
            QComboBox* combo = list->findChild<QComboBox*>();
            // Fatal for the same reason as the row count: the loop reads row.items at the combo
            // box's own indexes.
            ASSERT_EQ(combo->count(), int(row.items.size()));
            for (int j = 0; j < combo->count(); ++j)
            {
                // Value and text are checked at the same position, so two entries that swapped
                // places fail even though the set of entries is unchanged.
                EXPECT_EQ(combo->itemData(j).toInt(), row.items[j].value) << "item " << j;
                EXPECT_EQ(combo->itemText(j), QString(row.items[j].text)) << "item " << j;
            }
        }
    }
}

/// The group's controls in layout order with their folded visibility.
QList<ParameterControl*> GroupControls(PresetGroupbox* group, QList<bool>* alwaysVisible = nullptr)
{
    // Reads the controls from the group's disclosure, which pairs each widget with a flag for
    // staying visible when folded. The flags are appended to `alwaysVisible` in the same order, so
    // flag i belongs to control i; the caller passes an empty list, or null when the flags are not
    // wanted.
    QList<ParameterControl*> controls;
    for (auto const& entry : group->Disclosure()->Widgets())
    {
        // A widget in the disclosure that is not a parameter control becomes a null entry here
        // rather than being dropped, so it shows in the comparison below.
        controls << qobject_cast<ParameterControl*>(entry.first);
        if (alwaysVisible)
            *alwaysVisible << entry.second;
    }
    // The disclosure and the group keep separate lists. They have to agree in members and order,
    // or folding would act on other controls than the group reads and writes.
    EXPECT_EQ(controls, group->Controls());
    return controls;
}

// Compares the flags from GroupControls with the rows by position, so both must come from the same
// group. For Oil Paint the expected flags are true for Brush Size and Photorealism and false for
// the other four.
void ExpectAlwaysVisible(QList<bool> const& flags, std::vector<Row> const& rows)
{
    // Guards rows[i] below, as a missing or extra widget would shift or overrun the pairing.
    ASSERT_EQ(flags.size(), int(rows.size()));
    for (int i = 0; i < flags.size(); ++i)
        EXPECT_EQ(flags[i], rows[i].alwaysVisible) << rows[i].group << " " << rows[i].key;
}

/// The label in front of the preset combo box: the group's one label outside its controls.
QString PresetLabelText(PresetGroupbox* group, QString* tooltip)
{
    // Each control has labels of its own inside the group, so the search goes by ancestry and not
    // by text. The first label with no parameter control above it wins. `tooltip` must point to a
    // string, and it is written only when such a label is found.
    for (QLabel* label : group->findChildren<QLabel*>())
    {
        // Climbs from the label's parent up to the group, which is itself left out. A single
        // parameter control anywhere on that way is enough to rule the label out, however deeply
        // the label is nested.
        bool inControl = false;
        for (QWidget* w = label->parentWidget(); w && w != group; w = w->parentWidget())
            inControl = inControl || qobject_cast<ParameterControl*>(w) != nullptr;
        if (!inControl)
        {
            *tooltip = label->toolTip();
            return label->text();
        }
    }
    // No label outside the controls: the empty text differs from the "Effect: " or "Preset: " the
    // callers expect, so the lack is reported there.
    return {};
}

// The panels of all mediums built into one section, as the window holds them, with the host that
// recorded the registrations. Each test builds its own, so nothing recorded by one test is seen by
// another.
struct BuiltPanels
{
    // Only the section needs an argument, but the members are made in the order they are declared,
    // so the host and the map exist as well when the body runs.
    BuiltPanels() : section(new JzRollUpControl("Background", "Background", 17, true))
    {
        // Every medium adds to the same section and the same map. The order of this loop is
        // therefore the order of the mediums' blocks in the section's layout.
        for (int medium : panels::PanelMediumOrder())
            panels::CreateMediumControls(host, medium, section.get(), widgets);
    }
    // Declared before the section so that it is destroyed after it: the controls were created with
    // a reference to this host, which has to be there as long as they are.
    TestPanelHost host;
    std::unique_ptr<JzRollUpControl> section;
    // Several widgets stand under one medium, so it is read with values(medium) and its size
    // counts widgets, not mediums.
    panels::MediumWidgetMap widgets;

    /// The medium's top-level widgets in the section's order.
    QList<QWidget*> OnScreen(int medium) const
    {
        // The order comes from walking the layout; the map only answers whether a widget belongs
        // to the medium. Taking the map's values directly would give the right widgets without
        // showing how they are placed.
        QList<QWidget*> shown;
        for (QWidget* widget : LayoutWidgets(section->ContentLayout()))
            if (widgets.values(medium).contains(widget))
                shown << widget;
        return shown;
    }
};

// Checks each medium's own controls against PanelRows, with the panels of all the others present
// in the same section.
TEST(PanelTables, EveryPanelShowsItsRowsInScreenOrder)
{
    BuiltPanels built;
    for (int medium : panels::PanelMediumOrder())
    {
        // Kept in a variable because RowsOf is given a pointer into it; the bytes have to live
        // until that call.
        QByteArray const name = ParameterIdToText(medium).toLatin1();
        SCOPED_TRACE(name.toStdString());
        QList<ParameterControl*> controls;
        // A top-level widget that is no parameter control is passed over. For Stylize that is the
        // pen group, so three sliders remain for its three rows; the group has a test of its own.
        for (QWidget* widget : built.OnScreen(medium))
            if (auto* control = qobject_cast<ParameterControl*>(widget))
            {
                controls << control;
                // Equal minimum and maximum fix the width, so the panel's controls line up
                // whatever their class.
                EXPECT_EQ(control->minimumWidth(), 287);
                EXPECT_EQ(control->maximumWidth(), 287);
            }
        ExpectRows(controls, RowsOf(name.constData(), PanelRows()));
    }
}

// Counts what was recorded for each medium, including widgets that the row test passes over, and
// so finds a stray or missing one of any class.
TEST(PanelTables, ControlCountsPerMedium)
{
    BuiltPanels built;
    using namespace ParamId;
    // Top-level widgets, not controls: Stylize's 4 are three sliders and the pen group as one,
    // whose six controls are not counted here.
    QMap<int, int> const expected = {{FiOP, 6}, {FiWA, 6}, {FiPO, 6}, {FiPA, 6}, {FiIN, 6},
                                     {FiIM, 7}, {FiCP, 7}, {FiCO, 7}, {FiPS, 8}, {FiST, 4}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(built.widgets.values(it.key()).size(), it.value())
            << ParameterIdToText(it.key()).toStdString();
    // Stylize: three sliders, then the pen group holding six more.
    QList<QWidget*> const stylize = built.OnScreen(FiST);
    // The pen group has to be the last of Stylize's widgets on screen. Anything else in that place
    // gives null, and the check after it stops the test before the pointer is used.
    auto* pen = qobject_cast<PresetGroupbox*>(stylize.last());
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->Controls().size(), 6);
    // 30 + 21 + 8 + 4 = 63 widgets. The total adds something to the counts by medium: a widget
    // recorded under an id that is not in the table above would only show here.
    EXPECT_EQ(built.widgets.size(), 6 * 5 + 7 * 3 + 8 + 4);
    // Every top-level widget of the section belongs to exactly one medium.
    EXPECT_EQ(LayoutWidgets(built.section->ContentLayout()).size(), built.widgets.size());
}

// The pen group is part of Stylize's panel but behaves as a preset group, so it is checked for its
// frame, preset box, folding and registration as well as for its rows.
TEST(PanelTables, PenGroupOfStylize)
{
    BuiltPanels built;
    auto* pen = qobject_cast<PresetGroupbox*>(built.OnScreen(ParamId::FiST).last());
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->PresetKey(), ParamId::BEpe);
    // The id under which the group's folding is known. It is compared as a number, made from its
    // four characters just like a parameter key.
    EXPECT_EQ(pen->Disclosure()->DisclosureId(), Id("DSpe"));
    // Of the groups tested here only the pen has a frame with a title; the effect, colour and tone
    // groups are checked to have none.
    QGroupBox* frame = pen->findChild<QGroupBox*>();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->title(), QString("Pen"));
    EXPECT_EQ(pen->ComboBox()->toolTip(), QString("Select the preset for the pen layer"));
    EXPECT_EQ(pen->maximumWidth(), 287);
    QList<bool> folded;
    // One call yields the controls and their flags, so the two checks that follow look at the same
    // order.
    QList<ParameterControl*> const controls = GroupControls(pen, &folded);
    ExpectRows(controls, RowsOf("PEN", PanelRows()));
    ExpectAlwaysVisible(folded, RowsOf("PEN", PanelRows()));
    for (ParameterControl* control : controls)
    {
        // Narrower than the 287 of a control that stands directly in the section, as these sit
        // inside a group that may itself be at most 287 wide.
        EXPECT_EQ(control->minimumWidth(), 203);
        // Registered with the window, not recorded for the medium switch.
        EXPECT_TRUE(built.host.keyControls.values(control->GetKeys().first()).contains(control));
        // The map decides what changes with the medium. The group is in it as a whole, so its
        // controls must not be listed a second time.
        EXPECT_FALSE(built.widgets.values(ParamId::FiST).contains(control));
    }
    // Compared with the complete list: although the panels of every medium were built, the pen
    // group is the only one connected, and only once.
    EXPECT_EQ(built.host.connectedGroups, std::vector<PresetGroupbox*>{pen});
}

// Builds the ten effect groups without a window and checks each against GroupRows, its preset
// folder and the way it was reported to the host.
TEST(PanelTables, EffectGroupsShowTheirRowsFoldersAndVisibility)
{
    TestPanelHost host;
    panels::EffectGroupMap groups;
    // The groups come without a parent widget, so no Qt parent deletes them and the test has to
    // own them. The map beside it holds plain pointers to the same objects. Being declared last,
    // the owners are destroyed first, while the host still exists.
    std::vector<std::unique_ptr<PresetGroupbox>> owned;
    for (int medium : panels::EffectGroupOrder())
        owned.emplace_back(panels::CreateMaskEffectControls(host, medium, groups));
    // Fatal, because the loop below runs over this map: with an empty map it would check nothing
    // and pass.
    ASSERT_EQ(groups.size(), 10);

    // Keyed by the medium's text. A medium missing from this table gives an empty folder name,
    // which the comparison in the loop then reports.
    QMap<QString, QString> const folders = {
        {"FiOP", "Paint-LayerEffect"},       {"FiPA", "Pastel-LayerEffect"},
        {"FiIM", "Impasto-LayerEffect"},     {"FiWA", "Watercolor-LayerEffect"},
        {"FiPO", "Pointillism-LayerEffect"}, {"FiPS", "PencilSketch-LayerEffect"},
        {"FiCP", "ColorPencil-LayerEffect"}, {"FiIN", "Ink-LayerEffect"},
        {"FiCO", "Comics-LayerEffect"},      {"FiST", "Stylize-LayerEffect"}};
    int rows = 0;
    // The loop follows the map's order, which need not be the order of creation. That does no
    // harm, as the folder and the rows are looked up by the medium's name.
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
    {
        QByteArray const name = ParameterIdToText(it.key()).toLatin1();
        SCOPED_TRACE(name.toStdString());
        PresetGroupbox* group = it.value();
        EXPECT_EQ(panels::EffectGroup(it.key())->folder, folders.value(name));
        EXPECT_EQ(group->PresetKey(), ParamId::BEse);
        EXPECT_EQ(group->Disclosure()->DisclosureId(), Id("DSse"));
        EXPECT_EQ(group->findChild<QGroupBox*>(), nullptr) << "no frame";
        EXPECT_EQ(group->ComboBox()->toolTip(), QString("Select the preset for the currently selected mask"));
        QString tooltip;
        // The helper fills `tooltip` in this call, so the tooltip check has to come after it.
        EXPECT_EQ(PresetLabelText(group, &tooltip), QString("Effect: "));
        EXPECT_EQ(tooltip, QString("Preset for the currently selected mask"));
        EXPECT_EQ(group->maximumWidth(), 287);
        EXPECT_EQ(group->parentWidget(), nullptr) << "the caller places it";
        QList<bool> folded;
        QList<ParameterControl*> const controls = GroupControls(group, &folded);
        std::vector<Row> const expected = RowsOf(name.constData(), GroupRows());
        ExpectRows(controls, expected);
        ExpectAlwaysVisible(folded, expected);
        // Sums the expected rows, not the controls; the sum is checked against a fixed number
        // after the loop.
        rows += int(expected.size());
        for (ParameterControl* control : controls)
            EXPECT_EQ(control->minimumWidth(), 203);
    }
    // Together 62, in the table's order of mediums. This guards the table itself: rows lost from
    // it together with the matching controls would still agree one for one, but would change the
    // sum.
    EXPECT_EQ(rows, 6 + 6 + 7 + 6 + 6 + 8 + 7 + 6 + 5 + 5);
    // Edits of the effect controls belong to the masked areas, not to the window's registry.
    EXPECT_TRUE(host.keyControls.isEmpty());
    EXPECT_TRUE(host.connectedGroups.empty());
    // The host does hear of the groups, through another list than the connected ones. Only the
    // number of entries is compared, ten for the ten groups built.
    EXPECT_EQ(host.verifiedGroups.size(), 10u);
}

// Both groups are built by one call into one section, so this test also covers their order and the
// parameters they have in common.
TEST(PanelTables, ColourAndToneGroupsShowTheirRows)
{
    TestPanelHost host;
    // Made after the host and therefore destroyed before it, together with the groups it holds.
    JzRollUpControl section("Colors", "Colors", 17, true);
    panels::ColorToneGroups const groups = panels::CreateColorToneControls(host, &section);
    ASSERT_NE(groups.colour, nullptr);
    ASSERT_NE(groups.tone, nullptr);
    // The section holds these two widgets and nothing else, colour above tone. The inner
    // parentheses keep the comma of the list from splitting the macro's arguments.
    EXPECT_EQ(LayoutWidgets(section.ContentLayout()), (QList<QWidget*>{groups.colour, groups.tone}));
    // What differs between the two groups. `name` finds the rows in GroupRows, while `key` is the
    // preset parameter as a number; both stand for the same id.
    struct Expected
    {
        PresetGroupbox* group;
        char const* name;
        int key;
        char const* comboTooltip;
    };
    for (Expected const& e :
         {Expected{groups.colour, "PRco", ParamId::PRco, "Select the preset for the image colors"},
          Expected{groups.tone, "PRto", ParamId::PRto, "Select the preset for the image tone"}})
    {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.group->PresetKey(), e.key);
        // Both groups use the same folding id, unlike the pen group with "DSpe" and the effect
        // groups with "DSse".
        EXPECT_EQ(e.group->Disclosure()->DisclosureId(), Id("DSco"));
        EXPECT_EQ(e.group->findChild<QGroupBox*>(), nullptr);
        EXPECT_EQ(e.group->ComboBox()->toolTip(), QString(e.comboTooltip));
        QString tooltip;
        EXPECT_EQ(PresetLabelText(e.group, &tooltip), QString("Preset: "));
        EXPECT_EQ(tooltip, QString("Preset for the controls below"));
        // These groups have a fixed width, with minimum and maximum equal; for the pen and effect
        // groups only the maximum is checked.
        EXPECT_EQ(e.group->minimumWidth(), 287);
        EXPECT_EQ(e.group->maximumWidth(), 287);
        QList<bool> folded;
        QList<ParameterControl*> const controls = GroupControls(e.group, &folded);
        ExpectRows(controls, RowsOf(e.name, GroupRows()));
        ExpectAlwaysVisible(folded, RowsOf(e.name, GroupRows()));
        for (ParameterControl* control : controls)
        {
            EXPECT_EQ(control->minimumWidth(), 203);
            // Unlike the effect groups' controls, these are found in the host's registry under
            // their own key.
            EXPECT_TRUE(host.keyControls.values(control->GetKeys().first()).contains(control));
        }
    }
    // Brightness and contrast: one control in each group, side by side in the registry.
    EXPECT_EQ(host.keyControls.values(ParamId::CObb).size(), 2);
    EXPECT_EQ(host.keyControls.values(ParamId::COcb).size(), 2);
    EXPECT_EQ(host.connectedGroups, (std::vector<PresetGroupbox*>{groups.colour, groups.tone}));
}

// Ties the group specifications to the preset files: each group's folder must exist, contain its
// default preset, and hold only readable presets that stay within the group's own controls.
TEST(PanelTables, GroupFoldersMatchTheFactorySettingsTree)
{
    ParameterRegistry registry;
    RegisterProductParameters(registry);
    // The pen, colour and tone groups have functions of their own; the loop adds one effect group
    // for each medium in the effect order.
    std::vector<panels::GroupSpec const*> specs = {&panels::PenGroup(), &panels::ColourGroup(),
                                                   &panels::ToneGroup()};
    for (int medium : panels::EffectGroupOrder())
        specs.push_back(panels::EffectGroup(medium));
    // The keys of all groups together. It is complete before any file is read, because a preset
    // has to be checked against the keys of groups that come later in the list as well.
    QSet<int> groupKeys;
    for (panels::GroupSpec const* spec : specs)
        for (panels::ControlSpec const& control : spec->controls)
            groupKeys.insert(control.key);

    for (panels::GroupSpec const* spec : specs)
    {
        SCOPED_TRACE(spec->folder.toStdString());
        QDir const dir(QStringLiteral(BRUSHFOLD_FACTORY_SETTINGS_DIR) + "/" + spec->folder);
        // The preset that the preset key's registered default names is installed.
        QString const reference = registry.GetDefault(spec->presetKey).toString();
        // Fatal, because the next line cuts off nine characters, the length of "Factory: " with
        // its blank. A default of "Factory: Soft" would ask for the file "Soft.f1s".
        ASSERT_TRUE(reference.startsWith("Factory: "));
        EXPECT_TRUE(dir.exists(reference.mid(9) + ".f1s")) << reference.toStdString();
        QStringList const files = dir.entryList({"*.f1s"}, QDir::Files);
        // Without files the loop below would have nothing to compare and the group would pass
        // unchecked.
        ASSERT_FALSE(files.isEmpty());
        QSet<int> ownKeys;
        for (panels::ControlSpec const& control : spec->controls)
            ownKeys.insert(control.key);
        for (QString const& file : files)
        {
            SCOPED_TRACE(file.toStdString());
            QString name, category, description;
            // Only the success of reading is checked; the name, category and description read here
            // are not compared with anything.
            EXPECT_TRUE(SettingFileXml::ReadInfoFromFile(dir.filePath(file), spec->folder, name, category,
                                                         description));
            ParameterMap values;
            // A file that cannot be read ends the whole test, so the groups after it are not
            // checked until it is mended.
            ASSERT_TRUE(SettingFileXml::ReadParametersFromFile(dir.filePath(file), values));
            // A group's preset holds values of its own controls only.
            for (int key : values.keys())
            {
                // A key that belongs to no group at all is let through; only another group's key
                // is an error. In a colour preset CObb is fine, as both groups have it, while PSau
                // would be reported, because only the tone group shows it.
                if (groupKeys.contains(key))
                {
                    EXPECT_TRUE(ownKeys.contains(key)) << ParameterIdToText(key).toStdString();
                }
            }
        }
    }
}

// An id that is no medium must be turned away without a trace: no group is returned, and the maps,
// the section and the host's registry stay as they were.
TEST(PanelTables, UnknownMediumBuildsNothing)
{
    TestPanelHost host;
    JzRollUpControl section("Background", "Background", 17, true);
    panels::MediumWidgetMap widgets;
    panels::EffectGroupMap groups;
    // Three ways of being wrong: zero, an id of the right form that names no medium, and a real
    // parameter id, the key under which the chosen medium is stored.
    for (int id : {0, Id("FiXX"), ParamId::FiMO})
    {
        panels::CreateMediumControls(host, id, &section, widgets);
        EXPECT_EQ(panels::CreateMaskEffectControls(host, id, groups), nullptr);
    }
    EXPECT_TRUE(widgets.isEmpty());
    EXPECT_TRUE(groups.isEmpty());
    // The layout is looked at as well as the maps, since a widget could be placed in the section
    // without being recorded anywhere.
    EXPECT_EQ(section.ContentLayout()->count(), 0);
    EXPECT_TRUE(host.keyControls.isEmpty());
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
