#pragma once

#include "media/toolkit/strokes/StrokeReach.h"
#include "render/masks/MaskLayers.h"
#include "strokes/dabs/DabStamping.h"
#include "strokes/render/StrokeRecords.h"
#include "strokes/render/StrokeRenderer.h"

#include <memory>
#include <vector>

class BrushScaleContext;
class ProgressUpdateSink;
template <class T> class ImpastoPipelineData;
template <class T> struct RenderParameters;

/// The impasto medium's lists, in analysis-image coordinates: background dabs, flow strokes and
/// edge strokes of the whole image and of every masked area; and the drawing of one tile from
/// them. Flow and edge strokes pick up the paint the earlier layers left on the canvas where they
/// start, and a tile draws every stroke its pixels depend on that way.
///
/// The set-up task fills a new renderer on every rebuild; afterwards render tasks only read it.
template <class T, class C> class ImpastoStrokeRenderer : public StrokeRenderer<T, C>
{
public:
    std::vector<BrushDab> backgroundDabs;
    std::vector<StrokePath> flowStrokes;
    std::vector<StrokePath> edgeStrokes;
    /// One list per masked area.
    std::vector<std::vector<BrushDab>> areaDabs;
    std::vector<std::vector<StrokePath>> areaFlowStrokes;
    std::vector<std::vector<StrokePath>> areaEdgeStrokes;

    explicit ImpastoStrokeRenderer(std::shared_ptr<TextureList> textures_)
        : StrokeRenderer<T, C>(std::move(textures_))
    {
    }

    /// The farthest any dab reaches from its start point, in analysis pixels (reach plus width).
    float DabExtent() const;

    /// Paints the tile's lists into canvas (premultiplied, all 0 on entry; straight on return) and
    /// their height into height (grey plus alpha, 16-bit, over the canvas's rectangle). context is
    /// the tile task's brush scale (its map is the one the render accepted); source the request's
    /// photograph; tile the output tile (its rectangle). A canvas under 3 pixels in either
    /// direction is left as it is. Flow strokes load their brushes from the canvas as the dabs
    /// left it, edge strokes from it as the flow strokes left it. Over the tile grown by 1 the
    /// canvas and the height come out as a canvas over the whole picture (grown by 1) would hold
    /// them, whatever the tile: each list is drawn in order as far as its strokes reach that ring
    /// or the pick-up points of a later list's strokes that do, on a canvas grown over those
    /// points when they lie outside it. Dabs are culled against that canvas grown by the longest
    /// dab, and past the ring printed at the marked strokes' pick-up points only.
    void RenderTile(RenderParameters<T> const& request, BrushScaleContext const& context, Image<T>& canvas,
                    Image<T> const& source, Image<T> const& tile, ImpastoPipelineData<T> const& data,
                    Image<unsigned short>& height, SingleChannelImage<T> const& paper,
                    ProgressUpdateSink& sink) const;

    /// Which strokes a tile draws and over what rectangle (`work`): the canvas's rectangle grown
    /// over the pick-up points of the strokes it must draw. Made before the canvas, a tile's
    /// canvas can cover `work` from the start instead of being copied out of a larger one.
    struct TilePlan
    {
        /// The areas as they were when the plan was made: the set-up of a later block may change
        /// the list.
        MaskLayers areas;
        IntRect work;
        std::vector<std::vector<char>> wholeMarks;
        DabPrintArea wholeDabArea;
        /// Per list, what its strokes draw: the ring and the pick-up points of the later lists.
        std::vector<DabPrintArea> wholeStrokeAreas;
        std::vector<std::vector<std::vector<char>>> areaMarks;
        std::vector<DabPrintArea> areaDabAreas;
        std::vector<std::vector<DabPrintArea>> areaStrokeAreas;
    };

    /// The plan of the tile for a canvas over canvasRect (context, tile and data as RenderTile's).
    TilePlan PlanTile(RenderParameters<T> const& request, BrushScaleContext const& context,
                      IntRect const& canvasRect, IntRect const& tileRect,
                      ImpastoPipelineData<T> const& data) const;

    /// The photograph over the tile, blurred, that the photorealism step pulls toward. Made before
    /// the canvas, the blur's working images are given back before the canvas is taken.
    std::unique_ptr<Image<T>> TilePhoto(RenderParameters<T> const& request, BrushScaleContext const& context,
                                        Image<T> const& source, IntRect const& tileRect,
                                        ProgressUpdateSink& sink) const;

    /// TilePhoto's colours laid into the tile's colour channels, its alpha kept (BlurPhotoIntoTile):
    /// the tile holds the photograph until the light writes the painting and is read only for its
    /// alpha before, so it can carry the blurred photograph that the strokes' photorealism reads.
    void BlurPhotoIntoTile(RenderParameters<T> const& request, BrushScaleContext const& context,
                           Image<T> const& source, Image<T>& tile, ProgressUpdateSink& sink) const;

    /// RenderTile by a plan made for this tile, with its TilePhoto (over the tile at least; only
    /// its colours are read), on a canvas over the canvas's rectangle.
    void RenderTile(TilePlan const& plan, Image<T> const& photo, RenderParameters<T> const& request,
                    BrushScaleContext const& context, Image<T>& canvas, Image<T> const& tile,
                    ImpastoPipelineData<T> const& data, Image<unsigned short>& height,
                    ProgressUpdateSink& sink) const;

private:
    /// The blur of the photograph the photorealism step pulls toward.
    static float PhotoSigma(BrushScaleContext const& context);

    /// Every list's reaches under the mappings tiles plan under (the lists as they were then).
    StrokeReachCache reaches_;
};

/// count PaintOperation<T> for the impasto dabs from one texture group: texture side ceil(size),
/// height scale rising from h0 to h1, opacity as given and a tone weight 0.5 r, r drawn from
/// [0, 0.3) after each texture is made, from a generator seeded with seed (the same set in every
/// tile). operations is emptied first.
template <class T>
void CreateDabOperations(Image<T>& target, Image<unsigned short>& height,
                         std::vector<std::shared_ptr<ColorOperation<T>>>& operations, int count, float size,
                         double h0, double h1, double opacity, int seed,
                         std::vector<std::shared_ptr<Image<unsigned char>>> const& group);

/// count ImpastoOperation<T> from one texture group as CreateDabOperations, with opacity
/// (0.75 + 0.25 r) x opacity, r drawn from [0.5, 1) before each operation is made, and the given
/// tone weight.
template <class T>
void CreateImpastoOperations(Image<T>& target, Image<unsigned short>& height,
                             std::vector<std::shared_ptr<ColorOperation<T>>>& operations, int count,
                             float size, double h0, double h1, double opacity, double toneWeight, int seed,
                             std::vector<std::shared_ptr<Image<unsigned char>>> const& group);

/// Draws the strokes in order with operations[k mod n] (ImpastoOperation<T>): a stroke whose first
/// mapped point lies outside the frame (the target's rectangle when null) grown by ceil(2 size)
/// is skipped, and so is one whose mark (one per stroke, when given) is 0; the others load the
/// brush with the target's pixel at the frame's pixel nearest that point, which the target must
/// cover (std::invalid_argument), then paint: with pickUpFirst the pixel as the target was before
/// the first stroke (a stroke outside the target is then refused before any is drawn), else as
/// the strokes before left it. With area only the area's rectangle and its single pixels are
/// drawn, and every other pixel keeps its value; with pickUpFirst, or when every pick-up point is
/// among them, each comes out as drawing over the whole target leaves it. Every 50 strokes reports
/// progress and asks the abort tester.
template <class T>
void RasterizeImpastoStrokes(std::vector<StrokePath> const& strokes, Image<T>& target,
                             std::vector<std::shared_ptr<ColorOperation<T>>> const& operations,
                             CoordinateMapping<double> const& mapping, AbortTester const& abort, float size,
                             ProgressUpdateSink& progress, IntRect const* frame = nullptr,
                             std::vector<char> const* marks = nullptr, bool pickUpFirst = false,
                             DabPrintArea const* area = nullptr);

extern template class ImpastoStrokeRenderer<unsigned char, unsigned char>;
extern template class ImpastoStrokeRenderer<unsigned short, unsigned char>;
