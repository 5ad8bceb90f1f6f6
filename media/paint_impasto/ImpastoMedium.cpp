#include "media/paint_impasto/ImpastoMedium.h"

#include "media/family/MediumStagesImpl.h"
#include "media/paint_impasto/ImpastoStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/MediumFactory.h"

template class SetupMediumRenderStage<unsigned char, ImpastoMedium>;
template class SetupMediumRenderStage<unsigned short, ImpastoMedium>;
template class MediumMaskingStage<unsigned char, ImpastoMedium>;
template class MediumMaskingStage<unsigned short, ImpastoMedium>;
template class MediumRenderStage<unsigned char, ImpastoMedium>;
template class MediumRenderStage<unsigned short, ImpastoMedium>;

bool RegisterImpastoMedium()
{
    return RegisterMediumClasses<ImpastoPipelineData, SetupImpastoRenderStage, ImpastoMaskingStage,
                                 ImpastoRenderStage>(ParamId::FiIM);
}
