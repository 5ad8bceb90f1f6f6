#pragma once

#include <QSlider>

/// The slider of a slider control: a click puts the handle under the cursor at once (and can be
/// dragged from there), press and release are announced so the control can judge the gesture, the
/// wheel is left to the panel, and a symmetric range shows its centre.
class CustomSlider : public QSlider
{
    Q_OBJECT

public:
    explicit CustomSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

signals:
    void mouseWentDown();
    void mouseWasReleased();
    void doubleClicked();
    void AddUndoStep();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
