#pragma once

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QWidget>
#include <cstdint>

/// Which colour component the field and the strip of the colour dialog are built around: the
/// strip shows its range, the field the plane of the two others. A stored setting may hold a
/// value outside 0 to 5; both widgets then paint black.
enum DominantComponentId : int32_t
{
    DominantHue = 0,
    DominantSaturation = 1,
    DominantValue = 2,
    DominantRed = 3,
    DominantGreen = 4,
    DominantBlue = 5,
};

/// One component and its value: hue in degrees (-1 without hue), the others 0 to 255.
struct JzColorComponentValue
{
    DominantComponentId id = DominantHue;
    float value = 0;
};

/// The plane of the two non-dominant components for the current dominant value, with a circle
/// marking the current pair. A press or drag moves only the marker; the colours are computed
/// once per change of the dominant value, component, colour or size.
class JzColorPicker : public QFrame
{
    Q_OBJECT

public:
    explicit JzColorPicker(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    int DominantValueNumber() const { return dominantValue_; }
    JzColorComponentValue First() const { return first_; }
    JzColorComponentValue Second() const { return second_; }
    DominantComponentId Dominant() const { return dominant_; }

public slots:
    void setCurrentColor(const QColor& color);
    /// Stored as given: a hue beyond 359 is left for QColor to wrap.
    void setDominantValue(int value);
    void setDominantColorComponent(DominantComponentId id);

signals:
    void newNonDominantValues(JzColorComponentValue first, JzColorComponentValue second);
    void needCurrentColor();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Places the marker at a point relative to the content's top-left corner (clamped into
    /// the content first); true when the values changed.
    bool PlaceAt(QPoint relative);
    void setCol(QPoint const& widgetPos);
    /// The full scale of the horizontal axis: 360 for hue, else 255.
    int HorizontalScale() const;
    int HorizontalValue(int x) const;
    int VerticalValue(int y) const;
    QPoint MarkerPosition() const;
    QColor ColorAt(int x, int y) const;

    QPixmap pixmap_; // null while stale
    int dominantValue_ = 100;
    JzColorComponentValue first_{DominantHue, 0};
    JzColorComponentValue second_{DominantSaturation, 0};
    DominantComponentId dominant_ = DominantValue;
};

/// The range of the dominant component for the current non-dominant values, as a vertical
/// strip with a pointer at the current value. The dominant value is kept on a 0 to 255 scale;
/// a hue is converted to degrees when it is announced.
class JzColorLuminancePicker : public QWidget
{
    Q_OBJECT

public:
    explicit JzColorLuminancePicker(QWidget* parent = nullptr);

    int StripValue() const { return value_; }
    JzColorComponentValue First() const { return first_; }
    JzColorComponentValue Second() const { return second_; }
    DominantComponentId Dominant() const { return dominant_; }

    /// 0 to 255 hue scale into degrees: 255 gives 360, which QColor wraps to 0.
    static int HueDegreesFromStrip(int value);
    /// A colour's hue on the 0 to 255 scale; no hue gives 0.
    static int StripHueFromColor(QColor const& color);

public slots:
    void setCurrentColor(const QColor& color);
    void setDominantValue(int value);
    void setNonDominantComponentValues(JzColorComponentValue first, JzColorComponentValue second);
    void setDominantColorComponent(DominantComponentId id);

signals:
    void newColor(const QColor& color);
    void newDominantValue(int value);
    void needCurrentColor();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int ValueOfRow(int y) const;
    int RowOfValue(int value) const;
    QColor StripColor(int value) const;
    void setVal(int y);

    int value_ = 100;
    JzColorComponentValue first_{DominantHue, 100.0f};
    JzColorComponentValue second_{DominantSaturation, 100.0f};
    QPixmap pixmap_; // null while stale
    DominantComponentId dominant_ = DominantValue;
};

Q_DECLARE_METATYPE(DominantComponentId)
Q_DECLARE_METATYPE(JzColorComponentValue)
