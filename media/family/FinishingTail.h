#pragma once

#include "imaging/core/Image.h"
#include "render/parameters/ParameterMap.h"

class AbortTester;
class ProgressUpdateSink;
template <class T> struct RenderParameters;

// The last steps of the drawn media's tile tasks (pen and ink, watercolour, comics, stylize): the
// medium's layer is laid over the canvas colour, lit by the relief of the paper tile, written into
// the tile (keeping the photograph's transparency when 'CVpr' asks for it) and faded by the
// vignette. The media differ only in what FinishingTailSettings holds.

/// A share of the task's progress, as fractions of its sink.
struct ProgressSpan
{
    double from = 0.0;
    double to = 1.0;
};

/// How the photograph's transparency reaches the layer before it is laid on the canvas.
enum class TailAlphaRule
{
    /// The layer's alpha times the tile's alpha over full scale, the quotient's reciprocal taken first.
    LayerAlpha,
    /// The layer's alpha times the tile's alpha, divided by full scale (the colour pencil).
    LayerAlphaQuotient,
    /// The grey of a grey layer times the tile's alpha, in integers; the layer's alpha stays (the
    /// pencil sketch, whose grey lies on white paper).
    GreyColour
};

/// How high the paper's relief stands.
enum class TailDepthRule
{
    /// 'CVpa' x max(k, paper scale x 0.5) x 0.01 with k = 0.25 on mask pass 1, else 0.5; nothing
    /// without canvas.
    CanvasAmount,
    /// The pencil's thickness: max(k, paper scale x 0.5) x 'PTth' / 100, canvas or not.
    PencilThickness
};

struct FinishingTailSettings
{
    /// The canvas colour 'CVct' moved toward white by this fraction (0: as chosen), the move
    /// rounded to float before it is added, or added in double when lightenInDouble is set.
    double paperLightening = 0.0;
    bool lightenInDouble = false;
    /// The layer's colours are laid on the canvas in the layer's own layout (a premultiplied
    /// layer); otherwise in the tile's, with alpha.
    bool composeInLayerLayout = false;
    TailAlphaRule alpha = TailAlphaRule::LayerAlpha;
    TailDepthRule depth = TailDepthRule::CanvasAmount;
    /// Shade the relief with diffuse light and shadow (ApplyLighting) before the highlight, and
    /// add a highlight of a flat surface over every pixel; otherwise only the relief's specular
    /// highlight is added.
    bool shadeRelief = false;
    bool uniformHighlight = false;
    /// Every written sample is multiplied by it and limited to full scale.
    double gain = 1.0;
    /// The relief amount is divided by the render's pixel scale, so that the paper's slopes keep
    /// their height on reduced previews.
    bool reliefPerRenderPixel = false;
    /// The tail's shares of the task's progress; a medium whose earlier steps take longer moves
    /// them forward.
    ProgressSpan relief{0.9, 0.95};
    ProgressSpan composite{0.95, 1.0};
    ProgressSpan vignette{0.88, 0.9};

    /// The comics and stylize tail: the picture over the plain canvas colour under the paper's
    /// highlight, the relief kept at its height on reduced previews.
    static FinishingTailSettings ReliefPerRenderPixel()
    {
        FinishingTailSettings s;
        s.reliefPerRenderPixel = true;
        return s;
    }
};

/// The canvas colour of 'CVct' (default RGB 192, 192, 192) lightened toward white by the
/// fraction, v + lightening (1 - v), and stored as trunc(min(v, 1) x full), with opaque alpha, in
/// the layout given (which must have alpha).
template <class T>
Pixel<T> TailCanvasColor(ParameterMap const& parameters, PixelOrganization const& layout, float lightening);

/// Finishes the tile from `layer`, straight colour with alpha over at least the tile, whose colour
/// channels are the tile's or a single grey channel that stands for each of them (black ink).
/// The paper tile covers at least the tile. Over the tile, row by row:
///   relief heights h = paper / full x a, a = 'CVpa' x max(k, paper scale x 0.5) x 0.01
///     (k = 0.25 on mask pass 1, else 0.5; a = 0 without canvas; divided by the pixel scale when
///     the settings say so), read mirrored into the paper's rectangle;
///   the layer's alpha scaled by the tile's alpha, where the tile has one (no colour where the
///     photograph is transparent);
///   the layer over the canvas colour (straight-alpha framebuffer composite), lit by the relief
///     slope, brightened by the gain;
///   every colour channel written where the tile's layout puts it; the alpha only without 'CVpr',
///     when it becomes opaque.
/// Then ApplyVignette. `request` carries the map (its parameters) the medium accepted. Throws
/// std::invalid_argument when the layer or the paper does not cover the tile, or the layer has
/// no alpha or colour channels the tile cannot take.
template <class T>
void FinishTile(Image<T>& tile, Image<T> const& layer, SingleChannelImage<T> const& paper, bool canvasEnabled,
                double paperTextureScale, RenderParameters<T> const& request,
                FinishingTailSettings const& settings, AbortTester const& abortTester,
                ProgressUpdateSink& sink);

extern template Pixel<unsigned char> TailCanvasColor<unsigned char>(ParameterMap const&,
                                                                    PixelOrganization const&, float);
extern template Pixel<unsigned short> TailCanvasColor<unsigned short>(ParameterMap const&,
                                                                      PixelOrganization const&, float);
extern template void FinishTile<unsigned char>(Image<unsigned char>&, Image<unsigned char> const&,
                                               SingleChannelImage<unsigned char> const&, bool, double,
                                               RenderParameters<unsigned char> const&,
                                               FinishingTailSettings const&, AbortTester const&,
                                               ProgressUpdateSink&);
extern template void FinishTile<unsigned short>(Image<unsigned short>&, Image<unsigned short> const&,
                                                SingleChannelImage<unsigned short> const&, bool, double,
                                                RenderParameters<unsigned short> const&,
                                                FinishingTailSettings const&, AbortTester const&,
                                                ProgressUpdateSink&);
