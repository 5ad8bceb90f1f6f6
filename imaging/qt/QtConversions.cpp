#include "imaging/qt/QtConversions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPixmap>
#include <QString>

IntRect QRectToIntRect(const QRect& r)
{
    IntRect result;
    result.Set(r.left(), r.top(), r.right(), r.bottom());
    return result;
}

QRect IntRectToQRect(const IntRect& r)
{
    return QRect(QPoint(r.x0, r.y0), QPoint(r.x1, r.y1));
}

QPoint Vector2ToQPoint(const Vector2<int>& v)
{
    return QPoint(v.x, v.y);
}

Vector2<int> QPointToVector2(const QPoint& p)
{
    Vector2<int> v;
    v.x = p.x();
    v.y = p.y();
    return v;
}

QPointF Vector2ToQPointF(const Vector2<double>& v)
{
    return QPointF(v.x, v.y);
}

QPointF Vector2ToQPointF(const Vector2<float>& v)
{
    return QPointF(static_cast<double>(v.x), static_cast<double>(v.y));
}

Vector2<double> QPointFToVector2(const QPointF& p)
{
    Vector2<double> v;
    v.x = p.x();
    v.y = p.y();
    return v;
}

bool StoredApplicationDevicePixelRatio(float& ratio)
{
    QCoreApplication* app = QCoreApplication::instance();
    // The application object lives in a higher layer; it is reached by name, as the assertion
    // handler reaches it. A plain application (a test's, a benchmark's) has no such method: asked
    // anyway, Qt would print a warning on every call.
    if (!app || app->metaObject()->indexOfMethod("GetDevicePixelRatio()") < 0)
        return false;
    return QMetaObject::invokeMethod(app, "GetDevicePixelRatio", Qt::DirectConnection,
                                     Q_RETURN_ARG(float, ratio));
}

float ApplicationDevicePixelRatio()
{
    float ratio = 1.0f;
    return StoredApplicationDevicePixelRatio(ratio) ? ratio : 1.0f;
}

QPixmap LoadHiDpiPixmap(const QString& path)
{
    const float ratio = ApplicationDevicePixelRatio();
    if (ratio > 1.0f)
    {
        const QFileInfo info(path);
        QString ext = info.suffix();
        if (!ext.isEmpty())
            ext.prepend('.');
        const QString base = info.absolutePath() + '/' + info.baseName();
        if (!base.endsWith(QStringLiteral("@2x")))
        {
            const QString candidate = base + QStringLiteral("@2x") + ext;
            if (QFileInfo::exists(candidate))
            {
                QPixmap pixmap(candidate);
                pixmap.setDevicePixelRatio(ratio);
                return pixmap;
            }
        }
    }
    // Qt's reader would itself read a ratio out of an "@2x" name; the named file is shown at 1.
    QPixmap pixmap(path);
    pixmap.setDevicePixelRatio(1.0);
    return pixmap;
}
