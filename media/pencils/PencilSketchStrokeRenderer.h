#pragma once

#include "media/toolkit/strokes/StrokeReach.h"
#include "strokes/render/StrokeRecords.h"
#include "strokes/render/StrokeRenderer.h"

#include <memory>
#include <vector>

class BrushScaleContext;
class ProgressUpdateSink;
template <class T> class PencilSketchPipelineData;
template <class T> struct RenderParameters;

/// The layout of the pencil layer: grey plus alpha last, colour multiplied by alpha while the
/// marks are drawn.
PixelOrganization PencilLayerLayout();

/// The pencil sketch medium's lists, in analysis-image coordinates, and the drawing of one tile
/// from them into a transparent grey pencil layer: tone strokes on edges, tone strokes in dark
/// places, shading dabs and outline strokes, then the photograph's tone pressed into the layer's
/// alpha, every masked area again with its own overrides, and the paper grain.
///
/// The set-up task fills a new renderer on every rebuild; afterwards render tasks only read it,
/// all at once, each with its own images and operations.
template <class T, class C> class PencilSketchStrokeRenderer : public StrokeRenderer<T, C>
{
public:
    /// Outline strokes, shuffled.
    std::vector<StrokePath> edgeStrokes;
    std::vector<StrokePath> darkToneStrokes;
    std::vector<StrokePath> edgeToneStrokes;
    std::vector<BrushDab> hatchDabs;
    /// One list per masked area.
    std::vector<std::vector<BrushDab>> areaDabs;
    std::vector<std::vector<StrokePath>> areaToneStrokes;
    /// The farthest any shading dab reaches from its position, in analysis pixels: its reach
    /// plus its width (UpdateDabExtent).
    float dabExtent = 0.0f;
    /// The stroke lists' reaches under each mapping a tile draws under: a tile passes over the
    /// strokes that cannot reach it without building their outlines, which, with tens of
    /// thousands of strokes over the picture, costs more than drawing the few that do reach it.
    StrokeReachCache strokeReaches;

    explicit PencilSketchStrokeRenderer(std::shared_ptr<TextureList> textures_)
        : StrokeRenderer<T, C>(std::move(textures_))
    {
    }

    /// Sets dabExtent from every dab list; the set-up calls it after placing the dabs.
    void UpdateDabExtent();

    /// Draws the tile's marks into layer (PencilLayerLayout, all 0 on entry; straight on return).
    /// context is the tile task's brush scale (its map is the one the render accepted); source
    /// is the request's photograph, tile the output tile (its rectangle), paper the paper tile
    /// over the layer. A layer of fewer than 3 pixels in either direction stays transparent.
    void RenderTile(RenderParameters<T> const& request, BrushScaleContext const& context, Image<T>& layer,
                    Image<T> const& source, Image<T> const& tile, PencilSketchPipelineData<T> const& data,
                    SingleChannelImage<T> const& paper, ProgressUpdateSink& sink) const;

    /// Draws every dab whose mapped position lies in clip, dab k with operations[k mod n]: a quad
    /// from half its mapped width behind the position to max(half width, mapped reach) ahead,
    /// the stamp's x axis along it. Dabs outside clip still count for k. Asks the abort tester
    /// every 50 drawn dabs. Throws std::invalid_argument when dabs are given but no operation.
    static void RasterizeHatchDabs(std::vector<BrushDab> const& dabs, Image<T>& target, IntRect const& clip,
                                   std::vector<std::shared_ptr<ColorOperation<T>>> const& operations,
                                   CoordinateMapping<float> const& mapping, AbortTester const& abortTester,
                                   ProgressUpdateSink& sink);
};

extern template class PencilSketchStrokeRenderer<unsigned char, unsigned char>;
extern template class PencilSketchStrokeRenderer<unsigned short, unsigned char>;
