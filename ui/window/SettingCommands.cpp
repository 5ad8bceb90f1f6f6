/*
 * The current setting lives in the filter facade; these commands fill it from the catalogue, the
 * stored last-used text or the host, and reach the window only through its interface. A load puts
 * the parameters into the facade first, then settles the modified mark, and only then selects in
 * the browser and records an undo step, because the later steps read the facade. Where this code
 * sets the mark, it goes both into the SEmo parameter and to the filter. LoadLast and Start call
 * the window's own load commands, so a product window's variants take part.
 */
#include "ui/window/SettingCommands.h"

#include "app/analytics/UsageRecords.h"
#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "render/product/ProductIdentity.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"

namespace
{

// The facade may hold no filter, in which case only the SEmo parameter carries the mark.
void TellFilterModified(GeneralFilter& facade, bool modified, int mode)
{
    if (facade.filter)
        facade.filter->OnSettingModifiedChanged(modified, mode);
}

} // namespace

SettingCommands::SettingCommands(std::unique_ptr<Window> window, QObject* parent)
    : QObject(parent), window_(std::move(window))
{
}

SettingCommands::~SettingCommands() = default;

void SettingCommands::LoadNeutral()
{
    SettingsManager& catalogue = window_->Catalogue();
    QString const key =
        catalogue.FindSettingKey(GetDefaultSettingName(), GetFactoryDefaultSettingName(), false);
    if (key.isEmpty())
    {
        // Nothing was loaded on this path, so it records no undo step.
        window_->PushToControls();
        return;
    }
    SettingsWidget* browser = window_->Browser();
    // The neutral setting becomes the selection: no search or filter may hide it.
    if (browser)
        browser->ResetFilters();
    catalogue.LoadSettingByKey(key, true);
    if (browser && browser->Scene())
        browser->Scene()->ScrollToSelection();
    window_->RecordStep();
}

void SettingCommands::LoadLast(QString const& filterName)
{
    GeneralFilter* facade = GeneralFilterInstance;
    if (!facade)
        return;
    ParameterMap map;
    if (facade->filter)
        facade->filter->SetDefaultParameters(map);
    QString const text = Preferences(filterName).Read(preferences::lastUsed);
    if (text.isEmpty())
        window_->LoadNeutral();
    else
    {
        SettingFileXml::ReadParametersFromString(text, map);
        // When neither the defaults nor the stored text brings a mark, the setting counts as
        // unmodified.
        if (!map.contains(ParamId::SEmo))
            SetParameter(map, ParamId::SEmo, false);
        bool const modified = GetBoolParameter(map, ParamId::SEmo);
        facade->LoadSetting(map);
        // The mark is written back after the load because SelectShownSetting reads it from the
        // facade: a setting that was last used in modified form clears the browser's selection,
        // although its name is in the catalogue.
        SetParameter(facade->currentParameters, ParamId::SEmo, modified);
        TellFilterModified(*facade, modified, GetIntParameter(map, ParamId::FiMO));
        window_->LastSettingsLoaded();
        // The name, category and user flag are read through a reference after LastSettingsLoaded,
        // so the lookup sees what the window may have changed in that call.
        ParameterMap const& current = facade->currentParameters;
        QString const key = window_->Catalogue().FindSettingKey(GetStringParameter(current, ParamId::SEca),
                                                                GetStringParameter(current, ParamId::SEna),
                                                                GetBoolParameter(current, ParamId::SEus));
        // A setting deleted or renamed since gives way to the neutral one.
        if (key.isEmpty())
            window_->LoadNeutral();
        else
        {
            SelectShownSetting();
            window_->RecordStep();
            window_->LastUsedShown();
        }
    }
    window_->UpdateTitle();
}

void SettingCommands::ApplyHostSetting()
{
    // Start has checked the facade and its host adapter before calling; both are used here without
    // a test.
    GeneralFilter* facade = GeneralFilterInstance;
    IHostAdapter* host = facade->hostAdapter;
    ParameterMap const passed = host->GetImageParameters(host->GetCurrentImageID());
    facade->ApplySetting(passed);
    // The mark is read before the push and the redraw and written back after them, so the setting
    // keeps the state it had right after ApplySetting, whatever those two do to it.
    bool const modified = GetBoolParameter(facade->currentParameters, ParamId::SEmo);
    window_->PushToControls();
    window_->Redraw();
    SetParameter(facade->currentParameters, ParamId::SEmo, modified);
    TellFilterModified(*facade, modified, GetIntParameter(passed, ParamId::FiMO));
    window_->UpdateTitle();
    window_->RecordStep();
}

void SettingCommands::Start(bool fromHost, QString const& filterName)
{
    GeneralFilter* facade = GeneralFilterInstance;
    if (!fromHost)
        window_->LoadLast(filterName);
    else if (facade && facade->hostAdapter)
        ApplyHostSetting();
    // What the start loaded was no user's try of a setting.
    UIUsageCounts().remove(QStringLiteral("UserSettingsTried"));
    UIUsageCounts().remove(QStringLiteral("FactorySettingsTried"));
    // The rest concerns the host's setting only; LoadLast makes its own selection.
    if (!fromHost || !facade)
        return;
    SelectShownSetting();
    // A setting from the host shows the same name and category in the user's language.
    ParameterMap& current = facade->currentParameters;
    QString const locale = GetLocaleName();
    // The map is copied, changed and stored again, so names for other locales survive: {de: A}
    // with the locale en and the name B becomes {de: A, en: B}. The categories below work the same
    // way.
    QVariantMap names = GetMapParameter(current, ParamId::SEls);
    names[locale] = GetStringParameter(current, ParamId::SEna);
    SetParameter(current, ParamId::SEls, names);
    QVariantMap categories = GetMapParameter(current, ParamId::SElc);
    categories[locale] = GetStringParameter(current, ParamId::SEca);
    SetParameter(current, ParamId::SElc, categories);
}

void SettingCommands::Save()
{
    GeneralFilter* facade = GeneralFilterInstance;
    // The mark goes only when the catalogue wrote the setting: a cancelled or failed save keeps
    // the current one marked as modified.
    bool saved = false;
    // The slot runs while SaveRequested is still on the stack, so a save counts only if it is
    // announced before that call returns. Announcements flagged recent do not count, and one that
    // follows a real save does not take it back.
    QMetaObject::Connection const listening =
        connect(&window_->Catalogue(), &SettingsManager::currentSettingSaved, this,
                [&saved](QString const&, bool recent) { saved = saved || !recent; });
    window_->SaveRequested();
    // The lambda holds a reference to the local `saved`, so the connection must end before this
    // method returns.
    disconnect(listening);
    if (saved && facade)
    {
        SetParameter(facade->currentParameters, ParamId::SEmo, false);
        TellFilterModified(*facade, false, GetIntParameter(facade->currentParameters, ParamId::FiMO));
    }
    window_->UpdateTitle();
}

void SettingCommands::SelectShownSetting()
{
    SettingsWidget* browser = window_->Browser();
    if (!browser || !GeneralFilterInstance)
        return;
    ParameterMap const& current = GeneralFilterInstance->currentParameters;
    if (GetBoolParameter(current, ParamId::SEmo))
        browser->ClearSelection();
    else
        browser->SelectSetting(GetStringParameter(current, ParamId::SEca),
                               GetStringParameter(current, ParamId::SEna),
                               GetBoolParameter(current, ParamId::SEus));
}
