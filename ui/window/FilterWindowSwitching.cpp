// Switching the current image (the image switcher decides; the window answers it) and the
// background work a switch or a close stops and resumes.

#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/pipeline/RenderPipeline.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/scene/ThumbnailWidget.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/settings/ThumbnailFactory.h"
#include "ui/window/FilterWindowLinks.h"
#include "ui/window/ImageSwitcher.h"

void FilterWindow::UpdateForNewImageSelected(int p_OldFileIndex, int p_NewFileIndex)
{
    switcher->Select(p_OldFileIndex, p_NewFileIndex);
}

// A newly loaded image takes the same path as one picked from the list.
void FilterWindow::UpdateForNewImageLoaded(int p_OldFileIndex, int p_NewFileIndex)
{
    UpdateForNewImageSelected(p_OldFileIndex, p_NewFileIndex);
}

// True as soon as one source of background work is busy: setting thumbnails, either of the
// preview's two tiles, the navigator or the batch list. Widgets that do not exist count as idle.
bool FilterWindow::IsProcessing()
{
    if (ThumbnailFactory::Instance().IsRendering())
        return true;
    if (previewScene && (previewScene->Renderer().LowResTile().IsRunning() ||
                         previewScene->Renderer().FullResTile().IsRunning()))
        return true;
    if (navigator && navigator->IsRendering())
        return true;
    return batchList && batchList->IsProcessing();
}

// Asks the workers to stop but does not wait for them here, so IsProcessing may still be true
// afterwards. Follow it with ResumeProcessing if the window lives on, or the stop requests stay in
// force.
void FilterWindow::cancelAllProcessingNoWait()
{
    ThumbnailFactory::Instance().AbortAll();
    if (previewScene)
        previewScene->AbortRenderingNoWait();
    if (navigator)
        navigator->IncomingPreviewRendering();
    if (batchList)
        batchList->CancelProcessingNoWait();
}

// Lifts the stop from the thumbnail factory, the batch list and the navigator. The preview is not
// touched here; its next pass comes from a redraw request.
void FilterWindow::ResumeProcessing()
{
    ThumbnailFactory::Instance().ClearStop();
    if (batchList)
        batchList->ResumeProcessing();
    if (navigator)
        navigator->SetStopFlag(false);
}

IHostAdapter* FilterWindow::SwitchLink::Host()
{
    return w.Host();
}

bool FilterWindow::SwitchLink::IsProcessing()
{
    return w.IsProcessing();
}

void FilterWindow::SwitchLink::StopWork()
{
    w.cancelAllProcessingNoWait();
}

void FilterWindow::SwitchLink::ResumeWork()
{
    w.ResumeProcessing();
}

void FilterWindow::SwitchLink::UpdateBatchButtons()
{
    w.hostImages->UpdateBatchButtons();
}

// The filter takes over the image's parameters first, because the controls and the title are then
// filled from the current ones. In the other order they would show the previous image.
void FilterWindow::SwitchLink::ShowImageParameters(int id)
{
    if (GeneralFilterInstance)
        GeneralFilterInstance->ApplySetting(w.Host()->GetImageParameters(id));
    w.CopyCurrentParametersToControls();
    w.UpdateWindowTitle();
}

void FilterWindow::SwitchLink::ShowInList(int id)
{
    if (!w.batchList)
        return;
    // A negative row means that the image is not in the list; the selection then stays as it is,
    // while the batch buttons are still brought up to date.
    int const row = w.batchList->RowOfImageId(id);
    if (row >= 0)
        w.batchList->SelectImage(row, QItemSelectionModel::ClearAndSelect, false);
    w.hostImages->UpdateBatchButtons();
}

// Treats the 8-bit and the 16-bit pipeline alike, and either may be absent. Configure follows
// Reset so that the current parameters are the last thing each pipeline is given.
void FilterWindow::SwitchLink::ResetRenderers()
{
    GeneralFilter* facade = GeneralFilterInstance;
    if (!facade || !facade->filter)
        return;
    if (RenderPipeline<unsigned char>* pipeline = facade->filter->GetPipeline8())
    {
        pipeline->Reset(true);
        pipeline->Configure(facade->currentParameters);
    }
    if (RenderPipeline<unsigned short>* pipeline = facade->filter->GetPipeline16())
    {
        pipeline->Reset(true);
        pipeline->Configure(facade->currentParameters);
    }
}

// The thumbnail factory is reset before the browser refreshes, so that the thumbnails asked for
// belong to the new image. The redraw is requested last, once the view and the navigator have been
// told of the change.
void FilterWindow::SwitchLink::RefreshForNewImage()
{
    if (w.previewView)
        w.previewView->ResetForNewImage();
    if (w.navigator)
        w.navigator->NewImage();
    ThumbnailFactory::Instance().ResetForNewImage();
    if (w.settingsBrowser)
        w.settingsBrowser->RefreshThumbnails();
    w.UpdateSelectedSettingInTree();
    w.TriggerRedraw(RedrawViewChanged);
}
