#pragma once

#include "imaging/core/IntRect.h"
#include "render/parameters/ParameterMap.h"
#include "render/pipeline/PipelineFilter.h"

#include <QSize>
#include <QString>
#include <QStringList>

/// The abstract description of one image filter: everything the program asks about "the
/// filter" rather than about one render. Its name and the names of its media, the display name
/// of a setting, the defaults of a parameter map, the part of the image a render needs, the
/// output size, the pipeline of each sample depth, how setting files of the previous version
/// are read and upgraded, where its settings live and which preset categories it has. It also
/// holds a parameter map of its own, where the full-resolution render keeps what it rendered.
///
/// Every filter is made by CreateBrushfoldFilter and held by a shared pointer; callers never
/// depend on the concrete class. "mode" is a medium id, the value of 'FiMO'.
///
/// A filter holds no lock. GetCurrentSettingDisplayName reads the facade's current parameters
/// and belongs to the GUI thread; the other queries only read the registry, which is written
/// while filters are created.
class Filter : public PipelineFilter
{
public:
    Filter();
    Filter(Filter const&) = delete;
    Filter& operator=(Filter const&) = delete;
    ~Filter() override;

    // The answers of these queries exist for the interface: the facade forwards some of them,
    // and nothing decides on them except QueryFlag7 (the colour editor offers host-converted
    // CMYK fields only when it is true).
    virtual bool QueryFlag2() const;
    virtual int QueryFlag3() const;
    virtual int QueryFlag4() const;
    virtual int QueryFlag5() const;
    virtual int QueryFlag6() const;
    virtual bool QueryFlag7() const;
    virtual bool QueryFlag8() const;
    virtual bool QueryFlag9() const;
    virtual int QueryFlag10() const;
    virtual int QueryFlag11() const;

    ParameterMap* GetParameters() override;

    /// Called when a setting is applied and when the windows change the setting's name,
    /// category, modified mark or user flag. The base ignores them.
    virtual void OnSettingCategoryChanged(QString const& category, int mode);
    virtual void OnSettingNameChanged(QString const& name, int mode);
    virtual void OnSettingModifiedChanged(bool modified, int mode);
    virtual void OnUserSettingChanged(bool isUser, int mode);

    /// The category for the interface language ('SElc'); 'SEca' when that has no text for it.
    virtual QString GetLocalizedCategory(ParameterMap const& parameters, int mode) const;
    /// The setting name for the interface language ('SEls'); 'SEna' when that has no text for it.
    virtual QString GetLocalizedSettingName(ParameterMap const& parameters, int mode) const;
    /// 'SEmo' as bool.
    virtual bool IsSettingModified(ParameterMap const& parameters, int mode) const;
    /// 'SEus' as bool.
    virtual bool IsUserSetting(ParameterMap const& parameters, int mode) const;
    /// GetSettingDisplayName of the facade's current parameters (empty without a facade).
    virtual QString GetCurrentSettingDisplayName(QString const& separator) const;
    /// "Brushfold 4 - Portraits - Soft" for the separator "-": the product with its version, the
    /// category (when there is one) and the name, each joined by a blank, the separator and a
    /// blank, followed by the translated " (modified)" for a modified setting. Without 'FiMO'
    /// the name and the mark come from 'SEna' and 'SEmo' alone. Empty when category and name
    /// are both empty.
    virtual QString GetSettingDisplayName(QString const& separator, ParameterMap const& parameters) const;
    virtual bool QueryFlag23() const;
    /// How the preview zooms a new image: 3 fits it into the view, 0 to 2 show it at 1:1.
    virtual int GetInitialZoomMode() const;
    /// Non-zero makes the new-layer parameter 'NLnl' exist.
    virtual int GetNewLayerMode(int mode, ParameterMap const& parameters) const;
    /// True would add the parameter 'Intn'.
    virtual bool HasOutputIntensity() const;
    virtual int QueryFlag27() const;
    /// Stores every registered default into the map (other ids stay).
    virtual void SetDefaultParameters(ParameterMap& parameters) const;
    /// The base needs exactly the area it renders.
    void GetInputRect(IntRect const& area, IntRect const& documentArea, ParameterMap const& parameters,
                      IntRect& inputArea, double scale) const override;
    /// True would make preview tiles render only the visible part of the image.
    virtual bool RendersVisibleAreaOnly() const;
    /// The output has the input's size; passKind (2 the facade, 0 the render-with-delegate
    /// driver, the mask pass for the full-resolution render) is not used.
    void GetOutputSize(int passKind, ParameterMap const& parameters, QSize const& inputSize,
                       QSize& outputSize) const override;
    /// Product, major version and maker, with a trailing blank.
    virtual char const* GetProductIdentifier() const = 0;
    /// The display name with the separator "-": the name of the new layer in the host.
    virtual QString GetSettingTitle(ParameterMap const& parameters) const;
    /// Registers every parameter of the filter into the process-wide registry; the same result
    /// each time.
    virtual void RegisterParameters() = 0;
    QString GetFilterName() const override = 0;
    /// The medium's word, used as its key in stored window state; the filter name for the base.
    virtual QString GetModeName(int mode) const;
    RenderPipeline<unsigned char>* GetPipeline8() override = 0;
    RenderPipeline<unsigned short>* GetPipeline16() override = 0;

    /// Reads the text of a setting file of the previous major version into the map, checking
    /// every value against the kind the map already holds, and appends a fixed English line to
    /// `messages` for everything it did not take (nothing is cleared). The folder name is the
    /// settings folder or preset category being imported; it is not used. True when the whole
    /// text was read; false when the reading stopped at an error, with the values read before
    /// it kept. Int values are then brought into their registered ranges, as for every reader
    /// of setting files.
    virtual bool ReadSettingFile(QString const& settingText, QString const& folderName,
                                 ParameterMap& parameters, QString& messages);
    /// Always the base reading of ReadSettingFile, without any filter's adjustment: the
    /// importer reads partial presets with it.
    virtual bool ReadSettingFileUnadjusted(QString const& settingText, QString const& folderName,
                                           ParameterMap& parameters, QString& messages) final;
    /// Marks a setting read from the previous version as upgraded; the base does nothing.
    virtual void MarkSettingUpgraded(ParameterMap& parameters, QString const& folderName);
    /// The previous major version's folders of a settings folder name or preset category.
    virtual QStringList GetPreviousVersionSettingsFolders(QString const& folderName) const = 0;
    /// The folders, below the settings roots, that hold this filter's settings.
    virtual QStringList GetSettingsFolderNames() const;
    /// The folders of partial presets, in the order the importer walks them.
    virtual QStringList GetPresetCategories() const;
    /// The generic main window's default for offering an in-preview tool.
    virtual bool HasInPreviewTool() const;
    virtual int GetModeCount() const = 0;
    virtual QString QueryText47() const;
    /// Keeps only the values a setting of the map's medium saves, plus the setting's category,
    /// description, modified mark, name and user flag. A map without 'FiMO' stays as it is.
    virtual void PruneParametersForMode(ParameterMap& parameters) const;

    /// Registers the parameters every filter has, asking GetNewLayerMode (mode 0, an empty map)
    /// and HasOutputIntensity; filters call it at the end of RegisterParameters.
    void RegisterCommonParameters();

    /// 0 for every filter of the program; passed on when the facade asks for the filter name.
    int GetProductCode() const { return productCode_; }
    void SetProductCode(int code) { productCode_ = code; }

protected:
    /// The base reading behind ReadSettingFile and ReadSettingFileUnadjusted.
    bool ReadSettingFileBase(QString const& settingText, ParameterMap& parameters, QString& messages) const;

private:
    ParameterMap parameters_;
    int productCode_ = 0;
};
