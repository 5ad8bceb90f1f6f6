#pragma once

#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"
#include "strokes/raster/PixelDrawers.h"
#include "strokes/raster/RasterizerOperations.h"
#include "strokes/raster/StrokeRasterizer.h"
#include "strokes/render/StrokeRecords.h"

#include <memory>
#include <utility>
#include <vector>

class TextureList;

/// The base of every medium's stroke renderer. T is the pipeline's sample type (unsigned char or
/// unsigned short); C is the sample type of stroke and dab colours, unsigned char in every
/// renderer (colours are picked from the 8-bit analysis image in both pipelines).
///
/// A medium's set-up task creates its renderer and fills the lists its subclass declares; render
/// tasks then only read it, each with its own operations and rasteriser, so nothing is locked.
/// The shared operations read no member; they are members so that the media call them on their
/// renderer.
template <class T, class C> class StrokeRenderer
{
public:
    /// The medium's loaded brush textures.
    std::shared_ptr<TextureList> textures;

    /// Where the stylize medium's pen rasteriser composites its lines.
    class PenDrawer : public JzRasterize::IDrawPixel
    {
    public:
        ~PenDrawer() override = default;
        /// The rectangle of the drawable target.
        virtual IntRect GetBounds() const = 0;
    };

    /// What RasterizeStroke returns.
    static constexpr int kDrawn = 0;
    /// The stroke has no control points.
    static constexpr int kNoPoints = -1;
    /// Refused before anything was drawn: a mapped outline point that is not finite or lies
    /// beyond StrokeRasterizer::kMaxVertexCoordinate, or a width that would need an absurd
    /// number of strip entries.
    static constexpr int kRefused = -2;

    /// Strip entries beyond which a stroke is refused (2 x steps x pieces + 2; a stroke of
    /// 100 pieces 500 pixels wide needs 50 002).
    static constexpr long long kMaxStripEntries = 1LL << 22;

    StrokeRenderer() = default;
    explicit StrokeRenderer(std::shared_ptr<TextureList> textures_) : textures(std::move(textures_)) {}
    virtual ~StrokeRenderer() = default;

    /// Draws every stroke into target (whose bounds clip): stroke i with operations[i mod n],
    /// its colour set through SetColor (in 16-bit pipelines each sample v first becomes
    /// (v x 32768 + 128) / 255), at full width. With clip only the pixels inside it are drawn,
    /// each as drawing over the whole target leaves it; the others keep their values.
    /// Checks the abort tester before each stroke and throws RenderAbortException from it; what
    /// was drawn stays. Throws std::invalid_argument when strokes are given but no operation, or a
    /// null one. With reaches (one entry a stroke) the strokes it marks 0 are passed over, their
    /// colour not even set: a caller that knows where its strokes lie marks only those that
    /// draw nothing into the clip, so that their outlines are never built.
    static void RasterizeStrokes(std::vector<StrokePath> const& strokes, Image<T>& target,
                                 std::vector<std::shared_ptr<ColorOperation<T>>> const& operations,
                                 CoordinateMapping<double> const& mapping, AbortTester const& abortTester,
                                 IntRect const* clip = nullptr, std::vector<char> const* reaches = nullptr);

    /// Draws one stroke as a textured triangle strip through the rasteriser: the texture runs
    /// along the stroke over the operation's whole texture width and across it from row 0
    /// (side A, left of the direction of travel in image coordinates) to the last row (side B).
    /// Returns kDrawn, kNoPoints or kRefused. A stroke of one to three points has no piece and
    /// draws nothing. A one-piece stroke (4 to 6 points) is drawn along its chord. What cannot
    /// reach the rasteriser's clip is skipped before its steps are made, which changes neither
    /// a pixel nor the result. A stroke that may draw is drawn inside one
    /// IRasterizerOperation::Stroke of the operation, so the caller sets its colour (and all else
    /// the operation reads per stroke) before the call and changes nothing of it during it.
    static int RasterizeStroke(StrokeRasterizer& rasterizer, StrokePath const& stroke,
                               ColorOperation<T>& operation, bool keepFullWidth,
                               CoordinateMapping<double> const& mapping);

    /// Half widths of the stroke in target pixels at each piece end (pieces + 1 entries): first
    /// on side A, second on side B. All start at factor x the mapped width; unless keepFullWidth
    /// is set, bends narrow them (a one-sided bend on its inner side, an S-shaped piece on both).
    static void ComputeStrokeWidths(std::vector<double>& first, std::vector<double>& second,
                                    StrokePath const& stroke, CoordinateMapping<double> const& mapping,
                                    bool keepFullWidth, float widthFactor);
};

/// Puts strokes with more control points first. Unstable: strokes of equal point count may
/// come in any order.
template <class T> void SortStrokesByPointCount(std::vector<StrokePath>& strokes);

extern template class StrokeRenderer<unsigned char, unsigned char>;
extern template class StrokeRenderer<unsigned short, unsigned char>;
extern template void SortStrokesByPointCount<unsigned char>(std::vector<StrokePath>&);
extern template void SortStrokesByPointCount<unsigned short>(std::vector<StrokePath>&);
