#pragma once

#include "imaging/core/IntRect.h"
#include "media/family/MediumFamily.h"
#include "render/parameters/ParameterMap.h"
#include "render/pipeline/RenderParameters.h"

/// How far the comics and stylize passes of one tile read around it, in render pixels, not yet
/// rounded up: one brush size S of the medium's scale, raised to max(2, f S) by every masked area,
/// f = 1 + min(o, 1) from its 'BEsi' o (0 below -100 %), whether the area has strokes or not.
template <class T>
float AreaScaledStrokeMargin(MediumConstants const& constants, ParameterMap const& parameters,
                             RenderParameters<T> const& request, bool canvasEnabled);

/// The same margin with every area's 'BEsi' taken as 0: max(S, 2) with areas, S without. The
/// passes over the whole image read this far and no farther, so that an area's larger brush
/// (which only its own passes use) moves no pixel outside the area's reach.
template <class T>
float PlainAreaStrokeMargin(MediumConstants const& constants, ParameterMap const& parameters,
                            RenderParameters<T> const& request, bool canvasEnabled);

/// How far the flat colours of the comics and stylize colour modes read around a pixel, in whole
/// pixels: the blur of the photograph at sigma (none below 0.01), the 3 x 3 cleaning of the
/// labels and the two smoothings of their lightness, one pixel each. Flat colours worked out over
/// a rect grown by this much are the whole picture's over the rect.
int FlatColourReach(float sigma);

/// How far past the picture the comics and stylize layers must reach for the tile's pixels to be
/// those of a render of the whole image: the layer is clear past the picture (and a blur of it stays
/// clear beyond its own reach), and what is then made of it reads three pixels around (the
/// cleaning and the two smoothings of the flat colours' labels, or the two smoothings of the line
/// art's shading), the finishing one more.
constexpr int kLayerReachPastPicture = 4;

/// The work rect ended kLayerReachPastPicture pixels past the picture: a thin picture's brush
/// follows its mean side, so a tile grown by its reach would be nearly all clear layer.
IntRect EndPastPicture(IntRect const& work, IntRect const& picture);

extern template float AreaScaledStrokeMargin<unsigned char>(MediumConstants const&, ParameterMap const&,
                                                            RenderParameters<unsigned char> const&, bool);
extern template float AreaScaledStrokeMargin<unsigned short>(MediumConstants const&, ParameterMap const&,
                                                             RenderParameters<unsigned short> const&, bool);
extern template float PlainAreaStrokeMargin<unsigned char>(MediumConstants const&, ParameterMap const&,
                                                           RenderParameters<unsigned char> const&, bool);
extern template float PlainAreaStrokeMargin<unsigned short>(MediumConstants const&, ParameterMap const&,
                                                            RenderParameters<unsigned short> const&, bool);
