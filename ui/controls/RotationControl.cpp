/*
 * Turns mouse drags around a pivot into whole degrees and keeps a dial and a number field in step.
 * The full-circle canvas owns the drag and the angle calculation; the quarter-circle canvas reuses
 * both with its own pivot and drawing. RotationControl sits between dial and field: a change on
 * one side is wrapped, shown on the dial and reported once. Values set from outside take the same
 * wrapping but are not reported.
 */
#include "ui/controls/RotationControl.h"

#include "ui/controls/SliderEditBox.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <cmath>

namespace
{

constexpr double kRadiansPerDegree = 0.017453292;

} // namespace

RotationCanvas::RotationCanvas(QWidget* parent) : QWidget(parent) {}

RotationCanvas::~RotationCanvas()
{
    // A dial destroyed in mid-drag leaves the application's filter list here, without an undo
    // step.
    EndDrag();
}

void RotationCanvas::SetAngle(int angle)
{
    // No signal is sent, so the control can correct the dial from a slot without starting a loop.
    angle_ = angle;
    update();
}

bool RotationCanvas::AngleAround(QPoint const& pivot, QPoint const& globalCursor, int& angle) const
{
    QPoint const globalPivot = mapToGlobal(pivot);
    double const dx = globalCursor.x() - globalPivot.x();
    double const dy = globalCursor.y() - globalPivot.y();
    if (std::fabs(dx) <= 1e-12 && std::fabs(dy) <= 1e-12)
        return false;
    // Screen y grows downwards, so atan2(dy, -dx) + 180 degrees turns counterclockwise from the
    // right. The small lift keeps the four axis directions on their whole degrees (360, 90, 180,
    // 270) where the quotient of pi by pi lands a hair below.
    double const degrees = std::atan2(dy, -dx) * 180.0 / M_PI + 180.0;
    // The cast drops the fraction. A cursor 10 right and 10 above the pivot gives atan2(-10, -10),
    // which is -135 degrees, and so 45; one 10 right and 1 below gives 354.
    angle = static_cast<int>(degrees + 1e-9);
    return true;
}

void RotationCanvas::UpdateAngleFromCursor(QPoint const& globalCursor)
{
    int angle = 0;
    // A dial 55 pixels wide has its pivot at pixel 27. With the cursor exactly there, the old
    // angle stays and nothing is reported.
    if (!AngleAround(QPoint((width() - 1) / 2, (height() - 1) / 2), globalCursor, angle))
        return;
    SetAngle(angle);
    emit newRotation(angle);
}

void RotationCanvas::UpdateAngleFromCursor()
{
    // Goes through the virtual overload, so the quarter-circle dial measures from its own pivot.
    UpdateAngleFromCursor(QCursor::pos());
}

void RotationCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
    {
        QWidget::mousePressEvent(event);
        return;
    }
    if (!dragging_)
    {
        // The whole application: the cursor may leave the small dial at once, and no other
        // widget should react to the moves of this drag.
        qApp->installEventFilter(this);
        dragging_ = true;
    }
    // The press already sets an angle, so a click without any movement turns the needle too; the
    // release then adds the undo step.
    UpdateAngleFromCursor(event->globalPos());
    event->accept();
}

bool RotationCanvas::eventFilter(QObject* watched, QEvent* event)
{
    if (!dragging_)
        return QWidget::eventFilter(watched, event);
    switch (event->type())
    {
    case QEvent::MouseMove:
        UpdateAngleFromCursor(static_cast<QMouseEvent*>(event)->globalPos());
        return true;
    case QEvent::MouseButtonRelease:
        // The drag ends before the last angle is reported, so receivers already see IsDragging()
        // as false. The undo step comes last and thus follows the final angle.
        EndDrag();
        UpdateAngleFromCursor(static_cast<QMouseEvent*>(event)->globalPos());
        emit sendUndoStep();
        return true;
    case QEvent::ApplicationDeactivate:
        // The release may never come (another program took the mouse): the gesture ends here,
        // and the angles it already reported get their undo step.
        EndDrag();
        emit sendUndoStep();
        // Not consumed, because the rest of the application also needs to learn of the
        // deactivation.
        return false;
    default:
        return false;
    }
}

void RotationCanvas::hideEvent(QHideEvent* event)
{
    // A hidden dial must not go on swallowing mouse moves; the angles reported so far get their
    // undo step.
    if (dragging_)
    {
        EndDrag();
        emit sendUndoStep();
    }
    QWidget::hideEvent(event);
}

void RotationCanvas::EndDrag()
{
    if (!dragging_)
        return;
    dragging_ = false;
    // The application object may already be gone when a dial is destroyed late.
    if (qApp)
        qApp->removeEventFilter(this);
}

QPen RotationCanvas::DialPen() const
{
    bool const disabled = parentWidget() && !parentWidget()->isEnabled();
    QPen pen(QColor(disabled ? "#999999" : "#e0e0e0"));
    pen.setWidth(2);
    pen.setStyle(Qt::SolidLine);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
}

void RotationCanvas::PaintKnob(QPainter& painter, QPointF const& end) const
{
    // The black brush stays set on the painter, so outlines have to be drawn before the knob or
    // they would be filled.
    painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
    painter.drawEllipse(end, 4.0, 4.0);
    painter.drawEllipse(end, 3.5, 3.5);
}

void RotationCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(DialPen());
    painter.setBrush(Qt::NoBrush);
    QPointF const centre(width() / 2.0, height() / 2.0);
    // The 10 pixels left around the circle make room for the knob, which reaches 4 pixels beyond
    // it. A width of 55 gives a radius of 17.
    int const radius = width() / 2 - 10;
    painter.drawEllipse(centre, double(radius), double(radius));
    // Negated because screen y grows downwards: at 90 degrees the sine is -1 and the needle points
    // up.
    double const a = -angle_ * kRadiansPerDegree;
    QPointF const end = centre + radius * QPointF(std::cos(a), std::sin(a));
    painter.drawLine(centre, end);
    PaintKnob(painter, end);
}

void InclinationCanvas::UpdateAngleFromCursor(QPoint const& globalCursor)
{
    int angle = 0;
    if (!AngleAround(QPoint(12, height() - 13), globalCursor, angle))
        return;
    // The angle may lie outside the quarter circle here. updateSpinBox snaps it and sets the dial
    // back, for example 200 to 90 and 300 to 0, before the scheduled repaint.
    SetAngle(angle);
    emit newRotation(angle);
}

void InclinationCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(DialPen());
    painter.setBrush(Qt::NoBrush);
    double const radius = width() - 24;
    QPointF const pivot(12, height() - 12);
    // drawPie counts in sixteenths of a degree, counterclockwise from the right, so this is the
    // upper right quarter of a circle around the pivot.
    painter.drawPie(QRectF(pivot.x() - radius, pivot.y() - radius, 2 * radius, 2 * radius), 0, 90 * 16);
    double const a = -Angle() * kRadiansPerDegree;
    QPointF const end = pivot + radius * QPointF(std::cos(a), std::sin(a));
    painter.drawLine(pivot, end);
    PaintKnob(painter, end);
}

RotationControl::RotationControl(int key, QString const& label, QString const& tooltip, bool inclination,
                                 QWidget* parent)
    : ParameterControl(parent), key_(key), maximum_(inclination ? 90 : 360), edit_(new SliderEditBox(this)),
      label_(new QLabel(label)), dial_(inclination ? new InclinationCanvas(this) : new RotationCanvas(this))
{
    setToolTip(tooltip);
    setMinimumSize(100, 60);
    edit_->SetIntRange(0, maximum_);
    edit_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dial_->setFixedSize(55, 55);
    dial_->setContentsMargins(0, 0, 0, 0);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(dial_, 0, 0, 2, 1);
    grid->addWidget(label_, 0, 1, Qt::AlignLeft | Qt::AlignBottom);
    grid->addWidget(edit_, 1, 1, Qt::AlignLeft | Qt::AlignTop);

    connect(edit_, &QLineEdit::editingFinished, this, &RotationControl::EmitUndoStep);
    connect(edit_, qOverload<int>(&SliderEditBox::valueChanged), this, &RotationControl::onSpinBoxChanged);
    connect(dial_, &RotationCanvas::sendUndoStep, this, &RotationControl::EmitUndoStep);
    connect(dial_, &RotationCanvas::newRotation, this, &RotationControl::updateSpinBox);
}

QVector<int> RotationControl::GetKeys() const
{
    return {key_};
}

int RotationControl::Wrap(int v) const
{
    // The dial reports the right-hand direction as 360 or as 0; both become 0 here.
    if (maximum_ == 360)
        return v % 360;
    // Negative values pass through unchanged.
    if (v <= 90)
        return v;
    // Halfway round the rest of the circle: nearer to straight up snaps to 90, nearer to the
    // right to 0.
    return v <= (90 + 360) / 2 ? 90 : 0;
}

void RotationControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key_)
        return;
    int const angle = Wrap(val.toInt());
    dial_->SetAngle(angle);
    // Keeps a value that came from outside from being reported back through onSpinBoxChanged.
    QSignalBlocker const blocker(edit_);
    edit_->SetIntValue(angle);
}

void RotationControl::onSpinBoxChanged(int v)
{
    int const angle = Wrap(v);
    emit ValueChanged(key_, QVariant(angle));
    // Only the dial takes the wrapped angle; the field is left as typed. Entering 360 on the full
    // circle reports 0 and turns the needle to 0.
    dial_->SetAngle(angle);
}

void RotationControl::updateSpinBox(int v)
{
    int const angle = Wrap(v);
    {
        // Without the blocker the field could report the same angle a second time through
        // onSpinBoxChanged.
        QSignalBlocker const blocker(edit_);
        edit_->SetIntValue(angle);
    }
    // The dial already shows v, so it is set again only when wrapping changed the angle, such as
    // 360 to 0.
    if (angle != v)
        dial_->SetAngle(angle);
    emit ValueChanged(key_, QVariant(angle));
}

void RotationControl::EmitUndoStep()
{
    emit AddUndoStep();
}
