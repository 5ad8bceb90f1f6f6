// The batch list's thumbnails: the queue served nearest-first, the 50 ms scheduling that waits
// for an idle preview, the reduced copies kept in the window's image records, the render on the
// list's own renderer, and the icons with their drop shadow.

#include "imaging/core/JzImageBuffer.h"
#include "imaging/operations/RegionCopy.h"
#include "imaging/resample/ResampleImage.h"
#include "render/files/ImageIOException.h"
#include "render/filter/Filter.h"
#include "render/host/IHostAdapter.h"
#include "render/pipeline/RenderParameters.h"
#include "render/product/ProductIdentity.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/files/ThumbnailGeometry.h"
#include "ui/settings/SingleThreadThumbRenderer.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <cmath>
#include <new>

namespace
{

/// The pause before a thumbnail step, and between the looks at a preview that still renders.
constexpr int kStepDelayMs = 50;

// Ties go up, towards positive infinity: 2.5 gives 3 and -2.5 gives -2, so edges on both sides of
// zero are rounded in the same direction.
int RoundHalfUp(double v)
{
    return static_cast<int>(std::floor(v + 0.5));
}

/// An 8-bit RGB copy of a picture, in the layout the host's loads have.
std::shared_ptr<Image<unsigned char>> ImageFromPicture(QImage const& picture)
{
    // The conversion drops any alpha channel and leaves three bytes per pixel, which the row copy
    // below counts on.
    QImage const rgb = picture.convertToFormat(QImage::Format_RGB888);
    auto image = std::make_shared<Image<unsigned char>>(PixelOrganization(ColorSpace::RGB, 3, false),
                                                        IntRect(0, 0, rgb.width(), rgb.height()));
    // Copied row by row because QImage pads its scan lines to four bytes: a row 5 pixels wide has
    // 15 bytes of pixels in a 16-byte line.
    for (int y = 0; y < rgb.height(); ++y)
        std::copy_n(rgb.constScanLine(y), static_cast<size_t>(rgb.width()) * 3, image->PixelAddress(0, y));
    return image;
}

} // namespace

void MultipleThumbnailsWidget::SetImageEntries(std::function<HostImageEntry(int)> get,
                                               std::function<void(int, HostImageEntry const&)> set)
{
    // Entry and StoreEntry call these without testing them, so both must be callable: an empty
    // std::function throws when called.
    getEntry_ = std::move(get);
    setEntry_ = std::move(set);
}

HostImageEntry MultipleThumbnailsWidget::Entry(int imageId) const
{
    return getEntry_(imageId);
}

void MultipleThumbnailsWidget::StoreEntry(int imageId, HostImageEntry const& entry)
{
    setEntry_(imageId, entry);
}

// ---- queue and scheduling ----

void MultipleThumbnailsWidget::ScheduleNextThumbnail()
{
    // At most one step is outstanding. Callers can therefore ask as often as they like;
    // processOneItem clears the flag when the step runs.
    if (pending_)
        return;
    int const kind = HostKind();
    IHostAdapter* host = Host();
    // A single image is shown by the preview itself; the render server shows no batch.
    int const images = host ? host->GetImageCount() : count();
    // Queued items stay in the queue here and pending_ stays false, so IsProcessing does not
    // report them as work and a later call can still schedule them.
    if ((kind != 1 && kind != 2) || images <= 1)
        return;
    // Set before the scheduler is called: a scheduler that ran the step at once would clear the
    // flag, and setting it afterwards would block every later step.
    pending_ = true;
    scheduler_(kStepDelayMs);
}

// Rows are looked up at the moment of taking, so the choice follows the current item even if it
// changed after the images were queued. An empty queue gives -1, which ends the chain in
// processOneItem.
int MultipleThumbnailsWidget::TakeNextQueuedImage()
{
    QListWidgetItem* next =
        queue_.TakeNearest(currentRow(), count(), [this](QListWidgetItem* it) { return row(it); });
    return next ? next->data(Qt::UserRole).toInt() : -1;
}

void MultipleThumbnailsWidget::RequeueAllThumbnails()
{
    // The abort is only a request. Its result reaches thumbIsReady later, which queues the image
    // again; if the loop below has already queued it, that adds nothing.
    if (rendering_)
        renderer_->Abort();
    queue_.Clear();
    for (int r = 0; r < count(); ++r)
        queue_.Append(item(r));
    ScheduleNextThumbnail();
}

// An item that is already queued is refused by Append and the search goes on, so when two rows
// hold the same id a second call queues the second row.
void MultipleThumbnailsWidget::RequeueImage(int imageId)
{
    for (int r = 0; r < count(); ++r)
    {
        QListWidgetItem* it = item(r);
        if (it->data(Qt::UserRole).toInt() == imageId && queue_.Append(it))
            break;
    }
    ScheduleNextThumbnail();
}

// An item that was already queued is still reported in the returned ids. The render under way is
// not aborted; if its image is selected, it is queued again and rendered once more afterwards.
QList<int> MultipleThumbnailsWidget::RequeueSelectedImages()
{
    QList<int> ids;
    for (int r = 0; r < count(); ++r)
    {
        QListWidgetItem* it = item(r);
        if (!it->isSelected())
            continue;
        queue_.Append(it);
        ids << it->data(Qt::UserRole).toInt();
    }
    ScheduleNextThumbnail();
    return ids;
}

bool MultipleThumbnailsWidget::IsProcessing() const
{
    // A running render counts even after a stop, because an abort takes effect later and
    // rendering_ is cleared only when the result arrives.
    return rendering_ || (!stopped_ && pending_ && !queue_.IsEmpty());
}

void MultipleThumbnailsWidget::CancelProcessingNoWait()
{
    stopped_ = true;
    if (rendering_)
        renderer_->Abort();
}

void MultipleThumbnailsWidget::ResumeProcessing()
{
    // Must come before the scheduling: a step that ran while the flag was set returned without
    // arranging a next one, so the chain has to be started again here.
    stopped_ = false;
    // The queue kept while stopped is finished now rather than at the next change.
    if (!queue_.IsEmpty())
        ScheduleNextThumbnail();
}

void MultipleThumbnailsWidget::processOneItem()
{
    // Cleared first, as the ScheduleNextThumbnail calls further down would otherwise return at
    // once and the chain would end.
    pending_ = false;
    if (stopped_)
        return;
    // Nothing is taken from the queue while waiting. The look is repeated after each delay, and
    // the nearest image is chosen only when a render can really start.
    if (rendering_ || !previewFinished_())
    {
        ScheduleNextThumbnail();
        return;
    }
    int const id = TakeNextQueuedImage();
    if (id < 0)
        return;
    IHostAdapter* host = Host();
    if (!host)
        return;
    HostImageEntry entry = Entry(id);
    // A snapshot for the pool thread, which gets a plain pointer to it. It has to live until
    // thumbIsReady, so it is a member and not a local.
    parameterCopy_ = std::make_unique<ParameterMap>(host->GetImageParameters(id));
    if (!EnsureReducedCopy(id, entry, *parameterCopy_))
    {
        parameterCopy_.reset();
        // The other queued images go on; this one waits for a change of its parameters or size.
        ScheduleNextThumbnail();
        return;
    }
    // The entry is a local copy until this point; storing it lets the next render of the image
    // reuse the reduced copy.
    StoreEntry(id, entry);
    StartRender(id, entry);
}

bool MultipleThumbnailsWidget::EnsureReducedCopy(int imageId, HostImageEntry& entry,
                                                 ParameterMap const& parameters)
{
    if (entry.reducedImage)
    {
        // The stored layer rectangle stands in for the file, so the check needs no load. Another
        // thumbnail size, or parameters that lead to a different source rectangle, make the bounds
        // differ and the image is loaded again.
        ThumbnailGeometry const geometry = ComputeThumbnailGeometry(
            entry.layerRect.Width(), entry.layerRect.Height(), thumbnailSize_, parameters, filter_.get());
        if (entry.reducedImage->bounds() == geometry.sourceRect)
            return true;
    }
    std::shared_ptr<Image<unsigned char>> loaded;
    LoadOutcome outcome = LoadImageAs8Bit(imageId, loaded);
    if (outcome == LoadOutcome::Loaded)
    {
        try
        {
            IntRect const bounds = loaded->bounds();
            ThumbnailGeometry const geometry = ComputeThumbnailGeometry(
                bounds.Width(), bounds.Height(), thumbnailSize_, parameters, filter_.get());
            // The entry is changed only after the allocation and the resampling have succeeded, so
            // running out of memory leaves its old copy and rectangles as they were.
            auto reduced = std::make_shared<Image<unsigned char>>(loaded->organization, geometry.sourceRect);
            ResampleImage(*reduced, *loaded, bounds, reduced->bounds(), kResampleSincReduce);
            entry.reducedImage = std::move(reduced);
            entry.scale = geometry.scale;
            entry.organization = loaded->organization;
            entry.layerRect = bounds;
            // The selection and image rectangles both become the full bounds, so a thumbnail is
            // rendered as if the whole image were selected.
            entry.selectionRect = bounds;
            entry.imageRect = bounds;
            return true;
        }
        catch (std::bad_alloc const&)
        {
            outcome = LoadOutcome::OutOfMemory;
        }
    }
    if (outcome == LoadOutcome::Unreadable)
    {
        // The host forgets the image and announces it, which takes it out of the list.
        if (IHostAdapter* host = Host())
            host->RemoveImages({imageId});
    }
    else if (outcome == LoadOutcome::OutOfMemory)
    {
        ReportOutOfMemory();
    }
    return false;
}

// The image argument is assigned only on the paths that return Loaded. Exceptions are turned into
// outcomes here, the specific ones ahead of the catch-all, so a failed load does not throw into
// the thumbnail step.
MultipleThumbnailsWidget::LoadOutcome
MultipleThumbnailsWidget::LoadImageAs8Bit(int imageId, std::shared_ptr<Image<unsigned char>>& image)
{
    try
    {
        if (loader_)
        {
            QImage const picture = loader_(imageId);
            if (picture.isNull())
                return LoadOutcome::Failed;
            image = ImageFromPicture(picture);
            return LoadOutcome::Loaded;
        }
        IHostAdapter* host = Host();
        if (!host)
            return LoadOutcome::Failed;
        // Starts without channels. The views below describe the buffer's pixels with it, so they
        // rely on LoadImage to fill it in.
        PixelOrganization layout(ColorSpace::None, 0, false);
        std::shared_ptr<JzImageBuffer> const buffer = host->LoadImage(imageId, layout);
        // A host that answers no pixels has dealt with its own failure: the standalone adapter
        // drops an unreadable file itself and says why, so removing here would only repeat it.
        if (!buffer || !buffer->data)
            return LoadOutcome::Failed;
        if (buffer->bytesPerChannel == 1)
        {
            Image<unsigned char> const view(layout, buffer->bounds, buffer->data, buffer->rowBytes);
            // The view only refers to the buffer's memory, which may go when the buffer is
            // released; the result needs pixels of its own.
            auto copy = std::make_shared<Image<unsigned char>>(layout, buffer->bounds);
            copy->CopyFrom(view, buffer->bounds);
            image = std::move(copy);
            return LoadOutcome::Loaded;
        }
        if (buffer->bytesPerChannel == 2)
        {
            Image<unsigned short> const view(
                layout, buffer->bounds, reinterpret_cast<unsigned short*>(buffer->data), buffer->rowBytes);
            auto copy = std::make_shared<Image<unsigned char>>(layout, buffer->bounds);
            JzImageUtils::CopyRegionToByte<unsigned short>(view, *copy);
            image = std::move(copy);
            return LoadOutcome::Loaded;
        }
        // Other depths, such as four bytes per channel, end here: the image stays in the batch
        // with its placeholder.
        return LoadOutcome::Failed;
    }
    catch (std::bad_alloc const&)
    {
        return LoadOutcome::OutOfMemory;
    }
    catch (ImageIOException const&)
    {
        return LoadOutcome::Unreadable;
    }
    catch (...)
    {
        return LoadOutcome::Failed;
    }
}

// Expects parameterCopy_ to be set and the entry to hold a reduced copy, as processOneItem
// arranges. When the output image cannot be allocated, this image is not queued again and the
// queue moves on.
void MultipleThumbnailsWidget::StartRender(int imageId, HostImageEntry const& entry)
{
    IHostAdapter* host = Host();
    Image<unsigned char> const& reduced = *entry.reducedImage;
    ThumbnailGeometry const geometry = ComputeThumbnailGeometry(
        entry.layerRect.Width(), entry.layerRect.Height(), thumbnailSize_, *parameterCopy_, filter_.get());
    auto record = std::make_shared<RenderParameters<unsigned char>>();
    try
    {
        record->outputImage =
            std::make_shared<Image<unsigned char>>(reduced.organization, geometry.outputRect);
    }
    catch (std::bad_alloc const&)
    {
        parameterCopy_.reset();
        ReportOutOfMemory();
        ScheduleNextThumbnail();
        return;
    }
    record->layerRect = entry.layerRect;
    record->selectionRect = entry.selectionRect;
    record->imageRect = entry.imageRect;
    record->hostLayerRect = entry.layerRect;
    record->scaledLayerRect = IntRect(0, 0, reduced.width(), reduced.height());
    record->outputRect = IntRect(0, 0, record->outputImage->width(), record->outputImage->height());
    // The scale is taken from the width the reduced copy really has. A layer 4800 wide reduced to
    // 150 gives z = 0.03125 and a pixelScale of 32; a selection edge at 3216 becomes 100.5 and is
    // rounded to 101. A layer without width uses 1.0 to avoid dividing by zero.
    double const z =
        entry.layerRect.Width() > 0 ? static_cast<double>(reduced.width()) / entry.layerRect.Width() : 1.0;
    IntRect const sel = entry.selectionRect;
    record->scaledSelectionRect = IntRect(RoundHalfUp(sel.x0 * z), RoundHalfUp(sel.y0 * z),
                                          RoundHalfUp(sel.x1 * z), RoundHalfUp(sel.y1 * z));
    record->sourceImage = entry.reducedImage;
    record->parameters = parameterCopy_.get();
    record->pixelScale = 1.0 / z;
    record->maskFromTransparency = host->IsMaskFromTransparency();
    record->randomSeed = host->GetImageRandomSeed(imageId);
    record->applyInNewLayer = false;
    record_ = record;

    renderer_->Prepare(QString(), QVariant(), imageId, record_, parameterCopy_.get(), host);
    rendering_ = true;
    idInRender_ = imageId;
    // The finished signal is delivered through a queued connection, so thumbIsReady cannot run
    // before this method has returned and the state above is complete.
    renderer_->Start(*QThreadPool::globalInstance(), 0);
}

void MultipleThumbnailsWidget::thumbIsReady(QString, QVariant, int result)
{
    // The record outlives the render and can still be read through RenderRecord, so its plain
    // pointer is cleared before the parameters are freed.
    if (record_)
        record_->parameters = nullptr;
    parameterCopy_.reset();
    rendering_ = false;
    // Kept aside because idInRender_ is reset before the branches below need the id.
    int const id = idInRender_;
    idInRender_ = -1;
    if (result == 1)
    {
        // Aborted for a change (a new size, another image, a stop): it is wanted again.
        RequeueImage(id);
    }
    else if (result == 0 && record_ && record_->outputImage)
    {
        // Does nothing when the image has left the list during the render.
        SetThumbnail(id, *record_->outputImage);
        UpdateIconAndGridSize(size());
    }
    // A failed image keeps its placeholder until its parameters or the thumbnail size change.
    if (!stopped_)
        ScheduleNextThumbnail();
}

void MultipleThumbnailsWidget::SetRendererFilter(std::shared_ptr<PipelineFilter> filter)
{
    // The old renderer may still be executing on the pool; replacing the pointer first could
    // destroy it in the middle of its run. The connection belongs to one renderer object, so it is
    // made anew for each.
    WaitForRenderer();
    renderer_ = filter ? std::make_shared<SingleThreadThumbRenderer>(std::move(filter))
                       : std::make_shared<SingleThreadThumbRenderer>();
    // The renderer posts finished from the pool thread; the result is read once it is back here.
    connect(
        renderer_.get(), &SingleThreadThumbRenderer::finished, this,
        [this]
        {
            renderer_->TakeBack();
            thumbIsReady(renderer_->Key(), renderer_->UserData(), renderer_->Result());
        },
        Qt::QueuedConnection);
}

void MultipleThumbnailsWidget::WaitForRenderer()
{
    if (!renderer_ || !renderer_->IsRunning())
        return;
    renderer_->Abort();
    // A renderer that is still waiting in the pool's queue is taken out and will not run, so the
    // loop below would wait for an end that never comes.
    if (QThreadPool::globalInstance()->tryTake(renderer_.get()))
        return;
    // This blocks the calling thread and handles no events, so a finished signal posted meanwhile
    // is delivered only after the event loop runs again.
    while (renderer_->IsRunning())
        QThread::msleep(1);
}

// ---- icons ----

void MultipleThumbnailsWidget::SetThumbnail(int imageId, Image<unsigned char> const& image)
{
    int const r = RowOfImageId(imageId);
    if (r < 0)
        return;
    // The square has the present size, not the one the render started with. If the size fell from
    // 300 to 200 meanwhile, a 300-pixel picture gives no icon and the item keeps the one it has.
    if (std::shared_ptr<QIcon> const icon = MakeThumbnailIcon(image, thumbnailSize_))
        item(r)->setIcon(*icon);
}

QPixmap MultipleThumbnailsWidget::PaintThumbnail(QImage const& picture, int size) const
{
    QPixmap square(size, size);
    // A new QPixmap has undefined content, so it is cleared before it is returned empty or painted
    // on.
    square.fill(Qt::transparent);
    if (picture.isNull())
        return square;
    // Pictures are shrunk but never enlarged. In a square of 150, a 300 x 200 picture becomes 150
    // x 100 and is placed at (0, 25), while one of 100 x 60 keeps its size and goes to (25, 45).
    QImage const fitted = picture.width() > size || picture.height() > size
                              ? picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : picture;
    QRect const place((size - fitted.width()) / 2, (size - fitted.height()) / 2, fitted.width(),
                      fitted.height());
    QPainter painter(&square);
    if (place.height() > 0)
        DrawDropShadow(painter, shadow_, place);
    // Painted after the shadow so that the picture covers the part of it that lies underneath.
    painter.drawImage(place.topLeft(), fitted);
    return square;
}

QIcon MultipleThumbnailsWidget::ThumbnailIcon(QImage const& picture, int size) const
{
    QIcon icon(PaintThumbnail(picture, size));
    // A selected item shows the same picture (the style sheet frames it): the style would tint a
    // missing selected pixmap.
    icon.addPixmap(PaintThumbnail(picture, size), QIcon::Selected, QIcon::Off);
    return icon;
}

std::shared_ptr<QIcon> MultipleThumbnailsWidget::MakeThumbnailIcon(Image<unsigned char> const& image,
                                                                   int size)
{
    // The test is on the rectangle's position as well as its size: bounds that start outside the
    // square are refused even when the picture would fit.
    if (!image.bounds().EnclosedBy(IntRect(0, 0, size, size)))
        return nullptr;
    try
    {
        QImage picture;
        // This QImage wraps the image's pixels without copying them; they are painted into pixmaps
        // before the method returns, so the icon does not depend on the image afterwards. An empty
        // image leaves the picture null, which yields the transparent square.
        if (image.buffer.data && image.width() > 0 && image.height() > 0)
            picture = QImage(image.data(), image.width(), image.height(), image.buffer.rowBytes,
                             image.organization.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB888);
        return std::make_shared<QIcon>(ThumbnailIcon(picture, size));
    }
    catch (std::bad_alloc const&)
    {
        ReportOutOfMemory();
        return nullptr;
    }
}

void MultipleThumbnailsWidget::ReportOutOfMemory()
{
    // One box, however many images run out: the rest of the batch would repeat it.
    if (outOfMemoryShown_)
        return;
    // Set before the message is shown: the modal box runs its own event loop, in which further
    // thumbnail steps can run out of memory and would open a second box.
    outOfMemoryShown_ = true;
    QString const text = tr("The filter ran out of available memory while rendering the preview image.");
    if (showMessage_)
        showMessage_(text);
    else
        QMessageBox::critical(QApplication::focusWidget(), GetProductName(), text, QMessageBox::Ok);
}
