#pragma once

#include "render/parameters/ParameterMap.h"
#include "ui/files/HostImageEntry.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>

class IHostAdapter;
class MultipleThumbnailsWidget;
class QMimeData;
class QToolButton;

/// The host's images in the window: the batch list mirrors the host's image list, every image
/// gets a parameter map of its own and an entry for its reduced copy, and the user opens, drops,
/// removes and steps through images. Only paths and ids are collected here; the host adapter
/// numbers the images and announces them, and the window's image switcher makes one current.
class HostImages : public QObject
{
    Q_OBJECT

public:
    /// What the images ask of the window.
    class Window
    {
    public:
        virtual ~Window() = default;
        /// The host holding the images; null without one.
        virtual IHostAdapter* Host() = 0;
        /// A monotonic clock in milliseconds.
        virtual qint64 NowMs() = 0;
        /// The parameters an image without a map of its own starts with (the current ones).
        virtual ParameterMap CurrentParameters() = 0;
        /// The batch list made `newId` current; `oldId` is the one to fall back on.
        virtual void ImageSelected(int oldId, int newId) = 0;
        /// An added image becomes current; `oldId` is the one shown so far.
        virtual void AddedImageSelected(int oldId, int newId) = 0;
        /// The images arrived without a switch to one of them, which would refresh the
        /// navigator's and the settings browser's thumbnails.
        virtual void RefreshThumbnails() = 0;
        /// The batch list's pane shows (more than one image) or hides; the window's minimum size
        /// follows.
        virtual void ShowBatchPane(bool shown) = 0;
        /// OK (Save) can act only with images.
        virtual void UpdateOkButton() = 0;
        /// The modal open dialog over the folder: the chosen files in the dialog's order, none
        /// when cancelled.
        virtual QStringList RunOpenDialog(QString const& folder) = 0;
    };

    HostImages(std::unique_ptr<Window> window, QObject* parent);
    ~HostImages() override;

    /// The list that mirrors the host's images: its selection, removals and drops come here.
    void AttachList(MultipleThumbnailsWidget* list);
    MultipleThumbnailsWidget* List() const { return list_; }
    /// The batch buttons under the parameter pane; any may be null.
    void AttachButtons(QToolButton* next, QToolButton* previous, QToolButton* selectAllNone,
                       QToolButton* add);
    QToolButton* NextButton() const { return next_; }
    QToolButton* PreviousButton() const { return previous_; }

    /// The entry of an image the list holds; an empty one for any other id.
    HostImageEntry Entry(int id) const { return entries_.value(id); }
    /// Only an image the list holds keeps an entry.
    void SetEntry(int id, HostImageEntry const& entry);

    /// Whether a drag may drop here: files or folders, into the standalone program only.
    bool AcceptsDrop(QMimeData const* data);
    /// Appends the images directly in the folder (not in its subfolders) to the list.
    static void AddImagesInFolder(QStringList& filesToAdd, QString const& folder);

public slots:
    /// The host's images as they are now, then every image the host announces later.
    void UpdateFromHost();
    /// Images the host announced: listed, given parameters where they have none, and the first
    /// made current unless images were added just before (a drop arrives in several parts).
    void Add(QList<int> const& ids);
    /// The open dialog; the chosen files go to the host, and the dialog starts in their folder
    /// next time.
    void OpenFiles();
    /// Dropped files, then the images directly in dropped folders, go to the standalone host.
    void Drop(QList<QUrl> const& urls);
    /// The selected images leave the host and the list.
    void RemoveSelected();
    void MoveNext();
    void MovePrevious();
    /// Every image when one is selected, otherwise only the current one.
    void SelectAllNone();
    /// Next and previous are enabled only where the list's current row has a neighbour.
    void UpdateBatchButtons();

private:
    /// The batch pane, OK and the batch buttons as the host's image count wants them.
    void ShowImageCount();

    std::unique_ptr<Window> window_;
    MultipleThumbnailsWidget* list_ = nullptr;
    QToolButton* next_ = nullptr;
    QToolButton* previous_ = nullptr;
    QMap<int, HostImageEntry> entries_;
    /// An item's icon until its thumbnail is made.
    QImage placeholder_;
    /// The clock when images added last became current; -1: never, which counts as long ago.
    qint64 lastAddedMs_ = -1;
};
