#include "media/pencils/ColorPencilMedium.h"

#include "media/family/MediumStagesImpl.h"
#include "media/pencils/ColorPencilStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/MediumFactory.h"

template class SetupMediumRenderStage<unsigned char, ColorPencilMedium>;
template class SetupMediumRenderStage<unsigned short, ColorPencilMedium>;
template class MediumMaskingStage<unsigned char, ColorPencilMedium>;
template class MediumMaskingStage<unsigned short, ColorPencilMedium>;
template class MediumRenderStage<unsigned char, ColorPencilMedium>;
template class MediumRenderStage<unsigned short, ColorPencilMedium>;

bool RegisterColorPencilMedium()
{
    return RegisterMediumClasses<ColorPencilPipelineData, SetupColorPencilRenderStage,
                                 ColorPencilMaskingStage, ColorPencilRenderStage>(ParamId::FiCP);
}
