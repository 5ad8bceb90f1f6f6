#pragma once

#include <QDoubleValidator>
#include <QLineEdit>
#include <QPair>

class QIntValidator;

/// A double validator that refuses numbers above its top outright. The plain one calls them
/// Intermediate, which would let a typed 150 stand in a field that ends at 100.
class DoubleMaxValidator : public QDoubleValidator
{
    Q_OBJECT

public:
    DoubleMaxValidator(double bottom, double top, int decimals, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;
};

/// The value field of a slider: looks like plain text until hovered or focused, commits typed
/// text when it loses focus, steps with the arrow and page keys, and hands the window's tool and
/// undo keys to the panel instead of typing them. Used by the slider control, the rotation
/// control and the preferences dialog.
class SliderEditBox : public QLineEdit
{
    Q_OBJECT

public:
    explicit SliderEditBox(QWidget* parent = nullptr);

    /// Integer mode with a QIntValidator over [min, max].
    void SetIntRange(int min, int max);
    /// Shows v clamped to the range and remembers it as the current value.
    void SetIntValue(int v);
    /// The current value (truncated in real mode).
    int IntValue() const;
    /// Real mode with two decimals over [min, max].
    void SetDoubleRange(double min, double max);
    void SetDoubleValue(double v);
    /// The current value as a double, whichever the mode.
    double Value() const;
    void SetIntStep(int step);
    void SetDoubleStep(double step);
    /// The validator's bottom and top; the whole int range before any range is set.
    QPair<double, double> EditRange() const;
    bool IsIntegerMode() const { return integerMode_; }

    /// Applies the typed text: a number is clamped into the range and becomes the current value
    /// (reported when it differs); anything else shows the current value again.
    void CommitEdit();

signals:
    void valueChanged(int value);
    void valueChanged(double value);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void Step(double steps);
    /// Whether the validator (when there is one) takes the text as it stands.
    bool Accepts(QString text) const;
    /// Shows and stores v when the validator accepts it as written; answers whether it did.
    bool ShowIfAcceptable(double v);
    QString Format(double v) const;

    bool integerMode_ = true;
    // Not -1: no real parameter value is 65535, so the first committed value always differs.
    int intValue_ = 65535;
    double realValue_ = 0.0;
    double realStep_ = 0.1;
    int intStep_ = 1;
    QIntValidator* intValidator_ = nullptr;
    DoubleMaxValidator* doubleValidator_ = nullptr;
};

/// floor(v + 0.5) as an int, saturated at the int range (the rounding of every slider value).
int RoundHalfUp(double v);
