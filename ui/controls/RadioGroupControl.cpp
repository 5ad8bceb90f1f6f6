/*
 * Shows a parameter as radio buttons in a titled grid and translates between the checked button
 * and its integer value. AddButton fills the value map that both directions rely on, so a value
 * can only be shown once its button exists. Values from outside are checked silently, while a
 * user's choice goes out as the new value followed by an undo step.
 */
#include "ui/controls/RadioGroupControl.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

RadioGroupControl::RadioGroupControl(int key, QString const& title, QString const& tooltip, int columns,
                                     int rows, QWidget* parent)
    : ParameterControl(parent), key_(key), columns_(columns), rows_(rows), groupBox_(new QGroupBox(title)),
      grid_(new QGridLayout)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(groupBox_);
    groupBox_->setToolTip(tooltip);
    // The title takes more room in larger fonts; the grid starts below it.
    int const top = std::max(0, static_cast<int>((fontMetrics().height() - 12) * 1.5));
    // A font height of 16 gives a top margin of 6; a height of 12 or less gives 0.
    grid_->setContentsMargins(5, top, 5, 12);
    groupBox_->setLayout(grid_);
}

QVector<int> RadioGroupControl::GetKeys() const
{
    return {key_};
}

void RadioGroupControl::AddButton(int value, QString const& text, QString const& tooltip)
{
    // With two columns, the third button lands in row 1, column 0.
    for (int row = 0; row < rows_; ++row)
    {
        for (int column = 0; column < columns_; ++column)
        {
            if (grid_->itemAtPosition(row, column))
                continue;
            // One parent makes the buttons of a group exclusive.
            auto* button = new QRadioButton(text, groupBox_);
            button->setMinimumHeight(25);
            if (!tooltip.isEmpty())
                button->setToolTip(tooltip);
            buttons_.insert(value, button);
            grid_->addWidget(button, row, column, Qt::AlignLeft | Qt::AlignVCenter);
            connect(button, &QRadioButton::toggled, this, &RadioGroupControl::selectionChanged);
            return;
        }
    }
}

void RadioGroupControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key_)
        return;
    // A value that is not a number reads as 0 and so selects the button for 0, if there is one.
    QRadioButton* button = buttons_.value(val.toInt(), nullptr);
    if (!button)
        return;
    // The button that loses the selection still reports its toggle-off, which selectionChanged
    // ignores.
    QSignalBlocker const blocker(button);
    button->setChecked(true);
}

void RadioGroupControl::selectionChanged(bool checked)
{
    // A switch toggles two buttons; only the one turned on counts, which makes one report per
    // choice.
    if (!checked)
        return;
    for (auto it = buttons_.cbegin(); it != buttons_.cend(); ++it)
    {
        if (it.value()->isChecked())
        {
            emit ValueChanged(key_, QVariant(it.key()));
            emit AddUndoStep();
            return;
        }
    }
}
