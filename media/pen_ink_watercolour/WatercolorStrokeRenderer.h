#pragma once

#include "media/toolkit/strokes/StrokeReach.h"
#include "render/parameters/ParameterMap.h"
#include "strokes/dabs/AnalysisImages.h"
#include "strokes/render/StrokeRecords.h"
#include "strokes/render/StrokeRenderer.h"
#include "strokes/textures/BrushTextures.h"

#include <memory>
#include <vector>

class AbortTester;
class BrushScaleContext;
class ProgressUpdateSink;
class RandomGenerator;
template <class T> class WatercolorOperation;
template <class T> class WatercolorPipelineData;
template <class T> struct RenderParameters;

/// The watercolour medium's stroke lists, in analysis-image coordinates, their placement and the
/// drawing of one tile from them. The set-up fills a new renderer on every rebuild; render tasks
/// only read it, each with its own operations. Group 0 of each brush set paints the flow strokes,
/// group 1 the edge strokes. T = unsigned char, unsigned short; C = unsigned char.
template <class T, class C> class WatercolorStrokeRenderer : public StrokeRenderer<T, C>
{
public:
    using Operations = std::vector<std::shared_ptr<WatercolorOperation<T>>>;

    /// In placement order.
    std::vector<StrokePath> flowStrokes;
    /// Strokes with more points first.
    std::vector<StrokePath> edgeStrokes;
    /// One list per masked area, by its slot; area edge strokes in tracing order.
    std::vector<std::vector<StrokePath>> areaFlowStrokes;
    std::vector<std::vector<StrokePath>> areaEdgeStrokes;

    WatercolorStrokeRenderer() = default;
    explicit WatercolorStrokeRenderer(std::shared_ptr<TextureList> textures_)
        : StrokeRenderer<T, C>(std::move(textures_))
    {
    }

    /// Replaces `strokes` by short straight strokes from shuffled Poisson seeds (spacing
    /// max(0.5, a' d), a' = max(b, a)) over the analysis rectangle grown by ceil(a / 2). A seed
    /// passes the coverage test (c < 1 only: its luminance remapped by the coverage must not
    /// exceed U(0.5, 1)) and needs alpha 63 or more in the colour image at its position mirrored
    /// into the rectangle; it is traced with length U(0.5, 1) g a', its colour jittered by v.
    /// Five generators (colour, length, trace, coverage, shuffle), each seeded with the context's
    /// seed. A rectangle whose inside (shrunk by 1) is empty leaves the list as it was. Uses the
    /// images' colour, strength, luminance and direction slots.
    static void PlaceFlowStrokes(std::vector<StrokePath>& strokes, AnalysisImages const& maps,
                                 BrushScaleContext const& context, ProgressUpdateSink& progress,
                                 AbortTester const& abortTester, float a, float b, float c, double d, float e,
                                 float g, float v);

    /// One flow stroke of width a and length L from `start`: across the edge field where its
    /// strength exceeds k, else along (1, -h) with h = U(-0.1, 0.1) (always drawn), stepping
    /// s = L / a and appending every K-th position (K = max(1, floor a)) until the colour image's
    /// inside ends or the colour differs from `color` by more than trunc(min(e, 1) 255); then
    /// fitted (FitStrokeBezier) and its ends extended by a / 2. Returns 0, or -1 when the colour
    /// image's inside is empty.
    static int TraceFlowStroke(StrokePath& stroke, AnalysisImages const& maps, Vector2<int> const& start,
                               Pixel<unsigned char> const& color, RandomGenerator& trace, float a, double L,
                               float e, float k);

    /// Replaces `operations` by count operations on target: operation i gets paper strength
    /// U(0.25, 1) x paperStrength and texture i mod the group's size at ceil(size) square with
    /// alpha scale U(0.75, 1) x opacity and grey weight U(0, 0.5), drawn in that order from one
    /// generator seeded with seed. Throws std::invalid_argument for an empty group. The textures
    /// come from SharedConvertedBrushTextures: every tile asks for the same ones, and their size
    /// follows the picture's mean side, so converting them per tile would cost a thin picture far
    /// more than its few pixels; tiles asking at once convert different ones side by side.
    static void CreateWatercolorOperations(Image<T>& target, SingleChannelImage<T> const& paper,
                                           Operations& operations, int count, int seed, float size,
                                           double opacity, double paperStrength,
                                           BrushTexture::Group const& textures);

    /// Draws stroke j with operation j mod count when its first mapped point lies inside cull;
    /// the rasteriser clips to `clip` and, when given, to `painted` too. Every deposit reads and
    /// writes its own pixel alone, so a pixel inside both comes out the same whatever else is
    /// left out. Progress and an abort test every 50 drawn strokes. reaches, when given, holds
    /// every stroke's StrokeReach under mapping, made once for all the tiles.
    static void RasterizeWatercolorStrokes(std::vector<StrokePath> const& strokes, Image<T> const& clip,
                                           IntRect const& cull, Operations const& operations,
                                           CoordinateMapping<double> const& mapping,
                                           AbortTester const& abortTester, ProgressUpdateSink& progress,
                                           IntRect const* painted = nullptr,
                                           std::vector<StrokeReach> const* reaches = nullptr);

    /// Paints the tile's washes into `wash` (premultiplied, all 0 on entry; straight on return):
    /// the whole image's flow and edge strokes, photorealism toward the blurred photograph, then
    /// every drawn masked area with its overrides, blended in by its mask. Flow strokes are drawn
    /// when they start inside `work` (the whole picture grown by the stroke margin, the same for
    /// every tile) and reach the tile, and painted only where the wash meets the tile: the
    /// finishing reads nothing else, and every deposit reads and writes its own pixel alone. A
    /// work rectangle under 3 pixels either way leaves the wash as it came.
    void RenderTile(RenderParameters<T> const& request, BrushScaleContext const& context, IntRect const& work,
                    Image<T>& wash, Image<T> const& source, Image<T> const& tile,
                    WatercolorPipelineData<T> const& data, SingleChannelImage<T> const& paper,
                    ProgressUpdateSink& sink) const;

    /// Every list's reaches under each mapping a tile draws under.
    StrokeReachCache strokeReaches;
};

/// The bias of the curve that turns a photorealism weight into the share of the blurred
/// photograph mixed back into the wash.
constexpr double kWatercolorPhotoBias = 0.2;

/// What one list of the stroke pass is drawn with.
struct WatercolorLook
{
    float size = 0.0f;
    double opacity = 0.0;
    /// Photorealism weight before the bias curve.
    float photorealism = 0.0f;
    /// 'PTbp' or the area's 'BEbs'.
    int brushSet = 0;
};

/// The whole image's look: size = brush size, opacity = 'PTco' / 200 + 0.4, photorealism
/// clamp('PTet' / 400, 0, 1).
WatercolorLook WatercolorImageLook(ParameterMap const& parameters, float brushSize);
/// An area's look: its 'BEsi' scales the size (at least smallest), its 'BEco' (limited to
/// -100..100) moves the coverage, its 'BEpr' (limited likewise) the photorealism; its own 'BEbs'.
WatercolorLook WatercolorAreaLook(ParameterMap const& parameters, ParameterMap const& overrides,
                                  float brushSize, float smallest);

extern template class WatercolorStrokeRenderer<unsigned char, unsigned char>;
extern template class WatercolorStrokeRenderer<unsigned short, unsigned char>;
