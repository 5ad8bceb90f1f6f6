// Draws the notification strip's kind icons and the maker's logo of the about box into the folder
// given as the only argument. Run by hand when a picture changes; the PNGs are kept beside this
// file. Build: g++ -std=c++17 -fPIC draw_pictures.cpp $(pkg-config --cflags --libs Qt5Gui)
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <functional>

namespace
{

QString outDir;

void Save(QString const& name, QSize size, int scale, std::function<void(QPainter&, QSizeF)> const& draw)
{
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    draw(painter, QSizeF(size));
    painter.end();
    image.save(outDir + "/" + name, "PNG");
}

// A white mark in the middle of a shape: "!" as a bar and a dot, "i" as a dot and a bar.
void Mark(QPainter& p, double s, bool exclamation, double top, double bottom)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    double const w = s * 0.12;
    double const dot = s * 0.13;
    if (exclamation)
    {
        p.drawRoundedRect(QRectF(s / 2 - w / 2, top, w, bottom - top - dot * 1.6), w / 2, w / 2);
        p.drawEllipse(QRectF(s / 2 - dot / 2, bottom - dot, dot, dot));
    }
    else
    {
        p.drawEllipse(QRectF(s / 2 - dot / 2, top, dot, dot));
        p.drawRoundedRect(QRectF(s / 2 - w / 2, top + dot * 1.6, w, bottom - top - dot * 1.6), w / 2, w / 2);
    }
}

// The round badges: white "!" on red for errors, white "i" on blue for tips.
void Badge(QPainter& p, QSizeF size, QColor const& colour, bool exclamation)
{
    double const s = size.width();
    p.setPen(QPen(colour.darker(130), s * 0.04));
    p.setBrush(colour);
    p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
    Mark(p, s, exclamation, s * 0.22, s * 0.78);
}

void Warning(QPainter& p, QSizeF size)
{
    double const s = size.width();
    QPolygonF triangle;
    triangle << QPointF(s / 2, s * 0.08) << QPointF(s * 0.95, s * 0.9) << QPointF(s * 0.05, s * 0.9);
    p.setPen(QPen(QColor(190, 130, 0), s * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(245, 180, 20));
    p.drawPolygon(triangle);
    Mark(p, s, true, s * 0.34, s * 0.82);
}

// The maker's sign: a quill over a moor's line of hills, in a rounded square.
void CompanyLogo(QPainter& p, QSizeF size)
{
    double const s = size.height();
    QRectF const tile(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(46, 64, 58));
    p.drawRoundedRect(tile, s * 0.16, s * 0.16);

    QPainterPath hills;
    hills.moveTo(tile.left(), s * 0.74);
    hills.cubicTo(s * 0.3, s * 0.6, s * 0.45, s * 0.62, s * 0.6, s * 0.72);
    hills.cubicTo(s * 0.72, s * 0.8, s * 0.85, s * 0.66, tile.right(), s * 0.68);
    hills.lineTo(tile.right(), tile.bottom() - s * 0.16);
    hills.quadTo(tile.right(), tile.bottom(), tile.right() - s * 0.16, tile.bottom());
    hills.lineTo(tile.left() + s * 0.16, tile.bottom());
    hills.quadTo(tile.left(), tile.bottom(), tile.left(), tile.bottom() - s * 0.16);
    hills.closeSubpath();
    p.setBrush(QColor(120, 150, 90));
    p.drawPath(hills);

    // The feather: two curved edges meeting at the nib, and its shaft.
    QPainterPath feather;
    feather.moveTo(s * 0.3, s * 0.78);
    feather.cubicTo(s * 0.36, s * 0.46, s * 0.56, s * 0.2, s * 0.8, s * 0.14);
    feather.cubicTo(s * 0.74, s * 0.36, s * 0.56, s * 0.6, s * 0.3, s * 0.78);
    p.setBrush(QColor(240, 236, 222));
    p.drawPath(feather);
    p.setPen(QPen(QColor(46, 64, 58), s * 0.025, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.3, s * 0.78), QPointF(s * 0.72, s * 0.22));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(outDir);

    // The strip loads its icons at one size, whatever the screen.
    Save("errorIcon.png", QSize(32, 32), 1,
         [](QPainter& p, QSizeF size) { Badge(p, size, QColor(214, 58, 48), true); });
    Save("warningIcon.png", QSize(32, 32), 1, Warning);
    Save("tipIcon.png", QSize(32, 32), 1,
         [](QPainter& p, QSizeF size) { Badge(p, size, QColor(52, 120, 200), false); });
    Save("company_logo.png", QSize(56, 56), 1, CompanyLogo);
    Save("company_logo@2x.png", QSize(56, 56), 2, CompanyLogo);
    return 0;
}
