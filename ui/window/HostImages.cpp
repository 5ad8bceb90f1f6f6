#include "ui/window/HostImages.h"

#include "app/commandline/CommandLine.h"
#include "render/application/Preferences.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "ui/files/MultipleThumbnailsWidget.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QToolButton>

namespace
{

/// Images added within this long of the last switch to added images keep the current image and
/// the selection: a drop of many files arrives in several announcements.
constexpr qint64 kAddedImagesSwitchMs = 3000;

QString const kDefaultFileOpenKey = QStringLiteral("Default File Open");

/// The preferences of the filter's own window keys.
Preferences FilterPreferences()
{
    return Preferences(GeneralFilterInstance ? GeneralFilterInstance->GetFilterName() : QString());
}

} // namespace

HostImages::HostImages(std::unique_ptr<Window> window, QObject* parent)
    : QObject(parent), window_(std::move(window)), placeholder_(50, 50, QImage::Format_RGB888)
{
    placeholder_.fill(0);
}

HostImages::~HostImages() = default;

void HostImages::AttachList(MultipleThumbnailsWidget* list)
{
    list_ = list;
    connect(list, &MultipleThumbnailsWidget::CurrentItemChangedSignal, this,
            [this](int previousId, int newId) { window_->ImageSelected(previousId, newId); });
    connect(list, &MultipleThumbnailsWidget::removeSelected, this, &HostImages::RemoveSelected);
    connect(list, &MultipleThumbnailsWidget::droppedData, this, &HostImages::Drop);
}

void HostImages::AttachButtons(QToolButton* next, QToolButton* previous, QToolButton* selectAllNone,
                               QToolButton* add)
{
    next_ = next;
    previous_ = previous;
    if (next)
        connect(next, &QToolButton::clicked, this, &HostImages::MoveNext);
    if (previous)
        connect(previous, &QToolButton::clicked, this, &HostImages::MovePrevious);
    if (selectAllNone)
        connect(selectAllNone, &QToolButton::clicked, this, &HostImages::SelectAllNone);
    if (add)
        connect(add, &QToolButton::clicked, this, &HostImages::OpenFiles);
}

void HostImages::SetEntry(int id, HostImageEntry const& entry)
{
    if (entries_.contains(id))
        entries_[id] = entry;
}

void HostImages::UpdateFromHost()
{
    IHostAdapter* host = window_->Host();
    if (!host)
        return;
    QList<int> const ids = host->GetImageIDs();
    Add(ids);
    int const kind = host->GetHostKind();
    if (ids.isEmpty() || (kind != 1 && kind != 2))
        window_->RefreshThumbnails();
    // Connected after the first call, so that the initial images are added once.
    connect(host, &IHostAdapter::FilesAdded, this, &HostImages::Add, Qt::UniqueConnection);
    if (list_)
        connect(host, &IHostAdapter::FilesRemoved, list_, &MultipleThumbnailsWidget::filesRemoved,
                Qt::UniqueConnection);
    // After the batch list's connection, so that the buttons see the list without the images.
    connect(host, &IHostAdapter::FilesRemoved, this, &HostImages::ShowImageCount, Qt::UniqueConnection);
}

void HostImages::ShowImageCount()
{
    IHostAdapter* host = window_->Host();
    // The render server works on one document: its window never shows the batch.
    if (host)
        window_->ShowBatchPane(host->GetHostKind() != 3 && host->HasMultipleImages());
    window_->UpdateOkButton();
    UpdateBatchButtons();
}

void HostImages::Add(QList<int> const& ids)
{
    IHostAdapter* host = window_->Host();
    if (!host || !list_)
        return;
    int const side = list_->ThumbnailSize();
    // The placeholder holds 3-byte RGB pixels; as a QImage of that format the first icon is a
    // uniform black square until the thumbnail job draws the picture.
    QImage const placeholder = placeholder_.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    int const before = list_->count();
    for (int id : ids)
    {
        entries_[id] = HostImageEntry();
        if (host->GetImageParameters(id).isEmpty())
        {
            ParameterMap current = window_->CurrentParameters();
            // The saved mark of the current parameters belongs to the image that was written; an
            // image joining the list later has never been saved, so closing must ask for it.
            if (before > 0)
                SetParameter(current, ParamId::FUsC, true);
            host->SetImageParameters(id, current);
        }
        QString const name = QFileInfo(host->GetImageName(id)).fileName();
        list_->AddImage(id, placeholder, name, name);
    }
    qint64 const now = window_->NowMs();
    if (!ids.isEmpty() && (lastAddedMs_ < 0 || now - lastAddedMs_ > kAddedImagesSwitchMs))
    {
        lastAddedMs_ = now;
        // The image shown so far is the one to fall back on should the new one not load (the
        // standalone host numbers its images from 0, so 0 would name its first image).
        int const shown = host->GetCurrentImageID();
        list_->SelectImage(before, QItemSelectionModel::ClearAndSelect, false);
        window_->AddedImageSelected(shown, ids.first());
    }
    if (before == 0)
        list_->SetAllSelected(true);
    ShowImageCount();
}

void HostImages::UpdateBatchButtons()
{
    if (!list_)
        return;
    int const row = list_->currentRow();
    int const count = list_->count();
    // A row left over from removed images has no neighbours.
    bool const valid = row >= 0 && row < count;
    if (next_)
        next_->setEnabled(valid && row < count - 1);
    if (previous_)
        previous_->setEnabled(valid && row > 0);
}

void HostImages::OpenFiles()
{
    IHostAdapter* host = window_->Host();
    if (!host)
        return;
    QString const folder = FilterPreferences()
                               .Value(preferences::Group::Filter, kDefaultFileOpenKey, QDir::homePath())
                               .toString();
    QStringList const files = window_->RunOpenDialog(folder);
    if (files.isEmpty())
        return;
    host->AddFiles(files);
    FilterPreferences().SetValue(preferences::Group::Filter, kDefaultFileOpenKey,
                                 QFileInfo(files.first()).absolutePath());
}

bool HostImages::AcceptsDrop(QMimeData const* data)
{
    IHostAdapter* host = window_->Host();
    return host && host->GetHostKind() == 1 && data && data->hasUrls();
}

void HostImages::Drop(QList<QUrl> const& urls)
{
    IHostAdapter* host = window_->Host();
    if (!host || host->GetHostKind() != 1)
        return;
    QStringList const suffixes = ::GetSupportedImageSuffixes();
    QStringList files;
    // Files dropped as such come before those found in dropped folders.
    for (QUrl const& url : urls)
    {
        QFileInfo const info(url.toLocalFile());
        if (!url.toLocalFile().isEmpty() && info.isFile() && suffixes.contains(info.suffix().toLower()))
            files.append(info.filePath());
    }
    for (QUrl const& url : urls)
    {
        QString const path = url.toLocalFile();
        if (!path.isEmpty() && QFileInfo(path).isDir())
            AddImagesInFolder(files, path);
    }
    if (!files.isEmpty())
        host->AddFiles(files);
}

void HostImages::AddImagesInFolder(QStringList& filesToAdd, QString const& folder)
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

void HostImages::RemoveSelected()
{
    IHostAdapter* host = window_->Host();
    if (host && list_)
    {
        QList<int> const ids = list_->SelectedImageIndices();
        if (!ids.isEmpty())
        {
            host->RemoveImages(ids);
            // The host's announcement has usually removed the items already. Removing nothing
            // would still make the first row current, so only the ids the list still holds go.
            QList<int> listed;
            for (int id : ids)
                if (list_->RowOfImageId(id) >= 0)
                    listed << id;
            if (!listed.isEmpty())
                list_->filesRemoved(listed);
        }
    }
    window_->UpdateOkButton();
}

void HostImages::MoveNext()
{
    if (list_)
        list_->GotoNextImage();
}

void HostImages::MovePrevious()
{
    if (list_)
        list_->GotoPreviousImage();
}

void HostImages::SelectAllNone()
{
    if (!list_)
        return;
    if (list_->SelectedImageIndices().size() == 1)
        list_->SetAllSelected(true);
    else
        list_->SelectOnlyCurrent();
}
