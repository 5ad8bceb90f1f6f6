#pragma once

#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/MediumRegistration.h"
#include "media/family/MediumStages.h"
#include "media/pencils/SketchTasks.h"
#include "render/parameters/ParameterIds.h"

/// The pencil sketch medium ('FiPS') as the stage templates see it.
struct SketchMedium
{
    static constexpr int kId = ParamId::FiPS;
    static MediumConstants const& Constants() { return MediumFamily::Sketch(); }
    /// The paper's highlight reads the relief one pixel around; the tone comes from the picture's
    /// grey over the tile, and strokes, shading and grain work pixel by pixel.
    static constexpr int kWorkReachPastPicture = 1;
    template <class T> using Data = PencilSketchPipelineData<T>;
    template <class T> using SetupTask = SetupSketchRenderStageTask<T>;
    template <class T> using RenderTask = SketchRenderStageTask<T>;
};

BRUSHFOLD_MEDIUM_STAGES_DECLARED(SketchMedium);
