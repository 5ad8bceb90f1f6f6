#pragma once

#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/MediumStages.h"
#include "media/pastel_pointillism/PastelPointillismTasks.h"

/// The pastel medium ('FiPA') as the stage templates see it.
struct PastelMedium
{
    static MediumConstants const& Constants() { return MediumFamily::Pastel(); }
    /// The relief lighting reads the pigment height one pixel around; dabs, grain and the pull
    /// toward the photograph work pixel by pixel.
    static constexpr int kWorkReachPastPicture = 1;
    template <class T> using Data = PastelPipelineData<T>;
    template <class T> using SetupTask = SetupPastelRenderStageTask<T>;
    template <class T> using RenderTask = PastelRenderStageTask<T>;
};

/// The pointillism medium ('FiPO') as the stage templates see it.
struct PointillismMedium
{
    static MediumConstants const& Constants() { return MediumFamily::Pointillism(); }
    /// As pastel: the lighting reads the height one pixel around, the rest works pixel by pixel.
    static constexpr int kWorkReachPastPicture = 1;
    template <class T> using Data = PointillismPipelineData<T>;
    template <class T> using SetupTask = SetupPointillismRenderStageTask<T>;
    template <class T> using RenderTask = PointillismRenderStageTask<T>;
};

template <class T> using SetupPastelRenderStage = SetupMediumRenderStage<T, PastelMedium>;
template <class T> using PastelMaskingStage = MediumMaskingStage<T, PastelMedium>;
template <class T> using PastelRenderStage = MediumRenderStage<T, PastelMedium>;
template <class T> using SetupPointillismRenderStage = SetupMediumRenderStage<T, PointillismMedium>;
template <class T> using PointillismMaskingStage = MediumMaskingStage<T, PointillismMedium>;
template <class T> using PointillismRenderStage = MediumRenderStage<T, PointillismMedium>;

extern template class SetupMediumRenderStage<unsigned char, PastelMedium>;
extern template class SetupMediumRenderStage<unsigned short, PastelMedium>;
extern template class MediumMaskingStage<unsigned char, PastelMedium>;
extern template class MediumMaskingStage<unsigned short, PastelMedium>;
extern template class MediumRenderStage<unsigned char, PastelMedium>;
extern template class MediumRenderStage<unsigned short, PastelMedium>;
extern template class SetupMediumRenderStage<unsigned char, PointillismMedium>;
extern template class SetupMediumRenderStage<unsigned short, PointillismMedium>;
extern template class MediumMaskingStage<unsigned char, PointillismMedium>;
extern template class MediumMaskingStage<unsigned short, PointillismMedium>;
extern template class MediumRenderStage<unsigned char, PointillismMedium>;
extern template class MediumRenderStage<unsigned short, PointillismMedium>;

/// Enters the media of this library into the medium table ('FiPA', 'FiPO'). Whoever builds
/// pipelines calls it once before configuring one; calling it again changes nothing. An explicit
/// call, because a registration by a static object would be dropped with its unreferenced object
/// file when the library is linked statically. Answers whether every medium was registered.
bool RegisterPastelPointillismMedia();
