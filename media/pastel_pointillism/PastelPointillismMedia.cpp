/*
 * Provides the stage definitions for the pastel and pointillism media, matching the declarations
 * beside the two medium types.
 */
#include "media/pastel_pointillism/PastelPointillismMedia.h"

#include "media/family/MediumStagesImpl.h"
#include "media/pastel_pointillism/PastelStrokeRenderer.h"
#include "media/pastel_pointillism/PointillismStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"

BRUSHFOLD_MEDIUM_STAGES_DEFINED(PastelMedium);
BRUSHFOLD_MEDIUM_STAGES_DEFINED(PointillismMedium);
