// The host's images in the window (kept by HostImages, answered here): edits are stored for the
// images selected in the batch list, and a finished image pyramid refreshes the preview, the
// navigator and the settings browser.

#include "app/analytics/Analytics.h"
#include "app/analytics/MachineDescription.h"
#include "app/analytics/UsageRecords.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/preferences/AnalyticsConsent.h"
#include "ui/scene/PreviewView.h"
#include "ui/scene/ThumbnailWidget.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/sharing/dialog/ToFlickrDialog.h"
#include "ui/window/FilterWindowLinks.h"
#include "ui/window/PaneAutoHide.h"
#include "ui/window/WindowPanes.h"

#include <QApplication>
#include <QFileDialog>

// Connects the host's images with the batch list, the preview and the other image views. Edits
// travel from the screen's parameters into the host's map for each selected image, and can be read
// back from there into the filter and the controls. ImagesLink answers the questions of hostImages
// from the window's members. The views are optional, so they are tested before use.
void FilterWindow::updateImagesFromHost()
{
    // The batch list keeps the reduced copies of its thumbnails in the window's image records.
    if (batchList)
        batchList->SetImageEntries([this](int id) { return GetImageEntry(id); },
                                   [this](int id, HostImageEntry const& entry) { SetImageEntry(id, entry); });
    hostImages->UpdateFromHost();
}

void FilterWindow::filesAdded(QList<int> imageIds)
{
    hostImages->Add(imageIds);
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
    // Without a filter the caller gets an empty map, so anything already in out is dropped either
    // way.
    out = GeneralFilterInstance ? GeneralFilterInstance->currentParameters : ParameterMap();
}

void FilterWindow::AdjustStoredParameters(ParameterMap const& current, ParameterMap& stored, int)
{
    // Replaces the image's whole map, not just the keys in current: stored {A:1, B:2} with current
    // {A:5} becomes {A:5}. The image id is not needed for this.
    stored = current;
}

void FilterWindow::StoreParametersForSelectedImages(ParameterMap const& parameters)
{
    IHostAdapter* host = Host();
    if (!host || !batchList)
        return;
    QList<int> const selected = batchList->RequeueSelectedImages();
    int const currentId = host->GetCurrentImageID();
    // A negative id means the host has no current image, so there is no map to write for it.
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
        // Set after AdjustStoredParameters, which replaces the whole map and would wipe the mark.
        // With current image 3 and selection {3, 5}, image 3 is written twice and ends with the
        // mark, and image 5 is written once.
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
    // Reads the map back from the host, so the filter takes on what was stored for the current
    // image, including the changed mark if that image was selected. The controls are filled
    // afterwards, from the filter's new state.
    GeneralFilterInstance->ApplySetting(host->GetImageParameters(host->GetCurrentImageID()));
    CopyCurrentParametersToControls();
}

void FilterWindow::OnToFlickrClicked(bool)
{
    UIUsageCounts()[QStringLiteral("UploadClicked")] += 1;
    IHostAdapter* host = Host();
    if (!host)
        return;
    // The current image goes up with the setting on the screen, even before an edit stored it.
    int const currentId = host->GetCurrentImageID();
    if (currentId >= 0)
    {
        ParameterMap current;
        GetCurrentParameters(current);
        host->SetImageParameters(currentId, current);
    }
    QList<int> ids = batchList ? batchList->SelectedImageIndices() : QList<int>();
    // The selection wins; the current image only stands in for an empty one. No selection with
    // current image 4 gives {4}, and with current id -1 the list stays empty and the dialog still
    // opens.
    if (ids.isEmpty() && currentId >= 0)
        ids.append(currentId);
    ToFlickrDialog dialog(QApplication::activeWindow(), ids);
    dialog.exec();
}

void FilterWindow::RequestPermisionForAnalytics()
{
    // The question goes through Services(), so the dialog can be replaced there. Only consent that
    // was already given leads to sending from here; other outcomes send nothing at this point.
    if (RequestAnalyticsConsent(this,
                                [this](QWidget* owner) { return Services().AskAnalyticsConsent(owner); }) ==
        ConsentOutcome::AlreadyEnabled)
        QTimer::singleShot(300, this, &FilterWindow::SendMachineSpecs);
}

void FilterWindow::SendMachineSpecs()
{
    SendMachineDescription(Analytics::instance(), ThisMachine(), QDateTime::currentDateTime());
}

IHostAdapter* FilterWindow::ImagesLink::Host()
{
    return w.Host();
}

qint64 FilterWindow::ImagesLink::NowMs()
{
    return w.Services().NowMs();
}

ParameterMap FilterWindow::ImagesLink::CurrentParameters()
{
    ParameterMap current;
    w.GetCurrentParameters(current);
    return current;
}

void FilterWindow::ImagesLink::ImageSelected(int oldId, int newId)
{
    w.UpdateForNewImageSelected(oldId, newId);
}

void FilterWindow::ImagesLink::AddedImageSelected(int oldId, int newId)
{
    w.UpdateForNewImageLoaded(oldId, newId);
}

void FilterWindow::ImagesLink::RefreshThumbnails()
{
    if (w.navigator)
        w.navigator->NewImage();
    if (w.settingsBrowser)
        w.settingsBrowser->RefreshThumbnails();
}

void FilterWindow::ImagesLink::ShowBatchPane(bool shown)
{
    PaneAutoHide* bottomPane = w.panes ? w.panes->BottomPane() : nullptr;
    if (!bottomPane)
        return;
    bottomPane->setVisible(shown);
    // Comes after the visibility change, so that the minimum size is worked out with the pane in
    // its new state.
    WindowPanes::UpdateMinimumWindowSize(w, w.DefaultWindowSize());
}

void FilterWindow::ImagesLink::UpdateOkButton()
{
    w.UpdateOkButton();
}

QStringList FilterWindow::ImagesLink::RunOpenDialog(QString const& folder)
{
    // Only the label is translated; the patterns stay outside tr() so that no translation can
    // alter them. Cancelling the dialog returns an empty list.
    return QFileDialog::getOpenFileNames(&w, tr("Open"), folder,
                                         tr("Images ") + QStringLiteral("(*.jpg *.jpeg *.tif *.tiff)"));
}
