/*
 * Ends the window's session. Ok() gathers the ids of the processed images, clears FUsC in their
 * stored parameters, writes the facade's parameters back to the current image and sets the result.
 * For host kind 1 the ids come from SaveImages(), which asks, checks the folders, renders to disk
 * and reports what was written; other kinds take the host's whole list and close. While Help()
 * runs, the busy flag makes Ok() and Cancel() return at once.
 */
#include "ui/window/OkCancel.h"

#include "app/analytics/UsageRecords.h"
#include "app/render/RenderDelegates.h"
#include "app/render/StandAloneProgressAbort.h"
#include "render/application/ApplicationServices.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"
#include "ui/window/FilterWindow.h"

#include <QPushButton>
#include <QUrl>

namespace
{

/// The save dialog's own run of the standalone OK: a render to disk whose delegate remembers
/// which images were written, so that only those are marked as saved.
class TrackingSaveDelegate : public RenderAndSaveToDiskDelegate
{
public:
    TrackingSaveDelegate(ProgressAbortDelegate* sink, QString folder, QString suffix, QList<int> ids)
        : RenderAndSaveToDiskDelegate(sink, std::move(folder), std::move(suffix)), ids_(std::move(ids))
    {
    }

    void BeginImage(int index, QString const& name, ParameterMap const& parameters) override
    {
        // SaveImage() is not told which image it gets, so the index is kept from here;
        // BeginImage() has to come first for each image.
        index_ = index;
        RenderAndSaveToDiskDelegate::BeginImage(index, name, parameters);
    }
    void SaveImage(std::shared_ptr<JzImageBuffer> const& output, int result, QString& errors) override
    {
        // The base class does the writing, and a risen count is taken as its success; an image
        // that leaves the count alone stays out of written.
        int const before = SavedCount();
        RenderAndSaveToDiskDelegate::SaveImage(output, result, errors);
        if (SavedCount() > before && index_ >= 0 && index_ < ids_.size())
            written.append(ids_.at(index_));
    }

    QList<int> written;

private:
    // Has to be the same list, in the same order, that the renderer is given, as a run index is
    // looked up here: with ids 7, 9 and 12, a save at index 1 appends 9.
    QList<int> ids_;
    int index_ = -1;
};

void SetButtonsEnabled(QPushButton* ok, QPushButton* cancel, bool enabled)
{
    for (QPushButton* button : {ok, cancel})
        if (button)
            button->setEnabled(enabled);
}

} // namespace

OkCancel::OkCancel(std::unique_ptr<Window> window, QObject* parent)
    : QObject(parent), window_(std::move(window))
{
}

OkCancel::~OkCancel() = default;

void OkCancel::SetButtons(QPushButton* ok, QPushButton* cancel)
{
    okButton = ok;
    cancelButton = cancel;
}

// Does nothing until the host and both buttons are there. Kind 1 alone touches the enabled state;
// for other kinds it stays as it was.
void OkCancel::UpdateButtons()
{
    IHostAdapter* host = window_->Host();
    if (!host || !okButton || !cancelButton)
        return;
    int const kind = host->GetHostKind();
    QString const cancelTip =
        kind == 3 ? FilterWindow::tr("Cancels the filter and closes the preview window")
                  : FilterWindow::tr(
                        "Cancels the filter and closes the preview window.  All previous work will be lost.");
    if (kind == 1)
    {
        okButton->setText(FilterWindow::tr("Save"));
        okButton->setToolTip(FilterWindow::tr("Save changes"));
    }
    else
    {
        okButton->setText(FilterWindow::tr("Apply"));
        if (kind == 2 && host->GetImageCount() >= 2)
            okButton->setToolTip(
                FilterWindow::tr("Finish the batch session. The current setting will be applied "
                                 "to any unmodified images in the batch list."));
        else if (kind == 2)
            okButton->setToolTip(FilterWindow::tr("Apply the filter with the current setting"));
        else
            okButton->setToolTip(FilterWindow::tr("Applies the filter with the current setting"));
    }
    cancelButton->setToolTip(cancelTip);
    if (kind == 1)
        okButton->setEnabled(!host->GetImageIDs().isEmpty());
}

bool OkCancel::SaveImages(IHostAdapter& host, QList<int>& written)
{
    QList<int> const selected = window_->SelectedImages();
    SaveChoice const choice = window_->RunSaveDialog(selected);
    // A cancelled save dialog renders, marks and writes nothing.
    if (!choice.accepted)
        return false;
    QList<int> const chosen = choice.allImages ? host.GetImageIDs() : selected;
    QString const folder = choice.besideSources ? QString() : choice.folder;
    // A folder that cannot take the files is told before a render that would be thrown away.
    QStringList problems;
    // Each image is tried because the output folders may differ when results go beside their
    // sources. Equal messages are listed once, so five images bound for one bad folder can give a
    // single line.
    for (int id : chosen)
    {
        QString const problem = OutputFolderProblem(MakeOutputFileName(host.GetImageName(id), folder, {}));
        if (!problem.isEmpty() && !problems.contains(problem))
            problems << problem;
    }
    if (!problems.isEmpty())
    {
        window_->Warn(FilterWindow::tr("Save To Folder"), problems.join(QLatin1Char('\n')));
        return false;
    }
    // Declared before the delegate, which holds its address and whose error presenter hides it, so
    // it outlives both.
    StandAloneProgressAbort progress(host.HasMultipleImages(), nullptr);
    progress.show();
    TrackingSaveDelegate delegate(&progress, folder, choice.suffix, chosen);
    // The errors come at the end of the run: the progress is over and must not stay up behind
    // their dialog.
    delegate.SetErrorPresenter(
        [this, &progress](QString const& errors)
        {
            progress.hide();
            window_->ShowRenderErrors(errors);
        });
    Renderer renderer;
    renderer.SetTaskCount(window_->RenderTaskCount());
    renderer.RenderImagesWithDelegate(&delegate, chosen);
    window_->SaveAcceptedState();
    // Only the images whose result reached the disk count as saved.
    written = delegate.written;
    return true;
}

void OkCancel::Ok()
{
    IHostAdapter* host = window_->Host();
    if (busy || !host)
        return;
    int const kind = host->GetHostKind();
    QList<int> processed;
    if (kind == 1)
    {
        if (!SaveImages(*host, processed))
            return;
    }
    else
        processed = host->GetImageIDs();
    for (int id : processed)
    {
        ParameterMap map = host->GetImageParameters(id);
        SetParameter(map, ParamId::FUsC, false);
        host->SetImageParameters(id, map);
    }
    window_->AbandonRender();
    window_->BeforeFinalRender();
    // In the standalone program the current image is saved only when it was written.
    GeneralFilter* facade = GeneralFilterInstance;
    // Comes after the loop, so for the current image the facade's parameters replace the map
    // stored there. With kind 1, ids 4 and 5 written and image 6 current, nothing is stored for 6.
    if (facade && (kind != 1 || processed.contains(host->GetCurrentImageID())))
    {
        SetParameter(facade->currentParameters, ParamId::FUsC, false);
        host->SetImageParameters(host->GetCurrentImageID(), facade->currentParameters);
    }
    // Set before Close(), so that Result() already answers 0 while the window closes. Kind 1 stays
    // open and keeps this 0 until Reject() or SetResult() changes it.
    result = 0;
    if (kind != 1)
        window_->Close();
}

// Leaves result alone: the way out goes through the window's own Reject(), which can add steps,
// and it is OkCancel::Reject() that sets 1.
void OkCancel::Cancel()
{
    if (busy)
        return;
    window_->AbandonRender();
    window_->Reject();
}

void OkCancel::Reject()
{
    result = 1;
    window_->Close();
}

void OkCancel::Help()
{
    UIUsageCounts()[QStringLiteral("HelpInvoked")] += 1;
    QUrl const url(window_->DocumentationUrl(), QUrl::TolerantMode);
    // Disabled buttons do not stop a direct call of Ok() or Cancel(); this flag does.
    busy = true;
    SetButtonsEnabled(okButton, cancelButton, false);
    // The order matters: an address that IsHttpsPage() turns down is not passed to OpenUrl(), and
    // both failures end in the same warning.
    if (!IsHttpsPage(url) || !window_->OpenUrl(url))
        window_->Warn(GetProductName(), FilterWindow::tr("Unable to open '%1'.").arg(url.toString()));
    SetButtonsEnabled(okButton, cancelButton, true);
    // The standalone program's "Save" stays disabled without images.
    UpdateButtons();
    busy = false;
}
