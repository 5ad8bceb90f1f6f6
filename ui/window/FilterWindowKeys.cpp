// The Before view (the unprocessed image while the Before button or key is held) and the
// window's answers to the key router.

#include "app/analytics/UsageRecords.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindowLinks.h"
#include "ui/window/ZoomController.h"

#include <QToolButton>

void FilterWindow::originalPressed()
{
    if (previewScene)
    {
        previewScene->setShowOriginal(true);
        UIUsageCounts()[QStringLiteral("OriginalPressed")] += 1;
    }
    ManageinPreviewControlVisibility();
}

void FilterWindow::originalReleased()
{
    if (previewScene)
        previewScene->setShowOriginal(false);
    ManageinPreviewControlVisibility();
}

QWidget* FilterWindow::KeyLink::View()
{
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
    w.originalPressed();
    if (w.previewView)
        w.previewView->spacePressed();
}

void FilterWindow::KeyLink::BeforeKeyReleased()
{
    if (w.previewScene)
        w.previewScene->setShowOriginal(false);
    w.ManageinPreviewControlVisibility();
    if (w.previewView)
        w.previewView->spaceReleased();
}

void FilterWindow::KeyLink::ReleaseBeforeButton()
{
    if (w.beforeButton)
        w.beforeButton->setDown(false);
}

void FilterWindow::KeyLink::EndBeforeView()
{
    if (w.previewScene && w.previewScene->isShowOriginal())
    {
        w.previewScene->setShowOriginal(false);
        w.ManageinPreviewControlVisibility();
    }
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
    w.ApplyToSelectionAndReload(parameters);
}

void FilterWindow::KeyLink::Cancel()
{
    w.OnCancel();
}
