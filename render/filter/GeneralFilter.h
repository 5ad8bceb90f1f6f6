#pragma once

#include "render/parameters/ParameterMap.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>

class Filter;
class IHostAdapter;

/// What the application object sees of the filter facade.
class IGeneralFilter
{
public:
    virtual int LoadSetting(ParameterMap const& parameters) = 0;
    virtual int LoadNamedSetting(bool factory, QString const& category, QString const& name) = 0;
    virtual void GetParametersToSave(ParameterMap& parameters) = 0;
    virtual int ReadSettingText(ParameterMap& parameters, QString const& settingText) = 0;
    virtual QString GetFilterName() = 0;
    virtual QString GetProductIdentifier() = 0;
    virtual QString GetCurrentSettingTitle() = 0;
    virtual QString GetFactorySettingsFolder() = 0;
    virtual QString GetUserSettingsFolder() = 0;
    virtual bool QueryFlag2() = 0;
    virtual int QueryFlag6() = 0;
    virtual bool QueryFlag7() = 0;
    virtual bool QueryFlag8() = 0;
    virtual int QueryFlag27() = 0;
    virtual int QueryFlag4() = 0;
    virtual int QueryFlag3() = 0;
    virtual int GetNewLayerMode() = 0;

protected:
    // Only DestroyGeneralFilter ends a facade; the interface pointer cannot delete it.
    ~IGeneralFilter() = default;
};

/// The one object through which the application, the windows, the host adapters, the preview,
/// the settings services and the texture loaders reach "the filter". It owns the product's
/// filter and the current parameters (those the user edits and the preview renders), and points
/// at the host adapter. GeneralFilterInstance points at it for its whole life.
///
/// The facade lives on the GUI thread and every operation runs there; the colour-conversion
/// forwarder it installs and the host-selection query of the detail masks are the only parts
/// reached from render tasks.
class GeneralFilter : public QObject, public IGeneralFilter
{
    Q_OBJECT

public:
    /// Registers the product resources, makes the filter (which registers every parameter),
    /// fills the current parameters with every registered default, and only then becomes the
    /// process-wide instance and installs the colour-conversion forwarder and the settings
    /// roots of the presets. Exceptions pass on with nothing process-wide left pointing at the
    /// failed object.
    GeneralFilter(IHostAdapter* adapter, int productCode);
    /// Undoes what the constructor installed, where it is still this facade's: the instance
    /// pointer, the colour-conversion forwarder and the settings roots. The filter itself lives
    /// on while a render delegate still shares it.
    ~GeneralFilter() override;

    /// Makes the map the current setting: values are copied into the current parameters (ids
    /// the map lacks keep theirs), packed map texts are unpacked, and the filter's hooks run for
    /// the setting's category, modified mark, name and user flag, in that order. A map of just
    /// 'SEca', 'SEna', 'SEus' and one more id names a stored setting instead, which is read from
    /// the user or factory folder first. 0, or -1 when that file cannot be read or its name
    /// would lead outside the settings folder (nothing changes then).
    virtual int ApplySetting(ParameterMap const& parameters);
    /// ApplySetting, then newSettingLoaded when it succeeded.
    int LoadSetting(ParameterMap const& parameters) override;
    /// Reads and applies the stored setting of that kind, category and name (newSettingLoaded is
    /// not emitted). 0, or -1 when the file cannot be read.
    int LoadNamedSetting(bool factory, QString const& category, QString const& name) override;
    /// The current parameters less everything a setting file of the current medium does not keep.
    void GetParametersToSave(ParameterMap& parameters) override;
    /// Reads setting XML held in a string into the map (ids the text does not mention keep
    /// their values). 0; -1 when the text cannot be read, with the map left as it was.
    int ReadSettingText(ParameterMap& parameters, QString const& settingText) override;
    /// The product name run together: "Brushfold".
    QString GetFilterName() override;
    /// The filter's product identifier as text.
    QString GetProductIdentifier() override;
    QString GetCurrentSettingTitle() override;
    /// The program data folder, which holds the factory settings; empty when it does not exist.
    QString GetFactorySettingsFolder() override;
    /// MakeUserSettingsFolder of the preferences' user folder.
    QString GetUserSettingsFolder() override;
    bool QueryFlag2() override;
    int QueryFlag6() override;
    bool QueryFlag7() override;
    bool QueryFlag8() override;
    int QueryFlag27() override;
    int QueryFlag4() override;
    int QueryFlag3() override;
    /// The filter's new-layer mode for the current medium.
    int GetNewLayerMode() override;
    /// The size of the host's current layer as the filter makes it (pass kind 2); empty
    /// without a host adapter.
    virtual QSize GetOutputImageSize();

    /// "Quillmoor/Brushfold 4": the maker's folder and the product's folder below a root.
    static QString ProductSubfolder();
    /// The product's folder below root, created (with missing parents, never on an unmounted
    /// volume) when it does not exist; its absolute path, or the root's when it still does not
    /// exist.
    static QString MakeUserSettingsFolder(QString const& root);
    /// The file name of a stored setting: "<category>__<name>.f1s" (no "<category>__" for an
    /// empty category), the name trimmed and the characters unsafe in file names replaced.
    static QString SettingFileName(QString const& category, QString const& name);

    // Public by design: most of the interface reads the filter and the adapter through
    // GeneralFilterInstance, and the windows write edited values into the current parameters.
    /// The product's filter.
    std::shared_ptr<Filter> filter;
    /// The parameters being edited; GUI thread only.
    ParameterMap currentParameters;
    /// Not owned; outlives the facade.
    IHostAdapter* hostAdapter = nullptr;

signals:
    void newSettingLoaded();
};

/// The process-wide facade: null before the first facade is complete and after it is destroyed.
/// Written and read on the GUI thread only.
extern GeneralFilter* GeneralFilterInstance;

/// Makes a facade for the adapter and returns its interface; null when the construction throws.
IGeneralFilter* CreateGeneralFilter(IHostAdapter* adapter, int productCode);
/// Destroys a facade made by CreateGeneralFilter; nothing for null.
void DestroyGeneralFilter(IGeneralFilter* generalFilter);

/// The colour-conversion hook of the facade: hands the conversion to the current facade's host
/// adapter. Without a facade or adapter the target is left untouched. Runs on any thread.
void ForwardColorConversionToHost(int fromSpace, int16_t const in[4], int toSpace, int16_t out[4]);

/// The host adapter of the current facade, for code on render threads; null without one.
IHostAdapter* CurrentHostAdapter();
