#pragma once

#include "ui/controls/ParameterControl.h"

#include <QString>

class QCheckBox;

/// A boolean parameter as one check box. Unlike the other controls it reports every change of
/// the box's state, a pushed one included; only a click asks for an undo step.
class CheckboxControl : public ParameterControl
{
    Q_OBJECT

public:
    CheckboxControl(int key, QString const& label, QString const& tooltip, QWidget* parent = nullptr);

    QVector<int> GetKeys() const override;
    QCheckBox* CheckBox() const { return checkBox_; }

public slots:
    void SetValueWithKey(int in_key, QVariant val) override;
    /// Reports the state; a partially checked box counts as on.
    virtual void OnCheckboxStateChanged(int state);
    virtual void OnClicked(bool);

private:
    int key_;
    QCheckBox* checkBox_;
};
