#include "media/pencils/PencilSketchMedium.h"

#include "media/family/MediumStagesImpl.h"
#include "media/pencils/PencilSketchStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/MediumFactory.h"

template class SetupMediumRenderStage<unsigned char, SketchMedium>;
template class SetupMediumRenderStage<unsigned short, SketchMedium>;
template class MediumMaskingStage<unsigned char, SketchMedium>;
template class MediumMaskingStage<unsigned short, SketchMedium>;
template class MediumRenderStage<unsigned char, SketchMedium>;
template class MediumRenderStage<unsigned short, SketchMedium>;

bool RegisterPencilSketchMedium()
{
    return RegisterMediumClasses<PencilSketchPipelineData, SetupSketchRenderStage, SketchMaskingStage,
                                 SketchRenderStage>(ParamId::FiPS);
}
