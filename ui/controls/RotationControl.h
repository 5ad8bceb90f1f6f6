#pragma once

#include "ui/controls/ParameterControl.h"

#include <QPoint>
#include <QString>

class QLabel;
class SliderEditBox;

/// The full-circle dial: 0 points right, angles grow counterclockwise on screen. A left press
/// starts a drag that follows the cursor anywhere in the application until the next release;
/// meanwhile no other widget sees a mouse move.
class RotationCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit RotationCanvas(QWidget* parent = nullptr);
    ~RotationCanvas() override;

    int Angle() const { return angle_; }
    void SetAngle(int angle);
    bool IsDragging() const { return dragging_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    /// Takes the angle from the cursor's place around the pivot, repaints and reports it.
    virtual void UpdateAngleFromCursor(QPoint const& globalCursor);
    void UpdateAngleFromCursor();

signals:
    void newRotation(int angle);
    void sendUndoStep();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    /// The angle from the pivot (widget coordinates) to the cursor (global), 0 to 360 with 0
    /// and 360 both to the right; false when the cursor is on the pivot.
    bool AngleAround(QPoint const& pivot, QPoint const& globalCursor, int& angle) const;
    /// Pen of the outline and the needle, greyed when the control is disabled.
    QPen DialPen() const;
    void PaintKnob(QPainter& painter, QPointF const& end) const;

private:
    /// Ends a drag: the application filter goes, and with it the capture of every mouse move.
    void EndDrag();

    int angle_ = 0;
    bool dragging_ = false;
};

/// The quarter-circle dial for inclinations from 0 to 90 degrees, pivot at the lower left.
class InclinationCanvas : public RotationCanvas
{
    Q_OBJECT

public:
    using RotationCanvas::RotationCanvas;
    using RotationCanvas::UpdateAngleFromCursor;
    void UpdateAngleFromCursor(QPoint const& globalCursor) override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// An angle parameter as a dial and a numeric field side by side: directions of 0 to 359 on the
/// full circle, or inclinations of 0 to 90 on the quarter circle. A drag reports every angle it
/// passes and one undo step when it ends.
class RotationControl : public ParameterControl
{
    Q_OBJECT

public:
    RotationControl(int key, QString const& label, QString const& tooltip, bool inclination,
                    QWidget* parent = nullptr);

    QVector<int> GetKeys() const override;
    /// v on the control's circle: modulo 360 keeping the sign; on the quarter circle values
    /// above 90 snap to 90 up to 225 and to 0 beyond.
    int Wrap(int v) const;

    RotationCanvas* Dial() const { return dial_; }
    SliderEditBox* EditBox() const { return edit_; }
    int Maximum() const { return maximum_; }

public slots:
    void SetValueWithKey(int in_key, QVariant val) override;
    void onSpinBoxChanged(int v);
    void updateSpinBox(int v);
    virtual void EmitUndoStep();

private:
    int key_;
    int maximum_;
    SliderEditBox* edit_;
    QLabel* label_;
    RotationCanvas* dial_;
};
