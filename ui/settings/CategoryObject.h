#pragma once

#include <QGraphicsItem>
#include <QGraphicsObject>
#include <QList>
#include <QMultiMap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVector>

class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class SettingThumbnail;
class SettingsScene;

/// The thumbnails of one category in rows of the scene's column count. Its item scale is the
/// category's open state: 1 expanded, CategoryObject::collapsedScale folded away, in between while
/// the group animates; the thumbnails shrink and grow with it about the grid's top-left corner.
/// Owns its thumbnails as child items. GUI thread only.
class ThumbGrid : public QGraphicsItem
{
public:
    explicit ThumbGrid(QGraphicsItem* parent);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

    /// A thumbnail for a new setting, placed by name; the caller lays the grid out.
    SettingThumbnail* AddThumbnail(QString const& name, QString const& description);
    /// Before the first thumbnail whose lower-case name sorts after this one's, so equal names
    /// (also those differing only in case) keep the order they came in.
    void InsertSorted(SettingThumbnail* thumbnail);
    /// The first thumbnail added under that name; null when there is none.
    SettingThumbnail* ThumbnailByName(QString const& name) const;
    /// Deletes that very thumbnail and lays the grid out again. Two settings of one category may
    /// share a name (a user copy of a factory setting, two media), so a thumbnail is never looked
    /// up by its name here: that would delete the other one's item.
    void RemoveThumbnail(SettingThumbnail* thumbnail);
    /// The thumbnails' keys in display order, hidden ones included.
    QStringList Keys() const;
    /// Drops every picture (a new host image or thumbnail size).
    void ResetThumbnails();
    /// Stars, names and spinners shown only when fully expanded (at the end of an animation).
    void ApplyCollapseState();
    /// Places the shown thumbnails in rows, writes their column ('kccl', -1 when hidden) and
    /// shows the group exactly when one was placed. Nothing before the width and the scene's
    /// thumbnail size are known.
    void LayoutThumbnails();

    QList<SettingThumbnail*> const& Thumbnails() const { return thumbnails; }

    /// -1 until the group hands a width over.
    int gridWidth = -1;
    int gridHeight = 0;
    QList<SettingThumbnail*> thumbnails;
    /// Display name -> thumbnails of that name, in the order they were added.
    QMultiMap<QString, SettingThumbnail*> byName;

protected:
    /// A click between thumbnails selects the nearest shown one.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    SettingsScene* Scene() const;

    /// What a layout depends on. Every animation step of any group lays out every grid again
    /// (SettingsScene::RelayoutCategories); a grid whose inputs did not change keeps its layout.
    struct LayoutInputs
    {
        int width = -1;
        QSizeF size;
        int columns = 0;
        int generation = -1;
        QVector<bool> shown;
        bool operator==(LayoutInputs const& other) const
        {
            return width == other.width && size == other.size && columns == other.columns &&
                   generation == other.generation && shown == other.shown;
        }
    };
    LayoutInputs laidOut_;
    /// Counts changes of the thumbnail list.
    int generation_ = 0;
    bool placed_ = false;
};

/// One category of the settings browser: a header (disclosure arrow and elided name) over a
/// ThumbGrid. A click on the header folds or unfolds the grid in a 200 ms animation of the
/// property thumbScale; each step moves the groups below (SettingsScene::RelayoutCategories) and
/// turns the arrow between -90 (collapsed) and 0 (expanded) degrees. Created collapsed. GUI thread
/// only.
class CategoryObject : public QGraphicsObject
{
    Q_OBJECT
    Q_PROPERTY(qreal thumbScale READ thumbScale WRITE setThumbScale)

public:
    /// The grid scale of a collapsed group. A group is collapsed exactly when its grid's scale
    /// equals this value widened to double, so it is stored back from the scale an item really
    /// holds.
    static float collapsedScale;
    /// The header under the pointer, shared by all groups (one pointer, one highlight).
    static QGraphicsRectItem* headerHighlight;
    /// The length of a collapse or expand animation.
    static constexpr int kAnimationMs = 200;

    CategoryObject(QString const& name, SettingsScene* scene);
    ~CategoryObject() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

    /// The group's width: the title is elided to it and the grid laid out again when it changed.
    void SetWidth(int width);
    SettingThumbnail* AddThumbnail(QString const& name, QString const& description);
    void RemoveThumbnail(SettingThumbnail* thumbnail);
    /// Expands a collapsed or collapsing group, collapses any other, animated.
    void AnimateToggle();

    qreal thumbScale() const;
    void setThumbScale(qreal scale);

    ThumbGrid* Grid() const { return grid; }
    QString Name() const { return name; }
    /// The animation of the latest toggle while it runs, else null (tests drive it by its time).
    QPropertyAnimation* RunningAnimation() const;

    QGraphicsPixmapItem* arrowItem = nullptr;
    QGraphicsSimpleTextItem* titleItem = nullptr;
    ThumbGrid* grid = nullptr;
    int groupWidth = 0;
    QString name;
    /// 0 idle, +1 while expanding, -1 while collapsing.
    int toggleDirection = 0;

public slots:
    void expand();
    bool isCollapsed() const;
    void contract();
    void animationEnded();

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    SettingsScene* Scene() const;
    /// Whether a position in group coordinates lies on the highlighted header.
    bool OnHeader(QPointF const& position) const;
    static void HideHeaderHighlight();
    QPointer<QPropertyAnimation> animation;
};
