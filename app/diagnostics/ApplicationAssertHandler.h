#pragma once

#include <functional>

class QMessageBox;
class QString;

/// The application's assertion handler: a Qt message box on the GUI thread; reports from worker
/// threads are serialised and wait until the GUI thread has shown and closed the box.
void ApplicationAssertHandler(const char* file, unsigned int line, const char* function, int* result);

/// What the application object's JzAssertFailed slot does on the GUI thread: hands the report to
/// the process-wide DebugUtil, whose handler stores the pressed button in *result.
void DeliverAssertToHandler(const QString& file, unsigned int line, const QString& function, void* result);

/// Answer of the assertion box when its "Debugger" button was pressed.
constexpr int kAssertDebuggerAnswer = 0x40000000;

/// Runs the modal assertion box and returns QMessageBox::Yes, QMessageBox::No or
/// kAssertDebuggerAnswer. Tests install one that answers without a person; an empty function
/// restores the real box.
using AssertBoxRunner = std::function<int(QMessageBox& box)>;
void SetAssertBoxRunner(AssertBoxRunner runner);

/// Alerts of the platform layer become Qt message boxes while an application object exists.
void InstallQtAlertPresenter();

namespace diagnostics_testing
{
void ResetApplicationAssertSuppression();
} // namespace diagnostics_testing
