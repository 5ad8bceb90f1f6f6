/*
 * Plays a user's session against the running window: xdotool sends mouse and key events, and each
 * effect is read back from widgets, parameters and files. WindowReady starts the first entry of
 * steps_; a step that runs to its end calls StepDone, which reports it, takes a picture and posts
 * NextStep. Steps are chains of WaitUntil and WaitForSettledPreview callbacks, so values needed
 * later are captured or kept in members. Expect collects a failure and lets the walk go on,
 * whereas code that calls Fail stops there. Later steps build on earlier ones: undo needs the
 * drag, and the comparison needs the saved file and the oil paint that the media step leaves
 * chosen.
 */
#include "tools/walkthrough/WalkDriver.h"

#include "app/application/StandaloneHostApplication.h"
#include "app/render/RenderDelegates.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/ParameterMapsEqual.h"
#include "render/settings/SettingsManager.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/CustomSlider.h"
#include "ui/controls/ListBoxControl.h"
#include "ui/controls/SliderControl.h"
#include "ui/files/SaveDialog.h"
#include "ui/preview/PreviewTile.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindow.h"
#include "ui/window/ShownSetting.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cmath>
#include <memory>

namespace
{

// The adapter is reached through the global filter instance; without an instance the result is
// null, which a caller has to expect.
IHostAdapter* Host()
{
    return GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr;
}

/// Media whose picture still follows the split of a render into tasks and blocks: their 1:1
/// preview (one block) need not equal the saved file (several tasks).
bool FollowsTheSplit(int medium)
{
    using namespace ParamId;
    // Oil paint is not among these, which is why SwitchMedia ends on it. CompareWithSavedFile
    // refuses the four media listed here instead of measuring them.
    return medium == FiPA || medium == FiPO || medium == FiCP || medium == FiCO;
}

/// The mean and the largest absolute difference per sample between two pictures of one size.
std::pair<double, int> Difference(QImage const& a, QImage const& b)
{
    // Both pictures must have the same size and at least one pixel: the loops run over the first
    // one's size and the mean divides by its area. For single pixels (10, 20, 30) and (13, 20, 24)
    // the differences are 3, 0 and 6, so the mean is 9 / 3 = 3 and the largest is 6. Alpha is not
    // compared.
    double sum = 0.0;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
        {
            QRgb const p = a.pixel(x, y);
            QRgb const q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
            {
                // The absolute value is taken per sample, so a channel that is too bright cannot
                // cancel one that is too dark.
                sum += std::abs(d);
                largest = std::max(largest, std::abs(d));
            }
        }
    // The leading 3.0 makes the whole product a double, so the sample count of a large picture
    // cannot overflow an int.
    return {sum / (3.0 * a.width() * a.height()), largest};
}

/// How far the finest JPEG moves a painting's samples on average, with room to spare.
constexpr double kJpegMeanDifference = 2.0;

} // namespace

// The base class is initialised before walk_, so the lambda reads the timeout while options is
// still intact; the move into walk_ comes afterwards. Code in the body has to use walk_, not
// options.
WalkDriver::WalkDriver(StandaloneHostApplication& application, WalkOptions options, QObject* parent)
    : LiveWindowDriver(
          application,
          [&options]
          {
              Options o;
              o.timeoutSeconds = options.stepTimeoutSeconds;
              o.tool = QStringLiteral("brushfold-walkthrough");
              return o;
          }(),
          parent),
      walk_(std::move(options))
{
    // The order matters. The undo step compares with values the slider step stored, the save step
    // writes the batch that the second image has joined, and the comparison reads a file of that
    // save. A new step belongs where the state it needs already exists and where it leaves the
    // window usable for the next.
    steps_ = {{QStringLiteral("style-list-escape"), [this] { StyleListEscape(); }},
              {QStringLiteral("next-setting-burst"), [this] { NextSettingBurst(); }},
              {QStringLiteral("media"), [this] { SwitchMedia(); }},
              {QStringLiteral("slider"), [this] { DragSlider(); }},
              {QStringLiteral("undo-redo"), [this] { UndoRedo(); }},
              {QStringLiteral("zoom"), [this] { ZoomEntries(); }},
              {QStringLiteral("second-image-close"), [this] { SecondImageAndClose(); }},
              {QStringLiteral("save"), [this] { SaveToFreshFolder(); }},
              {QStringLiteral("compare"), [this] { CompareOneToOne(); }}};
    // The program must not end on its own while the walk goes on.
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this]
            {
                // A negative status is taken as a walk still under way, so an end that follows a
                // result is not reported as a failure. The index test keeps the name lookup inside
                // steps_.
                if (Status() < 0 && stepIndex_ < steps_.size())
                    Fail(QStringLiteral("The program ended during step '%1'.").arg(steps_[stepIndex_].name));
            });
}

// The names are repeated by hand, so a step added or renamed in the constructor must be changed
// here too. The command line checks --skip against this list, while the walk itself compares with
// the names in steps_; a name missing here could not be skipped.
QStringList WalkDriver::StepNames()
{
    QStringList names;
    // The steps are made by the constructor; their names alone need no window.
    for (char const* name : {"style-list-escape", "next-setting-burst", "media", "slider", "undo-redo",
                             "zoom", "second-image-close", "save", "compare"})
        names << QString::fromLatin1(name);
    return names;
}

// Brings the window to the front, puts the pointer inside it and starts the walk once it is
// active. Without that wait the first clicks and keys could reach a window that does not take
// input yet.
void WalkDriver::WindowReady()
{
    window_->raise();
    window_->activateWindow();
    // The keyboard goes where the pointer is when no window manager gives the focus.
    Xdo({QStringLiteral("mousemove"), QString::number(window_->mapToGlobal(QPoint(10, 10)).x()),
         QString::number(window_->mapToGlobal(QPoint(10, 10)).y())});
    WaitUntil(
        QStringLiteral("the main window to become active"), [this] { return window_->isActiveWindow(); },
        [this]
        {
            // NextStep increments before it looks at the list, so it cannot start step 0. This
            // block does the same work for that one step, and a skipped first step goes on through
            // NextStep to index 1.
            stepIndex_ = 0;
            if (!steps_.empty())
            {
                RestartDeadline();
                PrintLine(QStringLiteral("step: %1").arg(steps_[0].name));
                if (walk_.skip.contains(steps_[0].name))
                {
                    PrintLine(QStringLiteral("  skipped"));
                    NextStep();
                }
                else
                    steps_[0].run();
            }
        });
}

// Moves to the following step, or ends the walk when the index reaches the size of the list: with
// nine steps, leaving index 8 gives 9 and the verdict. Apart from the first step, every step is
// started here.
void WalkDriver::NextStep()
{
    ++stepIndex_;
    if (stepIndex_ >= steps_.size())
    {
        if (failedSteps_.isEmpty())
        {
            PrintLine(QStringLiteral("walk-through: every step passed"));
            Succeed();
        }
        else
        {
            // The single failures were printed by StepDone when they happened; the last message
            // names the steps again, so that the end of the output tells which ones to look at.
            Fail(QStringLiteral("Failed steps: %1.").arg(failedSteps_.join(QStringLiteral(", "))));
        }
        return;
    }
    RestartDeadline();
    Step const& step = steps_[stepIndex_];
    PrintLine(QStringLiteral("step: %1").arg(step.name));
    if (walk_.skip.contains(step.name))
    {
        PrintLine(QStringLiteral("  skipped"));
        // A skipped step calls this method again directly, so several in a row nest, at most as
        // deep as the list is long. It never passes through StepDone and therefore leaves no
        // picture and no verdict.
        NextStep();
        return;
    }
    step.run();
}

// Closes the current step, and must be called once per step: a second call would post a second
// NextStep, and the step after it would start while the next one is still running. A path that has
// called Fail returns without coming here.
void WalkDriver::StepDone()
{
    Step const& step = steps_[stepIndex_];
    if (!stepFailures_.isEmpty())
    {
        failedSteps_ << step.name;
        for (QString const& failure : stepFailures_)
            std::fprintf(stderr, "brushfold-walkthrough: step '%s': %s\n",
                         step.name.toLocal8Bit().constData(), failure.toLocal8Bit().constData());
        // The list belongs to one step. Left filled, it would make the following step count as
        // failed too.
        stepFailures_.clear();
    }
    else
    {
        PrintLine(QStringLiteral("  passed"));
    }
    // Taken while stepIndex_ still points at the finished step, because the file name is built
    // from it.
    SaveShot();
    // On a later turn of the loop: the step's own waits have unwound.
    QTimer::singleShot(0, this, &WalkDriver::NextStep);
}

// Records a failure without stopping anything. The caller decides whether the step can continue or
// has to end with StepDone; the text is printed there under the step's name.
void WalkDriver::Expect(bool condition, QString const& failure)
{
    if (!condition)
        stepFailures_ << failure;
}

void WalkDriver::SaveShot()
{
    // Without --shots the folder is empty and no picture is taken. The window is tested as well,
    // since it may be gone by the time a step reports.
    if (walk_.shotFolder.isEmpty() || !window_)
        return;
    QDir().mkpath(walk_.shotFolder);
    // Numbers start at 1 and have two digits so that the files sort in walking order: index 0
    // gives "01-style-list-escape.png". Skipped steps keep their number, so a step has the same
    // file name whatever --skip says.
    QString const name =
        QStringLiteral("%1-%2.png").arg(stepIndex_ + 1, 2, 10, QLatin1Char('0')).arg(steps_[stepIndex_].name);
    // The widget paints itself into the picture; the screen is not copied. Other top-level
    // windows, such as an open menu or dialog, therefore do not appear in it.
    window_->grab().toImage().save(QDir(walk_.shotFolder).filePath(name), "PNG");
}

// ---- real input ----

bool WalkDriver::Xdo(QStringList const& arguments)
{
    // Runs one xdotool command and blocks until it ends, for at most 30 seconds. The window shares
    // this thread, so it handles the events after the return: callers must wait for the effect
    // with WaitUntil and not test it right away.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    // Three different failures are caught: a program that did not start or finish in time, one
    // that crashed, and one that ended with an error code. The exit code means nothing after a
    // crash, so the exit status is tested before it.
    if (!xdotool.waitForFinished(30000) || xdotool.exitStatus() != QProcess::NormalExit ||
        xdotool.exitCode() != 0)
    {
        Fail(QStringLiteral("xdotool %1 failed: %2 %3")
                 .arg(arguments.join(QLatin1Char(' ')), xdotool.errorString(),
                      QString::fromLocal8Bit(xdotool.readAllStandardError())));
        // Fail has been called already, so a caller that gets false from here can simply return.
        return false;
    }
    return true;
}

// Clicks with the left button at a point in the widget's own coordinates. A null or hidden widget
// is recorded as a failure of the step, so callers may pass the result of a lookup without testing
// it first.
bool WalkDriver::Click(QWidget* widget, QPoint at)
{
    if (!widget || !widget->isVisible())
    {
        Expect(false, QStringLiteral("%1 is not visible to click.")
                          .arg(widget ? QString::fromLatin1(widget->metaObject()->className())
                                      : QStringLiteral("A control")));
        return false;
    }
    // A negative x stands for "no place given" and means the centre of the widget.
    if (at.x() < 0)
        at = widget->rect().center();
    QPoint const global = widget->mapToGlobal(at);
    QPoint const near = widget->mapToGlobal(QPoint(1, 1));
    // The pointer comes in from the widget's corner, so the widget sees it enter before the
    // press even when the pointer was already on the spot (under a pop-up that has closed since).
    return Xdo({QStringLiteral("mousemove"), QString::number(near.x()), QString::number(near.y()),
                QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                QStringLiteral("click"), QStringLiteral("1")});
}

bool WalkDriver::Key(QString const& key)
{
    // The braces select the overload that takes a list; passing the plain string would call this
    // same method again without end.
    return Key(QStringList{key});
}

bool WalkDriver::GiveKeyboard()
{
    // Without a window manager nobody gives the keyboard back to a window once a pop-up has taken
    // and released it, nor to a dialog that opens: the walk does what a window manager would.
    if (QApplication::activePopupWidget())
        return true;
    // A modal dialog comes before the main window, because the window behind it takes no input
    // while the dialog is open. This is how Return reaches the file dialog or the question about
    // unsaved changes.
    QWidget* const target =
        QApplication::activeModalWidget() ? QApplication::activeModalWidget() : window_.data();
    // With neither a dialog nor a window there is nothing to focus, and that counts as success;
    // false always means that xdotool failed.
    return !target || Xdo({QStringLiteral("windowfocus"), QString::number(target->winId())});
}

bool WalkDriver::Key(QStringList const& keys)
{
    // The whole list goes into one xdotool call, so the keys arrive in order and the focus is set
    // just once, before the first of them.
    return GiveKeyboard() && Xdo(QStringList{QStringLiteral("key")} + keys);
}

bool WalkDriver::TypeText(QString const& text)
{
    // The delay leaves 20 ms between characters. The return says that the text was sent, not that
    // the field has it, so the caller still waits for the field to show the whole text.
    return GiveKeyboard() &&
           Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

QComboBox* WalkDriver::StyleSelector() const
{
    // More than one control may be bound to the medium's parameter. The first one that is a list
    // with a visible combo box is taken, since the user could not click the others; null means
    // that there is none.
    for (ParameterControl* control : window_->KeyControls().values(ParamId::FiMO))
        if (auto* list = qobject_cast<ListBoxControl*>(control))
            if (list->ComboBox() && list->ComboBox()->isVisible())
                return list->ComboBox();
    return nullptr;
}

int WalkDriver::Medium() const
{
    // Read from the parameters and not from the list on the screen, so a wait on it proves that a
    // choice has reached the filter. Without a filter instance the result is 0.
    return GeneralFilterInstance ? GetIntParameter(GeneralFilterInstance->currentParameters, ParamId::FiMO)
                                 : 0;
}

// The class name also matches derived classes: "QDialog" finds a QFileDialog or a QMessageBox as
// well. The main window is left out so that such a search can find just what lies over it. Callers
// use a null result as the sign that a dialog has closed.
QWidget* WalkDriver::VisibleTopLevel(char const* className)
{
    // Only once the window system shows it: before that its place on the screen may still move.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->inherits(className) && !top->inherits("FilterWindow") &&
            top->windowHandle() && top->windowHandle()->isExposed())
            return top;
    return nullptr;
}

bool WalkDriver::eventFilter(QObject* watched, QEvent* event)
{
    // Compared with a guarded pointer: the filter also sees the window's widgets while they are destroyed.
    if (previewViewport_ && watched == previewViewport_ && event->type() == QEvent::MouseButtonRelease)
        ++previewClicks_;
    // The release is counted and then passed on, so the preview still handles the click as it
    // would without the walk.
    return LiveWindowDriver::eventFilter(watched, event);
}

void WalkDriver::ClickPreview(std::function<void()> next, bool plainKeys)
{
    QWidget* const viewport = window_->View()->viewport();
    // The viewport is looked up and remembered at each call. Installing the same filter again on
    // one object does not add it twice, so a release is still counted once.
    previewViewport_ = viewport;
    viewport->installEventFilter(this);
    // Taken before the click, so that releases of earlier clicks do not satisfy the wait. With a
    // count of 2 the wait ends when it reaches 3.
    int const clicks = previewClicks_;
    if (!Click(viewport))
        return;
    WaitUntil(
        QStringLiteral("the click on the picture"), [this, clicks] { return previewClicks_ > clicks; },
        [this, next, plainKeys]
        {
            // Keys typed into a text field would not reach the window's commands.
            QWidget* const focus = QApplication::focusWidget();
            // A line edit would swallow the period keys of the burst as text. Callers that send
            // Ctrl shortcuts pass false and skip this test.
            if (plainKeys && qobject_cast<QLineEdit*>(focus))
            {
                Expect(false, QStringLiteral("After a click on the picture the keyboard is still in a text "
                                             "field (%1): the window's keys do not work.")
                                  .arg(focus->objectName().isEmpty()
                                           ? QString::fromLatin1(focus->metaObject()->className())
                                           : focus->objectName()));
                // To go on, the keyboard is moved where it belongs.
                window_->View()->setFocus(Qt::MouseFocusReason);
            }
            next();
        });
}

// ---- the steps ----

void WalkDriver::StyleListEscape()
{
    QComboBox* const combo = StyleSelector();
    if (!combo)
    {
        Fail(QStringLiteral("The window shows no \"Artistic Style:\" list."));
        return;
    }
    // Remembered before the list opens, because closing it with Escape must leave the medium as it
    // was.
    int const before = Medium();
    if (!Click(combo))
        return StepDone();
    WaitUntil(
        QStringLiteral("the style list to open"), [combo] { return combo->view()->isVisible(); },
        [this, combo, before]
        {
            if (!Key(QStringLiteral("Escape")))
                return;
            WaitUntil(
                QStringLiteral("the style list to close after Escape"),
                [combo] { return !combo->view()->isVisible(); },
                [this, before]
                {
                    // One pass of the window proves it is still running and listening.
                    window_->UpdateView();
                    WaitForSettledPreview(
                        QStringLiteral("a preview pass after the style list closed"),
                        [this, before]
                        {
                            Expect(window_->isVisible(), QStringLiteral("The window closed on Escape."));
                            Expect(Medium() == before, QStringLiteral("Escape changed the medium."));
                            StepDone();
                        });
                });
        });
}

void WalkDriver::NextSettingBurst()
{
    auto* const browser = window_->findChild<SettingsWidget*>();
    if (!browser || !browser->isVisible())
    {
        Expect(false, QStringLiteral("The window shows no settings browser."));
        return StepDone();
    }
    QStringList const keys = browser->Scene()->KeysInDisplayOrder();
    // Gives -1 when nothing is selected, which makes the sum below come out right. With 50
    // settings and index 2 selected, 64 presses end at (2 + 64) % 50 = 16; with none selected they
    // end at 63 % 50 = 13, because the first press goes to index 0. An empty list is handled
    // apart, as the modulo would divide by zero.
    int const from = keys.indexOf(browser->Scene()->SelectedKey());
    int const presses = 64;
    // Every setting of the All view is reachable, and the next-setting key wraps past the last to
    // the first; with nothing selected the first press selects the first.
    QString const expected = keys.isEmpty() ? QString() : keys.value((from + presses) % keys.size());
    // The keys go to the window, as after a click on the picture; they come as fast as a held key.
    ClickPreview([this, browser, expected, presses] { BurstKeys(browser, expected, presses); }, true);
}

// Sends the burst while the event loop keeps running, measures how long the window stops
// answering, and then waits until its parts agree on the expected setting. Everything the
// callbacks need is shared or captured, since this method returns long before the burst is over.
void WalkDriver::BurstKeys(SettingsWidget* browser, QString const& expected, int presses)
{
    // The last key's pass may be over before everything else agrees: the settled wait counts
    // passes from here, not from its own start.
    int const passesBefore = PassesDone();
    // The focus and all keys go into one command. Key is not used because it blocks until xdotool
    // ends. At 15 ms apart, 64 keys take about one second.
    QStringList arguments{QStringLiteral("windowfocus"), QString::number(window_->winId()),
                          QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("15")};
    for (int i = 0; i < presses; ++i)
        arguments << QStringLiteral("period");
    // The longest time the window did not answer while the keys came and were taken in.
    auto stall = std::make_shared<qint64>(0);
    auto beat = std::make_shared<QElapsedTimer>();
    auto* heart = new QTimer(this);
    heart->setInterval(10);
    // Each tick measures the time since the one before and keeps the longest. If the thread is
    // busy for 200 ms, no tick comes in that time and the next one reports about 200; an idle
    // window gives values near the 10 ms interval.
    connect(heart, &QTimer::timeout, this, [stall, beat] { *stall = std::max(*stall, beat->restart()); });
    beat->start();
    heart->start();
    // Started before xdotool, so the time printed as agreed includes the typing itself.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    // xdotool types while the window runs: a blocking wait here would hold the window's thread
    // for the whole burst, queue every key and count the wait as the window's stall.
    auto* typing = new QProcess(this);
    connect(typing, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, typing](int code, QProcess::ExitStatus status)
            {
                Expect(status == QProcess::NormalExit && code == 0,
                       QStringLiteral("xdotool failed while typing: %1")
                           .arg(QString::fromLocal8Bit(typing->readAllStandardError())));
                // The process frees itself once it has finished, which is why the check below
                // holds it through a guarded pointer.
                typing->deleteLater();
            });
    typing->start(QStringLiteral("xdotool"), arguments);
    if (!typing->waitForStarted(30000))
    {
        Fail(QStringLiteral("xdotool could not start: %1").arg(typing->errorString()));
        return;
    }
    QPointer<QProcess> const typist(typing);
    SettingsManager* const catalogue = browser->Manager();
    // Nothing is compared while keys are still coming, because the expected setting may be passed
    // on the way. With 50 settings, starting at index 2, the 14th press already shows index 16,
    // and the 64th shows it again.
    auto consistent = [this, expected, catalogue, typist]
    {
        QStringList off;
        if (typist && typist->state() != QProcess::NotRunning)
            off << QStringLiteral("xdotool is still typing");
        else
            off = ShownSettingDisagreements(*window_, *catalogue, expected);
        // Rewritten at every check and emptied once all parts agree, so it describes the latest
        // state and not an earlier one.
        disagreement_ = off.isEmpty()
                            ? QString()
                            : QStringLiteral("Not agreeing: %1.").arg(off.join(QStringLiteral("; ")));
        return off.isEmpty();
    };
    WaitUntil(QStringLiteral("title, browser, panel and preview to agree on the setting of the last key"),
              consistent,
              [this, stall, heart, started, expected, passesBefore]
              {
                  // Read before the wait for the preview, so the rendering is not part of the
                  // figure. The stall timer runs on until the preview has settled and does include
                  // that time.
                  qint64 const agreed = started->elapsed();
                  WaitForSettledPreview(
                      QStringLiteral("the preview of the last key's setting"),
                      [this, stall, heart, agreed, expected]
                      {
                          heart->deleteLater();
                          PrintLine(QStringLiteral("  %1: agreed after %2 ms; longest stall %3 ms")
                                        .arg(expected)
                                        .arg(agreed)
                                        .arg(*stall));
                          StepDone();
                      },
                      passesBefore);
              });
}

void WalkDriver::SwitchMedia()
{
    QComboBox* const combo = StyleSelector();
    if (!combo)
    {
        Fail(QStringLiteral("The window shows no \"Artistic Style:\" list."));
        return;
    }
    int const count = combo->count();
    // A wrong number is recorded, but the walk still visits as many entries as the list really
    // has.
    Expect(count == 10, QStringLiteral("The style list offers %1 media, not ten.").arg(count));
    // Every medium once, each chosen in the open list, ending on the one the window started with.
    auto targets = std::make_shared<std::vector<int>>();
    int const start = std::max(0, combo->currentIndex());
    // With ten entries and index 3 current this gives 4 to 9, then 0 to 3. Starting one past the
    // current entry makes each choice a real change and puts the starting medium last.
    for (int i = 1; i <= count; ++i)
        targets->push_back((start + i) % count);
    auto position = std::make_shared<size_t>(0);
    // The function runs once per medium and is called again from the last callback of each visit.
    // It lives on the heap because it is still needed after SwitchMedia has returned.
    auto visit = std::make_shared<std::function<void()>>();
    *visit = [this, combo, targets, position, self = std::weak_ptr<std::function<void()>>(visit)]
    {
        // Only the waits under way hold the function; held by itself it would never be freed.
        auto const visit = self.lock();
        // The walk goes on with oil paint, whose picture does not follow the split of a render,
        // so that its 1:1 preview can be held to the saved file.
        int const oil = combo->findData(ParamId::FiOP);
        // Added when the round is over and the list stands on another medium; the test below then
        // sees one more target. After that visit the current entry is oil paint and nothing more
        // is added. If the list lacks oil paint, findData gives -1 and the walk ends where it is.
        if (*position == targets->size() && oil >= 0 && combo->currentIndex() != oil)
            targets->push_back(oil);
        if (*position >= targets->size())
        {
            StepDone();
            return;
        }
        int const target = targets->at(*position);
        int const medium = combo->itemData(target).toInt();
        int const from = combo->currentIndex();
        QString const name = combo->itemText(target);
        // On the focused list Down and Up move by one.
        QStringList keys;
        // At most one of the two loops adds keys. From 3 to 4 it is one Down; from 9 to 0 it is
        // nine times Up, since the walk does not rely on the list wrapping round.
        for (int i = from; i < target; ++i)
            keys << QStringLiteral("Down");
        for (int i = target; i < from; ++i)
            keys << QStringLiteral("Up");
        auto chosen = [this, combo, medium, name, position, visit]
        {
            // The keys pass through the media in between, and the wait is for the final one. It
            // also requires the list to be closed, so that the next visit starts from the same
            // state.
            WaitUntil(
                QStringLiteral("%1 to be chosen").arg(name),
                [this, combo, medium] { return !combo->view()->isVisible() && Medium() == medium; },
                [this, name, position, visit]
                {
                    WaitForSettledPreview(QStringLiteral("the preview of %1").arg(name),
                                          [this, name, position, visit]
                                          {
                                              PrintLine(QStringLiteral("  %1").arg(name));
                                              ++*position;
                                              (*visit)();
                                          });
                });
        };
        if (combo->hasFocus())
        {
            // The list kept the keyboard since the last choice.
            if (Key(keys))
                chosen();
            return;
        }
        // The first time: the list is opened with a click and the medium chosen in it.
        if (!Click(combo))
            return StepDone();
        WaitUntil(
            QStringLiteral("the style list to open"), [combo] { return combo->view()->isVisible(); },
            [this, combo, target, chosen]
            {
                // The medium is clicked in the open list (Enter there reaches the window's Save too).
                QAbstractItemView* const list = combo->view();
                QModelIndex const item =
                    list->model()->index(target, combo->modelColumn(), list->rootIndex());
                // The item has to be scrolled into view first: the rectangle of an entry outside
                // the visible part lies outside the viewport, and the click would miss the list.
                list->scrollTo(item);
                if (Click(list->viewport(), list->visualRect(item).center()))
                    chosen();
            });
    };
    (*visit)();
}

void WalkDriver::DragSlider()
{
    slider_ = nullptr;
    SliderControl* chosen = nullptr;
    for (SliderControl* control : window_->findChildren<SliderControl*>())
    {
        CustomSlider* const slider = control->Slider();
        // The first slider that suits a drag to the right is taken: wide enough for a clear
        // movement, bound to a parameter, and more than 10 below its maximum so that there is room
        // for the value to rise.
        if (slider && slider->isVisible() && slider->isEnabled() && slider->width() > 60 &&
            !control->GetKeys().isEmpty() && control->Value() < control->MaximumValue() - 10)
        {
            chosen = control;
            break;
        }
    }
    if (!chosen)
    {
        Expect(false, QStringLiteral("No visible slider to drag."));
        return StepDone();
    }
    CustomSlider* const slider = chosen->Slider();
    slider_ = slider;
    sliderKey_ = chosen->GetKeys().first();
    // Stored in members together with the key, because the undo step needs them after this one has
    // ended.
    beforeDrag_ = GeneralFilterInstance->currentParameters.value(sliderKey_);
    // From the handle's place along the groove, half a handle in from each end.
    double const travel =
        slider->maximum() > slider->minimum()
            ? double(slider->value() - slider->minimum()) / (slider->maximum() - slider->minimum())
            : 0.0;
    // The handle is taken to be as wide as the slider is high. For a slider 220 wide and 20 high
    // at a quarter of its range, the press lands at 10 + 0.25 * 200 = 60 and the drag ends 55
    // pixels further right, at 115.
    int const handle = slider->height();
    QPoint const from(handle / 2 + static_cast<int>(travel * (slider->width() - handle)),
                      slider->height() / 2);
    QPoint const a = slider->mapToGlobal(from);
    QPoint const b = slider->mapToGlobal(from + QPoint(slider->width() / 4, 0));
    auto x = [](int v) { return QString::number(v); };
    // The pointer moves in three stages while the button is down: 5 pixels, halfway, then the end.
    // The slider thus sees a drag with movement and not a jump. Press, moves and release are one
    // command, so no other call can come between them.
    if (!Xdo({QStringLiteral("mousemove"), x(a.x()), x(a.y()), QStringLiteral("mousedown"),
              QStringLiteral("1"), QStringLiteral("mousemove"), x(a.x() + 5), x(a.y()),
              QStringLiteral("mousemove"), x((a.x() + b.x()) / 2), x(a.y()), QStringLiteral("mousemove"),
              x(b.x()), x(b.y()), QStringLiteral("mouseup"), QStringLiteral("1")}))
        return;
    // Waits for the parameter and not for the handle, since a handle that moves without changing
    // the setting would prove nothing.
    WaitUntil(
        QStringLiteral("the dragged slider to change its value"),
        [this] { return GeneralFilterInstance->currentParameters.value(sliderKey_) != beforeDrag_; },
        [this]
        {
            WaitForSettledPreview(
                QStringLiteral("the preview after the drag"),
                [this]
                {
                    // Read after the preview has settled, so it is the value at the end of the
                    // drag and not one passed on the way. The redo must bring back exactly this
                    // value.
                    afterDrag_ = GeneralFilterInstance->currentParameters.value(sliderKey_);
                    PrintLine(
                        QStringLiteral("  %1 -> %2").arg(beforeDrag_.toString(), afterDrag_.toString()));
                    StepDone();
                });
        });
}

void WalkDriver::UndoRedo()
{
    // The key is set by the slider step. If that step was skipped or found no slider, there is
    // nothing to compare with and this step fails.
    if (!sliderKey_)
    {
        Expect(false, QStringLiteral("There was no drag to undo."));
        return StepDone();
    }
    // The keys go to the preview, as after a click on the picture.
    // Ctrl+Z and Ctrl+Y work wherever the keyboard is: no check of the focus.
    ClickPreview([this] { UndoThenRedo(); }, false);
}

// Sends one Ctrl+Z and one Ctrl+Y, so the whole drag has to be a single entry of the history: an
// undo that returned to a value in the middle of the drag would never satisfy the first wait.
void WalkDriver::UndoThenRedo()
{
    if (!Key(QStringLiteral("ctrl+z")))
        return;
    auto value = [this] { return GeneralFilterInstance->currentParameters.value(sliderKey_); };
    WaitUntil(
        QStringLiteral("Ctrl+Z to take the drag back"), [value, this] { return value() == beforeDrag_; },
        [this, value]
        {
            WaitForSettledPreview(QStringLiteral("the preview after the undo"),
                                  [this, value]
                                  {
                                      if (!Key(QStringLiteral("ctrl+y")))
                                          return;
                                      WaitUntil(
                                          QStringLiteral("Ctrl+Y to bring the drag again"),
                                          [value, this] { return value() == afterDrag_; },
                                          [this] {
                                              WaitForSettledPreview(
                                                  QStringLiteral("the preview after the redo"),
                                                  [this] { StepDone(); });
                                          });
                                  });
        });
}

void WalkDriver::ZoomEntries()
{
    // The navigator's buttons and every entry of its zoom menu, each clicked where the user sees it.
    struct Entry
    {
        QString text;
        double factor; // 0: fit
    };
    auto entries = std::make_shared<std::vector<Entry>>();
    // The first two entries are buttons, and the branch at "*position < 2" relies on their place.
    // Menu entries must be added after them.
    entries->push_back({QStringLiteral("Fit"), 0.0});
    entries->push_back({QStringLiteral("1:1"), 1.0});
    QMenu* const menu = window_->ZoomMenu();
    if (menu)
        for (QAction* action : menu->actions())
            entries->push_back({action->text(), action->data().toDouble()});
    Expect(entries->size() > 2, QStringLiteral("The navigator offers no zoom menu."));
    auto position = std::make_shared<size_t>(0);
    auto visit = std::make_shared<std::function<void()>>();
    *visit = [this, entries, position, menu, self = std::weak_ptr<std::function<void()>>(visit)]
    {
        // Only the waits under way hold the function; held by itself it would never be freed.
        auto const visit = self.lock();
        // The end of the round. The window is put back to Fit, and the step is finished once the
        // view reports it.
        if (*position >= entries->size())
        {
            // Back to Fit for the steps that follow.
            for (QToolButton* button : window_->findChildren<QToolButton*>())
                if (button->defaultAction() && button->defaultAction()->text() == QLatin1String("Fit"))
                    Click(button);
            WaitUntil(
                QStringLiteral("Fit"), [this] { return window_->View()->IsFitted(); },
                [this] { StepDone(); });
            return;
        }
        Entry const entry = entries->at(*position);
        auto next = [this, entry, position, visit]
        {
            Preview* const scene = window_->PreviewScene();
            WaitUntil(
                QStringLiteral("the zoom %1").arg(entry.text),
                [this, entry, scene] {
                    // A factor of 0 is never compared with the scene's zoom, as the fitted zoom
                    // depends on the size of the window and the picture. Other factors are
                    // compared with a small tolerance because they are floating-point numbers.
                    return entry.factor == 0.0 ? window_->View()->IsFitted()
                                               : std::abs(scene->Zoom() - entry.factor) < 1e-6;
                },
                [this, entry, position, visit]
                {
                    window_->UpdateView();
                    WaitForSettledPreview(QStringLiteral("the preview at %1").arg(entry.text),
                                          [this, entry, position, visit]
                                          {
                                              PrintLine(QStringLiteral("  %1").arg(entry.text));
                                              ++*position;
                                              (*visit)();
                                          });
                });
        };
        if (*position < 2)
        {
            QToolButton* found = nullptr;
            for (QToolButton* button : window_->findChildren<QToolButton*>())
                if (button->isVisible() && button->defaultAction() &&
                    button->defaultAction()->text() == entry.text)
                    found = button;
            if (!found)
            {
                // A missing button is recorded and the round goes on with the next entry, so one
                // fault does not hide the state of the others.
                Expect(false, QStringLiteral("The navigator shows no \"%1\" button.").arg(entry.text));
                ++*position;
                return (*visit)();
            }
            if (!Click(found))
                return;
            next();
            return;
        }
        // A menu entry: the menu is opened by the navigator's menu button, then the entry clicked.
        QToolButton* opener = nullptr;
        // The button is recognised by the menu attached to it. The menu is not null here: without
        // one the list holds just the two buttons and this part is not reached.
        for (QToolButton* button : window_->findChildren<QToolButton*>())
            if (button->menu() == menu && button->isVisible())
                opener = button;
        QRect const pane = window_->rect();
        // A widget can count as visible and still lie partly outside the window's area, where the
        // user could not click it. The button's whole rectangle, mapped to the window, must
        // therefore be inside.
        if (!opener || !pane.contains(QRect(opener->mapTo(window_, QPoint(0, 0)), opener->size())))
        {
            Expect(false,
                   QStringLiteral("The zoom menu cannot be reached for %1: no visible button opens it.")
                       .arg(entry.text));
            ++*position;
            return (*visit)();
        }
        if (!Click(opener))
            return;
        WaitUntil(
            QStringLiteral("the zoom menu to open"), [menu] { return menu->isVisible(); },
            [this, menu, entry, next, position, visit]
            {
                QAction* target = nullptr;
                for (QAction* action : menu->actions())
                    if (action->text() == entry.text)
                        target = action;
                // The geometry of an action is given in the menu's own coordinates, which is what
                // Click expects for the menu.
                if (!target || !Click(menu, menu->actionGeometry(target).center()))
                    return;
                next();
            });
    };
    (*visit)();
}

void WalkDriver::SecondImageAndClose()
{
    IHostAdapter* const host = Host();
    QToolButton* add = nullptr;
    // The button is found by its tool tip, so the text here has to be changed together with the
    // one in the window.
    for (QToolButton* button : window_->findChildren<QToolButton*>())
        if (button->isVisible() && button->toolTip() == QLatin1String("Add new image(s) to batch"))
            add = button;
    if (!add || !host)
    {
        Expect(false, QStringLiteral("The window shows no \"+\" button."));
        return StepDone();
    }
    // Counted before the click; the step then waits for exactly one more, whatever number of
    // images the batch already had.
    int const images = host->GetImageCount();
    if (!Click(add))
        return;
    WaitUntil(
        QStringLiteral("the open dialog"), [] { return VisibleTopLevel("QFileDialog") != nullptr; },
        [this, host, images]
        {
            auto* dialog = qobject_cast<QFileDialog*>(VisibleTopLevel("QFileDialog"));
            // This is the object name that Qt's own file dialog gives its name field. A native
            // dialog of the desktop has no such child, so the step depends on Qt's dialog being
            // used.
            QLineEdit* name =
                dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!name)
            {
                Fail(QStringLiteral("The open dialog has no file name field."));
                return;
            }
            // Typed into the dialog's name field as a user types a path.
            Click(name);
            if (!TypeText(walk_.secondPhoto))
                return;
            // xdotool may be done before the window has handled the last characters. Return sent
            // too early would open a path that is cut short.
            WaitUntil(
                QStringLiteral("the typed path in the open dialog"),
                [name, this] { return name->text() == walk_.secondPhoto; },
                [this, host, images]
                {
                    if (!Key(QStringLiteral("Return")))
                        return;
                    WaitUntil(
                        QStringLiteral("the second image in the batch"),
                        [host, images] { return host->GetImageCount() == images + 1; },
                        [this]
                        {
                            window_->UpdateView();
                            WaitForSettledPreview(QStringLiteral("the preview with two images"),
                                                  [this] { CloseAndKeepWorking(); });
                        });
                });
        });
}

void WalkDriver::CloseAndKeepWorking()
{
    // The second image was never saved: closing must ask, and Enter must keep the work.
    QPushButton* const quit = window_->findChild<QPushButton*>(QStringLiteral("mainCancelButton"));
    if (!Click(quit))
        return StepDone();
    WaitUntil(
        QStringLiteral("the question about unsaved changes"),
        [] { return VisibleTopLevel("QMessageBox") != nullptr; },
        [this]
        {
            auto* box = qobject_cast<QMessageBox*>(VisibleTopLevel("QMessageBox"));
            QAbstractButton* keep = nullptr;
            // The button that keeps the work is told by its role and not by its label, so the
            // wording of the question can change freely.
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::RejectRole)
                    keep = button;
            QPushButton* const chosen = box->defaultButton();
            // The key press is a test of the default button, so it is sent only when that button
            // is the keeping one. Otherwise Return could close the program and end the walk here.
            bool const keeps = chosen && chosen == keep;
            Expect(keeps, QStringLiteral("The question's default button is \"%1\", not the one that keeps "
                                         "the work.")
                              .arg(chosen ? chosen->text() : QString()));
            // With the wrong default the walk clicks the keeping button itself, to go on.
            if (keeps ? !Key(QStringLiteral("Return")) : !Click(keep))
                return;
            WaitUntil(
                QStringLiteral("the question to close"),
                [] { return VisibleTopLevel("QMessageBox") == nullptr; },
                [this]
                {
                    window_->UpdateView();
                    WaitForSettledPreview(QStringLiteral("the preview after the question"),
                                          [this]
                                          {
                                              // Checked after a full preview pass: the window must
                                              // not just be there still but also go on working.
                                              Expect(window_->isVisible(),
                                                     QStringLiteral("The window closed."));
                                              StepDone();
                                          });
                });
        });
}

// The paths that a save of the whole batch must produce, one per image, built from the image's
// name, the save folder and the dialog's default suffix. They are worked out anew at each call, so
// they follow the batch as it is now.
QStringList WalkDriver::SavedFiles() const
{
    QStringList files;
    IHostAdapter* const host = Host();
    if (!host)
        return files;
    for (int id : host->GetImageIDs())
        files << MakeOutputFileName(host->GetImageName(id), walk_.saveFolder, SaveDialog::DefaultSuffix());
    return files;
}

void WalkDriver::SaveToFreshFolder()
{
    // The folder must be absent until this moment. That way a file found in it later can only come
    // from this save, and its mere existence is enough as proof.
    if (QFileInfo::exists(walk_.saveFolder) || !QDir().mkpath(walk_.saveFolder))
    {
        Fail(QStringLiteral("The save folder '%1' is not fresh or cannot be made.").arg(walk_.saveFolder));
        return;
    }
    if (!Click(window_->findChild<QPushButton*>(QStringLiteral("mainOKButton"))))
        return StepDone();
    WaitUntil(
        QStringLiteral("the save dialog"), [] { return VisibleTopLevel("SaveDialog") != nullptr; },
        [this]
        {
            auto* dialog = qobject_cast<SaveDialog*>(VisibleTopLevel("SaveDialog"));
            // The choice is clicked when it is offered and not yet set, so that the second image
            // is saved too; the wait below asks for the file of every image in the batch.
            if (dialog->allImagesRadio->isVisible() && !dialog->allImagesRadio->isChecked())
                Click(dialog->allImagesRadio);
            // The folder picker is the desktop's own dialog; the folder is given as it would give it.
            dialog->SetOtherFolder(walk_.saveFolder);
            // The finest JPEG, so that its compression hides as little as it can of a difference
            // between the preview and the file.
            dialog->jpegSlider->setValue(dialog->jpegSlider->maximum());
            if (!Click(dialog->saveButton))
                return;
            WaitUntil(
                QStringLiteral("the saved files, or a message"),
                [this]
                {
                    // This test must stay before the one for "QDialog": the save dialog and the
                    // progress window are signs of a save still under way and must not be taken
                    // for a message about its result.
                    if (VisibleTopLevel("SaveDialog") || VisibleTopLevel("StandAloneProgressAbort"))
                        return false;
                    if (VisibleTopLevel("QDialog"))
                        return true;
                    // One missing file keeps the wait going, so the save counts as finished when
                    // the last image has been written.
                    for (QString const& file : SavedFiles())
                        if (!QFileInfo::exists(file))
                            return false;
                    return true;
                },
                [this]
                {
                    // A dialog that is left at this point is treated as a message. Its text
                    // becomes the failure, and it is closed so that the comparison can still run.
                    if (QWidget* message = VisibleTopLevel("QDialog"))
                    {
                        QString text;
                        for (QTextEdit* edit : message->findChildren<QTextEdit*>())
                            text += edit->toPlainText();
                        Expect(false, QStringLiteral("The save reported: %1").arg(text.trimmed()));
                        Click(message->findChild<QPushButton*>(QStringLiteral("OKButton")));
                    }
                    else
                    {
                        PrintLine(QStringLiteral("  saved: %1").arg(SavedFiles().join(QStringLiteral(", "))));
                    }
                    WaitUntil(
                        QStringLiteral("no dialog over the window"),
                        [] { return VisibleTopLevel("QDialog") == nullptr; }, [this] { StepDone(); });
                });
        });
}

// Brings the preview to 1:1, where one pixel on the screen is one pixel of the picture, so that
// the two can be compared without scaling. If the button is not found, Click records the failure
// and the step ends.
void WalkDriver::CompareOneToOne()
{
    QToolButton* oneToOne = nullptr;
    for (QToolButton* button : window_->findChildren<QToolButton*>())
        if (button->isVisible() && button->defaultAction() &&
            button->defaultAction()->text() == QLatin1String("1:1"))
            oneToOne = button;
    if (!Click(oneToOne))
        return StepDone();
    WaitUntil(
        QStringLiteral("the zoom 1:1"),
        [this] { return std::abs(window_->PreviewScene()->Zoom() - 1.0) < 1e-9; },
        [this]
        {
            window_->UpdateView();
            WaitForSettledPreview(QStringLiteral("the preview at 1:1"), [this] { CompareWithSavedFile(); });
        });
}

void WalkDriver::CompareWithSavedFile()
{
    IHostAdapter* const host = Host();
    int const medium = Medium();
    if (FollowsTheSplit(medium))
    {
        Expect(false,
               QStringLiteral("The walk ended on a medium whose picture follows the split of a render; "
                              "its 1:1 preview is not held to the saved file."));
        return StepDone();
    }
    // The batch names its images by file name; the photographs are the walk's own.
    QString source = host->GetCurrentImageName();
    // The host's name may lack the folder, so it is matched by file name and replaced by the full
    // path given on the command line. Both the original photograph and the output name are derived
    // from it.
    for (QString const& photo : {walk_.photo, walk_.secondPhoto})
        if (QFileInfo(photo).fileName() == QFileInfo(source).fileName())
            source = photo;
    QString const saved = MakeOutputFileName(source, walk_.saveFolder, SaveDialog::DefaultSuffix());
    // The file, the photograph and the preview are all brought to the same format without alpha,
    // so that the samples compared later mean the same thing in each.
    QImage const file = QImage(saved).convertToFormat(QImage::Format_RGB32);
    QImage const photo = QImage(source).convertToFormat(QImage::Format_RGB32);
    // Also catches a saved file that does not exist, since loading it gives a null picture and
    // converting that stays null.
    if (file.isNull() || photo.isNull())
    {
        Expect(false, QStringLiteral("'%1' or '%2' cannot be read.").arg(saved, source));
        return StepDone();
    }
    // The visible part of the picture, in the window and in the picture's own pixels.
    QRect const shown = ImageInWindow();
    // The place of the picture's top left corner in window coordinates. With the viewport at (200,
    // 50) and an offset of (-300, -100) it is (-100, -50), so a shown area starting at (200, 50)
    // begins at pixel (300, 100) of the picture.
    QPoint const origin = ViewportInWindow().topLeft() + window_->PreviewScene()->ImageOffset();
    QRect const inImage = shown.translated(-origin);
    QImage const preview = window_->grab(shown).toImage().convertToFormat(QImage::Format_RGB32);
    // The sizes differ, for instance, on a screen with a scale factor, where the grabbed picture
    // has more pixels than the rectangle. Comparing anyway would read pixels that do not belong
    // together.
    if (preview.size() != inImage.size() || !file.rect().contains(inImage))
    {
        Expect(false,
               QStringLiteral("The 1:1 preview shows %1x%2 pixels at (%3, %4), outside the %5x%6 file.")
                   .arg(inImage.width())
                   .arg(inImage.height())
                   .arg(inImage.x())
                   .arg(inImage.y())
                   .arg(file.width())
                   .arg(file.height()));
        return StepDone();
    }
    // The same rectangle is cut from the file and from the photograph, so both means describe the
    // same part of the picture.
    auto const toFile = Difference(preview, file.copy(inImage));
    auto const toPhoto = Difference(preview, photo.copy(inImage));
    PrintLine(
        QStringLiteral("  1:1 preview against the saved file: mean %1, largest %2; against the photograph: "
                       "mean %3")
            .arg(toFile.first, 0, 'f', 2)
            .arg(toFile.second)
            .arg(toPhoto.first, 0, 'f', 2));
    // The saved file is a JPEG of the render: its compression alone moves samples a little.
    Expect(toFile.first <= kJpegMeanDifference,
           QStringLiteral("The 1:1 preview differs from the saved file by %1 per sample on average.")
               .arg(toFile.first, 0, 'f', 2));
    // Guards against a preview that shows the photograph instead of the painting. With means of
    // 1.5 to the file and 12 to the photograph, 3 is below 12 and the check passes; an unpainted
    // preview is at or near 0 from the photograph and fails.
    Expect(toFile.first * 2.0 < toPhoto.first,
           QStringLiteral("The preview is as near to the photograph as to the saved painting."));
    StepDone();
}
