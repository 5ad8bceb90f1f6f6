#pragma once

#include "media/toolkit/strokes/StrokeReach.h"
#include "strokes/render/StrokeRecords.h"
#include "strokes/render/StrokeRenderer.h"

#include <memory>
#include <vector>

class BrushScaleContext;
class ProgressUpdateSink;
template <class T> class PaintPipelineData;
template <class T> struct RenderParameters;

/// The lists of the dab-carpet media (oil paint, pastel), in analysis-image coordinates:
/// background dabs with edge strokes on top, then the same again for every masked area. The
/// set-up task fills a new renderer on every rebuild; afterwards render tasks only read it, all at
/// once, each with its own images and operations.
///
/// Each medium's RenderTile paints the tile's strokes into canvas (premultiplied, all 0 on entry;
/// straight on return) and their height into height (grey plus alpha, 16-bit, over the canvas's
/// rectangle). context is the tile task's brush scale (its map is the one the render accepted);
/// source is the request's photograph, tile the output tile (its rectangle), paper the paper tile
/// over the canvas's rectangle. A canvas of 2 pixels or less in either direction is left as it is.
template <class T, class C> class DabCarpetStrokeRenderer : public StrokeRenderer<T, C>
{
public:
    std::vector<BrushDab> backgroundDabs;
    std::vector<StrokePath> edgeStrokes;
    /// One list per masked area.
    std::vector<std::vector<BrushDab>> areaDabs;
    std::vector<std::vector<StrokePath>> areaEdgeStrokes;
    /// The farthest any dab of the lists reaches from its start point, in analysis pixels: its
    /// reach plus its width (UpdateDabExtent).
    float dabExtent = 0.0f;

    explicit DabCarpetStrokeRenderer(std::shared_ptr<TextureList> textures_)
        : StrokeRenderer<T, C>(std::move(textures_))
    {
    }

    /// Sets dabExtent from every dab list; the set-up calls it after placing the dabs.
    void UpdateDabExtent();

    /// The reaches of the edge strokes, the whole image's and every area's, under mapping: every
    /// tile draws all of them, and most reach none of its pixels.
    std::shared_ptr<StrokeListReaches const>
    EdgeStrokeReaches(CoordinateMapping<double> const& mapping) const;

    /// The edge strokes' reaches under each mapping a tile draws under.
    StrokeReachCache edgeStrokeReaches;
};

/// The oil paint medium's drawing of one tile from its lists: background dabs, edge strokes, a
/// pull toward the slightly blurred photograph, then every masked area again with its own
/// overrides, folded in through its mask. Besides colour it lays paint height, which the tile task
/// turns into relief.
template <class T, class C> class PaintStrokeRenderer : public DabCarpetStrokeRenderer<T, C>
{
public:
    using Lists = DabCarpetStrokeRenderer<T, C>;
    using Lists::areaDabs, Lists::areaEdgeStrokes, Lists::backgroundDabs, Lists::dabExtent,
        Lists::edgeStrokes;
    using Lists::DabCarpetStrokeRenderer;

    /// As the lists' RenderTile; paper is not read by this medium. Dabs are culled against the
    /// canvas grown by the longest dab reach, so a dab that reaches into the tile is drawn
    /// whatever the split into tiles and the margin.
    void RenderTile(RenderParameters<T> const& request, BrushScaleContext const& context, Image<T>& canvas,
                    Image<T> const& source, Image<T> const& tile, PaintPipelineData<T> const& data,
                    Image<unsigned short>& height, SingleChannelImage<T> const& paper,
                    ProgressUpdateSink& sink) const;
};

extern template class DabCarpetStrokeRenderer<unsigned char, unsigned char>;
extern template class DabCarpetStrokeRenderer<unsigned short, unsigned char>;
extern template class PaintStrokeRenderer<unsigned char, unsigned char>;
extern template class PaintStrokeRenderer<unsigned short, unsigned char>;
