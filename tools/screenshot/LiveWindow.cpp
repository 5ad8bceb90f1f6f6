/*
 * Runs the standalone application with its real main window and steps through it without a person
 * at the keyboard. RunLiveProgram builds the application and a driver, starts the driver and runs
 * the event loop until Fail or Succeed sets the status. Signals, filtered events and timers update
 * a few flags and a count of finished passes; CheckSettled weighs them, and once the preview has
 * stayed settled for a quiet spell the stored continuation runs. There is one continuation at a
 * time, so a new wait replaces the one before it.
 */
#include "tools/screenshot/LiveWindow.h"

#include "app/application/StandaloneHostApplication.h"
#include "media/MediaCatalog.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/filter/GeneralFilter.h"
#include "ui/preview/PreviewTile.h"
#include "ui/product/BrushfoldDialog.h"
#include "ui/product/DialogFactory.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/scene/ThumbnailWidget.h"
#include "ui/settings/ThumbnailFactory.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <cmath>
#include <cstdio>
#include <vector>

// Points the home and XDG folders below root, so it has to run before anything looks up its
// settings or cache path. When a folder cannot be made it returns false with the environment still
// unchanged.
bool UsePrivateHome(QString const& root)
{
    QDir const base(root);
    for (char const* sub : {"config", "data", "cache"})
        if (!base.mkpath(QString::fromLatin1(sub)))
            return false;
    // Absolute paths are needed: the XDG rules call for them, and a relative one would change
    // meaning with the working directory.
    qputenv("HOME", QFile::encodeName(base.absolutePath()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(base.absoluteFilePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(base.absoluteFilePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(base.absoluteFilePath(QStringLiteral("cache"))));
    return true;
}

LiveWindowDriver::LiveWindowDriver(StandaloneHostApplication& application, Options options, QObject* parent)
    : QObject(parent), application_(application), options_(std::move(options))
{
    // The deadline and the quiet spell fire once per start, while the poll repeats every 20 ms
    // until it is stopped.
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &LiveWindowDriver::OnDeadline);
    quiet_.setSingleShot(true);
    connect(&quiet_, &QTimer::timeout, this, &LiveWindowDriver::QuietSpellOver);
    poll_.setInterval(20);
    connect(&poll_, &QTimer::timeout, this, &LiveWindowDriver::PollCondition);
}

void LiveWindowDriver::PrintLine(QString const& text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    // Output to a pipe or file is buffered in blocks; flushing lets a reading process see each
    // line as it is printed.
    std::fflush(stdout);
}

// Only arms the driver: the deadline and the event filter take effect once the event loop runs, so
// this is called just before exec().
void LiveWindowDriver::Start()
{
    PrepareStoredState();
    waitingFor_ = QStringLiteral("the main window to open");
    RestartDeadline();
    // The application opens its window on a later turn of the event loop; its first showing
    // tells that it is there.
    application_.installEventFilter(this);
}

void LiveWindowDriver::RestartDeadline()
{
    // Starting a running timer begins its full span again. The two wait functions do not do this
    // themselves, so successive waits share one time limit unless this is called between them.
    deadline_.start(options_.timeoutSeconds * 1000);
}

void LiveWindowDriver::PrepareStoredState()
{
    // A fresh settings folder is a first run: the usage-report consent and the import of an
    // earlier version's settings would put dialogs over the window. Both count as answered.
    Preferences settings;
    // An answer already stored is kept; only a missing one is filled in.
    if (!settings.Contains(preferences::analyticsEnabled))
        settings.Write(preferences::analyticsEnabled, false);
    if (!settings.Contains(preferences::userSettingsImported))
        settings.Write(preferences::userSettingsImported, true);
}

bool LiveWindowDriver::eventFilter(QObject* watched, QEvent* event)
{
    if (!window_ && event->type() == QEvent::Show && watched->inherits("FilterWindow"))
    {
        // A filter on the application sees the events of every object in it, so it is taken off as
        // soon as the window is found. That also keeps a second Show from queuing TakeWindow
        // again.
        application_.removeEventFilter(this);
        // The filter runs before the window has handled its own Show event; the zero timer puts
        // the work off until that is finished.
        QTimer::singleShot(0, this, &LiveWindowDriver::TakeWindow);
    }
    else if (window_ && watched == window_->Navigator() && event->type() == QEvent::MetaCall)
    {
        // The navigator's thumbnail arrives as a queued call; look again once it has been taken.
        QTimer::singleShot(0, this, &LiveWindowDriver::CheckSettled);
    }
    // Events are only watched, never swallowed, so the application behaves as it would without the
    // driver.
    return false;
}

void LiveWindowDriver::Fail(QString const& reason)
{
    // The first outcome stands: a later failure neither changes the status nor prints a second
    // reason.
    if (status_ >= 0)
        return;
    status_ = 1;
    deadline_.stop();
    quiet_.stop();
    poll_.stop();
    std::fprintf(stderr, "%s: %s\n", options_.tool.toLocal8Bit().constData(),
                 reason.toLocal8Bit().constData());
    QCoreApplication::exit(1);
}

void LiveWindowDriver::Succeed()
{
    if (status_ >= 0)
        return;
    // The other two timers may still fire, but their slots return at once when the status is set.
    deadline_.stop();
    status_ = 0;
    QCoreApplication::exit(0);
}

void LiveWindowDriver::TakeWindow()
{
    window_ = qobject_cast<FilterWindow*>(application_.GetMainWindow());
    // Being a FilterWindow is not enough; the window must be the product's own dialog, or the run
    // would go on with the wrong one.
    if (!window_ || !qobject_cast<BrushfoldDialog*>(window_.data()))
    {
        Fail(QStringLiteral("The application did not open the product's main window."));
        return;
    }
    Preview* const scene = window_->PreviewScene();
    ThumbnailWidget* const navigator = window_->Navigator();
    if (!scene || !window_->View() || !navigator)
    {
        Fail(QStringLiteral("The main window has no preview or no navigator."));
        return;
    }
    // A modal box over the window would wait for a click that never comes.
    scene->SetErrorPresenter([this](QString const& message)
                             { Fail(QStringLiteral("The preview failed: %1").arg(message)); });
    navigator->SetMessagePresenter([this](QString const& message)
                                   { Fail(QStringLiteral("The navigator failed: %1").arg(message)); });
    // A count of 0 leaves the renderer's own task count in place.
    if (options_.tasks > 0)
        scene->Renderer().SetTaskCount(options_.tasks);

    connect(window_, &FilterWindow::FilterStep1, this, &LiveWindowDriver::OnPassStarted);
    connect(window_, &FilterWindow::FilterStep2, this,
            [this]
            {
                secondStepPending_ = false;
                CheckSettled();
            });
    // An announced rerun has not started a pass yet, so the flags still look settled. Stopping the
    // spell here keeps the continuation from running just before the picture changes.
    connect(window_, &FilterWindow::rerunFilterComingSoon, &quiet_, &QTimer::stop);
    // Connected after the window's own connection, so the navigator has started its thumbnail
    // (or found nothing to do) when OnPassDone looks at it.
    connect(scene, &Preview::PreviewProcessingDone, this, &LiveWindowDriver::OnPassDone);
    navigator->installEventFilter(this);
    connect(&ThumbnailFactory::Instance(), &ThumbnailFactory::thumbnailFinished, this,
            &LiveWindowDriver::CheckSettled);

    // Without a window manager a maximised window keeps its minimum size; the size is asked for
    // directly.
    window_->showNormal();
    window_->resize(options_.size);
    WaitForSettledPreview(QStringLiteral("the first full-resolution preview pass, the navigator and the "
                                         "settings browser's thumbnails"),
                          [this] { WindowReady(); });
}

// Runs next once a pass has finished beyond the baseline and everything is quiet. A caller that
// sets off a pass can hand in the count from before its action: with 3 noted and the pass already
// finished, 4 exceeds 3 and the wait ends, whereas the default baseline of 4 would wait for a
// fifth.
void LiveWindowDriver::WaitForSettledPreview(QString const& what, std::function<void()> next,
                                             int passesBefore)
{
    waitingFor_ = what;
    // PreviewSettled answers false while a condition is set, so one left over from WaitUntil would
    // block this wait.
    condition_ = nullptr;
    poll_.stop();
    next_ = std::move(next);
    passesAtWaitStart_ = passesBefore >= 0 ? passesBefore : passesDone_;
    quiet_.stop();
    // Everything may be settled already, in which case no further signal would come to prompt the
    // check.
    CheckSettled();
}

// For states that no signal announces: the condition is tried every 20 ms, and next runs the first
// time it holds. The deadline still limits the wait.
void LiveWindowDriver::WaitUntil(QString const& what, std::function<bool()> condition,
                                 std::function<void()> next)
{
    waitingFor_ = what;
    quiet_.stop();
    next_ = std::move(next);
    condition_ = std::move(condition);
    poll_.start();
}

void LiveWindowDriver::PollCondition()
{
    if (status_ >= 0 || !condition_)
    {
        poll_.stop();
        return;
    }
    // A condition may look at the window's widgets: none are left to look at once it is gone.
    if (!window_)
    {
        Fail(QStringLiteral("The main window closed while waiting for %1.").arg(waitingFor_));
        return;
    }
    if (!condition_())
        return;
    poll_.stop();
    condition_ = nullptr;
    // The continuation is moved out and the member cleared before the call, because next() usually
    // starts another wait. Clearing afterwards would erase the continuation that wait had just
    // stored.
    std::function<void()> next = std::move(next_);
    next_ = nullptr;
    next();
}

bool LiveWindowDriver::PreviewSettled() const
{
    // Without a continuation there is nothing to run, and while a condition is set the poll
    // decides instead.
    if (!window_ || !next_ || condition_)
        return false;
    Preview* const scene = window_->PreviewScene();
    ThumbnailWidget* const navigator = window_->Navigator();
    PreviewTile& full = scene->Renderer().FullResTile();
    // Finished tiles alone do not suffice: a stale result means another pass is due, and the pass
    // count guards against accepting the picture from before the wait. With 2 passes at the start,
    // a third has to finish.
    return passesDone_ > passesAtWaitStart_ && !passPending_ && !secondStepPending_ && !full.IsRunning() &&
           !full.IsResultStale() && !scene->Renderer().LowResTile().IsRunning() && !scene->ErrorLatched() &&
           navigator->HasImage() && !navigator->IsRendering() && BrowserThumbnailsDone();
}

bool LiveWindowDriver::BrowserThumbnailsDone()
{
    // The factory starts the next request as one finishes, so with none rendering nothing more
    // will come: the queue is empty, the factory is stopped, or it stalled with requests left,
    // which the tools report rather than waiting for ever.
    return !ThumbnailFactory::Instance().IsRendering();
}

void LiveWindowDriver::CheckSettled()
{
    // A spell already under way is not extended by further signals; it is cut short by a new pass,
    // an announced rerun or a new wait.
    if (status_ >= 0 || quiet_.isActive() || !PreviewSettled())
        return;
    quiet_.start(kQuietMs);
}

void LiveWindowDriver::QuietSpellOver()
{
    // Work that does not stop the timer, such as a thumbnail, may have begun during the spell, so
    // the state is checked again. If it is no longer settled, a later signal starts a fresh spell.
    if (status_ >= 0 || !PreviewSettled())
        return;
    std::function<void()> next = std::move(next_);
    next_ = nullptr;
    next();
}

void LiveWindowDriver::OnPassStarted()
{
    // Both flags are raised together but cleared by separate signals, in OnPassDone and on
    // FilterStep2. Each of those checks again, so the order in which they arrive does not matter.
    passPending_ = true;
    secondStepPending_ = true;
    quiet_.stop();
}

void LiveWindowDriver::OnPassDone()
{
    ++passesDone_;
    passPending_ = false;
    CheckSettled();
}

void LiveWindowDriver::OnDeadline()
{
    // The window's state is added only while the window exists, since a time-out can also strike
    // before it has opened.
    QString state;
    if (window_)
    {
        ThumbnailWidget* const navigator = window_->Navigator();
        state = QStringLiteral(" (full-resolution passes finished: %1, since this wait began: %2; a pass %3; "
                               "the navigator %4; settings thumbnails %5)")
                    .arg(passesDone_)
                    .arg(passesDone_ - passesAtWaitStart_)
                    .arg(passPending_ ? QStringLiteral("was running") : QStringLiteral("was not running"))
                    .arg(navigator && navigator->IsRendering() ? QStringLiteral("was rendering")
                                                               : QStringLiteral("was idle"))
                    .arg(BrowserThumbnailsDone() ? QStringLiteral("idle") : QStringLiteral("rendering"));
    }
    QString const detail = WaitDetail();
    // The three texts go in through one arg call, which replaces them together; chained calls
    // would take a percent marker inside one text for a place to fill.
    Fail(QStringLiteral("Timed out after %1 s waiting for %2%3.%4")
             .arg(options_.timeoutSeconds)
             .arg(waitingFor_, state, detail.isEmpty() ? QString() : QLatin1Char(' ') + detail));
}

QRect LiveWindowDriver::ViewportInWindow() const
{
    // The window must still exist here and in ImageInWindow; neither checks for it.
    QWidget* const viewport = window_->View()->viewport();
    return QRect(viewport->mapTo(window_, QPoint(0, 0)), viewport->size());
}

QRect LiveWindowDriver::ImageInWindow() const
{
    Preview* const scene = window_->PreviewScene();
    QSize const output = GeneralFilterInstance ? GeneralFilterInstance->GetOutputImageSize() : QSize();
    double const zoom = scene->Zoom();
    QRect const viewport = ViewportInWindow();
    // An output of 3000 x 2000 at zoom 0.25 measures 750 x 500. With offset (10, 20) and a 600 x
    // 400 viewport at (200, 50) in the window, it moves to (210, 70) and is cut to 590 x 380, the
    // part that can be seen.
    QRect const image(scene->ImageOffset(), QSize(static_cast<int>(std::lround(output.width() * zoom)),
                                                  static_cast<int>(std::lround(output.height() * zoom))));
    return image.translated(viewport.topLeft()).intersected(viewport);
}

int RunLiveProgram(
    char* programName, QStringList const& photos, QString const& tool,
    std::function<std::unique_ptr<LiveWindowDriver>(StandaloneHostApplication&)> const& makeDriver)
{
    // Returns 1 so that a caller can report a reason and leave with the exit status in one
    // statement.
    auto failure = [&tool](QString const& reason)
    {
        std::fprintf(stderr, "%s: %s\n", tool.toLocal8Bit().constData(), reason.toLocal8Bit().constData());
        return 1;
    };
    // Without a display the window is drawn offscreen rather than not at all.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // As the program starts: the product dialog as the main window, every medium, then the
    // standalone application with the photographs as its arguments.
    RegisterBrushfoldDialogFactory();
    if (!RegisterAllMedia())
        return failure(QStringLiteral("A medium could not be registered."));

    // The argument pointers lead into these byte arrays, so the vector is filled completely before
    // any pointer is taken and outlives the application.
    std::vector<QByteArray> encoded;
    for (QString const& photo : photos)
        encoded.push_back(QFile::encodeName(photo));
    std::vector<char*> arguments{programName};
    for (QByteArray& photo : encoded)
        arguments.push_back(photo.data());
    // Counted before the closing null is added: two photographs give a count of 3 and four
    // entries.
    int argc = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);

    int status = 1;
    {
        // Declared before the application because the message handler refers to it and can be
        // called while the application is being built, when there is no driver yet.
        LiveWindowDriver* driver = nullptr;
        StandaloneHostApplication::Services services = StandaloneHostApplication::DefaultServices();
        // A message box would stop the run for good: its text ends the run instead.
        services.criticalBox = [&driver, &failure](QString const& text)
        {
            if (driver)
                driver->Fail(QStringLiteral("The program reported: %1").arg(text));
            else
                failure(QStringLiteral("The program reported: %1").arg(text));
        };
        StandaloneHostApplication application(argc, arguments.data(), services);
        QFont font(UIFontFamily());
        font.setWeight(QFont::Normal);
        font.setItalic(false);
        QApplication::setFont(font);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

        // Created after the application and therefore destroyed before it, so the driver never
        // outlives the object it refers to.
        std::unique_ptr<LiveWindowDriver> const made = makeDriver(application);
        driver = made.get();
        driver->Start();
        application.exec();
        status = driver->Status();
        // The driver goes away at the end of this block. With the pointer cleared, a message
        // reported during the teardown is printed instead of reaching a destroyed driver.
        driver = nullptr;
        // A negative status means that the event loop ended without Fail or Succeed, for instance
        // because the window was closed; that counts as a failure.
        if (status < 0)
            status = failure(QStringLiteral("The program ended before the run was done."));
    }
    return status;
}
