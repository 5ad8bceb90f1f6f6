// How the window starts and ends: the saved window state and the parameters to start with, the
// split-mode selector, and the OK and cancel buttons (for the standalone program OK renders and
// saves the chosen images; for the other hosts it hands the final parameters over and closes).

#include "app/analytics/UsageRecords.h"
#include "app/render/RenderDelegates.h"
#include "app/render/StandAloneProgressAbort.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "ui/controls/ComboBox.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/files/SaveDialog.h"
#include "ui/preferences/NotificationPanel.h"
#include "ui/scene/Preview.h"
#include "ui/scene/PreviewView.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindow.h"
#include "ui/window/KeyRouter.h"
#include "ui/window/WindowPanes.h"
#include "ui/window/WindowWidgets.h"

#include <QApplication>
#include <QDataStream>
#include <QGuiApplication>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <algorithm>

namespace
{

QString FilterName()
{
    return GeneralFilterInstance ? GeneralFilterInstance->GetFilterName() : QString();
}

IHostAdapter* FacadeHost()
{
    return GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr;
}

/// The screens now, by index, as "screens" stores them.
QList<QRect> ScreenGeometries()
{
    QList<QRect> rects;
    for (QScreen* screen : QGuiApplication::screens())
        rects << screen->geometry();
    return rects;
}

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
        index_ = index;
        RenderAndSaveToDiskDelegate::BeginImage(index, name, parameters);
    }
    void SaveImage(std::shared_ptr<JzImageBuffer> const& output, int result, QString& errors) override
    {
        int const before = SavedCount();
        RenderAndSaveToDiskDelegate::SaveImage(output, result, errors);
        if (SavedCount() > before && index_ >= 0 && index_ < ids_.size())
            written.append(ids_.at(index_));
    }

    QList<int> written;

private:
    QList<int> ids_;
    int index_ = -1;
};

} // namespace

// ---- window state ----

bool FilterWindow::StartsWithLastUsedSetting()
{
    IHostAdapter* host = FacadeHost();
    return !host || !host->HasHostParameterBlock();
}

void FilterWindow::RestoreWindowState()
{
    RestoreScreensAndGeometry();
    // This window has no splitters: its side areas are auto-hiding panes.
    Preferences const settings(FilterName());
    // "last tab" applies to a tabbed parameter pane only.
    int const lastTab = settings.Value(preferences::Group::Filter, QStringLiteral("last tab"), 0).toInt();
    if (settingsPane && settingsPane->Tabs())
        settingsPane->Tabs()->setCurrentIndex(lastTab);
    if (splitModeCombo)
    {
        // A mode the selector does not offer leaves it without a current item. The selector's
        // own signal is held back so that the change is handled (and counted) once.
        int const mode = settings.Value(preferences::Group::Filter, QStringLiteral("split mode"), 0).toInt();
        {
            QSignalBlocker const quiet(splitModeCombo);
            splitModeCombo->setCurrentIndex(mode >= 0 && mode < splitModeCombo->count() ? mode : -1);
        }
        HandleSplitModeChange();
    }
    bool const fromHost = !StartsWithLastUsedSetting();
    GeneralFilter* facade = GeneralFilterInstance;
    if (!fromHost)
        LoadLastSettings(FilterName());
    else if (facade)
    {
        IHostAdapter* host = facade->hostAdapter;
        ParameterMap const passed = host->GetImageParameters(host->GetCurrentImageID());
        facade->ApplySetting(passed);
        bool const modified = GetBoolParameter(facade->currentParameters, ParamId::SEmo);
        CopyCurrentParametersToControls();
        TriggerRedraw(RedrawParametersChanged);
        SetParameter(facade->currentParameters, ParamId::SEmo, modified);
        if (facade->filter)
            facade->filter->OnSettingModifiedChanged(modified, GetIntParameter(passed, ParamId::FiMO));
        UpdateWindowTitle();
        AddStepToUndoStack();
    }
    UIUsageCounts().remove(QStringLiteral("UserSettingsTried"));
    UIUsageCounts().remove(QStringLiteral("FactorySettingsTried"));
    if (fromHost && facade)
    {
        UpdateSelectedSettingInTree();
        // A setting from the host shows the same name and category in the user's language.
        ParameterMap& current = facade->currentParameters;
        QString const locale = GetLocaleName();
        QVariantMap names = GetMapParameter(current, ParamId::SEls);
        names[locale] = GetStringParameter(current, ParamId::SEna);
        SetParameter(current, ParamId::SEls, names);
        QVariantMap categories = GetMapParameter(current, ParamId::SElc);
        categories[locale] = GetStringParameter(current, ParamId::SEca);
        SetParameter(current, ParamId::SElc, categories);
    }
}

QSize FilterWindow::MinimumWindowSize()
{
    QSize const size = DefaultWindowSize();
    if (!centralWidget())
        return size;
    // An explicit minimum replaces the one the layout would set: it must hold the layout's own,
    // so that every pane keeps its minimum size (the batch list adds to the height).
    return size.expandedTo(minimumSizeHint());
}

void FilterWindow::UpdateMinimumWindowSize()
{
    setMinimumSize(MinimumWindowSize());
    // A window smaller than the new minimum grows to it (Qt leaves a shown window as it was).
    if (!isMaximized() && !isFullScreen() && (width() < minimumWidth() || height() < minimumHeight()))
        resize(size().expandedTo(minimumSize()));
}

void FilterWindow::RestoreScreensAndGeometry()
{
    setMinimumSize(MinimumWindowSize());
    auto const maximise = [this] { setWindowState(windowState() | Qt::WindowMaximized); };
    Preferences const settings;
    if (!settings.Contains(preferences::Group::FilterDialog, QStringLiteral("screens")))
        return maximise();
    QByteArray const stored =
        settings.Value(preferences::Group::FilterDialog, QStringLiteral("screens")).toByteArray();
    QDataStream stream(stored);
    qint32 count = 0;
    stream >> count;
    QList<QRect> const screens = ScreenGeometries();
    // The count is checked before any rectangle is read: a stored value is never trusted.
    if (stream.status() != QDataStream::Ok || count < 0 || count > screens.size())
        return maximise();
    for (int i = 0; i < count; ++i)
    {
        QRect rect;
        stream >> rect;
        if (stream.status() != QDataStream::Ok || !screens.at(i).contains(rect))
            return maximise();
    }
    if (!settings.Contains(preferences::Group::FilterDialog, QStringLiteral("geometry")) ||
        !restoreGeometry(
            settings.Value(preferences::Group::FilterDialog, QStringLiteral("geometry")).toByteArray()))
        return maximise();
    // A size stored under a smaller minimum.
    resize(size().expandedTo(minimumSize()));
}

void FilterWindow::SaveScreensAndGeometry()
{
    QByteArray screens;
    {
        QDataStream stream(&screens, QIODevice::WriteOnly);
        QList<QRect> const rects = ScreenGeometries();
        stream << qint32(rects.size());
        for (QRect const& rect : rects)
            stream << rect;
    }
    Preferences settings;
    settings.SetValue(preferences::Group::FilterDialog, QStringLiteral("screens"), screens);
    settings.SetValue(preferences::Group::FilterDialog, QStringLiteral("geometry"), saveGeometry());
}

void FilterWindow::SaveWindowState(bool full)
{
    GeneralFilter* facade = GeneralFilterInstance;
    Preferences settings(FilterName());
    if (full && facade && facade->filter)
        settings.SetValue(
            preferences::Group::FilterDialog, QStringLiteral("Last Mode"),
            facade->filter->GetModeName(GetIntParameter(facade->currentParameters, ParamId::FiMO)));
    SaveScreensAndGeometry();
    if (settingsPane)
        settings.SetValue(preferences::Group::Filter, QStringLiteral("last tab"),
                          settingsPane->Tabs() ? settingsPane->Tabs()->currentIndex() : 0);
    if (splitModeCombo)
        settings.SetValue(preferences::Group::Filter, QStringLiteral("split mode"),
                          splitModeCombo->currentIndex());
    if (full && facade)
    {
        QString text;
        SettingFileXml::WriteToString(text, facade->currentParameters);
        settings.Write(preferences::lastUsed, text);
    }
    settings.Sync();
    if (full && facade)
        Services().Catalogue().SaveCurrent(true);
}

void FilterWindow::HandleSplitModeChange()
{
    if (!splitModeCombo)
        return;
    int const index = splitModeCombo->currentIndex();
    bool const known = index >= NO_SPLIT && index <= VERTICAL_BA;
    if (previewScene)
    {
        previewScene->setSplitMode(known ? static_cast<SPLITMODE>(index) : NO_SPLIT);
        previewScene->update(QRectF());
    }
    static char const* const kUsageKeys[] = {"SplitMode-NO_SPLIT", "SplitMode-HORIZONTAL",
                                             "SplitMode-VERTICAL", "SplitMode-HORIZONTAL_BA",
                                             "SplitMode-VERTICAL_BA"};
    if (known)
        UIUsageCounts()[QLatin1String(kUsageKeys[index])] += 1;
    TriggerRedraw(RedrawParametersChanged);
}

// ---- OK and cancel ----

void FilterWindow::UpdateOkButton()
{
    IHostAdapter* host = FacadeHost();
    if (!host || !okButton || !cancelButton)
        return;
    int const kind = host->GetHostKind();
    QString const cancelTip =
        kind == 3 ? tr("Cancels the filter and closes the preview window")
                  : tr("Cancels the filter and closes the preview window.  All previous work will be lost.");
    if (kind == 1)
    {
        okButton->setText(tr("Save"));
        okButton->setToolTip(tr("Save changes"));
    }
    else
    {
        okButton->setText(tr("Apply"));
        if (kind == 2 && host->GetImageCount() >= 2)
            okButton->setToolTip(tr("Finish the batch session. The current setting will be applied to any "
                                    "unmodified images in the batch list."));
        else if (kind == 2)
            okButton->setToolTip(tr("Apply the filter with the current setting"));
        else
            okButton->setToolTip(tr("Applies the filter with the current setting"));
    }
    cancelButton->setToolTip(cancelTip);
    if (kind == 1)
        okButton->setEnabled(!host->GetImageIDs().isEmpty());
}

void FilterWindow::BeforeFinalRender() {}

FilterWindow::SaveChoice FilterWindow::FlowServices::RunSaveDialog(QWidget* parent,
                                                                   QList<int> const& selectedIds)
{
    SaveDialog dialog(parent, selectedIds);
    SaveChoice choice;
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
    IHostAdapter* host = FacadeHost();
    if (helpOpening || !host)
        return;
    int const kind = host->GetHostKind();
    QList<int> processed;
    if (kind == 1)
    {
        QList<int> const selected = batchList ? batchList->SelectedImageIndices() : QList<int>();
        SaveChoice const choice = Services().RunSaveDialog(this, selected);
        // A cancelled save dialog renders, marks and writes nothing.
        if (!choice.accepted)
            return;
        QList<int> const chosen = choice.allImages ? host->GetImageIDs() : selected;
        QString const folder = choice.besideSources ? QString() : choice.folder;
        // A folder that cannot take the files is told before a render that would be thrown away.
        QStringList problems;
        for (int id : chosen)
        {
            QString const problem =
                OutputFolderProblem(MakeOutputFileName(host->GetImageName(id), folder, {}));
            if (!problem.isEmpty() && !problems.contains(problem))
                problems << problem;
        }
        if (!problems.isEmpty())
        {
            Services().Warn(this, tr("Save To Folder"), problems.join(QLatin1Char('\n')));
            return;
        }
        StandAloneProgressAbort progress(host->HasMultipleImages(), nullptr);
        progress.show();
        TrackingSaveDelegate delegate(&progress, folder, choice.suffix, chosen);
        // The errors come at the end of the run: the progress is over and must not stay up
        // behind their dialog.
        delegate.SetErrorPresenter(
            [this, &progress](QString const& errors)
            {
                progress.hide();
                Services().ShowRenderErrors(this, errors);
            });
        Renderer renderer;
        renderer.SetTaskCount(Services().RenderTaskCount());
        renderer.RenderImagesWithDelegate(&delegate, chosen);
        SaveWindowState(true);
        // Only the images whose result reached the disk count as saved.
        processed = delegate.written;
    }
    else
        processed = host->GetImageIDs();
    for (int id : processed)
    {
        ParameterMap map = host->GetImageParameters(id);
        SetParameter(map, ParamId::FUsC, false);
        host->SetImageParameters(id, map);
    }
    emit rerunFilterComingSoon();
    BeforeFinalRender();
    GeneralFilter* facade = GeneralFilterInstance;
    // In the standalone program the current image is saved only when it was written.
    if (kind != 1 || processed.contains(host->GetCurrentImageID()))
    {
        SetParameter(facade->currentParameters, ParamId::FUsC, false);
        host->SetImageParameters(host->GetCurrentImageID(), facade->currentParameters);
    }
    closeResult = 0;
    if (kind != 1)
        close();
}

void FilterWindow::OnCancel()
{
    if (helpOpening)
        return;
    emit rerunFilterComingSoon();
    reject();
}

void FilterWindow::reject()
{
    closeResult = 1;
    close();
}

void FilterWindow::OnEnterKey()
{
    // Enter in an open pop-up list picks its entry and nothing else.
    if (keys->TakePopupKey() || QApplication::activePopupWidget())
        return;
    // Enter in the settings browser's search field searches; it must not start OK.
    QWidget const* focus = QApplication::focusWidget();
    if (focus && focus->inherits("LineEditWithButton"))
        return;
    OnOk();
}

void FilterWindow::ShowNotifyPanel(int type, QString message, int infoType, QString infoUrl)
{
    NotificationPanel* panel = panes ? panes->Notifications() : nullptr;
    if (!panel)
        return;
    panel->SetNotification(type, message, infoType, infoUrl);
    panel->ShowNotification();
}

void FilterWindow::ShowNotifyPanel(int type, QString message, int infoType)
{
    ShowNotifyPanel(type, message, infoType, QString());
}

void FilterWindow::ShowNotifyPanel(int type, QString message)
{
    ShowNotifyPanel(type, message, 0, QString());
}

void FilterWindow::UpdatePreview()
{
    if (previewView)
        previewView->update();
    if (previewScene)
        previewScene->update(QRectF());
}
