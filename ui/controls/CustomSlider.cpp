#include "ui/controls/CustomSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStylePainter>
#include <QWheelEvent>

CustomSlider::CustomSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void CustomSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
    {
        QSlider::mousePressEvent(event);
        return;
    }
    // Announced before the handle moves, so that the control keeps the position the gesture
    // started from.
    emit mouseWentDown();

    QStyleOptionSlider option;
    initStyleOption(&option);
    QRect const groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    QRect const handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    bool const horizontal = orientation() == Qt::Horizontal;
    int const half = (horizontal ? handle.width() : handle.height()) / 2;
    int const g0 = horizontal ? groove.left() : groove.top();
    int const g1 = horizontal ? groove.right() : groove.bottom();
    int const click = horizontal ? event->pos().x() : event->pos().y();
    setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), click - g0 - half, g1 - g0 - 2 * half,
                                             option.upsideDown));
    event->accept();
    // The handle now lies under the cursor, so the ordinary handling starts a drag from here.
    QSlider::mousePressEvent(event);
}

void CustomSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
    {
        emit mouseWasReleased();
        emit AddUndoStep();
    }
    QSlider::mouseReleaseEvent(event);
}

void CustomSlider::mouseDoubleClickEvent(QMouseEvent*)
{
    emit doubleClicked();
}

void CustomSlider::wheelEvent(QWheelEvent* event)
{
    // The panel scrolls; a slider that turned with the wheel would change values by accident.
    event->ignore();
}

void CustomSlider::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);

    option.subControls = QStyle::SC_SliderGroove;
    if (tickPosition() != NoTicks)
        option.subControls |= QStyle::SC_SliderTickmarks;
    painter.drawComplexControl(QStyle::CC_Slider, option);

    // A range around zero (-100 to 100) marks its neutral middle.
    if (maximum() == -minimum())
    {
        painter.setPen(QPen(Qt::black));
        int const x = width() / 2;
        painter.drawLine(x, 3, x, height() / 2 - 5);
    }

    option.subControls = QStyle::SC_SliderHandle;
    painter.drawComplexControl(QStyle::CC_Slider, option);
}
