/*
 * Shows failed assertions and platform alerts as modal Qt boxes on the GUI thread. A worker's
 * report goes through a blocking call of the application's JzAssertFailed slot;
 * DeliverAssertToHandler then passes it to the process-wide handler with a result pointer, and the
 * worker acts on the answer it gets back. A process-wide flag stops further assertion boxes once
 * No was pressed. Alerts cross to the GUI thread in the same blocking way but ignore that flag.
 */
#include "app/diagnostics/ApplicationAssertHandler.h"

#include "imaging/diagnostics/Console.h"
#include "imaging/diagnostics/DebugUtil.h"
#include "platform/alert/NativeAlert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <mutex>

namespace
{

std::atomic<bool> g_suppressed{false};
// Serialises reports of worker threads; the GUI thread never takes it.
std::mutex g_workerReportMutex;

std::mutex g_runnerMutex;
AssertBoxRunner g_runner;

int RunBoxForReal(QMessageBox& box)
{
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // The Debugger button is a custom one, for which standardButton would return NoButton, so it
    // is recognised by its role.
    if (clicked && box.buttonRole(clicked) == QMessageBox::ActionRole)
        return kAssertDebuggerAnswer;
    return box.standardButton(clicked);
}

int RunBox(QMessageBox& box)
{
    AssertBoxRunner runner;
    {
        // The runner is copied under the lock and run after its release; a box may stay open for
        // long, and a runner that calls SetAssertBoxRunner would otherwise deadlock.
        std::lock_guard<std::mutex> lock(g_runnerMutex);
        runner = g_runner;
    }
    return runner ? runner(box) : RunBoxForReal(box);
}

void Answer(int answer)
{
    // Yes, or any other value, changes nothing, so the next failed assertion is shown again.
    if (answer == QMessageBox::No)
        g_suppressed.store(true);
    else if (answer == kAssertDebuggerAnswer && DebuggerAttached())
        InvokeDebugger();
}

bool OnGuiThread(QCoreApplication* app)
{
    return QThread::currentThread() == app->thread();
}

} // namespace

void ApplicationAssertHandler(const char* file, unsigned int line, const char* function, int* result)
{
    const QString fileText = QString::fromLatin1(file ? file : "");
    const QString functionText = QString::fromLatin1(function ? function : "");
    const QString message =
        QCoreApplication::translate("DebugUtil", "Assertion failed on line %1 in file %2 (function %3).")
            .arg(line)
            .arg(fileText, functionText);

    QCoreApplication* app = QCoreApplication::instance();
    // A worker leaves this line to the GUI thread's pass through the handler; writing it here as
    // well would print it twice.
    if (!app || OnGuiThread(app))
        Jz_WriteToConsole(message);

    if (g_suppressed.load())
        return;

    if (!app)
    {
        BasicAssert(file, line, function, result);
        return;
    }

    if (!OnGuiThread(app))
    {
        // Held until the answer has been acted on, so a No takes effect before the next worker
        // goes on. Were the GUI thread to wait for this lock, it and the worker waiting for it
        // would block each other.
        std::lock_guard<std::mutex> lock(g_workerReportMutex);
        // Checked again because another worker's box may have been answered No while this one
        // waited for the lock.
        if (g_suppressed.load())
            return;
        int answer = 0;
        // The blocking connection keeps this frame, and so the address of answer, alive until the
        // slot has returned. It would deadlock if used on the GUI thread itself, which the branch
        // above excludes.
        const bool delivered = QMetaObject::invokeMethod(app, "JzAssertFailed", Qt::BlockingQueuedConnection,
                                                         Q_ARG(QString, fileText), Q_ARG(unsigned int, line),
                                                         Q_ARG(QString, functionText), Q_ARG(void*, &answer));
        if (delivered)
            Answer(answer);
        return;
    }

    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setText(message);
    box.setInformativeText(QCoreApplication::translate("DebugUtil", "Continue viewing failed assertions?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    if (DebuggerAttached())
        box.addButton(QCoreApplication::translate("DebugUtil", "Debugger"), QMessageBox::ActionRole);
    const int answer = RunBox(box);

    // With a result pointer the caller is waiting for the button and acts on it in its own thread,
    // so acting here too would handle the answer twice.
    if (result)
        *result = answer;
    else
        Answer(answer);
}

void DeliverAssertToHandler(const QString& file, unsigned int line, const QString& function, void* result)
{
    // Named arrays keep the bytes behind constData() valid until the handler returns.
    const QByteArray fileBytes = file.toLocal8Bit();
    const QByteArray functionBytes = function.toLocal8Bit();
    DebugUtil::Instance().assertFailed(fileBytes.constData(), line, functionBytes.constData(),
                                       static_cast<int*>(result));
}

void SetAssertBoxRunner(AssertBoxRunner runner)
{
    std::lock_guard<std::mutex> lock(g_runnerMutex);
    g_runner = std::move(runner);
}

void InstallQtAlertPresenter()
{
    platform::SetAlertPresenter(
        [](const platform::AlertRequest& request) -> int
        {
            auto show = [&request]() -> int
            {
                QMessageBox box(QApplication::activeWindow());
                box.setIcon(request.style == platform::AlertStyle::Stop      ? QMessageBox::Critical
                            : request.style == platform::AlertStyle::Warning ? QMessageBox::Warning
                                                                             : QMessageBox::Information);
                box.setWindowTitle(QCoreApplication::applicationName());
                box.setText(QString::fromStdString(request.header));
                box.setInformativeText(QString::fromStdString(request.message));
                QList<QAbstractButton*> buttons;
                if (request.buttons.empty())
                    buttons << box.addButton(QMessageBox::Ok);
                // The list keeps the request's order, which the box's own layout may change; the
                // second title therefore answers 1 wherever it appears.
                for (const std::string& title : request.buttons)
                    buttons << box.addButton(QString::fromStdString(title), QMessageBox::AcceptRole);
                box.exec();
                const int index = buttons.indexOf(box.clickedButton());
                // Closing the box without one of these buttons counts as the first, index 0.
                return index < 0 ? 0 : index;
            };
            QCoreApplication* app = QCoreApplication::instance();
            // Message boxes need a QApplication; with a plain QCoreApplication, or none, the
            // console takes the alert.
            if (!qobject_cast<QApplication*>(app))
                return platform::PrintAlertOnConsole(request);
            if (OnGuiThread(app))
                return show();
            int answer = 0;
            // Blocking is what makes the captured references valid, since they point into this
            // waiting frame.
            QMetaObject::invokeMethod(
                app, [&answer, &show]() { answer = show(); }, Qt::BlockingQueuedConnection);
            return answer;
        });
}

namespace diagnostics_testing
{
void ResetApplicationAssertSuppression()
{
    // Clears only the flag; an installed box runner stays.
    g_suppressed.store(false);
}
} // namespace diagnostics_testing
