/*
 * Lists the program's media in one table and registers them by walking it, so a new medium needs
 * only its include and its row here.
 */
#include "media/MediaCatalog.h"

#include "media/comics_stylize/ComicsMedium.h"
#include "media/comics_stylize/StylizeMedium.h"
#include "media/family/MediumRegistration.h"
#include "media/paint_impasto/ImpastoMedium.h"
#include "media/paint_impasto/PaintMedium.h"
#include "media/pastel_pointillism/PastelPointillismMedia.h"
#include "media/pen_ink_watercolour/InkMedium.h"
#include "media/pen_ink_watercolour/WatercolorMedium.h"
#include "media/pencils/ColorPencilMedium.h"
#include "media/pencils/PencilSketchMedium.h"

namespace
{

// Only stores the function's address; nothing is registered until the pointer is called.
template <class M> MediumEntry Entry()
{
    return {M::kId, &RegisterFamilyMedium<M>};
}

} // namespace

std::vector<MediumEntry> const& MediaTable()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static std::vector<MediumEntry> const table = {
        Entry<ComicsMedium>(),  Entry<ColorPencilMedium>(), Entry<ImpastoMedium>(),     Entry<InkMedium>(),
        Entry<PaintMedium>(),   Entry<PastelMedium>(),      Entry<PointillismMedium>(), Entry<SketchMedium>(),
        Entry<StylizeMedium>(), Entry<WatercolorMedium>()};
    return table;
}

bool RegisterAllMedia()
{
    // Every registration runs even after one failed, so that one broken medium does not take
    // the others out of the program.
    bool ok = true;
    // The call stands left of &&, since after a failure the short circuit would skip it on the
    // right.
    for (MediumEntry const& medium : MediaTable())
        ok = medium.registerMedium() && ok;
    return ok;
}
