#pragma once

#include <QPoint>
#include <QRgb>

/// Answers the colour of one screen pixel for the eyedropper. Only one pixel is read per call:
/// the eyedropper asks on every mouse move, and grabbing the whole desktop each time would be
/// slow on a large desktop.
class EyedropperScreenReader
{
public:
    virtual ~EyedropperScreenReader() = default;
    /// The opaque colour at a global position in device-independent pixels; black where
    /// nothing can be read.
    virtual QRgb PixelAt(QPoint globalPosition) = 0;

    /// The reader the eyedropper uses: the screen grabber unless a test installed another.
    static EyedropperScreenReader& Current();
    /// Installs a reader (not owned; null restores the screen grabber) and returns the previous
    /// one (null for the screen grabber).
    static EyedropperScreenReader* Install(EyedropperScreenReader* reader);
};

/// Grabs 1 x 1 pixels of the screen that holds the point, where the window system lets a
/// program read the screen. The offscreen and minimal platforms have no real screen to read (the
/// offscreen one would answer with our own windows' pixels), so they answer black, as does a
/// point on no screen or a failed grab. It lives with the widgets because QScreen needs Qt Gui,
/// which the platform layer does not link.
class ScreenGrabReader : public EyedropperScreenReader
{
public:
    QRgb PixelAt(QPoint globalPosition) override;
};
