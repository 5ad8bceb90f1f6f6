#include "ui/controls/ListBoxControl.h"

#include "ui/controls/ComboBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace
{

/// Enough of an item's text to tell the items of any list apart.
constexpr int kMinimumVisibleCharacters = 8;

} // namespace

ListBoxControl::ListBoxControl(int key, QString const& label, QString const& tooltip, QWidget* parent)
    : ParameterControl(parent), key_(key), combo_(new ComboBoxKeyReject), label_(new QLabel(label))
{
    combo_->setToolTip(tooltip);
    label_->setToolTip(tooltip);
    connect(combo_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ListBoxControl::OnSelectionChanged);
    connect(combo_, qOverload<int>(&QComboBox::activated), this, &ListBoxControl::OnActivated);
    // The drop-down's longest item would otherwise set its minimum, and in the panel's fixed
    // width the label would give way and lose the end of its text; the drop-down elides instead.
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_->setMinimumContentsLength(kMinimumVisibleCharacters);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_, 1);
    layout->addWidget(combo_, 3);
}

QVector<int> ListBoxControl::GetKeys() const
{
    return {key_};
}

void ListBoxControl::AddItem(int value, QString const& text)
{
    // The first item becomes the current one; filling the list is no choice of the user's.
    QSignalBlocker const blocker(combo_);
    combo_->addItem(text, QVariant(value));
}

void ListBoxControl::SetValueWithKey(int key, QVariant value)
{
    if (key != key_)
        return;
    int const found = combo_->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo_->blockSignals(true);
    if (found >= 0)
    {
        combo_->setCurrentIndex(found);
    }
    else
    {
        int const v = value.toInt();
        if (v < combo_->count())
            combo_->setCurrentIndex(v >= 1 ? v - 1 : -1);
        else if (combo_->count() > 0)
            combo_->setCurrentIndex(0);
    }
    combo_->blockSignals(false);
}

void ListBoxControl::OnSelectionChanged(int newIndex)
{
    if (combo_->count() == 0)
        return;
    if (newIndex == -1)
    {
        newIndex = 0;
        QSignalBlocker const blocker(combo_);
        combo_->setCurrentIndex(0);
    }
    emit ValueChanged(key_, QVariant(combo_->itemData(newIndex).toInt()));
}

void ListBoxControl::OnActivated(int)
{
    emit AddUndoStep();
}
