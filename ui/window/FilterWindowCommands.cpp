// The window's commands over the setting as a whole (neutral, last used, save), the title that
// names the current setting, and the help button's online help and preferences.

#include "app/analytics/UsageRecords.h"
#include "render/application/Preferences.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "ui/preferences/PreferencesDialog.h"
#include "ui/scene/Preview.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindow.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace
{

void HookModified(GeneralFilter& facade, bool modified, int mode)
{
    if (facade.filter)
        facade.filter->OnSettingModifiedChanged(modified, mode);
}

} // namespace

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
    SettingsManager& catalogue = Services().Catalogue();
    QString const key =
        catalogue.FindSettingKey(GetDefaultSettingName(), GetFactoryDefaultSettingName(), false);
    if (key.isEmpty())
    {
        CopyCurrentParametersToControls();
        return;
    }
    if (settingsBrowser)
        settingsBrowser->ShowAll();
    catalogue.LoadSettingByKey(key, true);
    if (settingsBrowser && settingsBrowser->Scene())
        settingsBrowser->Scene()->ScrollToSelection();
    AddStepToUndoStack();
}

void FilterWindow::LoadLastSettings(QString name_of_last_used)
{
    GeneralFilter* facade = GeneralFilterInstance;
    if (!facade)
        return;
    ParameterMap map;
    if (facade->filter)
        facade->filter->SetDefaultParameters(map);
    QString const text = Preferences(name_of_last_used).Read(preferences::lastUsed);
    if (text.isEmpty())
        LoadNeutralSettings();
    else
    {
        SettingFileXml::ReadParametersFromString(text, map);
        if (!map.contains(ParamId::SEmo))
            SetParameter(map, ParamId::SEmo, false);
        bool const modified = GetBoolParameter(map, ParamId::SEmo);
        facade->LoadSetting(map);
        SetParameter(facade->currentParameters, ParamId::SEmo, modified);
        HookModified(*facade, modified, GetIntParameter(map, ParamId::FiMO));
        OnLastSettingsLoaded();
        ParameterMap const& current = facade->currentParameters;
        QString const key = Services().Catalogue().FindSettingKey(GetStringParameter(current, ParamId::SEca),
                                                                  GetStringParameter(current, ParamId::SEna),
                                                                  GetBoolParameter(current, ParamId::SEus));
        // A setting deleted or renamed since gives way to the neutral one.
        if (key.isEmpty())
            LoadNeutralSettings();
        else
        {
            UpdateSelectedSettingInTree();
            AddStepToUndoStack();
            emit LastUsedLoaded();
        }
    }
    UpdateWindowTitle();
}

void FilterWindow::LoadLastSettings()
{
    if (GeneralFilterInstance)
        LoadLastSettings(GeneralFilterInstance->GetFilterName());
}

void FilterWindow::OnLastSettingsLoaded() {}

void FilterWindow::NotifyNeutralSettingLoaded()
{
    emit NeutralSettingLoaded();
}

void FilterWindow::Save()
{
    GeneralFilter* facade = GeneralFilterInstance;
    // The mark goes only when the catalogue wrote the setting: a cancelled or failed save keeps
    // the current one marked as modified.
    bool saved = false;
    QMetaObject::Connection const listening =
        connect(&Services().Catalogue(), &SettingsManager::currentSettingSaved, this,
                [&saved](QString const&, bool recent) { saved = saved || !recent; });
    emit SaveCurrentSettings();
    disconnect(listening);
    if (saved && facade)
    {
        SetParameter(facade->currentParameters, ParamId::SEmo, false);
        HookModified(*facade, false, GetIntParameter(facade->currentParameters, ParamId::FiMO));
    }
    UpdateWindowTitle();
}

void FilterWindow::onSaveCurrentSettings()
{
    emit SaveCurrentSettings();
    UpdateWindowTitle();
}

void FilterWindow::UpdateWindowTitle()
{
    if (!GeneralFilterInstance || !GeneralFilterInstance->filter)
        return;
    QString const name = GeneralFilterInstance->filter->GetCurrentSettingDisplayName(QStringLiteral("|"));
    if (!name.isEmpty())
        setWindowTitle(GetCompanyName() + QLatin1Char(' ') + name);
}

void FilterWindow::UpdateSelectedSettingInTree()
{
    if (!settingsBrowser || !GeneralFilterInstance)
        return;
    ParameterMap const& current = GeneralFilterInstance->currentParameters;
    if (GetBoolParameter(current, ParamId::SEmo))
        settingsBrowser->ClearSelection();
    else
        settingsBrowser->SelectSetting(GetStringParameter(current, ParamId::SEca),
                                       GetStringParameter(current, ParamId::SEna),
                                       GetBoolParameter(current, ParamId::SEus));
}

void FilterWindow::ShowPreferences()
{
    UIUsageCounts()[QStringLiteral("PreferencesInvoked")] += 1;
    PreferencesDialog* dialog = CreatePreferencesDialog();
    SettingsManager& catalogue = Services().Catalogue();
    connect(dialog, &PreferencesDialog::newUserSettingsAdded, &catalogue,
            &SettingsManager::scanForImportedSettings);
    connect(dialog, &PreferencesDialog::newUserSettingsAdded, this,
            &FilterWindow::scanForImportedPartialPresets);
    connect(dialog, &PreferencesDialog::UserFolderPathChanged, this, &FilterWindow::UserFolderPathChanged);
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
    delete dialog;
}

void FilterWindow::Help()
{
    UIUsageCounts()[QStringLiteral("HelpInvoked")] += 1;
    QUrl const url(Services().DocumentationUrl(), QUrl::TolerantMode);
    helpOpening = true;
    if (okButton)
        okButton->setEnabled(false);
    if (cancelButton)
        cancelButton->setEnabled(false);
    // The address is a translatable text: only a web page over https is handed to the desktop,
    // never a local file, a script or another program's scheme.
    bool const safe = url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
    if (!safe || !Services().OpenUrl(url))
        Services().Warn(this, GetProductName(), tr("Unable to open '%1'.").arg(url.toString()));
    if (okButton)
        okButton->setEnabled(true);
    if (cancelButton)
        cancelButton->setEnabled(true);
    // The standalone program's "Save" stays disabled without images.
    UpdateOkButton();
    helpOpening = false;
}
