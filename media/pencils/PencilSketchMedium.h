#pragma once

#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/MediumStages.h"
#include "media/pencils/SketchTasks.h"

/// The pencil sketch medium ('FiPS') as the stage templates see it.
struct SketchMedium
{
    static MediumConstants const& Constants() { return MediumFamily::Sketch(); }
    /// The paper's highlight reads the relief one pixel around; the tone comes from the picture's
    /// grey over the tile, and strokes, shading and grain work pixel by pixel.
    static constexpr int kWorkReachPastPicture = 1;
    template <class T> using Data = PencilSketchPipelineData<T>;
    template <class T> using SetupTask = SetupSketchRenderStageTask<T>;
    template <class T> using RenderTask = SketchRenderStageTask<T>;
};

template <class T> using SetupSketchRenderStage = SetupMediumRenderStage<T, SketchMedium>;
template <class T> using SketchMaskingStage = MediumMaskingStage<T, SketchMedium>;
template <class T> using SketchRenderStage = MediumRenderStage<T, SketchMedium>;

extern template class SetupMediumRenderStage<unsigned char, SketchMedium>;
extern template class SetupMediumRenderStage<unsigned short, SketchMedium>;
extern template class MediumMaskingStage<unsigned char, SketchMedium>;
extern template class MediumMaskingStage<unsigned short, SketchMedium>;
extern template class MediumRenderStage<unsigned char, SketchMedium>;
extern template class MediumRenderStage<unsigned short, SketchMedium>;

/// Enters the pencil sketch ('FiPS') into the medium table. Whoever builds pipelines calls it
/// once before configuring one; calling it again changes nothing. An explicit call, because a
/// registration by a static object would be dropped with its unreferenced object file when the
/// library is linked statically. Answers whether the medium was registered.
bool RegisterPencilSketchMedium();
