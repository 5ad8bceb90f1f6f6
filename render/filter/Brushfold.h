#pragma once

#include "render/filter/Filter.h"
#include "render/pipeline/BrushfoldRenderPipeline.h"

#include <memory>
#include <vector>

/// The product's filter, the one concrete Filter: the ten artistic media. It owns the 8-bit and
/// the 16-bit render pipeline for its whole life (they keep a plain pointer back to it), knows
/// its media and their names, registers the product's parameters, and answers the
/// product-specific questions about settings: the settings folder, the 27 categories of partial
/// presets, the previous version's folders, and how a setting read from that version is
/// adjusted and marked.
class Brushfold : public Filter
{
public:
    Brushfold();
    /// Members go in reverse order: the medium list, the 16-bit pipeline, the 8-bit pipeline.
    ~Brushfold() override;

    bool QueryFlag2() const override;
    int QueryFlag4() const override;
    bool QueryFlag8() const override;
    /// 4 whatever the medium and the parameters.
    int GetNewLayerMode(int mode, ParameterMap const& parameters) const override;
    /// Clears the map first: the result holds exactly the registered ids.
    void SetDefaultParameters(ParameterMap& parameters) const override;
    /// The area grown by 1000000 pixels on every side: after the caller's intersection with the
    /// image every stage reads the whole image.
    void GetInputRect(IntRect const& area, IntRect const& documentArea, ParameterMap const& parameters,
                      IntRect& inputArea, double scale) const override;
    /// "Brushfold 4 Quillmoor ".
    char const* GetProductIdentifier() const override;
    void RegisterParameters() override;
    /// "Brushfold".
    QString GetFilterName() const override;
    /// "Comics", "ColorPencil", "Impasto", "Ink", "Paint", "Pastel", "Pointillism",
    /// "PencilSketch", "Stylize" or "Watercolor"; the filter name for any other id.
    QString GetModeName(int mode) const override;
    RenderPipeline<unsigned char>* GetPipeline8() override;
    RenderPipeline<unsigned short>* GetPipeline16() override;
    /// The base reading, then the vignette colour 'BKvc' becomes the canvas colour 'CVct' when
    /// the map holds both (also after a failed reading).
    bool ReadSettingFile(QString const& settingText, QString const& folderName, ParameterMap& parameters,
                         QString& messages) override;
    /// The category of the interface language in 'SElc' gets " - " and the translated
    /// "Upgraded" appended ("Upgraded" alone for an empty category); other languages stay.
    void MarkSettingUpgraded(ParameterMap& parameters, QString const& folderName) override;
    /// <user application support>/Quillmoor/Brushfold 3/<folder>/ and, when the preferences'
    /// user folder differs from it, the same below that folder.
    QStringList GetPreviousVersionSettingsFolders(QString const& folderName) const override;
    QStringList GetSettingsFolderNames() const override;
    QStringList GetPresetCategories() const override;
    bool HasInPreviewTool() const override;
    /// 10.
    int GetModeCount() const override;

    /// The medium ids, ascending.
    std::vector<int> const& MediumIds() const { return media_; }

private:
    BrushfoldRenderPipeline<unsigned char> pipeline8_;
    BrushfoldRenderPipeline<unsigned short> pipeline16_;
    std::vector<int> media_;
};

/// Makes a product filter, stores the product code in it and registers every parameter. Every
/// filter object of the program comes from here; exceptions pass to the caller.
std::shared_ptr<Filter> CreateBrushfoldFilter(int productCode);
