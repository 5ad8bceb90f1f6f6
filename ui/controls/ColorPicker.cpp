/*
 * Draws a colour-choosing field and strip and turns mouse positions on them into colour
 * components. One component is dominant: the strip picks its value, while the field spreads the
 * other two over its horizontal and vertical axes. Each widget keeps its own copy of the dominant
 * id and the three values, and they exchange changes through signals and slots: the field's
 * newNonDominantValues carries the pair that the strip's setNonDominantComponentValues takes, and
 * the strip answers with the composed colour. Changing the dominant id asks for the current colour
 * again, because the stored numbers still belong to the previous components. Both cache their
 * gradient in a pixmap, which must be dropped whenever a value that it depends on changes.
 */
#include "ui/controls/ColorPicker.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <qdrawutil.h>

namespace
{

/// The two non-dominant components of a dominant one (the field's horizontal axis first); false
/// for an id without a case, whose callers then keep what they had.
bool NonDominantIds(DominantComponentId id, DominantComponentId& first, DominantComponentId& second)
{
    // The order chosen here is a contract with ComponentsOf and ComposeColor: all three switches
    // must agree on which component is first and which is second, or the field would read one
    // component and paint another.
    switch (id)
    {
    case DominantHue:
        first = DominantSaturation;
        second = DominantValue;
        return true;
    case DominantSaturation:
        first = DominantHue;
        second = DominantValue;
        return true;
    case DominantValue:
        first = DominantHue;
        second = DominantSaturation;
        return true;
    case DominantRed:
        first = DominantGreen;
        second = DominantBlue;
        return true;
    case DominantGreen:
        first = DominantRed;
        second = DominantBlue;
        return true;
    case DominantBlue:
        first = DominantRed;
        second = DominantGreen;
        return true;
    }
    return false;
}

/// setHsv rather than fromHsv: it wraps a hue of 360 to 0, which the axes reach at their end.
QColor Hsv(int h, int s, int v)
{
    QColor color;
    color.setHsv(h, s, v, 255);
    return color;
}

/// Dominant, first and second values of a colour, in the order of NonDominantIds; an id
/// without a case leaves them.
void ComponentsOf(QColor const& c, DominantComponentId id, int& dominant, JzColorComponentValue& first,
                  JzColorComponentValue& second)
{
    // Left uninitialised on purpose of the default branch, which returns before anything reads it.
    // Qt reports hue -1 for a grey, and that value is passed on unchanged.
    int values[3];
    switch (id)
    {
    case DominantHue:
        values[0] = c.hsvHue(), values[1] = c.hsvSaturation(), values[2] = c.value();
        break;
    case DominantSaturation:
        values[0] = c.hsvSaturation(), values[1] = c.hsvHue(), values[2] = c.value();
        break;
    case DominantValue:
        values[0] = c.value(), values[1] = c.hsvHue(), values[2] = c.hsvSaturation();
        break;
    case DominantRed:
        values[0] = c.red(), values[1] = c.green(), values[2] = c.blue();
        break;
    case DominantGreen:
        values[0] = c.green(), values[1] = c.red(), values[2] = c.blue();
        break;
    case DominantBlue:
        values[0] = c.blue(), values[1] = c.red(), values[2] = c.green();
        break;
    default:
        return;
    }
    dominant = values[0];
    first.value = static_cast<float>(values[1]);
    second.value = static_cast<float>(values[2]);
}

/// The colour of a dominant value d and the non-dominant pair (x, y); invalid (painted black)
/// for an id without a case.
QColor ComposeColor(DominantComponentId id, int d, int x, int y)
{
    // With saturation dominant, d = 200, x = 120 and y = 80 give Hsv(120, 200, 80): the dominant
    // value goes back to its own slot and the pair fills the rest in order.
    switch (id)
    {
    case DominantHue:
        return Hsv(d, x, y);
    case DominantSaturation:
        return Hsv(x, d, y);
    case DominantValue:
        return Hsv(x, y, d);
    case DominantRed:
        return QColor(d, x, y);
    case DominantGreen:
        return QColor(x, d, y);
    case DominantBlue:
        return QColor(x, y, d);
    }
    return QColor();
}

QRgb PixelOf(QColor const& color)
{
    // Besides an unknown id, setHsv with an out-of-range argument also yields an invalid colour.
    return color.isValid() ? color.rgb() : qRgb(0, 0, 0);
}

bool IsKnown(DominantComponentId id)
{
    // Relies on the six components being contiguous, with hue lowest and blue highest; an
    // enumerator added outside that range would count as unknown.
    return id >= DominantHue && id <= DominantBlue;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// JzColorPicker

JzColorPicker::JzColorPicker(QWidget* parent) : QFrame(parent)
{
    // The widget covers itself in paintEvent, frame and content, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::DefaultType));
    PlaceAt(QPoint(100, 100));
}

QSize JzColorPicker::sizeHint() const
{
    int const side = 300 + 2 * frameWidth();
    return QSize(side, side);
}

int JzColorPicker::HorizontalScale() const
{
    // Hue lies on the horizontal axis exactly when saturation or value is dominant, and it runs to
    // 360 degrees; the other components run to 255.
    return dominant_ == DominantSaturation || dominant_ == DominantValue ? 360 : 255;
}

int JzColorPicker::HorizontalValue(int x) const
{
    int const span = contentsRect().right() - contentsRect().left();
    // A field squeezed to one column has no axis; its only column reads as the start.
    if (!IsKnown(dominant_) || span <= 0)
        return 0;
    // Dividing by the last column's index, not the width, lets both ends be reached. For 300
    // columns the span is 299: column 299 gives 360 on a hue axis and column 149 gives 179, the
    // fraction being cut off.
    return x * HorizontalScale() / span;
}

int JzColorPicker::VerticalValue(int y) const
{
    int const span = contentsRect().bottom() - contentsRect().top();
    if (span <= 0)
        return 255;
    // Row 0 is the largest value and the last row is 0, so the second component grows upwards.
    return 255 - y * 255 / span;
}

QPoint JzColorPicker::MarkerPosition() const
{
    double const spanX = contentsRect().right() - contentsRect().left();
    double const spanY = contentsRect().bottom() - contentsRect().top();
    // Inverse of HorizontalValue and VerticalValue, relative to the content. Both directions
    // truncate, so the marker can sit a pixel before the pressed point: with a span of 299, column
    // 149 reads as hue 179, which maps back to column 148.
    return QPoint(static_cast<int>(spanX * first_.value / HorizontalScale()),
                  static_cast<int>(spanY * (255 - second_.value) / 255));
}

QColor JzColorPicker::ColorAt(int x, int y) const
{
    return ComposeColor(dominant_, dominantValue_, HorizontalValue(x), VerticalValue(y));
}

bool JzColorPicker::PlaceAt(QPoint relative)
{
    QRect const content = contentsRect();
    // The relative point is tested against the content in widget coordinates: a press on the
    // frame left of or above the content lands on (left, top) of it, not on (0, 0).
    if (!content.contains(relative))
        relative =
            QPoint(std::clamp(relative.x(), content.left(), std::max(content.left(), content.right() - 1)),
                   std::clamp(relative.y(), content.top(), std::max(content.top(), content.bottom() - 1)));
    float const first = static_cast<float>(HorizontalValue(relative.x()));
    float const second = static_cast<float>(VerticalValue(relative.y()));
    // Exact float comparison works because both sides are small whole numbers. The result tells
    // setCol whether the marker needs repainting.
    if (first == first_.value && second == second_.value)
        return false;
    first_.value = first;
    second_.value = second;
    return true;
}

void JzColorPicker::setCol(QPoint const& widgetPos)
{
    // The pixmap stays: only the marker moves.
    if (PlaceAt(widgetPos - contentsRect().topLeft()))
        update();
    // Sent even when the pair did not change, so a press on the marker still reports the values.
    emit newNonDominantValues(first_, second_);
}

void JzColorPicker::mousePressEvent(QMouseEvent* event)
{
    setCol(event->pos());
}

void JzColorPicker::mouseMoveEvent(QMouseEvent* event)
{
    // Without mouse tracking Qt delivers moves only while a button is held, so this follows a
    // drag. The position may lie outside the widget; PlaceAt clamps it.
    setCol(event->pos());
}

void JzColorPicker::setCurrentColor(const QColor& color)
{
    // Emits nothing, so a colour set by the program does not come back as a pick. The dominant
    // value may differ, and every pixel depends on it, hence the dropped pixmap.
    ComponentsOf(color, dominant_, dominantValue_, first_, second_);
    pixmap_ = QPixmap();
    update();
}

void JzColorPicker::setDominantValue(int value)
{
    // Expected in the component's own units, so hue is in degrees here, as the strip emits it, and
    // not on the strip's 0 to 255 scale.
    dominantValue_ = value;
    pixmap_ = QPixmap();
    update();
}

void JzColorPicker::setDominantColorComponent(DominantComponentId id)
{
    // The id must be stored before the signal goes out: a directly connected receiver answers
    // inside the emit, and setCurrentColor splits the colour by dominant_.
    dominant_ = id;
    NonDominantIds(id, first_.id, second_.id);
    // The answer arrives through setCurrentColor, which repaints.
    emit needCurrentColor();
}

void JzColorPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    QRect const content = contentsRect();
    if (content.isEmpty())
        return;
    // The gradient costs one colour conversion per pixel, so it is rebuilt only after being
    // dropped or when the size differs. The marker is drawn on top and is not part of it, which
    // keeps dragging cheap.
    if (pixmap_.isNull() || pixmap_.size() != content.size())
    {
        QImage image(content.size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
        {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                row[x] = PixelOf(ColorAt(x, y));
        }
        pixmap_ = QPixmap::fromImage(image);
    }
    painter.drawPixmap(content.topLeft(), pixmap_);

    QPoint const marker = MarkerPosition() + content.topLeft();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Qt::black);
    // A black ring around a white one stays visible on both light and dark colours.
    painter.drawEllipse(QRect(marker - QPoint(7, 7), QSize(14, 14)));
    painter.setPen(Qt::white);
    painter.drawEllipse(QRect(marker - QPoint(6, 6), QSize(12, 12)));
}

void JzColorPicker::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    pixmap_ = QPixmap();
    update();
}

// ---------------------------------------------------------------------------------------------
// JzColorLuminancePicker

JzColorLuminancePicker::JzColorLuminancePicker(QWidget* parent) : QWidget(parent) {}

int JzColorLuminancePicker::HueDegreesFromStrip(int value)
{
    // The factor is 360 / 255. Strip value 64 gives 90 degrees and 255 gives 360, which Hsv wraps
    // to 0, so both ends of the strip are red.
    return static_cast<int>(std::floor(value * 1.411764705882353 + 0.5));
}

int JzColorLuminancePicker::StripHueFromColor(QColor const& color)
{
    // A grey has no hue and Qt returns -1 for it; the clamp turns that into 0. Otherwise this
    // undoes HueDegreesFromStrip: 90 degrees is 0.25, which gives 63.75 and rounds to 64.
    return std::clamp(static_cast<int>(std::floor(color.hsvHueF() * 255 + 0.5)), 0, 255);
}

int JzColorLuminancePicker::ValueOfRow(int y) const
{
    // Six rows are kept free above and below, so row 6 is 255 and row height - 7 is 0. At a height
    // of 268 the span is 255, one value per row. Rows above the range are capped here, but rows
    // below it give a negative result that setVal raises to 0.
    int const span = height() - 13;
    // A strip too short for its margins has no range; everything reads as the top.
    if (span <= 0)
        return 255;
    return std::min(255, 255 - (y - 6) * 255 / span);
}

int JzColorLuminancePicker::RowOfValue(int value) const
{
    return (255 - value) * (height() - 13) / 255 + 6;
}

QColor JzColorLuminancePicker::StripColor(int v) const
{
    int const first = static_cast<int>(first_.value);
    int const second = static_cast<int>(second_.value);
    // value_ is on the 0 to 255 strip scale even for hue, so it must become degrees before
    // composing.
    if (dominant_ == DominantHue)
        return Hsv(HueDegreesFromStrip(v), first, second);
    return ComposeColor(dominant_, v, first, second);
}

void JzColorLuminancePicker::setVal(int y)
{
    int const v = ValueOfRow(y);
    if (v != value_)
    {
        value_ = std::max(v, 0);
        pixmap_ = QPixmap();
        update();
    }
    // Both signals go out on every press or move, changed or not; the dominant value precedes the
    // composed colour.
    emit newDominantValue(dominant_ == DominantHue ? HueDegreesFromStrip(value_) : value_);
    emit newColor(StripColor(value_));
}

void JzColorLuminancePicker::mousePressEvent(QMouseEvent* event)
{
    setVal(event->y());
}

void JzColorLuminancePicker::mouseMoveEvent(QMouseEvent* event)
{
    setVal(event->y());
}

void JzColorLuminancePicker::setCurrentColor(const QColor& color)
{
    // Starts from the present value so that an id without a case leaves it alone. For hue,
    // ComponentsOf delivers degrees, which are replaced by the strip scale.
    int dominant = value_;
    ComponentsOf(color, dominant_, dominant, first_, second_);
    value_ = dominant_ == DominantHue ? StripHueFromColor(color) : dominant;
    pixmap_ = QPixmap();
    update();
}

void JzColorLuminancePicker::setDominantValue(int value)
{
    if (value == value_)
        return;
    // The value is taken in strip units and nothing is emitted, unlike setVal.
    value_ = std::clamp(value, 0, 255);
    pixmap_ = QPixmap();
    update();
}

void JzColorLuminancePicker::setNonDominantComponentValues(JzColorComponentValue first,
                                                           JzColorComponentValue second)
{
    first_ = first;
    second_ = second;
    pixmap_ = QPixmap();
    update();
    // The pair changed, so the composed colour did too, although the strip's own value stayed.
    emit newColor(StripColor(value_));
}

void JzColorLuminancePicker::setDominantColorComponent(DominantComponentId id)
{
    dominant_ = id;
    NonDominantIds(id, first_.id, second_.id);
    emit needCurrentColor();
    // Dropped after the request as well, so the strip is redrawn for the new component even if no
    // colour is sent back.
    pixmap_ = QPixmap();
    update();
}

void JzColorLuminancePicker::paintEvent(QPaintEvent*)
{
    int const w = width();
    int const h = height();
    QPainter painter(this);
    QSize const stripSize(w - 11, h - 10);
    if (!stripSize.isEmpty() && (pixmap_.isNull() || pixmap_.size() != stripSize))
    {
        QImage image(stripSize, QImage::Format_RGB32);
        for (int i = 0; i < image.height(); ++i)
        {
            // The row index itself, not the widget row i + 6 where it lands.
            int const v = ValueOfRow(i);
            // The hue strip is painted at full saturation and brightness, so all hues stay
            // recognisable while the chosen colour is grey or dark. The emitted colour still uses
            // the real pair.
            QRgb const pixel =
                PixelOf(dominant_ == DominantHue ? Hsv(HueDegreesFromStrip(v), 255, 255) : StripColor(v));
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(i));
            std::fill(row, row + image.width(), pixel);
        }
        pixmap_ = QPixmap::fromImage(image);
    }
    if (!pixmap_.isNull())
        painter.drawPixmap(1, 6, pixmap_);
    // Drawn after the gradient and without a fill brush, so it only adds the sunken outline and
    // leaves the strip visible.
    qDrawShadePanel(&painter, QRect(QPoint(0, 4), QPoint(w - 10, h - 5)), palette(), true, 1, nullptr);

    int const y = RowOfValue(value_);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(Qt::white);
    // The tip points left at the strip on the row of the current value, and the base spans seven
    // rows either way.
    QPolygon const pointer({QPoint(w - 9, y), QPoint(w - 2, y + 7), QPoint(w - 2, y - 7)});
    painter.drawPolygon(pointer);
}
