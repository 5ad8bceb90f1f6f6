#pragma once

#include "tools/screenshot/ShotOptions.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <functional>

class FilterWindow;
class StandaloneHostApplication;

/// Drives one shot through the program's own start: it puts the shot's stored state in place
/// before the window opens, then takes the window the application opened, gives it the shot's
/// size, waits for the first full-resolution pass, applies the setting, medium, split mode and
/// zoom the way the controls do, waits again, and writes the window as a PNG.
///
/// "Done" is read from the window's and the preview's signals: a full-resolution pass has
/// completed since the wait began and since the last time the window started one (FilterStep1),
/// the second redraw step has come (nothing is scheduled), neither preview tile runs, the
/// navigator is not rendering and no thumbnail of the settings browser is being rendered. Because the window
/// starts a pass on a timer a few milliseconds after a change, that state must also hold through a quiet
/// spell longer than the window's second-step delay before the shot is taken. A deadline for the whole run
/// ends it with a message naming what it was waiting for.
class ShotDriver : public QObject
{
    Q_OBJECT

public:
    /// The application must have been made and not yet run; the driver quits it when done.
    ShotDriver(StandaloneHostApplication& application, ShotOptions options, QObject* parent = nullptr);

    /// Schedules the steps; call before the event loop runs.
    void Start();
    /// Ends the run with status 1 and the reason on the error output (once; later calls are
    /// ignored).
    void Fail(QString const& reason);
    /// 0 after a written shot, 1 after a failure, -1 while running.
    int Status() const { return status_; }

    /// Longer than the window's second redraw step (300 ms in the product dialog), so that a
    /// change whose pass the window has not started yet is not taken for a settled preview.
    static constexpr int kQuietMs = 600;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PrepareStoredState();
    void TakeWindow();
    void ApplyShotChoices();
    void WriteShot();

    bool ApplySetting();
    bool ApplyMedium();
    bool ApplySplitMode();
    bool ApplyZoom();

    /// Waits until the preview is settled, then runs next.
    void WaitForSettledPreview(QString const& what, std::function<void()> next);
    bool PreviewSettled() const;
    /// No settings browser thumbnail is being rendered.
    static bool BrowserThumbnailsDone();
    void CheckSettled();
    void QuietSpellOver();
    void OnPassStarted();
    void OnPassDone();
    void OnDeadline();
    /// The image's visible part and the preview's viewport, in window coordinates.
    QRect ViewportInWindow() const;
    QRect ImageInWindow() const;

    StandaloneHostApplication& application_;
    ShotOptions options_;
    QPointer<FilterWindow> window_;
    QTimer deadline_;
    QTimer quiet_;
    int status_ = -1;

    QString waitingFor_;
    std::function<void()> next_;
    int passesDone_ = 0;
    int passesAtWaitStart_ = 0;
    bool passPending_ = false;
    bool secondStepPending_ = false;
};
