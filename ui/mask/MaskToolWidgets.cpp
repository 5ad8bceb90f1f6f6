/*
 * Turns the pointer's entering and leaving of a button or slider into signals, and ties each brush
 * slider to a preference made from its key. The base class handles each event before the signal
 * goes out, so a receiver sees the control in its new hover state.
 */
#include "ui/mask/MaskToolWidgets.h"

#include "render/application/Preferences.h"

#include <QPixmap>

InPreviewButtonControl::InPreviewButtonControl(QWidget* parent) : QPushButton(parent)
{
    setMouseTracking(true);
}

void InPreviewButtonControl::enterEvent(QEvent* event)
{
    QPushButton::enterEvent(event);
    emit mouseOnButton(true);
}

void InPreviewButtonControl::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    emit mouseOnButton(false);
}

InPreviewButtonControl* MakeInPreviewButton(QString const& text, QString const& iconPath,
                                            QString const& tooltip)
{
    auto* button = new InPreviewButtonControl;
    if (!iconPath.isEmpty())
    {
        QPixmap const pixmap(iconPath);
        // The pixmap's own size is set because a button would otherwise scale the icon down to the
        // style's default size.
        button->setIcon(QIcon(pixmap));
        button->setIconSize(pixmap.size());
    }
    button->setText(text);
    button->setToolTip(tooltip);
    button->setMaximumWidth(80);
    return button;
}

// The key goes to the base class and is also kept here, since storing uses this copy.
BrushSliderControl::BrushSliderControl(int key, QString const& label, QString const& tooltip, int min,
                                       int max, QWidget* parent)
    : IntSliderControl(key, label, tooltip, min, max, 0, parent), key_(key)
{
    setMouseTracking(true);
    setEnabled(true);
    setFocusPolicy(Qt::StrongFocus);
}

QString BrushSliderControl::PreferenceKey(int key)
{
    return QStringLiteral("Brush Control (%1)").arg(key);
}

// The default counts only while nothing is stored under the key.
int BrushSliderControl::StoredValue(int key, int defaultValue)
{
    // QVariant's own conversion reads a text that is no number as 0.
    return Preferences().Value(preferences::Group::FilterDialog, PreferenceKey(key), defaultValue).toInt();
}

// Writes at once under key_, the same entry that StoredValue reads for this key.
void BrushSliderControl::StoreValueInRegistry(int, QVariant value)
{
    Preferences().SetValue(preferences::Group::FilterDialog, PreferenceKey(key_), value);
}

void BrushSliderControl::enterEvent(QEvent* event)
{
    IntSliderControl::enterEvent(event);
    emit mouseOnSlider(true);
}

void BrushSliderControl::leaveEvent(QEvent* event)
{
    IntSliderControl::leaveEvent(event);
    emit mouseOnSlider(false);
}
