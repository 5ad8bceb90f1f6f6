#pragma once

#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/MediumStages.h"
#include "media/pencils/ColorPencilTasks.h"

/// The colour pencil medium ('FiCP') as the stage templates see it.
struct ColorPencilMedium
{
    static MediumConstants const& Constants() { return MediumFamily::ColorPencil(); }
    /// The paper's highlight reads the relief one pixel around; strokes, grain and the soft light
    /// toward the blurred photograph (blurred within the picture) work pixel by pixel.
    static constexpr int kWorkReachPastPicture = 1;
    template <class T> using Data = ColorPencilPipelineData<T>;
    template <class T> using SetupTask = SetupColorPencilRenderStageTask<T>;
    template <class T> using RenderTask = ColorPencilRenderStageTask<T>;
};

template <class T> using SetupColorPencilRenderStage = SetupMediumRenderStage<T, ColorPencilMedium>;
template <class T> using ColorPencilMaskingStage = MediumMaskingStage<T, ColorPencilMedium>;
template <class T> using ColorPencilRenderStage = MediumRenderStage<T, ColorPencilMedium>;

extern template class SetupMediumRenderStage<unsigned char, ColorPencilMedium>;
extern template class SetupMediumRenderStage<unsigned short, ColorPencilMedium>;
extern template class MediumMaskingStage<unsigned char, ColorPencilMedium>;
extern template class MediumMaskingStage<unsigned short, ColorPencilMedium>;
extern template class MediumRenderStage<unsigned char, ColorPencilMedium>;
extern template class MediumRenderStage<unsigned short, ColorPencilMedium>;

/// Enters the colour pencil ('FiCP') into the medium table. Whoever builds pipelines calls it
/// once before configuring one; calling it again changes nothing. An explicit call, because a
/// registration by a static object would be dropped with its unreferenced object file when the
/// library is linked statically. Answers whether the medium is registered.
bool RegisterColorPencilMedium();
