#pragma once

// A stand-in for the product window while the panel builders run: it registers controls by key
// beside each other, keeps one current parameter map (the facade's when one exists), sends a
// user edit on to the other controls of the same key and pushes whole maps to every connected
// control and group, as the window's parameter flow does.

#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "ui/controls/CheckboxControl.h"
#include "ui/controls/JzRollUpControl.h"
#include "ui/controls/ListBoxControl.h"
#include "ui/controls/ParameterControl.h"
#include "ui/controls/PresetGroupOwner.h"
#include "ui/controls/PresetGroupbox.h"
#include "ui/controls/SliderControl.h"
#include "ui/product/PanelBuilders.h"
#include "ui/product/PanelHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMultiMap>
#include <functional>
#include <vector>

namespace paneltest
{

class TestPanelHost : public PanelHost, public PresetGroupOwner
{
public:
    ParameterControl* AddParameterControl(ParameterControl* control, JzRollUpControl* section,
                                          bool replace) override
    {
        ConnectParameterControl(control, replace);
        control->setMinimumWidth(ParameterControlWidth());
        control->setMaximumWidth(ParameterControlWidth());
        section->AddWidget(control);
        return control;
    }

    void ConnectParameterControl(ParameterControl* control, bool replace) override
    {
        ConnectPushedValues(control);
        QObject::connect(control, &ParameterControl::ValueChanged, &context,
                         [this](int key, QVariant value) { OnUIParameterChanged(key, value); });
        for (int key : control->GetKeys())
        {
            if (replace && keyControls.contains(key))
                keyControls.remove(key, keyControls.value(key));
            keyControls.insert(key, control);
        }
    }

    void ConnectPresetGroupbox(PresetGroupbox* group) override
    {
        receivers.push_back([group](int key, QVariant value) { group->SetValueWithKey(key, value); });
        QObject::connect(group, &PresetGroupbox::ValueChanged, &context,
                         [this](int key, QVariant value) { OnUIParameterChanged(key, value); });
        ConnectSettingLoaded(group);
        connectedGroups.push_back(group);
    }

    void ConnectPushedValues(ParameterControl* control) override
    {
        receivers.push_back([control](int key, QVariant value) { control->SetValueWithKey(key, value); });
    }

    void ConnectSettingLoaded(PresetGroupbox* group) override { verifiedGroups.push_back(group); }

    QList<ParameterControl*> ControlsForKey(int key) const override { return keyControls.values(key); }
    PresetGroupOwner* GroupOwner() override { return this; }
    int ParameterControlWidth() override { return 287; }
    int ParameterPaneTotalWidth() override { return 203; }

    bool UndoInProgress() const override { return false; }
    void UpdateWindowTitle() override {}

    ParameterMap& Current() { return GeneralFilterInstance ? GeneralFilterInstance->currentParameters : own; }

    /// A user edit: stored unless values are being pushed, then shown on the key's other controls.
    void OnUIParameterChanged(int key, QVariant value)
    {
        if (!pushing)
            SetParameter(Current(), key, value);
        UpdateDependentControls(key, value);
    }

    /// The window's part, then the product dialog's.
    void UpdateDependentControls(int key, QVariant const& value)
    {
        QList<ParameterControl*> const controls = keyControls.values(key);
        if (controls.size() >= 2)
            for (ParameterControl* control : controls)
                control->SetValueWithKey(key, value);
        if (key == ParamId::FiMO)
            panels::ShowMediumWidgets(switched, value.toInt());
        if (key == ParamId::PSau)
            panels::UpdateChannelSliders(*this, value);
    }

    /// A whole map replaced the current one: every connected widget is shown its values.
    void PushAll(ParameterMap const& values)
    {
        ParameterMap const map = values;
        Current() = map;
        pushing = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
        {
            for (auto const& receiver : receivers)
                receiver(it.key(), it.value());
            UpdateDependentControls(it.key(), it.value());
        }
        pushing = false;
    }

    /// One value pushed from outside (a loaded setting that changed only it).
    void Push(int key, QVariant const& value)
    {
        ParameterMap map = Current();
        SetParameter(map, key, value);
        PushAll(map);
    }

    QMultiMap<int, ParameterControl*> keyControls;
    std::vector<std::function<void(int, QVariant)>> receivers;
    std::vector<PresetGroupbox*> connectedGroups;
    std::vector<PresetGroupbox*> verifiedGroups;
    panels::MediumSwitchWidgets switched;
    ParameterMap own;
    bool pushing = false;
    QObject context;
};

/// The label text a control shows (the check box carries it itself).
inline QString LabelOf(ParameterControl* control)
{
    if (auto* box = qobject_cast<CheckboxControl*>(control))
        return box->CheckBox()->text();
    QLabel* label = control->findChild<QLabel*>();
    return label ? label->text() : QString();
}

/// The tooltip a control shows; a list carries it on its parts.
inline QString TooltipOf(ParameterControl* control)
{
    if (auto* list = qobject_cast<ListBoxControl*>(control))
        return list->findChild<QComboBox*>()->toolTip();
    return control->toolTip();
}

/// The current value of a control as the user sees it.
inline QString Shown(ParameterControl* control)
{
    if (auto* slider = qobject_cast<SliderControl*>(control))
        return QString::number(slider->Value());
    if (auto* list = qobject_cast<ListBoxControl*>(control))
        return list->findChild<QComboBox*>()->currentText();
    if (auto* box = qobject_cast<CheckboxControl*>(control))
        return box->CheckBox()->isChecked() ? "on" : "off";
    return {};
}

/// The parameter controls that the layout holds directly, in screen order.
inline QList<QWidget*> LayoutWidgets(QLayout* layout)
{
    QList<QWidget*> widgets;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget())
            widgets << widget;
    return widgets;
}

} // namespace paneltest
