#pragma once

#include <QList>
#include <QObject>
#include <memory>

class IHostAdapter;

/// Switches the current image. Rendering runs on pool threads and only polls its abort flags, so
/// a switch asks everything to stop and retries every millisecond until nothing renders; a newer
/// selection meanwhile replaces the pending one, so only the last is loaded. The image's own
/// parameters are shown without loading a setting; an image that does not load leaves the one
/// shown before current.
class ImageSwitcher : public QObject
{
    Q_OBJECT

public:
    /// What a switch asks of the window.
    class Window
    {
    public:
        virtual ~Window() = default;
        /// The host holding the images; null without one.
        virtual IHostAdapter* Host() = 0;
        /// Something still renders (settings thumbnails, preview tiles, navigator, batch list).
        virtual bool IsProcessing() = 0;
        /// Asks all background rendering to stop, without waiting.
        virtual void StopWork() = 0;
        /// Lets the stopped work go on.
        virtual void ResumeWork() = 0;
        /// Next and previous as the batch list's current row allows.
        virtual void UpdateBatchButtons() = 0;
        /// The now current image's own parameters in the filter, the controls and the title.
        virtual void ShowImageParameters(int id) = 0;
        /// The batch list shows this image (current again after a failed load) as its only selection.
        virtual void ShowInList(int id) = 0;
        /// The render pipelines start afresh for the image with the current parameters.
        virtual void ResetRenderers() = 0;
        /// The view, the navigator and the thumbnails start over for the image; a redraw follows.
        virtual void RefreshForNewImage() = 0;
    };

    ImageSwitcher(std::unique_ptr<Window> window, QObject* parent);
    ~ImageSwitcher() override;

    /// The batch list made `newId` current; `oldId` is the one to fall back on should it not load.
    void Select(int oldId, int newId);
    /// Every image id shown at least once, in first-shown order.
    QList<int> const& VisitedImageIds() const { return visited_; }
    /// The image a switch is under way to (or the current one after it); -1 before any.
    int PendingImageId() const { return pending_; }

public slots:
    /// Loads the pending image once nothing renders any more.
    void Trigger();

private:
    std::unique_ptr<Window> window_;
    int pending_ = -1;
    int previous_ = -1;
    QList<int> visited_;
};
