#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"

class AbortTester;
class ProgressUpdateSink;

// Per-pixel blends of a medium's painted tile with the photograph or with a paper or tone map.
// T = unsigned char (full scale U = 255) or unsigned short (U = 32768). Tiles are RGB with alpha;
// colour and alpha are found where the tile's organisation puts them.
//
// Every pass walks its rectangle row by row, asks the abort tester at the start of every row and
// reports progress over [0, 1] of the sink after every row. An abort leaves the rows already done changed.
//
// Amounts and weights are clamped to [0, 1] (NaN counts as 0): beyond that range the blends
// extrapolate out of the sample range. Images that cannot be sampled (an empty photograph or tone
// map, a photograph with fewer colour channels than the tile, a paper map that does not cover
// the tile, a tile without the alpha a pass works on) raise std::invalid_argument before any
// pixel changes.

/// The bias curve: a weight in [0, 1] bent so that 0 and 1 stay and 0.5 goes to 1 - bias. The
/// bias is clamped to [0.001, 0.999]; within 1e-5 of 0.5 the weight is returned unchanged.
/// Single precision. With bias 0.2: 0.25 -> 0.5714, 0.5 -> 0.8, 0.75 -> 0.9231.
float BiasedWeight(float weight, double bias);

/// Moves the colour of the tile inside rect toward the photograph's colour premultiplied by the
/// tile's alpha, by BiasedWeight(weight, bias): c += trunc((p - c) x w'). The photograph is read
/// at each position mirrored into its rectangle. Alpha is not changed; a tile without alpha counts
/// as opaque. rect is clipped to the tile; an empty one does nothing.
template <class T>
void BlendByBiasedWeight(Image<T>& tile, Image<T> const& photograph, IntRect const& rect,
                         AbortTester const& abortTester, ProgressUpdateSink& sink, float weight, double bias);

/// The name the media's render passes use for BlendByBiasedWeight.
template <class T>
inline void BlendByWeightMap(Image<T>& tile, Image<T> const& photograph, IntRect const& rect,
                             AbortTester const& abortTester, ProgressUpdateSink& sink, float weight,
                             double bias)
{
    BlendByBiasedWeight(tile, photograph, rect, abortTester, sink, weight, bias);
}

/// As BlendByBiasedWeight with a weight per pixel, read from weights (clamped to [0, 1], its
/// outsideValue beyond its rectangle) and bent by the bias curve, moving the tile's colour toward
/// the target's colour as stored (not premultiplied). The target is read mirrored into its
/// rectangle.
template <class T>
void BlendByBiasedWeightMap(Image<T>& tile, Image<T> const& target, SingleChannelImage<float> const& weights,
                            IntRect const& rect, AbortTester const& abortTester, ProgressUpdateSink& sink,
                            double bias);

/// Soft-light combination of the tile (premultiplied) with the photograph (read at the nearest
/// position inside its rectangle) by amount t; with a photograph alpha the tile's alpha is scaled
/// by it. Leaves the tile in straight colour with its straight-alpha flag set: the caller
/// premultiplies again.
template <class T>
void SoftLightCombine(Image<T>& tile, Image<T> const& photograph, AbortTester const& abortTester,
                      ProgressUpdateSink& sink, double amount);

/// The paper grain's random factor of the pixel (x, y) of the whole image: uniform in [0.5, 1)
/// on a grid of 2^-24, a hash of the seed and the position alone, so a pixel gets the same factor
/// whatever tile, block, preview view or task draws it.
float PaperGrainDraw(int seed, int32_t x, int32_t y);

/// Paper grain: every pixel (x, y) of the tile, in whole-image coordinates, is scaled by
/// f = r x strength x (g - 1) + 1, r = PaperGrainDraw(seed, x, y), g = paper / U: a straight tile
/// scales only its alpha, a premultiplied one every sample. White paper changes nothing; strength
/// exactly 0 returns at once. A tile without alpha has no coverage to scale and is left alone. The
/// paper map must cover the tile.
template <class T>
void ApplyPaperGrain(Image<T>& tile, SingleChannelImage<T> const& paper, int seed,
                     AbortTester const& abortTester, ProgressUpdateSink& sink, float strength);

/// Shades the strokes' coverage (the tile's alpha) by the darkness of the tone map (0..32768, read
/// mirrored into its rectangle) through an overlay, by amount t; with a photograph alpha (read at
/// the nearest position inside its rectangle) the coverage is scaled by it. Leaves the tile in
/// straight colour with its straight-alpha flag set: the caller premultiplies again.
template <class T>
void ShadeByToneMap(Image<T>& tile, SingleChannelImage<unsigned short> const& tone,
                    Image<T> const& photograph, AbortTester const& abortTester, ProgressUpdateSink& sink,
                    double amount);

/// The plain shading: the un-premultiplied coverage is scaled by 1 - t x tone / 32768 (and by the
/// photograph's alpha when it has one) and every pixel is premultiplied again, so the tile keeps
/// premultiplied colour.
template <class T>
void ShadeByToneMapLinear(Image<T>& tile, SingleChannelImage<unsigned short> const& tone,
                          Image<T> const& photograph, AbortTester const& abortTester,
                          ProgressUpdateSink& sink, double amount);
