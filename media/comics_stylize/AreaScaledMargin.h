#pragma once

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

extern template float AreaScaledStrokeMargin<unsigned char>(MediumConstants const&, ParameterMap const&,
                                                            RenderParameters<unsigned char> const&, bool);
extern template float AreaScaledStrokeMargin<unsigned short>(MediumConstants const&, ParameterMap const&,
                                                             RenderParameters<unsigned short> const&, bool);
extern template float PlainAreaStrokeMargin<unsigned char>(MediumConstants const&, ParameterMap const&,
                                                           RenderParameters<unsigned char> const&, bool);
extern template float PlainAreaStrokeMargin<unsigned short>(MediumConstants const&, ParameterMap const&,
                                                            RenderParameters<unsigned short> const&, bool);
