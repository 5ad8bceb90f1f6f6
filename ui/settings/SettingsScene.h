#pragma once

#include "render/settings/SettingsManager.h"

#include <QFont>
#include <QGraphicsScene>
#include <QMap>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

class QGraphicsView;
class SettingThumbnail;

/// The graphics scene of the settings browser: one titled group per category, stacked
/// vertically in order of first appearance, and in each group one selectable item per setting
/// of the catalogue (a thumbnail with the setting's name under it). The catalogue fills it
/// through ISettingsScene. GUI thread only.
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

    /// The side of a thumbnail in scene units.
    static constexpr int kThumbnailSize = 96;

    explicit SettingsScene(QObject* parent = nullptr);
    ~SettingsScene() override;

    // ISettingsScene
    void AddSetting(QString const& key, QString const& category, QString const& name,
                    QString const& toolTip) override;
    void SetSettingData(QString const& key, int tag, QVariant const& value) override;
    void RemoveSetting(QString const& key, bool selectOther) override;
    bool SelectKey(QString const& key) override;
    void Clear() override;

    /// The data of SetSettingData; an invalid variant when the key or tag is unknown.
    QVariant SettingData(QString const& key, int tag) const;
    /// The selected setting's key; empty when nothing is selected.
    QString SelectedKey() const override;
    /// Asks the browser for a new picture of the key (thumbnailWanted).
    void RefreshThumbnail(QString const& key) override;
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
    void showAll() override { SetViewMode(ShowAllSettings); }
    void showUser() override { SetViewMode(ShowUserSettings); }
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

    /// The picture of a key's thumbnail (a placeholder until one arrives).
    void SetThumbnail(QString const& key, QPixmap const& picture);
    QPixmap Thumbnail(QString const& key) const;

    /// The view that ScrollToSelection moves (not owned).
    void SetView(QGraphicsView* view) { view_ = view; }
    /// Scrolls the selected thumbnail into the view.
    void ScrollToSelection();

signals:
    /// The user picked a setting (a click, or SelectNext/SelectPrevious).
    void settingActivated(QString key);
    /// The key's picture is out of date: its setting changed.
    void thumbnailWanted(QString key);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    /// Places the groups and items again and shows or hides them by mode and search text.
    void Relayout();
    bool Matches(SettingThumbnail const* item) const;
    bool SelectShownAt(int offset);
    /// The widest column that `columns` columns leave in the view (never below a thumbnail).
    int CellWidthFor(int columns) const;
    void UpdateCellWidth();

    QMap<QString, SettingThumbnail*> items_;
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
};
