/*
 * A line edit that keeps a number apart from the text it shows. Typing changes only the text;
 * CommitEdit, run when the focus leaves, and Step, run by the arrow and page keys, turn the text
 * into the stored number and emit valueChanged. The setters store a number without that signal.
 * Integer and real mode each have their own value, step and validator, and setting a range or a
 * step also selects the mode, so both must be of the same kind.
 */
#include "ui/controls/SliderEditBox.h"

#include "render/application/ApplicationServices.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLocale>
#include <algorithm>
#include <climits>
#include <cmath>

int RoundHalfUp(double v)
{
    // Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
    double const r = std::floor(v + 0.5);
    if (!(r >= INT_MIN)) // NaN too
        return r > 0 ? INT_MAX : INT_MIN;
    if (r > INT_MAX)
        return INT_MAX;
    // Casting a double outside the int range is undefined, so the cast comes after both limits
    // have been dealt with.
    return static_cast<int>(r);
}

namespace
{

// Numbers in the field are written and read with a point, whatever the user's locale, because
// the slider reads the same text back into its own position while the user types.
QLocale const& NumberLocale()
{
    static QLocale const c = QLocale::c();
    return c;
}

// Widths are measured in the interface font at 12 points, the size the panels use.
int TextWidthInUIFont(QString const& text)
{
    return QFontMetrics(MakeUIFont(12)).horizontalAdvance(text);
}

// The keys the window uses as tools and undo while a field may hold the focus.
bool IsPanelKey(QKeyEvent const* event)
{
    switch (event->key())
    {
    case Qt::Key_Space:
    case Qt::Key_Z:
    case Qt::Key_BracketLeft:
    case Qt::Key_Backslash:
    case Qt::Key_BracketRight:
        return true;
    case Qt::Key_Y:
        // Y goes to the panel only together with Control, while Z goes there with or without
        // modifiers.
        return event->modifiers() & Qt::ControlModifier;
    default:
        return false;
    }
}

} // namespace

DoubleMaxValidator::DoubleMaxValidator(double bottom, double top, int decimals, QObject* parent)
    : QDoubleValidator(bottom, top, decimals, parent)
{
}

QValidator::State DoubleMaxValidator::validate(QString& input, int& pos) const
{
    bool ok = false;
    double const value = locale().toDouble(input, &ok);
    if (ok && value > top())
        return Invalid;
    return QDoubleValidator::validate(input, pos);
}

SliderEditBox::SliderEditBox(QWidget* parent) : QLineEdit(parent)
{
    setStyleSheet("QLineEdit:!focus:!hover { border: none ; background-color: transparent; }");
    setAlignment(Qt::AlignRight);
    setMaximumWidth(TextWidthInUIFont(" 999.99"));
    setFocusPolicy(Qt::StrongFocus);
}

void SliderEditBox::SetIntRange(int min, int max)
{
    integerMode_ = true;
    // Measured from ten times the maximum with three decimals, which leaves spare room: a maximum
    // of 100 is given the width of "1000.000".
    setMinimumWidth(TextWidthInUIFont(QString::number(max * 10.0, 'f', 3)));
    // Made once, owned by the field and reused. After a change of mode both validators may exist,
    // and integerMode_ tells which one counts.
    if (!intValidator_)
    {
        intValidator_ = new QIntValidator(this);
        intValidator_->setLocale(NumberLocale());
    }
    intValidator_->setRange(min, max);
    setValidator(intValidator_);
}

void SliderEditBox::SetDoubleRange(double min, double max)
{
    integerMode_ = false;
    setMinimumWidth(TextWidthInUIFont(QString::number(max * 10.0, 'f', 3)));
    if (!doubleValidator_)
    {
        doubleValidator_ = new DoubleMaxValidator(min, max, 2, this);
        doubleValidator_->setLocale(NumberLocale());
        doubleValidator_->setNotation(QDoubleValidator::StandardNotation);
    }
    doubleValidator_->setRange(min, max, 2);
    setValidator(doubleValidator_);
}

QPair<double, double> SliderEditBox::EditRange() const
{
    if (integerMode_ && intValidator_)
        return {double(intValidator_->bottom()), double(intValidator_->top())};
    if (!integerMode_ && doubleValidator_)
        return {doubleValidator_->bottom(), doubleValidator_->top()};
    return {double(INT_MIN), double(INT_MAX)};
}

QString SliderEditBox::Format(double v) const
{
    return integerMode_ ? QString::number(RoundHalfUp(v)) : QString::number(v, 'f', 2);
}

bool SliderEditBox::Accepts(QString text) const
{
    // The validator may rewrite the text it is given, so this works on a copy. Intermediate is not
    // enough here: only a finished, in-range number is accepted.
    int pos = 0;
    return !validator() || validator()->validate(text, pos) == QValidator::Acceptable;
}

bool SliderEditBox::ShowIfAcceptable(double v)
{
    QString const text = Format(v);
    if (!Accepts(text))
        return false;
    setText(text);
    // The stored value keeps its full precision while the text is rounded: 0.126 shows as 0.13.
    if (integerMode_)
        intValue_ = RoundHalfUp(v);
    else
        realValue_ = v;
    return true;
}

void SliderEditBox::SetIntValue(int v)
{
    QPair<double, double> const range = EditRange();
    v = std::clamp(v, RoundHalfUp(range.first), RoundHalfUp(range.second));
    QString const text = QString::number(v);
    // A refused text leaves the shown text and the stored value as they were, so the two stay
    // together.
    if (!Accepts(text))
        return;
    setText(text);
    intValue_ = v;
}

void SliderEditBox::SetDoubleValue(double v)
{
    QPair<double, double> const range = EditRange();
    // std::clamp hands NaN back unchanged, as its comparisons all fail, so NaN is turned into the
    // lower end first.
    if (std::isnan(v))
        v = range.first;
    v = std::clamp(v, range.first, range.second);
    QString const text = QString::number(v, 'f', 2);
    if (!Accepts(text))
        return;
    setText(text);
    realValue_ = v;
}

int SliderEditBox::IntValue() const
{
    return integerMode_ ? intValue_ : static_cast<int>(realValue_);
}

double SliderEditBox::Value() const
{
    return integerMode_ ? double(intValue_) : realValue_;
}

void SliderEditBox::SetIntStep(int step)
{
    // This switches the mode as well. With only a real range set, EditRange would then find no
    // integer validator and answer with the whole int range.
    integerMode_ = true;
    intStep_ = step;
}

void SliderEditBox::SetDoubleStep(double step)
{
    integerMode_ = false;
    realStep_ = step;
}

void SliderEditBox::CommitEdit()
{
    QString input = text();
    int pos = 0;
    bool ok = false;
    double number = NumberLocale().toDouble(input.trimmed(), &ok);
    // Only Invalid is refused. Intermediate text that is a number goes on to be clamped: in a
    // range of 10 to 100 a typed 5 is committed as 10. Empty text or a lone minus sign is no
    // number and restores the old value.
    bool const invalid =
        input.isEmpty() || !ok || (validator() && validator()->validate(input, pos) == QValidator::Invalid);
    if (invalid)
    {
        // Never applied: the field falls back to what it last held, and says so, so that a
        // slider moved along while typing goes back too.
        if (integerMode_)
        {
            setText(QString::number(intValue_));
            emit valueChanged(intValue_);
        }
        else
        {
            setText(QString::number(realValue_, 'f', 2));
            emit valueChanged(realValue_);
        }
    }
    else
    {
        QPair<double, double> const range = EditRange();
        if (integerMode_)
        {
            int const value =
                std::clamp(RoundHalfUp(number), RoundHalfUp(range.first), RoundHalfUp(range.second));
            // Leaving the field without an edit finds the same number and emits nothing, so merely
            // passing through adds no undo step.
            bool const changed = value != intValue_;
            intValue_ = value;
            setText(QString::number(value));
            if (changed)
                emit valueChanged(value);
        }
        else
        {
            number = std::clamp(number, range.first, range.second);
            // The text has two decimals, so a stored 0.126 reads back as 0.13. That difference of
            // 0.004 comes from the display and must not count as an edit.
            bool const changed = std::fabs(number - realValue_) >= 0.01;
            realValue_ = number;
            setText(QString::number(number, 'f', 2));
            if (changed)
                emit valueChanged(number);
        }
    }
    deselect();
}

void SliderEditBox::Step(double steps)
{
    bool ok = false;
    // Steps start from the text as it stands: after typing 40 without committing, Up gives 41 with
    // a step of 1. Text that is no number falls back to the stored value.
    double current = NumberLocale().toDouble(text().trimmed(), &ok);
    if (!ok)
        current = Value();
    QPair<double, double> const range = EditRange();
    if (integerMode_)
    {
        int const value = std::clamp(RoundHalfUp(current + steps * intStep_), RoundHalfUp(range.first),
                                     RoundHalfUp(range.second));
        // The stepped value becomes the current one: otherwise leaving the field would report
        // it a second time, with an undo step that undoes nothing.
        if (ShowIfAcceptable(value))
            emit valueChanged(value);
    }
    else
    {
        double const value = std::clamp(current + steps * realStep_, range.first, range.second);
        if (ShowIfAcceptable(value))
            emit valueChanged(value);
    }
}

void SliderEditBox::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    selectAll();
}

void SliderEditBox::focusOutEvent(QFocusEvent* event)
{
    // Committed before the base handler, which can emit editingFinished; its listeners then find
    // the new value already stored.
    CommitEdit();
    QLineEdit::focusOutEvent(event);
}

void SliderEditBox::keyPressEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat() && IsPanelKey(event))
    {
        // Inside a slider control the parent is that control, so the parent's parent is the widget
        // that holds it. Without one the key is handled like any other.
        QWidget* panel = parentWidget() ? parentWidget()->parentWidget() : nullptr;
        if (panel)
        {
            // The panel gets its own copy, and the original is accepted whatever the panel does
            // with it, so the key is not typed into the field as well.
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), false,
                           event->count());
            QCoreApplication::sendEvent(panel, &copy);
            event->accept();
            return;
        }
    }
    bool const shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key())
    {
    case Qt::Key_Up:
        // Shift makes an arrow key count as ten steps, the same as a page key: with a real step of
        // 0.1 the value moves by 1.
        Step(shift ? 10 : 1);
        break;
    case Qt::Key_Down:
        Step(shift ? -10 : -1);
        break;
    case Qt::Key_PageUp:
        Step(10);
        break;
    case Qt::Key_PageDown:
        Step(-10);
        break;
    default:
        QLineEdit::keyPressEvent(event);
        // Returns before the accept below, so that the line edit's own decision about the event
        // stands.
        return;
    }
    event->accept();
}

void SliderEditBox::keyReleaseEvent(QKeyEvent* event)
{
    switch (event->key())
    {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Holding a key down produces automatic releases between the repeats. Skipping them gives
        // one editingFinished per key press, however many steps it made.
        if (!event->isAutoRepeat())
            emit editingFinished();
        break;
    default:
        break;
    }
    QLineEdit::keyReleaseEvent(event);
}
