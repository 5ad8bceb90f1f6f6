/*
 * Carries out a change of current image in two steps: Select records the wanted id and the
 * fallback id, and Trigger does the loading. Both ids are members, so a delayed Trigger acts on
 * the latest selection.
 */
#include "ui/window/ImageSwitcher.h"

#include "render/host/IHostAdapter.h"

#include <QTimer>

ImageSwitcher::ImageSwitcher(std::unique_ptr<Window> window, QObject* parent)
    : QObject(parent), window_(std::move(window))
{
}

ImageSwitcher::~ImageSwitcher() = default;

void ImageSwitcher::Select(int oldId, int newId)
{
    previous_ = oldId;
    pending_ = newId;
    Trigger();
}

void ImageSwitcher::Trigger()
{
    IHostAdapter* host = window_->Host();
    if (!host || pending_ == host->GetCurrentImageID())
        return;
    if (window_->IsProcessing())
    {
        window_->StopWork();
        // Returning to the event loop lets a newer Select come in between tries.
        QTimer::singleShot(1, this, &ImageSwitcher::Trigger);
        return;
    }
    window_->ResumeWork();
    if (pending_ == -1)
        return;
    window_->UpdateBatchButtons();

    // A copy, as Select may change pending_ while SelectImage runs; the failure branch compares
    // the two.
    int const target = pending_;
    if (host->GetImageIDs().contains(target))
    {
        if (!visited_.contains(target))
            visited_.append(target);
        if (host->SelectImage(target, true))
        {
            // Matching the host's current id makes a leftover timer's Trigger return at its first
            // check.
            pending_ = host->GetCurrentImageID();
            window_->ShowImageParameters(pending_);
        }
        else
        {
            // A host that drops an image it cannot load announces the removal while loading,
            // and the batch list's reselection has been handled by then.
            if (pending_ != target)
                return;
            if (previous_ != target && host->SelectImage(previous_, true))
            {
                pending_ = host->GetCurrentImageID();
                window_->ShowInList(pending_);
            }
        }
        window_->ResetRenderers();
    }
    window_->RefreshForNewImage();
}
