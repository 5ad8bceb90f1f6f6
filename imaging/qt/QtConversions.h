#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/Vector2.h"

#include <QPoint>
#include <QPointF>
#include <QRect>

class QPixmap;
class QString;

/// Copies QRect's stored corners (x1, y1, x2, y2) unchanged into left, top, right, bottom. QRect's
/// corners are inclusive and IntRect's right and bottom exclusive, so the result is one pixel
/// narrower and lower than the QRect; IntRectToQRect reverses it exactly.
IntRect QRectToIntRect(const QRect& r);
QRect IntRectToQRect(const IntRect& r);

QPoint Vector2ToQPoint(const Vector2<int>& v);
Vector2<int> QPointToVector2(const QPoint& p);
QPointF Vector2ToQPointF(const Vector2<double>& v);
QPointF Vector2ToQPointF(const Vector2<float>& v);
Vector2<double> QPointFToVector2(const QPointF& p);

/// Loads the "@2x" variant of an interface image on a high-density screen (the application's
/// device pixel ratio above 1) when the file exists, with that ratio; otherwise the file itself.
QPixmap LoadHiDpiPixmap(const QString& path);

/// The application object's device pixel ratio, 1.0 without an application object or when it
/// does not offer one.
float ApplicationDevicePixelRatio();

/// The ratio the application object stored at start-up, in `ratio`; false (and `ratio` untouched)
/// without an application object that offers one.
bool StoredApplicationDevicePixelRatio(float& ratio);
