/*
 * Edits one integer seed, either typed into a field or drawn by a button. Both user paths end in
 * the new value followed by an undo step, while a seed set from outside is only stored and
 * displayed. The field has no signal connected: its focus loss reaches OnValueChanged through the
 * event filter.
 */
#include "ui/controls/RandomSeedControl.h"

#include "render/filter/GeneralFilter.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>

RandomSeedControl::RandomSeedControl(int key, QWidget* parent)
    : ParameterControl(parent), key_(key), button_(new QPushButton(tr("Random Seed"))), field_(new QLineEdit)
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    setToolTip(tr("Controls the random aspect of the filter"));
    // The validator tolerates an empty field or a 0 as unfinished input, so OnValueChanged has to
    // check the range again.
    field_->setValidator(new QIntValidator(kMinimum, kMaximum, field_));
    field_->setMaxLength(4);
    field_->setAlignment(Qt::AlignRight);
    field_->setFixedWidth(field_->fontMetrics().horizontalAdvance("999900"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    layout->addWidget(field_);
    layout->addStretch();
    field_->installEventFilter(this);
    connect(button_, &QPushButton::clicked, this, &RandomSeedControl::OnButtonPressed);
    setStyleSheet("QLineEdit:!focus:!hover { border: none ; background-color: transparent; }");
}

QVector<int> RandomSeedControl::GetKeys() const
{
    return {key_};
}

void RandomSeedControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key_)
        return;
    seed_ = val.toInt();
    field_->setText(QString::number(seed_));
}

int RandomSeedControl::CurrentParameterValue() const
{
    if (GeneralFilterInstance)
        return GetIntParameter(GeneralFilterInstance->currentParameters, key_);
    return seed_;
}

void RandomSeedControl::OnValueChanged()
{
    bool ok = false;
    int value = field_->text().toInt(&ok);
    // Unreadable text counts as 0, which is below kMinimum and therefore brings the last seed
    // back.
    if (!ok)
        value = 0;
    if (value >= kMinimum && value <= kMaximum)
    {
        // Compared with the filter's value, not seed_: if the filter holds 7 and the field shows
        // 5, leaving the field reports 5. An equal value adds no undo step.
        if (value != CurrentParameterValue())
        {
            seed_ = value;
            emit ValueChanged(key_, QVariant(seed_));
            emit AddUndoStep();
        }
    }
    else
    {
        field_->setText(QString::number(seed_));
    }
}

void RandomSeedControl::OnButtonPressed()
{
    // Half-open: 1 + state mod 9998, so 9999 itself is never drawn.
    seed_ = generator_.NextInt(kMinimum, kMaximum);
    field_->setText(QString::number(seed_));
    emit ValueChanged(key_, QVariant(seed_));
    emit AddUndoStep();
}

bool RandomSeedControl::eventFilter(QObject* obj, QEvent* ev)
{
    if (obj == field_ && ev->type() == QEvent::FocusOut)
        OnValueChanged();
    // The field must still handle its own focus loss, so the event is passed on.
    return false;
}
