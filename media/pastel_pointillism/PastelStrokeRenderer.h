#pragma once

#include "strokes/render/StrokeRecords.h"
#include "strokes/render/StrokeRenderer.h"

#include <memory>
#include <vector>

class BrushScaleContext;
class ProgressUpdateSink;
template <class T> class PastelPipelineData;
template <class T> struct RenderParameters;

/// The pastel medium's lists, in analysis-image coordinates, and the drawing of one tile from
/// them: a carpet of short textured dabs, edge-following strokes on top, paper grain pressed into
/// the pigment, a partial pull toward the blurred photograph; then every masked area again with
/// its own overrides into layers that replace the tile's by the area's mask. Besides colour the
/// stamps lay pigment height, which the tile task turns into a highlight.
///
/// The set-up task fills a new renderer on every rebuild; afterwards render tasks only read it,
/// all at once, each with its own images and operations.
template <class T, class C> class PastelStrokeRenderer : public StrokeRenderer<T, C>
{
public:
    std::vector<BrushDab> backgroundDabs;
    std::vector<StrokePath> edgeStrokes;
    /// One list per masked area.
    std::vector<std::vector<BrushDab>> areaDabs;
    std::vector<std::vector<StrokePath>> areaEdgeStrokes;
    /// The farthest any dab of the lists reaches from its start point, in analysis pixels
    /// (UpdateDabExtent).
    float dabExtent = 0.0f;

    explicit PastelStrokeRenderer(std::shared_ptr<TextureList> textures_)
        : StrokeRenderer<T, C>(std::move(textures_))
    {
    }

    /// Sets dabExtent from every dab list; the set-up calls it after placing the dabs.
    void UpdateDabExtent();

    /// Paints the tile's strokes into canvas (premultiplied, all 0 on entry; straight on return)
    /// and their height into height (grey plus alpha, 16-bit, over the canvas's rectangle).
    /// context is the tile task's brush scale (its map is the one the render accepted); source
    /// is the request's photograph, tile the output tile (its rectangle), paper the paper tile
    /// over the canvas's rectangle. A canvas under 3 pixels in either direction is left as it is.
    /// The brush style 'PTbp' (an area's 'BEbs') is clamped to the loaded sets.
    void RenderTile(RenderParameters<T> const& request, BrushScaleContext const& context, Image<T>& canvas,
                    Image<T> const& source, Image<T> const& tile, PastelPipelineData<T> const& data,
                    Image<unsigned short>& height, SingleChannelImage<T> const& paper,
                    ProgressUpdateSink* sink) const;
};

extern template class PastelStrokeRenderer<unsigned char, unsigned char>;
extern template class PastelStrokeRenderer<unsigned short, unsigned char>;
