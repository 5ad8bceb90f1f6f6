#pragma once

#include "ui/controls/ParameterControl.h"

#include <QString>

class ComboBoxKeyReject;
class QLabel;

/// A parameter that takes one of a fixed set of integer values, as a label and a drop-down whose
/// items carry their values. A choice reports the value, then one undo step.
class ListBoxControl : public ParameterControl
{
    Q_OBJECT

public:
    ListBoxControl(int key, QString const& label, QString const& tooltip, QWidget* parent = nullptr);

    QVector<int> GetKeys() const override;
    void AddItem(int value, QString const& text);
    ComboBoxKeyReject* ComboBox() const { return combo_; }

public slots:
    /// Selects the item of that value. A value no item carries is read as a 1-based position
    /// (0 and below select nothing; past the end, the first item).
    void SetValueWithKey(int key, QVariant value) override;
    virtual void OnSelectionChanged(int newIndex);
    virtual void OnActivated(int newIndex);

private:
    int key_;
    ComboBoxKeyReject* combo_;
    QLabel* label_;
};
