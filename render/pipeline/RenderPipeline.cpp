/*
 * Supplies the neutral defaults that concrete pipelines, stages and tasks override, and the
 * wrapper that turns a task's outcome into a result code. By default a stage reads no source,
 * wants no analysis image and promises nothing about its tiles. The member templates are defined
 * here rather than in the headers, so the instantiations at the end provide them for the two
 * sample types.
 */
#include "render/pipeline/RenderPipeline.h"

#include "imaging/core/ProgressUpdateSink.h"
#include "render/pipeline/RenderStageTask.h"

#include <new>

namespace
{

/// Edge of the base pipeline's blocks.
constexpr int kBaseBlockEdge = 1000;

} // namespace

template <class T> RenderPipeline<T>::~RenderPipeline() = default;

template <class T> JzResult RenderPipeline<T>::Configure(ParameterMap const& /*parameters*/)
{
    return JzResult::kSuccess;
}

template <class T> void RenderPipeline<T>::Reset(bool /*dropData*/) {}

template <class T> std::vector<IntRect> RenderPipeline<T>::GetRenderBlocks(IntRect const& area)
{
    return area.DivideIntoBlocks(kBaseBlockEdge);
}

template <class T> RenderStage<T>::~RenderStage() = default;

template <class T>
void RenderStage<T>::GetSourceRect(IntRect const& /*block*/, IntRect const& /*scaledSelectionRect*/,
                                   RenderParameters<T> const& /*parameters*/,
                                   Vector2<int> const& /*imageSize*/, IntRect& result)
{
    // Overwrites whatever rectangle the caller passed in, so a stage without an override cannot
    // inherit a previous stage's source area.
    result.MakeEmpty();
}

template <class T>
JzImageBuffer* RenderStage<T>::PrepareAnalysisImage(PixelOrganization const& /*sourceLayout*/,
                                                    RenderParameters<T> const& /*parameters*/)
{
    return nullptr;
}

template <class T> bool RenderStage<T>::TasksWriteTheirWholeTiles() const
{
    // The cautious answer: the driver then copies the source under the tiles before the tasks run.
    return false;
}

template <class T> RenderStageTask<T>::~RenderStageTask() = default;

template <class T> void RenderStageTask<T>::Run() {}

template <class T> std::shared_ptr<ProgressUpdateSink> RenderStageTask<T>::GetProgressSink()
{
    return progressSink;
}

template <class T> void RenderStageTask<T>::SetProgressSink(std::shared_ptr<ProgressUpdateSink> const& sink)
{
    progressSink = sink;
}

template <class T> TileRenderStageTask<T>::~TileRenderStageTask() = default;

template <class T> void TileRenderStageTask<T>::Run() {}

template <class T> MaskingStageTask<T>::~MaskingStageTask() = default;

template <class T>
JzResult ProcessTask<T>::operator()(std::shared_ptr<RenderStageTask<T>> const& task) const noexcept
{
    // Tested before the try block because calling through a null pointer is undefined behaviour,
    // not an exception that the handlers below could catch.
    if (!task)
        return JzResult::kFailed;
    try
    {
        task->Run();
        return JzResult::kSuccess;
    }
    catch (RenderAbortException const&)
    {
        return JzResult::kAborted;
    }
    catch (std::bad_alloc const&)
    {
        return JzResult::kOutOfMemory;
    }
    catch (...)
    {
        // The operator is noexcept, so an exception slipping past the handlers would end the
        // process through std::terminate.
        return JzResult::kFailed;
    }
}

template class RenderPipeline<unsigned char>;
template class RenderPipeline<unsigned short>;
template class RenderStage<unsigned char>;
template class RenderStage<unsigned short>;
template class RenderStageTask<unsigned char>;
template class RenderStageTask<unsigned short>;
template class TileRenderStageTask<unsigned char>;
template class TileRenderStageTask<unsigned short>;
// Emits only the members whose definitions are visible here; Run of this class is defined in
// DetailMaskCache.cpp and has to be instantiated there.
template class MaskingStageTask<unsigned char>;
template class MaskingStageTask<unsigned short>;
template struct ProcessTask<unsigned char>;
template struct ProcessTask<unsigned short>;
