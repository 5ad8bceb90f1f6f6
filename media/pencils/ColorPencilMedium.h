#pragma once

#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/MediumRegistration.h"
#include "media/family/MediumStages.h"
#include "media/pencils/ColorPencilTasks.h"
#include "render/parameters/ParameterIds.h"

/// The colour pencil medium ('FiCP') as the stage templates see it.
struct ColorPencilMedium
{
    static constexpr int kId = ParamId::FiCP;
    static MediumConstants const& Constants() { return MediumFamily::ColorPencil(); }
    /// The paper's highlight reads the relief one pixel around; strokes, grain and the soft light
    /// toward the blurred photograph (blurred within the picture) work pixel by pixel.
    static constexpr int kWorkReachPastPicture = 1;
    template <class T> using Data = ColorPencilPipelineData<T>;
    template <class T> using SetupTask = SetupColorPencilRenderStageTask<T>;
    template <class T> using RenderTask = ColorPencilRenderStageTask<T>;
};

BRUSHFOLD_MEDIUM_STAGES_DECLARED(ColorPencilMedium);
