#pragma once

#include "imaging/core/Image.h"

#include <QImage>
#include <QItemSelectionModel>
#include <QList>
#include <QListWidget>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>

class QTimer;

/// The batch list: one row of square thumbnails of the images being worked on, scrolling
/// horizontally. Its current item is the image in the preview; its selected items are those
/// the save dialog and the window's apply-to-selection command act on. Each item holds its
/// image id in Qt::UserRole. Thumbnails are made one image at a time on the GUI thread by a
/// queued job, from the image that the loader gives. GUI thread only.
class MultipleThumbnailsWidget : public QListWidget
{
    Q_OBJECT

public:
    /// The 8-bit picture of an image for its thumbnail; an empty image means no thumbnail.
    using ImageLoader = std::function<QImage(int imageId)>;

    /// size: the side of the square thumbnails; orientation 1: one row without wrapping,
    /// scrolling horizontally (0: one column). The remaining arguments are unused.
    MultipleThumbnailsWidget(QWidget* parent, int size, int orientation, int = 0, int = 0, float = 0.0f,
                             float = 0.0f);
    ~MultipleThumbnailsWidget() override;

    /// Appends an item whose icon is the image at the thumbnail size (an empty image gives a
    /// transparent square), with the tool tip (the name when the tool tip is empty), and queues
    /// it for a thumbnail 50 ms later when the host kind is 1 or 2 and there is more than one
    /// image.
    void AddImage(int imageId, Image<unsigned char> const& image, QString const& name,
                  QString const& toolTip);
    /// The same with a QImage (the thumbnail job's own pictures).
    void AddImage(int imageId, QImage const& image, QString const& name, QString const& toolTip);

    /// Makes the row current with the flags, emits CurrentItemChangedSignal(old id, new id) when
    /// the current item changed (and there was one before) and scrolls the item into view. A row
    /// outside the list does nothing.
    void SelectImage(int row, QItemSelectionModel::SelectionFlags flags, bool emitSignal = true,
                     bool animate = true, bool force = false);
    /// The row after (before) the current one, clamped to the list; row 0 without a current row.
    void GotoNextImage();
    void GotoPreviousImage();
    void SetAllSelected(bool selected);
    /// Deselects every item but the current one.
    void SelectOnlyCurrent();
    /// The image ids of the selected items.
    QList<int> SelectedImageIndices() const;
    /// Queues the selected items for new thumbnails; their image ids in list order.
    QList<int> RequeueSelectedImages();
    /// Stops the running thumbnail job and queues every item again.
    void RequeueAllThumbnails();
    /// The thumbnail job has work and a step coming: false while stopped and while nothing is
    /// scheduled (a single image is never thumbnailed).
    bool IsProcessing() const;
    /// Stops the thumbnail job without waiting: the steps run on the GUI thread, so nothing is
    /// left in flight once the flag is set. The queue is kept for ResumeProcessing.
    void CancelProcessingNoWait() { stop_ = true; }
    /// Clears the stop flag and schedules the queued thumbnails again where the list makes
    /// thumbnails at all (host kinds 1 and 2 with several images).
    void ResumeProcessing();

    int ThumbnailSize() const { return thumbnailSize_; }
    /// The image id of a row; 0 outside the list.
    int ImageIdOfRow(int row) const;
    /// The row of an image id; -1 when the list does not hold it.
    int RowOfImageId(int imageId) const;
    int CurrentImageId() const { return ImageIdOfRow(currentRow()); }

    /// The window's stop flag: while set, the thumbnail job takes no work.
    void SetStopFlag(bool stop) { stop_ = stop; }
    bool StopFlag() const { return stop_; }
    /// The thumbnail job's abort flag: the job drops its queue at its next step.
    void AbortThumbnailJob() { abort_.store(true); }

    /// Where the thumbnail job gets its pictures; by default the facade's host adapter.
    void SetImageLoader(ImageLoader loader) { loader_ = std::move(loader); }
    /// The host kind the list behaves for; by default the facade's host adapter's.
    void SetHostKind(int kind) { hostKind_ = kind; }

    /// Draws an image into a square icon of the thumbnail size, aspect kept and centred.
    QIcon MakeThumbnailIcon(QImage const& image) const;

public slots:
    /// Removes the items of the ids and selects the nearest remaining one;
    /// CurrentItemChangedSignal(0, 0) when the list is empty afterwards.
    void filesRemoved(QList<int> ids);
    /// The thumbnail job's step: makes the next queued item's thumbnail.
    void processOneItem();

signals:
    void CurrentItemChangedSignal(int previousId, int newId);
    void MaximumItemSizeChanged(int size);
    void removeSelected();
    void droppedData(QList<QUrl> urls);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int HostKind() const;
    void Enqueue(int imageId);
    void ScheduleJob(int delayMs);

    int thumbnailSize_ = 75;
    QList<int> queue_;
    QTimer* jobTimer_ = nullptr;
    bool stop_ = false;
    std::atomic<bool> abort_{false};
    ImageLoader loader_;
    int hostKind_ = -1;
};
