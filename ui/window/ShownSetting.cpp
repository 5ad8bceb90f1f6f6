/*
 * One entry of the catalogue is compared with each place where the window shows a setting, and
 * every mismatch adds a text holding what was found. A missing facade or entry ends the comparison
 * at once, since nothing is left to compare with. The later checks do not depend on each other, so
 * one call can report several mismatches.
 */
#include "ui/window/ShownSetting.h"

#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/ParameterMapsEqual.h"
#include "render/settings/SettingsManager.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/ListBoxControl.h"
#include "ui/preview/PreviewTile.h"
#include "ui/scene/Preview.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindow.h"

QStringList ShownSettingDisagreements(FilterWindow& window, SettingsManager const& catalogue,
                                      QString const& key)
{
    QStringList off;
    if (!GeneralFilterInstance)
        return {QStringLiteral("no filter")};
    ParameterMap const& current = GeneralFilterInstance->currentParameters;
    std::shared_ptr<SettingEntry const> const entry = catalogue.Entry(key);
    if (!entry)
        return {QStringLiteral("no setting %1").arg(key)};
    SettingsWidget* const browser = window.SettingsBrowser();
    // A window without a browser counts as a disagreement and is reported with an empty key.
    if (!browser || browser->Scene()->SelectedKey() != key)
        off << QStringLiteral("the browser selects '%1'")
                   .arg(browser ? browser->Scene()->SelectedKey() : QString());
    if (GetStringParameter(current, ParamId::SEna) != entry->name ||
        GetStringParameter(current, ParamId::SEca) != entry->category)
        off << QStringLiteral("the parameters hold '%1|%2'")
                   .arg(GetStringParameter(current, ParamId::SEca),
                        GetStringParameter(current, ParamId::SEna));
    // The title only has to contain the name, so it may carry other text around it.
    if (!window.windowTitle().contains(entry->name))
        off << QStringLiteral("the title is '%1'").arg(window.windowTitle());
    int const medium = GetIntParameter(current, ParamId::FiMO);
    // The key may have controls of several kinds; only list boxes are compared, by their item's
    // data, while the visible text serves the message alone.
    for (ParameterControl* control : window.KeyControls().values(ParamId::FiMO))
        if (auto* list = qobject_cast<ListBoxControl*>(control))
            if (list->ComboBox() && list->ComboBox()->currentData().toInt() != medium)
                off << QStringLiteral("the style list shows '%1'").arg(list->ComboBox()->currentText());
    Preview* const scene = window.PreviewScene();
    PreviewTile const* const tile = scene ? &scene->Renderer().FullResTile() : nullptr;
    // The tests run from left to right: no scene, or a tile whose request has no parameters yet,
    // is a disagreement before anything is dereferenced.
    if (!tile || !tile->Request().parameters || !ParameterMapsEqual(*tile->Request().parameters, current))
        off << QStringLiteral("the preview's last pass had other parameters");
    return off;
}
