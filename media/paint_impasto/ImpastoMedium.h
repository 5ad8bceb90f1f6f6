#pragma once

#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/MediumRegistration.h"
#include "media/family/MediumStages.h"
#include "media/paint_impasto/ImpastoTasks.h"
#include "render/parameters/ParameterIds.h"

/// The impasto medium ('FiIM') as the stage templates see it.
struct ImpastoMedium
{
    static constexpr int kId = ParamId::FiIM;
    static MediumConstants const& Constants() { return MediumFamily::Impasto(); }
    /// The relief's slopes read one pixel around.
    static constexpr int kWorkReachPastPicture = 1;
    template <class T> using Data = ImpastoPipelineData<T>;
    template <class T> using SetupTask = SetupImpastoRenderStageTask<T>;
    template <class T> using RenderTask = ImpastoRenderStageTask<T>;
};

BRUSHFOLD_MEDIUM_STAGES_DECLARED(ImpastoMedium);
