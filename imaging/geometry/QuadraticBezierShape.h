#pragma once

#include "imaging/core/Vector2.h"

#include <cstddef>
#include <vector>

/// Real roots of a t^3 + b t^2 + c t + d = 0 by the closed form. Returns the number of
/// distinct real roots in root1.. (1, 2 or 3), or what `SolveQuadratic` returns for b, c, d
/// when |a| <= 1e-16. With one real root, root2 and root3 receive the real part and the
/// magnitude of the imaginary part of the complex pair. Unused outputs are 0.
int SolveCubic(double& root1, double& root2, double& root3, double a, double b, double c, double d);

/// A quadratic Bezier segment P0, P1, P2.
class QuadraticBezier
{
public:
    Vector2<double> points[3];

    QuadraticBezier() = default;
    QuadraticBezier(Vector2<double> const& p0, Vector2<double> const& p1, Vector2<double> const& p2)
        : points{p0, p1, p2}
    {
    }

    /// Distance from p to the segment; `side` is true when p lies strictly left of the
    /// direction of travel (y pointing down).
    double Distance(Vector2<double> const& p, bool& side) const;
    /// Distance from p to the segment and the nearest point; `side` as for Distance, but also
    /// true when p lies on the tangent line.
    double NearestPoint(Vector2<double> const& p, Vector2<double>& nearest, bool& side) const;

    /// The point at parameter t.
    Vector2<double> PointAt(double t) const;
};

/// A closed outline of quadratic segments; segment k ends where segment k + 1 starts and the
/// last ends where the first starts.
class QuadraticBezierShape
{
public:
    /// Bits of the `mode` argument of SignedDistance.
    enum DistanceMode
    {
        kDistanceInside = 1,
        kDistanceOutside = 2,
        kDistanceBoth = 3
    };

    /// Appends a copy of the segment. When the first segment's start lies within 1e-8 of the new
    /// segment's end, that start is moved onto the end so that the outline closes exactly.
    void Add(QuadraticBezier const& segment);
    /// Appends copies of all segments of another shape (which may be this one), closing with a
    /// snap distance of 1.0.
    void Add(QuadraticBezierShape const& shape);

    std::size_t Count() const { return segments_.size(); }
    QuadraticBezier const& operator[](std::size_t i) const { return segments_[i]; }

    /// Writes the even-odd inside flag and returns the distance to the nearest segment,
    /// positive inside and negative outside, or 0 when `mode` does not ask for the side p is on
    /// (bit 0: inside, bit 1: outside). An empty shape gives -1e11.
    double SignedDistance(Vector2<double> const& p, int mode, bool& inside) const;

    /// Scales every control point by sx and sy along axes rotated by angle (radians) about the
    /// origin.
    void ScaleAlongAxes(double sx, double sy, double angle);

private:
    void Add(QuadraticBezier const& segment, double snapDistance);
    bool Inside(Vector2<double> const& p) const;

    std::vector<QuadraticBezier> segments_;
};
