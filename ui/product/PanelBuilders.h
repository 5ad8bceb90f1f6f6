#pragma once

#include "ui/product/PanelTables.h"

#include <QMap>
#include <QMultiMap>

class JzRollUpControl;
class PanelHost;
class ParameterControl;
class PresetGroupbox;
class QVariant;
class QWidget;

/// The builders of the product's per-medium panels and groups, made from the tables of
/// PanelTables.h into the sections that the product dialog hands them, and the medium switch
/// over what they built.
namespace panels
{

/// Medium id to every top-level widget of that medium's panel (several per key; not owned).
using MediumWidgetMap = QMultiMap<int, QWidget*>;
/// Medium id to that medium's detail-mask effect group (one per key; not owned).
using EffectGroupMap = QMap<int, PresetGroupbox*>;

/// A new unparented control of the row's kind with its key, translated texts, range and items.
ParameterControl* MakeControl(ControlSpec const& spec);

/// Builds the panel of `medium` into the section and records its top-level widgets under the
/// medium: every control placed through the host (beside other controls of a shared key), and
/// for Stylize the pen group, whose controls show and hide with it. An unknown id builds nothing.
void CreateMediumControls(PanelHost& host, int medium, JzRollUpControl* section, MediumWidgetMap& widgets);

/// A preset group of the row table's title, tooltip and folder, connected to the parameter flow,
/// exactly one control wide and appended to the section; its controls are added by the caller.
PresetGroupbox* AddSectionGroup(PanelHost& host, GroupSpec const& spec, JzRollUpControl* section);

/// One control of a preset group that edits a top-level parameter: optionally given the minimum
/// control width, registered with the host and added to the group's layout. Answers the control.
ParameterControl* AddGroupControl(PanelHost& host, ParameterControl* control, PresetGroupbox* group,
                                  bool alwaysVisible, bool setMinimumWidth, bool replaceKey);

/// The detail-mask effect group of `medium`, unparented, entered in `groups` under the medium
/// (replacing an earlier entry); null for an unknown id. Its controls only show pushed values;
/// whoever keeps the masked areas connects their edits.
PresetGroupbox* CreateMaskEffectControls(PanelHost& host, int medium, EffectGroupMap& groups);

struct ColorToneGroups
{
    PresetGroupbox* colour = nullptr;
    PresetGroupbox* tone = nullptr;
};

/// The colour group and, below it, the tone group, both connected to the parameter flow and
/// appended to the section.
ColorToneGroups CreateColorToneControls(PanelHost& host, JzRollUpControl* section);

/// Everything the medium switch shows for one medium only.
struct MediumSwitchWidgets
{
    MediumWidgetMap panels;
    EffectGroupMap effectGroups;
    /// Widgets shown only with their medium that are no part of its panel (the mode selectors).
    MediumWidgetMap selectors;
    ColorToneGroups colorTone;
};

/// Shows the panel, selectors and effect group of `medium` and hides those of every other
/// medium (all of them for an id that is none of the ten); the tone group for the two grey media,
/// the colour group for the rest.
void ShowMediumWidgets(MediumSwitchWidgets const& widgets, int medium);

/// Shows the effect group of `medium` and hides the others.
void ShowEffectGroup(EffectGroupMap const& groups, int medium);

/// The three channel strengths take part only while the automatic grey conversion is off; their
/// values stay as they are.
void UpdateChannelSliders(PanelHost const& host, QVariant const& automaticConversion);

} // namespace panels
