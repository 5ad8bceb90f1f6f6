#pragma once

#include "ui/settings/ThumbnailFactory.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QFont;
class QMimeData;
class SettingsScene;

/// Makes the browser's pictures (stars, spinner, disclosure arrow) available as resources; once
/// is enough, later calls do nothing.
void RegisterSettingsIcons();

/// A pixmap centred in its cell with a thin frame around it. The pixmap's logical size is its
/// pixels over the device pixel ratio and over the item scale it was made for, so a pixmap
/// rendered for the shown size is drawn one pixel for one.
class MyPixmapItem : public QGraphicsPixmapItem
{
public:
    explicit MyPixmapItem(QPixmap const& pixmap = QPixmap(), QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    /// The whole cell takes clicks and drops, whatever the picture (Qt's own shape would be the
    /// picture's mask, empty for a plain placeholder).
    QPainterPath shape() const override;
    bool contains(QPointF const& point) const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

    /// The shown pixmap's logical size, in item units.
    QSizeF pixmapSize{0, 0};
    /// The cell the pixmap is centred in; (-1, -1) until the first picture.
    QSizeF cellSize{-1, -1};
    /// The item scale when pixmapSize was taken.
    double pixmapScale = 1.0;
};

/// The name under a thumbnail, as wide as the thumbnail's cell on screen and 20 units high. It
/// ignores the view's transformations; a name too wide for it is shortened in the middle.
class SettingName : public QGraphicsItem
{
public:
    explicit SettingName(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override { return rect; }
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;
    /// The text as it is drawn in a font.
    QString ShownText(QFont const& font) const;
    void SetRect(QRectF const& r);

    QRectF rect;
    QString text;

protected:
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
};

/// The frame behind the selected thumbnail; the scene gives it its pen and brush.
class SelectionBorder : public QGraphicsRectItem
{
public:
    using QGraphicsRectItem::QGraphicsRectItem;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;
};

/// One setting of the browser: the setting rendered on the current image (the factory's
/// placeholder until its picture arrives, with a spinner while one is awaited), a favourite
/// star at its top-right corner, its name under it, a context menu of the setting operations,
/// selection by a left click and file drops in the standalone application. Its item data
/// ('seID', 'favs', 'SEus', 'recs', 'FiMO') comes from the catalogue through the scene. Its
/// parent is its category's grid, whose scale tells whether the category is collapsed; without
/// a parent it is never collapsed. GUI thread only.
class SettingThumbnail : public MyPixmapItem, public FactoryClient
{
public:
    explicit SettingThumbnail(QPixmap const& pixmap = QPixmap(), QGraphicsItem* parent = nullptr);
    ~SettingThumbnail() override;

    /// Sets 'favs' and makes the star again: filled and shown for a favourite, hollow and shown
    /// only under the pointer otherwise.
    void SetFavorite(bool favourite);
    /// Shows the factory's placeholder and awaits a rendered picture.
    void ResetThumbnail();
    /// Asks the factory for the picture at the shown size unless it is current.
    void RequestThumbnail();
    /// Star and name follow the thumbnail's place and scale.
    void UpdateOverlayPositions();
    /// A rendered picture; one of another pixel size (made for an earlier size) is dropped.
    void SetThumbnail(QPixmap const& pixmap);
    void SetThumbnail(QString const& key, QImage const& picture) override;

    /// The pixel size a picture of the shown size has.
    QSize WantedPixelSize() const;
    /// The entries of the context menu for this kind of setting ("" is a separator).
    QStringList MenuEntries() const;
    /// Runs a chosen entry of the context menu.
    void RunMenuEntry(QString const& entry);
    QString Key() const;

    QGraphicsPixmapItem* favoriteStar = nullptr;
    SettingName* nameItem = nullptr;
    QString name;
    QGraphicsPixmapItem* spinner = nullptr;
    bool awaitingThumbnail = true;

protected:
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;

private:
    friend class SettingName;
    friend class CategoryObject;
    SettingsScene* Scene() const;
    /// The category's grid is folded away.
    bool IsCollapsed() const;
    /// (max(60, w), max(15, h)) of the scene's thumbnail size.
    QSizeF CellSize() const;
    /// Shows a pixmap and takes its logical size at the current item scale.
    void Show(QPixmap pixmap);
    void DropSpinner();
    bool IsFavorite() const;
    bool IsRecent() const;
    /// Files and folders dragged onto the browser go to the window's urlsDropped
    /// (`GetFilterWindow`), in the standalone application only.
    static bool AcceptsDrop(QMimeData const* data);
    static void DropUrls(QMimeData const* data);
};
