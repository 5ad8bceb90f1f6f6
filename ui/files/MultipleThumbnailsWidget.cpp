#include "ui/files/MultipleThumbnailsWidget.h"

#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "ui/settings/ThumbnailImage.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace
{

IHostAdapter* FacadeHost()
{
    return GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr;
}

} // namespace

MultipleThumbnailsWidget::MultipleThumbnailsWidget(QWidget* parent, int size, int orientation, int, int,
                                                   float, float)
    : QListWidget(parent), thumbnailSize_(std::max(1, size))
{
    setFrameStyle(0);
    setObjectName(QStringLiteral("MultiThumbWidget"));
    setViewMode(QListView::IconMode);
    setFlow(orientation == 1 ? QListView::LeftToRight : QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(orientation == 1 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(orientation == 1 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust);
    setSpacing(0);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setIconSize(QSize(thumbnailSize_, thumbnailSize_));
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    viewport()->setAcceptDrops(true);

    jobTimer_ = new QTimer(this);
    jobTimer_->setSingleShot(true);
    connect(jobTimer_, &QTimer::timeout, this, &MultipleThumbnailsWidget::processOneItem);
}

MultipleThumbnailsWidget::~MultipleThumbnailsWidget() = default;

int MultipleThumbnailsWidget::HostKind() const
{
    if (hostKind_ >= 0)
        return hostKind_;
    IHostAdapter* host = FacadeHost();
    return host ? host->GetHostKind() : 0;
}

QIcon MultipleThumbnailsWidget::MakeThumbnailIcon(QImage const& image) const
{
    QPixmap square(thumbnailSize_, thumbnailSize_);
    square.fill(Qt::transparent);
    if (!image.isNull())
    {
        QImage const scaled =
            image.scaled(thumbnailSize_, thumbnailSize_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&square);
        painter.drawImage((thumbnailSize_ - scaled.width()) / 2, (thumbnailSize_ - scaled.height()) / 2,
                          scaled);
    }
    return QIcon(square);
}

void MultipleThumbnailsWidget::AddImage(int imageId, Image<unsigned char> const& image, QString const& name,
                                        QString const& toolTip)
{
    QImage const picture = image.buffer.data ? ThumbnailImage(image.buffer, image.organization) : QImage();
    AddImage(imageId, picture, name, toolTip);
}

void MultipleThumbnailsWidget::AddImage(int imageId, QImage const& image, QString const& name,
                                        QString const& toolTip)
{
    auto* item = new QListWidgetItem(this);
    item->setIcon(MakeThumbnailIcon(image));
    item->setToolTip(toolTip.isEmpty() ? name : toolTip);
    item->setData(Qt::UserRole, imageId);
    Enqueue(imageId);
    int const kind = HostKind();
    if ((kind == 1 || kind == 2) && count() > 1)
        ScheduleJob(50);
}

int MultipleThumbnailsWidget::ImageIdOfRow(int row) const
{
    QListWidgetItem const* it = item(row);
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
                                           bool emitSignal, bool /*animate*/, bool force)
{
    if (row < 0 || row >= count())
        return;
    int const old = currentRow();
    if (row != old || force)
    {
        int const oldId = ImageIdOfRow(old);
        setCurrentRow(row, flags);
        if (emitSignal && old >= 0)
            emit CurrentItemChangedSignal(oldId, ImageIdOfRow(row));
    }
    scrollToItem(item(row), QAbstractItemView::EnsureVisible);
}

void MultipleThumbnailsWidget::GotoNextImage()
{
    int const current = currentRow();
    int const row = current < 0 ? 0 : std::min(current + 1, count() - 1);
    if (row != current)
        SelectImage(row, QItemSelectionModel::ClearAndSelect);
}

void MultipleThumbnailsWidget::GotoPreviousImage()
{
    int const current = currentRow();
    int const row = current < 0 ? 0 : std::max(current - 1, 0);
    if (row != current)
        SelectImage(row, QItemSelectionModel::ClearAndSelect);
}

void MultipleThumbnailsWidget::SetAllSelected(bool selected)
{
    {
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
    QList<int> ids;
    for (QListWidgetItem const* it : selectedItems())
        ids << it->data(Qt::UserRole).toInt();
    return ids;
}

QList<int> MultipleThumbnailsWidget::RequeueSelectedImages()
{
    QList<int> ids;
    for (int row = 0; row < count(); ++row)
    {
        if (item(row)->isSelected())
        {
            ids << ImageIdOfRow(row);
            Enqueue(ImageIdOfRow(row));
        }
    }
    if (!ids.isEmpty())
        ScheduleJob(0);
    return ids;
}

void MultipleThumbnailsWidget::RequeueAllThumbnails()
{
    // The running step finishes on the GUI thread before this runs, so stopping is dropping the
    // queue; then every item is queued again.
    jobTimer_->stop();
    queue_.clear();
    abort_.store(false);
    for (int row = 0; row < count(); ++row)
        Enqueue(ImageIdOfRow(row));
    if (!queue_.isEmpty())
        ScheduleJob(0);
}

bool MultipleThumbnailsWidget::IsProcessing() const
{
    return !stop_ && !queue_.isEmpty() && jobTimer_->isActive();
}

void MultipleThumbnailsWidget::ResumeProcessing()
{
    stop_ = false;
    int const kind = HostKind();
    if (!queue_.isEmpty() && (kind == 1 || kind == 2) && count() > 1)
        ScheduleJob(0);
}

void MultipleThumbnailsWidget::Enqueue(int imageId)
{
    if (!queue_.contains(imageId))
        queue_ << imageId;
}

void MultipleThumbnailsWidget::ScheduleJob(int delayMs)
{
    if (!jobTimer_->isActive())
        jobTimer_->start(delayMs);
}

void MultipleThumbnailsWidget::processOneItem()
{
    if (abort_.exchange(false))
    {
        queue_.clear();
        return;
    }
    if (stop_ || queue_.isEmpty())
        return;
    int const imageId = queue_.takeFirst();
    int const row = RowOfImageId(imageId);
    if (row >= 0)
    {
        QImage picture;
        if (loader_)
        {
            picture = loader_(imageId);
        }
        else if (IHostAdapter* host = FacadeHost())
        {
            PixelOrganization layout;
            if (std::shared_ptr<JzImageBuffer> const pixels = host->LoadImage(imageId, layout))
                picture = ThumbnailImage(*pixels, layout);
        }
        if (!picture.isNull())
            item(row)->setIcon(MakeThumbnailIcon(picture));
    }
    if (!queue_.isEmpty())
        ScheduleJob(0);
}

void MultipleThumbnailsWidget::filesRemoved(QList<int> ids)
{
    int firstRemoved = -1;
    for (int row = 0; row < count();)
    {
        int const id = ImageIdOfRow(row);
        if (ids.contains(id))
        {
            if (firstRemoved < 0)
                firstRemoved = row;
            queue_.removeAll(id);
            delete takeItem(row);
        }
        else
        {
            ++row;
        }
    }
    // The row above the first removed item (or the first row) becomes current and selected.
    int const target = std::max(firstRemoved - 1, 0);
    SelectImage(target, QItemSelectionModel::ClearAndSelect, true, true, true);
    if (count() == 0)
        emit CurrentItemChangedSignal(0, 0);
}

void MultipleThumbnailsWidget::keyPressEvent(QKeyEvent* event)
{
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
        event->ignore();
        break;
    }
}

void MultipleThumbnailsWidget::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

void MultipleThumbnailsWidget::mousePressEvent(QMouseEvent* event)
{
    // Selection changes on release, as in a touch strip.
    event->accept();
}

void MultipleThumbnailsWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    QListWidgetItem* it = itemAt(event->pos());
    if (!it)
        return;
    int const row = this->row(it);
    Qt::KeyboardModifiers const modifiers = event->modifiers();
    if (modifiers == Qt::NoModifier)
    {
        if (selectedItems().size() == 1 && row == currentRow())
            return;
        SelectImage(row, QItemSelectionModel::ClearAndSelect, true, true, true);
    }
    else if (modifiers == Qt::ShiftModifier)
    {
        int const current = std::max(currentRow(), 0);
        int const low = std::min(current, row);
        int const high = std::max(current, row);
        {
            QSignalBlocker blocker(this);
            for (int r = 0; r < count(); ++r)
                item(r)->setSelected(r >= low && r <= high);
        }
        emit itemSelectionChanged();
    }
    else if (modifiers == Qt::ControlModifier && row != currentRow())
    {
        {
            QSignalBlocker blocker(this);
            it->setSelected(!it->isSelected());
        }
        emit itemSelectionChanged();
    }
}

void MultipleThumbnailsWidget::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    if (flow() != QListView::LeftToRight)
        return;
    int const side = viewport()->height() - 2;
    if (side <= 0)
        return;
    setIconSize(QSize(side, side));
    setGridSize(QSize(side, side));
    int const size = static_cast<int>(side * 1.2 + 0.5);
    if (size != thumbnailSize_)
    {
        thumbnailSize_ = size;
        emit MaximumItemSizeChanged(size);
    }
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
    emit droppedData(event->mimeData()->urls());
}

void MultipleThumbnailsWidget::contextMenuEvent(QContextMenuEvent* event)
{
    if (HostKind() != 1)
        return;
    QListWidgetItem* it = itemAt(event->pos());
    if (!it)
        return;
    if (!it->isSelected() && !(selectedItems().size() == 1 && row(it) == currentRow()))
        SelectImage(row(it), QItemSelectionModel::ClearAndSelect, true, true, true);
    QMenu menu(this);
    QAction* remove = menu.addAction(tr("Remove Image(s)"));
    if (menu.exec(event->globalPos()) == remove)
        emit removeSelected();
}
