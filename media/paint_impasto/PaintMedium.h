#pragma once

#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/MediumStages.h"
#include "media/paint_impasto/PaintTasks.h"

/// The oil paint medium ('FiOP') as the stage templates see it.
struct PaintMedium
{
    static MediumConstants const& Constants() { return MediumFamily::Paint(); }
    /// The lighting reads the paint height one pixel around.
    static constexpr int kWorkReachPastPicture = 1;
    template <class T> using Data = PaintPipelineData<T>;
    template <class T> using SetupTask = SetupPaintRenderStageTask<T>;
    template <class T> using RenderTask = PaintRenderStageTask<T>;
};

template <class T> using SetupPaintRenderStage = SetupMediumRenderStage<T, PaintMedium>;
template <class T> using PaintMaskingStage = MediumMaskingStage<T, PaintMedium>;
template <class T> using PaintRenderStage = MediumRenderStage<T, PaintMedium>;

extern template class SetupMediumRenderStage<unsigned char, PaintMedium>;
extern template class SetupMediumRenderStage<unsigned short, PaintMedium>;
extern template class MediumMaskingStage<unsigned char, PaintMedium>;
extern template class MediumMaskingStage<unsigned short, PaintMedium>;
extern template class MediumRenderStage<unsigned char, PaintMedium>;
extern template class MediumRenderStage<unsigned short, PaintMedium>;

/// Enters the media of this library into the medium table ('FiOP', 'FiIM'). Whoever builds pipelines
/// calls it once before configuring one; calling it again changes nothing. An explicit call,
/// because a registration by a static object would be dropped with its unreferenced object file
/// when the library is linked statically. Answers whether every medium was registered.
bool RegisterPaintImpastoMedia();
