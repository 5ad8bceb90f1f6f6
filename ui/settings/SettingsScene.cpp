#include "ui/settings/SettingsScene.h"

#include "render/parameters/ParameterIds.h"

#include <QFontMetrics>
#include <QGraphicsItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QPainter>
#include <algorithm>

namespace
{

constexpr int kLabelHeight = 20;
/// Between a picture and its name.
constexpr int kLabelGap = 2;
/// Keeps a name clear of its neighbour's.
constexpr int kLabelInset = 3;
constexpr int kSpacing = 8;
/// Above every category header but the first, so a header starts a group rather than
/// trailing the names of the one before.
constexpr int kGroupGap = 14;
/// Between a header and its first row.
constexpr int kHeaderGap = 4;

QPixmap Placeholder()
{
    QPixmap picture(SettingsScene::kThumbnailSize, SettingsScene::kThumbnailSize);
    picture.fill(QColor(128, 128, 128));
    return picture;
}

} // namespace

/// One setting of the browser: its thumbnail centred in its column with the name under it,
/// outlined while selected.
class SettingThumbnail : public QGraphicsItem
{
public:
    SettingThumbnail(QString key, QString category, QString name, QString toolTip)
        : key(std::move(key)), category(std::move(category)), name(std::move(name)), picture(Placeholder())
    {
        setToolTip(toolTip);
        setFlag(QGraphicsItem::ItemIsSelectable, true);
    }

    QRectF boundingRect() const override
    {
        return QRectF(-2, -2, cellWidth + 4, SettingsScene::kThumbnailSize + kLabelGap + kLabelHeight + 4);
    }

    /// The label under the picture, as wide as the column.
    QRectF LabelRect() const
    {
        return QRectF(0, SettingsScene::kThumbnailSize + kLabelGap, cellWidth, kLabelHeight);
    }

    /// The name shortened in the middle when, and only when, it does not fit its label.
    QString LabelText(QFont const& font) const
    {
        return QFontMetrics(font).elidedText(name, Qt::ElideMiddle, LabelTextWidth());
    }

    /// Where the picture sits: centred in the column.
    QRectF PictureRect() const
    {
        int const side = SettingsScene::kThumbnailSize;
        return QRectF((cellWidth - side) / 2, 0, side, side);
    }

    void paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*) override
    {
        int const side = SettingsScene::kThumbnailSize;
        QRectF const cell = PictureRect();
        QPixmap const scaled = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter->drawPixmap(QPointF(cell.left() + (side - scaled.width()) / 2, (side - scaled.height()) / 2),
                            scaled);
        // The text is measured and drawn in one font, so a shortened name is exactly as centred as
        // a whole one.
        painter->setFont(labelFont);
        QRectF const label = LabelRect();
        painter->drawText(QRectF(label.left() + kLabelInset, label.top(), LabelTextWidth(), label.height()),
                          Qt::AlignCenter | Qt::TextSingleLine, LabelText(labelFont));
        if (isSelected())
        {
            painter->setPen(QPen(QColor(255, 160, 0), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(cell.adjusted(-1, -1, 1, 1));
        }
    }

    void SetCell(int width, QFont const& font)
    {
        if (width == cellWidth && font == labelFont)
            return;
        prepareGeometryChange();
        cellWidth = width;
        labelFont = font;
    }

    int LabelTextWidth() const { return std::max(0, cellWidth - 2 * kLabelInset); }

    QString key;
    QString category;
    QString name;
    QPixmap picture;
    QMap<int, QVariant> data;
    int cellWidth = SettingsScene::kThumbnailSize;
    QFont labelFont;
};

SettingsScene::SettingsScene(QObject* parent) : QGraphicsScene(parent) {}

SettingsScene::~SettingsScene()
{
    // The items go with the scene; the map only points at them.
    items_.clear();
}

void SettingsScene::AddSetting(QString const& key, QString const& category, QString const& name,
                               QString const& toolTip)
{
    if (SettingThumbnail* old = items_.take(key))
    {
        removeItem(old);
        delete old;
    }
    auto* item = new SettingThumbnail(key, category, name, toolTip);
    addItem(item);
    items_.insert(key, item);
    if (!order_.contains(key))
        order_ << key;
    if (!categories_.contains(category))
        categories_ << category;
    Relayout();
}

void SettingsScene::SetSettingData(QString const& key, int tag, QVariant const& value)
{
    SettingThumbnail* item = items_.value(key);
    if (!item)
        return;
    item->data.insert(tag, value);
    Relayout();
}

QVariant SettingsScene::SettingData(QString const& key, int tag) const
{
    SettingThumbnail const* item = items_.value(key);
    return item ? item->data.value(tag) : QVariant();
}

void SettingsScene::RemoveSetting(QString const& key, bool selectOther)
{
    SettingThumbnail* item = items_.value(key);
    if (!item)
        return;
    bool const wasSelected = item->isSelected();
    QStringList const shown = KeysInDisplayOrder();
    int const index = shown.indexOf(key);
    items_.remove(key);
    order_.removeAll(key);
    removeItem(item);
    delete item;
    Relayout();
    if (!selectOther || !wasSelected)
        return;
    QStringList const rest = KeysInDisplayOrder();
    if (rest.isEmpty())
        return;
    QString const next = rest.value(std::min(std::max(index, 0), static_cast<int>(rest.size()) - 1));
    SelectKey(next);
}

bool SettingsScene::SelectKey(QString const& key)
{
    SettingThumbnail* item = items_.value(key);
    if (!item)
        return false;
    clearSelection();
    item->setSelected(true);
    ScrollToSelection();
    return true;
}

void SettingsScene::Clear()
{
    for (SettingThumbnail* item : items_)
    {
        removeItem(item);
        delete item;
    }
    items_.clear();
    order_.clear();
    categories_.clear();
    clear();
}

QString SettingsScene::SelectedKey() const
{
    for (SettingThumbnail const* item : items_)
    {
        if (item->isSelected())
            return item->key;
    }
    return QString();
}

void SettingsScene::RefreshThumbnail(QString const& key)
{
    if (items_.contains(key))
        emit thumbnailWanted(key);
}

void SettingsScene::ClearSelection()
{
    clearSelection();
}

bool SettingsScene::Matches(SettingThumbnail const* item) const
{
    bool const user = item->data.value(ParamId::SEus).toBool();
    bool const recent = item->data.value(kRecentTag).toBool();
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
        kind = item->data.value(kFavouriteTag).toBool();
        break;
    }
    if (!kind)
        return false;
    if (search_.isEmpty())
        return true;
    return item->name.contains(search_, Qt::CaseInsensitive) ||
           item->category.contains(search_, Qt::CaseInsensitive) ||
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
            if (item && item->category == category && item->isVisible())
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
    int const rowHeight = kThumbnailSize + kLabelGap + kLabelHeight + kSpacing;
    int const rowWidth = columns * cell - kSpacing;
    QFont const labelFont = LabelFont();
    QFont const headerFont = HeaderFont();
    QFontMetrics const headerMetrics(headerFont);
    qreal y = 0;
    bool first = true;
    for (QString const& category : categories_)
    {
        QList<SettingThumbnail*> group;
        for (SettingThumbnail* item : ordered)
        {
            if (item->category != category)
                continue;
            bool const shown = Matches(item);
            item->setVisible(shown);
            if (!shown)
                item->setSelected(false);
            else
                group << item;
        }
        if (group.isEmpty())
            continue;
        if (!first)
            y += kGroupGap;
        first = false;
        auto* title =
            addSimpleText(headerMetrics.elidedText(category, Qt::ElideMiddle, rowWidth), headerFont);
        title->setData(0, QStringLiteral("title"));
        title->setToolTip(category);
        title->setPos(0, y);
        y += headerMetrics.height() + kHeaderGap;
        for (int i = 0; i < group.size(); ++i)
        {
            SettingThumbnail* item = group[i];
            item->SetCell(cellWidth_, labelFont);
            item->setPos((i % columns) * cell, y + (i / columns) * rowHeight);
        }
        y += ((group.size() + columns - 1) / columns) * rowHeight;
    }
    // The items draw 2 units beyond their cells; the rectangle keeps them inside the view.
    setSceneRect(QRectF(-2, -2, rowWidth + 4, std::max<qreal>(y, 1) + 2));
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
}

void SettingsScene::SetColumns(int columns)
{
    columns = std::max(1, columns);
    if (columns == columns_)
        return;
    columns_ = columns;
    UpdateCellWidth();
    Relayout();
}

void SettingsScene::SetViewWidth(int width)
{
    viewWidth_ = std::max(0, width);
    int const columns = ColumnsForWidth(viewWidth_ - 4);
    int const cellWidth = CellWidthFor(columns);
    if (columns == columns_ && cellWidth == cellWidth_)
        return;
    columns_ = columns;
    cellWidth_ = cellWidth;
    Relayout();
}

int SettingsScene::CellWidthFor(int columns) const
{
    // The 4 units keep the selection outline inside the view.
    int const room = viewWidth_ - 4 - (columns - 1) * kSpacing;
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
    return item ? item->LabelText(item->labelFont) : QString();
}

QRectF SettingsScene::LabelRect(QString const& key) const
{
    SettingThumbnail const* item = items_.value(key);
    return item ? item->mapRectToScene(item->LabelRect()) : QRectF();
}

int SettingsScene::ColumnsForWidth(int width)
{
    return std::max(1, (width + kSpacing) / (kThumbnailSize + kSpacing));
}

void SettingsScene::SetSearchText(QString const& text)
{
    search_ = text;
    Relayout();
}

void SettingsScene::SetThumbnail(QString const& key, QPixmap const& picture)
{
    SettingThumbnail* item = items_.value(key);
    if (!item || picture.isNull())
        return;
    item->picture = picture;
    item->update();
}

QPixmap SettingsScene::Thumbnail(QString const& key) const
{
    SettingThumbnail const* item = items_.value(key);
    return item ? item->picture : QPixmap();
}

void SettingsScene::ScrollToSelection()
{
    SettingThumbnail* item = items_.value(SelectedKey());
    if (view_ && item)
        view_->ensureVisible(item);
}

void SettingsScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (QGraphicsItem* item : items(event->scenePos()))
    {
        auto* thumbnail = dynamic_cast<SettingThumbnail*>(item);
        if (!thumbnail || !thumbnail->isVisible())
            continue;
        SelectKey(thumbnail->key);
        emit settingActivated(thumbnail->key);
        return;
    }
}
