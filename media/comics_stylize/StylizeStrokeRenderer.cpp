/*
 * Draws the stylize look for one tile: optional line-art shading, then pen lines composited over
 * it. RenderTile drives the work; it collects the image-wide lines and the mask areas' own lines
 * in a separate pen layer and lays that over the work image last. DrawPenStrokes turns each stroke
 * path into a chain of round samples with BuildPenOutline, and RasterizePenOutline covers the
 * chain with discs and quads. The coverages go to a PenStamp, which keeps the largest one per
 * pixel until the line is finished. Random values depend on the seed and the line order alone, so
 * neighbouring tiles agree.
 */
#include "media/comics_stylize/StylizeStrokeRenderer.h"

#include "imaging/blur/AnisotropicBlur.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ImageImpl.h"
#include "imaging/core/PooledImage.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/geometry/Line2.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/operations/Compositing.h"
#include "media/family/MediumFamily.h"
#include "media/family/StrokeRenderShared.h"
#include "media/toolkit/blend/MaskCompositing.h"
#include "render/color/JzColor.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/BrushfoldPipelineData.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/scale/BrushScaleContext.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{

/// The pen pixel's layout: the target's, with alpha (last) added when it has none.
PixelOrganization PenLayout(PixelOrganization const& o)
{
    // Coverage travels in the pen's alpha, so a layout without alpha cannot serve as it is.
    if (o.hasAlpha)
        return o;
    return PixelOrganization(o.space, o.colorChannels, true, true, true);
}

/// The pen alpha of a coverage: trunc(min(clamp(c, 0, 1), 1) x full); 0 for NaN.
template <class T> T PenAlpha(double coverage)
{
    double const a = std::min(std::max(coverage, 0.0), 1.0);
    // The negated test also catches NaN, which passes through the min and max above and must not
    // reach the integer cast.
    if (!(a > 0.0))
        return T(0);
    // The cast truncates: with a full value of 255, a coverage of 0.5 gives 127.
    return static_cast<T>(static_cast<int>(a * static_cast<double>(SampleTraits<T>::kFull)));
}

/// The integer pixel box [floor(x0), ceil(x1)) x [floor(y0), ceil(y1)) within clip, the bounds
/// limited in double first, so that far-away or non-finite points never overflow an int.
IntRect ClippedBox(double x0, double y0, double x1, double y1, IntRect const& clip)
{
    // Clamping happens before the cast because converting an out-of-range double to int is
    // undefined. With a clip of 0 to 100, a bound of -1e12 becomes 0, and bounds of 2.3 and 5.1
    // give the pixels 2 to 5.
    auto lim = [](double v, int lo, int hi)
    { return std::isnan(v) ? lo : std::min(std::max(v, double(lo)), double(hi)); };
    IntRect r(static_cast<int>(std::floor(lim(x0, clip.x0, clip.x1))),
              static_cast<int>(std::floor(lim(y0, clip.y0, clip.y1))),
              static_cast<int>(std::ceil(lim(x1, clip.x0, clip.x1))),
              static_cast<int>(std::ceil(lim(y1, clip.y0, clip.y1))));
    // A NaN lower bound falls back to the clip's edge, but a NaN upper bound means that nothing is
    // drawn.
    if (std::isnan(x1) || std::isnan(y1) || r.IsEmpty())
        return IntRect(0, 0, 0, 0);
    return r;
}

/// The largest coverage of one line per pixel, kept as the pen alpha in a plane over the target,
/// and composited over the target once per line as a row of the pen colour at that alpha at a
/// time: the same pixels as compositing each pixel of a JzRasterize::MaxDrawer in row order,
/// without a map of pixels. The pen alpha is a non-decreasing function of the coverage, so the
/// largest alpha is the alpha of the largest coverage; pixels left at alpha 0 are not changed by
/// the composite. The colour is the same everywhere, so only the alpha needs a sample per pixel.
template <class T> class PenStamp final : public JzRasterize::IDrawPixel
{
public:
    // Writes the pen colour into the whole row once. Flush then changes only the alpha samples, so
    // the colour must never be overwritten afterwards.
    PenStamp(Image<T>& target_, Pixel<T> const& pen)
        : target(target_), layout(PenLayout(target_.organization)),
          alphas(PooledPlane<T>(target_.bounds(), alphaBytes)), alpha(layout.AlphaIndex()),
          row(static_cast<size_t>(target_.bounds().Width()) * static_cast<size_t>(layout.totalChannels))
    {
        // The plane must be all zero before a line starts, since DrawPixel compares with what is
        // there; Flush restores that state after the line.
        alphas.Fill(T(0), alphas.bounds());
        int const channels = layout.totalChannels;
        for (size_t i = 0; i < row.size(); i += static_cast<size_t>(channels))
            for (int k = 0; k < layout.colorChannels; ++k)
                row[i + static_cast<size_t>(layout.ColorStart() + k)] =
                    pen.samples[pen.organization.ColorStart() + k];
    }

    // Keeps the maximum instead of adding up, so the overlapping discs and quads of one line do
    // not darken each other: an alpha of 127 followed by 90 stays 127. There is no bounds check;
    // callers must clip to the target, as ClippedBox does.
    void DrawPixel(Vector2<int> const& xy, double coverage) override
    {
        T const a = PenAlpha<T>(coverage);
        if (a == T(0))
            return;
        T* s = alphas.PixelAddress(xy.x, xy.y);
        if (a > *s)
            *s = a;
        // The box is half-open and grows only for pixels with a visible alpha, which limits the
        // work of Flush to the part the line reached.
        touched.x0 = std::min(touched.x0, xy.x);
        touched.y0 = std::min(touched.y0, xy.y);
        touched.x1 = std::max(touched.x1, xy.x + 1);
        touched.y1 = std::max(touched.y1, xy.y + 1);
    }

    /// Composites the line and clears the stamp for the next one.
    void Flush()
    {
        if (touched.IsEmpty())
            return;
        int const channels = layout.totalChannels;
        int const rowBytes = static_cast<int>(row.size() * sizeof(T));
        for (int y = touched.y0; y < touched.y1; ++y)
        {
            T* s = alphas.PixelAddress(touched.x0, y);
            // The first pixel of the row stands for touched.x0, whatever that is. This works
            // because the colour is the same at every position.
            T* p = row.data() + alpha;
            for (int x = touched.x0; x < touched.x1; ++x, ++s, p += channels)
            {
                *p = *s;
                *s = T(0);
            }
            // Only the first touched.Width() pixels of the row belong to this image; alphas left
            // behind them by a wider line are not read.
            Image<T> const line(layout, IntRect(touched.x0, y, touched.x1, y + 1), row.data(), rowBytes);
            JzImageUtils::CompositeFramebuffer(line.bounds(), line, target, target);
        }
        Reset();
    }

private:
    void Reset()
    {
        // An inverted box, so that the first pixel sets all four sides: (5, 7) makes it [5, 6) x
        // [7, 8).
        touched = IntRect(std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
                          std::numeric_limits<int>::min(), std::numeric_limits<int>::min());
    }

    Image<T>& target;
    PixelOrganization const layout;
    // Must stay declared before alphas, which is built on these bytes: members are constructed in
    // this order and destroyed in reverse. In the same way layout has to come before alpha and
    // row.
    scratch::ImageBlock alphaBytes;
    SingleChannelImage<T> alphas;
    int alpha;
    /// One row of the pen colour, its alpha samples those of the row being composited.
    std::vector<T> row;
    IntRect touched{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
                    std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
};

/// The reach of a line's pixels from its mapped control points, in render pixels: its largest
/// radius (width limits times the style's largest factor), at least the pen edge, plus the
/// rounding of the disc boxes.
double LineReach(std::vector<double> const& first, std::vector<double> const& second, int style, double r)
{
    double limit = 0.0;
    for (double v : first)
        limit = std::max(limit, std::abs(v));
    for (double v : second)
        limit = std::max(limit, std::abs(v));
    // The tapered factor is linear in u and is 1 at the start, so its largest size is at one of
    // the ends: r = 0.2 ends at 0.6 and leaves g at 1, while r = -1 ends at 1.5. The wavy factor
    // stays between 0.35 and 1 and needs no extra room.
    double g = 1.0;
    if (style == stylize::kTapered)
        g = std::max(1.0, std::abs(stylize::PenStyleFactor(style, r, 1.0)));
    // The pen edge is the lower limit because the rasterizer widens thinner radii to it.
    return std::max(stylize::kPenEdge, limit * g) + 2.0;
}

} // namespace

namespace stylize
{

// A control of 0 still leaves a factor of 0.1, so the line does not vanish; 0.5 gives 0.4 and 1
// gives about 0.7.
float PenWidthFactor(float widthControl)
{
    return widthControl * 0.59999996f + 0.1f;
}

double PenStyleFactor(int style, double r, double u)
{
    if (style == kTapered)
        return 1.0 + u * ((1.0 - r) * 0.75 - 1.0);
    if (style == kWavy)
        return (std::sin(u * (9.0 * r + 1.0) * 3.141592654) + 1.0) * 0.325 + 0.35;
    return 1.0;
}

template <class T> Pixel<T> PenColor(ParameterMap const& parameters, PixelOrganization const& layout)
{
    JzColor color;
    color.FromString(GetStringParameter(parameters, ParamId::STec));
    // The colour is read in a layout without alpha but with the same space and channel count, so
    // f.samples[k] matches the k-th colour channel of the result wherever that layout puts its
    // alpha.
    PixelOrganization const plain(layout.space, layout.colorChannels, false, true, true);
    Pixel<float> f(plain);
    color.ToPixel(f);
    Pixel<T> pixel(layout);
    float const full = static_cast<float>(SampleTraits<T>::kFull);
    for (int k = 0; k < layout.colorChannels; ++k)
    {
        // Values outside 0 to 1 are clamped before scaling, and the cast truncates, as PenAlpha
        // does.
        float const v = f.samples[k];
        pixel.samples[layout.ColorStart() + k] =
            v < 0.0f ? T(0) : static_cast<T>(static_cast<int>(std::min(1.0f, v) * full));
    }
    if (layout.hasAlpha)
        pixel.samples[layout.AlphaIndex()] = static_cast<T>(SampleTraits<T>::kFull);
    return pixel;
}

} // namespace stylize

// Copies only the colour of the pen; the alpha is set anew for each pixel in DrawPixel.
template <class T, class C>
StylizeStrokeRenderer<T, C>::StylizedDrawer::StylizedDrawer(Image<T>& target_, Pixel<T> const& pen)
    : target(target_), penPixel(PenLayout(target_.organization)), result(PenLayout(target_.organization)),
      targetPixel(target_.organization)
{
    PixelOrganization const& o = penPixel.organization;
    for (int k = 0; k < o.colorChannels; ++k)
        penPixel.samples[o.ColorStart() + k] = pen.samples[pen.organization.ColorStart() + k];
}

template <class T, class C>
void StylizeStrokeRenderer<T, C>::StylizedDrawer::DrawPixel(Vector2<int> const& xy, double coverage)
{
    // Pixels outside the target are dropped here, so callers of this drawer need not clip, unlike
    // those of PenStamp.
    if (!target.bounds().Contains(xy))
        return;
    // Opacity scales the coverage before it is truncated: 0.5 * 0.5 gives 63 of 255.
    penPixel.samples[penPixel.organization.AlphaIndex()] = PenAlpha<T>(opacity * coverage);
    // targetPixel is pointed at the image's own samples, so the writes at the end of this method
    // change the target directly. The composite goes to result first because the target pixel is
    // also one of its inputs.
    targetPixel.samples = target.PixelAddress(xy.x, xy.y);
    PixelOrganization const& to = target.organization;
    // Where neither pixel has alpha the composite writes no colour: start from the target's, so
    // that no colour of an earlier pixel is carried over.
    if (to.hasAlpha)
        for (int k = 0; k < to.totalChannels; ++k)
            result.samples[k] = targetPixel.samples[k];
    result.CompositeFramebuffer(penPixel, targetPixel);
    PixelOrganization const& ro = result.organization;
    for (int k = 0; k < to.colorChannels; ++k)
        targetPixel.samples[to.ColorStart() + k] = result.samples[ro.ColorStart() + k];
    if (to.hasAlpha)
        targetPixel.samples[to.AlphaIndex()] = result.samples[ro.AlphaIndex()];
}

// Samples a path of cubic Bezier segments into points with radii. Segment k uses the points 3k to
// 3k + 3 and shares its ends with its neighbours, so 7 points make 2 segments; fewer than 4 points
// give an empty outline. The radius at a segment's end is the smaller of the left and right widths
// times the style factor, and it is interpolated linearly in between. The widths must therefore
// hold K + 1 entries.
template <class T, class C>
std::vector<PenSample> StylizeStrokeRenderer<T, C>::BuildPenOutline(int style, StrokePath const& line,
                                                                    CoordinateMapping<double> const& mapping,
                                                                    double r, double step, float w)
{
    std::vector<PenSample> outline;
    size_t const P = line.points.size();
    if (P < 4)
        return outline;
    std::vector<double> left;
    std::vector<double> right;
    StrokeRenderer<T, C>::ComputeStrokeWidths(left, right, line, mapping, false, w);
    size_t const K = (P - 1) / 3;
    // The sample count follows from the line's width, not its length: a width of 5.2 with a step
    // of 1 gives 6 samples in each segment. The test n >= 1.0 also sends zero, negative and NaN
    // widths to a single sample.
    double const n = std::ceil(line.width / step);
    // A width of thousands of pixels is not a pen line; the cap only keeps the sample count sane.
    int const N = n >= 1.0 ? static_cast<int>(std::min(n, 4096.0)) : 1;
    outline.reserve(K * static_cast<size_t>(N));
    // Up to 6 points hold just one segment, which is drawn straight: its inner control points are
    // moved to the thirds of the chord.
    bool const straight = P <= 6;
    for (size_t k = 0; k < K; ++k)
    {
        Vector2<double> const c0 = mapping.Map(line.points[3 * k]);
        Vector2<double> c1 = mapping.Map(line.points[3 * k + 1]);
        Vector2<double> c2 = mapping.Map(line.points[3 * k + 2]);
        Vector2<double> const c3 = mapping.Map(line.points[3 * k + 3]);
        if (straight)
        {
            c1 = Vector2<double>(c0.x + (c3.x - c0.x) / 3.0, c0.y + (c3.y - c0.y) / 3.0);
            c2 = Vector2<double>(c0.x + (c3.x - c0.x) * 2.0 / 3.0, c0.y + (c3.y - c0.y) * 2.0 / 3.0);
        }
        double const u0 = static_cast<double>(k) / static_cast<double>(K);
        double const u1 = static_cast<double>(k + 1) / static_cast<double>(K);
        double const R0 = stylize::PenStyleFactor(style, r, u0) * std::min(left[k], right[k]);
        double const R1 = stylize::PenStyleFactor(style, r, u1) * std::min(left[k + 1], right[k + 1]);
        for (int j = 0; j < N; ++j)
        {
            // t stays below 1, so a joint is not sampled twice: it comes from the next segment at
            // t = 0. The last point of the whole line is not sampled either.
            double const t = static_cast<double>(j) / static_cast<double>(N);
            double const R = R0 + (R1 - R0) * t;
            // A sample without radius is left out, and the rasterizer then joins the samples on
            // either side of it.
            if (R == 0.0)
                continue;
            double const s = 1.0 - t;
            double const b0 = s * s * s;
            double const b1 = 3.0 * s * s * t;
            double const b2 = 3.0 * s * t * t;
            double const b3 = t * t * t;
            outline.push_back(PenSample{b0 * c0.x + b1 * c1.x + b2 * c2.x + b3 * c3.x,
                                        b0 * c0.y + b1 * c1.y + b2 * c2.y + b3 * c3.y, R});
        }
    }
    return outline;
}

// Draws a disc whose coverage falls to 0 over the outer distance e, which must be positive. With e
// = 1 and r = 3, a pixel at distance 2.5 gets 0.5. A radius below e is widened to e and fades
// instead: r = 0.25 gives a disc of radius 1 with 0.25 at its centre, so thin lines get lighter
// rather than breaking up.
template <class T, class C>
void StylizeStrokeRenderer<T, C>::DrawPenDisk(JzRasterize::IDrawPixel& drawer, IntRect const& clip,
                                              Vector2<double> const& c, double r, double e)
{
    double const R = std::max(e, r);
    // [ceil(c - R), ceil(c + R)): every bound rounded up.
    IntRect const box =
        ClippedBox(std::ceil(c.x - R), std::ceil(c.y - R), std::ceil(c.x + R), std::ceil(c.y + R), clip);
    double const intensity = std::min(r / e, 1.0);
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
        {
            double const dx = x - c.x;
            double const dy = y - c.y;
            double const d = std::sqrt(dx * dx + dy * dy);
            if (d < R)
                drawer.DrawPixel(Vector2<int>(x, y), std::min((R - d) / e, 1.0) * intensity);
        }
}

// Covers the outline with a disc at each sample and a quad between neighbours. The pieces overlap,
// so the drawer has to keep the largest coverage per pixel, as PenStamp does, or the joints would
// turn darker. An outline of fewer than two samples draws nothing, not even a disc.
template <class T, class C>
void StylizeStrokeRenderer<T, C>::RasterizePenOutline(JzRasterize::IDrawPixel& drawer, IntRect const& clip,
                                                      std::vector<PenSample> const& outline, double e)
{
    if (outline.size() < 2)
        return;
    for (size_t i = 0; i + 1 < outline.size(); ++i)
    {
        PenSample const& A = outline[i];
        PenSample const& B = outline[i + 1];
        DrawPenDisk(drawer, clip, Vector2<double>(A.x, A.y), A.radius, e);
        double const bx = B.x - A.x;
        double const by = B.y - A.y;
        double const length = std::sqrt(bx * bx + by * by);
        Vector2<double> n(1.0, 0.0);
        // Samples that nearly coincide have no usable direction; the fixed normal avoids a
        // division by almost zero.
        if (!(length < 1e-10))
            n = Vector2<double>(by / length, -bx / length);
        // Widened to at least e, as in DrawPenDisk, so that the quad and its discs have matching
        // sides.
        double const a = std::max(e, A.radius);
        double const b = std::max(e, B.radius);
        Vector2<double> const c1(A.x + a * n.x, A.y + a * n.y);
        Vector2<double> const c2(A.x - a * n.x, A.y - a * n.y);
        Vector2<double> const c3(B.x + b * n.x, B.y + b * n.y);
        Vector2<double> const c4(B.x - b * n.x, B.y - b * n.y);
        // The four lines run round the quad in one direction, which gives the signed distances the
        // same sign inside it.
        Line2<double> const start(c1, c2);
        Line2<double> const side1(c2, c4);
        Line2<double> const end(c4, c3);
        Line2<double> const side2(c3, c1);
        IntRect const box =
            ClippedBox(std::min({c1.x, c2.x, c3.x, c4.x}), std::min({c1.y, c2.y, c3.y, c4.y}),
                       std::max({c1.x, c2.x, c3.x, c4.x}), std::max({c1.y, c2.y, c3.y, c4.y}), clip);
        // Averages the fading of both ends: with e = 1, radii of 0.5 and 2 give 0.5 * (0.5 + 1) =
        // 0.75.
        double const k = 0.5 * (std::min(A.radius / e, 1.0) + std::min(B.radius / e, 1.0));
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x)
            {
                Vector2<double> const p(x, y);
                // One end is inclusive and the other is not, so a pixel exactly on the border of
                // two quads in a straight run belongs to the later one only.
                if (start.SignedDistance(p) >= 0.0 && end.SignedDistance(p) > 0.0)
                {
                    // The distance to the nearer long side sets the coverage, which is full from a
                    // distance of e inwards. The short ends get no soft edge; the discs cover
                    // them.
                    double const d = std::min(side1.SignedDistance(p), side2.SignedDistance(p));
                    drawer.DrawPixel(Vector2<int>(x, y), std::clamp(d / e, 0.0, 1.0) * k);
                }
            }
    }
    PenSample const& last = outline.back();
    DrawPenDisk(drawer, clip, Vector2<double>(last.x, last.y), last.radius, e);
}

// Draws a list of lines into the target in list order, each composited as a whole over those
// before it. Missing request parameters throw even when the list is empty, because the pen colour
// is looked up first.
template <class T, class C>
void StylizeStrokeRenderer<T, C>::DrawPenStrokes(RenderParameters<T> const& request,
                                                 BrushScaleContext const& context, int penStyle,
                                                 Image<T>& target, std::vector<StrokePath> const& lines,
                                                 float widthControl, float styleEffect,
                                                 ProgressUpdateSink& sink)
{
    if (!request.parameters)
        throw std::invalid_argument("Pen lines need the request's parameters");
    Pixel<T> const pen = stylize::PenColor<T>(*request.parameters, PenLayout(target.organization));
    size_t const n = lines.size();
    if (n == 0 || target.bounds().IsEmpty())
        return;
    // Seeded afresh on each call, so the same list gets the same values in whichever tile it is
    // drawn.
    RandomGenerator random(context.randomSeed);
    float const w = stylize::PenWidthFactor(widthControl);
    CoordinateMapping<double> const mapping = MapAnalysisToRender(context, request.pixelScale).strokes;
    IntRect const clip = target.bounds();
    PenStamp<T> stamp(target, pen);
    std::vector<double> left;
    std::vector<double> right;
    // The callback shares random, stamp and the two width buffers between lines, so the items have
    // to be taken one at a time and in order.
    WalkItems(
        n, TesterOrNever(request.abortTester), sink,
        [&](size_t i)
        {
            // Drawn before any early return: if a skipped line used no value, the lines after it
            // would change shape from tile to tile.
            double const r = random.NextDouble(0.0, static_cast<double>(styleEffect));
            StrokePath const& line = lines[i];
            if (line.points.size() < 4)
                return false;
            // A line whose control points (which hold its curve), grown by its widest reach, miss the
            // target draws nothing there: skip its outline, after its random value is drawn.
            StrokeRenderer<T, C>::ComputeStrokeWidths(left, right, line, mapping, false, w);
            double const reach = LineReach(left, right, penStyle, r);
            double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
            double x1 = -x0, y1 = -x0;
            for (Vector2<double> const& q : line.points)
            {
                Vector2<double> const p = mapping.Map(q);
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
            // Written as a negated test so that NaN coordinates also count as a miss.
            if (!(x1 + reach >= clip.x0 && x0 - reach <= clip.x1 && y1 + reach >= clip.y0 &&
                  y0 - reach <= clip.y1))
                return false;
            std::vector<PenSample> const outline = BuildPenOutline(penStyle, line, mapping, r, 1.0, w);
            RasterizePenOutline(stamp, clip, outline, stylize::kPenEdge);
            // Has to run before the next line starts, or the two would merge into one maximum
            // instead of being laid over each other.
            stamp.Flush();
            return true;
        },
        0.0, 1.0);
}

// Shading needs at least 3 pixels in both directions; an area of 2 x 500 is refused.
template <class T, class C> bool StylizeStrokeRenderer<T, C>::ShadesOver(IntRect const& shadingWork)
{
    return shadingWork.Width() >= 3 && shadingWork.Height() >= 3;
}

// Renders one tile into work. In line-art mode work is overwritten with the pen colour, using a
// smoothed luminance threshold as alpha; otherwise its content is kept as the ground. The pen
// layer is composited on top. An empty shadingWork stands for the bounds of work.
template <class T, class C>
void StylizeStrokeRenderer<T, C>::RenderTile(RenderParameters<T> const& request,
                                             BrushScaleContext const& context, Image<T>& work,
                                             Image<T> const& source, BrushfoldPipelineData<T> const& data,
                                             ProgressUpdateSink& sink, IntRect const& shadingWork) const
{
    MaskLayers const areas = data.maskLayers;
    IntRect const r = work.bounds();
    IntRect const sw = shadingWork.IsEmpty() ? r : shadingWork;
    // The mask is made over sw but read over the tile, so sw has to contain the tile. A larger sw
    // gives the blur real neighbours beyond the tile's border.
    if (!r.EnclosedBy(sw))
        throw std::invalid_argument("The stylize shading must be made over the work image at least");
    // Leaves work untouched, and draws no pen lines either.
    if (!ShadesOver(sw))
        return;
    if (!work.organization.hasAlpha)
        throw std::invalid_argument("The stylize stroke pass needs a work image with alpha");
    AbortTester const& abort = TesterOrNever(request.abortTester);
    ParameterMap const& map = context.parameters;
    int const full = SampleTraits<T>::kFull;
    bool const lineArt = GetIntParameter(map, ParamId::STsm) == ParamId::STla;
    PixelOrganization const& wo = work.organization;

    ProgressRange A(sink, 0.2, 0.5);
    if (lineArt)
    {
        // STtr counts at half strength: 60 gives 0.3, and with a full value of 255 the threshold
        // is 76, so darker pixels are shaded.
        float const s = static_cast<float>(GetIntParameter(map, ParamId::STtr)) * 0.5f * 0.01f;
        if (s != 0.0f)
        {
            int const t = s < 0.0f ? 0 : static_cast<int>(std::min(1.0f, s) * static_cast<float>(full));
            scratch::ImageBlock maskBytes;
            SingleChannelImage<T> mask = PooledPlane<T>(sw, maskBytes);
            IntRect const sr = source.bounds();
            // An empty rectangle has nothing to mirror into, so it is refused before the first
            // lookup.
            if (sr.IsEmpty())
                throw std::invalid_argument("The stylize shading needs the source image");
            PixelOrganization const so = source.organization;
            // Mirroring into the source works on each axis alone: the tile's source columns are
            // found once, its rows once per row.
            std::vector<ptrdiff_t> columns(static_cast<size_t>(sw.Width()));
            // Offsets are in samples from the start of a source row, so the inner loop below only
            // adds them to the row's address.
            for (int x = sw.x0; x < sw.x1; ++x)
                columns[static_cast<size_t>(x - sw.x0)] =
                    static_cast<ptrdiff_t>(sr.ReflectInside(Vector2<int>(x, sr.y0)).x - sr.x0) *
                    source.pixelStep;
            for (int y = sw.y0; y < sw.y1; ++y)
            {
                T* m = mask.PixelAddress(sw.x0, y);
                T const* row = source.PixelAddress(sr.x0, sr.ReflectInside(Vector2<int>(sr.x0, y)).y);
                for (ptrdiff_t const column : columns)
                {
                    int const l = static_cast<int>(PixelLuminance(so, row + column));
                    *m++ = l < t ? static_cast<T>(full) : T(0);
                }
            }
            // The shading smoothed along its contours, twice.
            {
                ProgressRange B1(A, 0.15, 0.2);
                JzImageUtils::AnisotropicBlur(mask, 0.0, abort, B1);
                ProgressRange B2(A, 0.2, 0.25);
                JzImageUtils::AnisotropicBlur(mask, 0.0, abort, B2);
            }
            Pixel<T> const pen = stylize::PenColor<T>(request.parameters ? *request.parameters : map, wo);
            // The layout in locals: stores of samples could otherwise alias it and force its
            // reload for every pixel.
            int const colours = wo.colorChannels;
            int const cs = wo.ColorStart();
            int const ai = wo.AlphaIndex();
            int32_t const step = work.pixelStep;
            std::vector<T> const colour(pen.samples + cs, pen.samples + cs + colours);
            for (int y = r.y0; y < r.y1; ++y)
            {
                T* p = work.PixelAddress(r.x0, y);
                T const* m = mask.PixelAddress(r.x0, y);
                for (int x = r.x0; x < r.x1; ++x, p += step, ++m)
                {
                    // The colour is written at full strength even where the mask is 0; the alpha
                    // alone decides what shows, which is what straight alpha means.
                    std::copy(colour.begin(), colour.end(), p + cs);
                    p[ai] = *m;
                }
            }
        }
        else
        {
            // With a threshold of 0 there is no shading, and the lines are drawn on a transparent
            // ground.
            work.Fill(T(0), r);
        }
        // The samples above are not premultiplied, and the final composite has to know it. wo
        // refers to this same organization, so the pen layers created below take over the flag.
        work.organization.straightAlpha = 1;
    }

    ProgressRange lines(sink, lineArt ? 0.25 : 0.5, 0.8);
    ProgressRange D(sink, 0.8, 1.0);
    // Pooled bytes, as the shading mask's: a fresh allocation's pages would be faulted in one by
    // one at the first touch.
    scratch::ImageBlock penBytes;
    Image<T> pen = PooledImage<T>(wo, r, penBytes);
    // Lines are composited onto this layer, so it has to start out transparent.
    pen.Fill(T(0), r);
    float const widthControl = static_cast<float>(GetIntParameter(map, ParamId::STpw)) * 0.01f;
    float const effect = static_cast<float>(GetIntParameter(map, ParamId::STss)) * 0.01f;
    // A value of 0 drops only the image-wide lines; the areas below are still drawn.
    if (static_cast<float>(GetIntParameter(map, ParamId::STnl)) * 0.01f != 0.0f)
        DrawPenStrokes(request, context, GetIntParameter(map, ParamId::PTst), pen, penStrokes, widthControl,
                       effect, lines);

    int const count = areas.Count();
    std::unique_ptr<Image<T>> layer;
    for (int i = 0; i < count; ++i)
    {
        float const lo = static_cast<float>(i) / static_cast<float>(count);
        float const hi = static_cast<float>(i + 1) / static_cast<float>(count);
        ProgressRange E(D, lo, hi);
        ProgressRange F(E, 0.1, 0.3);
        // An area without painted strokes is passed over, except area 0 when the host's selection
        // stands in for it.
        bool const painted = areas.Strokes(i) && !areas.Strokes(i)->strokes.empty();
        if (!painted && !(i == 0 && data.UsesHostSelection(0)))
            continue;
        // Guards the index in case the set-up made fewer lists than there are areas now.
        if (static_cast<size_t>(i) >= areaPenStrokes.size())
            continue;
        std::shared_ptr<SingleChannelImage<T>> const mask = data.GetMaskImage(i, request.maskPass);
        if (!mask)
            continue;
        IntRect const b = MaskBoundingRect(*mask).Intersection(r);
        if (b.IsEmpty())
            continue;
        // Allocated for the first area that needs it and then reused, so tiles that no area
        // touches do not pay for it.
        if (!layer)
            layer = std::make_unique<Image<T>>(wo, r);
        // The whole layer is cleared, not just b, because the lines are drawn across all of it and
        // those of the previous area would otherwise show up here.
        layer->Fill(T(0), r);
        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        // Without parameters of its own, the area works from an empty map. The image's width
        // control and effect are the base values that the overrides adjust.
        float const width = ApplyAreaOverride(
            widthControl, static_cast<float>(GetIntParameter(overrides, ParamId::BEsi)) * 0.01f);
        float const areaEffect =
            ApplyAreaOverride(effect, static_cast<float>(GetIntParameter(overrides, ParamId::BEbt)) * 0.01f);
        DrawPenStrokes(request, context, GetIntParameter(overrides, ParamId::BEps), *layer,
                       areaPenStrokes[static_cast<size_t>(i)], width, areaEffect, F);
        // Mixes the area's lines into the pen layer through its mask, within b only. Areas are
        // taken in index order, so a later one works on the result of those before it.
        BlendByMask(b, pen, *layer, *mask);
    }
    // Done once, after all areas are blended: their lines can replace the image-wide ones in the
    // pen layer without disturbing the ground in work.
    JzImageUtils::CompositeFramebuffer(r, pen, work, work);
}

// Both the target's 8-bit and 16-bit sample types are instantiated, with 8-bit analysis samples in
// either case.
template class StylizeStrokeRenderer<unsigned char, unsigned char>;
template class StylizeStrokeRenderer<unsigned short, unsigned char>;
template Pixel<unsigned char> stylize::PenColor<unsigned char>(ParameterMap const&, PixelOrganization const&);
template Pixel<unsigned short> stylize::PenColor<unsigned short>(ParameterMap const&,
                                                                 PixelOrganization const&);
