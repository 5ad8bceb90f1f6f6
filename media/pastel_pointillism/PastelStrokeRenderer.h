#pragma once

#include "media/paint_impasto/PaintStrokeRenderer.h"

class BrushScaleContext;
class ProgressUpdateSink;
template <class T> class PastelPipelineData;
template <class T> struct RenderParameters;

/// The pastel medium's drawing of one tile from its lists: a carpet of short textured dabs,
/// edge-following strokes on top, paper grain pressed into the pigment, a partial pull toward the
/// blurred photograph; then every masked area again with its own overrides into layers that
/// replace the tile's by the area's mask. Besides colour the stamps lay pigment height, which the
/// tile task turns into a highlight.
template <class T, class C> class PastelStrokeRenderer : public DabCarpetStrokeRenderer<T, C>
{
public:
    using Lists = DabCarpetStrokeRenderer<T, C>;
    using Lists::areaDabs, Lists::areaEdgeStrokes, Lists::backgroundDabs, Lists::dabExtent,
        Lists::edgeStrokes;
    using Lists::DabCarpetStrokeRenderer;

    /// As the lists' RenderTile, but the tile's colours hold the blurred photograph on return
    /// (TileDrawing), its alpha kept. The brush style 'PTbp' (an area's 'BEbs') is clamped to the
    /// loaded sets.
    void RenderTile(RenderParameters<T> const& request, BrushScaleContext const& context, Image<T>& canvas,
                    Image<T> const& source, Image<T>& tile, PastelPipelineData<T> const& data,
                    Image<unsigned short>& height, SingleChannelImage<T> const& paper,
                    ProgressUpdateSink& sink) const;
};

extern template class PastelStrokeRenderer<unsigned char, unsigned char>;
extern template class PastelStrokeRenderer<unsigned short, unsigned char>;
