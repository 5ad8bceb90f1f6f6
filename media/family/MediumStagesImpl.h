#pragma once

// Definitions of the stage templates of MediumStages.h; included only by the files that
// instantiate a medium's stages.

#include "imaging/core/Image.h"
#include "media/family/MediumFamily.h"
#include "media/family/MediumStages.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

template <class M, class T>
std::shared_ptr<typename M::template Data<T>> MediumDataOf(RenderPipeline<T>* pipeline)
{
    auto* const own = dynamic_cast<BrushfoldRenderPipeline<T>*>(pipeline);
    if (!own)
        throw std::logic_error("A medium's stage runs outside the product pipeline");
    auto data = std::dynamic_pointer_cast<typename M::template Data<T>>(own->GetPipelineData());
    if (!data)
        throw std::logic_error("A medium's stage runs without its pipeline data");
    return data;
}

template <class T> ParameterMap AcceptedParameters(RenderParameters<T> const& request)
{
    return request.parameters ? MediumParameterMap(*request.parameters) : ParameterMap();
}

namespace detail
{

/// The family's margin rule (MediumStrokeMargin over the medium's constants), unless the medium's
/// traits bring a rule of their own: a static StrokeMargin(map, request, canvasEnabled).
template <class M, class T, class = void> struct MarginRuleOf
{
    static float Margin(ParameterMap const& map, RenderParameters<T> const& request, bool canvasEnabled)
    {
        return MediumStrokeMargin(M::Constants(), map, request, canvasEnabled);
    }
};
template <class M, class T>
struct MarginRuleOf<M, T,
                    std::void_t<decltype(M::StrokeMargin(std::declval<ParameterMap const&>(),
                                                         std::declval<RenderParameters<T> const&>(), true))>>
{
    static float Margin(ParameterMap const& map, RenderParameters<T> const& request, bool canvasEnabled)
    {
        return M::StrokeMargin(map, request, canvasEnabled);
    }
};

/// The family's brush scale (ComputeMediumScale over the medium's constants), unless the medium's
/// traits bring a rule of their own: a static Scale(map, request, canvasEnabled).
template <class M, class T, class = void> struct ScaleRuleOf
{
    static BrushScaleContext Scale(ParameterMap const& map, RenderParameters<T> const& request,
                                   bool canvasEnabled)
    {
        return ComputeMediumScale(M::Constants(), map, request, canvasEnabled);
    }
};
template <class M, class T>
struct ScaleRuleOf<M, T,
                   std::void_t<decltype(M::Scale(std::declval<ParameterMap const&>(),
                                                 std::declval<RenderParameters<T> const&>(), true))>>
{
    static BrushScaleContext Scale(ParameterMap const& map, RenderParameters<T> const& request,
                                   bool canvasEnabled)
    {
        return M::Scale(map, request, canvasEnabled);
    }
};

/// How far past the picture's edges a tile's work rectangle reaches: the whole stroke margin,
/// unless the medium's traits bring a static kWorkReachPastPicture, the pixels its finishing
/// steps read around a tile pixel. Only a medium whose tile pixels depend on the canvas at
/// those pixels alone (every dab and stroke composited pixel by pixel, nothing drawn in an
/// order over the whole canvas, such as a paper grain's random numbers) may bring one.
template <class M, class = void> struct WorkReachOf
{
    static constexpr int kReach = -1;
};
template <class M> struct WorkReachOf<M, std::void_t<decltype(M::kWorkReachPastPicture)>>
{
    static constexpr int kReach = M::kWorkReachPastPicture;
};

/// Whether a tile's work rectangle is the tile grown by the reach alone, inside the picture too,
/// instead of by the whole stroke margin: only for a medium that brings kWorkReachPastPicture and
/// a static kWorkWithinReach = true, whose dabs are culled by how far they reach (not by the
/// margin) and laid pixel by pixel, so the canvas past the reach feeds no tile pixel.
template <class M, class = void> struct WorkWithinReachOf
{
    static constexpr bool kWithin = false;
};
template <class M> struct WorkWithinReachOf<M, std::void_t<decltype(M::kWorkWithinReach)>>
{
    static_assert(WorkReachOf<M>::kReach >= 0, "a work within the reach needs the reach");
    static constexpr bool kWithin = M::kWorkWithinReach;
};

/// The stroke margin a tile's work rectangle grows by: the medium's margin, or no more than its
/// reach when its work lies within the reach.
template <class M> double WorkMargin(double margin)
{
    if constexpr (WorkWithinReachOf<M>::kWithin)
        return std::min(margin, static_cast<double>(WorkReachOf<M>::kReach));
    else
        return margin;
}

} // namespace detail

template <class M, class T>
float MediumMarginOf(RenderPipeline<T>* pipeline, RenderParameters<T> const& request)
{
    auto const data = MediumDataOf<M, T>(pipeline);
    return detail::MarginRuleOf<M, T>::Margin(AcceptedParameters(request), request, data->IsCanvasEnabled());
}

template <class T, class M>
std::vector<std::shared_ptr<RenderStageTask<T>>>
SetupMediumRenderStage<T, M>::CreateTasks(int, RenderParameters<T> const& parameters)
{
    return {std::make_shared<typename M::template SetupTask<T>>(this, &parameters)};
}

template <class T, class M>
void SetupMediumRenderStage<T, M>::GetSourceRect(IntRect const&, IntRect const&, RenderParameters<T> const&,
                                                 Vector2<int> const&, IntRect& result)
{
    result = IntRect(0, 0, 0, 0);
}

template <class T, class M>
JzImageBuffer* SetupMediumRenderStage<T, M>::PrepareAnalysisImage(PixelOrganization const& sourceLayout,
                                                                  RenderParameters<T> const& parameters)
{
    auto const data = MediumDataOf<M, T>(this->pipeline);
    BrushScaleContext const context = ComputeMediumScale(M::Constants(), AcceptedParameters(parameters),
                                                         parameters, data->IsCanvasEnabled());
    if (data->analysisSource)
        return nullptr;
    PixelOrganization const layout(sourceLayout.space, sourceLayout.colorChannels, sourceLayout.hasAlpha,
                                   sourceLayout.straightAlpha != 0, sourceLayout.alphaLast != 0);
    data->analysisSource = std::make_shared<Image<unsigned char>>(layout, context.analysisRect);
    return &data->analysisSource->buffer;
}

template <class T, class M>
std::vector<std::shared_ptr<RenderStageTask<T>>>
MediumMaskingStage<T, M>::CreateTasks(int count, RenderParameters<T> const& parameters)
{
    std::vector<std::shared_ptr<RenderStageTask<T>>> tasks;
    if (!parameters.outputImage)
        return tasks;
    IntRect const region = GrowByStrokeMargin(parameters.outputImage->bounds(),
                                              MediumMarginOf<M, T>(this->pipeline, parameters));
    for (IntRect const& tile : DivideIntoTaskTiles(region, count))
        tasks.push_back(std::make_shared<MaskingStageTask<T>>(this, &parameters, tile));
    return tasks;
}

template <class T, class M>
void MediumMaskingStage<T, M>::GetSourceRect(IntRect const&, IntRect const&, RenderParameters<T> const&,
                                             Vector2<int> const&, IntRect& result)
{
    result = IntRect(0, 0, 0, 0);
}

template <class T, class M>
typename TileTaskRenderStage<T>::TaskList
MediumRenderStage<T, M>::CreateTileTasks(int count, RenderParameters<T> const& parameters)
{
    typename TileTaskRenderStage<T>::TaskList tasks;
    for (auto& view : TileTaskRenderStage<T>::TileViews(count, parameters))
        tasks.push_back(std::make_shared<typename M::template RenderTask<T>>(this, &parameters, view.first,
                                                                             std::move(view.second)));
    return tasks;
}

template <class T, class M>
void MediumRenderStage<T, M>::GetSourceRect(IntRect const& block, IntRect const&,
                                            RenderParameters<T> const& parameters, Vector2<int> const&,
                                            IntRect& result)
{
    result = GrowByStrokeMargin(block, MediumMarginOf<M, T>(this->pipeline, parameters));
}
