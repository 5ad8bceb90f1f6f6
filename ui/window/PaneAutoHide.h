#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <functional>

class QBoxLayout;
class QToolButton;

/// A side pane of the main window: a thin strip at the window's edge and its payload. Docked,
/// the payload sits beside the strip; floating, it becomes a hidden child of the host window that
/// pops up over the preview while the mouse touches the strip and hides again a second after the
/// mouse has left both. Pressing the strip switches; the state is kept across runs in
/// "FilterDialog"/"PaneAutoHide-<name>".
class PaneAutoHide : public QWidget
{
    Q_OBJECT

public:
    /// Milliseconds of a monotonic clock, and the cursor's global position; tests hand their own.
    using Clock = std::function<qint64()>;
    using CursorSource = std::function<QPoint()>;

    /// position: 1 strip at the left edge, 2 at the right edge, 3 at the bottom edge.
    PaneAutoHide(QWidget* parent, int position, QWidget* payload, QString const& name, Clock clock = {},
                 CursorSource cursor = {});

    bool IsDocked() const { return docked; }
    QToolButton* Strip() const { return toggleButton; }
    QWidget* Payload() const { return payload; }
    bool HideTimerRunning() const { return hideTimer.isActive(); }

public slots:
    void dock();
    void unDock();
    void toggleDock();
    void showPane();
    void hidePane();
    void onTimeOut();
    void autoResizePayload();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetStripIcon(bool forDocked);
    QString SettingsKey() const;

    int position;
    QWidget* payload;
    QWidget* hostWindow;
    QToolButton* toggleButton;
    QBoxLayout* paneLayout;
    bool docked = false;
    QTimer hideTimer;
    qint64 lastActivity = 0;
    bool suppressHoverShow = false;
    Clock clock;
    CursorSource cursor;
};
