/*
 * Derives the greys from one base colour and builds ten pens and two gradient brushes from them.
 * The place in the list fixes a pen's number, so moving or inserting an entry renumbers those
 * after it.
 */
#include "ui/mask/MaskToolPens.h"

#include <QColor>
#include <QLinearGradient>
#include <QVector>

MaskToolPens MaskToolPens::Build()
{
    QColor const base(Qt::gray);
    auto scaled = [](QColor const& c, double f)
    {
        // The casts cut off the fraction: the base grey's blue of 164 gives 114 at 0.7, not 115.
        return QColor(static_cast<int>(c.red() * f), static_cast<int>(c.green() * f),
                      static_cast<int>(c.blue() * f));
    };
    QColor const dim = scaled(base, 0.7);
    QColor const dark(dim.red() / 2, dim.green() / 2, dim.blue() / 2);
    QColor const deep(base.red() / 2, base.green() / 2, base.blue() / 2);
    auto pen = [](QColor const& colour, int width, QVector<qreal> const& dashes = {},
                  Qt::PenCapStyle cap = Qt::SquareCap)
    {
        QPen p(colour, width);
        // Keeps the line width the same at any zoom of the view.
        p.setCosmetic(true);
        p.setCapStyle(cap);
        // Dash lengths count in pen widths, so {10, 10} at width 1 and {5, 5} at width 2 both mean
        // 10 pixels.
        if (!dashes.isEmpty())
            p.setDashPattern(dashes);
        return p;
    };
    MaskToolPens set;
    set.pens = {pen(dim, 1),
                pen(base, 1),
                pen(dark, 2),
                pen(deep, 2),
                pen(dim, 1, {10, 10}),
                pen(base, 1, {10, 10}),
                pen(dark, 2, {5, 5}),
                pen(deep, 2, {5, 5}),
                pen(Qt::black, 1, {}, Qt::RoundCap),
                pen(base, 1, {}, Qt::RoundCap)};
    auto gradient = [](QColor const& top, QColor const& bottom)
    {
        QLinearGradient g(0, 0, 0, 1);
        // The coordinates 0 to 1 span the bounding box of the painted shape, whatever its size.
        g.setCoordinateMode(QGradient::ObjectBoundingMode);
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        return QBrush(g);
    };
    set.dimBrush = gradient(dim, dark);
    set.markerBrush = gradient(base, deep);
    return set;
}
