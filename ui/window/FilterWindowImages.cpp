// The host's images in the window, in their plainest working form: the batch list, switching
// the current image, opening, dropping and removing files, batch navigation.

#include "app/analytics/UsageRecords.h"
#include "render/application/PreferenceKeys.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/preferences/AnalyticsConsent.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/scene/ThumbnailWidget.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindow.h"
#include "ui/window/PaneAutoHide.h"

#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QSettings>

namespace
{

QString const kDefaultFileOpenKey = QStringLiteral("Default File Open");

bool IsReadableImageName(QString const& path)
{
    QString const suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") ||
           suffix == QLatin1String("tif") || suffix == QLatin1String("tiff");
}

} // namespace

void FilterWindow::updateImagesFromHost()
{
    IHostAdapter* host = Host();
    if (!host)
        return;
    QList<int> const ids = host->GetImageIDs();
    if (!ids.isEmpty())
        filesAdded(ids);
    int const hostKind = host->GetHostKind();
    if (ids.isEmpty() || (hostKind != 1 && hostKind != 2))
    {
        // No batch list item will announce the image: show the host's current one now.
        ForceReloadOfImages();
    }
    connect(host, &IHostAdapter::FilesAdded, this, &FilterWindow::filesAdded, Qt::UniqueConnection);
    if (batchList)
        connect(host, &IHostAdapter::FilesRemoved, batchList, &MultipleThumbnailsWidget::filesRemoved,
                Qt::UniqueConnection);
}

void FilterWindow::filesAdded(QList<int> imageIds)
{
    IHostAdapter* host = Host();
    if (!host || !batchList)
        return;
    int const size = batchList->ThumbnailSize();
    QImage const placeholder = placeholderThumbnail.scaled(size, size);
    for (int id : imageIds)
    {
        images[id] = HostImageEntry();
        batchList->AddImage(id, placeholder, host->GetImageName(id), QString());
    }
    // The first image, or the first of those just added, becomes current.
    if (!imageIds.isEmpty())
    {
        int const row = batchList->RowOfImageId(imageIds.first());
        int const previousId = batchList->CurrentImageId();
        batchList->SelectImage(row, QItemSelectionModel::ClearAndSelect, false);
        UpdateForNewImageSelected(previousId, imageIds.first());
    }
    if (bottomPane)
        bottomPane->setVisible(HostKind() != 3 && batchList->count() > 1);
    UpdateOkButton();
}

void FilterWindow::removeSelected()
{
    IHostAdapter* host = Host();
    if (!host || !batchList)
        return;
    QList<int> const selected = batchList->SelectedImageIndices();
    if (selected.isEmpty())
        return;
    host->RemoveImages(selected);
    // The host announces the removal to the list; a host that does not is caught up here.
    QList<int> stillListed;
    for (int id : selected)
        if (batchList->RowOfImageId(id) >= 0)
            stillListed.append(id);
    if (!stillListed.isEmpty())
        batchList->filesRemoved(stillListed);
    if (bottomPane)
        bottomPane->setVisible(HostKind() != 3 && batchList->count() > 1);
    UpdateOkButton();
}

void FilterWindow::AddImagesInFolder(QStringList& filesToAdd, QString folder)
{
    // Folders contribute their JPEG files, with those of every subfolder.
    QDirIterator it(folder,
                    {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.JPG"),
                     QStringLiteral("*.JPEG")},
                    QDir::Files, QDirIterator::Subdirectories);
    QStringList found;
    while (it.hasNext())
        found.append(it.next());
    found.sort();
    filesToAdd.append(found);
}

void FilterWindow::urlsDropped(QList<QUrl> urlList)
{
    IHostAdapter* host = Host();
    if (!host || HostKind() != 1)
        return;
    QStringList files;
    for (QUrl const& url : urlList)
    {
        if (!url.isLocalFile())
            continue;
        QString const path = url.toLocalFile();
        QFileInfo const info(path);
        if (info.isDir())
            AddImagesInFolder(files, path);
        else if (info.isFile() && IsReadableImageName(path))
            files.append(path);
    }
    if (!files.isEmpty())
        host->AddFiles(files);
}

void FilterWindow::showFileOpen()
{
    IHostAdapter* host = Host();
    if (!host)
        return;
    QSettings settings;
    settings.beginGroup(QLatin1String(preferences::kFilterDialog));
    settings.beginGroup(GeneralFilterInstance ? GeneralFilterInstance->GetFilterName() : QString());
    QString const folder = settings.value(kDefaultFileOpenKey, QDir::homePath()).toString();
    QStringList const files = QFileDialog::getOpenFileNames(
        this, tr("Open"), folder, tr("Images ") + QStringLiteral("(*.jpg *.jpeg *.tif *.tiff)"));
    if (files.isEmpty())
        return;
    settings.setValue(kDefaultFileOpenKey, QFileInfo(files.first()).absolutePath());
    host->AddFiles(files);
}

void FilterWindow::UpdateForNewImageSelected(int p_OldFileIndex, int p_NewFileIndex)
{
    previousImageId = p_OldFileIndex;
    pendingImageId = p_NewFileIndex;
    triggerNewImage();
}

void FilterWindow::UpdateForNewImageLoaded(int p_OldFileIndex, int p_NewFileIndex)
{
    UpdateForNewImageSelected(p_OldFileIndex, p_NewFileIndex);
}

void FilterWindow::triggerNewImage()
{
    IHostAdapter* host = Host();
    if (!host || pendingImageId < 0)
        return;
    emit rerunFilterComingSoon();
    if (!host->SelectImage(pendingImageId, true))
    {
        if (previousImageId < 0 || !host->SelectImage(previousImageId, true))
            return;
        pendingImageId = previousImageId;
        if (batchList)
            batchList->SelectImage(batchList->RowOfImageId(previousImageId),
                                   QItemSelectionModel::ClearAndSelect, false);
    }
    if (!visitedImageIds.contains(pendingImageId))
        visitedImageIds.append(pendingImageId);
    ForceReloadOfImages();
}

void FilterWindow::ForceReloadOfImages()
{
    emit rerunFilterComingSoon();
    if (previewScene)
        previewScene->ResetForNewImage();
    if (previewView)
        previewView->ResetForNewImage();
    if (navigator)
        navigator->NewImage();
    if (settingsBrowser)
        settingsBrowser->RefreshThumbnails();
    TriggerRedraw(RedrawViewChanged);
    TriggerRedraw(RedrawParametersChanged);
}

void FilterWindow::MoveNext()
{
    if (batchList)
        batchList->GotoNextImage();
}

void FilterWindow::MovePrevious()
{
    if (batchList)
        batchList->GotoPreviousImage();
}

void FilterWindow::SelectAllNone()
{
    if (!batchList)
        return;
    // Everything selected: keep only the current image; otherwise select all.
    bool const all = batchList->SelectedImageIndices().size() == batchList->count();
    if (all)
        batchList->SelectOnlyCurrent();
    else
        batchList->SetAllSelected(true);
}

void FilterWindow::OnToFlickrClicked(bool)
{
    // This build has no photo-sharing service to upload to; the button of a window that shows
    // it counts the wish.
    UIUsageCounts()[QStringLiteral("UploadClicked")] += 1;
}

void FilterWindow::RequestPermisionForAnalytics()
{
    if (RequestAnalyticsConsent(this) == ConsentOutcome::AlreadyEnabled)
        QTimer::singleShot(300, this, &FilterWindow::SendMachineSpecs);
}

void FilterWindow::SendMachineSpecs()
{
    CollectScreenSpecs(QStringLiteral("PCSpecs"));
}

void FilterWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (HostKind() == 1 && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void FilterWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (HostKind() == 1 && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void FilterWindow::dropEvent(QDropEvent* event)
{
    if (HostKind() == 1 && event->mimeData()->hasUrls())
        urlsDropped(event->mimeData()->urls());
}
