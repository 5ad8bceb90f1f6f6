// The host's images in the window: the batch list mirrors the host's image list, every image
// gets a parameter map of its own, edits are stored for the images selected in the batch list,
// and a finished image pyramid refreshes the preview, the navigator and the settings browser.

#include "app/analytics/UsageRecords.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/preferences/AnalyticsConsent.h"
#include "ui/scene/PreviewView.h"
#include "ui/scene/ThumbnailWidget.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindow.h"
#include "ui/window/PaneAutoHide.h"

#include <QFileInfo>
#include <QToolButton>

namespace
{

/// Images added within this long of the last switch to added images keep the current image and
/// the selection: a drop of many files arrives in several announcements.
constexpr qint64 kAddedImagesSwitchMs = 3000;

} // namespace

void FilterWindow::updateImagesFromHost()
{
    IHostAdapter* host = Host();
    if (!host)
        return;
    QList<int> const ids = host->GetImageIDs();
    filesAdded(ids);
    int const kind = host->GetHostKind();
    if (ids.isEmpty() || (kind != 1 && kind != 2))
    {
        // No switch to an added image will refresh these.
        if (navigator)
            navigator->NewImage();
        if (settingsBrowser)
            settingsBrowser->RefreshThumbnails();
    }
    // Connected after the first call, so that the initial images are added once.
    connect(host, &IHostAdapter::FilesAdded, this, &FilterWindow::filesAdded, Qt::UniqueConnection);
    if (batchList)
        connect(host, &IHostAdapter::FilesRemoved, batchList, &MultipleThumbnailsWidget::filesRemoved,
                Qt::UniqueConnection);
    // After the batch list's connection, so that the buttons see the list without the images.
    connect(host, &IHostAdapter::FilesRemoved, this, &FilterWindow::ShowImageCount, Qt::UniqueConnection);
}

void FilterWindow::ShowImageCount()
{
    IHostAdapter* host = Host();
    // The render server works on one document: its window never shows the batch.
    if (bottomPane && host)
    {
        bottomPane->setVisible(host->GetHostKind() != 3 && host->HasMultipleImages());
        UpdateMinimumWindowSize();
    }
    UpdateOkButton();
    UpdateBatchButtons();
}

void FilterWindow::filesAdded(QList<int> imageIds)
{
    IHostAdapter* host = Host();
    if (!host || !batchList)
        return;
    int const side = batchList->ThumbnailSize();
    // The placeholder holds 3-byte RGB pixels; as a QImage of that format the first icon is a
    // uniform black square until the thumbnail job draws the picture.
    QImage const placeholder =
        placeholderThumbnail.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    int const before = batchList->count();
    for (int id : imageIds)
    {
        images[id] = HostImageEntry();
        if (host->GetImageParameters(id).isEmpty())
        {
            ParameterMap current;
            GetCurrentParameters(current);
            // The saved mark of the current parameters belongs to the image that was written; an
            // image joining the list later has never been saved, so closing must ask for it.
            if (before > 0)
                SetParameter(current, ParamId::FUsC, true);
            host->SetImageParameters(id, current);
        }
        QString const name = QFileInfo(host->GetImageName(id)).fileName();
        batchList->AddImage(id, placeholder, name, name);
    }
    qint64 const now = Services().NowMs();
    if (!imageIds.isEmpty() && (lastFilesAddedMs < 0 || now - lastFilesAddedMs > kAddedImagesSwitchMs))
    {
        lastFilesAddedMs = now;
        // The image shown so far is the one to fall back on should the new one not load (the
        // standalone host numbers its images from 0, so 0 would name its first image).
        int const shown = host->GetCurrentImageID();
        batchList->SelectImage(before, QItemSelectionModel::ClearAndSelect, false);
        UpdateForNewImageLoaded(shown, imageIds.first());
    }
    if (before == 0)
        batchList->SetAllSelected(true);
    ShowImageCount();
}

void FilterWindow::UpdateBatchButtons()
{
    if (!batchList)
        return;
    int const row = batchList->currentRow();
    int const count = batchList->count();
    // A row left over from removed images has no neighbours.
    bool const valid = row >= 0 && row < count;
    if (nextButton)
        nextButton->setEnabled(valid && row < count - 1);
    if (previousButton)
        previousButton->setEnabled(valid && row > 0);
}

void FilterWindow::ForceReloadOfImages()
{
    TriggerRedraw(RedrawViewChanged);
    if (previewView)
        previewView->ResetForNewImage();
    if (navigator)
        navigator->NewImage();
    if (settingsBrowser)
        settingsBrowser->RefreshThumbnails();
}

void FilterWindow::GetCurrentParameters(ParameterMap& out)
{
    out = GeneralFilterInstance ? GeneralFilterInstance->currentParameters : ParameterMap();
}

void FilterWindow::AdjustStoredParameters(ParameterMap const& current, ParameterMap& stored, int)
{
    stored = current;
}

void FilterWindow::StoreParametersForSelectedImages(ParameterMap const& parameters)
{
    IHostAdapter* host = Host();
    if (!host || !batchList)
        return;
    QList<int> const selected = batchList->RequeueSelectedImages();
    int const currentId = host->GetCurrentImageID();
    if (currentId >= 0)
    {
        ParameterMap current;
        GetCurrentParameters(current);
        host->SetImageParameters(currentId, current);
    }
    // After the current image's map, so that a selected current image ends marked as changed.
    for (int id : selected)
    {
        ParameterMap stored = host->GetImageParameters(id);
        AdjustStoredParameters(parameters, stored, id);
        SetParameter(stored, ParamId::FUsC, true);
        host->SetImageParameters(id, stored);
    }
}

void FilterWindow::ApplyToSelectionAndReload(ParameterMap const& parameters)
{
    StoreParametersForSelectedImages(parameters);
    IHostAdapter* host = Host();
    if (!host || !GeneralFilterInstance || host->GetCurrentImageID() < 0)
        return;
    GeneralFilterInstance->ApplySetting(host->GetImageParameters(host->GetCurrentImageID()));
    CopyCurrentParametersToControls();
}

void FilterWindow::OnToFlickrClicked(bool)
{
    // This build has no photo-sharing service to upload to; the button of a window that shows
    // it counts the wish.
    UIUsageCounts()[QStringLiteral("UploadClicked")] += 1;
}

void FilterWindow::RequestPermisionForAnalytics()
{
    if (RequestAnalyticsConsent(this,
                                [this](QWidget* owner) { return Services().AskAnalyticsConsent(owner); }) ==
        ConsentOutcome::AlreadyEnabled)
        QTimer::singleShot(300, this, &FilterWindow::SendMachineSpecs);
}

void FilterWindow::SendMachineSpecs()
{
    CollectScreenSpecs(QStringLiteral("PCSpecs"));
}
