#pragma once

#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/MediumRegistration.h"
#include "media/family/MediumStages.h"
#include "media/pastel_pointillism/PastelPointillismTasks.h"
#include "render/parameters/ParameterIds.h"

/// The pastel medium ('FiPA') as the stage templates see it.
struct PastelMedium
{
    static constexpr int kId = ParamId::FiPA;
    static MediumConstants const& Constants() { return MediumFamily::Pastel(); }
    /// The relief lighting reads the pigment height one pixel around; dabs, grain and the pull
    /// toward the photograph work pixel by pixel.
    static constexpr int kWorkReachPastPicture = 1;
    /// Dabs and strokes are culled by how far they reach (DabCullRect), so the canvas needs no
    /// stroke margin around the tile either.
    static constexpr bool kWorkWithinReach = true;
    template <class T> using Data = PastelPipelineData<T>;
    template <class T> using SetupTask = SetupPastelRenderStageTask<T>;
    template <class T> using RenderTask = PastelRenderStageTask<T>;
};

/// The pointillism medium ('FiPO') as the stage templates see it.
struct PointillismMedium
{
    static constexpr int kId = ParamId::FiPO;
    static MediumConstants const& Constants() { return MediumFamily::Pointillism(); }
    /// As pastel: the lighting reads the height one pixel around, the rest works pixel by pixel.
    static constexpr int kWorkReachPastPicture = 1;
    static constexpr bool kWorkWithinReach = true;
    template <class T> using Data = PointillismPipelineData<T>;
    template <class T> using SetupTask = SetupPointillismRenderStageTask<T>;
    template <class T> using RenderTask = PointillismRenderStageTask<T>;
};

BRUSHFOLD_MEDIUM_STAGES_DECLARED(PastelMedium);
BRUSHFOLD_MEDIUM_STAGES_DECLARED(PointillismMedium);
