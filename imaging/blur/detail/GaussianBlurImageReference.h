#pragma once

// The whole-image blur as it was first written: one channel at a time, copied into a float image
// of the whole picture, blurred by the plan and copied back. Slow and memory-hungry, but plainly
// the definition of the result; the optimised paths are held to it bit for bit. Internal to
// imaging/blur and its tests.

#include "imaging/core/IntRect.h"

class AbortTester;
class ProgressUpdateSink;
template <class T> class Image;

namespace gaussian_reference
{

/// GaussianBlurImage channel by channel through a whole-image float copy: progress runs through
/// [from, to] once per channel, and an abort leaves the channels before the current one blurred
/// and the rest as they were.
template <class T>
void GaussianBlurImageOneChannelAtATime(Image<T>& image, IntRect const& area, int edgeMode,
                                        AbortTester const& abort, ProgressUpdateSink& sink, float sigmaX,
                                        float sigmaY, double from, double to);

} // namespace gaussian_reference
