#pragma once

#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/MediumStages.h"
#include "media/paint_impasto/ImpastoTasks.h"

/// The impasto medium ('FiIM') as the stage templates see it.
struct ImpastoMedium
{
    static MediumConstants const& Constants() { return MediumFamily::Impasto(); }
    /// The relief's slopes read one pixel around.
    static constexpr int kWorkReachPastPicture = 1;
    template <class T> using Data = ImpastoPipelineData<T>;
    template <class T> using SetupTask = SetupImpastoRenderStageTask<T>;
    template <class T> using RenderTask = ImpastoRenderStageTask<T>;
};

template <class T> using SetupImpastoRenderStage = SetupMediumRenderStage<T, ImpastoMedium>;
template <class T> using ImpastoMaskingStage = MediumMaskingStage<T, ImpastoMedium>;
template <class T> using ImpastoRenderStage = MediumRenderStage<T, ImpastoMedium>;

extern template class SetupMediumRenderStage<unsigned char, ImpastoMedium>;
extern template class SetupMediumRenderStage<unsigned short, ImpastoMedium>;
extern template class MediumMaskingStage<unsigned char, ImpastoMedium>;
extern template class MediumMaskingStage<unsigned short, ImpastoMedium>;
extern template class MediumRenderStage<unsigned char, ImpastoMedium>;
extern template class MediumRenderStage<unsigned short, ImpastoMedium>;

/// Enters 'FiIM' into the medium table; RegisterPaintImpastoMedia calls it.
bool RegisterImpastoMedium();
