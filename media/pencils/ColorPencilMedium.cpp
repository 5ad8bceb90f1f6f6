/*
 * Defines the colour pencil's medium stages, which its header only declares.
 */
#include "media/pencils/ColorPencilMedium.h"

#include "media/family/MediumStagesImpl.h"
#include "media/pencils/ColorPencilStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"

BRUSHFOLD_MEDIUM_STAGES_DEFINED(ColorPencilMedium);
