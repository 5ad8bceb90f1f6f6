#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/JzResult.h"
#include "render/parameters/ParameterMap.h"
#include "strokes/render/StrokeRecords.h"
#include "strokes/textures/BrushTextures.h"

#include <memory>
#include <vector>

class AbortTester;
class BrushScaleContext;
class ProgressUpdateSink;
template <class T> class ComicsPipelineData;
template <class T> struct RenderParameters;

/// One texture group of a comics brush set tiled over an area: square cells of n pixels counted
/// from coordinate 0, each showing one of the group's textures (resampled to n x n, nearest
/// neighbour) chosen by a seeded generator, so that every tile of a render samples the same grid.
class ShadingTextureGrid
{
public:
    IntRect area;
    IntRect cell;
    /// The rect of the first texture added; every later one must have the same.
    IntRect textureRect;
    /// The textures as added; a cell reads them through the nearest-neighbour maps below.
    std::vector<std::shared_ptr<Image<unsigned char>>> textures;
    int columns = 0;
    int rows = 0;
    /// For each cell in row-major order the index of its texture.
    std::vector<int> cellTextures;

    /// Forgets every texture; n must be at least 1 (std::invalid_argument).
    void Init(IntRect const& area, int n);
    /// Adds the texture, read resampled to the cell (nearest neighbour); -1 (and nothing added) for
    /// a texture whose rect differs from the first one's.
    JzResult AddTexture(Image<unsigned char> const& texture);
    /// ceil(area / n) cells each way; one draw per cell (row-major) from a generator seeded with
    /// seed when the grid holds two textures or more, texture 0 everywhere otherwise.
    void AssignTextures(int seed);
    /// The grey sample of the texture of p's cell at p's position inside the cell.
    unsigned char Sample(Vector2<int> const& p) const;

private:
    int n_ = 1;
    /// For each position inside a cell, the texture column or row it reads; -1 outside the
    /// texture, which reads as white. Resampling each texture to the cell would cost n x n per
    /// texture and tile, a lot for the large cells of a thin picture's large brush.
    std::vector<int> cellColumns_;
    std::vector<int> cellRows_;
};

/// The sigma of the blur that evens the photograph out before its flat colours are labelled:
/// 0.2 brush sizes, at least 0.5.
float ComicsFlatColourSigma(float brushSize);

/// How far, in whole pixels, the ink passes of a brush of the given size read around a pixel:
/// the tone's blur, the lines' blur and the two smoothings along the contours. Ink worked out
/// over a rect grown by this much is the whole picture's ink over the rect.
int ComicsInkReach(float brushSize, double blurFactor);

/// How far the passes that make the picture under the ink read around a pixel, at least 1 (the
/// ring of neighbours ApplyInk compares): in colour the flat colours (their blur, the cleaning of
/// the labels and the two smoothings of their lightness), in black and white the grey screen's
/// blur. The cleaning of the labels reads the labels before it, so it reaches one pixel.
int ComicsPictureReach(ParameterMap const& map, float brushSize);

/// The rect the picture under a tile's ink is worked out over: the tile grown by
/// ComicsPictureReach, in colour ended past the picture (EndPastPicture: the flat colours start
/// from a layer clear past it). Not in black and white, whose grey screen blurs the mirrored tone.
IntRect ComicsPictureWork(ParameterMap const& map, float brushSize, IntRect const& tile,
                          IntRect const& picture);

/// How far the whole image's passes of one tile read around it: the picture's reach, and the
/// ink's with the ring of neighbours ApplyInk compares.
int ComicsWholeImageReach(ParameterMap const& map, float brushSize, double blurFactor);

/// The comics medium's tile passes. The renderer holds only the four shading texture sets (the
/// medium places no marks, so the dab and stroke lists of the painted media's renderer layout stay
/// empty); the set-up makes a new one on every run of the first block and render tasks share it
/// read-only. T = unsigned char (full 255), unsigned short (full 32768); C = unsigned char.
template <class T, class C> class ComicsStrokeRenderer
{
public:
    /// Group 0 of each set: three darker shading textures; group 1: the lighter one.
    std::shared_ptr<TextureList> textures;
    std::vector<BrushDab> dabs;
    std::vector<StrokePath> strokes;
    std::vector<std::vector<BrushDab>> areaDabs;
    std::vector<std::vector<StrokePath>> areaStrokes;

    /// The edge softness of the dots, 0.5 - 0.0025 'PTbs' in single precision.
    static float DotSoftness(int brushSize);
    /// The distance, in cells, of pixel (x, y) from the nearest centre of a square grid of cell
    /// size a turned by the angle whose cosine and sine are given.
    static double ScreenDistance(int x, int y, double cosine, double sine, double a);
    /// ScreenDistance of the pixels (x0 + j, y) for j below count into out, several at a time
    /// where the processor has the lanes: the same values to the bit.
    static void ScreenDistanceRow(int x0, int count, int y, double cosine, double sine, double a,
                                  double* out);
    /// How much of a dot of ink value i (0 to 1) covers a pixel at distance d: 0 when i <= d,
    /// 1 when i - softness > d, else (i - d) / softness.
    static double DotCoverage(double i, double d, float softness);

    /// The source's luminance over the tone image's rect, 0 to 32768 (8-bit floor((L x 32768 +
    /// 128) / 255)), read mirrored into the source's rect; 0 where the source is transparent.
    static void MakeToneImage(Image<T> const& source, SingleChannelImage<unsigned short>& tone);

    /// Colour halftone in place over straight colour: one dot screen per colour channel (at most
    /// three; 18, 72 and 0 degrees, cell size a) whose dots grow with the channel's ink (1 -
    /// sample / full); the complement of the dots, at opacity min(1, strength), is composited
    /// over each pixel. Red dots thus print cyan, green magenta, blue yellow; a grey image gets
    /// one screen. The colour samples are read where the organisation puts them, alpha first or
    /// last. Nothing for strength 0. Progress 0 to 0.9 of the sink.
    static void ColorHalftone(Image<T>& work, RenderParameters<T> const& request,
                              AbortTester const& abortTester, double cellSize, float strength,
                              ProgressUpdateSink& sink);

    /// Black-and-white halftone replacing the work image: opaque white paper with black dots of a
    /// 45-degree screen, sized by the tone blurred by 0.6 cell sizes; only tones below
    /// trunc(32768 min(1, strength)) make dots, transparent source pixels none. Every colour
    /// channel of the organisation carries the same value. Nothing for strength 0. Progress: blur
    /// 0 to 0.3, screen 0.3 to 1.
    static void GreyHalftone(Image<T>& work, SingleChannelImage<unsigned short> const& tone,
                             Image<T> const& source, RenderParameters<T> const& request,
                             AbortTester const& abortTester, double cellSize, float strength,
                             ProgressUpdateSink& sink);
    /// GreyHalftone with the dots worked out in `dots`, a plane over at least the work image's
    /// rect whatever it holds (a tile's later plane lends its bytes, which then need no fresh
    /// pages of their own); it is left holding the blurred dots over the work rect. Throws
    /// std::invalid_argument for a plane that does not cover the work image.
    static void GreyHalftone(Image<T>& work, SingleChannelImage<unsigned short> const& tone,
                             Image<T> const& source, RenderParameters<T> const& request,
                             AbortTester const& abortTester, double cellSize, float strength,
                             ProgressUpdateSink& sink, SingleChannelImage<T>& dots);

    /// Darkens the ink where the tone is dark: below 0.5 amount by the textures of the set's group
    /// 0 and below 0.65 amount by those of group 1 (each fading in over 0.01 of tone), solid ink
    /// below 0.1 amount. The grids are of cell ceil(size) over the request's scaled layer rect and
    /// drawn from the seed. Nothing for amount 0. Throws RenderException for textures of unequal
    /// size in a group, std::invalid_argument for a set without two groups or an empty group.
    static void ApplyShadingTextures(RenderParameters<T> const& request, SingleChannelImage<T>& ink,
                                     SingleChannelImage<unsigned short> const& tone, int seed,
                                     BrushTexture const& set, double size, float amount,
                                     AbortTester const& abortTester, ProgressUpdateSink& sink);

    /// Turns the work image (straight colour with alpha over the work rect; flat colours in colour
    /// mode) into the comics picture: the halftone, then an ink layer of threshold lines and
    /// shading, smoothed, each masked area's own ink replacing the whole image's under its mask,
    /// multiplied into the colour (lone ink pixels inverted first); the alpha is left alone. A
    /// work rect under 3 pixels either way is left as it is. The whole image's tone and ink come
    /// out as if worked out over inkWork (the work rect when empty; it must hold the work rect,
    /// and the source must cover it), which holds the reach of the lines' blur, but are made only
    /// where the work rect depends on them; the areas' own ink over
    /// areaWork (the work rect when empty; the source and the masks must cover it), which holds
    /// the reach of their larger brushes. Both are laid in over the work rect only, and neither
    /// rect follows the other: an area's brush size leaves the whole image's passes as they are.
    void RenderTile(RenderParameters<T> const& request, BrushScaleContext const& context, Image<T>& work,
                    Image<T> const& source, ComicsPipelineData<T> const& data, ProgressUpdateSink& sink,
                    IntRect const& inkWork = IntRect(), IntRect const& areaWork = IntRect()) const;

    /// Whether RenderTile draws a work image over work, at least 3 pixels either way; in black and
    /// white its grey screen then starts from paper laid over every sample, whatever they held.
    static bool DrawsOver(IntRect const& work);

    /// The last step of RenderTile: every colour sample of the (premultiplied) work image scaled
    /// by ink / full, or by 1 - ink / full for a pixel inside the rect's one-pixel ring that
    /// differs by at least half of full from each of its eight neighbours.
    static void ApplyInk(Image<T>& work, SingleChannelImage<T> const& ink);
};

extern template class ComicsStrokeRenderer<unsigned char, unsigned char>;
extern template class ComicsStrokeRenderer<unsigned short, unsigned char>;
