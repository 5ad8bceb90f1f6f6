#include "ui/scene/PreviewMatteBrush.h"

#include "render/application/PreferenceKeys.h"
#include "render/color/JzColor.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QSettings>

namespace
{

QColor ToQColor(JzColor const& colour)
{
    unsigned char r = 0, g = 0, b = 0;
    colour.GetRGB(r, g, b);
    return QColor(r, g, b, 255);
}

} // namespace

void PreviewMatteBrush(QBrush& brush)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(preferences::kFilterDialog));
    int const style = settings.value(QLatin1String(preferences::kPreviewMatte), 0).toInt();
    switch (style)
    {
    case 0:
    {
        int const size = settings.value(QLatin1String(preferences::kPreviewCheckerboardSize), 8).toInt();
        // One colour object serves both colours, so text of colour 2 that does not parse leaves
        // colour 1.
        JzColor colour;
        colour.FromString(settings
                              .value(QLatin1String(preferences::kPreviewCheckerboardColor1),
                                     QStringLiteral("RGB: 204 204 204 "))
                              .toString());
        QColor const first = ToQColor(colour);
        colour.FromString(settings
                              .value(QLatin1String(preferences::kPreviewCheckerboardColor2),
                                     QStringLiteral("RGB: 255 255 255 "))
                              .toString());
        QColor const second = ToQColor(colour);
        // A stored size outside the dialog's range must not make an empty or huge texture.
        int const square = qBound(2, size, 30);
        QImage tile(2 * square, 2 * square, QImage::Format_RGB32);
        tile.fill(first);
        QPainter painter(&tile);
        painter.fillRect(square, 0, square, square, second);
        painter.fillRect(0, square, square, square, second);
        painter.end();
        brush = QBrush(tile);
        break;
    }
    case 1:
        brush = QBrush(Qt::black);
        break;
    case 2:
        brush = QBrush(Qt::gray);
        break;
    case 3:
        brush = QBrush(Qt::white);
        break;
    case 4:
    {
        JzColor colour;
        colour.FromString(
            settings.value(QLatin1String(preferences::kCustomMatteColor), QStringLiteral("RGB: 0 255 255 "))
                .toString());
        brush = QBrush(ToQColor(colour));
        break;
    }
    default:
        break;
    }
}
