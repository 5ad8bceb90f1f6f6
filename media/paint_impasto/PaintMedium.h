#pragma once

#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/MediumRegistration.h"
#include "media/family/MediumStages.h"
#include "media/paint_impasto/PaintTasks.h"
#include "render/parameters/ParameterIds.h"

/// The oil paint medium ('FiOP') as the stage templates see it.
struct PaintMedium
{
    static constexpr int kId = ParamId::FiOP;
    static MediumConstants const& Constants() { return MediumFamily::Paint(); }
    /// The lighting reads the paint height one pixel around.
    static constexpr int kWorkReachPastPicture = 1;
    template <class T> using Data = PaintPipelineData<T>;
    template <class T> using SetupTask = SetupPaintRenderStageTask<T>;
    template <class T> using RenderTask = PaintRenderStageTask<T>;
};

BRUSHFOLD_MEDIUM_STAGES_DECLARED(PaintMedium);
