// The window's commands over the setting as a whole (neutral, last used, save: SettingCommands),
// the title that names the current setting, and the help button's online help and preferences.

#include "app/analytics/UsageRecords.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/product/ProductIdentity.h"
#include "render/settings/SettingsManager.h"
#include "ui/preferences/PreferencesDialog.h"
#include "ui/scene/Preview.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindowFlowLinks.h"

#include <QComboBox>
#include <QSignalBlocker>

// The window's slots pass setting commands to the commands part, and CommandLink carries that
// part's requests back as window operations or signals. The title follows the current setting and
// is refreshed both by the save slot and through the link. The preferences code runs a dialog
// modally, then rereads whatever the user may have changed and asks for one redraw. Importing user
// settings uses the same connections whether the dialog is shown or not.
SettingsManager& FilterWindow::FlowServices::Catalogue()
{
    return SettingsManager::Instance();
}

QString FilterWindow::FlowServices::DocumentationUrl()
{
    return GetDocumentationUrl();
}

void FilterWindow::LoadNeutralSettings()
{
    commands->LoadNeutral();
}

void FilterWindow::LoadLastSettings(QString name_of_last_used)
{
    commands->LoadLast(name_of_last_used);
}

void FilterWindow::LoadLastSettings()
{
    // Without a filter there is no name to look up, so nothing is loaded; otherwise the filter's
    // own name serves as the name of the last used setting.
    if (GeneralFilterInstance)
        LoadLastSettings(GeneralFilterInstance->GetFilterName());
}

// Does nothing here; CommandLink::LastSettingsLoaded calls it.
void FilterWindow::OnLastSettingsLoaded() {}

void FilterWindow::NotifyNeutralSettingLoaded()
{
    emit NeutralSettingLoaded();
}

void FilterWindow::Save()
{
    commands->Save();
}

void FilterWindow::onSaveCurrentSettings()
{
    // Emitted before the title is refreshed, so directly connected receivers have finished by the
    // time the setting's name is read.
    emit SaveCurrentSettings();
    UpdateWindowTitle();
}

void FilterWindow::UpdateWindowTitle()
{
    if (!GeneralFilterInstance || !GeneralFilterInstance->filter)
        return;
    QString const name = GeneralFilterInstance->filter->GetCurrentSettingDisplayName(QStringLiteral("|"));
    // An empty name leaves the previous title in place instead of showing the company name alone.
    if (!name.isEmpty())
        setWindowTitle(GetCompanyName() + QLatin1Char(' ') + name);
}

void FilterWindow::UpdateSelectedSettingInTree()
{
    commands->SelectShownSetting();
}

void FilterWindow::ConnectSettingsImport(PreferencesDialog* dialog)
{
    // Qt runs direct connections in the order they were made, so the catalogue scans before the
    // window looks for partial presets.
    connect(dialog, &PreferencesDialog::newUserSettingsAdded, &Services().Catalogue(),
            &SettingsManager::scanForImportedSettings);
    connect(dialog, &PreferencesDialog::newUserSettingsAdded, this,
            &FilterWindow::scanForImportedPartialPresets);
}

void FilterWindow::runUserSettingsImport()
{
    // Not shown: only its report appears, when there is something to report.
    PreferencesDialog dialog;
    // Must come before doUpdate(), because a signal emitted while nothing is connected is lost.
    ConnectSettingsImport(&dialog);
    dialog.doUpdate();
}

void FilterWindow::ShowPreferences()
{
    UIUsageCounts()[QStringLiteral("PreferencesInvoked")] += 1;
    PreferencesDialog* dialog = CreatePreferencesDialog();
    ConnectSettingsImport(dialog);
    connect(dialog, &PreferencesDialog::UserFolderPathChanged, this, &FilterWindow::UserFolderPathChanged);
    // Blocks until the dialog closes. Its result is not looked at, so the refresh below runs after
    // a cancel as well.
    dialog->exec();
    ReadTooltipsEnabledSetting();
    if (previewScene)
        previewScene->ResetForNewImage();
    if (backgroundStyleCombo)
    {
        // The pictures follow the colours just chosen; the items stay (emptying the selector left it
        // empty, the fill only sets pictures). The redraw below shows the matte, so no second one.
        QSignalBlocker const blocker(backgroundStyleCombo);
        dialog->FillBackgroundStyleImages(backgroundStyleCombo);
        backgroundStyleCombo->setCurrentIndex(ReadPreviewMatteSetting());
    }
    TriggerRedraw(RedrawParametersChanged);
    // Deleted last, since the dialog still supplies the background pictures after exec() has
    // returned.
    delete dialog;
}

void FilterWindow::Help()
{
    finishing->Help();
}

SettingsManager& FilterWindow::CommandLink::Catalogue()
{
    return w.Services().Catalogue();
}

SettingsWidget* FilterWindow::CommandLink::Browser()
{
    return w.settingsBrowser;
}

void FilterWindow::CommandLink::PushToControls()
{
    w.CopyCurrentParametersToControls();
}

void FilterWindow::CommandLink::Redraw()
{
    w.TriggerRedraw(RedrawParametersChanged);
}

void FilterWindow::CommandLink::RecordStep()
{
    w.AddStepToUndoStack();
}

void FilterWindow::CommandLink::UpdateTitle()
{
    w.UpdateWindowTitle();
}

void FilterWindow::CommandLink::LoadNeutral()
{
    // Leads back to commands through the window's slot, so a LoadNeutral in SettingCommands that
    // always called this would never end.
    w.LoadNeutralSettings();
}

void FilterWindow::CommandLink::LoadLast(QString const& filterName)
{
    w.LoadLastSettings(filterName);
}

void FilterWindow::CommandLink::LastSettingsLoaded()
{
    w.OnLastSettingsLoaded();
}

void FilterWindow::CommandLink::LastUsedShown()
{
    emit w.LastUsedLoaded();
}

void FilterWindow::CommandLink::SaveRequested()
{
    emit w.SaveCurrentSettings();
}
