#pragma once

#include "media/toolkit/strokes/StrokeReach.h"
#include "strokes/render/StrokeRecords.h"
#include "strokes/render/StrokeRenderer.h"

#include <memory>
#include <vector>

class BrushScaleContext;
class ProgressUpdateSink;
template <class T> class ColorPencilPipelineData;
template <class T> struct RenderParameters;

/// The colour pencil's stroke lists, in analysis-image coordinates, and the drawing of one tile
/// from them: hatch strokes, then edge strokes, a soft-light pull toward the photograph, every
/// masked area again with its overrides folded in through its mask, and the paper grain.
///
/// The set-up task fills a new renderer on every rebuild; afterwards render tasks only read it,
/// all at once, each with its own images and operations. T = unsigned char, unsigned short.
template <class T, class C> class ColorPencilStrokeRenderer : public StrokeRenderer<T, C>
{
public:
    using Operations = std::vector<std::shared_ptr<ColorOperation<T>>>;

    /// Traced once along the edges of the whole image; the areas draw them too.
    std::vector<StrokePath> edgeStrokes;
    /// Hatch strokes: reach = axis (direction times length), size = width.
    std::vector<BrushDab> hatchStrokes;
    /// One hatch list per masked area.
    std::vector<std::vector<BrushDab>> areaHatchStrokes;
    /// The farthest any hatch stroke reaches from its anchor, in analysis pixels: its length
    /// plus its width (UpdateHatchExtent).
    float hatchExtent = 0.0f;
    /// The edge strokes' reaches under each mapping a tile draws under: every tile draws the
    /// list, and most of its strokes reach none of the tile's pixels.
    StrokeReachCache edgeStrokeReaches;

    explicit ColorPencilStrokeRenderer(std::shared_ptr<TextureList> textures_)
        : StrokeRenderer<T, C>(std::move(textures_))
    {
    }

    /// The opacity of the hatch and of the edge strokes for a paint thickness 'PTth' / 100: 0.6
    /// and 0.5 at 0, both 1 at 1.
    static double HatchOpacity(float thickness) { return 0.6 + 0.4 * static_cast<double>(thickness); }
    static double EdgeOpacity(float thickness) { return 0.5 + 0.5 * static_cast<double>(thickness); }

    /// Sets hatchExtent from every hatch list; the set-up calls it after placing them.
    void UpdateHatchExtent();

    /// PlaceHatchStrokes (HatchStrokes.h) with the request's abort tester.
    static void PlaceHatchStrokes(std::vector<BrushDab>& out, RenderParameters<T> const& request,
                                  Image<unsigned char> const& color,
                                  SingleChannelImage<float> const& edgeStrength,
                                  SingleChannelImage<unsigned short> const& luminance, int angleDegrees,
                                  float size, float minimumWidth, double lengthFactor, float coverage,
                                  float curvature, float colorVariation, int seed,
                                  ProgressUpdateSink& progress);
    /// JitterHatchColor (HatchStrokes.h).
    static void JitterHatchColor(Pixel<unsigned char>& color, float amount);

    /// Draws the tile's strokes into `tile`: the work tile over the output tile grown by the
    /// stroke margin, premultiplied and all 0 on entry, straight on return. context is the tile
    /// task's brush scale (its map is the one the render accepted); source is the request's
    /// photograph; paper the paper tile over the work tile. Hatch strokes are culled by their
    /// anchor against the work tile grown by the longest hatch reach, so a stroke that reaches
    /// into the tile is drawn whatever the split into tiles.
    void RenderTile(RenderParameters<T> const& request, BrushScaleContext const& context, Image<T>& tile,
                    Image<T> const& source, ColorPencilPipelineData<T> const& data,
                    SingleChannelImage<T> const& paper, ProgressUpdateSink& sink) const;

    /// Replaces `out` by `count` pencil operations on target, operation i with brush i mod the
    /// group's size resampled to a ceil(size) square (at least 1 texel), an opacity factor in
    /// [0.75, 1] and a grain strength in [0, 0.75 grain + 0.25], both drawn from a generator
    /// seeded with `seed`, so every tile builds the same operations. Throws
    /// std::invalid_argument for an empty group or a null brush.
    static void CreatePencilOperations(Image<T>& target, Operations& out, int count, int seed,
                                       std::vector<std::shared_ptr<Image<unsigned char>>> const& group,
                                       float size, double opacity, float grain);

    /// Draws every hatch stroke whose mapped anchor lies inside clip (compared as floats) into
    /// target (whose bounds clip the drawing): a textured rectangle of its mapped width (at least
    /// 1.5 pixels) from half a width behind the anchor to its length (at least half a width)
    /// ahead, with operation i mod the count. Every 50th drawn stroke reports i / n to progress
    /// and asks the abort tester. Throws std::invalid_argument for strokes without
    /// operations.
    static void RasterizeHatchStrokes(std::vector<BrushDab> const& strokes, Image<T>& target,
                                      IntRect const& clip, CoordinateMapping<float> const& mapping,
                                      Operations const& operations, AbortTester const& abortTester,
                                      ProgressUpdateSink& progress);
};

extern template class ColorPencilStrokeRenderer<unsigned char, unsigned char>;
extern template class ColorPencilStrokeRenderer<unsigned short, unsigned char>;
