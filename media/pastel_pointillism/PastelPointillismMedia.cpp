#include "media/pastel_pointillism/PastelPointillismMedia.h"

#include "media/family/MediumStagesImpl.h"
#include "media/pastel_pointillism/PastelStrokeRenderer.h"
#include "media/pastel_pointillism/PointillismStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/MediumFactory.h"

template class SetupMediumRenderStage<unsigned char, PastelMedium>;
template class SetupMediumRenderStage<unsigned short, PastelMedium>;
template class MediumMaskingStage<unsigned char, PastelMedium>;
template class MediumMaskingStage<unsigned short, PastelMedium>;
template class MediumRenderStage<unsigned char, PastelMedium>;
template class MediumRenderStage<unsigned short, PastelMedium>;
template class SetupMediumRenderStage<unsigned char, PointillismMedium>;
template class SetupMediumRenderStage<unsigned short, PointillismMedium>;
template class MediumMaskingStage<unsigned char, PointillismMedium>;
template class MediumMaskingStage<unsigned short, PointillismMedium>;
template class MediumRenderStage<unsigned char, PointillismMedium>;
template class MediumRenderStage<unsigned short, PointillismMedium>;

bool RegisterPastelPointillismMedia()
{
    bool const pastel = RegisterMediumClasses<PastelPipelineData, SetupPastelRenderStage, PastelMaskingStage,
                                              PastelRenderStage>(ParamId::FiPA);
    bool const pointillism =
        RegisterMediumClasses<PointillismPipelineData, SetupPointillismRenderStage, PointillismMaskingStage,
                              PointillismRenderStage>(ParamId::FiPO);
    return pastel && pointillism;
}
