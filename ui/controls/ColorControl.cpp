/*
 * Lets the user pick a colour for one parameter through a dialog, a menu of quick choices or an
 * eyedropper that reads the screen. Menu choices and eyedropper picks go through Choose, which
 * sets the swatch and then calls Report; a dialog pick calls Report directly, because the swatch
 * has already changed itself. Dialog and eyedropper picks also enter the shared history, which the
 * first live control creates and the last one frees. The event filter has two jobs: rebuilding the
 * menu when the button is pressed, and running the eyedropper on the application's events.
 */
#include "ui/controls/ColorControl.h"

#include "imaging/qt/QtConversions.h"
#include "render/application/Preferences.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "ui/controls/ColorDialog.h"
#include "ui/controls/ControlResources.h"
#include "ui/controls/EyedropperScreenReader.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace
{

char const* const kEyedropperIcon = ":/icons/eyedropper_16_normal.png";

// The shared history and the number of live controls: GUI thread only.
ColorHistory* g_history = nullptr;
int g_liveControls = 0;

/// A 16 x 16 menu icon: black border, white ring, the colour inside.
QIcon ColorIcon(QColor const& color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::black);
    QPainter painter(&pixmap);
    // A QRect made from two corners includes both of them: 1 to 14 is 14 pixels and 2 to 13 is 12,
    // so one pixel of black and one of white stay visible on each side.
    painter.fillRect(QRect(QPoint(1, 1), QPoint(14, 14)), Qt::white);
    painter.fillRect(QRect(QPoint(2, 2), QPoint(13, 13)), color);
    return QIcon(pixmap);
}

// Without a filter instance or a host the default-constructed colour comes back, so callers need
// no check of their own.
JzColor HostColor(bool foreground)
{
    JzColor color;
    IHostAdapter* const host = GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr;
    if (!host)
        return color;
    int space = 0;
    unsigned short components[4] = {0, 0, 0, 0};
    if (foreground)
        host->GetForegroundColor(space, components);
    else
        host->GetBackgroundColor(space, components);
    color.space = space;
    for (int i = 0; i < 4; ++i)
        color.c[i] = static_cast<int16_t>(components[i]);
    return color;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ColorHistory

ColorHistory::ColorHistory() : entries_(kSize)
{
    Preferences const settings;
    for (int i = 0; i < kSize; ++i)
        entries_[i].FromString(
            settings.Value(preferences::Group::ColorHistory, QString::number(i), QString()).toString());
}

// Dropping the last entry before prepending keeps the length at kSize, which Entry and the menu
// loops rely on. Every entry moves down one place, so each stored key gets a new value: what was
// under "0" goes to "1".
void ColorHistory::Add(JzColor const& color)
{
    entries_.pop_back();
    entries_.prepend(color);
    Preferences settings;
    for (int i = 0; i < kSize; ++i)
        settings.SetValue(preferences::Group::ColorHistory, QString::number(i), entries_[i].ToString());
}

ColorHistory* ColorHistory::Shared()
{
    return g_history;
}

// ---------------------------------------------------------------------------------------------
// ColorControlSwatch

ColorControlSwatch::ColorControlSwatch(QWidget* parent) : QWidget(parent)
{
    setFixedSize(32, 24);
}

void ColorControlSwatch::SetColor(JzColor const& color)
{
    color_ = color;
    update();
}

void ColorControlSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    bool const enabled = isEnabled();
    painter.setPen(enabled ? QColor(Qt::black) : QColor("#999999"));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the given size. In the fixed 32 x 24 square it
    // runs from 0 to 30 across and 0 to 22 down, and the fill below covers 2 to 29 and 2 to 21. A
    // disabled swatch shows the grey outline without its colour.
    painter.drawRect(0, 0, width() - 2, height() - 2);
    if (enabled)
        painter.fillRect(QRect(QPoint(2, 2), QPoint(width() - 3, height() - 3)), color_.ToQColor());
}

void ColorControlSwatch::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

// The dialog opens on the release, and just when the left press also began on this swatch. The
// flag is cleared before the dialog starts, since OpenDialog does not return until the dialog is
// closed.
void ColorControlSwatch::mouseReleaseEvent(QMouseEvent* event)
{
    bool const open = pressed_ && event->button() == Qt::LeftButton;
    pressed_ = false;
    if (open)
        OpenDialog();
}

void ColorControlSwatch::OpenDialog()
{
    if (dialogOpen_)
        return;
    dialogOpen_ = true;
    bool cancelled = true;
    {
        // GetColor blocks until the dialog closes. After a cancel it returns the colour the dialog
        // was opened with, so color_ can be assigned either way and the flag alone decides whether
        // a pick is announced.
        JzColorDialog dialog(color_, QApplication::activeWindow());
        color_ = dialog.GetColor();
        cancelled = dialog.WasCancelled();
    }
    dialogOpen_ = false;
    if (!cancelled)
        emit ColorPicked(color_);
    update();
}

// ---------------------------------------------------------------------------------------------
// ColorControl

ColorControl::ColorControl(int key, QString const& label, QString const& tooltip, bool eyedropper)
    : ParameterControl(nullptr), key_(key), historyActions_(ColorHistory::kSize, nullptr),
      eyedropperOffered_(eyedropper)
{
    InitControlResources();
    ++g_liveControls;
    // The history and the host's colours have to be in place before BuildMenu runs, because it
    // draws its icons from them.
    if (!g_history)
        g_history = new ColorHistory;

    white_ = JzColor(255, 255, 255);
    black_ = JzColor(0, 0, 0);
    foreground_ = HostColor(true);
    background_ = HostColor(false);

    setToolTip(tooltip);
    label_ = new QLabel(label, this);
    swatch_ = new ColorControlSwatch(this);
    connect(swatch_, &ColorControlSwatch::ColorPicked, this, &ColorControl::SwatchColorPicked);

    button_ = new QToolButton(this);
    button_->setObjectName("colorControlButton");
    button_->setIcon(QIcon(":/icons/color_picker_menu_16_normal.png"));
    BuildMenu();
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setStyleSheet("QToolButton#colorControlButton "
                           "{padding-left:9px;padding-right:11px;padding-top:3px;padding-bottom:3px;}");
    button_->installEventFilter(this);

    auto* layout = new QHBoxLayout(this);
    layout->setAlignment(Qt::AlignLeft);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    layout->addWidget(swatch_);
    layout->addWidget(button_);

    connect(this, &ColorControl::colorSelected, this, &ColorControl::EyeDropperColorSelected);
}

ColorControl::~ColorControl()
{
    // A control that goes while its eyedropper runs must not leave the cursor behind.
    if (eyedropperActive_)
        EndEyedropper();
    // Nothing needs saving here: ColorHistory::Add writes the settings at the time of each pick.
    if (--g_liveControls == 0)
    {
        delete g_history;
        g_history = nullptr;
    }
}

QVector<int> ColorControl::GetKeys() const
{
    return {key_};
}

JzColor ColorControl::GetColor() const
{
    return swatch_->Color();
}

// Changes the stored colours, not the icons of the menu already built. Those follow at the next
// press of the button, when BuildMenu runs again.
void ColorControl::RefreshHostColors()
{
    white_ = JzColor(255, 255, 255);
    black_ = JzColor(0, 0, 0);
    foreground_ = HostColor(true);
    background_ = HostColor(false);
}

void ColorControl::BuildMenu()
{
    auto menu = std::make_unique<QMenu>();
    if (eyedropperOffered_)
        menu->addAction(QIcon(LoadHiDpiPixmap(kEyedropperIcon)), tr("Eyedropper"), this,
                        &ColorControl::EyedropperSelected);
    menu->addSeparator();
    menu->addAction(ColorIcon(foreground_.ToQColor()), tr("Foreground Color"), this,
                    &ColorControl::ForegroundSelected);
    menu->addAction(ColorIcon(background_.ToQColor()), tr("Background Color"), this,
                    &ColorControl::BackgroundSelected);
    menu->addSeparator();
    menu->addAction(tr("Black"), this, &ColorControl::BlackSelected);
    menu->addAction(tr("White"), this, &ColorControl::WhiteSelected);
    menu->addSeparator();
    for (int i = 0; i < ColorHistory::kSize; ++i)
    {
        QAction* action = menu->addAction(ColorIcon(g_history->Entry(i).ToQColor()), tr("History %1").arg(i),
                                          this, &ColorControl::ColorHistorySelected);
        // ColorHistorySelected reads this index back from the action that sent the signal, so one
        // slot can serve all the history entries.
        action->setData(i);
        historyActions_[i] = action;
    }
    // The button gets the new menu before the old one is given up, so it is never left pointing at
    // a deleted menu. By now historyActions_ also refers to the new actions alone.
    button_->setMenu(menu.get());
    // The old menu may be the one being opened right now; it goes once control returns.
    if (menu_)
        menu_.release()->deleteLater();
    menu_ = std::move(menu);
}

void ColorControl::RefreshHistoryIcons()
{
    for (int i = 0; i < ColorHistory::kSize; ++i)
        if (historyActions_[i])
            historyActions_[i]->setIcon(ColorIcon(JzColorToQColor(g_history->Entry(i))));
}

// The two value signals differ only in the case of their first letter: the first carries the
// colour itself, the second the key and the text that SetValueWithKey can read back.
void ColorControl::Report(JzColor const& color)
{
    emit valueChanged(color);
    emit ValueChanged(key_, QVariant(color.ToString()));
    emit AddUndoStep();
}

void ColorControl::Choose(JzColor const& color)
{
    swatch_->SetColor(color);
    Report(color);
}

void ColorControl::ForegroundSelected()
{
    Choose(foreground_);
}

void ColorControl::BackgroundSelected()
{
    Choose(background_);
}

void ColorControl::WhiteSelected()
{
    Choose(white_);
}

void ColorControl::BlackSelected()
{
    Choose(black_);
}

// Works only as a slot of a menu action; called directly there is no sender and nothing happens.
// Choosing an old colour does not move it to the front of the history.
void ColorControl::ColorHistorySelected()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    int const i = action->data().toInt();
    if (i < 0 || i >= ColorHistory::kSize)
        return;
    Choose(g_history->Entry(i));
}

void ColorControl::SwatchColorPicked(const JzColor& color)
{
    Report(color);
    g_history->Add(color);
    RefreshHistoryIcons();
}

// Emits nothing, so a value pushed from outside produces neither a report nor an undo step.
void ColorControl::SetValueWithKey(int in_key, QVariant val)
{
    if (in_key != key_)
        return;
    JzColor color;
    color.FromString(val.toString());
    swatch_->SetColor(color);
}

void ColorControl::EyedropperSelected()
{
    eyedropperActive_ = true;
    beforeEyedropper_ = swatch_->Color();
    // Filtering the application object lets this control see mouse and key events meant for other
    // widgets. EndEyedropper or the mouse release has to take the filter off again.
    qApp->installEventFilter(this);
    // The hot spot is at the left edge, 15 pixels down, so the pixel read is the one under that
    // point of the picture.
    QApplication::setOverrideCursor(QCursor(QPixmap(kEyedropperIcon), 0, 15));
}

void ColorControl::EyeDropperColorSelected(QRgb rgb)
{
    Choose(JzColor(QColor(rgb)));
}

// Override cursors form a stack, so this must run once for each EyedropperSelected. Callers make
// sure the eyedropper is active first; an extra call could take away a cursor that someone else
// has set.
void ColorControl::EndEyedropper()
{
    qApp->removeEventFilter(this);
    eyedropperActive_ = false;
    QApplication::restoreOverrideCursor();
}

bool ColorControl::eventFilter(QObject* watched, QEvent* event)
{
    QEvent::Type const type = event->type();
    // Only this control's own button: while the eyedropper watches the whole application, other
    // tool buttons' presses pass by here too.
    if (watched == button_ && type == QEvent::MouseButtonPress)
    {
        // Other controls may have added to the shared history since this menu was built.
        BuildMenu();
        return false;
    }
    // The filter stays on the button for the control's whole life, so ordinary button events
    // arrive here too and must pass through.
    if (!eyedropperActive_)
        return false;
    switch (type)
    {
    case QEvent::MouseMove:
    {
        QPoint const pos = static_cast<QMouseEvent*>(event)->globalPos();
        // This is a preview: the swatch changes but nothing is reported until a mouse button is
        // released.
        swatch_->SetColor(QColorToJzColor(QColor(EyedropperScreenReader::Current().PixelAt(pos))));
        return true;
    }
    case QEvent::MouseButtonRelease:
    {
        QPoint const pos = static_cast<QMouseEvent*>(event)->globalPos();
        // The filter and the flag go before the signal, so events that its listeners cause are no
        // longer taken for the eyedropper's. The emit runs Choose and with it the report, then the
        // colour joins the history, and the cursor is restored last.
        qApp->removeEventFilter(this);
        eyedropperActive_ = false;
        QRgb const rgb = EyedropperScreenReader::Current().PixelAt(pos);
        emit colorSelected(rgb);
        g_history->Add(JzColor(QColor(rgb)));
        RefreshHistoryIcons();
        QApplication::restoreOverrideCursor();
        return true;
    }
    // Presses that get this far are swallowed, so the widget under the pointer does not react to
    // the click that picks a colour.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
            return false;
        // Escape gives up: the swatch shows again what it showed before, nothing is reported.
        EndEyedropper();
        swatch_->SetColor(beforeEyedropper_);
        return true;
    // Painting, timers and other events have to go on, or the application would freeze while the
    // eyedropper is active.
    default:
        return false;
    }
}
