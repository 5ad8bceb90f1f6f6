#pragma once

#include "render/settings/SettingsManager.h"
#include "ui/settings/SettingsNavigation.h"

#include <QGraphicsScene>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPoint>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <functional>

class CategoryObject;
class QGraphicsItem;
class QGraphicsView;
class QKeyEvent;
class SelectionBorder;
class SettingThumbnail;

/// The graphics scene of the settings browser: one collapsible CategoryObject per category,
/// stacked vertically in case-insensitive order of their names, each holding one SettingThumbnail
/// per setting of that category in the columns of its ThumbGrid. The catalogue fills it through
/// ISettingsScene; the view mode and the search text decide which thumbnails are shown;
/// selecting a thumbnail loads its setting through the catalogue on the next turn of the event
/// loop. Pictures are asked for only for thumbnails in view in groups that are open and still.
/// GUI thread only.
class SettingsScene : public QGraphicsScene, public ISettingsScene
{
    Q_OBJECT

public:
    /// Which settings are shown (the value of viewMode; any other value counts as all).
    enum ViewMode
    {
        ShowAllSettings = 0,
        ShowMediumSettings = 1,
        ShowFavoriteSettings = 2,
        ShowUserSettings = 3,
        ShowRecentSettings = 4,
    };
    /// The time since some fixed start in milliseconds; the debounce timers compare against it.
    using Clock = std::function<qint64()>;
    /// How long the width or the scroll position must rest before pictures are asked for.
    static constexpr int kRestMs = 50;
    /// The degrees a waiting spinner turns per step.
    static constexpr int kSpinnerStep = 30;

    explicit SettingsScene(QObject* parent = nullptr);
    ~SettingsScene() override;

    // ISettingsScene
    void AddSetting(QString const& key, QString const& category, QString const& name,
                    QString const& description) override;
    void SetSettingData(QString const& key, int tag, QVariant const& value) override;
    void RemoveSetting(QString const& key, bool selectNext) override;
    /// Selects a setting and has it loaded (on the next turn of the event loop); the key already
    /// selected is not loaded again. False when the key has no thumbnail (the key is still kept).
    bool SelectKey(QString const& key) override;
    void Clear() override;
    /// Every thumbnail's key, group by group in display order, hidden ones included.
    QStringList KeysInDisplayOrder() const override;
    QString SelectedKey() const override { return selectedKey; }
    void RefreshThumbnail(QString const& key) override;

    /// Selects the key's thumbnail without loading its setting: the frame, the group expanded,
    /// the scroll and the usage count.
    void SelectItem(QString const& key);
    void ClearSelection();
    /// Stacks the shown groups from y = 3, 5 units after each one not at the collapsed scale,
    /// and sets the scene rectangle.
    void RelayoutCategories();
    /// The width available to the groups (the view's width without its scroll bar).
    void SetViewWidth(int width);
    /// Remembers the thumbnail (or group) at a view position, kept at its height in the view
    /// while the width changes.
    void CaptureScrollAnchor(QPoint const& point);
    void ClearScrollAnchor();
    /// The logical thumbnail size for an image of that size: 80 wide with the image's
    /// proportions, or 60 high for an image more than twice as tall as wide.
    void SetThumbnailSize(int width, int height);
    /// The thumbnail size for the host's current image (500 x 500 without one), the factory's
    /// pixel size from it, every picture dropped and those in view asked for again.
    void RefreshThumbnails();
    bool IsVisibleInMode(QGraphicsItem const* item) const;
    /// Checks the panel's filter button of the view mode, where a panel shows this scene.
    void UpdatePanelFilterButtons();
    void UpdateVisibility(bool scrollToSelection);
    /// Asks the thumbnails in the view of open, still groups for their pictures.
    void RequestVisibleThumbnails();
    void ScrollToSelection();
    /// The frame behind the selected thumbnail, made on first use and sized to the thumbnails.
    void EnsureSelectionBorder();
    bool IsAnyCategoryAnimating() const;
    int ColumnCount() const { return columns; }
    /// A group's animation ended: the pending scroll to the selection, then the pictures.
    void CategoryAnimationFinished();
    /// Before the first group whose lower-case name sorts after the new one's.
    void InsertCategorySorted(CategoryObject* group);

    /// The item data of a key's thumbnail; an invalid variant when the key or tag is unknown.
    QVariant SettingData(QString const& key, int tag) const;
    bool IsShown(QString const& key) const;
    int Count() const { return items.size(); }
    SettingThumbnail* ThumbnailItem(QString const& key) const { return items.value(key).second; }
    CategoryObject* Category(QString const& name) const;

    /// The catalogue the scene loads and deletes through (the process-wide one unless set).
    void SetManager(SettingsManager* manager) { manager_ = manager; }
    SettingsManager* Manager() const;
    /// Replaces the clock of the debounce timers (tests).
    void SetClock(Clock clock);

    QList<CategoryObject*> categories;
    int viewMode = ShowAllSettings;
    int viewMedium = 0;
    QString selectedKey;
    SelectionBorder* selectionBorder = nullptr;
    QString pendingDeleteKey;
    int navigationColumn = -1;
    /// Clock() at the latest width change and scroll.
    qint64 lastResizeTime = 0;
    QTimer iconSizeTimer;
    qint64 lastScrollTime = 0;
    QTimer scrollTimer;
    /// The item scale of every thumbnail, from the width and the column count.
    float thumbnailScale = 1.0f;
    /// The logical thumbnail size; negative until first computed (nothing is laid out before).
    QSizeF thumbSize{-1, -1};
    /// key -> (group, thumbnail).
    QMap<QString, QPair<CategoryObject*, SettingThumbnail*>> items;
    mutable QStringList displayOrderKeys;
    /// Per group, whether it was expanded when the current search began; empty without search.
    QMap<CategoryObject*, bool> expandedBeforeSearch;
    QString searchText;
    /// Turns the waiting spinners; runs while one exists.
    QTimer spinnerTimer;
    int viewWidth = -1;
    bool scrollPending = false;
    int columns = 2;
    /// Groups expanded on entering the favourite, user or recent view, collapsed on leaving.
    QList<CategoryObject*> autoExpanded;
    QGraphicsItem* scrollAnchor = nullptr;
    int scrollAnchorOffset = 0;
    bool widthChanged = false;

public slots:
    void showAll() override;
    void categoryHelperUpdated(QVariant medium);
    void showFavorite();
    void showUser() override;
    void showRecent();
    /// Loads the selected setting and asks the window for an undo step.
    void forwardSelection();
    void SelectNextSetting();
    void SelectPreviousSetting();
    /// The setting in the same column one row up (down), into the neighbouring group and round
    /// past the ends; the starting column stays the aim across shorter rows.
    void SelectSettingUp();
    void SelectSettingDown();
    /// Deletes pendingDeleteKey's setting once the user confirms (after the menu has closed).
    void deleteSettingNow();
    void viewScrolled();
    void triggerNewIconSize();
    void triggerRectChangeAction();
    void filterTextChanged(QString const& text);
    void collapseAll();
    void toggleNumberOfColumns();
    void animateSpinners();

signals:
    void AddUndoStep();
    void userSettingSelected();
    void factorySettingSelected();
    void pressHome();

protected:
    /// The arrows move the selection (a held arrow one step only), the Save key saves the
    /// current parameters as a new user setting; other keys are left to the view.
    void keyPressEvent(QKeyEvent* event) override;

private:
    /// The first view of the scene; null without one.
    QGraphicsView* View() const;
    void SetViewMode(int mode);
    /// A setting can be reached by the keys: its group and its thumbnail are shown.
    bool IsReachable(QString const& key) const;
    /// The display order as the keyboard walk sees it.
    SettingsNavigation::Entries NavigationEntries() const;
    /// Selects the walk's target, and keeps the column it aims at for the next up or down key.
    void ApplyVerticalStep(SettingsNavigation::Entries const& entries,
                           SettingsNavigation::VerticalStep const& step);
    /// Runs the spinner timer while a thumbnail waits with a spinner.
    void WatchSpinners();

    SettingsManager* manager_ = nullptr;
    Clock clock_;
    /// Coalesces the loads of a burst of selections into one of the latest.
    QTimer loadTimer_;
    int spinnerAngle_ = 0;
};
