#pragma once

#include "imaging/core/Image.h"
#include "imaging/edges/EdgeMap.h"

class AbortTester;
class ProgressUpdateSink;

// Edge maps straight from a picture of any colour organisation: its luminance as a 16-bit grey
// map (0..32768), optionally blurred, forward-difference gradient lengths normalised by their
// maximum, then EdgeHysteresis. Members exist for T = unsigned char, unsigned short and float,
// the sample type of both the source and the edge map.

/// Edge map with the Euclidean length of the forward-difference gradient. The edge map must lie
/// within the source's bounds. sigma 0 skips the blur; any other value is handed to the
/// recursive Gaussian (which ignores values below 0.01). A picture without any gradient (uniform,
/// or at most 2 pixels wide or high) gives an all-0 map. Throws RenderAbortException on abort,
/// RenderException for an edge map outside the source (nothing written then), std::bad_alloc
/// when memory runs out.
template <class T>
void ImageEdgeMap(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap, Image<T> const& source,
                  bool histogramRule, AbortTester const& abort, ProgressUpdateSink& progress, float fraction,
                  float sigma);

/// As ImageEdgeMap, with the gradient length |dx| + |dy|.
template <class T>
void ImageEdgeMapL1(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap, Image<T> const& source,
                    bool histogramRule, AbortTester const& abort, ProgressUpdateSink& progress,
                    float fraction, float sigma);

/// ImageEdgeMap and ImageEdgeMapL1 with the rows of every pass shared out over Qt's global thread
/// pool (the blur's through RecursiveGaussianBlurOnAllCores), for whole pictures outside the render
/// pipeline (whose own tasks already fill the pool). The map, the masks and the thresholds are
/// those of the one-thread calls whatever the thread count. Progress is reported after each pass.
template <class T>
void ImageEdgeMapOnAllCores(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap, Image<T> const& source,
                            bool histogramRule, AbortTester const& abort, ProgressUpdateSink& progress,
                            float fraction, float sigma);
template <class T>
void ImageEdgeMapL1OnAllCores(EdgeTraceState<T>& state, SingleChannelImage<T>& edgeMap,
                              Image<T> const& source, bool histogramRule, AbortTester const& abort,
                              ProgressUpdateSink& progress, float fraction, float sigma);
