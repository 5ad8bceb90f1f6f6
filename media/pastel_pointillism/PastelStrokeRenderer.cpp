/*
 * Draws one pastel tile from the prepared lists. The whole image comes first, as dabs, then edge
 * strokes, then paper grain, then the pull toward the photograph; the masked areas repeat the same
 * sequence on their own canvases with their own size, thickness and brush style. One operations
 * vector serves every pass and is refilled before each use, so a pass must draw before the next
 * refill. Canvas colours stay premultiplied until the last step.
 */
#include "media/pastel_pointillism/PastelStrokeRenderer.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/operations/Alpha.h"
#include "media/family/MediumFamily.h"
#include "media/family/MediumPipelineData.h"
#include "media/family/StrokeRenderShared.h"
#include "media/pastel_pointillism/PastelPointillismValues.h"
#include "media/pastel_pointillism/detail/AreaLayers.h"
#include "media/toolkit/blend/Blends.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/dabs/DabStamping.h"
#include "strokes/scale/BrushScaleContext.h"
#include "strokes/textures/BrushTextures.h"
#include "strokes/textures/PaintOperationSets.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr int kOperationCount = 20;
constexpr double kDabHeight = 0.7;
constexpr double kStrokeHeight = 0.9;
constexpr float kJitter = 0.2f;
constexpr float kPhotoFactor = 0.3f;
constexpr float kGrainFactor = 0.3f;

// Runs from 0.5 at thickness 0 to 0.9 at 1; a thickness of 50 % gives 0.7.
double DabOpacity(float t)
{
    return 0.5 + 0.4 * static_cast<double>(t);
}
double StrokeOpacity(float t)
{
    return 0.4 + (0.7 - 0.4) * static_cast<double>(t);
}

// Limits an override fraction to what a full override means: -150 % counts as -1.
float ClampUnit(float v)
{
    return std::clamp(v, -1.0f, 1.0f);
}

} // namespace

template <class T, class C>
void PastelStrokeRenderer<T, C>::RenderTile(RenderParameters<T> const& request,
                                            BrushScaleContext const& context, Image<T>& canvas,
                                            Image<T> const& source, Image<T>& tile,
                                            PastelPipelineData<T> const& data, Image<unsigned short>& height,
                                            SingleChannelImage<T> const& paper,
                                            ProgressUpdateSink& sink) const
{
    // The areas as they are now: the set-up of a later block may change the list.
    MaskLayers const areas = data.maskLayers;
    // A canvas under 3 pixels in either direction is left exactly as it came in, without even the
    // final alpha step.
    if (canvas.width() < 3 || canvas.height() < 3)
        return;
    ParameterMap const& map = context.parameters;
    // Also supplies what the passes below share: the dab and stroke mappings, the rectangle dabs
    // are taken from, the abort tester and the progress range.
    TileDrawing<T> const drawing(request, context, canvas, source, tile, 0.4f, dabExtent, sink);
    float const s = context.brushSize;
    int const seed = context.randomSeed;
    float const t = static_cast<float>(GetIntParameter(map, ParamId::PTth)) * 0.01f;
    TextureList const& textures = *this->textures;
    std::vector<std::shared_ptr<ColorOperation<T>>> operations;
    // The reaches are fetched once and serve the whole-image strokes and every area's strokes. The
    // marks buffer is overwritten by each call of the lambda, so a result has to be used up before
    // the next call.
    std::shared_ptr<StrokeListReaches const> const reaches = this->EdgeStrokeReaches(drawing.mapping.strokes);
    std::vector<char> marks;
    auto const reaching = [&](std::vector<StrokePath> const& strokes, Image<T> const& target)
    { return reaches->MarkReaching(strokes, target.bounds(), marks); };
    // Without a canvas the grain is 0; with 'CVpa' at 50 it is 0.3 x 50 / 100 = 0.15.
    float const grain = context.canvasEnabled
                            ? kGrainFactor * static_cast<float>(GetIntParameter(map, ParamId::CVpa)) / 100.0f
                            : 0.0f;

    // Whole-image layers: dabs from group 0 of the style, strokes from group 1.
    {
        BrushTexture const& set = *textures.SetForIndex(GetIntParameter(map, ParamId::PTbp));
        CreatePaintOperations(canvas, height, operations, kOperationCount, seed, 2.0f * s, DabOpacity(t),
                              kDabHeight, kJitter, set.groups.at(0));
        ProgressRange dabRange(drawing.progress, 0.1, 0.5);
        StampDabs(backgroundDabs, canvas, height, drawing.dabRect, operations, drawing.mapping.dabs,
                  drawing.abort, dabRange);
        // Refilled for the strokes with the other texture group, opacity and height. The dabs must
        // be stamped by now, and the strokes then land on top of them.
        CreatePaintOperations(canvas, height, operations, kOperationCount, seed, 2.0f * s, StrokeOpacity(t),
                              kStrokeHeight, kJitter, set.groups.at(1));
        this->RasterizeStrokes(edgeStrokes, canvas, operations, drawing.mapping.strokes, drawing.abort,
                               nullptr, reaching(edgeStrokes, canvas));
    }

    // Paper grain pressed into the fresh pigment, then the pull toward the photograph.
    {
        ProgressRange r(drawing.progress, 0.6, 0.7);
        ApplyPaperGrain(canvas, paper, seed, drawing.abort, r, grain);
        drawing.PullTowardPhoto(canvas, PhotoPullAmount(map, kPhotoFactor), r);
    }

    // Masked areas; an area's dabs start inside its mask's bounds (and near enough to reach this
    // canvas).
    DrawAreaLayers<T>(
        drawing, areas, data, request.maskPass, std::min(areaDabs.size(), areaEdgeStrokes.size()), canvas,
        height,
        [&](AreaPass<T> const& area)
        {
            // This size is in render pixels and shapes the stamps, while the set-up used the same
            // override in analysis pixels to place the dabs. With s = 20, an override of 50 %
            // gives 30.
            float const sa = PastelAreaStampSize(s, context.smallestBrushSize,
                                                 area.overrides.value(ParamId::BEsi).toFloat());
            // The set-up derives the area's dab density from the same overridden thickness, so
            // both must keep the same clamping.
            float const ta = ApplyAreaOverride(
                t, ClampUnit(static_cast<float>(GetIntParameter(area.overrides, ParamId::BEbt)) / 100.0f));
            BrushTexture const& set = *textures.SetForIndex(GetIntParameter(area.overrides, ParamId::BEbs));
            // Built on the area's own canvas and height; the tile's operations would paint into
            // the wrong image.
            CreatePaintOperations(area.canvas, area.height, operations, kOperationCount, seed, 2.0f * sa,
                                  DabOpacity(ta), kDabHeight, kJitter, set.groups.at(0));
            {
                ProgressRange r(area.progress, 0.1, 0.3);
                StampDabs(areaDabs[area.index], area.canvas, area.height,
                          area.maskBounds.Intersection(drawing.dabRect), operations, drawing.mapping.dabs,
                          drawing.abort, r);
            }
            CreatePaintOperations(area.canvas, area.height, operations, kOperationCount, seed, 2.0f * sa,
                                  StrokeOpacity(ta), kStrokeHeight, kJitter, set.groups.at(1));
            // The area index addresses both lists, which is why DrawAreaLayers is given the
            // smaller of the two list counts.
            std::vector<StrokePath> const& strokes = areaEdgeStrokes[area.index];
            this->RasterizeStrokes(strokes, area.canvas, operations, drawing.mapping.strokes, drawing.abort,
                                   nullptr, reaching(strokes, area.canvas));
            {
                ProgressRange r(area.progress, 0.7, 0.8);
                ApplyPaperGrain(area.canvas, paper, seed, drawing.abort, r, grain);
            }
            ProgressRange r(area.progress, 0.8, 0.9);
            drawing.PullTowardPhoto(area.canvas, AreaPhotoPullAmount(map, area.overrides, kPhotoFactor), r);
        });
    operations.clear();

    // Comes after the area layers because all drawing above works on premultiplied colour.
    UnpremultiplyAlpha(canvas);
}

// The header declares these two instances extern, so they have to be generated here or users of
// the class fail to link.
template class PastelStrokeRenderer<unsigned char, unsigned char>;
template class PastelStrokeRenderer<unsigned short, unsigned char>;
