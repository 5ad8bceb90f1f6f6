#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QGraphicsView;
class QLineEdit;
class SettingsDialogs;
class SettingsManager;
class SettingsScene;

/// The settings browser of the window's left pane: a search field above a view of the
/// SettingsScene. It owns no setting data: picking a thumbnail has the scene load that setting
/// through the catalogue (on the next turn of the event loop, once for a burst of picks), and the
/// panel passes the scene's request for an undo step on. It attaches its scene to the catalogue it
/// is given (the process-wide one by default) and installs the dialogs of its setting operations.
class SettingsWidget : public QWidget
{
    Q_OBJECT

public:
    /// The window's widest allowed browser width; the browser limits its own width with it.
    using MaxWidthProvider = std::function<int()>;

    explicit SettingsWidget(QWidget* parent = nullptr, SettingsManager* manager = nullptr);
    ~SettingsWidget() override;

    /// Shows the thumbnail of that category and name (a user setting with user, else a factory
    /// one) as the selection without loading it, or clears the selection when there is none.
    void SelectSetting(QString const& category, QString const& name, bool user);
    void ClearSelection();
    /// Leaves any one-kind view and the search: every setting is shown.
    void ShowAll();
    /// Drops the thumbnails' pictures and asks for those in view again, for the current image.
    void RefreshThumbnails();
    /// Selects the next (previous) shown setting; it loads on the next turn of the event loop,
    /// once for a burst.
    void SelectNextSetting();
    void SelectPreviousSetting();

    void SetMaxWidthProvider(MaxWidthProvider provider);

    SettingsScene* Scene() const { return scene_; }
    QGraphicsView* View() const { return view_; }
    QLineEdit* SearchField() const { return search_; }
    SettingsManager* Manager() const { return manager_; }

signals:
    /// A setting was loaded: the window records an undo step.
    void AddUndoStep();
    /// The browser asks the window for the neutral setting.
    void LoadNeutralSetting();

protected:
    void resizeEvent(QResizeEvent* event) override;
    /// The thumbnails follow the width of the view.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SettingsManager* manager_ = nullptr;
    std::unique_ptr<SettingsDialogs> dialogs_;
    SettingsScene* scene_ = nullptr;
    QGraphicsView* view_ = nullptr;
    QLineEdit* search_ = nullptr;
    MaxWidthProvider maxWidth_;
};
