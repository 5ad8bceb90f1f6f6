#pragma once

#include "imaging/core/IntRect.h"
#include "imaging/core/Vector2.h"

#include <vector>

template <class T> class SingleChannelImage;

/// Fits a composite cubic Bezier curve through a run of points into controlPoints (earlier
/// content discarded): 3 (n - 1) + 1 points for n >= 2, segment i using points 3i .. 3i + 3.
/// The curve passes through every point of the run. One point gives a straight curve of length
/// L centred on it and laid along the edge (across the grey map's gradient); two points a curve
/// whose end handles follow the edge direction at each end where the grey map allows it; three
/// or more a C1 spline with handles of a third of each chord, directed through the neighbours.
/// Throws std::invalid_argument for an empty run.
void FitStrokeBezier(SingleChannelImage<unsigned short> const& grey, std::vector<Vector2<double>> const& run,
                     std::vector<Vector2<double>>& controlPoints, double length);

/// Half the central differences of the grey map at a pixel; samples outside the map read its
/// outside value.
template <class T>
Vector2<T> CentralDifferenceGradient(SingleChannelImage<unsigned short> const& grey, Vector2<int> const& p);

/// Moves the first point by distance away from the second, and the last point by distance away
/// from the last but one, each then clamped into rect (IntRect::NearestInside). Fewer than two
/// points are left alone.
void ExtendStrokeEnds(std::vector<Vector2<double>>& points, IntRect const& rect, double distance);

/// The integer box around four points: floor of the smallest, ceil of the largest coordinates.
IntRect QuadBoundingRect(Vector2<double> const& a, Vector2<double> const& b, Vector2<double> const& c,
                         Vector2<double> const& d);

extern template Vector2<double> CentralDifferenceGradient<double>(SingleChannelImage<unsigned short> const&,
                                                                  Vector2<int> const&);
