/*
 * Turns the stored matte preferences into the brush painted under transparent image areas. The
 * style number picks a repeating checkerboard tile, a fixed colour or a custom colour, and both
 * the checkerboard and the custom colours pass through one helper that makes them opaque.
 */
#include "ui/scene/PreviewMatteBrush.h"

#include "render/application/Preferences.h"
#include "render/color/JzColor.h"

#include <QBrush>
#include <QImage>
#include <QPainter>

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
    Preferences const settings;
    int const style = settings.Read(preferences::previewMatte);
    switch (style)
    {
    case 0:
    {
        int const size = settings.Read(preferences::previewCheckerboardSize);
        // One colour object serves both colours, so text of colour 2 that does not parse leaves
        // colour 1.
        JzColor colour;
        colour.FromString(settings.Read(preferences::previewCheckerboardColor1));
        QColor const first = ToQColor(colour);
        colour.FromString(settings.Read(preferences::previewCheckerboardColor2));
        QColor const second = ToQColor(colour);
        // A stored size outside the dialog's range must not make an empty or huge texture.
        int const square = qBound(2, size, 30);
        // The tile holds two squares each way, so repeating it continues the pattern without a
        // seam. A stored size of 8 gives a 16 by 16 tile whose upper right and lower left squares
        // take the second colour.
        QImage tile(2 * square, 2 * square, QImage::Format_RGB32);
        tile.fill(first);
        QPainter painter(&tile);
        painter.fillRect(square, 0, square, square, second);
        painter.fillRect(0, square, square, square, second);
        // Painting ends first, so the brush takes a finished image.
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
        colour.FromString(settings.Read(preferences::customMatteColor));
        brush = QBrush(ToQColor(colour));
        break;
    }
    default:
        break;
    }
}
