#include "ui/controls/CheckboxControl.h"

#include <QCheckBox>
#include <QVBoxLayout>

CheckboxControl::CheckboxControl(int key, QString const& label, QString const& tooltip, QWidget* parent)
    : ParameterControl(parent), key_(key), checkBox_(new QCheckBox(label))
{
    setToolTip(tooltip);
    connect(checkBox_, &QCheckBox::stateChanged, this, &CheckboxControl::OnCheckboxStateChanged);
    connect(checkBox_, &QCheckBox::clicked, this, &CheckboxControl::OnClicked);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(checkBox_);
}

QVector<int> CheckboxControl::GetKeys() const
{
    return {key_};
}

void CheckboxControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key_)
        return;
    // Not blocked on purpose: a changed state comes back as ValueChanged, which the window
    // ignores while it pushes; a click is the only gesture, so no undo step follows.
    checkBox_->setChecked(val.toBool());
}

void CheckboxControl::OnCheckboxStateChanged(int state)
{
    emit ValueChanged(key_, QVariant(state != Qt::Unchecked));
}

void CheckboxControl::OnClicked(bool)
{
    emit AddUndoStep();
}
