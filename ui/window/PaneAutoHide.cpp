/*
 * Moves a payload widget between two homes: docked, it sits in this widget's layout beside the
 * strip button; floating, it is a child of the host window placed by autoResizePayload(). Mouse
 * events on the strip reach eventFilter(), which calls showPane(); that starts hideTimer, and
 * onTimeOut() hides the payload once lastActivity is more than a second old. suppressHoverShow
 * keeps the strip from popping the payload up right after undocking. dock() and unDock() store the
 * state in the preferences when it changes.
 */
#include "ui/window/PaneAutoHide.h"

#include "app/analytics/UsageRecords.h"
#include "imaging/qt/QtConversions.h"
#include "render/application/Preferences.h"
#include "render/settings/SettingsManager.h"

#include <QBoxLayout>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QIcon>
#include <QToolButton>

namespace
{

qint64 MonotonicMilliseconds()
{
    static QElapsedTimer const started = []
    {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

bool IsMouseEvent(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

} // namespace

PaneAutoHide::PaneAutoHide(QWidget* parent, int position, QWidget* payload, QString const& name, Clock clock,
                           CursorSource cursor)
    : QWidget(parent), position(position), payload(payload), hostWindow(parent),
      toggleButton(new QToolButton(this)), clock(clock ? std::move(clock) : Clock(MonotonicMilliseconds)),
      cursor(cursor ? std::move(cursor) : CursorSource([] { return QCursor::pos(); }))
{
    // Has to come before the preferences are read, as SettingsKey() builds its key from the object
    // name: a pane named Left is stored under PaneAutoHide-Left.
    setObjectName(name);
    QPalette black = palette();
    black.setBrush(QPalette::Window, QBrush(Qt::black));
    setPalette(black);
    setAutoFillBackground(true);

    if (position == 3)
        paneLayout = new QVBoxLayout(this);
    else
        paneLayout = new QHBoxLayout(this);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);

    // Without tracking, Qt sends move events only while a mouse button is held, and hovering over
    // the strip would not open the pane.
    toggleButton->setMouseTracking(true);
    toggleButton->setAutoFillBackground(true);
    toggleButton->setStyleSheet(QStringLiteral("QToolButton{background-color:rgba(0, 0, 0, 255)}"));
    toggleButton->setAutoRaise(true);
    if (position == 3)
    {
        toggleButton->setMinimumHeight(20);
        toggleButton->setMaximumHeight(20);
        toggleButton->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    }
    else
    {
        toggleButton->setMinimumWidth(20);
        toggleButton->setMaximumWidth(20);
        toggleButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    }
    paneLayout->addWidget(toggleButton);

    toggleButton->installEventFilter(this);
    if (payload)
    {
        payload->installEventFilter(this);
        payload->hide();
    }
    docked = false;

    hideTimer.setInterval(100);
    connect(&hideTimer, &QTimer::timeout, this, &PaneAutoHide::onTimeOut);
    connect(toggleButton, &QToolButton::pressed, this, &PaneAutoHide::toggleDock);

    bool const storedDocked =
        Preferences().Value(preferences::Group::FilterDialog, SettingsKey(), true).toBool();
    if (storedDocked)
    {
        if (payload)
            payload->show();
        // The opposite state is set first because dock() skips its work when docked is already
        // true, just as unDock() below does when it is false.
        docked = false;
        dock();
        UIStateValues()[name] = QStringLiteral("Docked");
    }
    else
    {
        if (payload)
            payload->hide();
        docked = true;
        unDock();
        UIStateValues()[name] = QStringLiteral("Floating");
    }
    // unDock() has set this to ignore the hover that follows a click; at start there was no click,
    // so the first hover may open the pane.
    suppressHoverShow = false;
}

QString PaneAutoHide::SettingsKey() const
{
    return QStringLiteral("PaneAutoHide-%1").arg(objectName());
}

void PaneAutoHide::SetStripIcon(bool forDocked)
{
    // Docked, the arrow points towards the window's edge (where the pane goes); floating, back in.
    QString side;
    switch (position)
    {
    case 1:
        side = forDocked ? QStringLiteral("L") : QStringLiteral("R");
        break;
    case 2:
        side = forDocked ? QStringLiteral("R") : QStringLiteral("L");
        break;
    default:
        side = forDocked ? QStringLiteral("D") : QStringLiteral("U");
        break;
    }
    QIcon icon;
    icon.addPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/%1-Arrow-Side-Passive").arg(side)), QIcon::Normal,
                   QIcon::Off);
    // An auto-raised tool button draws the Active pixmap while the mouse is over it, so the hover
    // arrow needs no event handling.
    icon.addPixmap(LoadHiDpiPixmap(QStringLiteral(":/icons/%1-Arrow-Side-Hover").arg(side)), QIcon::Active,
                   QIcon::Off);
    toggleButton->setIcon(icon);
}

void PaneAutoHide::dock()
{
    if (!docked)
    {
        SetStripIcon(true);
        if (payload)
        {
            // The strip stays at the window's edge: at the left the payload follows it, otherwise
            // it goes before it, to the left or above. Inserting also makes the payload a child of
            // this widget again.
            if (position == 1)
                paneLayout->insertWidget(1, payload);
            else
                paneLayout->insertWidget(0, payload);
        }
        docked = true;
        hideTimer.stop();
        if (payload)
            payload->show();
        Preferences().SetValue(preferences::Group::FilterDialog, SettingsKey(), true);
    }
    toggleButton->setToolTip(WrapToolTip(
        tr("Click to un-dock the pane. This will make the central preview bigger. You can bring back "
           "the pane by hovering the mouse pointer over this area.")));
}

void PaneAutoHide::unDock()
{
    if (docked)
    {
        SetStripIcon(false);
        if (payload)
        {
            paneLayout->removeWidget(payload);
            toggleButton->show();
            payload->setParent(hostWindow);
            payload->hide();
        }
        // After a click the mouse still rests on the strip, and its next move would pop the
        // payload up at once. Entering or leaving the pane lifts this.
        suppressHoverShow = true;
        updateGeometry();
        // Must precede autoResizePayload(), which leaves a bottom pane's payload alone while
        // docked is true.
        docked = false;
        autoResizePayload();
        hideTimer.start();
        lastActivity = clock();
        Preferences().SetValue(preferences::Group::FilterDialog, SettingsKey(), false);
    }
    toggleButton->setToolTip(
        WrapToolTip(tr("Click to dock the pane. This will make the controls visible all the time.")));
}

void PaneAutoHide::toggleDock()
{
    UIUsageCounts()[objectName() + QStringLiteral(" Toggled")] += 1;
    if (!docked)
    {
        suppressHoverShow = false;
        dock();
    }
    else
        unDock();
}

void PaneAutoHide::showPane()
{
    if (!docked && payload)
    {
        autoResizePayload();
        payload->raise();
        payload->show();
        hideTimer.start();
        lastActivity = clock();
    }
    suppressHoverShow = false;
}

void PaneAutoHide::hidePane()
{
    if (!docked && payload)
    {
        payload->hide();
        hideTimer.stop();
    }
}

// Polls the cursor because controls inside the payload can take mouse events that the filter on
// the payload itself does not see. With the cursor last seen over the pane at 5000, the tick at
// 6000 gives 1000 and keeps it, while the one at 6100 gives 1100 and hides it.
void PaneAutoHide::onTimeOut()
{
    QPoint const global = cursor();
    bool over = toggleButton->rect().contains(toggleButton->mapFromGlobal(global));
    if (payload && payload->rect().contains(payload->mapFromGlobal(global)))
        over = true;
    qint64 const now = clock();
    if (over)
        lastActivity = now;
    if (now - lastActivity > 1000)
    {
        // Needed here as well, since hidePane() does nothing without a payload and the timer would
        // go on running.
        hideTimer.stop();
        hidePane();
    }
}

bool PaneAutoHide::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == toggleButton && IsMouseEvent(event->type()) && payload && !payload->isVisible() &&
        !suppressHoverShow)
    {
        UIUsageCounts()[objectName() + QStringLiteral(" Shown")] += 1;
        showPane();
    }
    else if (watched == payload)
    {
        if (event->type() == QEvent::Resize)
        {
            if (parentWidget() && parentWidget()->layout())
                parentWidget()->layout()->update();
        }
        else if (IsMouseEvent(event->type()) && !docked)
            lastActivity = clock();
    }
    return QWidget::eventFilter(watched, event);
}

// No layout manages the floating payload, so it has to be placed again when the pane is resized or
// moved.
void PaneAutoHide::resizeEvent(QResizeEvent* event)
{
    if (!docked)
        autoResizePayload();
    QWidget::resizeEvent(event);
}

void PaneAutoHide::moveEvent(QMoveEvent* event)
{
    if (!docked)
        autoResizePayload();
    QWidget::moveEvent(event);
}

void PaneAutoHide::enterEvent(QEvent* event)
{
    suppressHoverShow = false;
    QWidget::enterEvent(event);
}

void PaneAutoHide::leaveEvent(QEvent* event)
{
    suppressHoverShow = false;
    QWidget::leaveEvent(event);
}

// Works in the host window's coordinates, taking one dimension from the payload's size hint and
// the other from the strip. With a strip 20 wide and 600 high at (0, 40), position 1 and a hint
// width of 300, the payload gets (20, 40, 300, 600); at position 2, with the strip at x 980, it
// starts at x 680.
void PaneAutoHide::autoResizePayload()
{
    if (!payload || !hostWindow)
        return;
    QSize const hint = payload->sizeHint();
    auto toHost = [this](QPoint stripPoint)
    { return hostWindow->mapFromGlobal(toggleButton->mapToGlobal(stripPoint)); };
    QPoint const topLeft = toHost(QPoint(0, 0));
    int const stripWidth = toggleButton->width();
    int const stripHeight = toggleButton->height();
    switch (position)
    {
    case 1:
    {
        QPoint const right = toHost(QPoint(stripWidth, 0));
        payload->setGeometry(right.x(), right.y(), hint.width(), stripHeight);
        break;
    }
    case 2:
        payload->setGeometry(topLeft.x() - hint.width(), topLeft.y(), hint.width(), stripHeight);
        break;
    default:
        if (!docked)
            payload->setGeometry(topLeft.x(), topLeft.y() - hint.height(), stripWidth, hint.height());
        break;
    }
}
