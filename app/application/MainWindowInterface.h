#pragma once

#include <functional>
#include <memory>

class QWidget;

/// What the application object uses of the main window, which the window library supplies: the
/// widget (whose signal mainWindowClosed() ends a window session), the building of its interface,
/// the busy flag of its modal dialogs, its close result and its open-files dialog.
class MainWindowInterface
{
public:
    virtual ~MainWindowInterface() = default;

    /// The window itself; it has the signal mainWindowClosed().
    virtual QWidget* Widget() = 0;
    /// Builds the window's panes and controls.
    virtual void InitializeUI() = 0;
    /// Set while a modal dialog of the window is open; OK, Cancel and close then do nothing.
    virtual bool IsBusy() const = 0;
    virtual void SetBusy(bool busy) = 0;
    /// 0 once the window's OK has succeeded; 1 before that and after a cancel or close.
    virtual int CloseResult() const = 0;
    /// Runs the window's open-files dialog.
    virtual void showFileOpen() = 0;
};

/// Makes a main window: parent (or null) and the plain-window flag (0 for the product's dialog).
using MainWindowFactory =
    std::function<std::shared_ptr<MainWindowInterface>(QWidget* parent, int plainWindow)>;

/// The window library registers its factory here before the application starts a mode; an empty
/// function removes it.
void SetMainWindowFactory(MainWindowFactory factory);
/// A factory is registered.
bool HasMainWindowFactory();
/// A new window from the registered factory; null without one.
std::shared_ptr<MainWindowInterface> MakeMainWindow(QWidget* parent, int plainWindow);
