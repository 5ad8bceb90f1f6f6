#pragma once

#include "render/settings/SettingsManager.h"

#include <QFont>
#include <QGraphicsScene>
#include <QMap>
#include <QPixmap>
#include <QPoint>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

class QGraphicsView;
class QTimer;
class SelectionBorder;
class SettingThumbnail;

/// The graphics scene of the settings browser: one titled group per category, stacked
/// vertically in order of first appearance, and in each group one selectable SettingThumbnail
/// per setting of the catalogue (the setting rendered on the current image, its name under it).
/// The catalogue fills it through ISettingsScene; each thumbnail asks the thumbnail factory for
/// its own picture once it is in view. GUI thread only.
class SettingsScene : public QGraphicsScene, public ISettingsScene
{
    Q_OBJECT

public:
    /// Which settings are shown.
    enum ViewMode
    {
        ShowAllSettings = 0,
        ShowFactorySettings = 1,
        ShowUserSettings = 2,
        ShowRecentSettings = 3,
        ShowFavouriteSettings = 4,
    };

    /// The narrowest column in scene units.
    static constexpr int kThumbnailSize = 96;

    explicit SettingsScene(QObject* parent = nullptr);
    ~SettingsScene() override;

    // ISettingsScene
    void AddSetting(QString const& key, QString const& category, QString const& name,
                    QString const& toolTip) override;
    void SetSettingData(QString const& key, int tag, QVariant const& value) override;
    void RemoveSetting(QString const& key, bool selectOther) override;
    bool SelectKey(QString const& key) override;
    /// Selects the key as a click does: the setting is then loaded (settingActivated).
    void PickKey(QString const& key);
    void Clear() override;

    /// The data of SetSettingData; an invalid variant when the key or tag is unknown.
    QVariant SettingData(QString const& key, int tag) const;
    /// The selected setting's key; empty when nothing is selected.
    QString SelectedKey() const override;
    /// Drops the key's picture and asks for a new one: its setting changed.
    void RefreshThumbnail(QString const& key) override;
    /// The logical thumbnail size for the host's current image (80 wide, or 60 high for an image
    /// more than twice as tall as wide; as for 500 x 500 without an image), the factory's
    /// thumbnail size from it, every picture dropped, and those in view asked for again.
    void RefreshThumbnails();
    /// Asks the thumbnails in the view for their pictures (all shown ones without a view).
    void RequestVisibleThumbnails();
    void ClearSelection();
    /// The keys of the shown items, group by group, top to bottom.
    QStringList KeysInDisplayOrder() const override;
    bool IsShown(QString const& key) const;
    int Count() const { return items_.size(); }

    /// Selects the shown item after (or before) the selection, the first (or last) one when
    /// nothing is selected; false when there is none. Emits settingActivated.
    bool SelectNext();
    bool SelectPrevious();

    ViewMode Mode() const { return mode_; }
    void SetViewMode(ViewMode mode);
    void showAll() override { ApplyViewMode(0); }
    void showUser() override { ApplyViewMode(3); }
    /// How many thumbnails stand side by side (at least 1).
    void SetColumns(int columns);
    int Columns() const { return columns_; }
    /// The columns that fit a view of that width without scrolling sideways.
    static int ColumnsForWidth(int width);
    /// Fits the columns to a view of that width and shares out the room left over among them,
    /// so the names under the thumbnails get the whole width of their column.
    void SetViewWidth(int width);
    /// The width of one column: the thumbnail's cell and the name under it.
    int CellWidth() const { return cellWidth_; }

    /// The name as it is drawn under a key's thumbnail (shortened in the middle only when it is
    /// wider than its label), and the label's rectangle in scene coordinates.
    QString LabelText(QString const& key) const;
    QRectF LabelRect(QString const& key) const;
    /// The font of the thumbnails' names and that of the category headers.
    QFont LabelFont() const;
    QFont HeaderFont() const;
    /// Shows only settings whose name, category or tool tip contain the text (any case).
    void SetSearchText(QString const& text);

    /// The picture a key's thumbnail shows (a placeholder until its own arrives).
    QPixmap Thumbnail(QString const& key) const;
    SettingThumbnail* ThumbnailItem(QString const& key) const { return items_.value(key); }

    /// The catalogue the thumbnails' operations go to (the process-wide one unless set).
    void SetManager(SettingsManager* manager) { manager_ = manager; }
    SettingsManager* Manager() const;

    /// The size of a thumbnail's picture in its own units (the grid scales it by
    /// thumbnailScale); (-1, -1) until the first layout.
    QSizeF thumbSize{-1, -1};
    /// The item scale of every thumbnail: its column's width over the thumbnail's cell.
    double thumbnailScale = 1.0;
    /// The setting chosen for deletion in a thumbnail's menu, deleted by deleteSettingNow.
    QString pendingDeleteKey;

    /// The view that ScrollToSelection moves (not owned).
    void SetView(QGraphicsView* view) { view_ = view; }
    /// Scrolls the selected thumbnail into the view.
    void ScrollToSelection();

public slots:
    /// Deletes pendingDeleteKey's setting once the user confirms (after the menu has closed).
    void deleteSettingNow();

signals:
    /// The user picked a setting (a click, or SelectNext/SelectPrevious).
    void settingActivated(QString key);

private:
    /// Places the groups and items again and shows or hides them by mode and search text.
    void Relayout();
    bool Matches(SettingThumbnail const* item) const;
    bool SelectShownAt(int offset);
    /// The widest column that `columns` columns leave in the view (never below a thumbnail).
    int CellWidthFor(int columns) const;
    void UpdateCellWidth();
    /// The frame behind the selected thumbnail, made on first use; it stays in the scene.
    SelectionBorder* EnsureSelectionBorder();
    /// Takes the frame off its thumbnail (before that is deleted or hidden).
    void DetachSelectionBorder();
    /// Replaces or removes a key's thumbnail.
    void DeleteItem(SettingThumbnail* item);

    QMap<QString, SettingThumbnail*> items_;
    QMap<QString, QString> categoryOf_;
    QString selectedKey_;
    SelectionBorder* selectionBorder_ = nullptr;
    SettingsManager* manager_ = nullptr;
    /// Keys in the order they were first added.
    QStringList order_;
    /// Categories in order of first appearance.
    QStringList categories_;
    ViewMode mode_ = ShowAllSettings;
    int columns_ = 2;
    int viewWidth_ = 0;
    int cellWidth_ = kThumbnailSize;
    QString search_;
    QGraphicsView* view_ = nullptr;

    // ------------------------------------------------------------------------------------------
    // The presets panel's calls, over the scene above: view modes numbered 0 all, 1 one medium,
    // 2 favourites, 3 user, 4 recent; loading a picked setting; the column choice; the scroll
    // anchor of a panel drag.
public:
    /// The view mode the panel's filter buttons show.
    int viewMode = 0;
    /// The medium id ('FiMO') shown in view mode 1.
    int viewMedium = 0;

    /// The stored column choice ("FilterDialog"/"PresetNumberColumns", default 2).
    int ColumnCount();
    void RelayoutCategories();
    /// Shows the settings of viewMode (and the search) and, when asked, scrolls to the selection.
    void UpdateVisibility(bool scrollToSelection);
    /// Selects a key's thumbnail without loading it; a key it cannot show clears the selection.
    void SelectItem(QString const& key);
    /// Keeps the thumbnail at that view position in place while the panel is dragged wider or
    /// narrower.
    void CaptureScrollAnchor(QPoint point);
    void ClearScrollAnchor();

public slots:
    void categoryHelperUpdated(QVariant medium);
    void showFavorite();
    void showRecent();
    /// Loads the selected setting and asks for an undo step (once for a burst of picks).
    void forwardSelection();
    /// The shown setting after (before) the selection; with none shown, Next asks for the
    /// neutral setting (pressHome) and shows every setting.
    void SelectNextSetting();
    void SelectPreviousSetting();
    void viewScrolled();
    void filterTextChanged(QString const& text);
    /// The groups here do not fold, so there is nothing to collapse.
    void collapseAll();
    /// Two columns become three, three become two; the choice is stored.
    void toggleNumberOfColumns();

signals:
    void AddUndoStep();
    void userSettingSelected();
    void factorySettingSelected();
    void pressHome();

private:
    void ApplyViewMode(int mode);
    /// Counts the selection and tells the panel whether a user setting is selected.
    void AnnounceSelection(SettingThumbnail const* item);
    void HidePanelDeleteButton();
    /// A picked setting loads on the next turn of the event loop; loading moves every control and
    /// restarts the preview, so a burst of picks loads only where it came to.
    void SchedulePickedLoad();
    void RestoreScrollAnchor();

    QTimer* selectionTimer = nullptr;
    QTimer* scrollTimer = nullptr;
    SettingThumbnail* scrollAnchor = nullptr;
    int scrollAnchorOffset = 0;
    int columns = -1;
};
