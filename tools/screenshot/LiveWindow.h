#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class FilterWindow;
class StandaloneHostApplication;

// What the developer tools that drive the program's own window share (brushfold-screenshot and
// brushfold-walkthrough): the program's start on a photograph with a private home, and a driver
// that takes the main window the application opens and tells when its preview has settled.

/// Points home and the base folders of settings, data and caches below root: every QSettings and
/// every user data folder of the run then lives there.
bool UsePrivateHome(QString const& root);

/// Takes the window the application opens and waits on it. "Settled" is read from the window's
/// and the preview's signals: a full-resolution pass has completed since the wait began and since
/// the last time the window started one (FilterStep1), the second redraw step has come (nothing
/// is scheduled), neither preview tile runs, the navigator is not rendering and no thumbnail of
/// the settings browser is being rendered. Because the window starts a pass on a timer a few
/// milliseconds after a change, that state must also hold through a quiet spell longer than the
/// window's second-step delay. A deadline ends the run with a message naming what it was waiting
/// for.
class LiveWindowDriver : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QSize size{1600, 1000};
        int timeoutSeconds = 120;
        /// Tasks per render stage of the preview; 0: the preview's own choice.
        int tasks = 0;
        /// The prefix of the tool's messages.
        QString tool;
    };

    /// The application must have been made and not yet run; the driver quits it when done.
    LiveWindowDriver(StandaloneHostApplication& application, Options options, QObject* parent = nullptr);

    /// Schedules the steps; call before the event loop runs.
    void Start();
    /// Ends the run with status 1 and the reason on the error output (once; later calls are
    /// ignored).
    void Fail(QString const& reason);
    /// 0 after success, 1 after a failure, -1 while running.
    int Status() const { return status_; }

    /// Longer than the window's second redraw step (300 ms in the product dialog), so that a
    /// change whose pass the window has not started yet is not taken for a settled preview.
    static constexpr int kQuietMs = 600;

protected:
    /// The window is there, at the asked size, and its first full-resolution pass has settled.
    virtual void WindowReady() = 0;
    /// What a timed-out wait found, added to its message (nothing by default).
    virtual QString WaitDetail() const { return QString(); }

    bool eventFilter(QObject* watched, QEvent* event) override;

    /// Waits until the preview is settled, then runs next. Settled needs a full-resolution pass
    /// finished after the first passesBefore passes (by default: after this call), so a wait that
    /// begins once the awaited pass may already be over names the count from before its cause.
    void WaitForSettledPreview(QString const& what, std::function<void()> next, int passesBefore = -1);
    /// How many full-resolution passes have finished since the window opened.
    int PassesDone() const { return passesDone_; }
    /// Waits until condition holds (looked at every few milliseconds), then runs next.
    void WaitUntil(QString const& what, std::function<bool()> condition, std::function<void()> next);
    /// The deadline starts again from now (a run of many steps gives each its own limit).
    void RestartDeadline();
    /// Ends the run with status 0.
    void Succeed();
    /// Prints a line on the standard output.
    static void PrintLine(QString const& text);

    /// The image's visible part and the preview's viewport, in window coordinates.
    QRect ViewportInWindow() const;
    QRect ImageInWindow() const;

    StandaloneHostApplication& application_;
    Options options_;
    QPointer<FilterWindow> window_;

private:
    void PrepareStoredState();
    void TakeWindow();
    bool PreviewSettled() const;
    /// No settings browser thumbnail is being rendered.
    static bool BrowserThumbnailsDone();
    void CheckSettled();
    void QuietSpellOver();
    void PollCondition();
    void OnPassStarted();
    void OnPassDone();
    void OnDeadline();

    QTimer deadline_;
    QTimer quiet_;
    QTimer poll_;
    int status_ = -1;

    QString waitingFor_;
    std::function<void()> next_;
    std::function<bool()> condition_;
    int passesDone_ = 0;
    int passesAtWaitStart_ = 0;
    bool passPending_ = false;
    bool secondStepPending_ = false;
};

/// Starts the program as brushfold4 starts (the product dialog as the main window, every medium,
/// the standalone application with the photographs as its arguments), makes the driver and runs
/// the event loop. A message box of the program ends the run with its text. Answers the driver's
/// status, or 1 when the program could not start or ended before the driver was done.
int RunLiveProgram(
    char* programName, QStringList const& photos, QString const& tool,
    std::function<std::unique_ptr<LiveWindowDriver>(StandaloneHostApplication&)> const& makeDriver);
