// Draws the window's small pictures (tool bar, batch buttons, pane strips, search field) into
// the folder given as the only argument. Run by hand when a picture changes; the PNGs are kept
// beside this file. Build: g++ -std=c++17 -fPIC draw_icons.cpp $(pkg-config --cflags --libs Qt5Gui)
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <functional>

namespace
{

// Set once in main before the first Save, which puts it in front of every file name.
QString outDir;

// Runs the same drawing at one and two pixels per unit: size 24 gives a 24 by 24 image and a 48 by
// 48 one marked "@2x", the suffix Qt looks for on high-density screens. The callback is given the
// unscaled size both times, so it need not know which image it draws.
void Save(QString const& name, int size, std::function<void(QPainter&, double)> const& draw,
          bool withRetina = true)
{
    for (int scale : {1, 2})
    {
        if (scale == 2 && !withRetina)
            break;
        QImage image(size * scale, size * scale, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before anything is painted
        // over it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Positions, pen widths and fonts all grow with this, so the large image is drawn sharply
        // and not enlarged from the small one.
        painter.scale(scale, scale);
        draw(painter, size);
        // Painting must be finished before the image is written out.
        painter.end();
        QString file = name;
        if (scale == 2)
        {
            int const dot = file.lastIndexOf('.');
            file = dot < 0 ? file + "@2x" : file.left(dot) + "@2x" + file.mid(dot);
        }
        // The format is named because some of the files have no extension from which Qt could tell
        // it.
        image.save(outDir + "/" + file, "PNG");
    }
}

QColor const kNormal(200, 200, 200);
QColor const kActive(255, 255, 255);
QColor const kDisabled(110, 110, 110);
QColor const kAccent(120, 170, 230);

// All measures are fractions of s, so one routine serves the 24 and the 17 unit pictures. At 24
// the lens is 12 units across.
void Magnifier(QPainter& p, double s, QColor c, bool plus)
{
    QPen pen(c, s * 0.09, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QRectF lens(s * 0.14, s * 0.14, s * 0.5, s * 0.5);
    p.drawEllipse(lens);
    p.setPen(QPen(c, s * 0.13, Qt::SolidLine, Qt::RoundCap));
    // The lens has its centre at 0.39 and a radius of 0.25, so its rim crosses the diagonal at
    // about 0.57. Starting at 0.58 joins the handle to the rim without entering the glass.
    p.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.85, s * 0.85));
    p.setPen(QPen(c, s * 0.07, Qt::SolidLine, Qt::RoundCap));
    QPointF centre = lens.center();
    // The level bar is drawn in both cases and alone reads as a minus; the upright bar turns it
    // into a plus.
    p.drawLine(centre - QPointF(s * 0.12, 0), centre + QPointF(s * 0.12, 0));
    if (plus)
        p.drawLine(centre - QPointF(0, s * 0.12), centre + QPointF(0, s * 0.12));
}

// A split-view picture: a frame with one part "before" (plain) and one "after" (filled).
void Split(QPainter& p, double s, int mode)
{
    // Mode 0 fills the whole frame. Modes 1 and 3 cut it into top and bottom, with the top filled
    // in 1 and the bottom in 3. Modes 2 and 4 cut it into left and right, with the right filled in
    // 2 and the left in 4.
    QRectF frame(s * 0.12, s * 0.2, s * 0.76, s * 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(kNormal);
    if (mode == 0)
        p.drawRect(frame);
    else
    {
        bool const horizontal = mode == 1 || mode == 3;
        QRectF first = frame, second = frame;
        if (horizontal)
        {
            first.setHeight(frame.height() / 2);
            // setTop moves only that edge and keeps the bottom, so the second part shrinks to the
            // lower half. setLeft below does the same for the right half.
            second.setTop(first.bottom());
        }
        else
        {
            first.setWidth(frame.width() / 2);
            second.setLeft(first.right());
        }
        // A: processed (filled), B: original (outlined).
        bool const firstIsA = mode == 1 || mode == 4;
        p.drawRect(firstIsA ? first : second);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kNormal, s * 0.06));
        // The inset is half the pen's width of 0.06, which keeps the stroke inside its part and
        // clear of the filled one.
        p.drawRect((firstIsA ? second : first).adjusted(s * 0.03, s * 0.03, -s * 0.03, -s * 0.03));
    }
}

// Points right at 0 degrees and turns clockwise, as y runs downwards: 180 points left. The weight
// is the stroke's width as a fraction of s, so 0.14 at 18 units is about 2.5.
void Chevron(QPainter& p, double s, QColor c, double angleDegrees, double weight)
{
    p.save();
    // The origin goes to the middle before the rotation, so the arrow turns in place and does not
    // swing around the corner.
    p.translate(s / 2, s / 2);
    p.rotate(angleDegrees);
    p.setPen(QPen(c, s * weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPolygonF arrow;
    arrow << QPointF(-s * 0.12, -s * 0.25) << QPointF(s * 0.13, 0) << QPointF(-s * 0.12, s * 0.25);
    p.drawPolyline(arrow);
    p.restore();
}

// A filled counterpart of Chevron with the same turning rule: 90 points down and 270 up.
void Triangle(QPainter& p, double s, QColor c, double angleDegrees)
{
    p.save();
    p.translate(s / 2, s / 2);
    p.rotate(angleDegrees);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPolygonF arrow;
    // drawPolygon closes the shape from the last point back to the first, so three points are
    // enough.
    arrow << QPointF(-s * 0.15, -s * 0.3) << QPointF(s * 0.18, 0) << QPointF(-s * 0.15, s * 0.3);
    p.drawPolygon(arrow);
    p.restore();
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before text can be drawn, as the help picture does.
    QGuiApplication app(argc, argv);
    // Without an argument the pictures go into the current folder.
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // Creates missing parent folders too, and an existing folder is no error.
    QDir().mkpath(outDir);

    Save("magnifying_glass_zoom_in_24_normal.png", 24,
         [](QPainter& p, double s) { Magnifier(p, s, kNormal, true); });
    Save("magnifying_glass_zoom_in_24_active.png", 24,
         [](QPainter& p, double s) { Magnifier(p, s, kActive, true); });
    Save("magnifying_glass_zoom_out_24_normal.png", 24,
         [](QPainter& p, double s) { Magnifier(p, s, kNormal, false); });
    Save("magnifying_glass_zoom_out_24_active.png", 24,
         [](QPainter& p, double s) { Magnifier(p, s, kActive, false); });

    // The in-preview tool: a brush tip over a dot.
    auto inPreview = [](QColor c, bool on)
    {
        // The colour and the flag are captured by value, because this inner function runs inside
        // Save, after the outer call has returned. The other picture makers below do the same.
        return [c, on](QPainter& p, double s)
        {
            if (on)
            {
                p.setPen(Qt::NoPen);
                // An alpha of 110 out of 255 lets a good half of the background show through.
                p.setBrush(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 110));
                // These are plain units and not fractions of s; the painter's scale still doubles
                // them in the large image.
                p.drawRoundedRect(QRectF(1, 1, s - 2, s - 2), 4, 4);
            }
            p.setPen(QPen(c, s * 0.1, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(s * 0.78, s * 0.18), QPointF(s * 0.42, s * 0.56));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            // The brush line ends about 0.13 from this centre, within the radius of 0.14, so line
            // and dot join without a gap.
            p.drawEllipse(QPointF(s * 0.33, s * 0.66), s * 0.14, s * 0.14);
        };
    };
    Save("inpreview_24_normal.png", 24, inPreview(kNormal, false));
    Save("inpreview_24_active.png", 24, inPreview(kActive, false));
    Save("inpreview_24_activated.png", 24, inPreview(kActive, true));

    Save("split_none_24_normal.png", 24, [](QPainter& p, double s) { Split(p, s, 0); });
    Save("split_horizontal_AB_24_normal.png", 24, [](QPainter& p, double s) { Split(p, s, 1); });
    Save("split_vertical_BA_24_normal.png", 24, [](QPainter& p, double s) { Split(p, s, 2); });
    Save("split_horizontal_BA_24_normal.png", 24, [](QPainter& p, double s) { Split(p, s, 3); });
    Save("split_vertical_AB_24_normal.png", 24, [](QPainter& p, double s) { Split(p, s, 4); });

    // Upload: an arrow out of a tray.
    auto upload = [](QColor c)
    {
        return [c](QPainter& p, double s)
        {
            p.setPen(QPen(c, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            QPolygonF tray;
            tray << QPointF(s * 0.2, s * 0.6) << QPointF(s * 0.2, s * 0.8) << QPointF(s * 0.8, s * 0.8)
                 << QPointF(s * 0.8, s * 0.6);
            // A polyline stays open, which leaves the tray without a top edge for the arrow to
            // pass through.
            p.drawPolyline(tray);
            // The shaft ends at the same point as the tip of the head drawn next.
            p.drawLine(QPointF(s * 0.5, s * 0.65), QPointF(s * 0.5, s * 0.18));
            QPolygonF head;
            head << QPointF(s * 0.32, s * 0.35) << QPointF(s * 0.5, s * 0.18) << QPointF(s * 0.68, s * 0.35);
            p.drawPolyline(head);
        };
    };
    Save("flickr_24_active.png", 24, upload(kNormal));
    Save("flickr_24_inactive.png", 24, upload(kActive));

    // Help: a question mark in a ring.
    auto help = [](QColor c)
    {
        return [c](QPainter& p, double s)
        {
            p.setPen(QPen(c, s * 0.08));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
            QFont font;
            // Set in pixels so that the mark does not depend on the screen's resolution. At 24
            // units 13.2 is cut to 13, and the painter's scale makes it 26 in the large image.
            font.setPixelSize(int(s * 0.55));
            font.setBold(true);
            p.setFont(font);
            p.setPen(c);
            // The box is slightly taller than the picture, which moves the centred mark down by a
            // hundredth of s.
            p.drawText(QRectF(0, 0, s, s * 1.02), Qt::AlignCenter, "?");
        };
    };
    Save("help_24_normal.png", 24, help(kNormal));
    Save("help_24_active.png", 24, help(kActive));

    // The batch buttons (extension-less names, as the window asks for them).
    Save("RightArrow_Normal", 18, [](QPainter& p, double s) { Chevron(p, s, kNormal, 0, 0.14); });
    Save("RightArrow_Hover", 18, [](QPainter& p, double s) { Chevron(p, s, kActive, 0, 0.14); });
    Save("RightArrow_Disabled", 18, [](QPainter& p, double s) { Chevron(p, s, kDisabled, 0, 0.14); });
    Save("LeftArrow_Normal", 18, [](QPainter& p, double s) { Chevron(p, s, kNormal, 180, 0.14); });
    Save("LeftArrow_Hover", 18, [](QPainter& p, double s) { Chevron(p, s, kActive, 180, 0.14); });
    Save("LeftArrow_Disabled", 18, [](QPainter& p, double s) { Chevron(p, s, kDisabled, 180, 0.14); });
    // Two overlapping squares, the first outlined and the second filled. The filled one comes
    // last, so it covers the corner of the outline between 0.44 and 0.56.
    auto selectAll = [](QColor c)
    {
        return [c](QPainter& p, double s)
        {
            p.setPen(QPen(c, s * 0.08));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(s * 0.14, s * 0.14, s * 0.42, s * 0.42));
            p.setBrush(c);
            p.drawRect(QRectF(s * 0.44, s * 0.44, s * 0.42, s * 0.42));
        };
    };
    Save("SelectAllNone_Normal", 18, selectAll(kNormal));
    Save("SelectAllNone_Hover", 18, selectAll(kActive));
    auto plus = [](QColor c)
    {
        return [c](QPainter& p, double s)
        {
            // The round caps add half the pen's width, 0.07 of s, at each end, so the bars reach
            // from 0.13 to 0.87.
            p.setPen(QPen(c, s * 0.14, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.8));
            p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
        };
    };
    Save("plus_normal", 18, plus(kNormal));
    Save("plus_active", 18, plus(kActive));

    // The pane strips: small triangles pointing the way the pane goes.
    struct Side
    {
        // Begins the file name: "L" gives "L-Arrow-Side-Passive" and "L-Arrow-Side-Hover".
        char const* letter;
        // Clockwise degrees from pointing right, as Triangle takes them.
        double angle;
    };
    for (Side side : {Side{"L", 180}, Side{"R", 0}, Side{"U", 270}, Side{"D", 90}})
    {
        QString const base = QString::fromLatin1(side.letter) + "-Arrow-Side-";
        double const angle = side.angle;
        Save(base + "Passive", 12,
             [angle](QPainter& p, double s) { Triangle(p, s, QColor(120, 120, 120), angle); });
        Save(base + "Hover", 12, [angle](QPainter& p, double s) { Triangle(p, s, kActive, angle); });
    }

    // The search field: a magnifier while empty, a cross in a disc to clear it.
    Save("search.png", 17, [](QPainter& p, double s) { Magnifier(p, s, QColor(130, 130, 130), false); });
    Save("clear.png", 17,
         [](QPainter& p, double s)
         {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(140, 140, 140));
             p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
             // The cross is drawn after the disc, which would otherwise cover it.
             p.setPen(QPen(QColor(40, 40, 40), s * 0.1, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(s * 0.35, s * 0.35), QPointF(s * 0.65, s * 0.65));
             p.drawLine(QPointF(s * 0.65, s * 0.35), QPointF(s * 0.35, s * 0.65));
         });
    return 0;
}
