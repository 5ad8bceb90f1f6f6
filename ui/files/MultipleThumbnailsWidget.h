#pragma once

#include "imaging/core/Image.h"
#include "render/parameters/ParameterMap.h"
#include "ui/files/HostImageEntry.h"
#include "ui/files/StripMotion.h"
#include "ui/files/ThumbnailQueue.h"
#include "ui/files/ThumbnailShadow.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QList>
#include <QListWidget>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>

class Filter;
class IHostAdapter;
class PipelineFilter;
class QMenu;
class QPropertyAnimation;
class SingleThreadThumbRenderer;
template <class T> struct RenderParameters;

/// The batch list: the host's images as one horizontal strip of square thumbnails that is
/// operated like a touch strip. It scrolls by dragging, flings after a quick drag, resists past
/// its ends and springs back, animates to every item it selects and ignores the wheel; dragging
/// its top edge changes its height, which is remembered. Its current item is the image in the
/// preview; its selected items are those the save dialog and the window's apply-to-selection
/// command act on. Each item holds its image id in Qt::UserRole.
///
/// Thumbnails are rendered with each image's own parameters, one image at a time, on one
/// SingleThreadThumbRenderer of the list's own, and only while the window's preview is idle;
/// the queued image nearest the current one goes first. The reduced copy each render starts
/// from is kept in the window's record of the image (HostImageEntry), so a new render after a
/// parameter change loads no file while the thumbnail size stays. GUI thread only, except the
/// renderer's run.
class MultipleThumbnailsWidget : public QListWidget
{
    Q_OBJECT

public:
    /// Test seam: the 8-bit picture of an image instead of the host's load; an empty image is
    /// an image that gives no picture (it keeps its placeholder, nothing is removed).
    using ImageLoader = std::function<QImage(int imageId)>;
    /// Starts the single-shot timer of the next thumbnail step (processOneItem) in delayMs.
    using Scheduler = std::function<void(int delayMs)>;
    /// Milliseconds on a monotonic clock; the drag samples and the fling read it.
    using Clock = std::function<qint64()>;
    /// Shows the menu at a global position and answers the chosen action (null: none).
    using MenuRunner = std::function<QAction*(QMenu& menu, QPoint const& globalPos)>;
    /// Shows a critical message to the user.
    using MessageSink = std::function<void(QString const& message)>;

    /// How the image of a thumbnail was had.
    enum class LoadOutcome
    {
        Loaded,
        /// The file can no longer be read (an image-file error): the image leaves the batch.
        Unreadable,
        /// Memory ran out: the image and its parameters stay; the user is told once.
        OutOfMemory,
        /// Anything else (no pixels from the host, an unsupported depth, a loader without picture):
        /// the image keeps its placeholder until its parameters or the thumbnail size change.
        Failed,
    };

    /// size: the item size; the thumbnails start at twice that (or the widget's height when
    /// larger). Orientation 1 is the horizontal strip the window makes; the names flag, the
    /// wrap-around flag and the two factors are the window's fixed choices (none, none, 0, 0).
    MultipleThumbnailsWidget(QWidget* parent, int size, int orientation, int = 0, int = 0, float = 0.0f,
                             float = 0.0f);
    /// Stores the remembered height in "FilterDialog"/"BatchWidgetHeight"; a render under way is
    /// aborted and waited for.
    ~MultipleThumbnailsWidget() override;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }
    int heightForWidth(int width) const override;

    // ---- items, selection and navigation ----

    /// Appends an item whose icon is the image's picture in the thumbnail square (an empty image
    /// gives a transparent square), with the tool tip (the name when the tool tip is empty), and
    /// queues it for a thumbnail.
    void AddImage(int imageId, Image<unsigned char> const& image, QString const& name,
                  QString const& toolTip);
    /// The same with a QImage, drawn into the square at its aspect ratio.
    void AddImage(int imageId, QImage const& image, QString const& name, QString const& toolTip);

    /// Makes the row current with the flags, emits CurrentItemChangedSignal(old id, new id) when
    /// the current item changed (and there was one before), and scrolls the item into view: to
    /// the centre when it lies 50 pixels or less from an end, animated when asked. A row at or past
    /// the end does nothing.
    void SelectImage(int row, QItemSelectionModel::SelectionFlags flags, bool emitSignal = true,
                     bool animate = true, bool force = false);
    void SetAllSelected(bool selected);
    /// Deselects every item but the current one.
    void SelectOnlyCurrent();
    /// The image ids of the selected items.
    QList<int> SelectedImageIndices() const;

    /// The image id of a row; 0 outside the list.
    int ImageIdOfRow(int row) const;
    /// The row of an image id; -1 when the list does not hold it.
    int RowOfImageId(int imageId) const;
    int CurrentImageId() const { return ImageIdOfRow(currentRow()); }

    // ---- sizes ----

    int ThumbnailSize() const { return thumbnailSize_; }
    /// The height the strip asks for; kept across runs.
    int RememberedHeight() const { return rememberedHeight_; }
    /// Icons and grid become squares of the height less 2; a size without area changes nothing.
    void UpdateIconAndGridSize(QSize const& size);

    // ---- thumbnails ----

    /// Asks the render under way to stop and queues every item again in row order.
    void RequeueAllThumbnails();
    /// Queues the first item of the id that is not queued yet.
    void RequeueImage(int imageId);
    /// Queues the selected items for new thumbnails; their image ids in row order.
    QList<int> RequeueSelectedImages();
    /// A render runs, or thumbnails are queued and the next step is scheduled and not stopped:
    /// the window waits for this to end before it switches images or closes.
    bool IsProcessing() const;
    /// Stops starting thumbnails and aborts the render under way, without waiting. The queue is
    /// kept: an aborted render puts its image back.
    void CancelProcessingNoWait();
    /// Takes the queued thumbnails up again.
    void ResumeProcessing();
    bool StopFlag() const { return stopped_; }

    /// Draws the picture centred in a transparent size x size square over its drop shadow, as
    /// the normal and the selected pixmap of the icon. No icon for a picture larger than the
    /// square; an empty picture gives the transparent square.
    std::shared_ptr<QIcon> MakeThumbnailIcon(Image<unsigned char> const& image, int size);
    /// Loads an image of the host at full size as 8 bits (16-bit files are converted).
    LoadOutcome LoadImageAs8Bit(int imageId, std::shared_ptr<Image<unsigned char>>& image);

    // ---- seams ----

    /// Where the reduced copies live: the window's records of its images. Without them the list
    /// keeps its own.
    void SetImageEntries(std::function<HostImageEntry(int)> get,
                         std::function<void(int, HostImageEntry const&)> set);
    /// Whether the preview has finished rendering; by default the window's flag as the thumbnail
    /// factory holds it.
    void SetPreviewFinishedQuery(std::function<bool()> query) { previewFinished_ = std::move(query); }
    /// The host of the images; by default the facade's.
    void SetHost(IHostAdapter* host) { host_ = host; }
    /// The host kind the list behaves for; by default the host's.
    void SetHostKind(int kind);
    /// The pipeline the thumbnails are rendered with; null: the product's own. Not while a
    /// render runs.
    void SetRendererFilter(std::shared_ptr<PipelineFilter> filter);
    void SetImageLoader(ImageLoader loader) { loader_ = std::move(loader); }
    void SetScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }
    void SetClock(Clock clock) { clock_ = std::move(clock); }
    void SetMenuRunner(MenuRunner runner) { menuRunner_ = std::move(runner); }
    void SetMessageSink(MessageSink sink) { showMessage_ = std::move(sink); }

    // ---- what tests look at ----

    QPropertyAnimation& ScrollAnimation() const { return *animation_; }
    int LowerBound() const { return lowerBound_; }
    int UpperBound() const { return upperBound_; }
    ShadowPieces const& Shadow() const { return shadow_; }
    /// The image whose thumbnail the renderer makes; -1 when none.
    int IdInRender() const { return idInRender_; }
    /// The record of the render under way (or the last one).
    std::shared_ptr<RenderParameters<unsigned char>> const& RenderRecord() const { return record_; }
    /// Waits until no render of the list runs on the pool (tests and the destructor).
    void WaitForRenderer();

public slots:
    /// Removes the items of the ids and selects the one above the first removed (the first row
    /// when none); CurrentItemChangedSignal(0, 0) when the list is empty afterwards.
    void filesRemoved(QList<int> ids);
    /// The row after (before) the current one, clamped to the list; row 0 without a current row.
    void GotoNextImage();
    void GotoPreviousImage();

signals:
    void CurrentItemChangedSignal(int previousId, int newId);
    void MaximumItemSizeChanged(int size);
    void removeSelected();
    void droppedData(QList<QUrl> urls);

protected slots:
    void OnRangeChanged(int minRange, int maxRange);
    void ShowContextMenu(QPoint pos);
    /// One thumbnail step: takes the nearest queued image and starts its render.
    void processOneItem();
    /// The renderer has finished with `result` (0 done, 1 aborted, -108 out of memory, -1 failed).
    void thumbIsReady(QString key, QVariant value, int result);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    IHostAdapter* Host() const;
    int HostKind() const;
    qint64 Now() const { return clock_(); }
    int ScrollPosition() const;
    void SetScrollPosition(int position);
    void Animate(int from, int to, int durationMs, int easing);
    void Fling(int now);
    void Click(QMouseEvent* event);
    bool ShowsResizeCursor() const;
    void AppendItem(int imageId, QIcon const& icon, QString const& name, QString const& toolTip);

    // Thumbnails.
    void ScheduleNextThumbnail();
    int TakeNextQueuedImage();
    HostImageEntry Entry(int imageId) const;
    void StoreEntry(int imageId, HostImageEntry const& entry);
    /// Makes the entry's reduced copy for the image when it has none of the right size; false when
    /// the image could not be had (and what became of it is done).
    bool EnsureReducedCopy(int imageId, HostImageEntry& entry, ParameterMap const& parameters);
    void StartRender(int imageId, HostImageEntry const& entry);
    void SetThumbnail(int imageId, Image<unsigned char> const& image);
    void ReportOutOfMemory();
    QPixmap PaintThumbnail(QImage const& picture, int size) const;
    /// The painted square as the normal and the selected pixmap of an icon.
    QIcon ThumbnailIcon(QImage const& picture, int size) const;

    // Sizes.
    int thumbnailSize_ = 150;
    int rememberedHeight_ = 50;

    // Scrolling.
    int lowerBound_ = 0;
    int upperBound_ = 0;
    std::shared_ptr<QPropertyAnimation> animation_;

    // Drag state.
    Qt::MouseButtons pressButtons_ = Qt::NoButton;
    QPoint pressPos_;
    int pressScroll_ = 0;
    bool dragging_ = false;
    qint64 pressTime_ = 0;
    StripSamples samples_;
    QElapsedTimer elapsed_;
    Clock clock_;

    // Resize state.
    QPoint resizePressGlobal_;
    int resizeStartTop_ = 0;
    int resizeStartHeight_ = 0;
    QCursor savedCursor_;

    // Thumbnails.
    ThumbnailQueue queue_;
    std::shared_ptr<SingleThreadThumbRenderer> renderer_;
    std::shared_ptr<Filter> filter_;
    std::shared_ptr<RenderParameters<unsigned char>> record_;
    std::unique_ptr<ParameterMap> parameterCopy_;
    ShadowPieces shadow_;
    bool pending_ = false;
    bool stopped_ = false;
    /// Set when a render is started, cleared when its result arrives.
    bool rendering_ = false;
    int idInRender_ = -1;
    bool outOfMemoryShown_ = false;

    // Seams.
    std::function<HostImageEntry(int)> getEntry_;
    std::function<void(int, HostImageEntry const&)> setEntry_;
    std::function<bool()> previewFinished_;
    IHostAdapter* host_ = nullptr;
    int hostKind_ = -1;
    ImageLoader loader_;
    Scheduler scheduler_;
    MenuRunner menuRunner_;
    MessageSink showMessage_;
};
