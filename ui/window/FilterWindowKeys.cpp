// The window's answers to the key router and to the Before view (the unprocessed image while
// the Before button or key is held), and the Before slots that hand over to it.

#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindowLinks.h"
#include "ui/window/ZoomController.h"

// Links the key router and the Before view to the window. Key events reach the before part through
// KeyLink, and that part switches the preview through BeforeLink, so both the button and the key
// end in the same object. Other keys go to zoom, undo, the settings browser, the batch list or
// cancel.
void FilterWindow::originalPressed()
{
    before->Press();
}

void FilterWindow::originalReleased()
{
    before->Release();
}

bool FilterWindow::BeforeLink::ShowOriginal(bool shown)
{
    // False tells the caller that there was no preview to switch; true means the request was
    // passed on, for showing as well as for hiding.
    if (!w.previewScene)
        return false;
    w.previewScene->setShowOriginal(shown);
    return true;
}

bool FilterWindow::BeforeLink::ShowsOriginal()
{
    return w.previewScene && w.previewScene->isShowOriginal();
}

void FilterWindow::BeforeLink::UpdateControlVisibility()
{
    w.ManageinPreviewControlVisibility();
}

void FilterWindow::BeforeLink::HoldPanKey(bool held)
{
    if (!w.previewView)
        return;
    // Presses and releases must come in pairs, as the view is told of each separately.
    if (held)
        w.previewView->spacePressed();
    else
        w.previewView->spaceReleased();
}

QWidget* FilterWindow::KeyLink::View()
{
    // May be null, as may the batch list below; the caller has to test for it.
    return w.previewView;
}

QWidget* FilterWindow::KeyLink::BatchList()
{
    return w.batchList;
}

bool FilterWindow::KeyLink::ToolTipsEnabled()
{
    return w.tooltipsEnabled;
}

void FilterWindow::KeyLink::BeforeKeyPressed()
{
    w.before->KeyPressed();
}

void FilterWindow::KeyLink::BeforeKeyReleased()
{
    w.before->KeyReleased();
}

void FilterWindow::KeyLink::ReleaseBeforeButton()
{
    w.before->ReleaseButton();
}

void FilterWindow::KeyLink::EndBeforeView()
{
    w.before->End();
}

void FilterWindow::KeyLink::ToggleZoom()
{
    w.zoom->Toggle();
}

void FilterWindow::KeyLink::Undo()
{
    w.Undo();
}

void FilterWindow::KeyLink::StepSetting(bool next)
{
    if (!w.settingsBrowser)
        return;
    if (next)
        w.settingsBrowser->SelectNextSetting();
    else
        w.settingsBrowser->SelectPreviousSetting();
}

void FilterWindow::KeyLink::SelectImages(bool all)
{
    if (!w.batchList)
        return;
    // Clearing the selection still keeps the current image selected, so false does not mean an
    // empty selection.
    if (all)
        w.batchList->SetAllSelected(true);
    else
        w.batchList->SelectOnlyCurrent();
}

ParameterMap FilterWindow::KeyLink::CurrentParameters()
{
    ParameterMap current;
    w.GetCurrentParameters(current);
    return current;
}

void FilterWindow::KeyLink::ApplyToSelection(ParameterMap const& parameters)
{
    // Stores the map for the selected images first, then reloads the current image from the host.
    w.ApplyToSelectionAndReload(parameters);
}

void FilterWindow::KeyLink::Cancel()
{
    w.OnCancel();
}
