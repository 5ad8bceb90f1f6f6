/*
 * Defines the stages that PaintMedium.h declares for the oil paint medium.
 */
#include "media/paint_impasto/PaintMedium.h"

#include "media/family/MediumStagesImpl.h"
#include "media/paint_impasto/PaintStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"

BRUSHFOLD_MEDIUM_STAGES_DEFINED(PaintMedium);
