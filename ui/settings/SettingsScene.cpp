#include "ui/settings/SettingsScene.h"

#include "app/analytics/UsageRecords.h"
#include "imaging/qt/QtConversions.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "ui/settings/SettingThumbnail.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/settings/ThumbnailFactory.h"

#include <QFontMetrics>
#include <QGraphicsItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace
{

constexpr int kLabelHeight = 20;
/// Between a picture and its name, on screen.
constexpr int kLabelGap = 3;
constexpr int kSpacing = 8;
/// Above every category header but the first, so a header starts a group rather than
/// trailing the names of the one before.
constexpr int kGroupGap = 14;
/// Between a header and its first row.
constexpr int kHeaderGap = 4;
/// Around the thumbnails: the selection frame reaches this far beyond one.
constexpr int kFrameMargin = 5;

/// The cell a thumbnail's picture is centred in, in the thumbnail's own units.
QSizeF CellOf(QSizeF const& thumbSize)
{
    return QSizeF(std::max<qreal>(60, thumbSize.width()), std::max<qreal>(15, thumbSize.height()));
}

} // namespace

SettingsScene::SettingsScene(QObject* parent) : QGraphicsScene(parent)
{
    // As for an image of 500 x 500 until the host's image is known.
    thumbSize = QSizeF(80, 80);
    // The names are white and the selection frame too: the browser is dark.
    setBackgroundBrush(QColor(70, 70, 70));
    connect(this, &SettingsScene::settingActivated, this, &SettingsScene::SchedulePickedLoad);
}

SettingsScene::~SettingsScene()
{
    // The items go with the scene; the map only points at them.
    items_.clear();
}

SettingsManager* SettingsScene::Manager() const
{
    return manager_ ? manager_ : &SettingsManager::Instance();
}

void SettingsScene::DeleteItem(SettingThumbnail* item)
{
    if (selectionBorder_ && selectionBorder_->parentItem() == item)
        DetachSelectionBorder();
    removeItem(item);
    delete item;
}

void SettingsScene::AddSetting(QString const& key, QString const& category, QString const& name,
                               QString const& toolTip)
{
    if (SettingThumbnail* old = items_.take(key))
    {
        if (key == selectedKey_)
            selectedKey_.clear();
        DeleteItem(old);
    }
    auto* item = new SettingThumbnail();
    addItem(item);
    item->setData(kSettingIdTag, key);
    item->name = name;
    item->nameItem->text = name;
    item->setToolTip(toolTip);
    item->nameItem->setToolTip(toolTip);
    item->SetFavorite(false);
    item->favoriteStar->hide();
    items_.insert(key, item);
    categoryOf_.insert(key, category);
    if (!order_.contains(key))
        order_ << key;
    if (!categories_.contains(category))
        categories_ << category;
    Relayout();
    item->ResetThumbnail();
    if (view_ && view_->isVisible())
        RequestVisibleThumbnails();
}

void SettingsScene::SetSettingData(QString const& key, int tag, QVariant const& value)
{
    SettingThumbnail* item = items_.value(key);
    if (!item)
        return;
    bool const wasShown = item->isVisible();
    if (tag == kFavouriteTag)
        item->SetFavorite(value.toBool());
    else
        item->setData(tag, value);
    Relayout();
    // A setting's user, recent or favourite mark arrives after the setting itself: in a one-kind
    // view the mark is what shows it, and it asks for its picture as the addition would have.
    if (!wasShown && item->isVisible() && view_ && view_->isVisible())
        RequestVisibleThumbnails();
}

QVariant SettingsScene::SettingData(QString const& key, int tag) const
{
    SettingThumbnail const* item = items_.value(key);
    return item ? item->data(tag) : QVariant();
}

void SettingsScene::RemoveSetting(QString const& key, bool selectOther)
{
    SettingThumbnail* item = items_.value(key);
    if (!item)
        return;
    bool const wasSelected = key == selectedKey_;
    QStringList const shown = KeysInDisplayOrder();
    int const index = shown.indexOf(key);
    items_.remove(key);
    categoryOf_.remove(key);
    order_.removeAll(key);
    if (wasSelected)
        selectedKey_.clear();
    DeleteItem(item);
    Relayout();
    if (!selectOther || !wasSelected)
        return;
    QStringList const rest = KeysInDisplayOrder();
    if (rest.isEmpty())
        return;
    QString const next = rest.value(std::min(std::max(index, 0), static_cast<int>(rest.size()) - 1));
    SelectKey(next);
}

SelectionBorder* SettingsScene::EnsureSelectionBorder()
{
    if (!selectionBorder_)
    {
        selectionBorder_ = new SelectionBorder();
        selectionBorder_->setBrush(QBrush(Qt::white));
        selectionBorder_->setFlag(QGraphicsItem::ItemStacksBehindParent, true);
        selectionBorder_->hide();
        addItem(selectionBorder_);
    }
    double const m = 5 / thumbnailScale;
    QSizeF const cell = CellOf(thumbSize);
    selectionBorder_->setRect(-m, -m, cell.width() + 2 * m, cell.height() + 2 * m);
    return selectionBorder_;
}

void SettingsScene::DetachSelectionBorder()
{
    if (!selectionBorder_)
        return;
    selectionBorder_->setParentItem(nullptr);
    selectionBorder_->hide();
}

bool SettingsScene::SelectKey(QString const& key)
{
    SettingThumbnail* item = items_.value(key);
    if (!item || !item->isVisible())
        return false;
    selectedKey_ = key;
    SelectionBorder* border = EnsureSelectionBorder();
    border->setParentItem(item);
    border->show();
    ScrollToSelection();
    update();
    AnnounceSelection(item);
    return true;
}

void SettingsScene::PickKey(QString const& key)
{
    if (SelectKey(key))
        emit settingActivated(key);
}

void SettingsScene::deleteSettingNow()
{
    QString const key = std::exchange(pendingDeleteKey, QString());
    if (!key.isEmpty())
        Manager()->DeleteSetting(key, false, true);
}

void SettingsScene::Clear()
{
    DetachSelectionBorder();
    for (SettingThumbnail* item : items_)
    {
        removeItem(item);
        delete item;
    }
    items_.clear();
    categoryOf_.clear();
    order_.clear();
    categories_.clear();
    selectedKey_.clear();
    clear();
    selectionBorder_ = nullptr;
}

QString SettingsScene::SelectedKey() const
{
    return selectedKey_;
}

void SettingsScene::RefreshThumbnail(QString const& key)
{
    if (SettingThumbnail* item = items_.value(key))
    {
        item->ResetThumbnail();
        item->RequestThumbnail();
    }
}

void SettingsScene::RefreshThumbnails()
{
    IHostAdapter* host = ThumbnailFactory::Instance().Host();
    double width = 500;
    double height = 500;
    if (host && host->GetCurrentImageID() != -1)
    {
        IntRect const layer = host->GetLayerRect();
        if (layer.Width() > 0 && layer.Height() > 0)
        {
            width = layer.Width();
            height = layer.Height();
        }
    }
    // 80 wide with the image's proportions; an image more than twice as tall as wide is 60 high.
    double const r = width / height;
    double const f = (r >= 0.5 && r <= 2) || width > height ? 80 / width : 60 / height;
    thumbSize = QSizeF(width * f, height * f);
    Relayout();
    double const ratio = ApplicationDevicePixelRatio();
    ThumbnailFactory::Instance().SetThumbnailSize(
        QSize(std::max(1, static_cast<int>(std::floor(thumbSize.width() * thumbnailScale + 0.5))) *
                  static_cast<int>(ratio),
              std::max(1, static_cast<int>(std::floor(thumbSize.height() * thumbnailScale + 0.5))) *
                  static_cast<int>(ratio)));
    for (SettingThumbnail* item : items_)
        item->ResetThumbnail();
    Relayout();
    RequestVisibleThumbnails();
}

void SettingsScene::RequestVisibleThumbnails()
{
    if (!view_)
        return;
    QRectF const shown = view_->mapToScene(view_->viewport()->rect()).boundingRect();
    for (QGraphicsItem* found : items(shown, Qt::IntersectsItemShape))
    {
        auto* item = dynamic_cast<SettingThumbnail*>(found);
        if (item && item->isVisible())
            item->RequestThumbnail();
    }
}

void SettingsScene::ClearSelection()
{
    DetachSelectionBorder();
    selectedKey_.clear();
    update();
    HidePanelDeleteButton();
}

bool SettingsScene::Matches(SettingThumbnail const* item) const
{
    bool const user = item->data(ParamId::SEus).toBool();
    bool const recent = item->data(kRecentTag).toBool();
    if (viewMode == 1 && item->data(ParamId::FiMO).toInt() != viewMedium)
        return false;
    bool kind = true;
    switch (mode_)
    {
    case ShowAllSettings:
        break;
    case ShowFactorySettings:
        kind = !user && !recent;
        break;
    case ShowUserSettings:
        kind = user;
        break;
    case ShowRecentSettings:
        kind = recent;
        break;
    case ShowFavouriteSettings:
        kind = item->data(kFavouriteTag).toBool();
        break;
    }
    if (!kind)
        return false;
    if (search_.isEmpty())
        return true;
    return item->name.contains(search_, Qt::CaseInsensitive) ||
           categoryOf_.value(item->Key()).contains(search_, Qt::CaseInsensitive) ||
           item->toolTip().contains(search_, Qt::CaseInsensitive);
}

QStringList SettingsScene::KeysInDisplayOrder() const
{
    QStringList keys;
    for (QString const& category : categories_)
    {
        for (QString const& key : order_)
        {
            SettingThumbnail const* item = items_.value(key);
            if (item && categoryOf_.value(key) == category && item->isVisible())
                keys << key;
        }
    }
    return keys;
}

bool SettingsScene::IsShown(QString const& key) const
{
    SettingThumbnail const* item = items_.value(key);
    return item && item->isVisible();
}

void SettingsScene::Relayout()
{
    // Groups in order of first appearance; within a group the items in the order they were
    // first added (the catalogue's order).
    QList<SettingThumbnail*> ordered;
    for (QString const& key : order_)
    {
        if (SettingThumbnail* item = items_.value(key))
            ordered << item;
    }
    for (QGraphicsItem* item : items())
    {
        if (item->data(0).toString() == QLatin1String("title"))
        {
            removeItem(item);
            delete item;
        }
    }
    int const columns = columns_;
    int const cell = cellWidth_ + kSpacing;
    // Every thumbnail is scaled to fill its column; its name keeps its screen size.
    QSizeF const thumbCell = CellOf(thumbSize);
    thumbnailScale = cellWidth_ / thumbCell.width();
    qreal const rowHeight = thumbCell.height() * thumbnailScale + kLabelGap + kLabelHeight + kSpacing;
    int const rowWidth = columns * cell - kSpacing;
    QFontMetrics const headerMetrics(HeaderFont());
    qreal y = kFrameMargin;
    bool first = true;
    for (QString const& category : categories_)
    {
        QList<SettingThumbnail*> group;
        for (SettingThumbnail* item : ordered)
        {
            if (categoryOf_.value(item->Key()) != category)
                continue;
            bool const shown = Matches(item);
            item->setVisible(shown);
            if (!shown && item->Key() == selectedKey_)
                ClearSelection();
            else if (shown)
                group << item;
        }
        if (group.isEmpty())
            continue;
        if (!first)
            y += kGroupGap;
        first = false;
        auto* title =
            addSimpleText(headerMetrics.elidedText(category, Qt::ElideMiddle, rowWidth), HeaderFont());
        title->setData(0, QStringLiteral("title"));
        title->setBrush(Qt::white);
        title->setToolTip(category);
        title->setPos(kFrameMargin, y);
        y += headerMetrics.height() + kHeaderGap;
        for (int i = 0; i < group.size(); ++i)
        {
            SettingThumbnail* item = group[i];
            item->setScale(thumbnailScale);
            item->setPos(kFrameMargin + (i % columns) * cell, y + (i / columns) * rowHeight);
            item->UpdateOverlayPositions();
        }
        y += ((group.size() + columns - 1) / columns) * rowHeight;
    }
    if (selectionBorder_)
        EnsureSelectionBorder();
    setSceneRect(QRectF(0, 0, rowWidth + 2 * kFrameMargin, std::max<qreal>(y, 1) + kFrameMargin));
}

bool SettingsScene::SelectShownAt(int offset)
{
    QStringList const shown = KeysInDisplayOrder();
    if (shown.isEmpty())
        return false;
    int const current = shown.indexOf(SelectedKey());
    int target = 0;
    if (current < 0)
        target = offset > 0 ? 0 : shown.size() - 1;
    else
        target = current + offset;
    if (target < 0 || target >= shown.size())
        return false;
    SelectKey(shown[target]);
    emit settingActivated(shown[target]);
    return true;
}

bool SettingsScene::SelectNext()
{
    return SelectShownAt(1);
}

bool SettingsScene::SelectPrevious()
{
    return SelectShownAt(-1);
}

void SettingsScene::SetViewMode(ViewMode mode)
{
    mode_ = mode;
    Relayout();
    RequestVisibleThumbnails();
}

void SettingsScene::SetColumns(int columns)
{
    columns = std::max(1, columns);
    if (columns == columns_)
        return;
    columns_ = columns;
    UpdateCellWidth();
    Relayout();
    RequestVisibleThumbnails();
}

void SettingsScene::SetViewWidth(int width)
{
    viewWidth_ = std::max(0, width);
    int const columns = ColumnsForWidth(viewWidth_ - 2 * kFrameMargin);
    int const cellWidth = CellWidthFor(columns);
    if (columns == columns_ && cellWidth == cellWidth_)
    {
        // A taller view shows more thumbnails.
        RequestVisibleThumbnails();
        return;
    }
    columns_ = columns;
    cellWidth_ = cellWidth;
    Relayout();
    RequestVisibleThumbnails();
}

int SettingsScene::CellWidthFor(int columns) const
{
    // The margins keep the selection frame inside the view.
    int const room = viewWidth_ - 2 * kFrameMargin - (columns - 1) * kSpacing;
    return std::max<int>(kThumbnailSize, room / std::max(1, columns));
}

void SettingsScene::UpdateCellWidth()
{
    cellWidth_ = CellWidthFor(columns_);
}

QFont SettingsScene::LabelFont() const
{
    return font();
}

QFont SettingsScene::HeaderFont() const
{
    QFont header = font();
    header.setBold(true);
    if (header.pointSizeF() > 0)
        header.setPointSizeF(header.pointSizeF() * 1.25);
    else
        header.setPixelSize(header.pixelSize() * 5 / 4);
    return header;
}

QString SettingsScene::LabelText(QString const& key) const
{
    SettingThumbnail const* item = items_.value(key);
    return item ? item->nameItem->ShownText(LabelFont()) : QString();
}

QRectF SettingsScene::LabelRect(QString const& key) const
{
    SettingThumbnail const* item = items_.value(key);
    // The name ignores the scene's scaling: its rectangle as an unscaled view shows it.
    return item ? item->nameItem->deviceTransform(QTransform()).mapRect(item->nameItem->boundingRect())
                : QRectF();
}

int SettingsScene::ColumnsForWidth(int width)
{
    return std::max(1, (width + kSpacing) / (kThumbnailSize + kSpacing));
}

void SettingsScene::SetSearchText(QString const& text)
{
    search_ = text;
    Relayout();
    RequestVisibleThumbnails();
}

QPixmap SettingsScene::Thumbnail(QString const& key) const
{
    SettingThumbnail const* item = items_.value(key);
    return item ? item->pixmap() : QPixmap();
}

void SettingsScene::ScrollToSelection()
{
    SettingThumbnail* item = items_.value(SelectedKey());
    if (view_ && item)
        view_->ensureVisible(item);
}

// ----------------------------------------------------------------------------------------------
// The presets panel's calls, over the scene above.

void SettingsScene::ApplyViewMode(int mode)
{
    viewMode = mode;
    update();
    UpdateVisibility(true);
    SettingsWidget* panel = SettingsWidget::Current();
    if (panel && panel->Scene() == this)
        panel->UpdateFilterButtons();
}

void SettingsScene::categoryHelperUpdated(QVariant medium)
{
    viewMedium = medium.toInt();
    ApplyViewMode(1);
}

void SettingsScene::showFavorite()
{
    ApplyViewMode(2);
}

void SettingsScene::showRecent()
{
    ApplyViewMode(4);
}

void SettingsScene::UpdateVisibility(bool scrollToSelection)
{
    switch (viewMode)
    {
    case 2:
        SetViewMode(ShowFavouriteSettings);
        break;
    case 3:
        SetViewMode(ShowUserSettings);
        break;
    case 4:
        SetViewMode(ShowRecentSettings);
        break;
    default: // the medium of mode 1 is Matches' own test
        SetViewMode(ShowAllSettings);
        break;
    }
    if (scrollToSelection)
        ScrollToSelection();
}

void SettingsScene::RelayoutCategories()
{
    Relayout();
}

void SettingsScene::AnnounceSelection(SettingThumbnail const* item)
{
    if (item->data(ParamId::SEus).toBool())
    {
        UIUsageCounts()[QStringLiteral("UserSettingsTried")] += 1;
        emit userSettingSelected();
    }
    else
    {
        UIUsageCounts()[QStringLiteral("FactorySettingsTried")] += 1;
        emit factorySettingSelected();
    }
}

void SettingsScene::HidePanelDeleteButton()
{
    SettingsWidget* panel = SettingsWidget::Current();
    if (panel && panel->Scene() == this)
        panel->disableDeleteButton();
}

void SettingsScene::SelectItem(QString const& key)
{
    if (!SelectKey(key))
        ClearSelection();
}

void SettingsScene::SchedulePickedLoad()
{
    if (!selectionTimer)
    {
        selectionTimer = new QTimer(this);
        selectionTimer->setSingleShot(true);
        selectionTimer->setInterval(0);
        connect(selectionTimer, &QTimer::timeout, this, &SettingsScene::forwardSelection);
    }
    selectionTimer->start();
}

void SettingsScene::forwardSelection()
{
    QString const key = SelectedKey();
    if (!key.isEmpty() && Manager()->LoadSettingByKey(key, false) == 0)
        emit AddUndoStep();
}

void SettingsScene::SelectNextSetting()
{
    if (!KeysInDisplayOrder().isEmpty())
    {
        SelectNext();
        return;
    }
    emit pressHome();
    ApplyViewMode(0);
}

void SettingsScene::SelectPreviousSetting()
{
    SelectPrevious();
}

void SettingsScene::viewScrolled()
{
    // The pictures are asked for once the scrolling rests.
    if (!scrollTimer)
    {
        scrollTimer = new QTimer(this);
        scrollTimer->setSingleShot(true);
        scrollTimer->setInterval(50);
        connect(scrollTimer, &QTimer::timeout, this, &SettingsScene::RequestVisibleThumbnails);
    }
    scrollTimer->start();
}

void SettingsScene::filterTextChanged(QString const& text)
{
    SetSearchText(text);
}

void SettingsScene::collapseAll() {}

int SettingsScene::ColumnCount()
{
    if (columns < 0)
        columns = QSettings().value(QStringLiteral("FilterDialog/PresetNumberColumns"), 2).toInt();
    return columns;
}

void SettingsScene::toggleNumberOfColumns()
{
    columns = ColumnCount() == 3 ? 2 : 3;
    QSettings().setValue(QStringLiteral("FilterDialog/PresetNumberColumns"), columns);
    SetColumns(columns);
    ScrollToSelection();
    update();
}

void SettingsScene::CaptureScrollAnchor(QPoint point)
{
    ClearScrollAnchor();
    if (!view_)
        return;
    point.setY(std::max(0, point.y()));
    QPointF const at = view_->mapToScene(point);
    for (QGraphicsItem* found : items(QRectF(0, at.y(), width(), 3), Qt::IntersectsItemBoundingRect))
    {
        auto* thumbnail = dynamic_cast<SettingThumbnail*>(found);
        if (!thumbnail && dynamic_cast<SettingName*>(found))
            thumbnail = dynamic_cast<SettingThumbnail*>(found->parentItem());
        if (!thumbnail)
            continue;
        scrollAnchor = thumbnail;
        scrollAnchorOffset = view_->mapFromScene(thumbnail->scenePos()).y();
        // Every relayout for the new width puts the anchor back where it was.
        connect(this, &QGraphicsScene::sceneRectChanged, this, &SettingsScene::RestoreScrollAnchor,
                Qt::UniqueConnection);
        return;
    }
}

void SettingsScene::ClearScrollAnchor()
{
    scrollAnchor = nullptr;
    scrollAnchorOffset = 0;
    disconnect(this, &QGraphicsScene::sceneRectChanged, this, &SettingsScene::RestoreScrollAnchor);
}

void SettingsScene::RestoreScrollAnchor()
{
    // The anchor may have been removed meanwhile: only a thumbnail still listed is used.
    if (!view_ || !scrollAnchor || std::find(items_.cbegin(), items_.cend(), scrollAnchor) == items_.cend())
        return;
    view_->verticalScrollBar()->setValue(static_cast<int>(scrollAnchor->scenePos().y() - scrollAnchorOffset));
}
