#pragma once

// One call that enters every medium of the media libraries into the medium table, for the
// drivers of tests, benchmarks and tools. A medium library that lands adds its call here.

#include "media/paint_impasto/PaintMedium.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "media/pen_ink_watercolour/InkMedium.h"
#include "media/pen_ink_watercolour/WatercolorMedium.h"
#include "media/pencils/ColorPencilMedium.h"
#include "media/pencils/PencilSketchMedium.h"
#include "render/parameters/ProductParameters.h"
#include "render/pipeline/MediumFactory.h"

#include <vector>

namespace harness
{

/// Registers the media; answers whether every registration succeeded.
inline bool RegisterMedia()
{
    return RegisterPaintImpastoMedia() && RegisterPastelPointillismMedia() && RegisterPencilSketchMedium() &&
           RegisterPenInkWatercolourMedia() && RegisterWatercolorMedium() && RegisterColorPencilMedium();
}

/// The product's media that are registered now, ascending by id.
inline std::vector<int> RegisteredMedia()
{
    std::vector<int> ids;
    for (int id : ProductMediumIds())
        if (IsMediumRegistered(id))
            ids.push_back(id);
    return ids;
}

} // namespace harness
