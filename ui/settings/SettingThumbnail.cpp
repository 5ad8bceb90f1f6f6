/*
 * Draws one setting of the browser and turns input on it into calls on the scene and its manager.
 * RequestThumbnail works out the pixel size, asks the factory and shows what it returns; a picture
 * that arrives later comes in through SetThumbnail, which takes it only if the size still fits.
 * Both go through Show, which keeps pixmap, cell and scale consistent for painting. Favourite and
 * recent state live in the item data, which the star, the hover handlers and the menu read. Work
 * that destroys the star or the item is put off with a zero timer until the current event is over.
 */
#include "ui/settings/SettingThumbnail.h"

#include "imaging/qt/QtConversions.h"
#include "render/application/ApplicationServices.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingsManager.h"
#include "ui/settings/CategoryObject.h"
#include "ui/settings/FilterWindowLink.h"
#include "ui/settings/SettingsScene.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUrl>
#include <algorithm>

// Stands outside any namespace because Q_INIT_RESOURCE declares an external function and fails to
// link when used inside one.
static void InitSettingsIcons()
{
    Q_INIT_RESOURCE(settings_icons);
}

void RegisterSettingsIcons()
{
    // The comma expression runs the registration while the static is initialised, so it happens on
    // the first call only.
    static bool const registered = (InitSettingsIcons(), true);
    (void)registered;
}

namespace
{

constexpr int kLabelHeight = 20;

QString Text(char const* text)
{
    return QCoreApplication::translate("SettingThumbnail", text);
}

// The menu texts come from functions because MenuEntries offers them and RunMenuEntry compares
// against them; both must get the same translated string.
QString SaveEntry()
{
    return Text("Save to Users Preset");
}
QString DeleteEntry()
{
    return Text("Delete");
}
QString EditEntry()
{
    return Text("Edit Name, Category, or Comment");
}
QString ExportEntry()
{
    return Text("Export");
}

double Ratio()
{
    return ApplicationDevicePixelRatio();
}

IHostAdapter* Host()
{
    return ThumbnailFactory::Instance().Host();
}

} // namespace

// ---- MyPixmapItem ----

MyPixmapItem::MyPixmapItem(QPixmap const& pixmap, QGraphicsItem* parent) : QGraphicsPixmapItem(pixmap, parent)
{
}

// Depends on cellSize alone, so whoever changes cellSize must call prepareGeometryChange first, as
// Show does, or the scene's index goes stale.
QRectF MyPixmapItem::boundingRect() const
{
    return QRectF(QPointF(0, 0), cellSize);
}

QPainterPath MyPixmapItem::shape() const
{
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

bool MyPixmapItem::contains(QPointF const& point) const
{
    return boundingRect().contains(point);
}

void MyPixmapItem::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*)
{
    QPixmap const& shown = pixmap();
    double const ratio = Ratio();
    // Undoes device ratio and item scale: 240 pixels at ratio 2 and scale 1.5 become 80 units,
    // which start at 10 in a cell of 100. The item's scale and the screen's ratio then bring them
    // back to 240 pixels.
    double const w = shown.width() / ratio / pixmapScale;
    double const h = shown.height() / ratio / pixmapScale;
    QRectF const target((cellSize.width() - w) * 0.5, (cellSize.height() - h) * 0.5, w, h);
    painter->drawPixmap(target, shown, QRectF(shown.rect()));
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->drawLine(target.topLeft(), target.topRight());
    painter->drawLine(target.topRight(), target.bottomRight());
    painter->drawLine(target.bottomRight(), target.bottomLeft());
    painter->drawLine(target.bottomLeft(), target.topLeft());
    painter->setRenderHint(QPainter::Antialiasing, false);
}

// ---- SettingName ----

SettingName::SettingName(QGraphicsItem* parent) : QGraphicsItem(parent)
{
    setAcceptDrops(true);
    setFlag(QGraphicsItem::ItemIsFocusable, true);
}

QString SettingName::ShownText(QFont const& font) const
{
    // The margin of 3 must equal the one in paint, otherwise the text is shortened for a different
    // width than it is drawn in.
    QRectF const room = rect.adjusted(3, 3, -3, -3);
    return QFontMetrics(font).elidedText(text, Qt::ElideMiddle, static_cast<int>(room.width()));
}

void SettingName::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*)
{
    // Measured in the font it is drawn with, so a shortened name is as centred as a whole one.
    painter->setPen(Qt::white);
    painter->drawText(rect.adjusted(3, 3, -3, -3), Qt::AlignCenter, ShownText(painter->font()));
}

void SettingName::SetRect(QRectF const& r)
{
    if (r == rect)
        return;
    // Has to come before the assignment, since boundingRect returns rect and the scene needs the
    // old area to update its index and repaint.
    prepareGeometryChange();
    rect = r;
}

void SettingName::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    event->setAccepted(SettingThumbnail::AcceptsDrop(event->mimeData()));
}

void SettingName::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    if (!SettingThumbnail::AcceptsDrop(event->mimeData()))
    {
        event->ignore();
        return;
    }
    QGraphicsItem::dropEvent(event);
    SettingThumbnail::DropUrls(event->mimeData());
}

void SettingName::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    auto* thumbnail = dynamic_cast<SettingThumbnail*>(parentItem());
    if (event->button() != Qt::LeftButton || !thumbnail)
    {
        // An ignored press is offered to the items beneath; an accepted one makes this item the
        // mouse grabber.
        event->ignore();
        return;
    }
    if (SettingsScene* scene = thumbnail->Scene())
        scene->SelectKey(thumbnail->Key());
    event->accept();
}

// ---- SelectionBorder ----

void SelectionBorder::paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    QGraphicsRectItem::paint(painter, option, widget);
    painter->setRenderHint(QPainter::Antialiasing, false);
}

// ---- SettingThumbnail ----

SettingThumbnail::SettingThumbnail(QPixmap const& pixmap, QGraphicsItem* parent)
    : MyPixmapItem(pixmap, parent), FactoryClient(&ThumbnailFactory::Instance())
{
    // Must precede the first icon load, because the star and the spinner take their pictures from
    // these resources.
    RegisterSettingsIcons();
    setAcceptHoverEvents(true);
    setFlag(QGraphicsItem::ItemIsFocusable, true);
    setAcceptDrops(true);
    nameItem = new SettingName(this);
    SettingsScene const* settings = Scene();
    QSizeF const cell = CellSize();
    // The scene is known here only when the parent already belongs to one; a negative thumbnail
    // size means none has been set, and the name then gets the width -1 until
    // UpdateOverlayPositions runs.
    bool const sized = settings && settings->thumbSize.width() >= 0 && settings->thumbSize.height() >= 0;
    nameItem->rect = QRectF(0, 0, sized ? qRound(cell.width()) : -1, kLabelHeight);
    nameItem->setPos(0, cell.height());
    nameItem->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
    if (IsCollapsed())
        nameItem->hide();
}

SettingThumbnail::~SettingThumbnail() = default;

SettingsScene* SettingThumbnail::Scene() const
{
    return qobject_cast<SettingsScene*>(scene());
}

QString SettingThumbnail::Key() const
{
    return data(ISettingsScene::kSettingIdTag).toString();
}

bool SettingThumbnail::IsFavorite() const
{
    return data(ISettingsScene::kFavouriteTag).toBool();
}

bool SettingThumbnail::IsRecent() const
{
    return data(ISettingsScene::kRecentTag).toBool();
}

bool SettingThumbnail::IsCollapsed() const
{
    // An exact comparison: a grid whose scale is anywhere between folded and open counts as open.
    return parentItem() && parentItem()->scale() == static_cast<double>(CategoryObject::collapsedScale);
}

QSizeF SettingThumbnail::CellSize() const
{
    SettingsScene const* settings = Scene();
    QSizeF const size = settings ? settings->thumbSize : QSizeF(-1, -1);
    // Without a scene, or before a size is set, the -1 values fall to the minimum, giving a cell
    // of 60 by 15.
    return QSizeF(std::max<qreal>(60, size.width()), std::max<qreal>(15, size.height()));
}

QSize SettingThumbnail::WantedPixelSize() const
{
    SettingsScene const* settings = Scene();
    QSizeF const size = settings ? settings->thumbSize : QSizeF(-1, -1);
    double const ratio = Ratio();
    double const s = scale();
    // Rounds in logical units first and cuts off after applying the ratio: width 100 at scale 1.25
    // and ratio 1.5 gives 125, then 187. SetThumbnail and RequestThumbnail compare sizes exactly,
    // so any other code that computes this size must round the same way.
    return QSize(static_cast<int>(std::max(1, qRound(size.width() * s)) * ratio),
                 static_cast<int>(std::max(1, qRound(size.height() * s)) * ratio));
}

void SettingThumbnail::SetFavorite(bool favourite)
{
    // Stored first because IsFavorite reads it, and the hover handlers choose the star's
    // visibility and icon by it.
    setData(ISettingsScene::kFavouriteTag, favourite);
    // The old star may be the focus item of the click that toggled it; deleting it also takes it
    // out of the scene's focus and hover bookkeeping.
    delete favoriteStar;
    favoriteStar = nullptr;
    auto* star = new QGraphicsPixmapItem(LoadHiDpiPixmap(favourite ? QStringLiteral(":/icons/favorite")
                                                                   : QStringLiteral(":/icons/notfavorite")),
                                         this);
    star->setVisible(favourite);
    star->setToolTip(favourite ? Text("Remove this preset from favorites")
                               : Text("Add this preset to favorites"));
    star->setAcceptHoverEvents(true);
    // Qt installs event filters only between items of a scene. The filter is what brings the
    // star's clicks and hovers to sceneEventFilter, so the thumbnail must be in its scene when
    // this runs.
    if (scene())
        star->installSceneEventFilter(this);
    star->setScale(1.0);
    // Needed for clicking: sceneEventFilter recognises a click by the FocusIn event that only a
    // focusable item receives.
    star->setFlag(QGraphicsItem::ItemIsFocusable, true);
    star->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
    favoriteStar = star;
    UpdateOverlayPositions();
    if (IsCollapsed())
        star->hide();
}

void SettingThumbnail::UpdateOverlayPositions()
{
    double const gridScale = parentItem() ? parentItem()->scale() : 1.0;
    double const s = scale();
    // A zero scale cannot be inverted by mapFromScene, and the name's offset divides by s, so the
    // positions stay as they are in that case.
    if (gridScale != 0 && s > 0)
    {
        if (favoriteStar)
        {
            // The star keeps its screen size, so its right edge is placed in scene units.
            QRectF const bounds = boundingRect();
            QPointF const corner = mapToScene(QPointF(bounds.x() + bounds.width(), bounds.y()));
            double const width = favoriteStar->scale() * favoriteStar->boundingRect().width();
            favoriteStar->setPos(mapFromScene(QPointF(corner.x() - width, corner.y())));
        }
        QSizeF const cell = CellSize();
        // The name ignores inherited scaling, so the scale is multiplied in here: a cell of 100 at
        // scale 1.5 gives a name 150 wide.
        nameItem->SetRect(QRectF(0, 0, s * cell.width(), ScaleToPlatform(kLabelHeight)));
        // The position, unlike the size, is scaled with the thumbnail; dividing by s keeps the gap
        // at 3 units of the parent at any scale.
        nameItem->setPos(0, 3 / s + cell.height());
    }
    // Comes after SetFavorite has made a favourite's star visible, and overrides that for a recent
    // setting.
    if (favoriteStar && IsRecent())
        favoriteStar->hide();
}

// Remembers the scale the pixmap was made for. If the item is scaled later, paint goes on dividing
// by the remembered value, so the old picture grows or shrinks with the item until a new one is
// shown.
void SettingThumbnail::Show(QPixmap pixmap)
{
    double const ratio = Ratio();
    double const s = scale() > 0 ? scale() : 1.0;
    pixmap.setDevicePixelRatio(ratio);
    prepareGeometryChange();
    setPixmap(pixmap);
    pixmapSize = QSizeF(pixmap.width() / ratio / s, pixmap.height() / ratio / s);
    cellSize = CellSize();
    pixmapScale = s;
}

void SettingThumbnail::DropSpinner()
{
    delete spinner;
    // Cleared so that RequestThumbnail can make a new spinner and nothing uses the deleted one.
    spinner = nullptr;
}

void SettingThumbnail::ResetThumbnail()
{
    Show(ThumbnailFactory::Instance().GetPlaceholder());
    nameItem->setPos(0, CellSize().height());
    // Makes RequestThumbnail ask the factory even when the placeholder happens to have exactly the
    // wanted pixel size.
    awaitingThumbnail = true;
    DropSpinner();
}

void SettingThumbnail::RequestThumbnail()
{
    SettingsScene const* settings = Scene();
    // Hidden items and scenes without a thumbnail size ask for nothing, so the request has to be
    // repeated once the item is shown or sized.
    if (!isVisible() || !settings || settings->thumbSize.width() < 0 || settings->thumbSize.height() < 0)
        return;
    QSize const wanted = WantedPixelSize();
    if (pixmap().size() == wanted && !awaitingThumbnail)
        return;
    QPixmap const shown = ThumbnailFactory::Instance().GetThumbnail(this, Key(), wanted);
    IHostAdapter* host = Host();
    if (!spinner && host && host->GetCurrentImageID() != -1)
    {
        spinner = new QGraphicsPixmapItem(LoadHiDpiPixmap(QStringLiteral(":/icons/spinning.png")), this);
        spinner->setPos(0, 0);
        spinner->setScale(0.5);
        spinner->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
        // The spinner ignores inherited scaling and would stand at full size over a grid that is
        // folded or nearly so.
        if (parentItem() && parentItem()->scale() < 0.1)
            spinner->hide();
    }
    Show(shown);
}

void SettingThumbnail::SetThumbnail(QPixmap const& pixmap)
{
    // A picture rendered before a size change fails this test. The flag is then left alone, so a
    // request still being awaited stays open, while the spinner goes in either case.
    if (pixmap.size() == WantedPixelSize())
    {
        Show(pixmap);
        awaitingThumbnail = false;
    }
    DropSpinner();
}

void SettingThumbnail::SetThumbnail(QString const& key, QImage const& picture)
{
    // A picture for another setting changes nothing here, not even the spinner.
    if (key == Key())
        SetThumbnail(QPixmap::fromImage(picture));
}

bool SettingThumbnail::sceneEventFilter(QGraphicsItem* watched, QEvent* event)
{
    if (!favoriteStar || watched != favoriteStar)
        return false;
    switch (event->type())
    {
    case QEvent::FocusIn:
    {
        // A click gives the star the focus. Only its arrival counts (the focus leaving again is
        // no second click), and the toggle runs after the click: it makes a new star and
        // deletes this one, which the scene is still delivering the click to.
        SettingsScene* settings = Scene();
        if (settings)
        {
            QString const key = Key();
            // The key is copied because this thumbnail may be gone when the timer fires; with the
            // scene as context, the call is dropped if the scene is destroyed first.
            QTimer::singleShot(0, settings,
                               [settings, key]
                               {
                                   settings->setFocusItem(nullptr);
                                   settings->Manager()->ToggleFavorite(key);
                               });
        }
        return true;
    }
    case QEvent::GraphicsSceneHoverEnter:
        favoriteStar->setPixmap(LoadHiDpiPixmap(IsFavorite() ? QStringLiteral(":/icons/favorite-hover")
                                                             : QStringLiteral(":/icons/notfavorite-hover")));
        // False lets the star handle the hover event too; only FocusIn is consumed.
        return false;
    case QEvent::GraphicsSceneHoverLeave:
        favoriteStar->setPixmap(LoadHiDpiPixmap(IsFavorite() ? QStringLiteral(":/icons/favorite")
                                                             : QStringLiteral(":/icons/notfavorite")));
        return false;
    default:
        return false;
    }
}

QStringList SettingThumbnail::MenuEntries() const
{
    bool const user = data(ParamId::SEus).toBool();
    // Tested before the user flag, so a recent setting offers export alone even if it is a user
    // setting.
    if (IsRecent())
        return {ExportEntry()};
    if (!user)
        return {SaveEntry()};
    return {DeleteEntry(), QString(), EditEntry(), ExportEntry()};
}

void SettingThumbnail::RunMenuEntry(QString const& entry)
{
    SettingsScene* settings = Scene();
    if (!settings)
        return;
    QString const key = Key();
    SettingsManager* manager = settings->Manager();
    if (entry == DeleteEntry())
    {
        // Deleting asks first and takes this very item away: not inside its menu.
        settings->pendingDeleteKey = key;
        // The slot takes no arguments, so the key reaches it through pendingDeleteKey, which must
        // be set beforehand.
        QTimer::singleShot(0, settings, &SettingsScene::deleteSettingNow);
    }
    else if (entry == SaveEntry())
    {
        manager->SaveAsUserSetting(key);
    }
    else if (entry == EditEntry())
    {
        manager->EditUserSetting(key);
    }
    else if (entry == ExportEntry())
    {
        manager->ExportSetting(key);
    }
}

void SettingThumbnail::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    QMenu menu;
    for (QString const& entry : MenuEntries())
    {
        if (entry.isEmpty())
            menu.addSeparator();
        else
            menu.addAction(entry);
    }
    // Runs its own event loop until the menu closes; dismissing it gives null and nothing is run.
    if (QAction* chosen = menu.exec(event->screenPos()))
        RunMenuEntry(chosen->text());
    event->accept();
}

bool SettingThumbnail::AcceptsDrop(QMimeData const* data)
{
    IHostAdapter* host = Host();
    return data && data->hasUrls() && host && host->GetHostKind() == 1;
}

void SettingThumbnail::DropUrls(QMimeData const* data)
{
    if (QWidget* window = GetFilterWindow())
        QMetaObject::invokeMethod(window, "urlsDropped", Qt::DirectConnection,
                                  Q_ARG(QList<QUrl>, data->urls()));
}

void SettingThumbnail::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    event->setAccepted(AcceptsDrop(event->mimeData()));
}

void SettingThumbnail::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    // Checked again at the drop, so acceptance does not rest on the earlier drag enter alone.
    if (!AcceptsDrop(event->mimeData()))
    {
        event->ignore();
        return;
    }
    MyPixmapItem::dropEvent(event);
    DropUrls(event->mimeData());
}

void SettingThumbnail::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    // A recent setting never shows a star.
    if (favoriteStar && !IsFavorite() && !IsRecent())
        favoriteStar->show();
}

void SettingThumbnail::hoverMoveEvent(QGraphicsSceneHoverEvent*)
{
    if (!favoriteStar)
        return;
    // Toggling a favourite off under the pointer makes a new, hidden star without a new hover
    // enter; the next move brings it back.
    favoriteStar->show();
    if (IsRecent())
        favoriteStar->hide();
}

void SettingThumbnail::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    // A favourite's star stays visible after the pointer leaves, except on a recent setting.
    if (favoriteStar && (!IsFavorite() || IsRecent()))
        favoriteStar->hide();
}

void SettingThumbnail::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
    {
        event->ignore();
        return;
    }
    // SettingName does the same for its parent, so a click on the picture or on the name selects
    // the same key.
    if (SettingsScene* settings = Scene())
        settings->SelectKey(Key());
    event->accept();
}

// Left empty to replace the base handling, which would drag a movable item along with the pointer.
void SettingThumbnail::mouseMoveEvent(QGraphicsSceneMouseEvent*) {}
