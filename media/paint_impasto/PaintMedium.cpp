#include "media/paint_impasto/PaintMedium.h"

#include "media/family/MediumStagesImpl.h"
#include "media/paint_impasto/ImpastoMedium.h"
#include "media/paint_impasto/PaintStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/MediumFactory.h"

template class SetupMediumRenderStage<unsigned char, PaintMedium>;
template class SetupMediumRenderStage<unsigned short, PaintMedium>;
template class MediumMaskingStage<unsigned char, PaintMedium>;
template class MediumMaskingStage<unsigned short, PaintMedium>;
template class MediumRenderStage<unsigned char, PaintMedium>;
template class MediumRenderStage<unsigned short, PaintMedium>;

bool RegisterPaintImpastoMedia()
{
    bool const paint =
        RegisterMediumClasses<PaintPipelineData, SetupPaintRenderStage, PaintMaskingStage, PaintRenderStage>(
            ParamId::FiOP);
    bool const impasto = RegisterImpastoMedium();
    return paint && impasto;
}
