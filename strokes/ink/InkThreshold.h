#pragma once

#include "imaging/core/Image.h"

class AbortTester;
class ProgressUpdateSink;

/// Turns a tone map (0..32768) into a black-and-white ink layer over the ink layer's bounds: a
/// pixel becomes ink (level) where its tone lies more than 1 - threshold below that of a blurred
/// copy of the surroundings (sigma = radius; below 0.01 nothing is blurred), paper (the
/// complement of level: 255 - level for 8 bits, (32768 - level) mod 65536 for 16 bits) elsewhere;
/// the result is then smoothed along its edges. Progress: blur 0 to 0.5, threshold 0.5 to 0.8,
/// clean-up 0.8 to 1 of the sink. T = unsigned char, unsigned short.
///
/// The tone map must cover the ink layer (std::invalid_argument, before anything changes).
/// Throws RenderAbortException, leaving the ink layer partly processed, and std::bad_alloc.
template <class T>
void ThresholdToneMap(SingleChannelImage<T>& ink, SingleChannelImage<unsigned short> const& tone, T level,
                      AbortTester const& abortTester, ProgressUpdateSink& sink, double radius,
                      double threshold);

/// ThresholdToneMap over the layer rect `layer`, delivered over the ink's bounds only: each pixel
/// of the ink comes out as the whole layer's threshold would leave it, the blur's edges repeated
/// at the layer's bounds, not at the ink's. The work then grows with the ink and the blur's
/// reach, not with the layer. The ink must lie inside the layer, the tone cover
/// ThresholdToneMapSource(layer, ink's bounds, radius) (std::invalid_argument, before anything
/// changes). Progress, aborts and errors as for the whole layer.
template <class T>
void ThresholdToneMap(SingleChannelImage<T>& ink, IntRect const& layer,
                      SingleChannelImage<unsigned short> const& tone, T level, AbortTester const& abortTester,
                      ProgressUpdateSink& sink, double radius, double threshold);

/// The part of the layer whose tone ThresholdToneMap reads to deliver the window.
IntRect ThresholdToneMapSource(IntRect const& layer, IntRect const& window, double radius);

/// The part of the layer a Gaussian blur of sigma, edges repeated at the layer's bounds, reads to
/// deliver the window's pixels (the window itself, within the layer, when sigma is below 0.01).
IntRect LayerBlurSource(IntRect const& layer, IntRect const& window, float sigma);

/// Blurs the image in place with a Gaussian of sigma so that the pixels of the window come out
/// exactly as in a blur of the whole layer with its edges repeated; the image's other pixels are
/// left in no defined state. The image must hold LayerBlurSource(layer, window, sigma) and lie
/// inside the layer (std::invalid_argument, before anything changes). Below sigma 0.01 nothing
/// changes. Progress runs through [from, to] of the sink. Throws RenderAbortException and std::bad_alloc.
template <class T>
void BlurLayerWindow(SingleChannelImage<T>& image, IntRect const& layer, IntRect const& window, float sigma,
                     AbortTester const& abortTester, ProgressUpdateSink& sink, double from, double to);

/// Copies the source into the destination (where their bounds overlap) and blurs the destination
/// in place with a Gaussian of sigma = radius, edges repeated. A radius of 0, below 0.01 or not a
/// number only copies. Throws RenderAbortException and std::bad_alloc.
void SmoothFloatImage(SingleChannelImage<float> const& source, SingleChannelImage<float>& destination,
                      AbortTester const& abortTester, ProgressUpdateSink& sink, double radius);

/// The part of the layer BlurClampedLayerWindow reads for the window when the content beyond the
/// core repeats the core's nearest sample: the content within the blur's reach and a few pixels
/// of the core, whatever the layer's size.
IntRect ClampedLayerBlurSource(IntRect const& layer, IntRect const& window, IntRect const& core, float sigma);

/// BlurLayerWindow for content that, beyond the core, equals the core's nearest sample (a row
/// above it repeats its top row, a column left of it its left column, a corner its corner). Past
/// a cut a little more than the blur's reach from the core, the blurred rows and columns repeat
/// with the blur's decimation period, so they are copied rather than blurred: the window comes
/// out as in a blur of the whole layer, read from ClampedLayerBlurSource only. The image holds the
/// content over that source, must hold it and the window (within the layer) and the window must
/// meet the core (std::invalid_argument, before anything changes); afterwards the window holds
/// the blur, the rest of the image no defined state. Progress, aborts and errors as for
/// BlurLayerWindow.
template <class T>
void BlurClampedLayerWindow(SingleChannelImage<T>& image, IntRect const& layer, IntRect const& window,
                            IntRect const& core, float sigma, AbortTester const& abortTester,
                            ProgressUpdateSink& sink, double from, double to);
