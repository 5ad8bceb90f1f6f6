/*
 * Expands the shared stage macro for ImpastoMedium, pairing the header's declaring one.
 */
#include "media/paint_impasto/ImpastoMedium.h"

#include "media/family/MediumStagesImpl.h"
#include "media/paint_impasto/ImpastoStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"

BRUSHFOLD_MEDIUM_STAGES_DEFINED(ImpastoMedium);
