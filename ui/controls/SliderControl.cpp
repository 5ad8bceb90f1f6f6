/*
 * Shows one numeric parameter as a slider beside a text field and reports its changes under the
 * parameter's key. Slider positions and values have separate ranges, and ValueToPosition and
 * PositionToValue translate between them, bent at a mid point when there is one. A drag comes in
 * through OnSliderValueChanged, a committed or stepped number through onSpinBoxChanged; each
 * reports the value and then updates the other widget with its signals blocked, so a change does
 * not echo back. The value range must be set before the mid point, which is checked against it.
 */
#include "ui/controls/SliderControl.h"

#include "render/parameters/ParameterRegistry.h"
#include "ui/controls/CustomSlider.h"
#include "ui/controls/SliderEditBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>

namespace
{

// Not std::clamp: a range given upside down must not be undefined behaviour.
double Limit(double x, double low, double high)
{
    // The lower bound is tested first, so an upside-down range still gives one of its ends:
    // Limit(5, 10, 0) is 10. NaN fails both tests and comes back unchanged, so callers must
    // replace it themselves.
    if (x < low)
        return low;
    return x > high ? high : x;
}

} // namespace

SliderControl::SliderControl(int key, SliderSpec const& spec, QWidget* parent)
    : ParameterControl(parent), key_(key)
{
    BuildWidgets(spec.label, spec.tooltip, spec.labelWidth);
    ApplySpec(spec);
}

SliderControl::SliderControl(int key, QString const& label, QString const& tooltip, int labelWidth,
                             QWidget* parent)
    : ParameterControl(parent), key_(key)
{
    BuildWidgets(label, tooltip, labelWidth);
    QSignalBlocker const blocker(slider_);
    slider_->setRange(0, 100);
}

void SliderControl::BuildWidgets(QString const& label, QString const& tooltip, int labelWidth)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    setToolTip(tooltip);

    label_ = new QLabel(label);
    slider_ = new CustomSlider(Qt::Horizontal);
    // The slider never takes the focus itself; OnSliderValueChanged hands it to the field instead,
    // so that the arrow keys step the value after a drag.
    slider_->setFocusPolicy(Qt::NoFocus);
    slider_->setTickPosition(QSlider::TicksAbove);
    slider_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    connect(slider_, &CustomSlider::doubleClicked, this, &SliderControl::setToDefault);

    outerLayout_ = new QVBoxLayout(this);
    outerLayout_->setContentsMargins(0, 0, 2, 0);
    outerLayout_->setSpacing(0);
    rowLayout_ = new QHBoxLayout;
    rowLayout_->setSpacing(0);

    if (labelWidth == 0)
    {
        label_->setContentsMargins(0, 0, 0, 0);
        outerLayout_->addWidget(label_);
    }
    else
    {
        label_->setMinimumWidth(labelWidth);
        label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label_->setContentsMargins(0, 0, 6, 0);
        rowLayout_->addWidget(label_);
        rowLayout_->addSpacing(4);
    }

    // The field must be a child of this control, because its key handler looks for the panel at
    // its parent's parent.
    field_ = new SliderEditBox(this);
    field_->setToolTip(tooltip);
    rowLayout_->addWidget(slider_);
    rowLayout_->addWidget(field_);
    outerLayout_->addLayout(rowLayout_);

    connect(slider_, &QSlider::valueChanged, this, &SliderControl::OnSliderValueChanged);
    // textChanged also fires when the program sets the text, so the field's own rewriting in
    // CommitEdit and Step moves the slider too. SetEditValue blocks the field for this reason.
    connect(field_, &QLineEdit::textChanged, this, &SliderControl::partialChange);
    connect(slider_, &CustomSlider::mouseWasReleased, this, &SliderControl::SliderMouseUp);
    connect(slider_, &CustomSlider::mouseWentDown, this, &SliderControl::SliderMouseDown);
    connect(field_, qOverload<int>(&SliderEditBox::valueChanged), this,
            qOverload<int>(&SliderControl::onSpinBoxChanged));
    connect(field_, qOverload<double>(&SliderEditBox::valueChanged), this,
            qOverload<double>(&SliderControl::onSpinBoxChanged));
}

void SliderControl::ApplySpec(SliderSpec const& spec)
{
    integer_ = spec.integer;
    if (integer_)
    {
        SetIntValueRange(RoundHalfUp(spec.min), RoundHalfUp(spec.max));
        SetSliderRange(spec.min, spec.max);
        field_->SetIntStep(RoundHalfUp(spec.step));
    }
    else
    {
        SetRealValueRange(spec.min, spec.max);
        // A real value gets a thousand positions, whatever its range.
        SetSliderRange(0, 1000);
        field_->SetDoubleStep(spec.step);
    }
    // This has to follow the ranges: SetMidPoint replaces a mid value outside valueMin_ to
    // valueMax_, and would otherwise judge it by the previous range.
    SetMidPoint(spec.midPosition, spec.midValue);
    SetLabel(spec.label);
    SetToolTips(spec.tooltip);
}

QVector<int> SliderControl::GetKeys() const
{
    return {key_};
}

void SliderControl::SetValueWithKey(int key, QVariant value)
{
    if (key != key_)
        return;
    SetValue(value.toDouble());
}

void SliderControl::SetValue(double v)
{
    SetEditValue(v);
    SetSliderPosition(ValueToPosition(v));
}

void SliderControl::SetEditValue(double v)
{
    // Unblocked, the new text would reach partialChange, which would move the slider to the value
    // as rounded for display.
    QSignalBlocker const blocker(field_);
    if (integer_)
        field_->SetIntValue(RoundHalfUp(v));
    else
        field_->SetDoubleValue(v);
}

void SliderControl::SetSliderPosition(int position)
{
    QSignalBlocker const blocker(slider_);
    slider_->setValue(position);
}

double SliderControl::Value() const
{
    // Read from the slider, not the field, so the result is only as fine as one position: a real
    // range of 0 to 10 over 1000 positions comes in steps of 0.01.
    return PositionToValue(slider_->value());
}

int SliderControl::ValueToPosition(double x) const
{
    // NaN must go before the clamp, since Limit lets it through and the final cast to int needs a
    // real number.
    if (std::isnan(x))
        x = 0;
    x = Limit(x, valueMin_, valueMax_);
    double const p = std::isnan(midPosition_) ? 0.0 : midPosition_;
    double position;
    if (p > 0)
    {
        // The position of the mid value. With positions 0 to 100, values 0 to 1000, a mid position
        // of 0.25 and a mid value of 100, m is 25: the values up to 100 share the first quarter of
        // the travel. A value of 550 is halfway from 100 to 1000 and lands at 25 + 75 * 0.5 =
        // 62.5, cut to 62.
        double const m = p * (sliderMax_ - sliderMin_) + sliderMin_;
        if (x <= midValue_)
        {
            double t = (x - valueMin_) / (midValue_ - valueMin_);
            // A mid value equal to the minimum makes this zero divided by zero; the handle then
            // rests at its first position.
            if (std::isnan(t))
                t = 0;
            position = sliderMin_ + (m - sliderMin_) * t;
        }
        else
        {
            double t = (x - midValue_) / (valueMax_ - midValue_);
            if (std::isnan(t))
                t = 0;
            position = m + (sliderMax_ - m) * t;
        }
    }
    else
    {
        double t = (x - valueMin_) / (valueMax_ - valueMin_);
        // An empty value range divides zero by zero here and also puts the handle at the start.
        if (std::isnan(t))
            t = 0;
        position = sliderMin_ + (sliderMax_ - sliderMin_) * Limit(t, 0.0, 1.0);
    }
    return static_cast<int>(position);
}

double SliderControl::PositionToValue(int position) const
{
    double const p = std::isnan(midPosition_) ? 0.0 : midPosition_;
    double v;
    if (p > 0)
    {
        // Truncated here, unlike the other direction: positions are whole, the mid point may not be.
        int const m = static_cast<int>(p * (sliderMax_ - sliderMin_) + sliderMin_);
        // Each side of the mid point has its own slope. In the example of ValueToPosition,
        // position 62 gives 100 + 900 * 37 / 75 = 544, not the 550 it came from, so a value taken
        // through the slider and back may shift.
        if (position > m)
            v = midValue_ + (valueMax_ - midValue_) * (position - m) / (sliderMax_ - m);
        else
            v = valueMin_ + (midValue_ - valueMin_) * (position - sliderMin_) / (m - sliderMin_);
    }
    else
    {
        v = valueMin_ + (valueMax_ - valueMin_) * (position - sliderMin_) / (sliderMax_ - sliderMin_);
    }
    // A mid point that falls on the slider's first position (or an empty slider range) divides
    // zero by zero; that must not reach the window as a value.
    if (std::isnan(v))
        return valueMin_;
    return v < valueMin_ ? valueMin_ : std::min(v, valueMax_);
}

void SliderControl::SetIntValueRange(int min, int max)
{
    // The same limits are kept twice: here to map positions, and in the field's validator to limit
    // typed numbers. Both must change together.
    valueMin_ = min;
    valueMax_ = max;
    QSignalBlocker const blocker(field_);
    field_->SetIntRange(min, max);
}

void SliderControl::SetRealValueRange(double min, double max)
{
    valueMin_ = min;
    valueMax_ = max;
    QSignalBlocker const blocker(field_);
    field_->SetDoubleRange(min, max);
}

void SliderControl::SetSliderRange(double min, double max)
{
    sliderMin_ = min;
    sliderMax_ = max;
    // A narrower range can push the slider's value along, and Qt reports that through
    // valueChanged. Unblocked, it would be taken for a drag and reported as a new value.
    QSignalBlocker const blocker(slider_);
    slider_->setRange(RoundHalfUp(min), RoundHalfUp(max));
}

void SliderControl::SetMidPoint(double position, double value)
{
    // Out-of-range input falls back quietly, NaN included, because it fails both comparisons. With
    // values 10 to 50, a mid position and mid value of 0 become 0 and 10, which is a linear
    // slider.
    midPosition_ = (position >= 0 && position <= 1) ? position : 0;
    midValue_ = (value >= valueMin_ && value <= valueMax_) ? value : valueMin_;
}

void SliderControl::SetLabel(QString const& text)
{
    label_->setText(text);
}

void SliderControl::SetToolTips(QString const& tooltip)
{
    setToolTip(tooltip);
    field_->setToolTip(tooltip);
}

int SliderControl::MinimumIntValue() const
{
    return RoundHalfUp(valueMin_);
}

int SliderControl::MaximumIntValue() const
{
    return RoundHalfUp(valueMax_);
}

QPair<double, double> SliderControl::EditRange() const
{
    return field_->EditRange();
}

void SliderControl::partialChange(QString const& text)
{
    // An unfinished number ("", "-") reads as 0, like any other text that is no number.
    double const typed = QLocale::c().toDouble(text.trimmed());
    // ValueToPosition limits the number, so the handle stops at an end while the text is still out
    // of range. If the text is refused later, CommitEdit announces the stored value and
    // onSpinBoxChanged brings the handle back.
    SetSliderPosition(ValueToPosition(typed));
}

void SliderControl::OnSliderValueChanged(int position)
{
    // Listeners run inside EmitValue; with both widgets blocked, whatever they set on them cannot
    // re-enter this slot.
    QSignalBlocker const fieldBlocker(field_);
    QSignalBlocker const sliderBlocker(slider_);
    field_->setFocus(Qt::TabFocusReason);
    double const v = PositionToValue(position);
    EmitValue(v);
    // Through the field's stored value, so that leaving the field later does not report the
    // dragged value a second time.
    SetEditValue(v);
    // Replacing the text drops the selection made when the field got the focus, so it is renewed
    // for typing over the number.
    field_->selectAll();
}

void SliderControl::EmitUndoStep()
{
    emit AddUndoStep();
}

void SliderControl::setToDefault()
{
    QVariant const registered = ParameterRegistry::Instance().GetDefault(key_);
    if (registered.isValid())
    {
        double const v = integer_ ? double(registered.toInt()) : registered.toDouble();
        SetEditValue(v);
        EmitValue(v);
        EmitUndoStep();
        // Set silently, because the value has already been reported above and a slider signal
        // would report it again.
        SetSliderPosition(ValueToPosition(v));
    }
    else
    {
        // Through the ordinary drag path: the value is reported, without an undo step.
        slider_->setValue(ValueToPosition(defaultValue_));
    }
}

void SliderControl::SliderMouseDown()
{
    // Kept for SliderMouseUp, which measures the whole gesture from here.
    pressPosition_ = slider_->value();
}

void SliderControl::SliderMouseUp()
{
    // A click that barely moved the handle is no gesture worth undoing.
    int const threshold = (slider_->maximum() - slider_->minimum()) / 50;
    // The threshold is a whole-number fiftieth of the travel: 1000 positions need a move of at
    // least 21, and fewer than 50 positions make it 0, so one position is enough.
    if (std::abs(slider_->value() - pressPosition_) > threshold)
        EmitUndoStep();
}

void SliderControl::onSpinBoxChanged(int value)
{
    // The cast selects the double overload; without it this method would call itself forever.
    onSpinBoxChanged(double(value));
}

void SliderControl::onSpinBoxChanged(double value)
{
    // The typed value itself is reported, not the one its position would map back to, so the
    // slider's coarser steps do not alter it.
    int const position = ValueToPosition(value);
    EmitValue(value);
    EmitUndoStep();
    SetSliderPosition(position);
}

void SliderControl::EmitValue(double v)
{
    if (integer_)
        emit ValueChanged(key_, QVariant(RoundHalfUp(v)));
    else
        emit ValueChanged(key_, QVariant(v));
}

void SliderControl::wheelEvent(QWheelEvent* event)
{
    // Left unaccepted, the event travels on to the parent, so turning the wheel over the control
    // does not change the parameter here.
    event->ignore();
}

void SliderControl::mouseDoubleClickEvent(QMouseEvent*)
{
    // Covers the control outside the slider, such as its label; the slider's own double click
    // comes through the connection made in BuildWidgets.
    setToDefault();
}

void SliderControl::enterEvent(QEvent* event)
{
    ParameterControl::enterEvent(event);
}

void SliderControl::leaveEvent(QEvent* event)
{
    ParameterControl::leaveEvent(event);
}

// The two zeros stand for no mid point, which makes the slider linear.
IntSliderControl::IntSliderControl(int key, QString const& label, QString const& tooltip, int min, int max,
                                   int labelWidth, QWidget* parent)
    : IntSliderControl(key, label, tooltip, min, max, 0.0, 0.0, labelWidth, parent)
{
}

IntSliderControl::IntSliderControl(int key, QString const& label, QString const& tooltip, int min, int max,
                                   double midPosition, double midValue, int labelWidth, QWidget* parent)
    : SliderControl(
          key,
          SliderSpec{label, tooltip, double(min), double(max), midPosition, midValue, 1.0, true, labelWidth},
          parent)
{
}
