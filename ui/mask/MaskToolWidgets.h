#pragma once

#include "ui/controls/SliderControl.h"

#include <QPushButton>
#include <QString>
#include <QVariant>

/// A push button of the mask tool's panel that says when the pointer rests on it, so that the
/// tool can show its brush in the middle of the preview meanwhile.
class InPreviewButtonControl : public QPushButton
{
    Q_OBJECT

public:
    explicit InPreviewButtonControl(QWidget* parent = nullptr);

signals:
    void mouseOnButton(bool on);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

/// A panel button with text, tooltip and (for a non-empty path) the pixmap as icon at its own
/// size; at most 80 pixels wide.
InPreviewButtonControl* MakeInPreviewButton(QString const& text, QString const& iconPath,
                                            QString const& tooltip);

/// One of the brush's sliders: like every slider control, and it says when the pointer rests on
/// it and keeps its value in the preferences.
class BrushSliderControl : public IntSliderControl
{
    Q_OBJECT

public:
    BrushSliderControl(int key, QString const& label, QString const& tooltip, int min, int max,
                       QWidget* parent = nullptr);

    /// The preference key of a brush slider: "Brush Control (<key in decimal>)" in "FilterDialog".
    static QString PreferenceKey(int key);
    /// The stored value of the slider's key; a value that is no number reads as 0.
    static int StoredValue(int key, int defaultValue);

public slots:
    /// Stores the value under the slider's own key (the key argument is not used).
    void StoreValueInRegistry(int key, QVariant value);

signals:
    void mouseOnSlider(bool on);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int key_;
};
