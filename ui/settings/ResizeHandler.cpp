/*
 * Paints the strip with grey bars two pixels high, four apart, around the middle; a height of 100
 * gives six, at 40 to 60.
 */
#include "ui/settings/ResizeHandler.h"

#include <QPainter>

void ResizeHandler::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), Qt::black);
    double const c = height() / 2.0;
    for (int y = static_cast<int>(c - 10); y <= c + 10; y += 4)
        painter.fillRect(QRect(QPoint(2, y), QPoint(width() - 3, y + 1)), Qt::darkGray);
}
