#pragma once

#include <QString>
#include <QVector>

/// The controls of the product's parameter panels as data: each medium's panel, the Stylize pen
/// group, the ten detail-mask effect groups and the colour and tone groups. The builders
/// (PanelBuilders.h) make every widget from these rows, so a panel's order, texts and ranges are
/// stated once. Texts are the untranslated sources; they are translated in the context of the
/// product dialog ("BrushfoldDialog") when a widget is made.
namespace panels
{

/// The translation context of every text below.
constexpr char const* kTextContext = "BrushfoldDialog";

enum class ControlKind
{
    Slider,      ///< integer slider, label above it
    List,        ///< choice list whose items carry values
    Direction,   ///< dial of 0 to 359 degrees that wraps
    Inclination, ///< quarter dial of 0 to 90 degrees
    Colour,      ///< colour control with the eyedropper entry
    Checkbox,
};

struct ListItem
{
    int value;
    char const* text;
};

struct ControlSpec
{
    int key;
    ControlKind kind;
    char const* label;
    char const* tooltip;
    /// Slider and dial range; unused for lists, colours and check boxes.
    int min;
    int max;
    /// List items in screen order.
    QVector<ListItem> items;
    /// Shown while the preset group's controls are folded away; meaningful inside a group only.
    bool alwaysVisible;
};

/// The construction of one preset group box and its controls in layout order.
struct GroupSpec
{
    int presetKey;
    int disclosureId;
    /// Empty: the group draws no frame.
    char const* title;
    char const* comboTooltip;
    /// The preset folder below the factory and the user settings roots (never translated).
    QString folder;
    QVector<ControlSpec> controls;
};

/// One medium's panel in the Background section; Stylize also has the pen group below it.
struct MediumPanelSpec
{
    int medium;
    QVector<ControlSpec> controls;
    /// Null for every medium but Stylize.
    GroupSpec const* penGroup;
};

/// The ten media in the order their panels are built into the Background section.
QVector<int> const& PanelMediumOrder();

/// The order in which the panel assembly builds the effect groups.
QVector<int> const& EffectGroupOrder();

/// Null for an id that is none of the ten media.
MediumPanelSpec const* MediumPanel(int medium);

/// The detail-mask effect group of a medium; null for an unknown id.
GroupSpec const* EffectGroup(int medium);

GroupSpec const& PenGroup();
GroupSpec const& ColourGroup();
GroupSpec const& ToneGroup();

/// The media that show the tone group in place of the colour group.
bool IsToneMedium(int medium);

/// The text translated in the dialog's context.
QString Translated(char const* text);

} // namespace panels
