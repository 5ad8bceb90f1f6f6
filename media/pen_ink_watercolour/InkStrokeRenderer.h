#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/Vector2.h"
#include "strokes/raster/FixedPointSampler.h"
#include "strokes/raster/RasterizerOperations.h"
#include "strokes/render/StrokeRecords.h"
#include "strokes/textures/BrushTextures.h"

#include <memory>
#include <utility>
#include <vector>

class AbortTester;
class BrushScaleContext;
class ProgressUpdateSink;
template <class T> class InkPipelineData;
template <class T> struct RenderParameters;

/// The analysis images the dab placement reads, all over the analysis rectangle: the blurred grey
/// image (premultiplied when it has alpha), the edge field (0 to 1), the edge field smoothed, and
/// the luminance (0 to 32768).
struct InkAnalysis
{
    Image<unsigned char> const* blurredGray = nullptr;
    SingleChannelImage<float> const* edges = nullptr;
    SingleChannelImage<float> const* smoothedEdges = nullptr;
    SingleChannelImage<unsigned short> const* luminance = nullptr;
};

/// (f(x + 1, y) - f(x - 1, y), f(x, y + 1) - f(x, y - 1)), not halved; samples outside the image
/// read its outside value.
Vector2<float> FloatImageGradient(SingleChannelImage<float> const& image, Vector2<int> const& point);

/// Analysis pixels to render pixels: (p - analysisCentre) x scale + imageCentre, single precision.
struct DabTransform
{
    Vector2<float> analysisCentre;
    Vector2<float> imageCentre;
    Vector2<float> scale;
    /// The narrowest dab in render pixels: 6 photograph pixels. A render at a reduced scale (the
    /// preview at Fit, a thumbnail) draws its dabs no wider than the full render does, made
    /// small, instead of flooring them at 6 of its own pixels, which inked it far darker.
    float smallestDab = 6.0f;
};

/// The context's analysis rectangle onto its image rectangle divided by the pixel scale (rounded
/// outwards); centres are (x0 + (x1 - 1 - x0) / 2, ...).
DabTransform InkDabTransform(BrushScaleContext const& context, double pixelScale);

/// Lays black ink of its texture's coverage on a premultiplied grey-and-alpha layer: with a the
/// texel as ink alpha (8-bit (c x 255 + 16384) >> 15, 16-bit c), every sample q of the pixel
/// becomes ink + q - a q / full, the premultiplied source-over of black.
template <class T> class InkToneOperation final : public TextureOperation<T>
{
public:
    explicit InkToneOperation(Image<T>& target);
    ~InkToneOperation() = default;
    InkToneOperation(InkToneOperation const&) = delete;
    InkToneOperation& operator=(InkToneOperation const&) = delete;

    void Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy) override;
    void ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y) override;
    /// The texture, the layer's layout and the vector unit are read once for all the spans.
    void ApplySpans(RasterSpan const* spans, int count) override;

    Image<T>& target;

private:
    void Lay(T* pixel, int coverage) const;
    /// One span of at least one pixel, pixel by pixel; greyAndAlpha: the layer is grey and alpha.
    void InkSpanEachPixel(JzInterpolate::fixedpoint::ClampedView<unsigned short> const& view,
                          bool greyAndAlpha, RasterSpan const& span);
};

/// The pen and ink medium's dab lists, in analysis-image coordinates, and the drawing of one tile
/// from them. The set-up fills a new renderer on every rebuild; render tasks only read it, all at
/// once, each with its own layers and operations. T = unsigned char, unsigned short; C = unsigned
/// char (the analysis images).
template <class T, class C> class InkStrokeRenderer
{
public:
    using Operations = std::vector<std::shared_ptr<InkToneOperation<T>>>;

    /// Group 0 of each set: three hatching textures; group 1: the edge-mark texture.
    std::shared_ptr<TextureList> textures;
    std::vector<BrushDab> hatchDabs;
    std::vector<BrushDab> crossHatchDabs;
    std::vector<BrushDab> stippleDabs;
    /// One list per masked area, by its slot.
    std::vector<std::vector<BrushDab>> areaHatchDabs;
    std::vector<std::vector<BrushDab>> areaCrossHatchDabs;
    std::vector<std::vector<BrushDab>> areaStippleDabs;
    /// The largest dab size and dab length of every list, in analysis pixels (UpdateDabExtent).
    float largestDabSize = 0.0f;
    float longestDab = 0.0f;

    /// Replaces the list by hatching: Poisson seeds of spacing max(0.5, m / 2) over the analysis
    /// rectangle grown by ceil(m) (m = max(minimumSize, size)), shuffled; a seed whose luminance
    /// (at the nearest inner pixel) lies within [lowTone, highTone] of full and that is not
    /// transparent gets a dab of size m and length m x lengthFactor x U(0.5, 1.5), laid across
    /// the jittered direction where the edge field is weak and along the luminance contour
    /// where it is not. Reproducible from the seed. Leaves the list as it was when the analysis
    /// rectangle is 2 pixels or less across.
    static void PlaceHatchDabs(std::vector<BrushDab>& list, InkAnalysis const& analysis, int seed,
                               AbortTester const& abortTester, ProgressUpdateSink& sink, float size,
                               double lowTone, double highTone, float minimumSize, double lengthFactor,
                               double directionX, double directionY, float strength);
    /// Replaces the list by edge marks: seeds of spacing m x (0.35 - 0.05 photorealism) over the
    /// rectangle grown by ceil(size); a seed whose mirrored edge field reaches edgeThreshold gets
    /// a dab along the ridge of the smoothed field, length m x lengthFactor x U(0.75, 1.25).
    static void PlaceStippleDabs(std::vector<BrushDab>& list, InkAnalysis const& analysis, int seed,
                                 AbortTester const& abortTester, ProgressUpdateSink& sink, float size,
                                 float photorealism, double edgeThreshold, float minimumSize,
                                 double lengthFactor);

    /// Sets largestDabSize and longestDab from every list; the set-up calls it after placing.
    void UpdateDabExtent();
    /// How far a drawn dab can reach from its anchor in render pixels under the transform: its
    /// length ahead or half its drawn size, plus half its drawn size sideways, rounded up.
    int DabReach(DabTransform const& transform) const;

    /// Replaces the list by count operations on target, operation i with texture i mod the
    /// group's size resampled (alpha only) to an n x n 16-bit texture, n = max(ceil(larger side
    /// / 2), ceil(size)). Throws std::invalid_argument for an empty group.
    static void CreateInkToneOperations(Image<T>& target, Operations& operations, int count,
                                        BrushTexture::Group const& textures, float size);
    /// Draws every dab whose render position lies inside cull as a strip of width
    /// max(6, size x mean scale) from half a width behind it to max(half a width, length) ahead,
    /// with operation k mod count for dab k; the rasteriser clips to the target. Abort test and
    /// progress every 50 drawn dabs.
    static void RasterizeDabs(std::vector<BrushDab> const& dabs, Image<T>& target, IntRect const& cull,
                              Operations& operations, DabTransform const& transform,
                              AbortTester const& abortTester, ProgressUpdateSink& sink);

    /// The part of the source a tile's analysis needs: the ink layer grown by the grey blur's
    /// reach and two pixels for the edge differences, within the source. Analysing only it gives
    /// the ink layer the same bytes as analysing the whole source.
    static IntRect AnalysisRect(IntRect const& source, IntRect const& ink, BrushScaleContext const& context);

    /// Draws the tile's ink into `ink` (grey and alpha, premultiplied, all 0 on entry; straight on
    /// return, its alpha the coverage): the analysis of the source over analysisRect, the whole
    /// image's hatching, cross-hatching (kept up to the coverage tone) and edge marks (kept on
    /// strong edges in dark parts), every painted area again with its overrides blended in by
    /// its mask, and the coverage shaped by the tone. An ink layer under 3 pixels either way is
    /// left as it is. Dabs are culled against the layer grown by the longest reach, so a dab that
    /// reaches into the tile is drawn whatever the split into tiles.
    void RenderTile(RenderParameters<T> const& request, BrushScaleContext const& context, Image<T>& ink,
                    Image<T> const& source, InkPipelineData<T> const& data, IntRect const& analysisRect,
                    ProgressUpdateSink& sink) const;

    /// The edge threshold and the luminance limit (fractions of full) of the edge marks at a
    /// photorealism p: p x -0.02 + 0.08 and p^2 x 0.55 + 0.3. More photorealism lets marks onto
    /// weaker edges and into brighter parts.
    static std::pair<float, float> StippleLimits(float photorealism);

    /// Shapes the ink's coverage by the photograph's tone, in place: the alpha A is overlaid
    /// twice with the darkness at the pixel (deeper in the dark, thinner in the light; 0 and
    /// full stay), mixed with A by amount and scaled by the source's alpha. The ink ends
    /// straight.
    static void CompositeInkTone(Image<T>& ink, SingleChannelImage<unsigned short> const& luminance,
                                 Image<T> const& source, AbortTester const& abortTester,
                                 ProgressUpdateSink& sink, double amount);
};

extern template class InkToneOperation<unsigned char>;
extern template class InkToneOperation<unsigned short>;
extern template class InkStrokeRenderer<unsigned char, unsigned char>;
extern template class InkStrokeRenderer<unsigned short, unsigned char>;
