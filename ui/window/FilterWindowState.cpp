// How the window starts and ends: the saved window state and the setting to start with
// (WindowStateStore, SettingCommands), the split-mode selector, and OK and cancel (OkCancel).

#include "app/analytics/UsageRecords.h"
#include "app/render/RenderDelegates.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingsManager.h"
#include "ui/controls/ComboBox.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/files/SaveDialog.h"
#include "ui/preferences/NotificationPanel.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/window/FilterWindowFlowLinks.h"
#include "ui/window/KeyRouter.h"
#include "ui/window/WindowPanes.h"
#include "ui/window/WindowWidgets.h"

#include <QApplication>

namespace
{

// The name under which the state store reads and writes this filter's state. It is empty while
// there is no filter instance, so callers need no test of their own.
QString FilterName()
{
    return GeneralFilterInstance ? GeneralFilterInstance->GetFilterName() : QString();
}

} // namespace

// ---- window state ----

bool FilterWindow::StartsWithLastUsedSetting()
{
    // True without a host, and with a host that brings no parameter block. Only a host with its
    // own block makes it false.
    IHostAdapter* host = Host();
    return !host || !host->HasHostParameterBlock();
}

void FilterWindow::RestoreWindowState()
{
    RestoreScreensAndGeometry();
    // This window has no splitters: its side areas are auto-hiding panes.
    WindowStateStore::Selectors const selectors{
        settingsPane != nullptr, settingsPane ? settingsPane->Tabs() : nullptr, splitModeCombo};
    // The selector's change is handled (and counted) once.
    if (stateStore->RestoreSelectors(FilterName(), selectors))
        HandleSplitModeChange();
    // Start gets the opposite answer: true means that the host has brought parameters of its own.
    // With no host the window passes false here.
    commands->Start(!StartsWithLastUsedSetting(), FilterName());
}

void FilterWindow::RestoreScreensAndGeometry()
{
    stateStore->RestoreGeometry(WindowPanes::MinimumWindowSize(*this, DefaultWindowSize()));
}

void FilterWindow::SaveScreensAndGeometry()
{
    stateStore->SaveGeometry();
}

// Has two depths. With full unset, or without a filter instance, only the selectors are handed to
// the store, and both pointers are null. With full set, the current parameters, the mode name and
// the catalogue's current setting are saved as well.
void FilterWindow::SaveWindowState(bool full)
{
    GeneralFilter* facade = GeneralFilterInstance;
    bool const lastUsed = full && facade;
    QString modeName;
    if (lastUsed && facade->filter)
        modeName = facade->filter->GetModeName(GetIntParameter(facade->currentParameters, ParamId::FiMO));
    WindowStateStore::Selectors const selectors{
        settingsPane != nullptr, settingsPane ? settingsPane->Tabs() : nullptr, splitModeCombo};
    // The name is passed only if a filter could supply it, so an empty one is not mistaken for a
    // real mode. Its pointer leads to a local variable and holds only during this call.
    stateStore->Save(FilterName(), selectors, lastUsed ? &facade->currentParameters : nullptr,
                     lastUsed && facade->filter ? &modeName : nullptr);
    if (lastUsed)
        Services().Catalogue().SaveCurrent(true);
}

QComboBox* FilterWindow::SplitModeSelector() const
{
    return splitModeCombo;
}

// The selector's index is itself the split mode. Sets the mode on the scene, counts the choice and
// asks for a redraw; the redraw is asked for even when the index is unknown or there is no scene.
void FilterWindow::HandleSplitModeChange()
{
    if (!splitModeCombo)
        return;
    int const index = splitModeCombo->currentIndex();
    // Guards both the cast and the table lookup below. An empty selector reports -1, which leads
    // to NO_SPLIT and is not counted.
    bool const known = index >= NO_SPLIT && index <= VERTICAL_BA;
    if (previewScene)
    {
        previewScene->setSplitMode(known ? static_cast<SPLITMODE>(index) : NO_SPLIT);
        previewScene->update(QRectF());
    }
    // Indexed by split mode, so the order must follow the enumeration: index 3, for example, is
    // counted as SplitMode-HORIZONTAL_BA. A new mode needs an entry here, an entry in the tool
    // bar's selector and a wider range test above.
    static char const* const kUsageKeys[] = {"SplitMode-NO_SPLIT", "SplitMode-HORIZONTAL",
                                             "SplitMode-VERTICAL", "SplitMode-HORIZONTAL_BA",
                                             "SplitMode-VERTICAL_BA"};
    if (known)
        UIUsageCounts()[QLatin1String(kUsageKeys[index])] += 1;
    TriggerRedraw(RedrawParametersChanged);
}

// ---- OK and cancel ----

int FilterWindow::CloseResult() const
{
    return finishing->Result();
}

void FilterWindow::UpdateOkButton()
{
    finishing->UpdateButtons();
}

// Does nothing in this class; OkCancel reaches it through FinishLink::BeforeFinalRender.
void FilterWindow::BeforeFinalRender() {}

// Runs the dialog and copies its answers out before it is destroyed on return. The fields are
// filled in even when the user cancels, so callers must test accepted before using the rest.
FilterWindow::SaveChoice FilterWindow::FlowServices::RunSaveDialog(QWidget* parent,
                                                                   QList<int> const& selectedIds)
{
    SaveDialog dialog(parent, selectedIds);
    SaveChoice choice;
    // 1 is the value of QDialog::Accepted; any other result counts as a cancel.
    choice.accepted = dialog.exec() == 1;
    choice.folder = dialog.SaveFolder();
    choice.suffix = dialog.FileSuffix();
    choice.besideSources = dialog.SaveToOriginalFolder();
    choice.allImages = dialog.ProcessAllImages();
    return choice;
}

void FilterWindow::FlowServices::ShowRenderErrors(QWidget* parent, QString const& errors)
{
    MakeRenderErrorDialog(errors, parent)->exec();
}

void FilterWindow::OnOk()
{
    finishing->Ok();
}

void FilterWindow::OnCancel()
{
    finishing->Cancel();
}

// A request made through FinishLink::Reject also arrives here and so re-enters OkCancel. Its
// Reject must therefore not call the link's Reject again, or the two would call each other without
// end.
void FilterWindow::reject()
{
    finishing->Reject();
}

// Starts OK only if nothing else has a claim to the key. The router's mark is asked first and the
// open pop-up second; with the two swapped, an open pop-up would leave the mark untaken.
void FilterWindow::OnEnterKey()
{
    // Enter in an open pop-up list picks its entry and nothing else.
    if (keys->TakePopupKey() || QApplication::activePopupWidget())
        return;
    // Enter in the settings browser's search field searches; it must not start OK.
    QWidget const* focus = QApplication::focusWidget();
    // The class is matched by its name as text, derived classes included. Renaming it would
    // compile without complaint and let Enter in the search field start OK. Without any focused
    // widget the key goes on to OK.
    if (focus && focus->inherits("LineEditWithButton"))
        return;
    OnOk();
}

// Without panes or without a notification panel the message is dropped silently, so nothing may
// depend on the user having seen it.
void FilterWindow::ShowNotifyPanel(int type, QString message, int infoType, QString infoUrl)
{
    NotificationPanel* panel = panes ? panes->Notifications() : nullptr;
    if (!panel)
        return;
    // The content is set before the panel is shown, so that it does not come up with the previous
    // message.
    panel->SetNotification(type, message, infoType, infoUrl);
    panel->ShowNotification();
}

void FilterWindow::HideNotifyPanel()
{
    if (NotificationPanel* panel = panes ? panes->Notifications() : nullptr)
        panel->HideNotification();
}

void FilterWindow::ShowNotifyPanel(int type, QString message, int infoType)
{
    ShowNotifyPanel(type, message, infoType, QString());
}

// The shortest form stands for information type 0 and an empty address.
void FilterWindow::ShowNotifyPanel(int type, QString message)
{
    ShowNotifyPanel(type, message, 0, QString());
}

// Only repaints what is already rendered. Changed parameters need UpdateView, which goes through
// the redraw scheduler.
void FilterWindow::UpdatePreview()
{
    if (previewView)
        previewView->update();
    if (previewScene)
        previewScene->update(QRectF());
}

QWidget* FilterWindow::FinishLink::DialogParent()
{
    return &w;
}

IHostAdapter* FilterWindow::FinishLink::Host()
{
    return w.Host();
}

// A window without a batch list answers like one with nothing selected, so OkCancel has a single
// case to handle.
QList<int> FilterWindow::FinishLink::SelectedImages()
{
    return w.batchList ? w.batchList->SelectedImageIndices() : QList<int>();
}

FilterWindow::SaveChoice FilterWindow::FinishLink::RunSaveDialog(QList<int> const& selectedIds)
{
    return w.Services().RunSaveDialog(&w, selectedIds);
}

void FilterWindow::FinishLink::Warn(QString const& title, QString const& text)
{
    w.Services().Warn(&w, title, text);
}

void FilterWindow::FinishLink::ShowRenderErrors(QString const& errors)
{
    w.Services().ShowRenderErrors(&w, errors);
}

int FilterWindow::FinishLink::RenderTaskCount()
{
    return w.Services().RenderTaskCount();
}

QString FilterWindow::FinishLink::DocumentationUrl()
{
    return w.Services().DocumentationUrl();
}

bool FilterWindow::FinishLink::OpenUrl(QUrl const& url)
{
    return w.Services().OpenUrl(url);
}

// Asks for the full save, which includes the parameters in use, as the user has accepted them.
void FilterWindow::FinishLink::SaveAcceptedState()
{
    w.SaveWindowState(true);
}

void FilterWindow::FinishLink::AbandonRender()
{
    emit w.rerunFilterComingSoon();
}

void FilterWindow::FinishLink::BeforeFinalRender()
{
    w.BeforeFinalRender();
}

void FilterWindow::FinishLink::Reject()
{
    w.reject();
}

// Qt sends a close event first, and its handler may refuse. The window can therefore still be open
// after this call.
void FilterWindow::FinishLink::Close()
{
    w.close();
}
