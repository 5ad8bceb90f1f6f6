#pragma once

#include <QList>

class JzRollUpControl;
class ParameterControl;
class PresetGroupOwner;
class PresetGroupbox;

/// What the panel builders need of the window they build into. The product dialog answers it
/// with its own operations of the same names, so the builders can be run (and tested) without a
/// window: a test answers it with a small registry of its own.
class PanelHost
{
public:
    /// Connects the control both ways with the parameter flow, registers it under each of its
    /// keys (beside earlier controls of a key unless `replace`), fixes its width to
    /// ParameterControlWidth and appends it to the section.
    virtual ParameterControl* AddParameterControl(ParameterControl* control, JzRollUpControl* section,
                                                  bool replace) = 0;
    /// The same connection and registration, without placing the control.
    virtual void ConnectParameterControl(ParameterControl* control, bool replace) = 0;
    /// Pushed values to the group, its edits and undo steps to the parameter flow, and a newly
    /// loaded setting to the group's preset check.
    virtual void ConnectPresetGroupbox(PresetGroupbox* group) = 0;
    /// Pushed values only: the control's own edits go elsewhere (the detail-mask effect controls
    /// report to the mask tool, which keeps them per masked area).
    virtual void ConnectPushedValues(ParameterControl* control) = 0;
    /// A newly loaded setting makes the group check its preset again.
    virtual void ConnectSettingLoaded(PresetGroupbox* group) = 0;
    /// The controls registered for a key, in any order.
    virtual QList<ParameterControl*> ControlsForKey(int key) const = 0;
    virtual PresetGroupOwner* GroupOwner() = 0;
    /// Width of a control placed straight into a section, and of a preset group.
    virtual int ParameterControlWidth() = 0;
    /// Minimum width of a control inside a preset group.
    virtual int ParameterPaneTotalWidth() = 0;

protected:
    ~PanelHost() = default;
};
