#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QGraphicsView;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QToolButton;
class LineEditWithButton;
class ResizeHandler;
class SettingsCategoryHelper;
class SettingsDialogs;
class SettingsManager;
class SettingsScene;

/// The presets panel of the window's left pane: the "Presets" title with the delete, new and
/// reset buttons, the All/Favorites/User/Recent filter buttons, the search field with the
/// collapse and columns buttons, a view of the SettingsScene and a grip along the right edge that
/// widens or narrows the panel. It owns no setting data: it forwards the user's choices to the
/// scene and to the catalogue it is given (the process-wide one by default), remembers its width
/// ("FilterDialog"/"SettingsWidgetWidth") and passes on the scene's requests for an undo step and
/// for the neutral setting. GUI thread only; the process assumes one panel.
class SettingsWidget : public QWidget
{
    Q_OBJECT

public:
    /// The window's widest allowed panel width; without it the grip never widens the panel.
    using MaxWidthProvider = std::function<int()>;

    explicit SettingsWidget(QWidget* parent = nullptr, SettingsManager* manager = nullptr);
    ~SettingsWidget() override;

    /// The panel last built and not yet destroyed, through which the scene checks the filter
    /// button of its view mode and hides the delete button; null without one.
    static SettingsWidget* Current();

    /// Selects the thumbnail of that category and name (a user setting with user, else a
    /// factory one) without loading it, or clears the selection when there is none.
    void SelectSetting(QString const& category, QString const& name, bool user);
    void ClearSelection();
    /// Every setting in the scene's view mode "all" (the search stays) and the All button checked.
    void ShowAll();
    /// Empties the search, then ShowAll.
    void ResetFilters();
    /// Checks the filter button of the scene's view mode; none in the one-medium mode.
    void UpdateFilterButtons();
    /// Drops the thumbnails' pictures and asks for those in view again, for the current image.
    void RefreshThumbnails();
    void SelectNextSetting();
    void SelectPreviousSetting();

    void SetMaxWidthProvider(MaxWidthProvider provider);

    QSize sizeHint() const override;

    SettingsScene* Scene() const { return scene_; }
    QGraphicsView* View() const { return view; }
    QLineEdit* SearchField() const;
    SettingsManager* Manager() const { return manager_; }

    ResizeHandler* resizeHandle = nullptr;
    /// The size hint: the remembered width and a quarter of the first screen's width.
    QSize preferredSize{-1, -1};
    QGraphicsView* view = nullptr;
    QPushButton* allButton = nullptr;
    QPushButton* favoritesButton = nullptr;
    QPushButton* userButton = nullptr;
    QPushButton* recentButton = nullptr;
    QToolButton* columnsButton = nullptr;
    /// Hidden while no user preset is selected; a spacer of its width then holds its place at
    /// index 2 of headerRow, so the new and reset buttons never move.
    QToolButton* deleteButton = nullptr;
    QHBoxLayout* headerRow = nullptr;
    LineEditWithButton* searchField = nullptr;
    /// The ten media; it can put the scene into its one-medium view but is never shown.
    SettingsCategoryHelper* categoryHelper = nullptr;
    QToolButton* newButton = nullptr;
    QToolButton* resetButton = nullptr;
    QToolButton* collapseButton = nullptr;

signals:
    /// A setting chosen in the browser was loaded: the window records an undo step.
    void AddUndoStep();
    /// The reset button or the scene asks the window for the neutral setting.
    void LoadNeutralSetting();

public slots:
    void recalculateLayout();
    void forwardUndoStep();
    void disableDeleteButton();
    void enableDeleteButton();
    void onHomePressed();
    void toggleNumberOfColumns();
    void collapseAll();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    /// The grip: a drag changes the panel's width, never below 400 and never beyond the window's
    /// maximum. The events go on to the grip.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildButtons();
    void LayOut();

    SettingsManager* manager_ = nullptr;
    std::unique_ptr<SettingsDialogs> dialogs_;
    SettingsScene* scene_ = nullptr;
    MaxWidthProvider maxWidth_;
};
