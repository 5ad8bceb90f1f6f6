#pragma once

#include <QComboBox>

/// A combo box that never stays without a selection once it had one: an index of -1 (a model
/// reset, say) brings the last valid item back. Users listen to sanitizedCurrentIndexChanged.
class ComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ComboBox(QWidget* parent = nullptr);

public slots:
    void sanitize(int newIndex);

signals:
    void sanitizedCurrentIndexChanged(int index);

private:
    int lastValidIndex_ = -1;
};

/// Leaves the mouse wheel to the panel, so that scrolling past it changes nothing.
class ComboNoWheel : public ComboBox
{
    Q_OBJECT

public:
    using ComboBox::ComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

/// Hands the mask tool's single keys (the digits, B, E, M, O and the brackets) to its parent, so
/// that they reach the window instead of choosing an item by its first letter.
class ComboBoxKeyReject : public ComboNoWheel
{
    Q_OBJECT

public:
    using ComboNoWheel::ComboNoWheel;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
