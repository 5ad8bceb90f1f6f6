/*
 * Turns rows of the panel tables into widgets and switches their visibility by medium. A builder
 * looks up its table entry, makes the controls and groups, connects them through the host and then
 * places them in a section or a group's layout. What the medium switch needs later goes into maps
 * keyed by medium id, which the caller keeps and hands back. No state is held here between calls.
 */
#include "ui/product/PanelBuilders.h"

#include "render/parameters/ParameterIds.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/controls/ColorControl.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/controls/ListBoxControl.h"
#include "ui/controls/PresetComboBox.h"
#include "ui/controls/PresetGroupbox.h"
#include "ui/controls/RotationControl.h"
#include "ui/controls/SliderControl.h"
#include "ui/product/PanelHost.h"

#include <QVariant>

namespace panels
{

namespace
{

// An empty title, as the colour group has, becomes an empty QString without a translation lookup.
// The title's first character is read, so a row must carry "" and not a null pointer.
PresetGroupbox* MakeGroup(PanelHost& host, GroupSpec const& spec)
{
    QString const title = *spec.title ? Translated(spec.title) : QString();
    return new PresetGroupbox(spec.presetKey, spec.disclosureId, host.GroupOwner(), title,
                              Translated(spec.comboTooltip), spec.folder, true, false);
}

} // namespace

// The builders use the result without a null check, so a new ControlKind needs its case here
// before a table row may use it.
ParameterControl* MakeControl(ControlSpec const& spec)
{
    QString const label = Translated(spec.label);
    QString const tooltip = Translated(spec.tooltip);
    switch (spec.kind)
    {
    case ControlKind::Slider:
        return new IntSliderControl(spec.key, label, tooltip, spec.min, spec.max, 0);
    case ControlKind::List:
    {
        // Items carry their own stored value, which need not match their position: the Ink list
        // shows Dense (1) above Sparse (0).
        auto* list = new ListBoxControl(spec.key, label, tooltip);
        for (ListItem const& item : spec.items)
            list->AddItem(item.value, Translated(item.text));
        return list;
    }
    // The last argument tells the two dials apart: false here, true for the inclination. The row's
    // min and max are not passed on, so changing them in the table leaves the dial as it is.
    case ControlKind::Direction:
        return new RotationControl(spec.key, label, tooltip, false);
    case ControlKind::Inclination:
        return new RotationControl(spec.key, label, tooltip, true);
    case ControlKind::Colour:
        return new ColorControl(spec.key, label, tooltip, true);
    case ControlKind::Checkbox:
        return new CheckboxControl(spec.key, label, tooltip);
    }
    return nullptr;
}

void CreateMediumControls(PanelHost& host, int medium, JzRollUpControl* section, MediumWidgetMap& widgets)
{
    MediumPanelSpec const* panel = MediumPanel(medium);
    if (!panel)
        return;
    // Shared ids (the brush size of all ten media, for one) keep one value because every panel's
    // control is registered beside the others, never in their place.
    for (ControlSpec const& spec : panel->controls)
        widgets.insert(medium, host.AddParameterControl(MakeControl(spec), section, false));
    if (!panel->penGroup)
        return;

    GroupSpec const& spec = *panel->penGroup;
    PresetGroupbox* group = MakeGroup(host, spec);
    host.ConnectPresetGroupbox(group);
    for (ControlSpec const& control : spec.controls)
        AddGroupControl(host, MakeControl(control), group, control.alwaysVisible, true, false);
    // Only the upper bound is set, so the pen group may be narrower; AddSectionGroup pins both
    // bounds.
    group->setMaximumWidth(host.ParameterControlWidth());
    section->AddWidget(group);
    widgets.insert(medium, group);
}

PresetGroupbox* AddSectionGroup(PanelHost& host, GroupSpec const& spec, JzRollUpControl* section)
{
    PresetGroupbox* group = MakeGroup(host, spec);
    host.ConnectPresetGroupbox(group);
    group->setMinimumWidth(host.ParameterControlWidth());
    group->setMaximumWidth(host.ParameterControlWidth());
    section->AddWidget(group);
    return group;
}

ParameterControl* AddGroupControl(PanelHost& host, ParameterControl* control, PresetGroupbox* group,
                                  bool alwaysVisible, bool setMinimumWidth, bool replaceKey)
{
    if (setMinimumWidth)
        control->setMinimumWidth(host.ParameterPaneTotalWidth());
    host.ConnectParameterControl(control, replaceKey);
    group->AddControl(control, alwaysVisible, true);
    return control;
}

// AddGroupControl is not used here because it would register the controls with the parameter flow,
// and edits meant for one masked area would then change the top-level parameters.
PresetGroupbox* CreateMaskEffectControls(PanelHost& host, int medium, EffectGroupMap& groups)
{
    GroupSpec const* spec = EffectGroup(medium);
    if (!spec)
        return nullptr;
    PresetGroupbox* group = MakeGroup(host, *spec);
    group->SetPresetLabel(
        Translated(QT_TRANSLATE_NOOP("BrushfoldDialog", "Effect: ")),
        Translated(QT_TRANSLATE_NOOP("BrushfoldDialog", "Preset for the currently selected mask")));
    host.ConnectSettingLoaded(group);
    for (ControlSpec const& row : spec->controls)
    {
        ParameterControl* control = MakeControl(row);
        control->setMinimumWidth(host.ParameterPaneTotalWidth());
        host.ConnectPushedValues(control);
        group->AddControl(control, row.alwaysVisible, true);
    }
    group->setMaximumWidth(host.ParameterControlWidth());
    groups.insert(medium, group);
    return group;
}

ColorToneGroups CreateColorToneControls(PanelHost& host, JzRollUpControl* section)
{
    auto build = [&](GroupSpec const& spec)
    {
        PresetGroupbox* group = AddSectionGroup(host, spec, section);
        group->Disclosure()->Finalize();
        // Brightness and Contrast stand in both groups under the same keys. Passing false for
        // replaceKey keeps both controls registered, so the tone group does not displace the
        // colour group's sliders.
        for (ControlSpec const& row : spec.controls)
            AddGroupControl(host, MakeControl(row), group, row.alwaysVisible, true, false);
        return group;
    };
    ColorToneGroups groups;
    groups.colour = build(ColourGroup());
    groups.tone = build(ToneGroup());
    return groups;
}

void ShowEffectGroup(EffectGroupMap const& groups, int medium)
{
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        if (it.value())
            it.value()->setVisible(it.key() == medium);
}

// Widgets in the panel and selector maps must not be null; the effect, colour and tone groups may
// be.
void ShowMediumWidgets(MediumSwitchWidgets const& widgets, int medium)
{
    // Hide first, so that a widget recorded under two media ends up as its current medium says.
    for (MediumWidgetMap const* map : {&widgets.panels, &widgets.selectors})
        for (auto it = map->cbegin(); it != map->cend(); ++it)
            if (it.key() != medium)
                it.value()->hide();
    for (MediumWidgetMap const* map : {&widgets.panels, &widgets.selectors})
        for (QWidget* widget : map->values(medium))
            widget->show();
    ShowEffectGroup(widgets.effectGroups, medium);
    // An unknown id counts as not grey, so the colour group shows even when all panels are hidden.
    bool const tone = IsToneMedium(medium);
    if (widgets.colorTone.colour)
        widgets.colorTone.colour->setVisible(!tone);
    if (widgets.colorTone.tone)
        widgets.colorTone.tone->setVisible(tone);
}

// An invalid variant converts to false, which leaves the sliders enabled. A key without registered
// controls is simply passed over.
void UpdateChannelSliders(PanelHost const& host, QVariant const& automaticConversion)
{
    bool const manual = !automaticConversion.toBool();
    for (int key : {ParamId::PSrc, ParamId::PSgc, ParamId::PSbc})
        for (ParameterControl* control : host.ControlsForKey(key))
            control->setEnabled(manual);
}

} // namespace panels
