/*
 * Connects the application to the product filter and keeps the parameters being edited. Settings
 * arrive as a map or as a stored file and pass through ApplySetting, which copies them value by
 * value into the current parameters and tells the filter about the setting's identity;
 * ReadSettingText, in contrast, changes only the caller's map. The constructor publishes the
 * facade and its hooks last, and the destructor withdraws them if they are still its own. GUI code
 * goes through the instance pointer, while render threads see only the atomic adapter pointer.
 */
#include "render/filter/GeneralFilter.h"

#include "render/application/ApplicationServices.h"
#include "render/color/JzColor.h"
#include "render/filter/Brushfold.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/presets/PresetEntry.h"
#include "render/product/ProductIdentity.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingPaths.h"
#include "render/settings/SettingsManager.h"

#include <QDir>
#include <QStringList>
#include <atomic>

using namespace ParamId;

GeneralFilter* GeneralFilterInstance = nullptr;

namespace
{

// The adapter that render threads reach (colour conversions, the host-selection query). Kept
// apart from GeneralFilterInstance so that those threads never read the GUI thread's pointer.
std::atomic<IHostAdapter*> g_renderThreadAdapter{nullptr};

// The registered type that tells ApplySetting to unpack a text value into a map.
constexpr int kMapType = QMetaType::QVariantMap;

// The presets receive plain function pointers, so this and the next function find the facade at
// each call; a changed folder is picked up without installing the roots again.
QString FactoryRootOfInstance()
{
    return GeneralFilterInstance ? GeneralFilterInstance->GetFactorySettingsFolder() : QString();
}

QString UserRootOfInstance()
{
    return GeneralFilterInstance ? GeneralFilterInstance->GetUserSettingsFolder() : QString();
}

// A map parameter travels as text where only strings fit (the plug-in's parameter block):
// key, type name and value, all joined by " -=- ".
QVariantMap UnpackMapText(QString const& text)
{
    QVariantMap map;
    // Empty parts are kept because an empty value is still a field; dropping it would shift every
    // later group of three. For the same reason no key or value may contain the joiner itself.
    QStringList const fields = text.split(QStringLiteral(" -=- "), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (fields.size() < 3)
        return map;
    // "de -=- QString -=- Weich" gives one entry, "de" with the text "Weich". An incomplete group
    // at the end is ignored: with seven fields the loop stops after the second group, as 6 + 2 is
    // not below 7.
    for (int i = 0; i + 2 < fields.size(); i += 3)
    {
        int const type = QVariant::nameToType(fields[i + 1].toLatin1().constData());
        QVariant value;
        if (type != QVariant::Invalid)
        {
            value = QVariant(fields[i + 2]);
            value.convert(type);
        }
        // A field with an unknown type name is still inserted, with an invalid value, so the key
        // is not lost. When a key occurs twice, the later group wins.
        map.insert(fields[i], value);
    }
    return map;
}

// Where a stored setting's file lies below a settings root; empty when the root is missing or
// the names would lead anywhere but one plain file in the filter's folder.
QString StoredSettingPath(QString const& root, QString const& filterName, QString const& fileName)
{
    return ChildPath(ChildPath(root, filterName), fileName);
}

} // namespace

GeneralFilter::GeneralFilter(IHostAdapter* adapter, int productCode) : QObject(nullptr), hostAdapter(adapter)
{
    InitProductResources();
    try
    {
        filter = CreateBrushfoldFilter(productCode);
        // Must follow the creation of the filter, which registers the parameters whose defaults
        // are stored here.
        filter->SetDefaultParameters(currentParameters);
    }
    catch (...)
    {
        // A constructor that throws never gets its destructor run, so the resources registered
        // above have to be released here.
        CleanupProductResources();
        throw;
    }
    GeneralFilterInstance = this;
    // Stored before the hook is installed, since the hook reads this pointer and does nothing
    // while it is null.
    g_renderThreadAdapter.store(adapter);
    JzColorConversionHook = &ForwardColorConversionToHost;
    PresetEntry::SetSettingsRoots(&FactoryRootOfInstance, &UserRootOfInstance);
}

GeneralFilter::~GeneralFilter()
{
    // If a later facade has taken over the instance pointer, the adapter, hook and roots are left
    // to that one.
    if (GeneralFilterInstance == this)
    {
        GeneralFilterInstance = nullptr;
        g_renderThreadAdapter.store(nullptr);
        // A conversion after this point must not reach an adapter that may be gone: colours
        // then convert only into their own space, as before any facade existed.
        if (JzColorConversionHook == &ForwardColorConversionToHost)
            JzColorConversionHook = nullptr;
        PresetEntry::SetSettingsRoots(nullptr, nullptr);
    }
    // Runs whether or not this facade was still the current one, because it balances the
    // constructor's own initialisation.
    CleanupProductResources();
}

int GeneralFilter::ApplySetting(ParameterMap const& parameters)
{
    // The local shared pointer keeps the filter alive until the method returns, even if the public
    // member is reassigned during a hook. The other methods that call the filter do the same.
    std::shared_ptr<Filter> const held = filter;
    ParameterMap setting = parameters;

    // The exact size decides: the three ids alone, or with two or more others, are treated as
    // ordinary values and copied as they are.
    bool const isReference = parameters.size() == 4 && parameters.contains(SEca) &&
                             parameters.contains(SEus) && parameters.contains(SEna);
    if (isReference)
    {
        bool const user = GetBoolParameter(parameters, SEus);
        QString const root = user ? GetUserSettingsFolder() : GetFactorySettingsFolder();
        // The reference carries category and name as the file name has them.
        QString const fileName = GetStringParameter(parameters, SEca) + QStringLiteral("__") +
                                 GetStringParameter(parameters, SEna) + QStringLiteral(".f1s");
        // Category "Portraits" and name "Soft" lead to "Portraits__Soft.f1s" in the filter's
        // folder. Unlike in LoadNamedSetting, the parts are not passed through SettingFileName, so
        // an empty category still leaves the two underscores in front.
        QString const path = StoredSettingPath(root, held->GetFilterName(), fileName);
        if (path.isEmpty() || !SettingFileXml::ReadParametersFromFile(path, setting))
            return -1;
        // Setting files do not carry the user flag.
        SetParameter(setting, SEus, user);
    }

    // Taken from the incoming setting, because the current parameters may hold the previous medium
    // until the loop has reached 'FiMO'.
    int const mode = GetIntParameter(setting, FiMO);
    ParameterRegistry const& registry = ParameterRegistry::Instance();
    for (auto it = setting.cbegin(); it != setting.cend(); ++it)
    {
        int const id = it.key();
        QVariant const& value = it.value();
        // The registry decides, not the text: a parameter registered as a string keeps its text
        // even when that contains the joiner.
        if (value.userType() == QMetaType::QString && registry.GetType(id) == kMapType)
        {
            SetParameter(currentParameters, id, UnpackMapText(value.toString()));
            continue;
        }
        // Stored before the hook runs, so a hook that reads the current parameters already finds
        // the value it is being told about.
        SetParameter(currentParameters, id, value);
        // Ascending ids give the order category, modified mark, name, user flag.
        if (id == SEca)
        {
            held->OnSettingCategoryChanged(value.toString(), mode);
        }
        else if (id == SEmo)
        {
            held->OnSettingModifiedChanged(value.toBool(), mode);
        }
        else if (id == SEna)
        {
            held->OnSettingNameChanged(value.toString(), mode);
        }
        else if (id == SEus)
        {
            held->OnUserSettingChanged(value.toBool(), mode);
        }
    }
    return 0;
}

int GeneralFilter::LoadSetting(ParameterMap const& parameters)
{
    int const result = ApplySetting(parameters);
    // Emitted only after the last value is in place, so a receiver sees the complete setting and
    // not a half-copied one.
    if (result == 0)
        emit newSettingLoaded();
    return result;
}

int GeneralFilter::LoadNamedSetting(bool factory, QString const& category, QString const& name)
{
    std::shared_ptr<Filter> const held = filter;
    QString const root = factory ? GetFactorySettingsFolder() : GetUserSettingsFolder();
    QString const path = StoredSettingPath(root, held->GetFilterName(), SettingFileName(category, name));
    // Starts empty, so only what the file supplies is applied and other current parameters keep
    // their values.
    ParameterMap setting;
    if (path.isEmpty() || !SettingFileXml::ReadParametersFromFile(path, setting))
        return -1;
    ApplySetting(setting);
    return 0;
}

void GeneralFilter::GetParametersToSave(ParameterMap& parameters)
{
    // Whatever the caller's map held before is discarded.
    parameters = currentParameters;
    ParameterRegistry const& registry = ParameterRegistry::Instance();
    // Both are read before the loop, which may erase 'FiMO' itself; every entry must be judged by
    // the same medium.
    bool const hasMode = parameters.contains(FiMO);
    int const mode = GetIntParameter(parameters, FiMO);
    for (auto it = parameters.begin(); it != parameters.end();)
    {
        bool const keep = hasMode ? registry.IsSavedForMode(it.key(), mode) : registry.IsSaved(it.key());
        // erase() returns the entry after the removed one, which is why the loop header has no
        // increment.
        it = keep ? std::next(it) : parameters.erase(it);
    }
}

int GeneralFilter::ReadSettingText(ParameterMap& parameters, QString const& settingText)
{
    // Read into a copy: the reader clears its map when it fails, and the caller's values must
    // survive a text that cannot be read.
    ParameterMap read = parameters;
    if (!SettingFileXml::ReadParametersFromString(settingText, read))
        return -1;
    parameters = read;
    return 0;
}

QString GeneralFilter::GetFilterName()
{
    // Comes from the product identity, not from the filter; the settings folders use the filter's
    // own GetFilterName instead.
    return GetProductNameNoSpaces();
}

QString GeneralFilter::GetProductIdentifier()
{
    std::shared_ptr<Filter> const held = filter;
    return QString::fromLatin1(held->GetProductIdentifier());
}

QString GeneralFilter::GetCurrentSettingTitle()
{
    std::shared_ptr<Filter> const held = filter;
    return held->GetSettingTitle(currentParameters);
}

QString GeneralFilter::GetFactorySettingsFolder()
{
    // On this platform the program data folder is itself the product's folder of the
    // machine-wide data; there is no maker's folder below it.
    QString const root = GetLocalApplicationSupportFolder();
    // An empty path would make QDir stand for the current directory, which would then pass as the
    // settings folder.
    if (root.isEmpty())
        return QString();
    QDir const folder(root);
    return folder.exists() ? folder.absolutePath() : QString();
}

QString GeneralFilter::GetUserSettingsFolder()
{
    return MakeUserSettingsFolder(GetUserDataFolder());
}

bool GeneralFilter::QueryFlag2()
{
    std::shared_ptr<Filter> const held = filter;
    return held->QueryFlag2();
}

int GeneralFilter::QueryFlag6()
{
    std::shared_ptr<Filter> const held = filter;
    return held->QueryFlag6();
}

bool GeneralFilter::QueryFlag7()
{
    std::shared_ptr<Filter> const held = filter;
    return held->QueryFlag7();
}

bool GeneralFilter::QueryFlag8()
{
    std::shared_ptr<Filter> const held = filter;
    return held->QueryFlag8();
}

int GeneralFilter::QueryFlag27()
{
    std::shared_ptr<Filter> const held = filter;
    return held->QueryFlag27();
}

int GeneralFilter::QueryFlag4()
{
    std::shared_ptr<Filter> const held = filter;
    return held->QueryFlag4();
}

int GeneralFilter::QueryFlag3()
{
    std::shared_ptr<Filter> const held = filter;
    return held->QueryFlag3();
}

int GeneralFilter::GetNewLayerMode()
{
    std::shared_ptr<Filter> const held = filter;
    return held->GetNewLayerMode(GetIntParameter(currentParameters, FiMO), currentParameters);
}

QSize GeneralFilter::GetOutputImageSize()
{
    std::shared_ptr<Filter> const held = filter;
    // Without an adapter the filter is still asked, with an input of 0 by 0.
    QSize size(0, 0);
    if (hostAdapter)
    {
        IntRect const layer = hostAdapter->GetLayerRect();
        size = QSize(layer.Width(), layer.Height());
    }
    QSize output;
    held->GetOutputSize(2, currentParameters, size, output);
    return output;
}

QString GeneralFilter::ProductSubfolder()
{
    return GetCompanyName() + QLatin1Char('/') + GetProductFullName();
}

QString GeneralFilter::MakeUserSettingsFolder(QString const& root)
{
    QString const subfolder = ProductSubfolder();
    QDir folder(root);
    // The result of this call is not used; whether the folder is there afterwards is decided by
    // cd() below.
    if (!folder.exists(subfolder))
        PathVolumeIsMounted(root + QLatin1Char('/') + subfolder);
    // cd() leaves the directory unchanged and returns false when the subfolder is missing, so
    // callers then get the root and still have a path to work with.
    if (folder.cd(subfolder))
        return folder.absolutePath();
    return QDir(root).absolutePath();
}

QString GeneralFilter::SettingFileName(QString const& category, QString const& name)
{
    return SettingsManager::SettingFileName(category, name);
}

IGeneralFilter* CreateGeneralFilter(IHostAdapter* adapter, int productCode)
{
    try
    {
        return new GeneralFilter(adapter, productCode);
    }
    catch (...)
    {
        return nullptr;
    }
}

void DestroyGeneralFilter(IGeneralFilter* generalFilter)
{
    if (!generalFilter)
        return;
    // The interface's destructor is protected and not virtual, so the object has to be deleted
    // through its concrete type.
    if (auto* facade = dynamic_cast<GeneralFilter*>(generalFilter))
        delete facade;
}

void ForwardColorConversionToHost(int fromSpace, int16_t const in[4], int toSpace, int16_t out[4])
{
    // Loaded once, so the null test and the call below use the same pointer even if the facade
    // goes away in between. This does not keep the adapter alive; that remains its owner's duty.
    IHostAdapter* const adapter = g_renderThreadAdapter.load();
    if (!adapter)
        return;
    // The host speaks unsigned 16-bit components; the bits travel unchanged both ways.
    unsigned short source[4];
    unsigned short target[4];
    for (int i = 0; i < 4; ++i)
    {
        // A component of -1 reaches the host as 65535, and 65535 coming back is stored as -1
        // again.
        source[i] = static_cast<unsigned short>(in[i]);
        // The target starts with the caller's present values, so a component the adapter does not
        // write comes back unchanged.
        target[i] = static_cast<unsigned short>(out[i]);
    }
    adapter->ConvertColor(fromSpace, source, toSpace, target);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<int16_t>(target[i]);
}

IHostAdapter* CurrentHostAdapter()
{
    // The answer can change between two calls, so a render thread should fetch the pointer once,
    // test it for null and use that copy.
    return g_renderThreadAdapter.load();
}
