#include "ui/settings/SettingsScene.h"

#include "render/parameters/ParameterIds.h"

#include <QFontMetrics>
#include <QGraphicsItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QPainter>

namespace
{

constexpr int kLabelHeight = 18;
constexpr int kSpacing = 8;
constexpr int kTitleHeight = 22;

QPixmap Placeholder()
{
    QPixmap picture(SettingsScene::kThumbnailSize, SettingsScene::kThumbnailSize);
    picture.fill(QColor(128, 128, 128));
    return picture;
}

} // namespace

/// One setting of the browser: its thumbnail with the name under it, outlined while selected.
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
        return QRectF(-2, -2, SettingsScene::kThumbnailSize + 4,
                      SettingsScene::kThumbnailSize + kLabelHeight + 4);
    }

    void paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*) override
    {
        int const side = SettingsScene::kThumbnailSize;
        QPixmap const scaled = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter->drawPixmap((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
        QFontMetrics const metrics(painter->font());
        painter->drawText(QRectF(0, side, side, kLabelHeight), Qt::AlignCenter,
                          metrics.elidedText(name, Qt::ElideRight, side));
        if (isSelected())
        {
            painter->setPen(QPen(QColor(255, 160, 0), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(-1, -1, side + 2, side + 2));
        }
    }

    QString key;
    QString category;
    QString name;
    QPixmap picture;
    QMap<int, QVariant> data;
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
    SelectSettingKey(next);
}

bool SettingsScene::SelectSettingKey(QString const& key)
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
    int const cell = kThumbnailSize + kSpacing;
    int const rowHeight = kThumbnailSize + kLabelHeight + kSpacing;
    qreal y = 0;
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
        auto* title = addSimpleText(category);
        title->setData(0, QStringLiteral("title"));
        title->setPos(0, y);
        y += kTitleHeight;
        for (int i = 0; i < group.size(); ++i)
            group[i]->setPos((i % columns) * cell, y + (i / columns) * rowHeight);
        y += ((group.size() + columns - 1) / columns) * rowHeight;
    }
    // The items draw 2 units beyond their cells; the rectangle keeps them inside the view.
    setSceneRect(QRectF(-2, -2, columns * cell + 2, std::max<qreal>(y, 1) + 2));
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
    SelectSettingKey(shown[target]);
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
    Relayout();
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
        SelectSettingKey(thumbnail->key);
        emit settingActivated(thumbnail->key);
        return;
    }
}
