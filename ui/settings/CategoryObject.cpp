/*
 * Implements one foldable group of the settings browser: a header over a grid of scaled
 * thumbnails. The grid's item scale holds the fold state, and an animation drives it through
 * setThumbScale, which has the scene lay out its groups again at each step. LayoutThumbnails turns
 * width, column count and thumbnail size into positions and skips the work when its inputs are
 * unchanged. Thumbnails are kept in both a sorted list and a name map, which must change together.
 * Hovering places a single highlight shared by all groups, and header clicks are tested against
 * it.
 */
#include "ui/settings/CategoryObject.h"

#include "imaging/qt/QtConversions.h"
#include "render/application/ApplicationServices.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingsManager.h"
#include "ui/settings/SettingThumbnail.h"
#include "ui/settings/SettingsScene.h"

#include <QBrush>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QPainter>
#include <QPropertyAnimation>
#include <algorithm>

namespace
{

constexpr int kColumnTag = FourCharId("kccl");
/// A click farther than about 3162 units from every thumbnail's centre selects nothing.
constexpr qint64 kNearestBound = 10000000;

} // namespace

// Tiny but not zero, so the transform of a folded grid stays invertible.
float CategoryObject::collapsedScale = 1e-5f;
QGraphicsRectItem* CategoryObject::headerHighlight = nullptr;

// ---- ThumbGrid ----

ThumbGrid::ThumbGrid(QGraphicsItem* parent) : QGraphicsItem(parent)
{
    setFlag(QGraphicsItem::ItemIsFocusable, true);
    // A new group starts collapsed.
    setScale(CategoryObject::collapsedScale);
}

SettingsScene* ThumbGrid::Scene() const
{
    return qobject_cast<SettingsScene*>(scene());
}

QRectF ThumbGrid::boundingRect() const
{
    return QRectF(0, 0, gridWidth, gridHeight);
}

void ThumbGrid::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*)
{
    QRectF const r = boundingRect().adjusted(1, 1, -1, -1);
    painter->fillRect(r, QColor(70, 70, 70));
    painter->drawRect(r);
}

SettingThumbnail* ThumbGrid::AddThumbnail(QString const& name, QString const& description)
{
    auto* thumbnail = new SettingThumbnail(QPixmap(), this);
    thumbnail->SetFavorite(false);
    thumbnail->favoriteStar->hide();
    // The two-argument arg() fills both places in one pass, so a "%2" inside a preset name stays
    // as typed.
    QString const tip = description.isEmpty() ? name : QStringLiteral("%1\n\n%2").arg(name, description);
    thumbnail->setToolTip(tip);
    thumbnail->nameItem->setToolTip(tip);
    thumbnail->name = name;
    thumbnail->nameItem->text = name;
    InsertSorted(thumbnail);
    byName.insert(name, thumbnail);
    return thumbnail;
}

// The search is for a strictly greater name: with "Beach" and "City" present, "beach" passes the
// equal "Beach" and lands before "City". Only the list is updated here; AddThumbnail fills byName.
void ThumbGrid::InsertSorted(SettingThumbnail* thumbnail)
{
    QString const lower = thumbnail->name.toLower();
    auto const after = std::find_if(thumbnails.begin(), thumbnails.end(),
                                    [&](SettingThumbnail const* t) { return t->name.toLower() > lower; });
    thumbnails.insert(after, thumbnail);
    // Removing one thumbnail and adding another can leave the count and visibility flags as they
    // were; the changed counter still makes the next LayoutThumbnails place them anew.
    ++generation_;
}

SettingThumbnail* ThumbGrid::ThumbnailByName(QString const& name) const
{
    // QMultiMap::values lists the latest insertion first.
    QList<SettingThumbnail*> const named = byName.values(name);
    return named.isEmpty() ? nullptr : named.last();
}

void ThumbGrid::RemoveThumbnail(SettingThumbnail* thumbnail)
{
    if (!thumbnail || !thumbnails.contains(thumbnail))
        return;
    // Removing the name and pointer as a pair keeps other thumbnails of the same name in the map.
    // Both containers drop the pointer before the delete, so the layout below cannot reach a freed
    // item.
    byName.remove(thumbnail->name, thumbnail);
    thumbnails.removeAll(thumbnail);
    ++generation_;
    thumbnail->setParentItem(nullptr);
    if (QGraphicsScene* s = thumbnail->scene())
        s->removeItem(thumbnail);
    delete thumbnail;
    LayoutThumbnails();
}

QStringList ThumbGrid::Keys() const
{
    QStringList keys;
    keys.reserve(thumbnails.size());
    for (SettingThumbnail const* thumbnail : thumbnails)
        keys << thumbnail->Key();
    return keys;
}

void ThumbGrid::ResetThumbnails()
{
    for (SettingThumbnail* thumbnail : thumbnails)
        thumbnail->ResetThumbnail();
}

void ThumbGrid::ApplyCollapseState()
{
    // An exact comparison works because an expanding animation ends on 1; at a scale in between
    // the overlays count as folded.
    bool const open = scale() == 1.0;
    for (SettingThumbnail* thumbnail : thumbnails)
    {
        if (open)
        {
            if (thumbnail->favoriteStar)
                thumbnail->favoriteStar->setVisible(thumbnail->data(ISettingsScene::kFavouriteTag).toBool());
            thumbnail->UpdateOverlayPositions();
        }
        else if (thumbnail->favoriteStar)
        {
            thumbnail->favoriteStar->hide();
        }
        thumbnail->nameItem->setVisible(open);
        if (thumbnail->spinner)
            thumbnail->spinner->setVisible(open);
    }
}

void ThumbGrid::LayoutThumbnails()
{
    SettingsScene* settings = Scene();
    if (gridWidth == -1 || !settings || settings->thumbSize.width() < 0 || settings->thumbSize.height() < 0)
        return;
    // The lower bounds also cover a thumbnail size of zero, which passes the check above and would
    // otherwise divide by zero below.
    double const cellW = std::max<double>(60, settings->thumbSize.width());
    double const cellH = std::max<double>(15, settings->thumbSize.height());
    int const cols = std::max(1, settings->columns);
    // Visibility is part of the inputs, so hiding or showing a thumbnail leads to a new layout
    // even at the same width. The default generation of -1 differs from the counter, which starts
    // at 0, so the first layout is not skipped.
    LayoutInputs inputs{gridWidth, settings->thumbSize, cols, generation_, {}};
    inputs.shown.reserve(thumbnails.size());
    for (SettingThumbnail const* thumbnail : thumbnails)
        inputs.shown << thumbnail->isVisibleTo(this);
    if (inputs == laidOut_)
    {
        if (QGraphicsItem* group = parentItem())
            group->setVisible(placed_);
        return;
    }
    // The precision of each step is part of the layout: every group computes the same scale, and
    // the positions come out as the browser has always shown them.
    float const gaps = 10.0f * static_cast<float>(cols + 1);
    // With width 350 and 3 columns the gaps take 40, leaving (340 - 40) / 3 = 100 units a column;
    // cells 200 wide then get scale 0.5 and sit at x = 20, 130 and 240.
    float const perColumn = static_cast<float>(((gridWidth - 10) - static_cast<double>(gaps)) / cols);
    float const scale = static_cast<float>(static_cast<double>(perColumn) / cellW);
    settings->thumbnailScale = scale;
    double const rowBase = cellH * scale + 10;

    int column = 0;
    int row = 0;
    double nameH = 0;
    bool placed = false;
    for (SettingThumbnail* thumbnail : thumbnails)
    {
        nameH = thumbnail->nameItem->boundingRect().height();
        thumbnail->setScale(scale);
        // Its own state, not the group's: a hidden group is shown again once one is placed.
        if (!thumbnail->isVisibleTo(this))
        {
            thumbnail->setData(kColumnTag, -1);
            continue;
        }
        int at = column;
        // Wraps only when another shown thumbnail needs room, so 3 thumbnails in 3 columns stay in
        // row 0 and open no empty second row.
        if (column == cols)
        {
            at = 0;
            ++row;
        }
        thumbnail->setData(kColumnTag, at);
        column = at + 1;
        thumbnail->setPos(at * cellW * scale + 10 * (at + 1) + 10, row * (rowBase + nameH) + 10);
        thumbnail->UpdateOverlayPositions();
        placed = true;
    }
    // With cells 150 high at scale 0.5 rowBase is 85; names 15 high make rows of 100, so two rows
    // give a height of 210.
    int const height = static_cast<int>((row + 1) * (rowBase + nameH) + 10);
    if (height != gridHeight)
    {
        // boundingRect reads gridHeight, so Qt has to be told before it changes.
        prepareGeometryChange();
        gridHeight = height;
    }
    if (QGraphicsItem* group = parentItem())
        group->setVisible(placed);
    laidOut_ = std::move(inputs);
    placed_ = placed;
    update();
}

void ThumbGrid::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // A right click that a thumbnail passed on (it has its menu) selects nothing either.
    if (event->button() != Qt::LeftButton)
    {
        QGraphicsItem::mousePressEvent(event);
        return;
    }
    SettingThumbnail* nearest = nullptr;
    qint64 best = kNearestBound;
    for (SettingThumbnail* thumbnail : thumbnails)
    {
        if (!thumbnail->isVisible())
            continue;
        QPointF const centre = mapFromItem(thumbnail, thumbnail->boundingRect().center());
        QPointF const d = centre - event->pos();
        double const distance = d.x() * d.x() + d.y() * d.y();
        if (distance < static_cast<double>(best))
        {
            best = static_cast<qint64>(distance);
            nearest = thumbnail;
        }
    }
    SettingsScene* settings = Scene();
    if (!nearest || !settings)
    {
        QGraphicsItem::mousePressEvent(event);
        return;
    }
    settings->SelectKey(nearest->Key());
    event->accept();
}

// ---- CategoryObject ----

CategoryObject::CategoryObject(QString const& categoryName, SettingsScene* scene) : name(categoryName)
{
    RegisterSettingsIcons();
    arrowItem =
        new QGraphicsPixmapItem(LoadHiDpiPixmap(QStringLiteral(":/icons/D-Arrow-Side-Passive")), this);
    arrowItem->setPos(5, 5);
    arrowItem->setTransformOriginPoint(arrowItem->boundingRect().center());
    titleItem = new QGraphicsSimpleTextItem(name, this);
    titleItem->setPos(20, 0);
    QFont font;
    SetUIFontFamily(font, 14);
    titleItem->setFont(font);
    titleItem->setBrush(QBrush(Qt::white));
    grid = new ThumbGrid(this);
    grid->setPos(-1, ScaleToPlatform(20));
    grid->setScale(collapsedScale);
    collapsedScale = static_cast<float>(grid->scale());
    arrowItem->setRotation(-90);

    if (!headerHighlight)
        headerHighlight = new QGraphicsRectItem();
    headerHighlight->setBrush(QBrush(Qt::darkGray));
    headerHighlight->setPen(Qt::NoPen);
    // Behind its parent also means beneath the arrow and title, so the filled bar does not cover
    // them.
    headerHighlight->setFlag(QGraphicsItem::ItemStacksBehindParent, true);

    setAcceptHoverEvents(true);
    setFlag(QGraphicsItem::ItemIsFocusable, true);
    setAcceptDrops(true);
    if (scene)
        scene->addItem(this);
}

CategoryObject::~CategoryObject()
{
    // The highlight outlives every group: never deleted as this one's child.
    if (headerHighlight && headerHighlight->parentItem() == this)
        HideHeaderHighlight();
}

void CategoryObject::HideHeaderHighlight()
{
    if (!headerHighlight)
        return;
    headerHighlight->hide();
    headerHighlight->setParentItem(nullptr);
    // Left in a scene it would be deleted with the scene's items.
    if (QGraphicsScene* s = headerHighlight->scene())
        s->removeItem(headerHighlight);
}

SettingsScene* CategoryObject::Scene() const
{
    return qobject_cast<SettingsScene*>(scene());
}

// The grid's height enters after scaling: 400 units add 200 at scale 0.5 and almost nothing when
// folded. The bounds thus follow the animation, which is why setThumbScale, SetWidth and
// AnimateToggle call prepareGeometryChange first.
QRectF CategoryObject::boundingRect() const
{
    QRectF r = QRectF(0, 0, groupWidth, 0).united(arrowItem->boundingRect());
    r.setHeight(r.height() + titleItem->boundingRect().height());
    r.setHeight(r.height() + grid->mapRectToParent(grid->boundingRect()).height());
    return r;
}

void CategoryObject::paint(QPainter*, QStyleOptionGraphicsItem const*, QWidget*) {}

void CategoryObject::SetWidth(int width)
{
    prepareGeometryChange();
    groupWidth = width;
    // Elided from the full name, not from the text shown, so a wider group gets its letters back.
    titleItem->setText(QFontMetrics(titleItem->font()).elidedText(name, Qt::ElideMiddle, width));
    if (grid->gridWidth != width)
    {
        grid->gridWidth = width;
        grid->LayoutThumbnails();
    }
}

SettingThumbnail* CategoryObject::AddThumbnail(QString const& thumbnailName, QString const& description)
{
    return grid->AddThumbnail(thumbnailName, description);
}

void CategoryObject::RemoveThumbnail(SettingThumbnail* thumbnail)
{
    grid->RemoveThumbnail(thumbnail);
}

qreal CategoryObject::thumbScale() const
{
    return grid ? grid->scale() : 0;
}

// Called by the animation at each step through the thumbScale property. The arrow's angle follows
// the scale: 0.5 gives 0.5 * 90 - 90 = -45 degrees.
void CategoryObject::setThumbScale(qreal scale)
{
    prepareGeometryChange();
    grid->setScale(scale);
    if (SettingsScene* settings = Scene())
        settings->RelayoutCategories();
    arrowItem->setRotation(scale * 90 - 90);
}

bool CategoryObject::isCollapsed() const
{
    return grid->scale() == static_cast<double>(collapsedScale);
}

void CategoryObject::expand()
{
    if (isCollapsed() || toggleDirection == -1)
        AnimateToggle();
}

// A group already collapsing is turned to expand by the first toggle, and the second one turns it
// back, so it still ends up folded. An open or expanding group needs only the first toggle, and an
// idle collapsed one needs none.
void CategoryObject::contract()
{
    if (!isCollapsed())
        AnimateToggle();
    if (toggleDirection == +1)
        AnimateToggle();
}

QPropertyAnimation* CategoryObject::RunningAnimation() const
{
    return animation && animation->state() == QAbstractAnimation::Running ? animation.data() : nullptr;
}

void CategoryObject::AnimateToggle()
{
    // A toggle while an animation runs turns it round from where it is: the earlier animation
    // stops, so two never pull the grid in opposite directions.
    if (animation)
    {
        // Cut off before it stops, so the replaced animation cannot reach animationEnded and reset
        // toggleDirection under the new one.
        animation->disconnect(this);
        animation->stop();
        animation->deleteLater();
    }
    auto* next = new QPropertyAnimation(this, "thumbScale", this);
    next->setDuration(kAnimationMs);
    QVariant end;
    if (isCollapsed() || toggleDirection == -1)
    {
        end = 1;
        // Off the collapsed scale at once (and the animation starts there), so the group reads as
        // expanding rather than collapsed from its first moment.
        prepareGeometryChange();
        grid->setScale(0.01);
        if (SettingsScene* settings = Scene())
            settings->RelayoutCategories();
        // Scaling the grid directly bypasses setThumbScale, so the relayout and the arrow are
        // handled here; -89.1 is 0.01 * 90 - 90.
        arrowItem->setRotation(-89.1);
    }
    else
    {
        // Exactly the value isCollapsed compares with, so the group reads as collapsed once the
        // animation has ended.
        end = static_cast<qreal>(collapsedScale);
    }
    next->setStartValue(grid->scale());
    next->setEndValue(end);
    toggleDirection = end.toDouble() == 1.0 ? +1 : -1;
    animation = next;
    connect(next, &QPropertyAnimation::finished, this, &CategoryObject::animationEnded);
    // The finished animation deletes itself, and the QPointer then becomes null, so the next
    // toggle does not touch it.
    connect(next, &QPropertyAnimation::finished, next, &QObject::deleteLater);
    next->start();
}

void CategoryObject::animationEnded()
{
    toggleDirection = 0;
    grid->ApplyCollapseState();
    SettingsScene* settings = Scene();
    if (settings)
        settings->CategoryAnimationFinished();
    if (settings && !isCollapsed())
        settings->RequestVisibleThumbnails();
    // The angle formula leaves about -89.9991 degrees at the collapsed scale of 1e-5, so the arrow
    // is set to its exact end position.
    arrowItem->setRotation(isCollapsed() ? -90 : 0);
}

bool CategoryObject::OnHeader(QPointF const& position) const
{
    return headerHighlight && headerHighlight->parentItem() == this && headerHighlight->isVisible() &&
           headerHighlight->rect().contains(position);
}

void CategoryObject::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    if (event->pos().y() < grid->y())
    {
        QRectF const arrow = arrowItem->boundingRect();
        QRectF const title = titleItem->boundingRect();
        headerHighlight->setParentItem(this);
        headerHighlight->setRect(arrow.x(), arrow.y() - 2, groupWidth + 5, title.height() + 4);
        headerHighlight->show();
    }
    else
    {
        HideHeaderHighlight();
    }
}

void CategoryObject::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    HideHeaderHighlight();
}

void CategoryObject::focusInEvent(QFocusEvent* event)
{
    // Focus from a mouse click, among others, is handed back at once; Tab focus and
    // Qt::OtherFocusReason may stay.
    if (event->reason() == Qt::OtherFocusReason || event->reason() == Qt::TabFocusReason)
        return;
    if (QGraphicsScene* s = scene())
        s->setFocusItem(nullptr, Qt::OtherFocusReason);
}

void CategoryObject::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (OnHeader(event->pos()))
    {
        // Accepting makes the group the mouse grabber, without which the release that toggles it
        // would not arrive.
        event->accept();
        return;
    }
    QGraphicsObject::mousePressEvent(event);
}

void CategoryObject::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // Tested again here, so a press dragged off the header before release toggles nothing.
    if (OnHeader(event->pos()))
        AnimateToggle();
}

void CategoryObject::mouseMoveEvent(QGraphicsSceneMouseEvent*) {}

void CategoryObject::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    event->setAccepted(SettingThumbnail::AcceptsDrop(event->mimeData()));
}

void CategoryObject::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    if (!SettingThumbnail::AcceptsDrop(event->mimeData()))
    {
        event->ignore();
        return;
    }
    QGraphicsObject::dropEvent(event);
    SettingThumbnail::DropUrls(event->mimeData());
}
