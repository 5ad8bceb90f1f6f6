// Switching the current image. Rendering runs on pool threads and only polls its abort flags,
// so a switch asks everything to stop and retries every millisecond until nothing renders;
// a newer selection meanwhile replaces the pending one, so only the last is loaded.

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
#include "ui/window/FilterWindow.h"

#include <QTimer>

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

void FilterWindow::ResumeProcessing()
{
    ThumbnailFactory::Instance().ClearStop();
    if (batchList)
        batchList->ResumeProcessing();
    if (navigator)
        navigator->SetStopFlag(false);
}

void FilterWindow::triggerNewImage()
{
    IHostAdapter* host = Host();
    if (!host || pendingImageId == host->GetCurrentImageID())
        return;
    if (IsProcessing())
    {
        cancelAllProcessingNoWait();
        QTimer::singleShot(1, this, &FilterWindow::triggerNewImage);
        return;
    }
    ResumeProcessing();
    if (pendingImageId == -1)
        return;
    UpdateBatchButtons();

    int const target = pendingImageId;
    if (host->GetImageIDs().contains(target))
    {
        if (!visitedImageIds.contains(target))
            visitedImageIds.append(target);
        GeneralFilter* facade = GeneralFilterInstance;
        if (host->SelectImage(target, true))
        {
            pendingImageId = host->GetCurrentImageID();
            if (facade)
                facade->ApplySetting(host->GetImageParameters(pendingImageId));
            CopyCurrentParametersToControls();
            UpdateWindowTitle();
        }
        else
        {
            // A host that drops an image it cannot load announces the removal while loading,
            // and the batch list's reselection has been handled by then.
            if (pendingImageId != target)
                return;
            if (previousImageId != target && host->SelectImage(previousImageId, true))
            {
                pendingImageId = host->GetCurrentImageID();
                // The list shows the image that is current again.
                if (batchList)
                {
                    int const row = batchList->RowOfImageId(pendingImageId);
                    if (row >= 0)
                        batchList->SelectImage(row, QItemSelectionModel::ClearAndSelect, false);
                    UpdateBatchButtons();
                }
            }
        }
        if (facade && facade->filter)
        {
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
    }

    if (previewView)
        previewView->ResetForNewImage();
    if (navigator)
        navigator->NewImage();
    ThumbnailFactory::Instance().ResetForNewImage();
    if (settingsBrowser)
        settingsBrowser->RefreshThumbnails();
    UpdateSelectedSettingInTree();
    TriggerRedraw(RedrawViewChanged);
}
