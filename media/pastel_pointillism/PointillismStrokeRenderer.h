#pragma once

#include "strokes/dabs/AnalysisImages.h"
#include "strokes/render/StrokeRecords.h"
#include "strokes/render/StrokeRenderer.h"

#include <memory>
#include <vector>

class BrushScaleContext;
class ProgressUpdateSink;
template <class T> class PointillismPipelineData;
template <class T> struct RenderParameters;

/// The pointillism medium's dots, in analysis-image coordinates, and the drawing of one tile from
/// them: the dots stamped with the three dot textures, paper grain, a pull toward the blurred
/// photograph; then every masked area again from its own dots into layers that replace the
/// tile's by the area's mask. Besides colour the dots lay paint height, which the tile task lights.
///
/// A dot is a BrushDab: its position the seed point (moved back one walking step when the dot is
/// stretched), its size the dot width, its reach half the walked length along the local edge.
/// The set-up task fills a new renderer on every rebuild; afterwards render tasks only read it.
template <class T, class C> class PointillismStrokeRenderer : public StrokeRenderer<T, C>
{
public:
    std::vector<BrushDab> dots;
    /// One list per masked area.
    std::vector<std::vector<BrushDab>> areaDots;
    /// The farthest any dot reaches from its position, in analysis pixels (UpdateDabExtent).
    float dabExtent = 0.0f;

    explicit PointillismStrokeRenderer(std::shared_ptr<TextureList> textures_)
        : StrokeRenderer<T, C>(std::move(textures_))
    {
    }

    /// Sets dabExtent from every dot list; the set-up calls it after placing the dots.
    void UpdateDabExtent();

    /// Replaces dots with one dot per blue-noise point over the analysis rectangle grown by the
    /// base size d = max(0.8 m, S), at spacing max(0.4, (0.6 - 0.35 coverage) d), visited in a
    /// seeded shuffle. Each dot takes the colour of images.color at the point (nearest pixel of
    /// the rectangle shrunk by 1), a width of d x U(1, 1.3) (at least m), is stretched along the
    /// edge by OrientDot over the walking length lengthFactor x d and has its colour varied in Lab
    /// by variation. Points over fully transparent pixels get no dot. An analysis rectangle of 2
    /// pixels or less across leaves the list as it was. Reads images.color, directionU and
    /// directionV, which must cover the colour image (std::invalid_argument otherwise). The dots
    /// are made side by side on the pool, each with the draws one walk over the points gives it;
    /// then the abort tester is asked and progress reported as WalkItems does over the points (an
    /// abort keeps the dots of the points walked).
    static void PlaceDots(std::vector<BrushDab>& dots, AbortTester const& abort,
                          BrushScaleContext const& context, AnalysisImages const& images,
                          ProgressUpdateSink& progress, float brushSize, float coverage, float variation,
                          float lengthFactor, float smallestSize);

    /// Stretches a dot (position, size, unit axis in reach, colour set) along its axis: steps of
    /// 0.5 W / size, ceil(W / step) of them, walked until the colour under the step differs from
    /// the dot's by more than 51 (root-sum-square over the colour channels / sqrt 3). The reach
    /// becomes the walked vector; a dot whose walk is longer than its size and whose position lies
    /// in the image moves back by one step truncated to whole pixels. Returns 0.
    static int OrientDot(BrushDab& dot, Image<unsigned char> const& color, float walkingLength);

    /// Paints the tile's dots into canvas (premultiplied, all 0 on entry; straight on return)
    /// and their height into height (grey plus alpha, 16-bit, over the canvas's rectangle).
    /// context is the tile task's brush scale; source is the request's photograph, tile the
    /// output tile, whose colours hold the blurred photograph on return (TileDrawing), its alpha
    /// kept; paper the paper tile over the canvas's rectangle. A canvas under 3 pixels in either
    /// direction is left as it is, and so is the tile.
    void RenderTile(RenderParameters<T> const& request, BrushScaleContext const& context, Image<T>& canvas,
                    Image<T> const& source, Image<T>& tile, PointillismPipelineData<T> const& data,
                    Image<unsigned short>& height, SingleChannelImage<T> const& paper,
                    ProgressUpdateSink& sink) const;
};

extern template class PointillismStrokeRenderer<unsigned char, unsigned char>;
extern template class PointillismStrokeRenderer<unsigned short, unsigned char>;
