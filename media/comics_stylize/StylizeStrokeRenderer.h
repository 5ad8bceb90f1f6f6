#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"
#include "imaging/core/Vector2.h"
#include "render/parameters/ParameterMap.h"
#include "strokes/raster/PixelDrawers.h"
#include "strokes/render/StrokeRecords.h"
#include "strokes/render/StrokeRenderer.h"

#include <vector>

class AbortTester;
class BrushScaleContext;
class ProgressUpdateSink;
template <class T> class BrushfoldPipelineData;
template <class T> struct RenderParameters;

/// One round sample of a pen line's outline, in render pixels.
struct PenSample
{
    double x = 0.0;
    double y = 0.0;
    double radius = 0.0;
};

namespace stylize
{

/// Half-width below which a pen line is drawn fainter rather than thinner, and the width of the
/// antialiased ramp inside its edges, in render pixels.
constexpr double kPenEdge = 1.5;

/// The pen styles of 'PTst' and an area's 'BEps'.
enum PenStyle
{
    kTapered = 0,
    kUniform = 1,
    kWavy = 2,
};

/// A line's radius limit as a fraction of its scaled width for a width control c ('STpw' / 100):
/// c x 0.59999996 + 0.1, single precision (0.1 to 0.7).
float PenWidthFactor(float widthControl);

/// The width factor g(u) of a pen style at u (0 at the line's start, 1 at its end) for the line's
/// random value r: tapered 1 + u ((1 - r) 0.75 - 1), wavy (sin(u (9 r + 1) pi) + 1) 0.325 + 0.35,
/// every other style 1.
double PenStyleFactor(int style, double r, double u);

/// The stroke pass's pen colour: 'STec' of the map (RGB 192 when it is empty or unreadable) in the
/// layout's colour space and channel count, as stored samples (trunc(clamp(v, 0, 1) x full)); the
/// alpha sample, when the layout has one, is full.
template <class T> Pixel<T> PenColor(ParameterMap const& parameters, PixelOrganization const& layout);

} // namespace stylize

/// The stylize medium's pen lines, in analysis-image coordinates, and the drawing of one tile from
/// them. The set-up fills a new renderer on every rebuild; render tasks only read it, all at once,
/// each with its own layers. T = unsigned char, unsigned short; C = unsigned char.
///
/// `textures`, `dabs` and `areaDabs` belong to the list layout that the flat-colour media share;
/// this medium leaves them empty.
template <class T, class C> class StylizeStrokeRenderer : public StrokeRenderer<T, C>
{
public:
    std::vector<BrushDab> dabs;
    /// The pen lines of the whole image.
    std::vector<StrokePath> penStrokes;
    /// One list per masked area, by its slot; sized to the area count, left empty.
    std::vector<std::vector<BrushDab>> areaDabs;
    /// One pen-line list per masked area, by its slot; empty for an area that is not painted.
    std::vector<std::vector<StrokePath>> areaPenStrokes;

    /// Composites the pen colour into a target image at the coverage it is handed: the pen alpha
    /// trunc(clamp(coverage, 0, 1) x full) over the target pixel (straight-alpha over), colour and,
    /// when the target has one, alpha written where the target's layout keeps them (alpha first or
    /// last).
    class StylizedDrawer final : public StrokeRenderer<T, C>::PenDrawer
    {
    public:
        /// pen: the pen colour in the target's colour layout (its alpha is not read).
        StylizedDrawer(Image<T>& target, Pixel<T> const& pen);
        void DrawPixel(Vector2<int> const& xy, double coverage) override;
        IntRect GetBounds() const override { return target.bounds(); }

    private:
        Image<T>& target;
        /// The target's layout, with alpha (last) added when it has none.
        Pixel<T> penPixel;
        Pixel<T> result;
        Pixel<T> targetPixel;
        double opacity = 1.0;
    };

    /// The outline of one line in render pixels: per piece k of K (control points 3k to 3k + 3,
    /// mapped; a line of at most 6 points runs straight along its chord) N = max(1, ceil(width /
    /// step)) samples at tau = j / N of the Bezier piece, the radius running linearly from g(k / K)
    /// x radius(k) to g((k + 1) / K) x radius(k + 1), where radius(k) is the smaller of the two
    /// width limits of ComputeStrokeWidths (curvature limited, factor w) and g the style's
    /// factor for the random value r. Samples of radius exactly 0 are left out; the line's last
    /// point is not sampled. Empty for fewer than 4 control points.
    static std::vector<PenSample> BuildPenOutline(int style, StrokePath const& line,
                                                  CoordinateMapping<double> const& mapping, double r,
                                                  double step, float w);

    /// Hands the coverage of one outline to `drawer`, clipped to clip: a disc at every sample and
    /// a quadrilateral between consecutive samples of half-widths max(e, radius), with a ramp of
    /// e inside its sides, at intensity (min(rA / e, 1) + min(rB / e, 1)) / 2. A pixel may be
    /// handed on several times; wrap the drawer in a JzRasterize::MaxDrawer to keep the largest.
    /// Fewer than 2 samples draw nothing.
    static void RasterizePenOutline(JzRasterize::IDrawPixel& drawer, IntRect const& clip,
                                    std::vector<PenSample> const& outline, double e);

    /// One round sample: R = max(e, r); every pixel of [ceil(c - R), ceil(c + R)) within clip
    /// whose distance d from c is below R gets min((R - d) / e, 1) x min(r / e, 1).
    static void DrawPenDisk(JzRasterize::IDrawPixel& drawer, IntRect const& clip, Vector2<double> const& c,
                            double r, double e);

    /// Draws every line of the list into target, each composited once per pixel with its
    /// largest coverage, in the pen colour 'STec' of the request's map. Line i draws its random
    /// value U(0, styleEffect) from a generator seeded by the context's seed anew on every call,
    /// whether or not it reaches the target, so the pixels do not depend on the split into tiles.
    /// The radius limit is PenWidthFactor(widthControl) of the scaled width. Abort test and
    /// progress as WalkItems asks them, counting only the lines that reach the target
    /// (RenderAbortException; what was drawn stays).
    static void DrawPenStrokes(RenderParameters<T> const& request, BrushScaleContext const& context,
                               int penStyle, Image<T>& target, std::vector<StrokePath> const& lines,
                               float widthControl, float styleEffect, ProgressUpdateSink& sink);

    /// The stroke pass of one tile. `work` (with alpha, straight, over the pixels the caller keeps:
    /// the tile, or the tile grown by the margin) holds the flat colours, or in line art anything:
    /// it becomes the shading, the pen colour where the photograph's luminance lies below 'STtr' x
    /// 0.5 % of full, smoothed along its contours (transparent everywhere for 'STtr' 0). The pen
    /// lines of the whole image (unless 'STnl' is 0) and of every painted area (its own width,
    /// style and effect, blended into the pen layer by its mask) are laid over it. `source` is the
    /// request's source image, read mirrored into its rectangle, so the shading of a tile does not
    /// depend on the split. The shading is made and smoothed over shadingWork (the work image's
    /// rectangle when empty; it must hold that rectangle, std::invalid_argument), so that a work
    /// image no larger than the pixels its caller keeps has the shading of a larger one; the lines
    /// are drawn over the work image alone. A shading work under 3 pixels either way leaves the
    /// work image as it is.
    void RenderTile(RenderParameters<T> const& request, BrushScaleContext const& context, Image<T>& work,
                    Image<T> const& source, BrushfoldPipelineData<T> const& data, ProgressUpdateSink& sink,
                    IntRect const& shadingWork = IntRect()) const;

    /// Whether RenderTile makes the shading over shadingWork, at least 3 pixels either way; in
    /// line art the work image's pixels are then all replaced, whatever they held.
    static bool ShadesOver(IntRect const& shadingWork);
};

extern template class StylizeStrokeRenderer<unsigned char, unsigned char>;
extern template class StylizeStrokeRenderer<unsigned short, unsigned char>;
extern template Pixel<unsigned char> stylize::PenColor<unsigned char>(ParameterMap const&,
                                                                      PixelOrganization const&);
extern template Pixel<unsigned short> stylize::PenColor<unsigned short>(ParameterMap const&,
                                                                        PixelOrganization const&);
