#pragma once

#include "ui/controls/ParameterControl.h"

#include <QPair>
#include <QString>

class CustomSlider;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class SliderEditBox;

/// What a slider control is built from.
struct SliderSpec
{
    QString label;
    QString tooltip;
    double min = 0;
    double max = 100;
    /// Fraction of the travel (0 to 1) where midValue sits; 0 makes the slider linear.
    double midPosition = 0;
    double midValue = 0;
    /// What one arrow key adds in the value field.
    double step = 1.0;
    bool integer = true;
    /// 0 puts the label above the slider; otherwise it sits left of it with this minimum width.
    int labelWidth = 0;
};

/// A numeric parameter as a label, a slider and a value field kept in step. Positions map to
/// values linearly or, with a mid point, piecewise linearly so that one part of the range gets
/// more travel. A drag reports every value it passes and one undo step at the release when it
/// moved noticeably; a committed or stepped field value is one undo step each.
class SliderControl : public ParameterControl
{
    Q_OBJECT

public:
    SliderControl(int key, SliderSpec const& spec, QWidget* parent = nullptr);
    /// Integer 0 to 100, linear, default 0; ApplySpec must follow before a value is shown, since
    /// only it gives the field its validator.
    SliderControl(int key, QString const& label, QString const& tooltip, int labelWidth,
                  QWidget* parent = nullptr);

    QVector<int> GetKeys() const override;

    void ApplySpec(SliderSpec const& spec);
    void SetDefaultValue(double value) { defaultValue_ = value; }
    /// Field and slider show v, both silently.
    void SetValue(double v);
    void SetEditValue(double v);
    void SetSliderPosition(int position);
    double Value() const;
    int ValueToPosition(double value) const;
    double PositionToValue(int position) const;
    void SetIntValueRange(int min, int max);
    void SetRealValueRange(double min, double max);
    void SetSliderRange(double min, double max);
    void SetMidPoint(double position, double value);
    void SetLabel(QString const& text);
    void SetToolTips(QString const& tooltip);
    double MinimumValue() const { return valueMin_; }
    double MaximumValue() const { return valueMax_; }
    int MinimumIntValue() const;
    int MaximumIntValue() const;
    QPair<double, double> EditRange() const;

    CustomSlider* Slider() const { return slider_; }
    SliderEditBox* EditBox() const { return field_; }
    QLabel* Label() const { return label_; }

public slots:
    void SetValueWithKey(int key, QVariant value) override;
    /// Text being typed: the slider follows, nothing is reported.
    virtual void partialChange(QString const& text);
    virtual void OnSliderValueChanged(int position);
    virtual void EmitUndoStep();
    /// The registered default of the key, or else the stored default value.
    virtual void setToDefault();
    void SliderMouseDown();
    void SliderMouseUp();
    void onSpinBoxChanged(int value);
    void onSpinBoxChanged(double value);

public:
    /// Reports v: rounded half up for an integer control.
    virtual void EmitValue(double v);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void BuildWidgets(QString const& label, QString const& tooltip, int labelWidth);

    int key_;
    CustomSlider* slider_ = nullptr;
    QLabel* label_ = nullptr;
    SliderEditBox* field_ = nullptr;
    QVBoxLayout* outerLayout_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    double midPosition_ = 0;
    double midValue_ = 0;
    double sliderMin_ = 0;
    double sliderMax_ = 100;
    double valueMin_ = 0;
    double valueMax_ = 100;
    bool integer_ = true;
    double defaultValue_ = 0;
    int pressPosition_ = 0;
};

/// The slider control every panel builds: integer ranges, optionally with a mid point.
class IntSliderControl : public SliderControl
{
    Q_OBJECT

public:
    IntSliderControl(int key, QString const& label, QString const& tooltip, int min, int max, int labelWidth,
                     QWidget* parent = nullptr);
    IntSliderControl(int key, QString const& label, QString const& tooltip, int min, int max,
                     double midPosition, double midValue, int labelWidth, QWidget* parent = nullptr);
};
