#pragma once

#include <QWidget>

/// The grip at the settings browser's edge: a black strip with a few short grey bars in its
/// middle.
class ResizeHandler : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};
