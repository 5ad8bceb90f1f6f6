#pragma once

#include "imaging/core/IntRect.h"
#include "render/parameters/ParameterMap.h"

class Filter;

/// Where a batch-list thumbnail comes from and where it goes: the rendered output rectangle in
/// the thumbnail square, the reduced copy's rectangle and its factor from the full image.
struct ThumbnailGeometry
{
    IntRect outputRect;
    IntRect sourceRect;
    /// Full image to reduced copy; 1 when the copy is the whole image.
    double scale = 1.0;
};

/// Fits a rectangle into 90 % of a square of side `size` (at least 10 pixels), every coordinate
/// scaled and rounded half up; a result without width or height keeps one pixel of it. `scale`
/// receives the factor used.
IntRect ScaleRectToFit(IntRect const& rect, int size, double& scale);

/// The geometry of the thumbnail of a width x height image at thumbnail size `size`, rendered
/// with `parameters`: the output comes from the filter's output size (the input size without a
/// filter or for a filter that answers nothing), the reduced copy from the crop the parameters
/// ask for. A picture is never enlarged in the reduced copy, so a small image keeps its size
/// there while its output is fitted to the square. An empty image gives empty rectangles.
ThumbnailGeometry ComputeThumbnailGeometry(int width, int height, int size, ParameterMap const& parameters,
                                           Filter const* filter);
