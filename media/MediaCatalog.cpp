#include "media/MediaCatalog.h"

#include "media/comics_stylize/ComicsMedium.h"
#include "media/comics_stylize/StylizeMedium.h"
#include "media/paint_impasto/PaintMedium.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "media/pen_ink_watercolour/InkMedium.h"
#include "media/pen_ink_watercolour/WatercolorMedium.h"
#include "media/pencils/ColorPencilMedium.h"
#include "media/pencils/PencilSketchMedium.h"

bool RegisterAllMedia()
{
    // Every registration runs even after one failed, so that one broken medium does not take
    // the others out of the program.
    bool ok = RegisterPaintImpastoMedia();
    ok = RegisterPastelPointillismMedia() && ok;
    ok = RegisterPencilSketchMedium() && ok;
    ok = RegisterPenInkWatercolourMedia() && ok;
    ok = RegisterWatercolorMedium() && ok;
    ok = RegisterColorPencilMedium() && ok;
    ok = RegisterComicsMedium() && ok;
    ok = RegisterStylizeMedium() && ok;
    return ok;
}
