#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "media/toolkit/setup/KeptAnalysis.h"
#include "render/parameters/ParameterMap.h"
#include "render/pipeline/BrushfoldPipelineData.h"
#include "strokes/dabs/AnalysisImages.h"
#include "strokes/textures/BrushTextureCatalog.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class AbortTester;
class SetupParameterCache;

// Steps that the set-up tasks of the media share.

/// The request's abort tester, checked once: throws std::invalid_argument naming the set-up
/// ("The <setupName> set-up needs an abort tester") without one.
AbortTester const& RequireAbortTester(AbortTester const* tester, char const* setupName);

/// The 'CVpt' a render uses: 'CVp1' when the map has none.
int PaperTextureIdOf(ParameterMap const& parameters);

/// The masked areas of the map (a refused 'PBco' leaves no area, whatever the list held
/// before) and, for areas 0 to 2, their mask images over the output block grown by the margin
/// (PrepareMaskImage). Throws std::invalid_argument without an output image.
template <class T>
void PrepareAreasAndMasks(BrushfoldPipelineData<T>& data, ParameterMap const& parameters,
                          RenderParameters<T> const& request, float margin);

/// The paper step: nothing for 'CVp0' (what an earlier render scaled stays, unread). Otherwise the
/// texture is loaded when none is or 'CVpt' changed, and scaled for the request. A paper that
/// cannot be made ready leaves the render without paper (both textures null, scale 0) and writes
/// a console line with the reason, which names the file.
template <class T>
void PreparePaper(ParameterMap const& parameters, SetupParameterCache const& cache,
                  std::shared_ptr<Image<unsigned char>>& loaded, std::shared_ptr<ScaledPaperTexture>& scaled,
                  double& scale, RenderParameters<T> const& request);

/// The brush textures of a medium's table into an empty slot (a filled one is kept): the list
/// decoded earlier from the same files when they still hold the same bytes, shared with every
/// other render and only read; otherwise loaded as EnsureBrushTexturesLoaded does, with its
/// failures.
void LoadBrushTextures(std::shared_ptr<TextureList>& slot, BrushTextureTable const& table,
                       ProgressUpdateSink& sink);

/// Grey analysis sources have their edge fields computed on red = green = blue: an RGB copy of
/// a source with fewer than three colour channels (alpha kept, last); null when the source has
/// colour channels enough.
std::unique_ptr<Image<unsigned char>> ColorCopyForFields(Image<unsigned char> const& source);

/// Where the colour media's edge field is smoothed again after the edge map: from the unblurred
/// source (the painted media), from the blurred colour (impasto), or not at all (the colour pencil,
/// whose hatching turns along the blurred colour's own edges).
enum class SmoothedField
{
    FromSource,
    FromColor,
    None
};

/// The analysis images of the colour media over rect, from the source the host filled:
/// premultiplied colour blurred by sigma, its luminance, the edge field, its edge map (Canny with
/// the given fraction) and then, as `smoothed` says, the field smoothed again over 2 sigma.
/// Every image is new; the slots receive them before they are computed. A source with fewer than
/// three colour channels (grey) has its fields taken from a colour copy; the colour image keeps
/// the source's colour space and channels, so stroke colours match the tiles, with alpha last. Progress: 0 to
/// 0.2 blur, 0.4 to 0.6 field, 0.8 to 0.9 edge map, 0.9 to 1 smoothed field. Throws std::logic_error when the
/// source is missing or does not cover rect. With sourceTensor, a field smoothed from the source
/// starts from the tensor it holds for this source and rect, or from one computed into it. With
/// tracedField, from its second build over rect on, the edge map is traced from a field in its
/// images, beside the smoothing into the slots; the field and the map then report no progress
/// (the smoothing's 0.9 to 1 does).
void BuildColorAnalysis(std::shared_ptr<Image<unsigned char>> const& source, IntRect const& rect, float sigma,
                        float cannyFraction, AbortTester const& abort, ProgressUpdateSink& sink,
                        std::shared_ptr<Image<unsigned char>>& color,
                        std::shared_ptr<SingleChannelImage<unsigned short>>& luminance,
                        std::shared_ptr<SingleChannelImage<float>>& strength,
                        std::shared_ptr<SingleChannelImage<unsigned char>>& edgeMap,
                        std::shared_ptr<SingleChannelImage<float>>& directionX,
                        std::shared_ptr<SingleChannelImage<float>>& directionY,
                        SmoothedField smoothed = SmoothedField::FromSource,
                        KeptSourceTensor* sourceTensor = nullptr, KeptTracedField* tracedField = nullptr);

/// Runs the placers side by side on the pool, each with a sink that hears nothing: a placer that
/// draws from generators of its own and only reads the analysis makes the same list whichever
/// thread runs it and whatever runs beside it, and a list traced one step after another (the edge
/// walks) then no longer holds up the others' parallel loops. Progress would come from several
/// threads at once, so the sink is given 1 once all are placed. Rethrows the failure of the first
/// placer (by position) that failed, after every placer has returned.
void PlaceSideBySide(std::vector<std::function<void(ProgressUpdateSink&)>> const& placers,
                     ProgressUpdateSink& sink);

namespace detail
{
// A pipeline data's own luminance and edge map where it keeps them; otherwise the spare slot,
// dropped after the step, for a medium whose strokes read neither.
template <class Data>
auto LuminanceSlot(Data& data, std::shared_ptr<SingleChannelImage<unsigned short>>&, int)
    -> decltype((data.luminanceMap))
{
    return data.luminanceMap;
}
template <class Data>
std::shared_ptr<SingleChannelImage<unsigned short>>&
LuminanceSlot(Data&, std::shared_ptr<SingleChannelImage<unsigned short>>& spare, long)
{
    return spare;
}
template <class Data>
auto EdgeMapSlot(Data& data, std::shared_ptr<SingleChannelImage<unsigned char>>&, int)
    -> decltype((data.edgeMap))
{
    return data.edgeMap;
}
template <class Data>
std::shared_ptr<SingleChannelImage<unsigned char>>&
EdgeMapSlot(Data&, std::shared_ptr<SingleChannelImage<unsigned char>>& spare, long)
{
    return spare;
}
// The pipeline data's record of its analysis inputs where it keeps one; null for a data that
// builds its analysis on every set-up.
template <class Data> auto KeptAnalysisOf(Data& data, int) -> decltype(&data.keptAnalysis)
{
    return &data.keptAnalysis;
}
template <class Data> KeptAnalysis* KeptAnalysisOf(Data&, long)
{
    return nullptr;
}
} // namespace detail

/// The analysis images into the pipeline data's slots; a data without a luminance or edge map
/// slot has those computed and dropped. A data with a keptAnalysis record keeps the images it
/// holds when they were built from the same source, rectangle, sigma, fraction and smoothing
/// (the sink then hears 1 at once).
template <class Data>
void BuildColorAnalysis(Data& data, IntRect const& rect, float sigma, float cannyFraction,
                        AbortTester const& abort, ProgressUpdateSink& sink,
                        SmoothedField smoothed = SmoothedField::FromSource)
{
    KeptAnalysis* const kept = detail::KeptAnalysisOf(data, 0);
    AnalysisInputs inputs{data.analysisSource, rect, sigma, cannyFraction, static_cast<int>(smoothed)};
    if (kept && kept->Holds(inputs))
    {
        sink.SetProgress(1.0);
        return;
    }
    // The slots receive the new images before they are computed: until the last is, nothing is kept.
    if (kept)
        kept->Forget();
    std::shared_ptr<SingleChannelImage<unsigned short>> spareLuminance;
    std::shared_ptr<SingleChannelImage<unsigned char>> spareEdgeMap;
    BuildColorAnalysis(data.analysisSource, rect, sigma, cannyFraction, abort, sink, data.analysisColor,
                       detail::LuminanceSlot(data, spareLuminance, 0), data.edgeStrength,
                       detail::EdgeMapSlot(data, spareEdgeMap, 0), data.edgeDirectionX, data.edgeDirectionY,
                       smoothed, kept ? &kept->sourceTensor : nullptr, kept ? &kept->tracedField : nullptr);
    if (kept)
        kept->Remember(std::move(inputs));
}

/// The analysis image set the placers read, borrowed from the pipeline data.
template <class Data> AnalysisImages AnalysisImagesOf(Data const& data)
{
    AnalysisImages images;
    images.color = data.analysisColor.get();
    images.strength = data.edgeStrength.get();
    images.edgeMap = data.edgeMap.get();
    images.luminance = data.luminanceMap.get();
    images.directionU = data.edgeDirectionX.get();
    images.directionV = data.edgeDirectionY.get();
    return images;
}

extern template void PrepareAreasAndMasks<unsigned char>(BrushfoldPipelineData<unsigned char>&,
                                                         ParameterMap const&,
                                                         RenderParameters<unsigned char> const&, float);
extern template void PrepareAreasAndMasks<unsigned short>(BrushfoldPipelineData<unsigned short>&,
                                                          ParameterMap const&,
                                                          RenderParameters<unsigned short> const&, float);
extern template void PreparePaper<unsigned char>(ParameterMap const&, SetupParameterCache const&,
                                                 std::shared_ptr<Image<unsigned char>>&,
                                                 std::shared_ptr<ScaledPaperTexture>&, double&,
                                                 RenderParameters<unsigned char> const&);
extern template void PreparePaper<unsigned short>(ParameterMap const&, SetupParameterCache const&,
                                                  std::shared_ptr<Image<unsigned char>>&,
                                                  std::shared_ptr<ScaledPaperTexture>&, double&,
                                                  RenderParameters<unsigned short> const&);
