/*
 * Creates the tile tasks of a medium's render stage and records which stroke texts the masks were
 * painted from. CreateTasks leaves the tasks to the derived class's CreateTileTasks, which can
 * build them on the views from TileViews.
 */
#include "render/pipeline/TileTaskRenderStage.h"

#include "imaging/core/Image.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/BrushfoldRenderPipeline.h"
#include "render/pipeline/StageContracts.h"

template <class T> TileTaskRenderStage<T>::~TileTaskRenderStage() = default;

template <class T>
typename TileTaskRenderStage<T>::TaskList
TileTaskRenderStage<T>::CreateTasks(int count, RenderParameters<T> const& parameters)
{
    TaskList tasks = CreateTileTasks(count, parameters);
    // The cast gives null for any other pipeline type; the tasks are then returned with no text
    // recorded.
    auto* const own = dynamic_cast<BrushfoldRenderPipeline<T>*>(this->pipeline);
    if (own && own->GetPipelineData() && parameters.parameters)
    {
        // The position in this array is the mask slot, so the order must stay as it is.
        static constexpr int kStrokeTextIds[] = {ParamId::PBm1, ParamId::PBm2, ParamId::PBm3};
        for (int area = 0; area < 3; ++area)
            own->GetPipelineData()->SetMaskText(
                area, parameters.maskPass, GetStringParameter(*parameters.parameters, kStrokeTextIds[area]));
    }
    return tasks;
}

template <class T>
std::vector<std::pair<IntRect, std::shared_ptr<Image<T>>>>
TileTaskRenderStage<T>::TileViews(int count, RenderParameters<T> const& parameters)
{
    std::vector<std::pair<IntRect, std::shared_ptr<Image<T>>>> views;
    if (!parameters.outputImage)
        return views;
    Image<T>& block = *parameters.outputImage;
    for (IntRect const& tile : DivideIntoTaskTiles(block.bounds(), count))
        views.emplace_back(tile, std::make_shared<Image<T>>(block, tile));
    return views;
}

// The member bodies live here, so each sample type needs its instantiation here.
template class TileTaskRenderStage<unsigned char>;
template class TileTaskRenderStage<unsigned short>;
