#include "ui/controls/EyedropperScreenReader.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

namespace
{

// GUI thread only, like the eyedropper that reads it.
EyedropperScreenReader* g_installed = nullptr;

} // namespace

EyedropperScreenReader& EyedropperScreenReader::Current()
{
    static ScreenGrabReader grabber;
    return g_installed ? *g_installed : grabber;
}

EyedropperScreenReader* EyedropperScreenReader::Install(EyedropperScreenReader* reader)
{
    EyedropperScreenReader* const previous = g_installed;
    g_installed = reader;
    return previous;
}

QRgb ScreenGrabReader::PixelAt(QPoint globalPosition)
{
    QRgb const black = qRgb(0, 0, 0);
    QString const platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return black;
    QScreen* const screen = QGuiApplication::screenAt(globalPosition);
    if (!screen)
        return black;
    // Window 0 is the whole screen; the position is taken relative to the screen's own corner.
    QPoint const local = globalPosition - screen->geometry().topLeft();
    QImage const image = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return black;
    return image.pixel(0, 0) | 0xff000000u;
}
