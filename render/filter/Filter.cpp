/*
 * Gives the answers a product filter inherits when it has nothing special to say: fixed flag
 * values, setting names read out of a parameter map, unchanged areas and sizes, and the common
 * setting-file reading. The methods reach each other through virtual calls, so one override in a
 * derived filter also changes the base results built on it. The display name, for example, is put
 * together from the overridable category, name and modified queries. Most methods work on the map
 * the caller passes in; the filter's own map is only handed out here, not filled.
 */
#include "render/filter/Filter.h"

#include "render/application/ApplicationServices.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/CommonParameters.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/parameters/ProductParameters.h"
#include "render/product/ProductIdentity.h"

#include <QObject>

using namespace ParamId;

Filter::Filter() = default;

Filter::~Filter() = default;

// Brushfold overrides this query, QueryFlag4 and QueryFlag8; its answers to the other flag queries
// are the constants below, so changing one of those changes the product's answer.
bool Filter::QueryFlag2() const
{
    return false;
}
int Filter::QueryFlag3() const
{
    return 0;
}
int Filter::QueryFlag4() const
{
    return 0;
}
int Filter::QueryFlag5() const
{
    return 0;
}
int Filter::QueryFlag6() const
{
    return 0;
}
bool Filter::QueryFlag7() const
{
    return true;
}
bool Filter::QueryFlag8() const
{
    return true;
}
bool Filter::QueryFlag9() const
{
    return true;
}
int Filter::QueryFlag10() const
{
    return 0;
}
int Filter::QueryFlag11() const
{
    return 0;
}
bool Filter::QueryFlag23() const
{
    return true;
}
int Filter::QueryFlag27() const
{
    return 0;
}
QString Filter::QueryText47() const
{
    return QString();
}

ParameterMap* Filter::GetParameters()
{
    // The pointer leads into this object, so whoever uses the map must keep the filter alive for
    // as long as it does.
    return &parameters_;
}

// GeneralFilter::ApplySetting calls these hooks while it is still copying values, so an override
// that looks at the current parameters finds ids above the one just stored still holding their
// previous values.
void Filter::OnSettingCategoryChanged(QString const& /*category*/, int /*mode*/) {}
void Filter::OnSettingNameChanged(QString const& /*name*/, int /*mode*/) {}
void Filter::OnSettingModifiedChanged(bool /*modified*/, int /*mode*/) {}
void Filter::OnUserSettingChanged(bool /*isUser*/, int /*mode*/) {}

QString Filter::GetLocalizedCategory(ParameterMap const& parameters, int /*mode*/) const
{
    // An entry with empty text counts as missing, just like a language without an entry: both end
    // in an empty string here and fall back to the plain category.
    QString const localized = GetMapParameter(parameters, SElc).value(GetLocaleName()).toString();
    return localized.isEmpty() ? GetStringParameter(parameters, SEca) : localized;
}

QString Filter::GetLocalizedSettingName(ParameterMap const& parameters, int /*mode*/) const
{
    QString const localized = GetMapParameter(parameters, SEls).value(GetLocaleName()).toString();
    return localized.isEmpty() ? GetStringParameter(parameters, SEna) : localized;
}

bool Filter::IsSettingModified(ParameterMap const& parameters, int /*mode*/) const
{
    return GetBoolParameter(parameters, SEmo);
}

bool Filter::IsUserSetting(ParameterMap const& parameters, int /*mode*/) const
{
    return GetBoolParameter(parameters, SEus);
}

QString Filter::GetCurrentSettingDisplayName(QString const& separator) const
{
    ParameterMap const current =
        GeneralFilterInstance ? GeneralFilterInstance->currentParameters : ParameterMap();
    return GetSettingDisplayName(separator, current);
}

// The separator becomes part of the pattern that arg() fills, so it must not hold a place marker
// such as "%1" itself.
QString Filter::GetSettingDisplayName(QString const& separator, ParameterMap const& parameters) const
{
    QString text;
    bool modified = false;
    // Without a medium the overridable queries are bypassed, and a category in the map is not
    // shown.
    if (!parameters.contains(FiMO))
    {
        text = GetStringParameter(parameters, SEna);
        modified = GetBoolParameter(parameters, SEmo);
    }
    else
    {
        int const mode = GetIntParameter(parameters, FiMO);
        QString const category = GetLocalizedCategory(parameters, mode);
        if (!category.isEmpty())
            text = category + QLatin1Char(' ') + separator + QLatin1Char(' ');
        text += GetLocalizedSettingName(parameters, mode);
        modified = IsSettingModified(parameters, mode);
    }
    // Tested before the product name is joined on; otherwise a map without a setting would yield
    // the product name followed by a dangling separator.
    if (text.isEmpty())
        return QString();
    // Both parts at once: a name that itself holds "%1" must stay as it is.
    QString result = QString(QStringLiteral("%1 ") + separator + QStringLiteral(" %2"))
                         .arg(GetProductNameWithVersion(), text);
    if (modified)
        result += QObject::tr(" (modified)");
    return result;
}

int Filter::GetInitialZoomMode() const
{
    return 3;
}

int Filter::GetNewLayerMode(int /*mode*/, ParameterMap const& /*parameters*/) const
{
    return 0;
}

bool Filter::HasOutputIntensity() const
{
    return false;
}

void Filter::SetDefaultParameters(ParameterMap& parameters) const
{
    StoreRegisteredDefaults(parameters, ParameterRegistry::Instance());
}

void Filter::GetInputRect(IntRect const& area, IntRect const& /*documentArea*/,
                          ParameterMap const& /*parameters*/, IntRect& inputArea, double /*scale*/) const
{
    inputArea = area;
}

bool Filter::RendersVisibleAreaOnly() const
{
    return false;
}

void Filter::GetOutputSize(int /*passKind*/, ParameterMap const& /*parameters*/, QSize const& inputSize,
                           QSize& outputSize) const
{
    outputSize = inputSize;
}

QString Filter::GetSettingTitle(ParameterMap const& parameters) const
{
    return GetSettingDisplayName(QStringLiteral("-"), parameters);
}

QString Filter::GetModeName(int /*mode*/) const
{
    return GetFilterName();
}

bool Filter::ReadSettingFile(QString const& settingText, QString const& /*folderName*/,
                             ParameterMap& parameters, QString& messages)
{
    return ReadSettingFileBase(settingText, parameters, messages);
}

bool Filter::ReadSettingFileUnadjusted(QString const& settingText, QString const& /*folderName*/,
                                       ParameterMap& parameters, QString& messages)
{
    // Goes straight to the base reading: calling ReadSettingFile here would be a virtual call and
    // would bring back the derived filter's adjustments.
    return ReadSettingFileBase(settingText, parameters, messages);
}

void Filter::MarkSettingUpgraded(ParameterMap& /*parameters*/, QString const& /*folderName*/) {}

QStringList Filter::GetSettingsFolderNames() const
{
    // GeneralFilter builds the path of a stored setting from GetFilterName too, so a filter that
    // overrides this list should still include that name.
    return QStringList{GetFilterName()};
}

QStringList Filter::GetPresetCategories() const
{
    return QStringList();
}

bool Filter::HasInPreviewTool() const
{
    return false;
}

void Filter::PruneParametersForMode(ParameterMap& parameters) const
{
    if (!parameters.contains(FiMO))
        return;
    int const mode = GetIntParameter(parameters, FiMO);
    ParameterRegistry const& registry = ParameterRegistry::Instance();
    // The setting's bookkeeping stays although the registry does not save the category, name
    // and description: the receiver shows them.
    auto const isBookkeeping = [](int id)
    { return id == SEca || id == SEde || id == SEmo || id == SEna || id == SEus; };
    ParameterMap pruned;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
    {
        if (isBookkeeping(it.key()) || registry.IsSavedForMode(it.key(), mode))
            pruned.insert(it.key(), it.value());
    }
    // Replaced only after the loop, because the iterators run over the old map until then.
    parameters = pruned;
}

// Both arguments come from virtual calls, so this must run on a completely constructed filter;
// from the base constructor it would register the base answers 0 and false. The leading :: selects
// the free function, which this member's name would otherwise hide.
void Filter::RegisterCommonParameters()
{
    ::RegisterCommonParameters(GetNewLayerMode(0, ParameterMap()), HasOutputIntensity());
}
