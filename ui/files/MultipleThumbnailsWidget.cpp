// The batch list as a touch strip: construction, sizes, selection, keys, dragging, flinging,
// the resizable top edge, the context menu and drops. Its thumbnails are in
// MultipleThumbnailsWidgetThumbnails.cpp.

#include "ui/files/MultipleThumbnailsWidget.h"

#include "render/application/Preferences.h"
#include "render/filter/Brushfold.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "ui/settings/SingleThreadThumbRenderer.h"
#include "ui/settings/ThumbnailFactory.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>

namespace
{

QString const kBatchWidgetHeight = QStringLiteral("BatchWidgetHeight");
constexpr int kMinimumHeight = 50;
constexpr int kWidthHint = 200;
/// The scroll animation's duration setting; springing back from beyond an end takes half of it.
constexpr int kAnimationMs = 500;
/// A press moved by less than this along the strip is a click.
constexpr int kDragThreshold = 11;
/// An item this close to an end of the strip is centred when selected, so its neighbours show.
constexpr int kCentreMargin = 50;
/// The top edge that resizes the strip, in pixels from its top.
constexpr int kResizeEdge = 4;

/// A tenth of the first screen's height: the strip's height until the user changes it.
int DefaultHeight()
{
    // A screen 1080 pixels high gives 108. Without a screen the empty rectangle gives 0, which the
    // constructor raises to kMinimumHeight.
    QList<QScreen*> const screens = QGuiApplication::screens();
    QRect const screenGeometry = screens.isEmpty() ? QRect() : screens.first()->geometry();
    return static_cast<int>(screenGeometry.height() * 0.1);
}

} // namespace

MultipleThumbnailsWidget::MultipleThumbnailsWidget(QWidget* parent, int size, int orientation, int, int,
                                                   float, float)
    : QListWidget(parent)
{
    setFrameStyle(0);
    setObjectName(QStringLiteral("MultiThumbWidget"));

    setFlow(orientation == 1 ? QListView::LeftToRight : QListView::TopToBottom);
    setWrapping(false);
    // New icons are made with this side length until resizeEvent derives it from the icon size.
    thumbnailSize_ = std::max(2 * size, height());

    QScrollBar* bar = horizontalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, &MultipleThumbnailsWidget::OnRangeChanged);
    // Called by hand to record the bounds the bar starts with and to widen its range. The
    // animation does not exist yet, which is why OnRangeChanged tests for it.
    OnRangeChanged(bar->minimum(), bar->maximum());

    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewMode(QListView::IconMode);
    // Icon mode turns wrapping and free movement on.
    setWrapping(false);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust);
    setSpacing(0);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setSelectionBehavior(QAbstractItemView::SelectItems);

    elapsed_.start();
    clock_ = [this] { return elapsed_.elapsed(); };
    animation_ = std::make_shared<QPropertyAnimation>(bar, "value");
    animation_->setDuration(kAnimationMs);

    // A negative kind means that none is fixed, so HostKind asks the host. This call also sets the
    // context menu policy for the first time.
    SetHostKind(-1);
    connect(this, &QWidget::customContextMenuRequested, this, &MultipleThumbnailsWidget::ShowContextMenu);

    // The resize cursor has to appear while no button is down, and Qt sends such moves only to
    // widgets that track the mouse.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setAcceptDrops(true);
    // Files can be dropped in but items cannot be dragged out, which leaves press and move free
    // for scrolling the strip.
    setDragDropMode(QAbstractItemView::DropOnly);
    viewport()->setAcceptDrops(true);

    int const stored =
        Preferences().Value(preferences::Group::FilterDialog, kBatchWidgetHeight, DefaultHeight()).toInt();
    rememberedHeight_ = std::max(kMinimumHeight, stored);

    // The thumbnail machinery: its renderer, a filter of the product for output sizes, the shadow.
    auto entries = std::make_shared<QMap<int, HostImageEntry>>();
    // Both lambdas hold the same map, which lives as long as either of them. An id that was never
    // stored yields an empty entry.
    getEntry_ = [entries](int id) { return entries->value(id); };
    setEntry_ = [entries](int id, HostImageEntry const& entry) { (*entries)[id] = entry; };
    previewFinished_ = [] { return ThumbnailFactory::Instance().IsPreviewFinished(); };
    scheduler_ = [this](int delayMs)
    { QTimer::singleShot(delayMs, this, &MultipleThumbnailsWidget::processOneItem); };
    menuRunner_ = [](QMenu& menu, QPoint const& globalPos) { return menu.exec(globalPos); };
    SetRendererFilter(nullptr);
    int const code = GeneralFilterInstance && GeneralFilterInstance->filter
                         ? GeneralFilterInstance->filter->GetProductCode()
                         : 0;
    filter_ = CreateBrushfoldFilter(code);
    shadow_ = MakeShadowPieces();
}

MultipleThumbnailsWidget::~MultipleThumbnailsWidget()
{
    // The height is written only here, so a resized strip is remembered across sessions when the
    // widget is destroyed, not at every drag.
    Preferences().SetValue(preferences::Group::FilterDialog, kBatchWidgetHeight, rememberedHeight_);
    if (animation_)
        animation_->stop();
    WaitForRenderer();
}

IHostAdapter* MultipleThumbnailsWidget::Host() const
{
    // A host set on the widget wins over the one of the running filter. The result may be null, so
    // callers have to test it.
    if (host_)
        return host_;
    return GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr;
}

int MultipleThumbnailsWidget::HostKind() const
{
    // A fixed kind wins over the host's own answer; with neither, the kind is 0.
    if (hostKind_ >= 0)
        return hostKind_;
    IHostAdapter* host = Host();
    return host ? host->GetHostKind() : 0;
}

void MultipleThumbnailsWidget::SetHostKind(int kind)
{
    // Stored first, because HostKind below reads it. The policy is worked out only at this call,
    // so a host that appears later needs another one.
    hostKind_ = kind;
    // Removing images is a command of the standalone program only.
    setContextMenuPolicy(HostKind() == 1 ? Qt::CustomContextMenu : Qt::NoContextMenu);
}

// ---- sizes ----

QSize MultipleThumbnailsWidget::sizeHint() const
{
    return QSize(kWidthHint, std::min(rememberedHeight_, maximumHeight()));
}

int MultipleThumbnailsWidget::heightForWidth(int) const
{
    // Qt's answer for a height that does not depend on the width.
    return -1;
}

void MultipleThumbnailsWidget::UpdateIconAndGridSize(QSize const& size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return;
    // A strip 102 pixels high gets square icons of 100. Grid and icon have the same size, so items
    // sit edge to edge. Empty sizes are turned away above, since they would make the side
    // negative.
    int const side = size.height() - 2;
    setIconSize(QSize(side, side));
    setGridSize(QSize(side, side));
}

void MultipleThumbnailsWidget::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    UpdateIconAndGridSize(event->size());
    int const iconWidth = iconSize().width();
    // Thumbnails are a fifth larger than they are shown: icons of 100 go with thumbnails of 120,
    // so the strip can grow until its icons pass 120 before pictures have to be enlarged.
    int const grown = static_cast<int>(std::floor(iconWidth * 1.2 + 0.5));
    if (iconWidth > thumbnailSize_)
    {
        // Enlarged items show their pictures enlarged until the new thumbnails arrive.
        thumbnailSize_ = grown;
        for (int row = 0; row < count(); ++row)
        {
            QListWidgetItem* it = item(row);
            QIcon const old = it->icon();
            QIcon icon;
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Selected})
            {
                // QIcon does not scale a pixmap up, so asking for a huge size returns the largest
                // one it holds. Normal and selected looks are scaled separately, or the selected
                // one would be lost.
                QPixmap const pixmap =
                    old.pixmap(old.actualSize(QSize(INT_MAX / 2, INT_MAX / 2), mode), mode);
                if (!pixmap.isNull())
                    icon.addPixmap(pixmap.scaled(grown, grown, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                                   mode, QIcon::Off);
            }
            it->setIcon(icon);
        }
    }
    // While the top edge is being dragged the new size is not announced at each step. The release
    // clears this point and then calls resizeEvent once more, which announces the final size.
    if (resizePressGlobal_.isNull())
    {
        thumbnailSize_ = grown;
        emit MaximumItemSizeChanged(thumbnailSize_);
    }
    // With NoUpdate and the current row this changes no selection; it only scrolls the current
    // item back into view at its new size.
    SelectImage(currentRow(), QItemSelectionModel::NoUpdate, false, false, false);
}

// ---- scrolling ----

int MultipleThumbnailsWidget::ScrollPosition() const
{
    return horizontalScrollBar()->value();
}

void MultipleThumbnailsWidget::SetScrollPosition(int position)
{
    horizontalScrollBar()->setValue(position);
}

void MultipleThumbnailsWidget::OnRangeChanged(int minRange, int maxRange)
{
    // The list's own widening of the range below comes back here.
    if (minRange == INT_MIN)
        return;
    // The running animation would keep writing positions chosen for the old bounds. It is ended at
    // its target, and the clamp below then fits that target to the new bounds.
    if (animation_ && animation_->state() == QAbstractAnimation::Running)
    {
        animation_->stop();
        SetScrollPosition(animation_->endValue().toInt());
    }
    // These two now hold the real ends of the strip. The bar's own range is about to be widened
    // and no longer tells them, so scrolling code must clamp against these.
    lowerBound_ = minRange;
    upperBound_ = maxRange;
    // The position may go past the bounds while the user drags.
    horizontalScrollBar()->setRange(INT_MIN, INT_MAX);
    // The upper bound is raised to the lower one if needed, because std::clamp is undefined for
    // reversed limits. With bounds 0 to 300, a position of 450 comes back to 300.
    SetScrollPosition(std::clamp(ScrollPosition(), lowerBound_, std::max(lowerBound_, upperBound_)));
}

void MultipleThumbnailsWidget::Animate(int from, int to, int durationMs, int easing)
{
    // One animation object serves every move, so a new one replaces whatever is still under way.
    animation_->stop();
    animation_->setStartValue(from);
    animation_->setEndValue(to);
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(static_cast<QEasingCurve::Type>(easing));
    animation_->start();
}

// ---- items and selection ----

void MultipleThumbnailsWidget::AddImage(int imageId, Image<unsigned char> const& image, QString const& name,
                                        QString const& toolTip)
{
    // The result may be null; the item is then added without a picture, so that its id still has a
    // row.
    std::shared_ptr<QIcon> const icon = MakeThumbnailIcon(image, thumbnailSize_);
    AppendItem(imageId, icon ? *icon : QIcon(), name, toolTip);
}

void MultipleThumbnailsWidget::AddImage(int imageId, QImage const& image, QString const& name,
                                        QString const& toolTip)
{
    AppendItem(imageId, ThumbnailIcon(image, thumbnailSize_), name, toolTip);
}

void MultipleThumbnailsWidget::AppendItem(int imageId, QIcon const& icon, QString const& name,
                                          QString const& toolTip)
{
    // Constructed with the list as its parent, the item appends itself and belongs to the list.
    auto* it = new QListWidgetItem(this);
    if (!icon.isNull())
        it->setIcon(icon);
    it->setToolTip(toolTip.isEmpty() ? name : toolTip);
    // The id travels with the item, because row numbers shift when images are removed. All lookups
    // between rows and images go through this role.
    it->setData(Qt::UserRole, imageId);
    // The queue keeps the bare pointer, so an item has to leave the queue before it is deleted, as
    // filesRemoved does.
    queue_.Append(it);
    ScheduleNextThumbnail();
}

int MultipleThumbnailsWidget::ImageIdOfRow(int row) const
{
    QListWidgetItem const* it = item(row);
    // 0 stands for no image, the same value that filesRemoved announces for an emptied list.
    return it ? it->data(Qt::UserRole).toInt() : 0;
}

int MultipleThumbnailsWidget::RowOfImageId(int imageId) const
{
    for (int row = 0; row < count(); ++row)
    {
        if (ImageIdOfRow(row) == imageId)
            return row;
    }
    return -1;
}

void MultipleThumbnailsWidget::SelectImage(int row, QItemSelectionModel::SelectionFlags flags,
                                           bool emitSignal, bool animate, bool force)
{
    // Rows before the first are no row either: the current item stays.
    if (row < 0 || row >= count())
        return;
    // scrollToItem below jumps at once. The old position is kept so that the jump can be undone
    // and played as an animation.
    int const remembered = ScrollPosition();
    if (row != currentRow() || force)
    {
        int const old = currentRow();
        int const oldId = ImageIdOfRow(old);
        setCurrentRow(row, flags);
        // The first selection has no old row and is not announced here. A forced call on the
        // current row is announced with the same id twice.
        if (emitSignal && old >= 0 && old < count())
            emit CurrentItemChangedSignal(oldId, ImageIdOfRow(row));
    }
    QListWidgetItem* current = currentItem();
    if (!current)
        return;
    QRect const r = visualItemRect(current);
    // The smaller gap between the item and the strip's two ends. In a strip 400 wide an item whose
    // right edge is at 380 leaves 19, within the margin of 50, and is centred. An item out of view
    // gives a negative gap and is centred too.
    int const distance = std::min(r.left(), width() - 1 - r.right());
    scrollToItem(current, distance <= kCentreMargin && flags != QItemSelectionModel::NoUpdate
                              ? QAbstractItemView::PositionAtCenter
                              : QAbstractItemView::EnsureVisible);
    // The bar's widened range lets scrollToItem go past the ends, for example when it centres the
    // first item; this brings the target back inside the real bounds.
    int const target = std::clamp(ScrollPosition(), lowerBound_, std::max(lowerBound_, upperBound_));
    if (animate && isVisible() && target != remembered)
    {
        // Back to where the user last saw the strip; otherwise it would already stand at the
        // target before the animation starts.
        SetScrollPosition(remembered);
        Animate(remembered, target, kAnimationMs, QEasingCurve::OutCubic);
    }
    else
    {
        SetScrollPosition(target);
    }
}

void MultipleThumbnailsWidget::GotoNextImage()
{
    int const current = currentRow();
    // With no current item both directions begin at the first row, and at an end the row stays the
    // same and nothing happens. In an empty list row 0 is passed on and SelectImage turns it away.
    int const row = current < 0 ? 0 : std::min(current + 1, count() - 1);
    if (row != current)
        SelectImage(row, QItemSelectionModel::ClearAndSelect, true, true, false);
}

void MultipleThumbnailsWidget::GotoPreviousImage()
{
    int const current = currentRow();
    int const row = current < 0 ? 0 : std::max(current - 1, 0);
    if (row != current)
        SelectImage(row, QItemSelectionModel::ClearAndSelect, true, true, false);
}

void MultipleThumbnailsWidget::SetAllSelected(bool selected)
{
    {
        // Without the blocker the list would emit itemSelectionChanged for each item. The inner
        // scope ends before the emit below, which would otherwise be swallowed as well.
        QSignalBlocker blocker(this);
        for (int row = 0; row < count(); ++row)
            item(row)->setSelected(selected);
    }
    emit itemSelectionChanged();
}

void MultipleThumbnailsWidget::SelectOnlyCurrent()
{
    {
        QSignalBlocker blocker(this);
        for (int row = 0; row < count(); ++row)
            item(row)->setSelected(false);
    }
    // Listeners hear about the empty selection first and about the current item afterwards, so
    // they must cope with nothing being selected in between. Without a current item only this
    // first signal is sent.
    emit itemSelectionChanged();
    if (QListWidgetItem* current = currentItem())
    {
        {
            QSignalBlocker blocker(this);
            current->setSelected(true);
        }
        emit itemSelectionChanged();
    }
}

QList<int> MultipleThumbnailsWidget::SelectedImageIndices() const
{
    // These are image ids as stored in the items, not row numbers.
    QList<int> ids;
    for (QListWidgetItem const* it : selectedItems())
        ids << it->data(Qt::UserRole).toInt();
    return ids;
}

void MultipleThumbnailsWidget::filesRemoved(QList<int> ids)
{
    int firstRemoved = -1;
    for (int row = 0; row < count();)
    {
        if (!ids.contains(ImageIdOfRow(row)))
        {
            // The row advances only past items that stay: taking one out moves the next item into
            // the same row, and advancing then would skip it.
            ++row;
            continue;
        }
        if (firstRemoved < 0)
            firstRemoved = row;
        QListWidgetItem* it = takeItem(row);
        // takeItem hands the item over to this code. The queue must forget the pointer before the
        // delete, or it would later refer to freed memory.
        queue_.Remove(it);
        delete it;
    }
    // The row before the first removed one becomes current: removing rows 3 and 5 selects row 2,
    // and removing row 0 selects the new row 0.
    int const target = firstRemoved - 1 < 0 ? 0 : firstRemoved - 1;
    // Forced, because the list may already have made this row current while items were taken out;
    // unforced, the change would then go unannounced.
    SelectImage(target, QItemSelectionModel::ClearAndSelect, true, true, true);
    // SelectImage does nothing in an empty list, so its signal is sent here, with 0 for no image
    // on both sides.
    if (count() == 0)
        emit CurrentItemChangedSignal(0, 0);
}

// ---- keys and wheel ----

void MultipleThumbnailsWidget::keyPressEvent(QKeyEvent* event)
{
    // A held key moves by one image only; its repeats are passed on to the parent.
    if (event->isAutoRepeat())
    {
        event->ignore();
        return;
    }
    switch (event->key())
    {
    case Qt::Key_Right:
    case Qt::Key_Down:
        event->accept();
        GotoNextImage();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        event->accept();
        GotoPreviousImage();
        break;
    default:
        // The list's own key handling is not called, so other keys go to the parent instead of
        // searching or selecting here.
        event->ignore();
        break;
    }
}

void MultipleThumbnailsWidget::wheelEvent(QWheelEvent* event)
{
    // Passed on to the parent, so the wheel does not scroll the strip.
    event->ignore();
}

// ---- mouse: drag, fling, click and the resizable top edge ----

bool MultipleThumbnailsWidget::ShowsResizeCursor() const
{
    // The cursor doubles as state: the press, move and release handlers ask for its shape to tell
    // a resize from a scroll.
    return viewport()->cursor().shape() == Qt::SizeVerCursor;
}

void MultipleThumbnailsWidget::mousePressEvent(QMouseEvent* event)
{
    // Remembered because at the release the event's buttons no longer include the one let go.
    pressButtons_ = event->buttons();
    if (ShowsResizeCursor() && (event->buttons() & Qt::LeftButton))
    {
        // Taken in screen coordinates, since the strip itself moves under the pointer while it is
        // resized.
        resizePressGlobal_ = event->globalPos();
        resizeStartTop_ = y();
        resizeStartHeight_ = height();
        return;
    }
    if (pressButtons_ & Qt::RightButton)
        return;
    dragging_ = false;
    pressPos_ = event->pos();
    pressScroll_ = ScrollPosition();
    // A press catches a strip that is still gliding from an earlier fling.
    animation_->stop();
    pressTime_ = Now();
    samples_.clear();
    // The press is the first sample, at time 0; later ones hold the pointer's x and the
    // milliseconds since the press.
    samples_.emplace_back(pressPos_.x(), 0);
}

void MultipleThumbnailsWidget::mouseMoveEvent(QMouseEvent* event)
{
    bool const leftDown = event->buttons() & Qt::LeftButton;
    int const delta = event->pos().x() - pressPos_.x();
    if (leftDown && !ShowsResizeCursor())
    {
        // Once a drag has begun it stays one, even if the pointer comes back within the threshold,
        // so its release does not count as a click.
        if (dragging_ || std::abs(delta) >= kDragThreshold)
        {
            dragging_ = true;
            samples_.emplace_back(event->pos().x(), static_cast<int>(Now() - pressTime_));
            // Measured from the press, not from the last move, so no error builds up. The sign is
            // reversed so that the strip follows the pointer: 30 pixels to the left from position
            // 200 ask for 230.
            SetScrollPosition(ResistBeyondBounds(pressScroll_ - delta, lowerBound_, upperBound_));
        }
        return;
    }
    if (!resizePressGlobal_.isNull())
    {
        // Positive when the pointer goes up. From a height of 100, a move up by 20 gives 120 with
        // the top edge 20 higher, so the bottom edge stays where it was.
        int const dy = resizePressGlobal_.y() - event->globalPos().y();
        int const newHeight = std::clamp(resizeStartHeight_ + dy, minimumHeight(), maximumHeight());
        // An auto-hiding pane lays the strip out itself; elsewhere the strip grows upwards.
        if (!parentWidget() || !parentWidget()->inherits("PaneAutoHide"))
        {
            move(x(), resizeStartTop_ - dy);
            resize(width(), newHeight);
        }
        rememberedHeight_ = newHeight;
        // sizeHint now answers with the remembered height, and this makes the layout ask for it
        // again.
        updateGeometry();
    }
    else if (leftDown)
    {
        viewport()->setCursor(savedCursor_);
    }
    else if (event->pos().y() <= kResizeEdge)
    {
        // Saved only on entering the edge. On later moves along it the resize cursor would be
        // saved over the normal one, which could then not be restored.
        if (!ShowsResizeCursor())
            savedCursor_ = viewport()->cursor();
        viewport()->setCursor(Qt::SizeVerCursor);
    }
    else if (ShowsResizeCursor())
    {
        viewport()->setCursor(savedCursor_);
    }
    // Goes past the list's own handler, which would start selecting items during a drag.
    QWidget::mouseMoveEvent(event);
}

void MultipleThumbnailsWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Counted from the press like the samples, so that Fling can compare the two.
    int const now = static_cast<int>(Now() - pressTime_);
    if (ShowsResizeCursor())
    {
        // Cleared before resizeEvent runs, which takes a set point as a resize still going on and
        // would hold back MaximumItemSizeChanged.
        resizePressGlobal_ = QPoint();
        // The scroll area takes a resize event sent to it for its viewport's; the sizes follow the
        // strip's own.
        QResizeEvent resized(size(), QSize());
        resizeEvent(&resized);
        return;
    }
    if (dragging_ && samples_.size() >= 2)
        Fling(now);
    else if (!(pressButtons_ & Qt::RightButton))
        Click(event);
    dragging_ = false;
}

void MultipleThumbnailsWidget::Fling(int now)
{
    int const distance = FlingDistance(FlingVelocity(samples_, now), kAnimationMs);
    int const current = ScrollPosition();
    // The pointer's distance is subtracted because the strip scrolls against the pointer's
    // direction, as in mouseMoveEvent.
    int const target = ResistBeyondBounds(current - distance, lowerBound_, upperBound_);
    int const upper = std::max(lowerBound_, upperBound_);
    // Starting from beyond an end, the move takes 250 milliseconds instead of 500.
    bool const outside = current < lowerBound_ || current > upper;
    bool const targetOutside = target < lowerBound_ || target > upper;
    // From beyond an end the strip springs back in half the time; a target still beyond it
    // overshoots a little and settles, one carried inside slows down to a stop.
    int const duration = static_cast<int>(std::floor(kAnimationMs * (outside ? 0.5f : 1.0f) + 0.5f));
    // The end value is always within the bounds; only the OutBack curve passes it for a moment,
    // which the widened range of the bar allows.
    Animate(current, std::clamp(target, lowerBound_, upper), duration,
            targetOutside ? QEasingCurve::OutBack : QEasingCurve::OutCubic);
}

void MultipleThumbnailsWidget::Click(QMouseEvent* event)
{
    QListWidgetItem* it = itemAt(event->pos());
    if (!it)
        return;
    int const clicked = row(it);
    Qt::KeyboardModifiers const modifiers = event->modifiers();
    if (modifiers == Qt::NoModifier)
    {
        // Clicking the only selected item again changes nothing. If others are selected as well, a
        // click on the current item goes on and reduces the selection to it, which is why the call
        // below is forced.
        if (selectedItems().size() == 1 && clicked == currentRow())
            return;
        SelectImage(clicked, QItemSelectionModel::ClearAndSelect, true, true, true);
    }
    else if (modifiers == Qt::ShiftModifier)
    {
        // The current item is the fixed end of the range and stays current. With row 2 current, a
        // click on row 5 selects 2 to 5, and one on row 0 then selects 0 to 2 and drops the rest.
        int const current = currentRow();
        int const low = std::min(current, clicked);
        int const high = std::max(current, clicked);
        {
            QSignalBlocker blocker(this);
            for (int r = 0; r < count(); ++r)
                item(r)->setSelected(r >= low && r <= high);
        }
        emit itemSelectionChanged();
    }
    else if (modifiers == Qt::ControlModifier && clicked != currentRow())
    {
        {
            QSignalBlocker blocker(this);
            // This toggles the item without making it current. The condition above leaves the
            // current item out, so a Control click cannot deselect it.
            it->setSelected(!it->isSelected());
        }
        emit itemSelectionChanged();
    }
}

// ---- context menu and drops ----

void MultipleThumbnailsWidget::ShowContextMenu(QPoint pos)
{
    QListWidgetItem* it = itemAt(pos);
    if (!it)
        return;
    // A right click outside the selection first selects just that item. Inside the selection
    // everything stays selected, so the command applies to all of it.
    if (!it->isSelected() && !(selectedItems().size() == 1 && row(it) == currentRow()))
        SelectImage(row(it), QItemSelectionModel::ClearAndSelect, true, true, true);
    QMenu menu(this);
    QAction* remove = menu.addAction(tr("Remove Image(s)"));
    // A menu closed without a choice returns null, which differs from the action. The signal only
    // asks for the removal; the items go when filesRemoved is called.
    if (menuRunner_(menu, viewport()->mapToGlobal(pos)) == remove)
        emit removeSelected();
}

void MultipleThumbnailsWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MultipleThumbnailsWidget::dragMoveEvent(QDragMoveEvent* event)
{
    // Answered here as on entering, because the list's own handler would judge the drag by what
    // its model accepts.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MultipleThumbnailsWidget::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls())
    {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Only the addresses are passed on; the strip gains no items until AddImage is called for
    // them.
    emit droppedData(event->mimeData()->urls());
}
