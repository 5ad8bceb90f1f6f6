/*
 * Expands the stage-definition macro for SketchMedium, whose data and tasks the header names.
 */
#include "media/pencils/PencilSketchMedium.h"

#include "media/family/MediumStagesImpl.h"
#include "media/pencils/PencilSketchStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"

BRUSHFOLD_MEDIUM_STAGES_DEFINED(SketchMedium);
