#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <memory>

class QAction;
class QActionGroup;
class QMenu;
class QShortcut;
class QToolButton;
class QWidget;

/// The window's commands beside its widgets: the help and preferences actions, the keyboard
/// shortcuts, the help button's menu, the standalone program's file shortcuts and the preview's
/// context menu with its background greys. The shortcuts belong to the window's widget, so they
/// act wherever the focus is in it.
class WindowCommands : public QObject
{
    Q_OBJECT

public:
    /// What the commands ask of the window.
    class Window
    {
    public:
        virtual ~Window() = default;
        virtual void Help() = 0;
        virtual void ShowPreferences() = 0;
        virtual void ShowAbout() = 0;
        virtual void Undo() = 0;
        virtual void Redo() = 0;
        virtual void LoadNeutralSettings() = 0;
        virtual void LoadLastSettings() = 0;
        /// Saves the current setting.
        virtual void Save() = 0;
        virtual void OpenFiles() = 0;
        /// The selected images leave the batch.
        virtual void RemoveSelected() = 0;
        /// Escape: an open pop-up list closes first, otherwise the window cancels.
        virtual void Escape() = 0;
        /// Enter and Return: OK, unless an open pop-up list takes the key.
        virtual void Enter() = 0;
        /// A grey of the context menu for the preview's background.
        virtual void ChangeBackground(QColor color) = 0;
    };

    WindowCommands(std::unique_ptr<Window> window, QWidget& widget);
    ~WindowCommands() override;

    /// The help and preferences actions (their shortcuts work without a menu that shows them),
    /// and the shortcuts of help, undo, redo, the neutral and the last setting, and saving.
    void CreateActions();
    /// Escape cancels and Enter confirms, both through the window so an open list can take them.
    void CreateConfirmShortcuts();
    /// The standalone program's shortcuts to open files and remove the selected images.
    void CreateFileShortcuts();
    /// The tool bar's help button with its menu: help, preferences and the about box.
    QToolButton* CreateHelpButton();
    /// The preview's context menu: the background greys (the one of `current` checked), then
    /// the zoom commands under a heading.
    QMenu* CreatePreviewMenu(QColor const& current, QList<QAction*> const& zoomActions);

    QAction* HelpAction() const { return helpAction_; }
    QAction* PreferencesAction() const { return preferencesAction_; }
    QShortcut* LoadNeutralShortcut() const { return loadNeutralShortcut_; }
    QMenu* PreviewMenu() const { return previewMenu_.get(); }

    /// The grey an entry of the context menu stands for; invalid for the zoom entries.
    static QColor BackgroundOf(QAction const* action);

private:
    QShortcut* MakeShortcut(QKeySequence const& keys, Qt::ShortcutContext context);

    std::unique_ptr<Window> window_;
    QWidget& widget_;
    QAction* helpAction_ = nullptr;
    QAction* preferencesAction_ = nullptr;
    QShortcut* loadNeutralShortcut_ = nullptr;
    /// Without a parent: the view shows it, and it goes after the view.
    std::unique_ptr<QMenu> previewMenu_;
    QActionGroup* backgroundGroup_ = nullptr;
};
