#pragma once

#include "render/parameters/ParameterMap.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/scale/BrushScaleContext.h"

// The constants by which the media differ in their stages (those of oil paint, impasto, pastel,
// pointillism, colour pencil and pencil sketch here; the other media keep theirs in their own
// folders), and the helpers every stage and task shares: the brush scale, the analysis-to-render
// ratio, the map a render accepts and the stroke margin.

/// How a medium sizes its brushes and how far its strokes reach past the pixel they start from.
struct MediumConstants
{
    /// Long side the analysis image aims at (BrushScaleContext::Compute).
    int analysisSide;
    /// Smallest and largest brush as fractions of the mean image side, and the smallest brush in
    /// pixels.
    double smallestFraction;
    double largestFraction;
    float smallestBrushSize;
    /// What the medium's tasks store into the context after computing it.
    float blurFactor;
    /// The margin's length factor f(l) = lengthBase + lengthSlope l; a medium without a length
    /// term (colour pencil) sizes its margin by the brush alone.
    bool hasLengthTerm;
    float lengthBase;
    float lengthSlope;
    /// The margin's multiplier.
    float marginMultiplier;
};

namespace MediumFamily
{
MediumConstants const& Paint();
MediumConstants const& Impasto();
MediumConstants const& Pastel();
MediumConstants const& Pointillism();
MediumConstants const& ColorPencil();
MediumConstants const& Sketch();
} // namespace MediumFamily

/// The map as a render of the family accepts it: every int parameter, and the int overrides of
/// the masked areas, brought into its registered range (maps written by hand or by other
/// programs can bypass the setting-file readers that normally clamp). Without a registry the
/// map is returned as it is.
ParameterMap MediumParameterMap(ParameterMap const& parameters);

/// The medium's brush scale for a render: Compute with the medium's constants over the layer,
/// at the request's pixel scale. The blur factor is the medium's.
template <class T>
BrushScaleContext ComputeMediumScale(MediumConstants const& medium, ParameterMap const& parameters,
                                     RenderParameters<T> const& request, bool canvasEnabled);

/// Render pixels per analysis pixel: (float)(image width / (analysis width x render scale)),
/// worked out in double. With render scale 1 it is the full-resolution pixels per analysis pixel
/// that the set-ups divide their smallest brush by. 1 for an empty analysis rectangle.
float AnalysisToRenderRatio(BrushScaleContext const& context, double renderScale);

/// The area override rule: a fraction x moves toward 1 by a positive override o and toward 0 by a
/// negative one: x + o (1 - x) or x + o x.
float ApplyAreaOverride(float x, float o);

class MaskLayers;

/// Whether area i is drawn (gets lists in the set-up and strokes in a tile): it holds painted
/// strokes, or it is area 0 and the host has a selection.
bool AreaIsDrawn(MaskLayers const& areas, int i, bool hostSelection);

/// The reach of the medium's strokes in render pixels (not yet rounded up): the whole image's
/// brush size in render pixels times f('PTma' / 100), raised by every masked area's own brush
/// size and stroke length, times the medium's multiplier. Builds its own area list from the map,
/// so concurrent callers need no lock.
template <class T>
float MediumStrokeMargin(MediumConstants const& medium, ParameterMap const& parameters,
                         RenderParameters<T> const& request, bool canvasEnabled);

template <class T>
float PaintStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                        bool canvasEnabled)
{
    return MediumStrokeMargin(MediumFamily::Paint(), parameters, request, canvasEnabled);
}
template <class T>
float ImpastoStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                          bool canvasEnabled)
{
    return MediumStrokeMargin(MediumFamily::Impasto(), parameters, request, canvasEnabled);
}
template <class T>
float PastelStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                         bool canvasEnabled)
{
    return MediumStrokeMargin(MediumFamily::Pastel(), parameters, request, canvasEnabled);
}
template <class T>
float PointillismStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                              bool canvasEnabled)
{
    return MediumStrokeMargin(MediumFamily::Pointillism(), parameters, request, canvasEnabled);
}
template <class T>
float ColorPencilStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                              bool canvasEnabled)
{
    return MediumStrokeMargin(MediumFamily::ColorPencil(), parameters, request, canvasEnabled);
}
template <class T>
float SketchStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                         bool canvasEnabled)
{
    return MediumStrokeMargin(MediumFamily::Sketch(), parameters, request, canvasEnabled);
}

extern template BrushScaleContext ComputeMediumScale<unsigned char>(MediumConstants const&,
                                                                    ParameterMap const&,
                                                                    RenderParameters<unsigned char> const&,
                                                                    bool);
extern template BrushScaleContext ComputeMediumScale<unsigned short>(MediumConstants const&,
                                                                     ParameterMap const&,
                                                                     RenderParameters<unsigned short> const&,
                                                                     bool);
extern template float MediumStrokeMargin<unsigned char>(MediumConstants const&, ParameterMap const&,
                                                        RenderParameters<unsigned char> const&, bool);
extern template float MediumStrokeMargin<unsigned short>(MediumConstants const&, ParameterMap const&,
                                                         RenderParameters<unsigned short> const&, bool);
