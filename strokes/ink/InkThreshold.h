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
/// A null abort tester or sink means "never aborted" or "report nothing".
template <class T>
void ThresholdToneMap(SingleChannelImage<T>& ink, SingleChannelImage<unsigned short> const& tone, T level,
                      AbortTester const* abortTester, ProgressUpdateSink* sink, double radius,
                      double threshold);

/// Copies the source into the destination (where their bounds overlap) and blurs the destination
/// in place with a Gaussian of sigma = radius, edges repeated. A radius of 0, below 0.01 or not a
/// number only copies. Throws RenderAbortException and std::bad_alloc.
void SmoothFloatImage(SingleChannelImage<float> const& source, SingleChannelImage<float>& destination,
                      AbortTester const* abortTester, ProgressUpdateSink* sink, double radius);
