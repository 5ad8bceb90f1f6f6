#pragma once

#include "imaging/core/Vector2.h"

#include <cmath>

/// Plane-vector helpers of the stroke geometry, in double precision.
namespace stroke_vectors
{

using V2 = Vector2<double>;

/// The unit vector of (x, y); (1, 0) for a vector too short to have a direction.
inline V2 Unit(double x, double y)
{
    double const length = std::sqrt(x * x + y * y);
    if (length < 1e-10)
        return V2(1.0, 0.0);
    return V2(x / length, y / length);
}

/// a + (b - a) / 3 and a + (b - a) x 2 / 3: the inner control points of a straight piece.
inline V2 OneThird(V2 const& a, V2 const& b)
{
    V2 const d = b - a;
    return V2(a.x + d.x / 3.0, a.y + d.y / 3.0);
}
inline V2 TwoThirds(V2 const& a, V2 const& b)
{
    V2 const d = b - a;
    return V2(a.x + d.x * 2.0 / 3.0, a.y + d.y * 2.0 / 3.0);
}

inline V2 Unit(V2 const& v)
{
    return Unit(v.x, v.y);
}
inline double Length(V2 const& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}
inline double Dot(V2 const& a, V2 const& b)
{
    return a.x * b.x + a.y * b.y;
}
inline V2 Scaled(V2 const& v, double s)
{
    return V2(v.x * s, v.y * s);
}

} // namespace stroke_vectors
