#pragma once

#include "imaging/core/Image.h"

class AbortTester;
class ProgressUpdateSink;

// Edge fields: where a photograph changes and in which direction, for placing and orienting
// strokes. Samples are read as fractions (8-bit v / 255, 16-bit v / 32768) and differenced over
// two pixels without halving: dx = c(x + 1, y) - c(x - 1, y), dy = c(x, y + 1) - c(x, y - 1).
// Every position is first mirrored into the input's rectangle (IntRect::ReflectInside), and each
// neighbour is mirrored again from the mirrored position, so on the input's first and last
// columns (rows) the horizontal (vertical) difference is 0.
//
// All maps of one call must cover the strength map's rectangle; the operations only write
// samples and never resize. The colour image is RGB with red, green and blue as its first three
// colour samples; its alpha, when present, scales the strength (a transparent pixel has none).
// Each walk asks the abort tester at the start of every row (RenderAbortException leaves the maps
// partly written) and reports progress once per row. T = unsigned char, unsigned short (the colour image's
// sample type).
//
// Directions are the unnormalised eigenvector (u, v) = (-gxy, gxx - lambda) of the largest
// eigenvalue lambda of the colour structure tensor; they can be (0, 0).
//
// Throws std::invalid_argument (before writing anything) for a colour image with fewer than three
// colour channels, an empty input rectangle under a non-empty strength map, or a direction map
// that does not cover the strength map's rectangle.

/// Edge strength of a 16-bit grey map (0..32768): sqrt(dx^2 + dy^2), times the colour image's
/// alpha fraction when it has alpha, clamped to [0, 1]. Returns the largest strength before
/// clamping, or 0 when it is below 1e-7. With normalise, a second pass sets samples <= threshold
/// to 0 and divides the others by that maximum (clamped to 1). Progress: [0, 0.5], [0.5, 1].
/// onAllCores as for ComputeEdgeField.
template <class T>
float ComputeGrayEdgeField(SingleChannelImage<unsigned short> const& grayMap,
                           SingleChannelImage<float>& strength, Image<T> const& colorImage,
                           AbortTester const& abortTester, ProgressUpdateSink& sink, bool normalise,
                           float threshold, bool onAllCores = false);

/// Edge strength sqrt(|lambda|) (alpha-scaled, clamped to [0, 1], NaN as 0) and direction of an
/// RGB image. Returns the largest strength sample, or 0 when it is below 1e-7; with normalise,
/// strength samples <= 0.01 become 0 and the others are divided by the maximum. The direction
/// maps are never normalised; a NaN component is stored as 0. Progress: [0, 0.5], [0.5, 1].
/// onAllCores (for a caller that runs alone, as the set-up tasks do) spreads the rows over the
/// global pool, with the same maps, maximum and reports; an abort then leaves other rows written.
template <class T>
float ComputeEdgeField(Image<T> const& colorImage, SingleChannelImage<float>& strength,
                       SingleChannelImage<float>& directionU, SingleChannelImage<float>& directionV,
                       bool normalise, AbortTester const& abortTester, ProgressUpdateSink& sink,
                       bool onAllCores = false);

/// As ComputeEdgeField, but the structure tensor is smoothed with a Gaussian of sigma (edge mode 1)
/// before the eigen step; sigma below 0.01 or NaN smooths nothing. The three maps serve as the
/// tensor's work buffers (strength: gxy, u: gxx, v: gyy) while the call runs, so all three must
/// have exactly the strength map's rectangle (else std::invalid_argument). No maximum, no
/// normalisation; a NaN u is stored as 1 and a NaN v as 0, so such a pixel points along x.
/// Progress: the tensor pass, each blur and the eigen pass share [0, 1] in that order. onAllCores
/// as for ComputeEdgeField; the blurs take every core either way.
template <class T>
void ComputeSmoothedEdgeField(Image<T> const& colorImage, SingleChannelImage<float>& strength,
                              SingleChannelImage<float>& directionU, SingleChannelImage<float>& directionV,
                              AbortTester const& abortTester, ProgressUpdateSink& sink, float sigma,
                              bool onAllCores = false);

/// ComputeSmoothedEdgeField in two calls: the structure tensor of colorImage into the three maps
/// (gxy, gxx, gyy; the same rectangle rule), which depends on neither sigma nor the alpha, and then,
/// from maps that hold such a tensor, the blurs and the eigen pass. The two give the samples of the
/// one call. Progress: [0, 1] each; in the second the three blurs take [0, 0.6].
template <class T>
void ComputeStructureTensor(Image<T> const& colorImage, SingleChannelImage<float>& gxy,
                            SingleChannelImage<float>& gxx, SingleChannelImage<float>& gyy,
                            AbortTester const& abortTester, ProgressUpdateSink& sink,
                            bool onAllCores = false);
template <class T>
void SmoothEdgeFieldFromTensor(Image<T> const& colorImage, SingleChannelImage<float>& strength,
                               SingleChannelImage<float>& directionU, SingleChannelImage<float>& directionV,
                               AbortTester const& abortTester, ProgressUpdateSink& sink, float sigma,
                               bool onAllCores = false);

/// The largest eigenvalue of the symmetric tensor (gxx, gxy; gxy, gyy) and its unnormalised
/// eigenvector (-gxy, gxx - lambda), negated when lambda is negative (rounding only). Shared by
/// both colour variants.
void StructureTensorEigen(float gxx, float gxy, float gyy, float& lambda, float& u, float& v);
