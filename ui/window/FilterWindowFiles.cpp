// Opening, dropping and removing images in the standalone program, and the batch buttons. The
// window only collects paths and ids; the host adapter numbers the images and announces them.

#include "app/commandline/CommandLine.h"
#include "render/application/Preferences.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/window/FilterWindow.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>

namespace
{

QString const kDefaultFileOpenKey = QStringLiteral("Default File Open");

/// The preferences of the filter's own window keys.
Preferences FilterPreferences()
{
    return Preferences(GeneralFilterInstance ? GeneralFilterInstance->GetFilterName() : QString());
}

} // namespace

QStringList FilterWindow::RunOpenDialog(QString const& folder)
{
    return QFileDialog::getOpenFileNames(this, tr("Open"), folder,
                                         tr("Images ") + QStringLiteral("(*.jpg *.jpeg *.tif *.tiff)"));
}

void FilterWindow::showFileOpen()
{
    IHostAdapter* host = Host();
    if (!host)
        return;
    QString folder;
    {
        folder = FilterPreferences()
                     .Value(preferences::Group::Filter, kDefaultFileOpenKey, QDir::homePath())
                     .toString();
    }
    QStringList const files = RunOpenDialog(folder);
    if (files.isEmpty())
        return;
    host->AddFiles(files);
    FilterPreferences().SetValue(preferences::Group::Filter, kDefaultFileOpenKey,
                                 QFileInfo(files.first()).absolutePath());
}

void FilterWindow::urlsDropped(QList<QUrl> urlList)
{
    IHostAdapter* host = Host();
    if (!host || host->GetHostKind() != 1)
        return;
    QStringList const suffixes = ::GetSupportedImageSuffixes();
    QStringList files;
    // Files dropped as such come before those found in dropped folders.
    for (QUrl const& url : urlList)
    {
        QFileInfo const info(url.toLocalFile());
        if (!url.toLocalFile().isEmpty() && info.isFile() && suffixes.contains(info.suffix().toLower()))
            files.append(info.filePath());
    }
    for (QUrl const& url : urlList)
    {
        QString const path = url.toLocalFile();
        if (!path.isEmpty() && QFileInfo(path).isDir())
            AddImagesInFolder(files, path);
    }
    if (!files.isEmpty())
        host->AddFiles(files);
}

void FilterWindow::AddImagesInFolder(QStringList& filesToAdd, QString folder)
{
    QDir const dir(folder);
    if (!dir.exists())
        return;
    QStringList filters;
    for (QString const& suffix : ::GetSupportedImageSuffixes())
        filters << QStringLiteral("*.") + suffix;
    // Without QDir::CaseSensitive the filters match ".JPG" too; subfolders are not searched.
    for (QFileInfo const& file : dir.entryInfoList(filters, QDir::Files, QDir::NoSort))
        filesToAdd.append(file.absoluteFilePath());
}

void FilterWindow::removeSelected()
{
    IHostAdapter* host = Host();
    if (host && batchList)
    {
        QList<int> const ids = batchList->SelectedImageIndices();
        if (!ids.isEmpty())
        {
            host->RemoveImages(ids);
            // The host's announcement has usually removed the items already. Removing nothing
            // would still make the first row current, so only the ids the list still holds go.
            QList<int> listed;
            for (int id : ids)
                if (batchList->RowOfImageId(id) >= 0)
                    listed << id;
            if (!listed.isEmpty())
                batchList->filesRemoved(listed);
        }
    }
    UpdateOkButton();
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
    if (batchList->SelectedImageIndices().size() == 1)
        batchList->SetAllSelected(true);
    else
        batchList->SelectOnlyCurrent();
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
