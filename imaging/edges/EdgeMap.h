#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/Vector2.h"

#include <memory>

class AbortTester;
class ProgressUpdateSink;

// Thin edge maps with hysteresis. A call fills the edge map (its bounds decide the area worked
// on) with the suppressed gradient length at every edge pixel of the interior (the bounds shrunk
// by one pixel) and 0 elsewhere; the values are not binarised. Edge values and thresholds use
// the sample scale of T: unsigned char 255 = 1.0, unsigned short 32768 = 1.0, float 1.0 = 1.0.
// Members exist for T = unsigned char, unsigned short and float.

/// Working state of one edge-map call. The caller creates it, passes it to one call and may
/// read it afterwards. Every call replaces both masks with new ones over the edge map's bounds.
template <class T> struct EdgeTraceState
{
    /// Lower threshold: 0.7 of `high`, truncated for the integer scales.
    T low{};
    /// Upper threshold.
    T high{};
    /// Pixels already settled by the tracing (at or below `low`, or reached by a walk).
    std::shared_ptr<SingleChannelImage<bool>> visited;
    /// True exactly at the edge pixels of the interior after a call that reached the tracing.
    std::shared_ptr<SingleChannelImage<bool>> kept;
};

/// Edge map from a gradient length (values in [0, 1]) and the gradient direction (x to the
/// right, y downwards), all float images covering the edge map's bounds. A pixel survives when
/// its length is strictly greater than both interpolated neighbours along the direction.
/// histogramRule: the upper threshold is the first of 1024 length bins at which the running count
/// exceeds ceil(area x fraction); otherwise it is the fraction itself. The lower one is 0.7 of it.
/// Throws RenderAbortException on abort, RenderException when an input does not cover the edge
/// map (nothing is written then).
template <class T>
void CannyEdgeMap(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                  SingleChannelImage<float> const& gradientLength,
                  SingleChannelImage<float> const& directionX, SingleChannelImage<float> const& directionY,
                  bool histogramRule, float fraction, AbortTester const& abort, ProgressUpdateSink& progress);

/// CannyEdgeMap with the rows shared out over Qt's global thread pool, for whole maps outside the
/// render pipeline (whose own tasks already fill the pool). Edges that lie within one strip of rows
/// are traced by the strip's thread; each group of edges that crosses a strip border is traced by
/// one thread in the order of the one-thread scan, groups side by side. So the map, the masks and
/// the thresholds are CannyEdgeMap's whatever the thread count. Progress is reported after each
/// part of the work; an abort throws RenderAbortException, the map then partly written.
template <class T>
void CannyEdgeMapOnAllCores(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                            SingleChannelImage<float> const& gradientLength,
                            SingleChannelImage<float> const& directionX,
                            SingleChannelImage<float> const& directionY, bool histogramRule, float fraction,
                            AbortTester const& abort, ProgressUpdateSink& progress);

/// As CannyEdgeMap, with the direction taken from central differences of a 16-bit grey image
/// (0..32768) and a pixel surviving when its length is at least both neighbours.
template <class T>
void EdgeHysteresis(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                    SingleChannelImage<float> const& gradientLength,
                    SingleChannelImage<unsigned short> const& grey, bool histogramRule, float fraction,
                    AbortTester const& abort, ProgressUpdateSink& progress);

/// EdgeHysteresis on Qt's global thread pool, as CannyEdgeMapOnAllCores is to CannyEdgeMap.
template <class T>
void EdgeHysteresisOnAllCores(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                              SingleChannelImage<float> const& gradientLength,
                              SingleChannelImage<unsigned short> const& grey, bool histogramRule,
                              float fraction, AbortTester const& abort, ProgressUpdateSink& progress);

/// Hysteresis over the interior of an edge map holding suppressed values: pixels at or below
/// state.low become 0, walks from pixels at or above state.high keep the weaker pixels they
/// reach, and everything not kept ends as 0. visited and kept must be the state's own masks,
/// covering the interior. Returns 0; -1 (nothing done) when the masks are not the state's or do
/// not cover the interior.
template <class T>
JzResult TraceEdges(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                    SingleChannelImage<bool>& visited, SingleChannelImage<bool>& kept,
                    ProgressUpdateSink& progress, AbortTester const& abort);

/// One walk from start: marks each pixel visited and kept and moves to the first unvisited
/// neighbour of the interior above state.low, in a fixed order, until there is none. A loop, so
/// edges of any length take constant stack. Throws RenderException when the state's masks are
/// missing or do not cover the interior, or start lies outside it.
template <class T>
void FollowEdge(EdgeTraceState<T>& state, Vector2<int> const& start, SingleChannelImage<T>& edgeMap);
